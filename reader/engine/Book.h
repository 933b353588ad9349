// A book: a Palm database of type "BOOK" and creator "ZEVO" (or the older
// "TEXt"/"REAd"), recognised from its type, creator and record 0, handing
// out its text records decoded (PalmDOC or HUFF/CDIC) and converted into the
// output code page, by whole-text or FDST-section position.
#pragma once

#include "foundation/containers/SegmentedArray.h"
#include "foundation/text/String.h"
#include "reader/engine/decode/Datp.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/markup/HeadScan.h"
#include "reader/engine/decode/HuffCdic.h"
#include "reader/engine/LibraryCallback.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace foundation {
class PalmDatabase;
class PDBRecord;
} // namespace foundation

namespace engine {

class DictionaryIndex;

// Errors of Book::open (0 is success).
enum : int32_t {
    BOOK_OK = 0,
    BOOK_ERROR_RECORD_SIZE = 2,
    BOOK_ERROR_MODE = 3,
    BOOK_ERROR_NOT_A_BOOK = 8,
    BOOK_ERROR_TEMPORARY = 10,
    BOOK_ERROR_VERSION = 11,
    // Text record count not below the database's record count.
    BOOK_ERROR_RECORD_COUNT = 8,
};

// Compression of the text records.
enum : int32_t {
    COMPRESSION_NONE = 0,
    COMPRESSION_PALMDOC = 1,
    COMPRESSION_HUFF_CDIC = 2,
};

// Header types (record 0 offset 24).
enum : int32_t {
    BOOK_TYPE_PALMDOC_TEXT = 3,
    BOOK_TYPE_PLAIN_TEXT = 517,
};

constexpr uint16_t NO_RECORD = 0xFFFF;

// Recognition from type and creator (four bytes each, file order) and record
// 0. header points at the header of a BOOK/ZEVO book (record 0 + 16) or is
// null. False when the database is not a book.
bool identifyBookData(const uint8_t type[4], const uint8_t creator[4], const uint8_t* record0, uint32_t size,
                      uint32_t& version, int32_t& bookType, const uint8_t*& header);
bool identifyBook(foundation::PalmDatabase& database, const uint8_t* record0, uint32_t size, uint32_t& version,
                  int32_t& bookType, const uint8_t*& header);

// Both answer TRUE ON FAILURE. The title is in the book's code page (the
// database name in 1252 when the book gives none).
bool readBookTitle(foundation::PalmDatabase& database, int32_t& bookType, int32_t& codePage,
                   foundation::String& title);
// Also the language pair (0xFFFF for a book without index, 0 without input
// language) and, when asked for, the database name in 1252.
bool readBookListingInfo(foundation::PalmDatabase& database, int32_t& bookType, int32_t& codePage,
                         uint16_t& languagePair, foundation::String* name, foundation::String* title);

// Deletes the book file and then its annotation store; true when the book
// file was deleted.
bool deleteBookFiles(const foundation::String& path);

// convertRecordText: converts length bytes (source, or the record's own
// bytes when null) from one page to the other into the record. Answers the
// converted length, 0 on failure.
uint32_t convertRecordText(foundation::PDBRecord& record, const uint8_t* source, uint32_t length, int32_t from,
                           int32_t to);

class Book final : public DocumentSource {
public:
    Book();
    ~Book() override;
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Recognises the database and reads record 0; 0 or an error code. On a
    // failure nothing is kept and the database stays the caller's.
    int32_t open(foundation::PalmDatabase* database, bool ownsDatabase, LibraryCallback* callback,
                 int32_t defaultCodePage, int32_t requestedCodePage);

    void close() override;
    bool readBlock(uint32_t position, TextBlock& block, uint32_t section) override;
    void releaseBlock(uint16_t key) override;
    uint32_t textLength() override;
    int32_t codePage() override { return outputCodePage_; }
    bool hasMetadataKind(int32_t kind) override;
    int32_t metadataCount(int32_t kind) override;
    bool findMetadataItem(const uint8_t* text, uint32_t length, int32_t kind, MetadataItem& item,
                          int32_t extra) override;
    bool metadataItem(int32_t index, int32_t kind, MetadataItem& item) override;
    const uint8_t* databaseName(uint32_t& length) override;
    bool searchIndexRecords(foundation::PalmDatabase*& database, uint16_t* r0, uint16_t* r1, uint16_t* r2,
                            uint16_t* r3, uint16_t* r4) override;
    int32_t contentKind() override;
    uint16_t languageId() override;
    bool convertText(foundation::ByteString& out, const uint8_t* bytes, uint32_t length) override;
    // The frameset in force at a position (version-4 books). The iterator
    // reads the book's cached records: it is good until the next call or
    // close.
    bool frameLayoutAt(uint32_t position, FramesetIterator& out, bool* changed, int32_t previous) override;

    bool sectionBounds(uint32_t section, uint32_t& start, uint32_t& end);

    int32_t headerType() const { return headerType_; }
    uint32_t headerVersion() const { return headerVersion_; }
    uint32_t effectiveMinimumVersion() const { return minimumVersion_ ? minimumVersion_ : headerVersion_; }
    int32_t uniqueId() const { return uniqueId_; }
    int32_t bookCodePage() const { return bookCodePage_; }
    int32_t compression() const { return compression_; }
    uint16_t textRecordCount() const { return textRecordCount_; }
    uint32_t recordSize() const { return recordSize_; }
    int32_t errorCode() const { return error_; }
    foundation::PalmDatabase* database() const { return database_; }
    // The index master records of kinds 0-3 and the secondary index.
    uint16_t indexRecord(int32_t kind) const;
    uint16_t secondaryIndexRecord() const { return secondaryIndex_; }
    uint16_t lookupIndexRecord() const { return lookupIndex_; }
    uint16_t firstNonBookRecord() const { return firstNonBook_; }
    // Frameset-map records of version-4 books.
    uint16_t firstFrameMapRecord() const { return frameMapFirst_; }
    uint16_t frameMapRecordCount() const { return frameMapCount_; }
    uint16_t firstFramesetRecord() const { return framesetFirst_; }

    // n is a 1-based picture number; replaced by its record on success.
    bool pictureRecord(int32_t& n) const;
    bool hasIndex(int32_t kind) const;
    // The index of a kind (0 with its ending-rule index attached) or at a
    // master record; null, and master -1, when there is none or it does not
    // open. The index reads this book's records: the book outlives it.
    std::unique_ptr<DictionaryIndex> openIndex(int32_t kind, int32_t& masterRecord);
    std::unique_ptr<DictionaryIndex> openIndexAt(int32_t record);

    // HUFF/CDIC tables and the DATP table, loaded once.
    bool ensureHuffTables();
    bool loadHuffTables();
    bool datpLocate(uint32_t position, uint32_t& record, uint32_t& start, uint32_t& length) const;

    // Cache slots in use or reserved, and records of the temporary database
    // (for tests of the cache).
    uint32_t cacheSlots() const { return entries_.count(); }
    uint32_t temporaryRecords() const;

private:
    struct CacheEntry {
        uint32_t uses;
        uint32_t length;
        uint32_t start; // whole-text position of the first byte
        uint16_t key;
    };

    void reset();
    bool decodedMode() const { return temporary_ != nullptr; }
    // Stored bytes per text position: 2 for a UTF-16 book read in a narrow
    // page, where records give half the bytes they hold.
    uint32_t positionScale() const;
    bool readDirect(uint32_t whole, TextBlock& block, uint32_t sectionStart, uint32_t sectionEnd);
    bool decodeRecord(TextBlock& block, uint32_t position, uint32_t section);
    // lazy: a record that the position opens is answered with length
    // LENGTH_PENDING; its decoding then hands the length to noteWalkedLength.
    bool sizeWalk(uint32_t whole, uint32_t& record, uint32_t& start, uint32_t& length, bool lazy = false);
    void noteWalkedLength(uint32_t record, uint32_t start, uint32_t length);
    static constexpr uint32_t LENGTH_PENDING = 0xFFFFFFFF;
    bool recordLength(uint16_t record, uint32_t& length);
    bool cachedBlock(uint32_t whole, TextBlock& block);
    uint32_t freeSlot();
    void clip(TextBlock& block, uint32_t sectionStart, uint32_t sectionEnd) const;
    void ensureHeadScan();
    bool fullTitle(foundation::ByteString& out);
    // Metadata kinds 4 and 5: a text looked up in the look-up index.
    bool findLookupItem(const uint8_t* text, uint32_t length, int32_t kind, MetadataItem& item, int32_t extra);
    void releaseTables();

    // Frame layouts (frames/BookFrames.cpp): one record held per slot.
    struct HeldRecord {
        foundation::PDBRecord* handle = nullptr;
        uint16_t number = NO_RECORD;
    };
    const foundation::PDBRecord* holdRecord(HeldRecord& slot, uint32_t number);
    const foundation::PDBRecord* frameMapRecord(uint32_t index);
    bool frameMapReference(uint32_t position, uint32_t& reference);
    void releaseFrameRecords();

    foundation::PalmDatabase* database_ = nullptr;
    bool ownsDatabase_ = false;
    LibraryCallback* callback_ = nullptr;

    // Record 0
    int32_t headerType_ = 0;
    uint32_t headerVersion_ = 0;
    bool hasHeader_ = false;
    int32_t compression_ = COMPRESSION_NONE;
    uint32_t textLength_ = 0;
    bool textLengthKnown_ = false;
    uint16_t textRecordCount_ = 0;
    uint32_t recordSize_ = 0;
    int32_t bookCodePage_ = -1;
    int32_t outputCodePage_ = -1;
    int32_t uniqueId_ = -1;
    uint32_t indexWhole_ = 0xFFFFFFFF; // offset 40 as a whole
    uint16_t index01_ = NO_RECORD;
    uint16_t secondaryIndex_ = NO_RECORD;
    uint16_t lookupIndex_ = NO_RECORD;
    uint16_t index2_ = NO_RECORD;
    uint16_t index3_ = NO_RECORD;
    uint16_t searchIndex_[5] = {NO_RECORD, NO_RECORD, NO_RECORD, NO_RECORD, NO_RECORD};
    uint16_t firstNonBook_ = 0;
    uint16_t locale_ = 0;
    uint32_t minimumVersion_ = 0;
    uint32_t pictureBase_ = 0;
    uint16_t huffRecord_ = NO_RECORD;
    uint16_t huffCount_ = 0;
    uint16_t datpRecord_ = NO_RECORD;
    uint16_t fdstRecord_ = NO_RECORD;
    uint16_t frameMapFirst_ = NO_RECORD;
    uint16_t frameMapCount_ = 0;
    uint16_t framesetFirst_ = NO_RECORD;
    int32_t error_ = 0;

    int32_t contentKind_ = 0;
    bool headScanned_ = false;
    HeadScanResult head_;
    bool fullTitleRead_ = false;
    foundation::ByteString fullTitle_;

    // Decoded mode: the temporary database; its record i belongs to slot i.
    foundation::PalmDatabase* temporary_ = nullptr;
    // Block cache: handles and entries by slot.
    foundation::SegmentedArrayOf<foundation::PDBRecord*> handles_;
    foundation::SegmentedArrayOf<CacheEntry> entries_;

    // Size walk cursor (header type 3).
    uint16_t cursorRecord_ = 1;
    uint32_t cursorStart_ = 0;
    uint32_t cursorLength_ = 0;
    bool cursorValid_ = false;

    uint32_t fdstPerRecord_ = 0;

    bool huffLoaded_ = false;
    bool datpLoaded_ = false;
    HuffCdicDecoder huff_;
    DatpTable datp_;
    std::vector<foundation::PDBRecord*> huffHandles_;
    std::vector<foundation::PDBRecord*> datpHandles_;

    // Frame-map record 0 stays until close; the shift is read with it.
    HeldRecord frameMapZero_;
    HeldRecord frameMapOther_;
    HeldRecord framesetHeld_;
    uint32_t frameShift_ = 0;
};

} // namespace engine
