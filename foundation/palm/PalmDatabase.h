// Palm databases (PDB/PRC), the file form of every book, store, log and font
// of the system, behind one interface with two implementations: MappedPDB, a
// read-only view of a memory-mapped file, and PDBFile, read through a file
// handle and able to write itself back. All numbers in the file are
// big-endian; the header copy in memory is in host order.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/palm/PDBRecord.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace foundation {

// The file layout: a 72-byte header, 4 bytes of next-record list (written 0,
// ignored), a 16-bit record count, count 8-byte entries (u32 data offset,
// attribute byte, u24 unique id), 2 zero bytes, then the record data back to
// back in entry order. A record runs to the next entry's offset, the last one
// to the end of the file.
enum : uint32_t {
    PDB_NAME_SIZE = 32,
    PDB_HEADER_SIZE = 72,
    PDB_COUNT_OFFSET = 76,
    PDB_ENTRIES_OFFSET = 78,
    PDB_ENTRY_SIZE = 8,
    PDB_EMPTY_FILE_SIZE = 80,
    PDB_MAX_RECORDS = 0xFFFF,
    PDB_MAX_RECORD_SIZE = 0xFFFFFF, // the size field of an entry holds 24 bits
    PDB_UNIQUE_ID_MASK = 0xFFFFFF,
};

// Creation and modification date of a new database: 1970-01-01 in seconds
// since 1904-01-01.
constexpr uint32_t PDB_NEW_DATABASE_DATE = 0x7C25B080;

// The header image, field for field as in the file. Type and creator stay
// the four bytes in file order; the app-info offset is kept as read; every
// other number is in host order in memory.
struct PdbHeader {
    char name[PDB_NAME_SIZE];
    uint16_t attributes;
    uint16_t version;
    uint32_t created;
    uint32_t modified;
    uint32_t backedUp;
    uint32_t modificationNumber;
    uint32_t appInfoOffset;
    uint32_t sortInfoOffset;
    uint8_t type[4];
    uint8_t creator[4];
    uint32_t uniqueIdSeed;
};
static_assert(sizeof(PdbHeader) == PDB_HEADER_SIZE, "the header image is 72 bytes");

// The header in host order from its 72 file bytes, and back. The name is
// always NUL-terminated in the copy (at most 31 characters).
void headerFromFile(PdbHeader& header, const uint8_t* bytes);
void headerToFile(const PdbHeader& header, uint8_t* bytes);

// A type or creator as a 32-bit value: the memory image of its four
// characters in file order ("BOOK", "ZEVO").
inline uint32_t pdbTag(const char* four)
{
    uint32_t v = 0;
    std::memcpy(&v, four, 4);
    return v;
}

// Order of two records: their bytes and sizes, and their info (the
// attribute byte then the 24-bit unique id, four bytes as in the file). A
// record can be empty or shorter than any key, so a callback reads no byte
// past its size. For searchSorted the record under test comes first, the
// key (with the size its caller gave) second. Records whose bytes cannot be
// read never reach a callback.
using RecordCompare = int16_t (*)(const uint8_t* data1, uint32_t size1, const uint8_t* data2, uint32_t size2,
                                  const uint8_t* info1, const uint8_t* info2, void* userData);

// A file that exists but does not load as a database: shorter than its
// header and record table, or records outside the file. The status of
// openPalmDatabase and the error code of a database that met such a file.
constexpr int32_t PDB_DAMAGED = 13;

// The database interface. Record indexes are 16-bit; false or null answer a
// failure. The defaults here serve both implementations where they agree.
class PalmDatabase {
public:
    ErrorState errors;

    PalmDatabase() = default;
    PalmDatabase(const PalmDatabase&) = delete;
    PalmDatabase& operator=(const PalmDatabase&) = delete;
    // Closes; a writable file-backed database writes itself back first.
    virtual ~PalmDatabase() = default;

    // Writes back where the database does, then closes; false when what
    // was to be saved was not written. Later calls answer true.
    virtual bool close() { return true; }

    // Cancels the write-back on close.
    virtual void discardChanges() {}
    // Identifier of the volume that holds the file (at least 12 bytes of
    // text) and its drive kind.
    virtual bool volumeId(char* text, int32_t size, uint32_t* driveType);
    virtual bool isMapped() const { return false; }

    // Null past the end.
    virtual PDBRecord* getRecord(uint16_t index, bool writable) = 0;
    // getRecord with the database's own access.
    virtual PDBRecord* lockRecord(uint16_t index) = 0;
    // The record bytes without a handle; null where records are not in memory.
    virtual const uint8_t* recordPointer(uint16_t index, uint32_t* size);
    // Copies length bytes from a byte offset into the records from index on,
    // taken as one run of bytes. False when the run ends first.
    virtual bool readBytes(uint16_t index, uint32_t offset, uint32_t length, void* destination);
    // Locks count records from index on; on a failure none stays locked.
    virtual bool getRecords(uint16_t index, uint16_t count, bool writable, PDBRecord** handles);
    // A writable handle of a new record of size bytes (zeroed).
    virtual PDBRecord* insertRecord(uint16_t index, uint32_t size) = 0;
    // Gives a handle back and destroys it (the flag is not used).
    virtual void releaseRecord(PDBRecord* handle, bool flag) = 0;
    virtual bool deleteRecord(uint16_t index) = 0;
    virtual bool resizeRecord(uint16_t index, uint32_t size) = 0;
    virtual bool recordSize(uint16_t index, uint32_t* size) = 0;
    virtual bool recordSizes(uint16_t index, uint16_t count, uint32_t* sizes);
    virtual bool totalSize(uint16_t index, uint16_t count, uint32_t* sum);
    // Each out or in pointer may be null.
    virtual bool recordInfo(uint16_t index, uint8_t* attributes, uint32_t* uniqueId) = 0;
    virtual bool setRecordInfo(uint16_t index, const uint8_t* attributes, const uint32_t* uniqueId) = 0;
    // Stable and unstable sort of the records.
    virtual bool sortRecords(RecordCompare compare, void* userData) = 0;
    virtual bool sortRecordsQuick(RecordCompare compare, void* userData) = 0;
    // Binary search of sorted records: true when found; index is the match or
    // the position where the key belongs. keyInfo points at four info bytes.
    // False (not found) also when a record on the way cannot be read.
    virtual bool searchSorted(RecordCompare compare, const void* keyData, uint32_t keySize, const void* keyInfo,
                              uint16_t* index, void* userData) = 0;
    virtual bool findUniqueId(uint32_t uniqueId, uint16_t* index) = 0;
    virtual bool supportsWrite() const = 0;
    virtual bool isFileBacked() const = 0;

    // At most 31 characters are kept.
    virtual void setName(const char* text) = 0;
    // The header image, name first (so also the NUL-terminated name).
    virtual const char* name() const = 0;
    // Type and creator as pdbTag values. Each pointer optional.
    virtual bool setHeaderInfo(const uint16_t* attributes, const uint16_t* version, const uint32_t* modificationNumber,
                               const uint32_t* type, const uint32_t* creator) = 0;
    virtual bool headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber, uint32_t* type,
                            uint32_t* creator) = 0;
    // Seconds since 1904-01-01; each pointer optional.
    virtual bool setDates(const uint32_t* created, const uint32_t* modified, const uint32_t* backedUp) = 0;
    virtual bool dates(uint32_t* created, uint32_t* modified, uint32_t* backedUp) = 0;
    virtual uint16_t recordCount() const = 0;

    const PdbHeader& header() const { return *reinterpret_cast<const PdbHeader*>(name()); }

protected:
    // Shared by both implementations.
    static bool volumeIdOfPath(const std::string& osPath, char* text, int32_t size, uint32_t* driveType);
    static void readHeaderInfo(const PdbHeader& header, uint16_t* attributes, uint16_t* version,
                               uint32_t* modificationNumber, uint32_t* type, uint32_t* creator);
    static void readDates(const PdbHeader& header, uint32_t* created, uint32_t* modified, uint32_t* backedUp);
};

// What differs between the programs that share this library. The reader maps
// read-only databases; the web-content program reaches every database
// through the file and prints a line for each failure of a write-back.
struct PalmDatabaseProfile {
    bool mapReadOnly = true;
    void (*writeDiagnostic)(const char* line) = nullptr;

    static PalmDatabaseProfile reader() { return {}; }
    static PalmDatabaseProfile webContent();
};

void setPalmDatabaseProfile(const PalmDatabaseProfile& profile);
const PalmDatabaseProfile& palmDatabaseProfile();

// Opens a database with the file flag word: read-only flags try the memory
// mapping first, then the file. Creator and type (pdbTag values) are those of
// a database that has to be made new. Null when it does not open. The caller
// owns the result.
//
// status (optional) tells why: 0 for a database that loaded or was made new
// (an empty file counts as new); on a null result the last error of the
// failed open (2 missing, 3 folder missing, 5 access, 32 held by another
// process), or PDB_DAMAGED when the file opened but does not load; the file
// is then left as it is. A damaged file is never overwritten: open-always
// flags with write access first move it aside with keepDamagedDatabase and
// answer a new database in its place, with status PDB_DAMAGED and the same
// code in its errors; when it cannot be moved the open fails (PDB_DAMAGED).
PalmDatabase* openPalmDatabase(const char* path, uint32_t flags, uint32_t creator, uint32_t type,
                               int32_t* status = nullptr);
PalmDatabase* openPalmDatabase(const String& path, uint32_t flags, uint32_t creator, uint32_t type,
                               int32_t* status = nullptr);

// Renames a damaged database to its name plus ".bad" (".bad2", ".bad3", ...
// when taken, so an earlier one is never replaced). False when it cannot be
// moved; keptAs (optional) receives the new name.
bool keepDamagedDatabase(const char* path);
bool keepDamagedDatabase(const String& path, String* keptAs = nullptr);

// Closes and deletes the database and answers whether everything it was to
// save was written. A failed write-back leaves the file as it was before.
bool closePalmDatabase(PalmDatabase* database);

} // namespace foundation
