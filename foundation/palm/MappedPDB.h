// The read-only Palm database over a memory-mapped file: opening costs one
// header check, a record is a pointer into the mapping and a handle is all
// that locking allocates. parse also works over any byte span that outlives
// the object (the fuzz target uses that).
#pragma once

#include "foundation/files/MappedFile.h"
#include "foundation/palm/PalmDatabase.h"

#include <string>

namespace foundation {

class MappedPDB final : public PalmDatabase {
public:
    MappedPDB() = default;
    ~MappedPDB() override;

    // Maps the file read-only and parses it; false (and closed) when either fails.
    bool open(const char* path, uint32_t flags);
    bool open(const String& path, uint32_t flags);
    // Checks the header and record table of bytes [data, data + size): the
    // header and the whole table must be there, and no record may start
    // past the end. A record whose next entry starts before it is refused
    // when asked for.
    bool parse(const uint8_t* data, uint32_t size);

    void discardChanges() override {}
    bool volumeId(char* text, int32_t size, uint32_t* driveType) override;
    bool isMapped() const override { return true; }
    PDBRecord* getRecord(uint16_t index, bool writable) override;
    PDBRecord* lockRecord(uint16_t index) override { return getRecord(index, false); }
    const uint8_t* recordPointer(uint16_t index, uint32_t* size) override;
    PDBRecord* insertRecord(uint16_t, uint32_t) override { return nullptr; }
    void releaseRecord(PDBRecord* handle, bool flag) override;
    bool deleteRecord(uint16_t) override { return false; }
    bool resizeRecord(uint16_t, uint32_t) override { return false; }
    bool recordSize(uint16_t index, uint32_t* size) override;
    bool recordInfo(uint16_t index, uint8_t* attributes, uint32_t* uniqueId) override;
    bool setRecordInfo(uint16_t, const uint8_t*, const uint32_t*) override { return false; }
    bool sortRecords(RecordCompare, void*) override { return false; }
    bool sortRecordsQuick(RecordCompare, void*) override { return false; }
    bool searchSorted(RecordCompare compare, const void* keyData, uint32_t keySize, const void* keyInfo,
                      uint16_t* index, void* userData) override;
    bool findUniqueId(uint32_t uniqueId, uint16_t* index) override;
    bool supportsWrite() const override { return false; }
    bool isFileBacked() const override { return false; }
    void setName(const char*) override {}
    const char* name() const override { return header_.name; }
    bool setHeaderInfo(const uint16_t*, const uint16_t*, const uint32_t*, const uint32_t*, const uint32_t*) override
    {
        return false;
    }
    bool headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber, uint32_t* type,
                    uint32_t* creator) override;
    bool setDates(const uint32_t*, const uint32_t*, const uint32_t*) override { return false; }
    bool dates(uint32_t* created, uint32_t* modified, uint32_t* backedUp) override;
    uint16_t recordCount() const override { return count_; }

private:
    const uint8_t* entry(uint16_t index) const { return data_ + PDB_ENTRIES_OFFSET + uint32_t(index) * PDB_ENTRY_SIZE; }
    void reset();

    MappedFile file_;
    std::string path_; // for volumeId
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    PdbHeader header_{};
    uint16_t count_ = 0;
};

// The first try of openPalmDatabase: the mapped database, or null.
MappedPDB* openMappedPDB(const char* path, uint32_t flags);
MappedPDB* openMappedPDB(const String& path, uint32_t flags);

} // namespace foundation
