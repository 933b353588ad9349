// Recognising a book, reading its record 0 and answering its metadata. Books
// are outside input: a field of record 0 that does not lie inside the record
// counts as absent, and the full title's range is clamped to the record.
#include "reader/engine/Book.h"

#include "foundation/text/CodePage.h"
#include "foundation/core/Endian.h"
#include "foundation/files/FileSystem.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/files/TempFiles.h"
#include "foundation/stores/AnnotationStore.h"
#include "reader/engine/decode/PalmDoc.h"
#include "reader/engine/decode/TextConversion.h"

#include <cstring>
#include <string>
#include <string_view>

namespace engine {

using foundation::PalmDatabase;
using foundation::PDBRecord;

namespace {

// A field that itself stores this value can't be told from a missing one; both read as absent.
constexpr uint32_t ABSENT = 0xFFFFFFFF;
// File flags of the temporary database: read and write, create always,
// delete on close.
constexpr uint32_t TEMPORARY_FLAGS = 151;

// Record 0 of a book with its size: fields outside it read as absent.
struct Record0 {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;

    // The sum is made in 64 bits, so an offset near the 32-bit limit can't wrap round and pass. A
    // null record has no fields at all.
    bool has(uint32_t offset, uint32_t n) const { return bytes && uint64_t(offset) + n <= size; }
    // The caller picks what a missing field means: ABSENT by default, which suits record numbers,
    // or 0 for lengths, counts and flags.
    uint32_t u32(uint32_t offset, uint32_t absent = ABSENT) const
    {
        return has(offset, 4) ? foundation::readU32BE(bytes + offset) : absent;
    }
    uint16_t u16(uint32_t offset, uint16_t absent) const
    {
        return has(offset, 2) ? foundation::readU16BE(bytes + offset) : absent;
    }
    // A record number: the low 16 bits of a u32, 0xFFFF when absent.
    uint16_t low16(uint32_t offset) const { return uint16_t(u32(offset)); }
};

// Record 0 locked for the length of one call.
class LockedRecord0 {
public:
    // record is set up empty first and filled only when record 0 was obtained, so every field
    // reads as absent otherwise. Its pointer is good only while this object lives.
    explicit LockedRecord0(PalmDatabase& database) : database_(database), handle_(database.getRecord(0, false))
    {
        if (handle_) {
            record.bytes = handle_->data();
            record.size = handle_->size();
        }
    }
    ~LockedRecord0()
    {
        if (handle_)
            database_.releaseRecord(handle_, false);
    }
    // A copy would release the same handle a second time.
    LockedRecord0(const LockedRecord0&) = delete;
    LockedRecord0& operator=(const LockedRecord0&) = delete;
    bool ok() const { return handle_ != nullptr; }

    Record0 record;

private:
    PalmDatabase& database_;
    PDBRecord* handle_;
};

// The tags are copied as they lie in memory, with no byte swap, because identifyBookData compares
// them with letters in file order. On failure type and creator stay unset.
bool typeCreator(PalmDatabase& database, uint8_t type[4], uint8_t creator[4])
{
    uint32_t t = 0, c = 0;
    if (!database.headerInfo(nullptr, nullptr, nullptr, &t, &c))
        return false;
    std::memcpy(type, &t, 4);
    std::memcpy(creator, &c, 4);
    return true;
}

// A name may fill its whole field with no terminator, so the count stops at PDB_NAME_SIZE as well
// as at a zero byte.
uint32_t nameLength(const char* name)
{
    uint32_t n = 0;
    while (n < foundation::PDB_NAME_SIZE && name[n])
        ++n;
    return n;
}

// The title bytes of record 0 (offsets 84 and 88), clamped to the record.
void fullTitleRange(const Record0& r, uint32_t& offset, uint32_t& length)
{
    offset = r.u32(84, 0);
    length = r.u32(88, 0);
    // In a record of 1000 bytes, offset 900 with length 300 is cut to 100, and offset 1000 gives
    // an empty range at 0. The subtraction can't wrap, since offset is below size by then.
    if (offset >= r.size) {
        offset = 0;
        length = 0;
    } else if (length > r.size - offset) {
        length = r.size - offset;
    }
}

foundation::ByteString bytesOf(const char* text)
{
    return foundation::ByteString(text, uint32_t(std::strlen(text)));
}

} // namespace

// Sets bookType only when a type is found, so callers give it a value beforehand (-1 here). header
// points into record0 and lives no longer than those bytes.
bool identifyBookData(const uint8_t type[4], const uint8_t creator[4], const uint8_t* record0, uint32_t size,
                      uint32_t& version, int32_t& bookType, const uint8_t*& header)
{
    header = nullptr;
    // A null record counts as size 0, so the size tests below also guard the places that read
    // record0 directly.
    Record0 r{record0, record0 ? size : 0};
    if (std::memcmp(type, "BOOK", 4) == 0 && std::memcmp(creator, "ZEVO", 4) == 0) {
        // Offset 36 is the last field read below and ends at byte 40. A shorter record is still a
        // book, but with version 0, no header and bookType untouched.
        if (r.size < 40) {
            version = 0;
            return true;
        }
        if (std::memcmp(record0 + 16, "ZEVO", 4) != 0)
            return false;
        bookType = int32_t(r.u32(24));
        uint32_t headerLength = r.u32(20);
        // The header starts at offset 16, so the version at offset 36 ends 24 bytes into it. A
        // header stating less has no version field and counts as version 2.
        if (headerLength < 24) {
            version = 2;
        } else {
            version = r.u32(36);
            // Version 3 needs a stated header length of at least 116, and later ones 208. This
            // tests the length the header claims, not the record's size, so later reads must still
            // go through Record0. Versions above 4 can pass here; Book::open turns them away.
            if (version < 2 || (version > 2 && headerLength < 116) || (version > 3 && headerLength < 208))
                return false;
        }
        header = record0 + 16;
        return true;
    }
    if (std::memcmp(type, "TEXt", 4) == 0 && std::memcmp(creator, "REAd", 4) == 0) {
        // The size test comes first because byte 150 is read without Record0's check.
        if (r.size > 166 && record0[150] == 14) {
            bookType = 2;
            version = 1;
        } else if (r.size < 14) {
            // 14 bytes are needed for the 16-bit field at offset 12.
            return false;
        } else if (r.u16(12, 0) == 1) {
            // Such a book is recognised, and so can be listed, but Book::open answers
            // BOOK_ERROR_MODE for a nonzero value at offset 12.
            bookType = 2;
            version = 1;
        } else {
            bookType = BOOK_TYPE_PALMDOC_TEXT;
            version = 0;
        }
        return true;
    }
    return false;
}

bool identifyBook(PalmDatabase& database, const uint8_t* record0, uint32_t size, uint32_t& version,
                  int32_t& bookType, const uint8_t*& header)
{
    uint8_t type[4], creator[4];
    header = nullptr;
    if (!typeCreator(database, type, creator))
        return false;
    return identifyBookData(type, creator, record0, size, version, bookType, header);
}

// Works on a database that no Book has opened. Record 0 stays locked to the end, since the title
// is read straight from its bytes. On failure name and title are left as they were.
bool readBookListingInfo(PalmDatabase& database, int32_t& bookType, int32_t& codePage, uint16_t& languagePair,
                         foundation::String* name, foundation::String* title)
{
    bookType = -1;
    codePage = -1;
    languagePair = 0xFFFF;
    LockedRecord0 locked(database);
    if (!locked.ok())
        return true;
    const Record0& r = locked.record;
    uint32_t version = 0;
    const uint8_t* header = nullptr;
    if (!identifyBook(database, r.bytes, r.size, version, bookType, header))
        return true;
    const char* dbName = database.name();
    if (name)
        name->assign(dbName, nameLength(dbName), foundation::CODE_PAGE_1252);
    // Emptied first, so that the test at the end sees a book without a title and puts the database
    // name there.
    if (title)
        title->assign("", 0, foundation::CODE_PAGE_1252);
    if (version >= 3 && header) {
        codePage = int32_t(r.u32(28));
        if (title) {
            uint32_t offset, length;
            fullTitleRange(r, offset, length);
            title->assign(r.bytes + offset, length, codePage);
        }
        uint32_t input = r.u32(96);
        // No index at offset 40 means no languages to list. Otherwise the input language goes in
        // the high byte: input 0x0409 and output 0x0407 give 0x0907. A missing input field reads
        // as ABSENT, whose top bit is set, and so gives 0.
        if (r.u32(40) == ABSENT)
            languagePair = 0xFFFF;
        else if (input & 0x80000000u)
            languagePair = 0;
        else
            languagePair = uint16_t(((input & 0xFF) << 8) | (r.u32(100, 0) & 0x3FF));
    } else {
        // Books before version 3 carry no languages; they list as without index.
        languagePair = 0xFFFF;
    }
    // Reached by books before version 3 and by those whose title range is empty. The name is
    // assigned in 1252 whatever codePage says, so the title's own page must be used to convert it.
    if (title && title->isEmpty())
        title->assign(dbName, nameLength(dbName), foundation::CODE_PAGE_1252);
    return false;
}

bool readBookTitle(PalmDatabase& database, int32_t& bookType, int32_t& codePage, foundation::String& title)
{
    uint16_t pair = 0;
    return readBookListingInfo(database, bookType, codePage, pair, nullptr, &title);
}

// The annotation store goes only after the book itself is gone, so a book that can't be deleted
// keeps its annotations. Failing to delete the store doesn't change the answer.
bool deleteBookFiles(const foundation::String& path)
{
    foundation::String copy(path);
    if (!foundation::deleteFile(copy))
        return false;
    foundation::String store;
    if (foundation::annotationStorePath(path, store))
        foundation::deleteFile(store);
    return true;
}

Book::Book() : handles_(4), entries_(4) {}

Book::~Book() { close(); }

// Puts back the values read from record 0 and those worked out from them. It releases no records
// and leaves database_, temporary_ and the cache alone: that is the work of close, which open
// calls first.
void Book::reset()
{
    headerType_ = 0;
    headerVersion_ = 0;
    hasHeader_ = false;
    compression_ = COMPRESSION_NONE;
    textLength_ = 0;
    textLengthKnown_ = false;
    textRecordCount_ = 0;
    recordSize_ = 0;
    bookCodePage_ = -1;
    outputCodePage_ = -1;
    uniqueId_ = -1;
    indexWhole_ = ABSENT;
    index01_ = secondaryIndex_ = lookupIndex_ = index2_ = index3_ = NO_RECORD;
    for (auto& s : searchIndex_)
        s = NO_RECORD;
    firstNonBook_ = 0;
    locale_ = 0;
    minimumVersion_ = 0;
    pictureBase_ = 0;
    huffRecord_ = datpRecord_ = fdstRecord_ = NO_RECORD;
    huffCount_ = 0;
    frameMapFirst_ = framesetFirst_ = NO_RECORD;
    frameMapCount_ = 0;
    error_ = 0;
    contentKind_ = 0;
    headScanned_ = false;
    head_ = HeadScanResult();
    fullTitleRead_ = false;
    fullTitle_.release();
    // Text starts at record 1, as record 0 is the header.
    cursorRecord_ = 1;
    cursorStart_ = 0;
    cursorLength_ = 0;
    cursorValid_ = false;
    fdstPerRecord_ = 0;
}

// Reads record 0 into fields, settles compression and code pages, then creates the temporary
// database if one is needed. Any book already open is closed first, even if the new one then
// fails.
int32_t Book::open(PalmDatabase* database, bool ownsDatabase, LibraryCallback* callback, int32_t defaultCodePage,
                   int32_t requestedCodePage)
{
    close();
    reset();
    if (!database)
        return error_ = BOOK_ERROR_NOT_A_BOOK;
    int32_t error = 0;
    {
        // This block ends the lock on record 0 before the temporary database is made; what follows
        // uses only the fields copied out of it.
        LockedRecord0 locked(*database);
        if (!locked.ok())
            return error_ = BOOK_ERROR_NOT_A_BOOK;
        const Record0& r = locked.record;
        uint32_t version = 0;
        int32_t type = -1;
        const uint8_t* header = nullptr;
        if (!identifyBook(*database, r.bytes, r.size, version, type, header))
            return error_ = BOOK_ERROR_NOT_A_BOOK;
        // A BOOK record 0 too short for a header gives no type: read it as
        // PalmDOC text, whose content kind is probed.
        headerType_ = type == -1 ? BOOK_TYPE_PALMDOC_TEXT : type;
        headerVersion_ = version;
        hasHeader_ = header != nullptr;
        // 0 means not known yet and makes contentKind() probe the text on its first call.
        contentKind_ = headerType_ == BOOK_TYPE_PLAIN_TEXT ? CONTENT_PLAIN_TEXT
                       : headerType_ == BOOK_TYPE_PALMDOC_TEXT ? 0
                                                               : CONTENT_MARKUP;
        if (hasHeader_) {
            bookCodePage_ = int32_t(r.u32(28));
            uniqueId_ = int32_t(r.u32(32));
        }
        if (version >= 2 && !hasHeader_)
            return error_ = BOOK_ERROR_NOT_A_BOOK;
        if (version >= 3) {
            // Kept whole beside its low 16 bits: 0x0001FFFF, for one, gives NO_RECORD in index01_
            // but differs from ABSENT here.
            indexWhole_ = r.u32(40);
            index01_ = r.low16(40);
            secondaryIndex_ = r.low16(44);
            lookupIndex_ = r.low16(48);
            index2_ = r.low16(52);
            for (uint32_t i = 0; i < 5; ++i)
                searchIndex_[i] = r.low16(56 + 4 * i);
            firstNonBook_ = uint16_t(r.u32(80, 0));
            locale_ = uint16_t(r.u32(92, 0));
            minimumVersion_ = r.u32(104, 0);
            // Picture numbers start at 1, so the base is one below the first picture's record: a
            // field of 120 gives base 119, and picture 1 is record 120. A field of 0 wraps, and
            // pictureRecord reads that back as -1.
            pictureBase_ = uint32_t(r.low16(108)) - 1;
            huffRecord_ = r.low16(112);
            huffCount_ = uint16_t(r.u32(116, 0));
            datpRecord_ = r.low16(120);
            textLength_ = r.u32(4, 0);
            textLengthKnown_ = true;
        }
        if (version == 4) {
            index3_ = r.low16(164);
            fdstRecord_ = r.low16(192);
            frameMapFirst_ = r.low16(200);
            frameMapCount_ = uint16_t(r.u32(204, 0));
            framesetFirst_ = r.low16(208);
        }
        if (version > 4)
            return error_ = BOOK_ERROR_VERSION;

        recordSize_ = r.u16(10, 0);
        uint16_t stored = r.u16(0, 0);
        // Values 1 and 2 are matched on the low byte alone, HUFF/CDIC on all 16 bits. The latter
        // needs version 3 because huffRecord_ is read only from there on.
        if ((stored & 0xFF) == 1) {
            compression_ = COMPRESSION_NONE;
        } else if ((stored & 0xFF) == 2) {
            compression_ = COMPRESSION_PALMDOC;
        } else if (stored == 0x4448 && version >= 3) {
            compression_ = COMPRESSION_HUFF_CDIC;
        } else {
            // Decided from record 1: a stored record fills the record size.
            PDBRecord* one = database->getRecord(1, false);
            if (!one) {
                error = BOOK_ERROR_NOT_A_BOOK;
            } else {
                uint32_t size = one->size();
                // With a record size of 4096, a record 1 of 4096 or 4095 bytes is taken as stored
                // plain. One of 2300 bytes is PalmDOC if it decodes to 4096 or 4095 bytes, and
                // plain otherwise.
                if (size == recordSize_ || size + 1 == recordSize_) {
                    compression_ = COMPRESSION_NONE;
                } else {
                    uint32_t decoded = palmDocDecodedSize(one->data(), size);
                    compression_ = decoded == recordSize_ || decoded + 1 == recordSize_ ? COMPRESSION_PALMDOC
                                                                                         : COMPRESSION_NONE;
                }
                database->releaseRecord(one, false);
            }
        }
        textRecordCount_ = r.u16(8, 0);
        // The database's count includes record 0, so 10 records hold at most 9 of text. These
        // checks don't return at once: a later failure replaces the error of an earlier one.
        if (textRecordCount_ >= database->recordCount())
            error = BOOK_ERROR_RECORD_COUNT;
        if (recordSize_ < 256 || recordSize_ > 0x8000)
            error = BOOK_ERROR_RECORD_SIZE;
        // Before version 3 the pictures follow the text directly: after 20 text records, picture 1
        // is record 21.
        if (version < 3)
            pictureBase_ = textRecordCount_;
        if (r.u16(12, 0) != 0)
            error = BOOK_ERROR_MODE;
    }
    if (error) {
        // reset() also clears error_, so the code is stored again after it.
        reset();
        return error_ = error;
    }

    // -1 stands for a missing field as well as a stored 0xFFFFFFFF; older books have no page of
    // their own and land here too.
    if (bookCodePage_ == -1)
        bookCodePage_ = defaultCodePage;
    outputCodePage_ = chooseOutputCodePage(bookCodePage_, requestedCodePage);
    // Records that need neither decoding nor conversion are handed out straight from the book;
    // otherwise the results need a database of their own. temporary_ being set is what
    // decodedMode() tests.
    if (compression_ != COMPRESSION_NONE || outputCodePage_ != bookCodePage_) {
        foundation::String name;
        const bool named = foundation::makeTempFileName(name);
        if (named)
            temporary_ = foundation::openPalmDatabase(name, TEMPORARY_FLAGS, foundation::pdbTag("ZEVO"),
                                                      foundation::pdbTag("TEMP"));
        // Covers a missing name and a failed open alike. The file is deleted in case the failed
        // open had already created it.
        if (!temporary_) {
            if (named)
                foundation::deleteFile(name);
            reset();
            return error_ = BOOK_ERROR_TEMPORARY;
        }
    }
    // A stored text length counts stored bytes; positions count output
    // bytes, one for each unit when UTF-16 is read in a narrow page.
    if (textLengthKnown_)
        textLength_ /= positionScale();
    // Set last, so after any failure above database_ is still null and close() neither touches nor
    // deletes the caller's database.
    database_ = database;
    ownsDatabase_ = ownsDatabase;
    callback_ = callback;
    return BOOK_OK;
}

// Works from the inside out: cached records, then tables and frame records, then the temporary
// database, then the book's own. Records must go back before the database they came from is
// deleted.
void Book::close()
{
    if (database_) {
        // In decoded mode the cached handles belong to the temporary database, otherwise to the
        // book's, and each must be released to its own. Empty slots hold null.
        for (uint32_t i = 0; i < handles_.count(); ++i) {
            PDBRecord** h = handles_.elementAt(i);
            if (*h)
                (temporary_ ? temporary_ : database_)->releaseRecord(*h, false);
        }
    }
    handles_.clear();
    entries_.clear();
    releaseTables();
    releaseFrameRecords();
    if (temporary_) {
        // Its file is deleted on close; nothing is worth writing back.
        temporary_->discardChanges();
        delete temporary_;
        temporary_ = nullptr;
    }
    // A database that isn't owned is left open for the caller. Clearing the pointer lets close()
    // run again, as it does from the destructor, with nothing left to release.
    if (database_ && ownsDatabase_)
        delete database_;
    database_ = nullptr;
    ownsDatabase_ = false;
}

uint32_t Book::temporaryRecords() const { return temporary_ ? temporary_->recordCount() : 0; }

// Kinds 0 and 1 share one master record. A kind the book's version doesn't carry answers
// NO_RECORD, the value reset() gave it.
uint16_t Book::indexRecord(int32_t kind) const
{
    switch (kind) {
    case 0:
    case 1:
        return index01_;
    case 2:
        return index2_;
    case 3:
        return index3_;
    default:
        return NO_RECORD;
    }
}

bool Book::hasIndex(int32_t kind) const { return indexRecord(kind) != NO_RECORD; }

bool Book::pictureRecord(int32_t& n) const
{
    // Picture numbers start at 1; a number below (a wrapped one too) would
    // reach the text records before the pictures.
    if (!database_ || n < 1)
        return false;
    // Added in 64 bits so a large n can't overflow, with the base taken as signed: base 119 and
    // picture 3 give record 122. n changes only on success.
    int64_t record = int64_t(n) + int64_t(int32_t(pictureBase_));
    if (record < 0 || record >= database_->recordCount())
        return false;
    n = int32_t(record);
    return true;
}

const uint8_t* Book::databaseName(uint32_t& length)
{
    if (!database_) {
        length = 0;
        return nullptr;
    }
    const char* name = database_->name();
    // The length must be used with the pointer, as a name that fills its field has no terminator.
    length = nameLength(name);
    return reinterpret_cast<const uint8_t*>(name);
}

// Callers may pass null for numbers they don't want. A number handed out can still be NO_RECORD.
bool Book::searchIndexRecords(PalmDatabase*& database, uint16_t* r0, uint16_t* r1, uint16_t* r2, uint16_t* r3,
                              uint16_t* r4)
{
    if (headerVersion_ < 3 || !database_)
        return false;
    database = database_;
    uint16_t* out[5] = {r0, r1, r2, r3, r4};
    for (uint32_t i = 0; i < 5; ++i)
        if (out[i])
            *out[i] = searchIndex_[i];
    return true;
}

int32_t Book::contentKind()
{
    if (contentKind_ == 0 && database_) {
        // Probed once; the probe reads through this book.
        contentKind_ = CONTENT_PLAIN_TEXT;
        // The plain-text value set just before stands during the probe, so a call back into
        // contentKind() gets an answer instead of starting another probe.
        contentKind_ = probeContentKind(*this);
    }
    return contentKind_;
}

void Book::ensureHeadScan()
{
    if (headScanned_ || !database_)
        return;
    // Set before the scan, which reads through this book, so a nested call returns at once and a
    // scan that finds nothing isn't repeated.
    headScanned_ = true;
    if (contentKind() == CONTENT_MARKUP)
        scanHead(*this, headerVersion_, head_);
    // titleSeen stays false when the name stands in. If the name is empty or can't be converted,
    // the title is left empty and metadataCount reports none.
    if (!head_.titleSeen) {
        uint32_t length = 0;
        const uint8_t* name = databaseName(length);
        head_.title.release();
        // The name is single-byte text even in a UTF-16 book.
        foundation::String s;
        s.assign(name, length, bookCodePage_ == foundation::CODE_PAGE_UTF16 ? foundation::CODE_PAGE_1252 : bookCodePage_);
        if (length && (s.codePage() == outputCodePage_ || s.convertToCodePage(outputCodePage_)))
            head_.title.appendBytes(s.data(), s.byteLength());
    }
}

// Kept after the first success; a failure isn't remembered, so the next call reads again. A true
// answer can still come with an empty title.
bool Book::fullTitle(foundation::ByteString& out)
{
    if (!fullTitleRead_) {
        if (!database_)
            return false;
        int32_t type, page;
        uint16_t pair;
        foundation::String title;
        // True means failure here, unlike in the methods around it.
        if (readBookListingInfo(*database_, type, page, pair, nullptr, &title))
            return false;
        fullTitleRead_ = true;
        // The title is handed out in the output code page like the text.
        fullTitle_.release();
        if (title.byteLength()) {
            // convertText reads bytes in the book's page, so it serves only titles in that page or
            // with none given. A database name standing in for the title is in 1252 and may need
            // its own conversion.
            if (title.codePage() == bookCodePage_ || title.codePage() == -1)
                convertText(fullTitle_, title.data(), title.byteLength());
            else if (title.convertToCodePage(outputCodePage_))
                fullTitle_.appendBytes(title.data(), title.byteLength());
        }
    }
    out = fullTitle_;
    return true;
}

bool Book::hasMetadataKind(int32_t kind) { return kind == METADATA_GUIDE || kind == METADATA_TITLE; }

int32_t Book::metadataCount(int32_t kind)
{
    switch (kind) {
    case METADATA_LOOKUP:
        return -1;
    case METADATA_TITLE:
        // From version 3 the title comes from record 0, which spares scanning the text.
        if (headerVersion_ >= 3) {
            foundation::ByteString t;
            return fullTitle(t) ? 1 : 0;
        }
        ensureHeadScan();
        return head_.title.length() || head_.titleSeen ? 1 : 0;
    case METADATA_GUIDE:
        ensureHeadScan();
        return int32_t(head_.guide.size());
    default:
        return 0;
    }
}

// Mirrors metadataCount: a title exists only at index 0, a guide item at 0 up to the count. item
// is left untouched when the answer is false.
bool Book::metadataItem(int32_t index, int32_t kind, MetadataItem& item)
{
    if (kind == METADATA_LOOKUP)
        return false;
    if (kind == METADATA_TITLE && index == 0 && headerVersion_ >= 3) {
        foundation::ByteString t;
        if (!fullTitle(t))
            return false;
        item.clear();
        item.kind = METADATA_TITLE;
        item.name = bytesOf("Title");
        item.value = t;
        return true;
    }
    ensureHeadScan();
    if (kind == METADATA_GUIDE && index >= 0 && uint32_t(index) < head_.guide.size()) {
        item = head_.guide[size_t(index)];
        return true;
    }
    if (kind == METADATA_TITLE && index == 0 && (head_.title.length() || head_.titleSeen)) {
        item.clear();
        item.kind = METADATA_TITLE;
        item.name = bytesOf("Title");
        item.value = head_.title;
        item.position = 0;
        return true;
    }
    return false;
}

// Only the look-up kinds search the book's look-up index; the rest take the general search of
// DocumentSource.
bool Book::findMetadataItem(const uint8_t* text, uint32_t length, int32_t kind, MetadataItem& item, int32_t extra)
{
    if (kind == METADATA_LOOKUP || kind == METADATA_LOOKUP_SECONDARY)
        return findLookupItem(text, length, kind, item, extra);
    return DocumentSource::findMetadataItem(text, length, kind, item, extra);
}

uint16_t Book::languageId()
{
    // Only the low 10 bits decide, but the whole value is returned: 0x0407 is answered as it is,
    // while 0x0400 has none of them set and falls back to the language found by the head scan.
    if (locale_ & 0x3FF)
        return locale_;
    ensureHeadScan();
    return head_.languageId;
}

// out is emptied before bytes is read, so bytes must not point into it. With equal pages the bytes
// are copied unchanged, and empty input answers false.
bool Book::convertText(foundation::ByteString& out, const uint8_t* bytes, uint32_t length)
{
    out.release();
    if (bookCodePage_ == outputCodePage_) {
        if (!bytes || length == 0)
            return false;
        return out.appendBytes(bytes, length);
    }
    foundation::String s;
    s.assign(bytes, length, bookCodePage_);
    if (!s.convertToCodePage(outputCodePage_))
        return false;
    if (s.byteLength())
        out.appendBytes(s.data(), s.byteLength());
    return true;
}

} // namespace engine
