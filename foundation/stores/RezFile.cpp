// Opening a resource file locks its entry table and every data block for as
// long as it is open, so an entry is a pointer into a locked block. The
// counts in the header and every entry's place are checked against the
// records that hold them.
#include "foundation/stores/RezFile.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/stores/AppFiles.h"

#include <cstring>

namespace foundation {

namespace {

// Opens a read-only database of tagged records and hands out pointers into its locked blocks.
// open() works in a fixed order: the header in record 0 gives the counts, the blocks from record 2
// on are locked, then the table in record 1 is locked and measured. entry() repeats the bounds
// checks on each lookup, and stringBytes() and loadString() build on it. The pointers hold until
// close() releases the records. open() returns true on failure, while loadString() returns true on
// success.
constexpr uint32_t REZ_OPEN_FLAGS = FILE_ACCESS_READ | FILE_OPEN_EXISTING | FILE_SHARE_READ; // 41
constexpr uint32_t REZ_HEADER_LENGTH = 20; // up to the block count at +16

} // namespace

RezFile::~RezFile()
{
    // The locks must go here: blocks_ and table_ are already destroyed when the base destructor
    // runs.
    RezFile::close();
}

bool RezFile::openIn(AppFiles& appFiles, bool readOnly)
{
    String path;
    if (appFiles.commonRezPath(path))
        return open(path, readOnly);
    return true;
}

bool RezFile::close()
{
    // Records go back before the base closes the database they belong to. This also serves a
    // half-finished open(), since blocks_ holds just the blocks locked so far and table_ may still
    // be null.
    if (PalmDatabase* db = database()) {
        for (uint32_t i = 0; i < blocks_.count(); ++i) {
            if (PDBRecord* block = *blocks_.at(i))
                db->releaseRecord(block, false);
        }
        if (table_)
            db->releaseRecord(table_, false);
    }
    blocks_.reset(0);
    table_ = nullptr;
    entryCount_ = 0;
    return RecordStore::close();
}

bool RezFile::open(const String& path, bool)
{
    close();
    readOnly_ = 1;
    if (!path.isOk() || path.isEmpty())
        return true;
    PalmDatabase* db = nullptr;
    if (openDatabase(path, REZ_OPEN_FLAGS, pdbTag("ZEVO"), storetag::zrez(), &db) != StoreOpenResult::Opened)
        return true;
    adopt(db, true);
    upgradeRecords();

    uint32_t headerLength = 0;
    const uint8_t* header = recordAt(0, &headerLength, storetag::zrez());
    if (!header || headerLength < REZ_HEADER_LENGTH) {
        close();
        return true;
    }
    const uint32_t entries = readU32BE(header);
    const uint32_t blocks = readU32BE(header + 16);
    // Both counts are copied out first, because header points into the record given back here.
    releaseCurrent();
    // Header and table come before the blocks, so 5 blocks need 7 records. The sum is 64-bit
    // because a count of 0xFFFFFFFF would otherwise wrap to 1.
    if (uint64_t(blocks) + 2 != db->recordCount()) {
        close();
        return true;
    }
    for (uint32_t i = 0; i < blocks; ++i) {
        PDBRecord* block = db->lockRecord(uint16_t(i + 2));
        if (!block || blocks_.append(block) < 0) {
            // A block that could not be appended is unknown to close(), so it is released here.
            if (block)
                db->releaseRecord(block, false);
            close();
            return true;
        }
    }
    table_ = db->lockRecord(1);
    if (!table_ || !table_->data() || table_->size() < TAGGED_HEADER_SIZE ||
        std::memcmp(table_->data(), "DATA", 4) != 0) {
        close();
        return true;
    }
    const uint32_t tableLength = readU32BE(table_->data() + 4);
    // The size test above keeps the subtraction from wrapping. The product is 64-bit because
    // 0x20000000 entries of 8 bytes would come to 0 in 32 bits.
    if (tableLength > table_->size() - TAGGED_HEADER_SIZE || uint64_t(entries) * REZ_ENTRY_SIZE > tableLength) {
        close();
        return true;
    }
    // Set last, so entry() finds nothing until the table has passed its checks.
    entryCount_ = entries;
    return false;
}

const uint8_t* RezFile::entry(uint32_t index, uint32_t* size, uint32_t type)
{
    if (!table_ || index >= entryCount_)
        return nullptr;
    const uint8_t* e = table_->data() + TAGGED_HEADER_SIZE + size_t(index) * REZ_ENTRY_SIZE;
    const uint32_t record = readU16BE(e);
    const uint32_t offset = readU16BE(e + 2);
    const uint32_t entrySize = readU16BE(e + 4);
    // Entries name database records, so record 2 is blocks_ element 0. An entry shorter than its
    // type is refused, which lets callers subtract REZ_TYPE_SIZE from the size.
    if (record < 2 || record - 2 >= blocks_.count() || entrySize < REZ_TYPE_SIZE)
        return nullptr;
    const PDBRecord* block = *blocks_.at(record - 2);
    // Both terms come from 16-bit fields, so the sum is at most 0x1FFFE and cannot wrap.
    if (!block || !block->data() || offset + entrySize > block->size())
        return nullptr;
    const uint8_t* start = block->data() + offset;
    if (type != REZ_ANY_TYPE && std::memcmp(start, &type, 4) != 0)
        return nullptr;
    if (size)
        *size = entrySize;
    return start + REZ_TYPE_SIZE;
}

const uint8_t* RezFile::stringBytes(uint32_t index, uint32_t* length)
{
    uint32_t size = 0;
    const uint8_t* bytes = entry(index, &size, pdbTag("STRI"));
    if (!bytes || size < REZ_STRING_HEADER) {
        if (length)
            *length = 0;
        return nullptr;
    }
    // size counts the type but bytes already lies past it: an entry of 30 gives length 14 at bytes
    // + 12. An entry of exactly 16 gives a non-null pointer and length 0.
    if (length)
        *length = size - REZ_STRING_HEADER;
    return bytes + (REZ_STRING_HEADER - REZ_TYPE_SIZE);
}

bool RezFile::loadString(String& out, uint32_t index)
{
    uint32_t size = 0;
    const uint8_t* bytes = entry(index, &size, pdbTag("STRI"));
    if (!bytes)
        return false;
    // Decoding into a local leaves out untouched when a step fails.
    String text;
    uint32_t remaining = size - REZ_TYPE_SIZE;
    if (!text.deserialize(bytes, remaining) || !text.convertToAnsi() || !text.isOk())
        return false;
    out = std::move(text);
    return true;
}

} // namespace foundation
