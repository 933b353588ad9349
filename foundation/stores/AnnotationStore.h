// The hidden store beside each book (the book's path with ".ktq"): record 0
// "BPAR" holds the book's parameters, each "BKMK" record one annotation
// (bookmark, note, highlight, drawing). BKMK records stay sorted by start
// position, so the annotations over a range are found by binary search.
// Texts and blobs are "DATA" children, the category a "CATE" child.
#pragma once

#include "foundation/stores/RecordStore.h"

namespace foundation {

constexpr uint32_t BPAR_LENGTH = 32;
constexpr uint32_t BKMK_LENGTH = 48;
enum : uint32_t {
    ANNOTATION_BOOKMARK = 1,
    ANNOTATION_NOTE = 2,
    ANNOTATION_HIGHLIGHT = 4,
    ANNOTATION_DRAWING = 8,
    // Hidden: the place a linked note leads to.
    ANNOTATION_LINK_TARGET = 0x4000,
};

// The book's path with its extension replaced by ".ktq"; true when ok. A
// path without a file name, or whose file name has no extension, gives none.
bool annotationStorePath(const String& bookPath, String& out);

// The order of whole records (tag and length included): BPAR first, then
// records of other tags (equal among themselves), then BKMK by start
// position (unsigned). A record too short for its start counts start 0.
int16_t compareAnnotationStoreRecords(const uint8_t* record1, uint32_t size1, const uint8_t* record2,
                                      uint32_t size2);

// Kept by the caller between firstAnnotation and nextAnnotation.
struct AnnotationCursor {
    uint32_t uid = RECORD_NONE;
    uint16_t index = 0;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
};

class AnnotationStore final : public RecordStore {
public:
    // All opens answer true on failure. openOrCreate makes the store when
    // it is missing; a file that is no store is kept as ".bad" first; one
    // held by another process is left alone. With a book name the database
    // is named after it (27 characters at most, then "_PAR").
    bool openOrCreate(const String& bookPath, const char* bookName, uint32_t nameLength, bool readOnlyAfter);
    // An existing store, read-write, whose record 0 is BPAR; no upgrade.
    bool open(const String& bookPath, bool readOnly) override;
    // Read-only, record 0 unchecked.
    bool openForReading(const String& bookPath);
    bool upgradeRecords() override;

    bool setReadingState(uint32_t position, uint32_t pageNumber, ByteStream& stream);
    const uint8_t* readingState(uint32_t* position, uint32_t* pageNumber, uint32_t* length);
    bool setCategory(const char16_t* units, uint32_t count);
    const char16_t* category(uint32_t* count);
    bool clearCategory();
    uint32_t listFilter();
    bool setListFilter(uint32_t mask);
    uint32_t bookIdentity();
    bool setBookIdentity(uint32_t value);

    // The new annotation's unique id, RECORD_NONE on failure.
    uint32_t addAnnotation(uint32_t start, uint32_t end, uint32_t position, uint32_t pageNumber, uint32_t style,
                           uint32_t kind);
    bool deleteAnnotation(uint32_t u);
    bool annotationPlace(uint32_t u, uint32_t* start, uint32_t* end, uint32_t* position, uint32_t* pageNumber,
                         uint32_t* style);
    bool setAnnotationStyle(uint32_t u, uint32_t style);
    uint32_t annotationKind(uint32_t u);
    const char16_t* annotationTitle(uint32_t u, uint32_t* count);
    bool setAnnotationTitle(uint32_t u, const char16_t* units, uint32_t count);
    const char16_t* annotationText(uint32_t u, uint32_t* count);
    bool setAnnotationText(uint32_t u, const char16_t* units, uint32_t count);
    const char16_t* annotationLinkTarget(uint32_t u, uint32_t* count);
    bool setAnnotationLinkTarget(uint32_t u, const char16_t* units, uint32_t count);
    const uint8_t* annotationReadingState(uint32_t u, uint32_t* length);
    bool setAnnotationReadingState(uint32_t u, ByteStream& stream);
    const uint8_t* drawing(uint32_t u, uint32_t* length);
    bool setDrawing(uint32_t u, ByteStream& stream);
    uint32_t linkedAnnotation(uint32_t u);
    bool setLinkedAnnotation(uint32_t u, uint32_t target);

    // Every annotation overlapping [rangeStart, rangeEnd), in start order:
    // one that starts inside the range (an empty one too), or starts before
    // it and ends after rangeStart. Each answers the id, RECORD_NONE at the
    // end.
    uint32_t firstAnnotation(uint32_t rangeStart, uint32_t rangeEnd, AnnotationCursor& cursor);
    uint32_t nextAnnotation(AnnotationCursor& cursor);
    // Clears the reading state and deletes every annotation.
    bool deleteAllAnnotations();

private:
    bool annotationBounds(uint16_t index, uint32_t* start, uint32_t* end);
    uint32_t overlappingFrom(uint32_t index, AnnotationCursor& cursor);
};

} // namespace foundation
