// Tagged-record access over a PalmDatabase. One record is current at a
// time; every access may replace it. Record sizes and data lengths come from
// files that may be damaged, so each field is checked against both before
// it is touched.
#include "foundation/stores/RecordStore.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/files/FilePath.h"
#include "foundation/core/Memory.h"
#include "foundation/palm/PDBFile.h"
#include "platform/system/ReplaceWriter.h"

#include <cstring>

namespace foundation {

namespace {

uint32_t creatorZevo() { return pdbTag("ZEVO"); }

uint32_t tagOf(const uint8_t* record) { return pdbTag(reinterpret_cast<const char*>(record)); }

// The data length of a tagged record when the record holds all of it.
bool taggedLength(const PDBRecord* record, uint32_t* length)
{
    // Testing the size first keeps the subtraction below from wrapping. Comparing n with the space
    // after the header, instead of adding 8 to n, rejects a damaged length near 0xFFFFFFFF; a
    // 20-byte record admits lengths up to 12.
    if (!record || !record->data() || record->size() < TAGGED_HEADER_SIZE)
        return false;
    const uint32_t n = readU32BE(record->data() + 4);
    if (n > record->size() - TAGGED_HEADER_SIZE)
        return false;
    *length = n;
    return true;
}

} // namespace

uint32_t taggedRecordSize(uint32_t dataLength)
{
    // Summed in 64 bits, since a length of 0xFFFFFFFF would wrap to 10 and yield size 8. Length 5
    // needs 13 bytes and gets 16; length 80 gets exactly 88.
    const uint64_t size = (uint64_t(dataLength) + TAGGED_HEADER_SIZE + 3) & ~uint64_t(3);
    return size > PDB_MAX_RECORD_SIZE ? 0 : uint32_t(size);
}

RecordStore::~RecordStore()
{
    // The derived part is already gone here. The answer is dropped, so an owner that must know
    // whether the write-back worked calls close itself first.
    RecordStore::close();
}

bool RecordStore::openIn(AppFiles&, bool)
{
    return true;
}

bool RecordStore::close()
{
    // The current record goes back through database_, so this comes before the pointer is cleared.
    releaseCurrent();
    if (!database_)
        return false;
    PalmDatabase* database = database_;
    database_ = nullptr;
    changed_ = false;
    if (readOnly_)
        database->discardChanges(); // nothing changed through a read-only store
    return !closePalmDatabase(database);
}

// Does not close a database already held, so openOrMake and reopenReadOnly close first. The new
// one starts out unchanged.
void RecordStore::adopt(PalmDatabase* database, bool readOnly)
{
    releaseCurrent();
    database_ = database;
    readOnly_ = readOnly ? 1 : 0;
    changed_ = false;
}

// Calls the listener only on the step from unchanged to changed, so two changes in a row call it
// once. Setting the flag before the call keeps a change made inside the listener from calling it
// again.
void RecordStore::noteChange()
{
    if (changed_)
        return;
    changed_ = true;
    if (changeListener_)
        changeListener_(changeContext_);
}

bool RecordStore::writeCurrent(uint32_t at, const void* bytes, uint32_t n)
{
    // Writing what is there already is no change: the preferences are put
    // back whole after every command, and would cause a write-back each time.
    const uint8_t* now = current_->data();
    // The 64-bit sum cannot wrap. A range that runs past the record's end skips the comparison and
    // goes to write, which succeeds here only if it takes all n bytes.
    if (now && uint64_t(at) + n <= current_->size() && std::memcmp(now + at, bytes, n) == 0)
        return true;
    noteChange();
    return current_->write(at, bytes, n) == n;
}

void RecordStore::setChangeListener(void (*listener)(void* context), void* context)
{
    changeListener_ = listener;
    changeContext_ = context;
}

bool RecordStore::writeBack()
{
    if (!database_ || readOnly_ || !changed_)
        return false;
    releaseCurrent();
    auto* file = dynamic_cast<PDBFile*>(database_);
    // After a failure the flag stays set, so a later writeBack tries again; until one succeeds,
    // noteChange does not call the listener for further changes.
    if (!file || !file->write())
        return true;
    changed_ = false;
    return false;
}

// May be called with no current record. Pointers answered by recordAt, findRecord and
// findTextRecord end here, and lockCurrent begins with this call, so locking another record ends
// them too.
void RecordStore::releaseCurrent()
{
    if (current_ && database_)
        database_->releaseRecord(current_, false);
    current_ = nullptr;
    currentData_ = nullptr;
    currentKey_ = RECORD_NONE;
    currentUid_ = RECORD_NONE;
    currentIndex_ = -1;
    currentTag_ = 0;
    currentReadOnly_ = 1;
    freeBytes(reinterpret_cast<uint8_t*>(scratch_));
    scratch_ = nullptr;
}

bool RecordStore::indexOf(uint32_t uid, uint16_t* index)
{
    if (!database_ || uid == RECORD_NONE)
        return false;
    if (uid == RECORD_FIRST) {
        if (database_->recordCount() == 0)
            return false;
        *index = 0;
        return true;
    }
    // Unique ids have 24 bits; a wider value names no record (masking it
    // could reach an unrelated one).
    if (uid > PDB_UNIQUE_ID_MASK)
        return false;
    return database_->findUniqueId(uid, index);
}

// Leaves no current record on failure. On success currentKey_ is still RECORD_NONE; the caller
// sets it to the id that locateField will compare.
bool RecordStore::lockCurrent(uint16_t index, bool writable)
{
    releaseCurrent();
    if (!database_ || (writable && readOnly_))
        return false;
    PDBRecord* record = database_->getRecord(index, writable);
    if (!record)
        return false;
    if (writable && !record->writableData()) {
        database_->releaseRecord(record, false);
        return false;
    }
    current_ = record;
    currentData_ = record->data();
    currentIndex_ = index;
    currentReadOnly_ = writable ? 0 : 1;
    uint32_t uid = RECORD_NONE;
    if (database_->recordInfo(index, nullptr, &uid))
        currentUid_ = uid;
    currentTag_ = (currentData_ && record->size() >= 4) ? tagOf(currentData_) : 0;
    return true;
}

int32_t RecordStore::openRecordAt(uint16_t index, bool writable)
{
    if (!lockCurrent(index, writable))
        return -1;
    currentKey_ = currentUid_;
    return int32_t(currentTag_);
}

const uint8_t* RecordStore::recordAt(uint16_t index, uint32_t* length, uint32_t tag)
{
    uint32_t n = 0;
    if (lockCurrent(index, false) && currentTag_ == tag && taggedLength(current_, &n)) {
        currentKey_ = currentUid_;
        if (length)
            *length = n;
        // Points into the locked record, until that is released. A data length of 0 still answers
        // a non-null pointer.
        return currentData_ + TAGGED_HEADER_SIZE;
    }
    releaseCurrent();
    if (length)
        *length = 0;
    return nullptr;
}

const uint8_t* RecordStore::findRecord(uint32_t uid, uint32_t* length, uint32_t tag)
{
    uint16_t index = 0;
    if (!indexOf(uid, &index)) {
        releaseCurrent();
        if (length)
            *length = 0;
        return nullptr;
    }
    return recordAt(index, length, tag);
}

const char16_t* RecordStore::findTextRecord(uint32_t uid, uint32_t* count, uint32_t tag)
{
    uint32_t length = 0;
    const uint8_t* bytes = findRecord(uid, &length, tag);
    if (!bytes) {
        if (count)
            *count = 0;
        return nullptr;
    }
    const uint32_t units = length / 2;
    // Allocated after findRecord, whose lock frees the previous scratch_. The store owns this
    // single copy, so a second text read ends the first text. An odd last byte is dropped: 7 bytes
    // give 3 units.
    scratch_ = reinterpret_cast<char16_t*>(allocateBytes((size_t(units) + 1) * 2));
    if (!scratch_) {
        if (count)
            *count = 0;
        return nullptr;
    }
    for (uint32_t i = 0; i < units; ++i)
        scratch_[i] = char16_t(readU16BE(bytes + 2 * i));
    scratch_[units] = 0;
    if (count)
        *count = units;
    return scratch_;
}

bool RecordStore::locateField(uint32_t uid, uint32_t offset, uint32_t size, bool writable, uint32_t tag)
{
    if (!database_ || (writable && readOnly_))
        return true;
    // A lock is reused only in the same mode. RECORD_FIRST matches by key alone, because a record
    // fetched under its own id is not known to stand at index 0.
    const bool reuse = current_ && (currentKey_ == uid || (uid != RECORD_FIRST && currentUid_ == uid)) &&
                       currentTag_ == tag && currentReadOnly_ == (writable ? 0 : 1);
    if (!reuse) {
        uint16_t index = 0;
        if (!indexOf(uid, &index) || !lockCurrent(index, writable)) {
            releaseCurrent();
            return true;
        }
        currentKey_ = uid;
    }
    uint32_t length = 0;
    // With 80 data bytes, a 4-byte field at offset 76 ends at 80 and passes, while one at 77
    // fails. The 64-bit sum keeps a huge offset from wrapping.
    if (currentTag_ != tag || !taggedLength(current_, &length) || uint64_t(offset) + size > length)
        return true;
    return false;
}

bool RecordStore::getU32(uint32_t uid, uint32_t offset, uint32_t* out, uint32_t tag)
{
    if (locateField(uid, offset, 4, false, tag))
        return true;
    if (out)
        *out = readU32BE(currentData_ + TAGGED_HEADER_SIZE + offset);
    return false;
}

bool RecordStore::getU8(uint32_t uid, uint32_t offset, uint8_t* out, uint32_t tag)
{
    if (locateField(uid, offset, 1, false, tag))
        return true;
    if (out)
        *out = currentData_[TAGGED_HEADER_SIZE + offset];
    return false;
}

bool RecordStore::setU32(uint32_t uid, uint32_t offset, uint32_t value, uint32_t tag)
{
    if (locateField(uid, offset, 4, true, tag))
        return true;
    uint8_t bytes[4];
    writeU32BE(bytes, value);
    const bool failed = !writeCurrent(TAGGED_HEADER_SIZE + offset, bytes, 4);
    releaseCurrent();
    return failed;
}

bool RecordStore::setU8(uint32_t uid, uint32_t offset, uint8_t value, uint32_t tag)
{
    if (locateField(uid, offset, 1, true, tag))
        return true;
    const bool failed = !writeCurrent(TAGGED_HEADER_SIZE + offset, &value, 1);
    releaseCurrent();
    return failed;
}

const uint8_t* RecordStore::getBytesField(uint32_t uid, uint32_t* length, uint32_t offset, uint32_t tag,
                                          uint32_t childTag)
{
    uint32_t child = RECORD_NONE;
    // Here the length stays as the caller set it, whereas findRecord sets it to 0 for a child it
    // cannot find; callers start it at 0, as readString does.
    if (getU32(uid, offset, &child, tag) || child == RECORD_NONE)
        return nullptr;
    return findRecord(child, length, childTag);
}

const char16_t* RecordStore::getTextField(uint32_t uid, uint32_t* count, uint32_t offset, uint32_t tag,
                                          uint32_t childTag)
{
    uint32_t child = RECORD_NONE;
    if (getU32(uid, offset, &child, tag) || child == RECORD_NONE)
        return nullptr;
    return findTextRecord(child, count, childTag);
}

// write takes the child id by reference and may change it: RECORD_NONE becomes a new record's id,
// and an existing id becomes RECORD_NONE when the new length is 0. The parent is written last, and
// only if the id changed, so rewriting a child in place does not touch it.
template <class Write>
bool RecordStore::childWrite(uint32_t uid, uint32_t offset, uint32_t tag, Write write)
{
    uint32_t reference = RECORD_NONE;
    if (getU32(uid, offset, &reference, tag))
        return true;
    uint32_t child = reference;
    if (write(child))
        return true;
    if (child == reference)
        return false;
    return setU32(uid, offset, child, tag);
}

bool RecordStore::setBytesField(uint32_t uid, uint32_t offset, const void* bytes, uint32_t length, uint32_t tag,
                                uint32_t childTag)
{
    return childWrite(uid, offset, tag,
                      [&](uint32_t& child) { return writeRecord(child, bytes, length, childTag, -1); });
}

bool RecordStore::setStreamField(uint32_t uid, uint32_t offset, ByteStream& stream, uint32_t tag,
                                 uint32_t childTag)
{
    return childWrite(uid, offset, tag,
                      [&](uint32_t& child) { return writeStreamRecord(child, stream, childTag, -1); });
}

bool RecordStore::setTextField(uint32_t uid, uint32_t offset, const char16_t* units, uint32_t count, uint32_t tag,
                               uint32_t childTag)
{
    return childWrite(uid, offset, tag,
                      [&](uint32_t& child) { return writeTextRecord(child, units, count, childTag, -1); });
}

// First inserts the record, or checks its tag and sets its size, then locks it for writing and
// fills in header and padding. The data bytes are left to the caller, who releases the record
// afterwards.
bool RecordStore::prepareRecord(uint32_t& uid, uint32_t length, uint32_t tag, int32_t index)
{
    if (!database_ || readOnly_)
        return true;
    releaseCurrent();
    // Deletes under whatever tag is given; an absent record (RECORD_NONE) counts as deleted.
    if (length == 0) {
        const bool failed = deleteRecord(uid, tag);
        uid = RECORD_NONE;
        return failed;
    }
    const uint32_t size = taggedRecordSize(length);
    if (size == 0)
        return true;

    uint16_t at = 0;
    PDBRecord* record = nullptr;
    if (uid == RECORD_NONE) {
        const uint16_t count = database_->recordCount();
        // By default new records go behind record 0, which keeps the place that RECORD_FIRST and
        // the tag check in openOrMake rely on. An index past the end appends: 9 among 3 records
        // becomes 3.
        if (index < 0)
            at = count ? 1 : 0;
        else
            at = index > count ? count : uint16_t(index);
        record = database_->insertRecord(at, size);
        if (!record)
            return true;
        noteChange();
        at = record->index();
        database_->releaseRecord(record, false);
        uint32_t newId = RECORD_NONE;
        // Without its id nothing could refer to the new record, so it is taken out again.
        if (!database_->recordInfo(at, nullptr, &newId)) {
            database_->deleteRecord(at);
            return true;
        }
        uid = newId;
    } else {
        bool made = false;
        // An unknown id fails instead of making a record, except RECORD_FIRST in an empty
        // database, which makes the first one; uid then stays RECORD_FIRST.
        if (!indexOf(uid, &at)) {
            if (uid != RECORD_FIRST || database_->recordCount() != 0)
                return true;
            record = database_->insertRecord(0, size);
            if (!record)
                return true;
            database_->releaseRecord(record, false);
            at = 0;
            made = true;
        }
        if (!made) {
            if (!lockCurrent(at, false))
                return true;
            const bool tagged = currentTag_ == tag;
            releaseCurrent();
            uint32_t oldSize = 0;
            // Setting the same size is no change, so rewriting equal contents leaves the store
            // unchanged. Lengths 5 and 7 both take 16 bytes; there the new length field marks the
            // change.
            const bool resized = !database_->recordSize(at, &oldSize) || oldSize != size;
            if (!tagged || !database_->resizeRecord(at, size))
                return true;
            if (resized)
                noteChange();
        }
    }
    if (!lockCurrent(at, true))
        return true;
    uint8_t header[TAGGED_HEADER_SIZE];
    std::memcpy(header, &tag, 4);
    writeU32BE(header + 4, length);
    const uint8_t zeros[4] = {};
    // Padding is 0 to 3 bytes: length 5 in 16 bytes leaves 3, at 13 to 15. Zeroing them removes
    // remains of longer old data.
    const uint32_t padding = size - TAGGED_HEADER_SIZE - length;
    if (!writeCurrent(0, header, TAGGED_HEADER_SIZE) || (padding && !writeCurrent(size - padding, zeros, padding))) {
        releaseCurrent();
        return true;
    }
    // lockCurrent read the tag before the header was written, so it is corrected here; with the
    // key set too, a writable locateField for uid reuses this lock.
    currentTag_ = tag;
    currentKey_ = uid;
    return false;
}

bool RecordStore::writeRecord(uint32_t& uid, const void* bytes, uint32_t length, uint32_t tag, int32_t index)
{
    // Tested before prepareRecord, so that a bad call leaves the record untouched. bytes must not
    // point into this store's records, since preparing releases and may resize them.
    if (length && !bytes)
        return true;
    if (prepareRecord(uid, length, tag, index))
        return true;
    bool failed = false;
    if (length)
        failed = !writeCurrent(TAGGED_HEADER_SIZE, bytes, length);
    releaseCurrent();
    return failed;
}

bool RecordStore::writeStreamRecord(uint32_t& uid, ByteStream& stream, uint32_t tag, int32_t index)
{
    stream.setPosition(0);
    const uint32_t length = stream.size();
    if (prepareRecord(uid, length, tag, index))
        return true;
    bool failed = false;
    if (length) {
        // readInto fills the record without writeCurrent, so nothing is compared: writing an equal
        // stream still counts as a change.
        noteChange();
        failed = !stream.readInto(*current_, TAGGED_HEADER_SIZE, length) || !stream.ok();
    }
    releaseCurrent();
    return failed;
}

bool RecordStore::writeTextRecord(uint32_t& uid, const char16_t* units, uint32_t count, uint32_t tag,
                                  int32_t index)
{
    if (count && !units)
        return true;
    // Keeps count * 2 within 32 bits below; whether the header fits too is decided by
    // taggedRecordSize.
    if (count > PDB_MAX_RECORD_SIZE / 2)
        return true;
    uint8_t* bytes = nullptr;
    if (count) {
        bytes = allocateBytes(size_t(count) * 2);
        if (!bytes)
            return true;
        for (uint32_t i = 0; i < count; ++i)
            writeU16BE(bytes + 2 * i, uint16_t(units[i]));
    }
    // No terminator is stored; findTextRecord adds one when reading.
    const bool failed = writeRecord(uid, bytes, count * 2, tag, index);
    freeBytes(bytes);
    return failed;
}

bool RecordStore::deleteRecord(uint32_t uid, uint32_t tag)
{
    if (uid == RECORD_NONE)
        return false;
    if (!database_ || readOnly_)
        return true;
    releaseCurrent();
    uint16_t index = 0;
    if (!indexOf(uid, &index) || !lockCurrent(index, false))
        return true;
    // The tag is noted and the lock dropped before the record is removed by index. Child records
    // its fields name are not followed.
    const bool tagged = currentTag_ == tag;
    releaseCurrent();
    if (!tagged || !database_->deleteRecord(index))
        return true;
    noteChange();
    return false;
}

bool RecordStore::extendRecord(uint16_t index, uint32_t wantedLength, uint32_t* oldLength, uint32_t tag)
{
    uint32_t length = 0;
    if (!recordAt(index, &length, tag))
        return false;
    if (oldLength)
        *oldLength = length;
    releaseCurrent();
    if (length >= wantedLength || readOnly_)
        return false;
    const uint32_t size = taggedRecordSize(wantedLength);
    if (size == 0 || !database_->resizeRecord(index, size) || !lockCurrent(index, true))
        return false;
    // The new bytes, and whatever stood after the old data, become zero.
    bool failed = false;
    // Growing from 70 to 80 data bytes gives from 78 and size 88: zeros go in fours to 78 and 82,
    // then 2 bytes to 86.
    const uint32_t from = TAGGED_HEADER_SIZE + length;
    for (uint32_t at = from; at < size && !failed; at += 4) {
        const uint8_t zeros[4] = {};
        const uint32_t n = size - at < 4 ? size - at : 4;
        failed = !writeCurrent(at, zeros, n);
    }
    uint8_t be[4];
    // Written last, so that the length does not cover bytes not yet zeroed. It differs from the
    // old one, so writeCurrent notes a change even if the zeros were already there.
    writeU32BE(be, wantedLength);
    failed = failed || !writeCurrent(4, be, 4);
    releaseCurrent();
    return !failed;
}

bool RecordStore::growRecords(uint32_t tag, uint32_t length, const uint8_t* image, uint32_t byteWords)
{
    bool grew = false;
    for (uint32_t i = 0; database_ && i < database_->recordCount(); ++i) {
        uint32_t old = 0;
        if (!extendRecord(uint16_t(i), length, &old, tag))
            continue;
        grew = true;
        uint32_t from = old;
        // With old length 70, word 17 is half held. Unmarked, from drops to 68 and the image
        // replaces the whole word; with bit 17 set, from stays 70 and the bytes held are kept.
        // byteWords has 32 bits, so a partly held word must lie below offset 128.
        if ((from & 3) && !(byteWords & (1u << (from / 4))))
            from &= ~3u;
        if (!lockCurrent(uint16_t(i), true))
            continue;
        writeCurrent(TAGGED_HEADER_SIZE + from, image + from, length - from);
        releaseCurrent();
    }
    return grew;
}

bool RecordStore::readStringFrom(const uint8_t* bytes, uint32_t length, String& out)
{
    // out is left untouched here, so a default the caller put there survives the true answer.
    if (!bytes || length == 0)
        return true;
    out.clearCodes();
    out.assign(bytes, length, ansiCodePage());
    out.selectAll();
    return !out.isOk();
}

StoreOpenResult RecordStore::openDatabase(const String& path, uint32_t flags, uint32_t creator, uint32_t type,
                                          PalmDatabase** database)
{
    // Write-backs cut short (a crash, a kill) leave their temporaries
    // beside the store; a writer of the store clears the old ones.
    if (flags & FILE_ACCESS_WRITE)
        platform::removeStaleReplaceFiles(toPathArg(path));
    int32_t status = 0;
    *database = openPalmDatabase(path, flags, creator, type, &status);
    if (*database)
        return StoreOpenResult::Opened;
    if (status == PDB_DAMAGED)
        return StoreOpenResult::Damaged;
    // Not found, or an empty file (a store whose making was cut short):
    // nothing to keep, a new store may take its place.
    if (status == 2 || status == 0)
        return StoreOpenResult::Missing;
    // Any other status ends here, so openOrMake does not replace a store it merely could not open.
    return StoreOpenResult::Refused;
}

bool RecordStore::openOrMake(const String& path, uint32_t existingFlags, uint32_t createFlags, uint32_t type,
                             uint32_t firstTag, bool (*makeDefault)(RecordStore& store, void* context),
                             void* context)
{
    close();
    // Set after close, which reads it to decide whether changes are discarded.
    readOnly_ = 0;
    if (!path.isOk() || path.isEmpty())
        return true;
    PalmDatabase* database = nullptr;
    StoreOpenResult result = openDatabase(path, existingFlags, creatorZevo(), type, &database);
    bool makeNew = result == StoreOpenResult::Missing;
    if (result == StoreOpenResult::Opened) {
        adopt(database, false);
        if (recordCount() == 0) {
            // An empty database holds nothing to keep: the new store is
            // made in it.
            if (makeDefault(*this, context)) {
                // Without this, close would write the half-made store to the file.
                database_->discardChanges();
                close();
                return true;
            }
            upgradeRecords();
            return false;
        }
        const int32_t tag = openRecordAt(0, false);
        releaseCurrent();
        if (uint32_t(tag) != firstTag) {
            // Nothing may be written to a file with the wrong first record. It is closed before
            // keepDamagedDatabase handles the path.
            database_->discardChanges();
            close();
            result = StoreOpenResult::Damaged;
        } else {
            upgradeRecords();
            return false;
        }
    }
    if (result == StoreOpenResult::Damaged)
        makeNew = keepDamagedDatabase(path);
    if (!makeNew)
        return true;
    if (openDatabase(path, createFlags, creatorZevo(), type, &database) != StoreOpenResult::Opened)
        return true;
    adopt(database, false);
    if (makeDefault(*this, context)) {
        database_->discardChanges();
        close();
        return true;
    }
    upgradeRecords();
    return false;
}

bool RecordStore::reopenReadOnly(const String& path, uint32_t type)
{
    // Closing writes any changes first, so the read-only database is loaded with them. If that
    // fails, the store is left closed.
    if (close())
        return true;
    PalmDatabase* database = nullptr;
    if (openDatabase(path, FILE_ACCESS_READ | FILE_OPEN_EXISTING, creatorZevo(), type, &database) !=
        StoreOpenResult::Opened)
        return true;
    adopt(database, true);
    return false;
}

} // namespace foundation
