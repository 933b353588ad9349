// The one interface through which every shown document is read: text blocks
// by position, the text length, the output code page and a small metadata
// list. Books and plain files implement it.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/LinkValue.h"

#include <cstdint>

namespace foundation {
class PalmDatabase;
}

namespace engine {

class FramesetIterator;

// A block of decoded text handed out by readBlock and given back by key.
struct TextBlock {
    uint32_t start = 0;            // text position of bytes[0], relative to the section
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint16_t key = 0;              // for releaseBlock
};

// Metadata kinds.
constexpr int32_t METADATA_GUIDE = 2;
constexpr int32_t METADATA_TITLE = 3;
constexpr int32_t METADATA_LOOKUP = 4;
constexpr int32_t METADATA_LOOKUP_SECONDARY = 5;

// Positions of a MetadataItem that are not text positions.
constexpr int32_t METADATA_TARGET_LINK = -1;
constexpr int32_t METADATA_TARGET_SCRIPT = -2;

struct MetadataItem {
    int32_t kind = 0;
    foundation::ByteString name;
    foundation::ByteString value;
    foundation::ByteString target;
    int32_t position = 0;
    int32_t second = 0;

    void clear();
    // A new link to the item's target: a script text, a link text or a
    // text position, by the position field.
    foundation::RefPtr<foundation::LinkValue> createLink() const;
};

// Content kinds.
constexpr int32_t CONTENT_PLAIN_TEXT = 1;
constexpr int32_t CONTENT_MARKUP = 2;

class DocumentSource {
public:
    virtual ~DocumentSource();

    virtual void close() = 0;
    virtual bool readBlock(uint32_t position, TextBlock& block, uint32_t section) = 0;
    virtual void releaseBlock(uint16_t key) = 0;
    virtual uint32_t textLength() = 0;
    virtual int32_t codePage() = 0;
    virtual bool hasMetadataKind(int32_t kind);
    virtual int32_t metadataCount(int32_t kind);
    // Items 0, 1, ... of the kind until one's name equals the text.
    virtual bool findMetadataItem(const uint8_t* text, uint32_t length, int32_t kind, MetadataItem& item, int32_t extra);
    virtual bool metadataItem(int32_t index, int32_t kind, MetadataItem& item);
    // The value of title item 0.
    virtual bool title(foundation::ByteString& out);
    virtual const uint8_t* databaseName(uint32_t& length);
    virtual bool frameLayoutAt(uint32_t position, FramesetIterator& out, bool* changed, int32_t previous);
    virtual bool searchIndexRecords(foundation::PalmDatabase*& database, uint16_t* r0, uint16_t* r1, uint16_t* r2,
                                    uint16_t* r3, uint16_t* r4);
    virtual int32_t contentKind() = 0;
    virtual uint16_t languageId() = 0;
    virtual bool convertText(foundation::ByteString& out, const uint8_t* bytes, uint32_t length);
};

} // namespace engine
