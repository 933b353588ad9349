// The Palm database read through an owned file. Storage mode 0 loads every
// record into memory, allows every edit and writes the whole database back
// when closed: into a new file beside the old one that is then renamed over
// it, so a failed write-back leaves the old file whole. Mode 1 keeps only the
// header and reads each record from the file when asked; it changes nothing.
// A mode-0 handle stays valid while its record is resized or moved by
// inserts, deletes and sorts (its index follows); once the record is
// deleted the handle holds no bytes (size 0, writes refused).
#pragma once

#include "foundation/files/File.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/containers/Storage.h"

#include <vector>

namespace foundation {

class PDBFileRecord;

enum : int32_t {
    PDB_MODE_IN_MEMORY = 0,
    PDB_MODE_ON_DEMAND = 1,
    PDB_MODE_REQUEST_BY_ACCESS = 3, // a request only: 1 without write access, 0 with it
};

// Error recorded in the database's ErrorState when a write-back fails.
constexpr int32_t PDB_ERROR_WRITE = 6;

// Settles the storage mode for a file flag word: requests 0 and 2 pass
// through; 1 is refused with write access (mode 3, false); 3 gives 1 without
// write access and 0 with it; a request above 3 answers true, mode untouched.
bool choosePdbStorageMode(uint32_t flags, int32_t request, int32_t* mode);

class PDBFile final : public PalmDatabase {
public:
    // Takes the open file. Empty, header zeroed, read-only (no write-back).
    PDBFile(File&& file, int32_t storageMode);
    ~PDBFile() override;

    // Entry points of the web-content program, which maps nothing. openFile
    // opens an existing file (open-existing added to the flags) and loads
    // it, written back on close only with write access. create makes an
    // empty database (read and write added) that replaces the file when it
    // is closed; the old file stays until then. The storage mode is settled
    // with choosePdbStorageMode; a refused mode touches no file. Null on
    // any failure; the caller owns the result.
    static PDBFile* openFile(const char* path, uint32_t flags, int32_t storageMode);
    static PDBFile* create(const char* path, uint32_t flags, uint32_t creator, uint32_t type, int32_t storageMode);

    // A new database of that type and creator (pdbTag values), dated
    // 1970-01-01; the rest of the header as it is.
    void setNew(uint32_t creator, uint32_t type);
    // Reads the header and count and (mode 0) every record. A failure
    // leaves 0 records and no write-back: close then answers false for a
    // writable database, as nothing it holds can be saved over the file.
    // A file too short for its header and record table, or with records
    // outside it, is damaged (error PDB_DAMAGED); an empty file is neither
    // damaged nor loaded (a new file holds nothing).
    bool load();
    bool isDamaged() const { return damaged_; }
    bool loadFailed() const { return loadFailed_; }
    // Writes the database back (mode 0 only). False, with error 6 in the
    // ErrorState, when anything fails; the file then is as it was.
    bool write();
    // Writes back unless read-only or discarded, frees the records and
    // closes the file; answers the write-back's result (true when none was
    // due, false when a failed load kept it from being made).
    bool close() override;

    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool isReadOnly() const { return readOnly_; }
    // The file goes when closed, so nothing is written back.
    void setDeleteOnClose(bool deleteOnClose) { deleteOnClose_ = deleteOnClose; }
    int32_t storageMode() const { return storageMode_; }
    // Turns a header image between file and host order (the same swap both
    // ways); name, type, creator and app-info offset stay as they are.
    static void swapHeader(PdbHeader& header);

    void discardChanges() override { discarded_ = true; }
    bool volumeId(char* text, int32_t size, uint32_t* driveType) override;
    bool isMapped() const override { return false; }
    PDBRecord* getRecord(uint16_t index, bool writable) override;
    PDBRecord* lockRecord(uint16_t index) override { return getRecord(index, !readOnly_); }
    const uint8_t* recordPointer(uint16_t, uint32_t*) override { return nullptr; }
    bool readBytes(uint16_t index, uint32_t offset, uint32_t length, void* destination) override;
    PDBRecord* insertRecord(uint16_t index, uint32_t size) override;
    void releaseRecord(PDBRecord* handle, bool flag) override;
    bool deleteRecord(uint16_t index) override;
    bool resizeRecord(uint16_t index, uint32_t size) override;
    bool recordSize(uint16_t index, uint32_t* size) override;
    bool recordSizes(uint16_t index, uint16_t count, uint32_t* sizes) override;
    bool totalSize(uint16_t index, uint16_t count, uint32_t* sum) override;
    bool recordInfo(uint16_t index, uint8_t* attributes, uint32_t* uniqueId) override;
    bool setRecordInfo(uint16_t index, const uint8_t* attributes, const uint32_t* uniqueId) override;
    bool sortRecords(RecordCompare compare, void* userData) override;
    bool sortRecordsQuick(RecordCompare compare, void* userData) override;
    bool searchSorted(RecordCompare compare, const void* keyData, uint32_t keySize, const void* keyInfo,
                      uint16_t* index, void* userData) override;
    bool findUniqueId(uint32_t uniqueId, uint16_t* index) override;
    bool supportsWrite() const override { return true; }
    bool isFileBacked() const override { return true; }
    void setName(const char* text) override;
    const char* name() const override { return header_.name; }
    bool setHeaderInfo(const uint16_t* attributes, const uint16_t* version, const uint32_t* modificationNumber,
                       const uint32_t* type, const uint32_t* creator) override;
    bool headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber, uint32_t* type,
                    uint32_t* creator) override;
    bool setDates(const uint32_t* created, const uint32_t* modified, const uint32_t* backedUp) override;
    bool dates(uint32_t* created, uint32_t* modified, uint32_t* backedUp) override;
    uint16_t recordCount() const override;

    // One loaded record. Its place in the file is not kept: the records
    // lie one after the other, so load and write-back count it from the
    // sizes, and a smaller table stays in the cache for longer.
    struct Entry {
        uint8_t* data = nullptr; // owned (mode 0)
        uint32_t size = 0;
        uint8_t info[4] = {}; // attribute byte, then the 24-bit unique id
    };

private:
    bool inMemory() const { return storageMode_ == PDB_MODE_IN_MEMORY; }
    bool onDemand() const { return storageMode_ == PDB_MODE_ON_DEMAND; }
    Entry* entryAt(uint16_t index);
    // Mode 1: offset and size of a record from the file's entries.
    bool locateOnDisk(uint16_t index, uint32_t* offset, uint32_t* size, uint8_t* info);
    bool readAt(uint32_t position, void* buffer, uint32_t n);
    void freeRecords();
    using SortFunction = bool (*)(void*, uint32_t, uint32_t, int (*)(const void*, const void*, void*), void*);
    bool sortEntries(SortFunction sort, RecordCompare compare, void* userData);
    bool writeBack();
    void diagnostic(const char* format, int value = -1) const;
    // Mode-0 handles point into the records: edits of the record table
    // carry them along (new data and size, shifted index; none once their
    // record is deleted).
    friend class PDBFileRecord;
    void attach(PDBFileRecord* handle);
    void detach(PDBFileRecord* handle);
    template <class Visit>
    void eachHandle(Visit visit);
    bool failLoad(uint8_t* buffer, bool damaged);
    // Mode 0: the entries in slots with a gap where the last insert or
    // delete was, and spare slots behind the last entry. The stores insert and delete over and over at one place
    // (a note's text just after the first record, annotations deleted in
    // order), which then moves no entry; moving the gap moves the entries
    // between its old and new place.
    uint32_t gapSize() const { return gapEnd_ - gapStart_; }
    uint32_t slotOf(uint16_t index) const { return index < gapStart_ ? index : index + gapSize(); }
    void moveGap(uint16_t to);
    // No entry behind the gap: the spare slots join it.
    void mergeSpareIntoGap();
    bool growTable();
    // The slot of a new entry at index, NO_SLOT on a memory shortage.
    uint32_t takeSlot(uint16_t index);
    // The entries in index order, the gap moved behind them.
    Entry* contiguousEntries();
    // Mode 0: the slot of each unique id, built in one pass over the table
    // when a look-up finds it out of date; a slot stays right while entries
    // are inserted or deleted elsewhere, and entries the gap moves carry
    // theirs along.
    bool indexedUniqueId(uint32_t uniqueId, uint16_t* index);
    bool buildUniqueIdIndex();
    // Slot entries moved by the gap, before they move.
    void slotsMoved(uint32_t from, uint32_t to, uint32_t count);
    void recordInserted(uint16_t index, uint32_t uniqueId);
    void recordDeleted(uint32_t slot, uint32_t uniqueId);
    void tableChanged() { uidIndexValid_ = false; }

    File file_;
    Entry* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t gapStart_ = 0, gapEnd_ = 0;
    uint32_t used_ = 0; // slots up to the last entry
    PdbHeader header_{};
    uint16_t count_ = 0;
    uint32_t fileSize_ = 0; // as loaded; reads past it are refused
    int32_t storageMode_;
    PDBFileRecord* handles_ = nullptr; // live mode-0 handles, a list
    bool readOnly_ = true;
    bool discarded_ = false;
    bool loadFailed_ = false;
    bool damaged_ = false;
    bool deleteOnClose_ = false;
    bool closed_ = false;
    std::vector<uint32_t> uidIndex_; // by unique id: slot, or NO_SLOT
    bool uidIndexValid_ = false;
    bool duplicateIds_ = false; // the index's table holds an id twice
};

namespace testing {
// Makes the write-backs of this thread fail once n more bytes have been
// written (a full disk); -1 switches it off.
void failPdbWritesAfter(int64_t n);
} // namespace testing

} // namespace foundation
