// The mapped reader: checks the header and the record table once, then
// answers every record as a pointer into the mapping. Sizes come from the
// neighbouring entries, so a record is only handed out when its bytes lie
// inside the mapping.
#include "foundation/palm/MappedPDB.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/files/FilePath.h"
#include "foundation/containers/Sorting.h"

#include <new>

namespace foundation {

namespace {

// Holds a pointer into the mapping and owns no bytes, so it must be released before the database
// is closed or parsed anew. The cast only satisfies the base constructor; the two overrides below
// refuse writing.
class MappedRecord final : public PDBRecord {
public:
    MappedRecord(uint16_t index, const uint8_t* data, uint32_t size)
        : PDBRecord(index, const_cast<uint8_t*>(data), size)
    {
    }
    uint8_t* writableData() override { return nullptr; }
    uint32_t write(uint32_t, const void*, uint32_t) override { return 0; }
};

// Travels through the search's context pointer, since the comparison itself is handed only an
// element and the key.
struct SearchContext {
    MappedPDB* database;
    RecordCompare compare;
    void* userData;
    const uint8_t* entries;
    const uint8_t* keyData;
    uint32_t keySize;
    uint8_t keyInfo[4];
    bool unreadable;
};

// A record whose bytes cannot be read ends the search instead of reaching
// the callback: it answers "equal" so that the search stops there.
int compareEntryWithKey(const void* element, const void*, void* context)
{
    auto* c = static_cast<SearchContext*>(context);
    const uint8_t* entry = static_cast<const uint8_t*>(element);
    // The search passes entry addresses, so the record number comes from the distance to the table
    // start: an entry three entry sizes in is record 3.
    const auto index = uint16_t((entry - c->entries) / PDB_ENTRY_SIZE);
    uint32_t size = 0;
    const uint8_t* data = c->database->recordPointer(index, &size);
    if (!data) {
        c->unreadable = true;
        return 0;
    }
    // The four bytes after an entry's offset hold the attribute byte and the unique id, and
    // keyInfo has the same layout.
    return c->compare(data, size, c->keyData, c->keySize, entry + 4, c->keyInfo, c->userData);
}

} // namespace

MappedPDB::~MappedPDB()
{
    reset();
}

// Drops the pointers along with the mapping they point into. With count_ at 0 each index is
// refused afterwards.
void MappedPDB::reset()
{
    file_.close();
    data_ = nullptr;
    size_ = 0;
    count_ = 0;
    header_ = PdbHeader{};
}

bool MappedPDB::open(const char* path, uint32_t flags)
{
    reset();
    // Kept apart from the mapping because volumeId needs the path later. A null path counts as an
    // empty one.
    path_ = platform::PathArg(std::string_view(path ? path : "")).os();
    if (!file_.open(path ? path : "", flags, FILE_ATTRIBUTES_NONE))
        return false;
    if (!parse(file_.view(), file_.size())) {
        reset();
        return false;
    }
    return true;
}

bool MappedPDB::open(const String& path, uint32_t flags)
{
    reset();
    path_ = toPathArg(path).os();
    if (!file_.open(path, flags, FILE_ATTRIBUTES_NONE))
        return false;
    if (!parse(file_.view(), file_.size())) {
        reset();
        return false;
    }
    return true;
}

// The fields are cleared first and set only after the last check, so a failed parse leaves an
// empty database rather than a half-described one.
bool MappedPDB::parse(const uint8_t* data, uint32_t size)
{
    data_ = nullptr;
    size_ = 0;
    count_ = 0;
    header_ = PdbHeader{};
    if (!data || size < PDB_ENTRIES_OFFSET)
        return false;
    const uint16_t count = readU16BE(data + PDB_COUNT_OFFSET);
    if (uint64_t(PDB_ENTRIES_OFFSET) + uint64_t(count) * PDB_ENTRY_SIZE > size)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // An offset equal to the size passes: that is an empty record at the very end.
        if (readU32BE(data + PDB_ENTRIES_OFFSET + i * PDB_ENTRY_SIZE) > size)
            return false;
    }
    headerFromFile(header_, data);
    data_ = data;
    size_ = size;
    count_ = count;
    return true;
}

bool MappedPDB::volumeId(char* text, int32_t size, uint32_t* driveType)
{
    return volumeIdOfPath(path_, text, size, driveType);
}

// A record ends where the next one starts, and the last ends with the data. With offsets 100 and
// 140 in 200 bytes, the sizes are 40 and 60. Because parse has held each offset to at most size_,
// checking end against offset is enough to keep the record inside.
bool MappedPDB::recordSize(uint16_t index, uint32_t* size)
{
    if (index >= count_)
        return false;
    const uint32_t offset = readU32BE(entry(index));
    const uint32_t end = index + 1 < count_ ? readU32BE(entry(uint16_t(index + 1))) : size_;
    if (end < offset)
        return false;
    if (size)
        *size = end - offset;
    return true;
}

// An empty record still gives a non-null pointer, possibly one past the data, so callers must go
// by the size and take only null as failure.
const uint8_t* MappedPDB::recordPointer(uint16_t index, uint32_t* size)
{
    uint32_t n = 0;
    if (!recordSize(index, &n))
        return nullptr;
    if (size)
        *size = n;
    return data_ + readU32BE(entry(index));
}

// The writable flag is ignored. Null means a bad index, entries out of order or no memory for the
// handle.
PDBRecord* MappedPDB::getRecord(uint16_t index, bool)
{
    uint32_t size = 0;
    const uint8_t* data = recordPointer(index, &size);
    if (!data)
        return nullptr;
    return new (std::nothrow) MappedRecord(index, data, size);
}

void MappedPDB::releaseRecord(PDBRecord* handle, bool)
{
    delete handle;
}

bool MappedPDB::recordInfo(uint16_t index, uint8_t* attributes, uint32_t* uniqueId)
{
    if (index >= count_)
        return false;
    const uint8_t* e = entry(index);
    if (attributes)
        *attributes = e[4];
    // Read as one big-endian number, the four bytes have the attributes on top; the mask leaves
    // the id.
    if (uniqueId)
        *uniqueId = readU32BE(e + 4) & PDB_UNIQUE_ID_MASK;
    return true;
}

// A linear scan over the table, in which the first record with the id wins.
bool MappedPDB::findUniqueId(uint32_t uniqueId, uint16_t* index)
{
    uniqueId &= PDB_UNIQUE_ID_MASK;
    for (uint16_t i = 0; i < count_; ++i) {
        if ((readU32BE(entry(i) + 4) & PDB_UNIQUE_ID_MASK) == uniqueId) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

bool MappedPDB::searchSorted(RecordCompare compare, const void* keyData, uint32_t keySize, const void* keyInfo,
                             uint16_t* index, void* userData)
{
    if (!compare || !data_)
        return false;
    SearchContext context{this,    compare, userData, data_ + PDB_ENTRIES_OFFSET,
                          static_cast<const uint8_t*>(keyData), keyData ? keySize : 0, {}, false};
    if (keyInfo)
        std::memcpy(context.keyInfo, keyInfo, 4);
    uint32_t at = 0;
    const bool found = binarySearch(&at, keyData, data_ + PDB_ENTRIES_OFFSET, count_, PDB_ENTRY_SIZE,
                                    compareEntryWithKey, &context);
    // Written even when nothing matches, so the caller gets the position where the search ended.
    if (index)
        *index = uint16_t(at);
    // An unreadable record stopped the search by answering "equal", so that hit must be turned
    // back into "not found".
    return found && !context.unreadable;
}

bool MappedPDB::headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber, uint32_t* type,
                           uint32_t* creator)
{
    readHeaderInfo(header_, attributes, version, modificationNumber, type, creator);
    return true;
}

bool MappedPDB::dates(uint32_t* created, uint32_t* modified, uint32_t* backedUp)
{
    readDates(header_, created, modified, backedUp);
    return true;
}

// The caller owns the result. Null stands for a failed allocation as well as for a file that could
// not be opened or parsed.
MappedPDB* openMappedPDB(const char* path, uint32_t flags)
{
    MappedPDB* database = new (std::nothrow) MappedPDB();
    if (database && !database->open(path, flags)) {
        delete database;
        return nullptr;
    }
    return database;
}

MappedPDB* openMappedPDB(const String& path, uint32_t flags)
{
    MappedPDB* database = new (std::nothrow) MappedPDB();
    if (database && !database->open(path, flags)) {
        delete database;
        return nullptr;
    }
    return database;
}

} // namespace foundation
