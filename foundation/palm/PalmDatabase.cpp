// The header conversion, the defaults of the database interface, the program
// profile and the opener that picks the implementation from the flag word.
#include "foundation/palm/PalmDatabase.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/files/FilePath.h"
#include "foundation/files/FileSystem.h"
#include "foundation/palm/MappedPDB.h"
#include "foundation/palm/PDBFile.h"
#include "platform/system/Files.h"
#include "platform/system/LastError.h"

#include <cstdio>
#include <new>
#include <string>
#include <utility>

namespace foundation {

namespace {

PalmDatabaseProfile& profileSlot()
{
    // Built on the first call, so the profile can be set or read even from another file's static
    // initializer.
    static PalmDatabaseProfile profile;
    return profile;
}

void printLine(const char* line)
{
    std::fputs(line, stdout);
    // Flushed line by line, so a diagnostic already printed is not lost in the buffer if the
    // process dies.
    std::fflush(stdout);
}

// A writable database replaces its file only when it is written back, so
// the old contents must survive the open: the truncating creation values
// open the file as it is, and the database starts new instead.
uint32_t flagsKeepingOldFile(uint32_t flags)
{
    const uint32_t creation = flags & FILE_CREATION_MASK;
    if (!(flags & FILE_ACCESS_WRITE))
        return flags;
    // Only writable opens get here. FILE_CREATE_ALWAYS still creates a missing file, but an
    // existing one keeps its bytes until the write-back.
    if (creation == FILE_CREATE_ALWAYS)
        return (flags & ~FILE_CREATION_MASK) | FILE_OPEN_ALWAYS;
    if (creation == FILE_TRUNCATE_EXISTING)
        return (flags & ~FILE_CREATION_MASK) | FILE_OPEN_EXISTING;
    return flags;
}

// The storage mode the web-content entry points settle on; false when the
// request is refused or means nothing.
bool settleMode(uint32_t flags, int32_t request, int32_t* mode)
{
    *mode = -1;
    // The mode starts at -1, so a request that is accepted without settling on a mode fails the
    // range check too.
    return choosePdbStorageMode(flags, request, mode) && *mode >= 0 && *mode <= 3;
}

// The damaged file beside itself under the first free ".bad" name; moveFile
// refuses a target that exists, so an earlier one is never replaced.
bool moveAside(const platform::PathArg& path, std::string* keptAs)
{
    if (!path.valid())
        return false;
    // Tries ".bad", then ".bad2" up to ".bad999". keptAs is written only after a successful move.
    for (int n = 1; n < 1000; ++n) {
        std::string bad = path.os() + ".bad";
        if (n > 1)
            bad += std::to_string(n);
        if (platform::moveFile(path, platform::PathArg::native(bad))) {
            if (keptAs)
                *keptAs = bad;
            return true;
        }
        // Only a taken name is worth another try. Any other error would meet the next name as
        // well, so it ends the search.
        if (platform::getLastError() != platform::ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// The two overloads let openWith move a damaged file aside whichever path type it was instantiated
// with.
platform::PathArg pathArgOf(const char* path)
{
    return platform::PathArg(std::string_view(path));
}

platform::PathArg pathArgOf(const String& path)
{
    return toPathArg(path);
}

template <class Path>
PalmDatabase* openWith(const Path& path, uint32_t flags, uint32_t creator, uint32_t type, int32_t* status)
{
    int32_t unused = 0;
    // With no status pointer the codes go to a local, so the code below can assign outcome without
    // a null test.
    int32_t& outcome = status ? *status : unused;
    outcome = 0;
    const bool writeAccess = flags & FILE_ACCESS_WRITE;
    if (!writeAccess && palmDatabaseProfile().mapReadOnly) {
        // A mapping that fails is no error yet: outcome stays 0 and the file route below decides
        // the result.
        if (MappedPDB* mapped = openMappedPDB(path, flags))
            return mapped;
    }
    int32_t mode = PDB_MODE_IN_MEMORY;
    if (!choosePdbStorageMode(flags, PDB_MODE_REQUEST_BY_ACCESS, &mode)) {
        outcome = int32_t(platform::ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    const uint32_t creation = flags & FILE_CREATION_MASK;
    // Used a second time after a damaged file has been moved aside. On failure it leaves the
    // reason in outcome, so its callers just return null.
    const auto open = [&]() -> PDBFile* {
        File file(path, flagsKeepingOldFile(flags), FILE_ATTRIBUTES_NONE);
        if (!file.isOpen()) {
            outcome = int32_t(platform::getLastError());
            return nullptr;
        }
        PDBFile* database = new (std::nothrow) PDBFile(std::move(file), mode);
        if (!database)
            outcome = int32_t(platform::ERROR_NOT_ENOUGH_MEMORY);
        return database;
    };
    PDBFile* database = open();
    if (!database)
        return nullptr;
    // This tests bits, not equality: a creation value that shares no bit with FILE_OPEN_EXISTING
    // skips load and starts empty, even if the file has contents.
    if (!(creation & FILE_OPEN_EXISTING)) {
        database->setNew(creator, type);
    } else if (!database->load()) {
        // An empty file holds nothing (open-always has just made it).
        const bool damaged = database->isDamaged();
        // A load that failed without finding damage says nothing against the file, so it is
        // reported as lack of memory and the file is not replaced.
        if (database->loadFailed() && !damaged) {
            outcome = int32_t(platform::ERROR_NOT_ENOUGH_MEMORY);
            delete database;
            return nullptr;
        }
        if (damaged)
            outcome = PDB_DAMAGED;
        // Whether a new database may take the place of one that did not load depends on the
        // creation bits. A damaged file also needs write access, because it has to be renamed
        // first.
        if (!(creation & (FILE_CREATE_NEW | FILE_TRUNCATE_EXISTING)) || (damaged && !writeAccess)) {
            delete database;
            return nullptr;
        }
        if (damaged) {
            // Start anew only once the old bytes are safe under another name.
            delete database;
            // The database was deleted first so that its handle no longer holds the file during
            // the rename. If the move fails, outcome is still PDB_DAMAGED from above.
            if (!moveAside(pathArgOf(path), nullptr))
                return nullptr;
            database = open();
            if (!database)
                return nullptr;
            outcome = PDB_DAMAGED;
            database->errors.setError(PDB_DAMAGED);
        }
        database->setNew(creator, type);
    }
    database->setReadOnly(!writeAccess);
    database->setDeleteOnClose(flags & FILE_DELETE_ON_CLOSE);
    return database;
}

} // namespace

PDBFile* PDBFile::openFile(const char* path, uint32_t flags, int32_t storageMode)
{
    flags |= FILE_OPEN_EXISTING;
    int32_t mode = 0;
    if (!settleMode(flags, storageMode, &mode))
        return nullptr;
    File file(path ? path : "", flags, 0);
    if (!file.isOpen())
        return nullptr;
    PDBFile* database = new (std::nothrow) PDBFile(std::move(file), mode);
    if (!database)
        return nullptr;
    if (!database->load()) {
        // Without this the destructor could write a database that never loaded back over the file.
        database->discardChanges();
        delete database;
        return nullptr;
    }
    database->setReadOnly(!(flags & FILE_ACCESS_WRITE));
    return database;
}

PDBFile* PDBFile::create(const char* path, uint32_t flags, uint32_t creator, uint32_t type, int32_t storageMode)
{
    // Write access is forced before flagsKeepingOldFile sees the flags. That function changes the
    // truncating values only for writable opens, so without it the old file would be emptied here.
    flags |= FILE_ACCESS_READ | FILE_ACCESS_WRITE;
    int32_t mode = 0;
    if (!settleMode(flags, storageMode, &mode))
        return nullptr;
    File file(path ? path : "", flagsKeepingOldFile(flags), FILE_ATTRIBUTES_NONE);
    if (!file.isOpen())
        return nullptr;
    PDBFile* database = new (std::nothrow) PDBFile(std::move(file), mode);
    if (!database)
        return nullptr;
    database->setNew(creator, type);
    database->setReadOnly(false);
    return database;
}

void headerFromFile(PdbHeader& header, const uint8_t* bytes)
{
    // bytes must hold at least 72 bytes. Copying rather than casting puts no alignment demand on
    // the buffer.
    std::memcpy(&header, bytes, PDB_HEADER_SIZE);
    PDBFile::swapHeader(header);
    header.name[PDB_NAME_SIZE - 1] = '\0';
}

void headerToFile(const PdbHeader& header, uint8_t* bytes)
{
    // The swap works in place, so it is done on a copy and the caller's header stays in host
    // order.
    PdbHeader copy = header;
    PDBFile::swapHeader(copy);
    std::memcpy(bytes, &copy, PDB_HEADER_SIZE);
}

uint32_t PDBRecord::copyIn(uint32_t offset, const void* source, uint32_t length)
{
    // Comparing with size_ - offset avoids overflow. With size 100, offset 90 and length
    // 0xFFFFFFF0, offset + length would wrap to 74 and pass, while here the length is compared
    // with 10 and refused.
    if (!data_ || !source || offset > size_ || length > size_ - offset)
        return 0;
    if (length)
        std::memcpy(data_ + offset, source, length);
    return length;
}

bool PalmDatabase::volumeId(char*, int32_t, uint32_t*)
{
    return false;
}

void PalmDatabase::readHeaderInfo(const PdbHeader& header, uint16_t* attributes, uint16_t* version,
                                  uint32_t* modificationNumber, uint32_t* type, uint32_t* creator)
{
    if (attributes)
        *attributes = header.attributes;
    if (version)
        *version = header.version;
    if (modificationNumber)
        *modificationNumber = header.modificationNumber;
    // Copied as raw bytes without a swap, which gives the same value as pdbTag for those four
    // characters.
    if (type)
        std::memcpy(type, header.type, 4);
    if (creator)
        std::memcpy(creator, header.creator, 4);
}

void PalmDatabase::readDates(const PdbHeader& header, uint32_t* created, uint32_t* modified, uint32_t* backedUp)
{
    if (created)
        *created = header.created;
    if (modified)
        *modified = header.modified;
    if (backedUp)
        *backedUp = header.backedUp;
}

bool PalmDatabase::volumeIdOfPath(const std::string& osPath, char* text, int32_t size, uint32_t* driveType)
{
    String path;
    path.assign(osPath.data(), uint32_t(osPath.size()), CODE_PAGE_UTF8);
    // Received in a local, so driveType is untouched when the lookup fails.
    uint32_t kind = 0;
    if (!getVolumeId(path, text, size, kind))
        return false;
    if (driveType)
        *driveType = kind;
    return true;
}

const uint8_t* PalmDatabase::recordPointer(uint16_t, uint32_t*)
{
    return nullptr;
}

// Skips whole records until offset falls inside one, then copies across record borders. With
// records of 10, 20 and 30 bytes, offset 25 and length 10, it skips the first (offset becomes 15),
// takes 5 bytes from the second and 5 from the start of the third. On failure, destination may
// already hold part of the run.
bool PalmDatabase::readBytes(uint16_t index, uint32_t offset, uint32_t length, void* destination)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (length && !out)
        return false;
    // Wider than the 16-bit index, so stepping past record 0xFFFF ends the run instead of wrapping
    // to record 0.
    uint32_t index32 = index;
    while (length > 0) {
        if (index32 > PDB_MAX_RECORDS)
            return false;
        PDBRecord* record = getRecord(uint16_t(index32), false);
        if (!record)
            return false;
        const uint32_t size = record->size();
        // Equality counts as a skip, so an empty record is passed over even when offset is already
        // 0.
        if (size <= offset) {
            offset -= size;
        } else {
            const uint32_t n = size - offset < length ? size - offset : length;
            std::memcpy(out, record->data() + offset, n);
            out += n;
            length -= n;
            offset = 0;
        }
        releaseRecord(record, false);
        ++index32;
    }
    return true;
}

bool PalmDatabase::getRecords(uint16_t index, uint16_t count, bool writable, PDBRecord** handles)
{
    if (count && !handles)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The sum is checked in 32 bits before narrowing: index 0xFFFF with i = 1 gives 0x10000
        // and fails, where a 16-bit sum would fetch record 0.
        PDBRecord* record = uint32_t(index) + i <= PDB_MAX_RECORDS ? getRecord(uint16_t(index + i), writable) : nullptr;
        if (!record) {
            // Gives back the handles taken so far, last one first, and nulls their slots. Slots
            // from the failing position on are not touched.
            while (i > 0) {
                --i;
                releaseRecord(handles[i], false);
                handles[i] = nullptr;
            }
            return false;
        }
        handles[i] = record;
    }
    return true;
}

bool PalmDatabase::recordSizes(uint16_t index, uint16_t count, uint32_t* sizes)
{
    if (count && !sizes)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Sizes stored before a failing record stay in the array, so its contents count only when
        // the answer is true.
        if (uint32_t(index) + i > PDB_MAX_RECORDS || !recordSize(uint16_t(index + i), &sizes[i]))
            return false;
    }
    return true;
}

bool PalmDatabase::totalSize(uint16_t index, uint16_t count, uint32_t* sum)
{
    // Summed in 64 bits because record sizes can exceed 32 bits together: 257 records of 0xFFFFFF
    // bytes make 4311744255. Such a total is refused, not truncated, and sum is then left
    // unwritten.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        if (uint32_t(index) + i > PDB_MAX_RECORDS || !recordSize(uint16_t(index + i), &size))
            return false;
        total += size;
    }
    if (total > UINT32_MAX)
        return false;
    if (sum)
        *sum = uint32_t(total);
    return true;
}

PalmDatabaseProfile PalmDatabaseProfile::webContent()
{
    PalmDatabaseProfile p;
    p.mapReadOnly = false;
    p.writeDiagnostic = printLine;
    return p;
}

void setPalmDatabaseProfile(const PalmDatabaseProfile& profile)
{
    // Stores a copy. openWith reads mapReadOnly at each open, so a change there does not affect
    // databases already open.
    profileSlot() = profile;
}

const PalmDatabaseProfile& palmDatabaseProfile()
{
    // This refers to the shared slot itself, so a later setPalmDatabaseProfile shows through a
    // reference kept by the caller.
    return profileSlot();
}

PalmDatabase* openPalmDatabase(const char* path, uint32_t flags, uint32_t creator, uint32_t type, int32_t* status)
{
    return openWith(path ? path : "", flags, creator, type, status);
}

PalmDatabase* openPalmDatabase(const String& path, uint32_t flags, uint32_t creator, uint32_t type,
                               int32_t* status)
{
    return openWith(path, flags, creator, type, status);
}

bool keepDamagedDatabase(const char* path)
{
    return moveAside(pathArgOf(path ? path : ""), nullptr);
}

bool keepDamagedDatabase(const String& path, String* keptAs)
{
    std::string bad;
    if (!moveAside(toPathArg(path), &bad))
        return false;
    if (keptAs) {
        // The new name is in the system's own text form and is widened first. assign is given a
        // length in bytes, hence two for each UTF-16 unit.
        const std::u16string wide = platform::osTextToWide(bad);
        keptAs->assign(wide.data(), uint32_t(wide.size() * 2), CODE_PAGE_UTF16);
    }
    return true;
}

bool closePalmDatabase(PalmDatabase* database)
{
    if (!database)
        return true;
    // Closed explicitly before the delete, because a destructor cannot report that the write-back
    // failed. A null database had nothing to save and counts as success.
    const bool ok = database->close();
    delete database;
    return ok;
}

} // namespace foundation
