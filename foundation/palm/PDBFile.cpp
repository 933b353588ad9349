// The file-backed database. Mode 0 holds every record in memory and writes
// the whole database through a replace-writer (temporary file beside the
// old one, renamed over it); mode 1 reads records from the file on demand.
// Record offsets from the file are checked against each other and against
// the file size before any byte is read.
#include "foundation/palm/PDBFile.h"

#include "foundation/core/Endian.h"
#include "foundation/core/Memory.h"
#include "foundation/containers/Sorting.h"
#include "platform/system/ReplaceWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace foundation {

namespace {

// Bytes that put may still write on this thread; -1 means no limit.
thread_local int64_t writeBudget = -1;

// 16 MiB: the longest run of record bytes that load fetches with a single read.
constexpr uint32_t kWholeReadLimit = 16u << 20;

// One write of the write-back, through the test budget.
bool put(platform::ReplaceWriter& out, const void* data, uint32_t n)
{
    if (writeBudget >= 0) {
        // A write that exceeds the budget lands in part, as on a full disk: with 10 bytes left, a
        // write of 16 puts down 10 and fails. One of exactly 10 succeeds and leaves 0.
        if (int64_t(n) > writeBudget) {
            out.write(data, size_t(writeBudget));
            writeBudget = 0;
            return false;
        }
        writeBudget -= n;
    }
    return out.write(data, n);
}

uint16_t swap16(uint16_t v)
{
    // Reading the value's own memory as big-endian swaps it on a little-endian machine and leaves
    // it alone on a big-endian one, so the same call converts in both directions.
    return readU16BE(reinterpret_cast<const uint8_t*>(&v));
}

uint32_t swap32(uint32_t v)
{
    return readU32BE(reinterpret_cast<const uint8_t*>(&v));
}

// Slots of the record table, left as they come: a slot is written before
// it is read (the gap and the spare slots are never read).
PDBFile::Entry* allocateEntries(uint32_t n)
{
    // Slots live in raw bytes, are moved with memcpy and memmove and are freed without
    // destructors, which is only allowed for a trivial type.
    static_assert(std::is_trivially_copyable_v<PDBFile::Entry> && std::is_trivially_destructible_v<PDBFile::Entry>);
    return reinterpret_cast<PDBFile::Entry*>(allocateBytes(size_t(n) * sizeof(PDBFile::Entry)));
}

void freeEntries(PDBFile::Entry* slots)
{
    freeBytes(reinterpret_cast<uint8_t*>(slots));
}

struct SortContext {
    RecordCompare compare;
    void* userData;
};

// Adapts two table slots to the caller's record comparison. searchSorted uses it too, with the key
// dressed up as a slot.
int compareEntries(const void* a, const void* b, void* context)
{
    const auto* c = static_cast<const SortContext*>(context);
    const auto* e1 = static_cast<const PDBFile::Entry*>(a);
    const auto* e2 = static_cast<const PDBFile::Entry*>(b);
    return c->compare(e1->data, e1->size, e2->data, e2->size, e1->info, e2->info, c->userData);
}

} // namespace

// A record handle. A private copy (mode 1) is the handle's own; a view
// (mode 0) is on the database's list and follows its record.
class PDBFileRecord final : public PDBRecord {
public:
    // A null owner_ is what marks a private copy: it keeps the handle off the list and tells the
    // destructor to free the bytes.
    PDBFileRecord(uint16_t index, uint8_t* data, uint32_t size, PDBFile* owner, bool privateCopy)
        : PDBRecord(index, data, size), owner_(privateCopy ? nullptr : owner)
    {
        if (owner_)
            owner_->attach(this);
    }
    ~PDBFileRecord() override
    {
        // A view's bytes belong to the table slot, so it only leaves the list; freeing them here
        // would pull them from under the database.
        if (owner_)
            owner_->detach(this);
        else
            freeBytes(data_);
    }
    uint8_t* writableData() override { return data_; }
    uint32_t write(uint32_t offset, const void* source, uint32_t length) override
    {
        return copyIn(offset, source, length);
    }

private:
    friend class PDBFile;
    PDBFile* owner_; // null for a private copy
    PDBFileRecord* previous_ = nullptr;
    PDBFileRecord* next_ = nullptr;
};

// Adds at the front, so the head is the one handle whose previous_ is null; detach relies on that
// to know when handles_ itself must move.
void PDBFile::attach(PDBFileRecord* handle)
{
    handle->next_ = handles_;
    if (handles_)
        handles_->previous_ = handle;
    handles_ = handle;
}

void PDBFile::detach(PDBFileRecord* handle)
{
    if (handle->previous_)
        handle->previous_->next_ = handle->next_;
    else
        handles_ = handle->next_;
    if (handle->next_)
        handle->next_->previous_ = handle->previous_;
    handle->previous_ = handle->next_ = nullptr;
}

// The visitor receives references, so it can renumber, redirect or blank a handle in place. It
// must not delete one, because the loop reads next_ afterwards.
template <class Visit>
void PDBFile::eachHandle(Visit visit)
{
    for (PDBFileRecord* h = handles_; h; h = h->next_)
        visit(h->index_, h->data_, h->size_);
}

namespace testing {
void failPdbWritesAfter(int64_t n)
{
    writeBudget = n < 0 ? -1 : n;
}
} // namespace testing

// Requests 0 and 2 pass through unchanged. Request 1 asks for on-demand reading and fails when
// write access is wanted, and request 3 lets the access decide: in memory for writing, on demand
// for reading. Negative requests fail, and those above 3 leave *mode as the caller set it.
bool choosePdbStorageMode(uint32_t flags, int32_t request, int32_t* mode)
{
    const bool writeAccess = flags & FILE_ACCESS_WRITE;
    switch (request) {
    case 0:
    case 2:
        *mode = request;
        return true;
    case 1:
        *mode = writeAccess ? 3 : PDB_MODE_ON_DEMAND;
        return !writeAccess;
    case 3:
        *mode = writeAccess ? PDB_MODE_IN_MEMORY : PDB_MODE_ON_DEMAND;
        return true;
    default:
        return request > 3;
    }
}

// Takes over the file but reads nothing; the records come with load.
PDBFile::PDBFile(File&& file, int32_t storageMode) : file_(std::move(file)), storageMode_(storageMode) {}

PDBFile::~PDBFile()
{
    close();
    // Handles kept past the database (a caller's fault) no longer reach it.
    while (handles_) {
        // Clearing owner_ keeps a later release of the handle from calling detach on a destroyed
        // database.
        handles_->owner_ = nullptr;
        PDBFileRecord* next = handles_->next_;
        handles_->previous_ = handles_->next_ = nullptr;
        handles_ = next;
    }
}

// Writes the database back if it is in memory and neither read-only, discarded nor marked for
// deletion. Only the first call reports the outcome of that write; later ones do nothing and
// return true.
bool PDBFile::close()
{
    if (closed_)
        return true;
    bool ok = true;
    // After a failed load the table is empty, and writing it would replace the file with an empty
    // database. So the write is skipped and close reports failure.
    if (!onDemand() && !readOnly_ && !discarded_ && !deleteOnClose_)
        ok = !loadFailed_ && write();
    // Must follow the write, which still needs the slots and the record bytes.
    freeRecords();
    file_.close();
    closed_ = true;
    return ok;
}

// Covers the numeric fields only. Name, type and creator are byte sequences and keep their order.
// Applying it twice restores the header.
void PDBFile::swapHeader(PdbHeader& h)
{
    h.attributes = swap16(h.attributes);
    h.version = swap16(h.version);
    h.created = swap32(h.created);
    h.modified = swap32(h.modified);
    h.backedUp = swap32(h.backedUp);
    h.modificationNumber = swap32(h.modificationNumber);
    h.sortInfoOffset = swap32(h.sortInfoOffset);
    h.uniqueIdSeed = swap32(h.uniqueIdSeed);
}

void PDBFile::setNew(uint32_t creator, uint32_t type)
{
    // Both codes are copied as they lie in memory, without a byte swap, so the caller supplies
    // them in file order. Note that the creator comes first in the parameters.
    std::memcpy(header_.type, &type, 4);
    std::memcpy(header_.creator, &creator, 4);
    header_.created = PDB_NEW_DATABASE_DATE;
    header_.modified = PDB_NEW_DATABASE_DATE;
}

void PDBFile::freeRecords()
{
    // Views point at the record bytes about to be freed, so they are blanked first and their
    // holders find null and size 0.
    eachHandle([](uint16_t&, uint8_t*& data, uint32_t& size) {
        data = nullptr;
        size = 0;
    });
    for (uint16_t i = 0; inMemory() && i < count_; ++i)
        freeBytes(slots_[slotOf(i)].data);
    freeEntries(slots_);
    slots_ = nullptr;
    capacity_ = gapStart_ = gapEnd_ = used_ = 0;
    // On demand the count describes the file, not the slots, so it survives here; load and
    // failLoad clear it themselves.
    if (inMemory())
        count_ = 0;
    tableChanged();
}

// A short read counts as failure, so callers can rely on the whole buffer being filled.
bool PDBFile::readAt(uint32_t position, void* buffer, uint32_t n)
{
    if (file_.seek(position, FILE_BEGIN) != int64_t(position))
        return false;
    return file_.read(buffer, n) == n;
}

// The common way out of load: frees the working buffer and whatever was loaded so far, and returns
// false for the caller to pass on. The damaged flag separates bad file contents, which also set an
// error, from a lack of memory or a failed read.
bool PDBFile::failLoad(uint8_t* buffer, bool damaged)
{
    freeBytes(buffer);
    freeRecords();
    count_ = 0;
    loadFailed_ = true;
    if (damaged) {
        damaged_ = true;
        errors.setError(PDB_DAMAGED);
    }
    return false;
}

// Reads in three steps: the header with the count, the record table, then the record bytes. On
// demand it stops after the count has been checked, and locateOnDisk checks single entries when
// they are asked for.
bool PDBFile::load()
{
    loadFailed_ = false;
    damaged_ = false;
    freeRecords();
    count_ = 0;
    // Kept as the end of the last record, and as the bound for on-demand lookups.
    fileSize_ = file_.size();
    // An empty file holds nothing to lose: it is simply not a database yet.
    if (fileSize_ == 0)
        return false;
    uint8_t head[PDB_EMPTY_FILE_SIZE];
    // A failed read is put down to damage only when the file is too short to hold the fixed part.
    if (!readAt(0, head, PDB_ENTRIES_OFFSET))
        return failLoad(nullptr, fileSize_ < PDB_ENTRIES_OFFSET);
    headerFromFile(header_, head);
    const uint16_t count = readU16BE(head + PDB_COUNT_OFFSET);
    // The record table must lie inside the file, in every mode: a count
    // the file cannot hold would cost a read per entry and find nothing.
    const uint32_t tableSize = uint32_t(count) * PDB_ENTRY_SIZE;
    if (uint64_t(PDB_ENTRIES_OFFSET) + tableSize > fileSize_)
        return failLoad(nullptr, true);
    if (!inMemory() || count == 0) {
        count_ = count;
        return true;
    }

    uint8_t* table = allocateBytes(tableSize);
    slots_ = table ? allocateEntries(count) : nullptr;
    if (!slots_)
        return failLoad(table, false);
    // The table starts full: an empty gap at the end and no spare slots.
    capacity_ = gapStart_ = gapEnd_ = used_ = count;
    // Goes on from where the header read stopped, which is the first entry; another read in
    // between would need a seek here.
    if (file_.read(table, tableSize) != tableSize)
        return failLoad(table, true);
    // Every record must start at or after the one before it and end inside
    // the file; anything else would read past a record or the file.
    const uint32_t fileSize = fileSize_;
    const uint32_t first = readU32BE(table);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = table + i * PDB_ENTRY_SIZE;
        const uint32_t offset = readU32BE(e);
        const uint32_t end = i + 1 < count ? readU32BE(e + PDB_ENTRY_SIZE) : fileSize;
        // Offsets 100, 140, 130 fail at the second record, which would end before it starts. Equal
        // offsets are fine and give an empty record. Passing for each entry also proves that first
        // is not beyond the file size, so the subtraction below cannot wrap.
        if (offset > end || end > fileSize)
            return failLoad(table, true);
        Entry* entry = &slots_[i];
        std::memcpy(entry->info, e + 4, 4);
        entry->size = end - offset;
        // Null until the bytes arrive, so that a failure halfway does not make freeRecords free a
        // stray pointer.
        entry->data = nullptr;
    }
    freeBytes(table);
    // Set only now that each slot is filled in: freeRecords walks count_ slots, and an earlier
    // failure must not send it through unwritten ones.
    count_ = count;
    tableChanged();
    // The records lie in [first offset, end of file), each where the one
    // before it ends: one read of that run where it is small enough,
    // instead of a seek and a read per record.
    uint8_t* run = fileSize - first <= kWholeReadLimit ? allocateBytes(fileSize - first) : nullptr;
    // A null run, whether the records are too large together or the memory is short, is no error:
    // the loop below then reads them one at a time.
    if (run && !readAt(first, run, fileSize - first))
        return failLoad(run, true);
    uint32_t at = first;
    for (uint16_t i = 0; i < count; ++i) {
        Entry* entry = entryAt(i);
        entry->data = allocateBytes(entry->size);
        if (!entry->data)
            return failLoad(run, false);
        // Positions in the run are relative to the first record: with the first at 100, a record
        // at 140 is copied from run + 40.
        if (run)
            std::memcpy(entry->data, run + (at - first), entry->size);
        else if (!readAt(at, entry->data, entry->size))
            return failLoad(nullptr, true);
        at += entry->size;
    }
    freeBytes(run);
    return true;
}

// Does nothing unless the profile supplies a sink. Longer lines are cut to the buffer.
void PDBFile::diagnostic(const char* format, int value) const
{
    void (*sink)(const char*) = palmDatabaseProfile().writeDiagnostic;
    if (!sink)
        return;
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    sink(line);
}

// Turns whichever step of writeBack failed into the one error code callers see.
bool PDBFile::write()
{
    if (!writeBack()) {
        errors.setError(PDB_ERROR_WRITE);
        return false;
    }
    return true;
}

// Builds header and table as one image, writes it, appends the record bytes in table order and
// commits. The old file is replaced only by that commit, so a failure before it leaves the old
// contents in place.
bool PDBFile::writeBack()
{
    if (!inMemory()) {
        diagnostic("Error(PDBFile): memory management kind is corrupted.\n");
        return false;
    }
    // A file opened for reading is never replaced.
    if (!file_.isOpen() || !(file_.handle().access() & FILE_ACCESS_WRITE)) {
        diagnostic("Error(PDBFile): could not write header.\n");
        return false;
    }
    // Where the first record goes. The empty-file size already counts the two padding bytes that
    // follow the table and are zeroed below.
    const uint32_t tableEnd = PDB_EMPTY_FILE_SIZE + uint32_t(count_) * PDB_ENTRY_SIZE;
    // Summed in 64 bits because offsets in the file have only 32. A larger total leaves image null
    // and ends in the failure branch below.
    uint64_t total = tableEnd;
    for (uint16_t i = 0; i < count_; ++i)
        total += entryAt(i)->size;
    uint8_t* image = total <= UINT32_MAX ? allocateBytes(tableEnd) : nullptr;
    platform::ReplaceWriter out;
    if (!image || !out.begin(platform::PathArg::native(file_.handle().osPath()))) {
        freeBytes(image);
        diagnostic("Error(PDBFile): could not write header.\n");
        return false;
    }

    headerToFile(header_, image);
    writeU32BE(image + PDB_HEADER_SIZE, 0);
    writeU16BE(image + PDB_COUNT_OFFSET, count_);
    // Offsets are worked out afresh from the sizes. With tableEnd at 104 and sizes 10, 0 and 30
    // they are 104, 114 and 114; the empty record shares its offset with the next, which load
    // accepts.
    uint32_t offset = tableEnd;
    for (uint16_t i = 0; i < count_; ++i) {
        Entry* entry = entryAt(i);
        uint8_t* e = image + PDB_ENTRIES_OFFSET + uint32_t(i) * PDB_ENTRY_SIZE;
        writeU32BE(e, offset);
        std::memcpy(e + 4, entry->info, 4);
        offset += entry->size;
    }
    writeU16BE(image + tableEnd - 2, 0);

    // Written in two pieces so that the diagnostics can tell a lost header from a lost table.
    const bool headerWritten = put(out, image, PDB_HEADER_SIZE);
    const bool tableWritten = headerWritten && put(out, image + PDB_HEADER_SIZE, tableEnd - PDB_HEADER_SIZE);
    freeBytes(image);
    if (!headerWritten) {
        diagnostic("Error(PDBFile): could not write header.\n");
        return false;
    }
    if (!tableWritten) {
        // The first entry that did not land whole; nothing after it lands.
        const int64_t at = out.position();
        const int64_t cut = at < int64_t(PDB_ENTRIES_OFFSET) ? 0 : (at - PDB_ENTRIES_OFFSET) / PDB_ENTRY_SIZE;
        // Equal to count_ when only the padding after the table is missing; then no record is to
        // be named.
        if (cut < count_)
            diagnostic("Error(PDBFile): could not write header of record %d.\n", int(cut));
    }
    bool ok = tableWritten;
    for (uint16_t i = 0; ok && i < count_; ++i) {
        const Entry* entry = entryAt(i);
        if (!put(out, entry->data, entry->size)) {
            // For the last record only the general message below is given.
            if (i + 1 < count_)
                diagnostic("Error(PDBFile): could not write record %d.\n", i);
            ok = false;
        }
    }
    // The commit is reached only when all bytes were written, so an incomplete file does not take
    // the old one's place.
    if (!ok || !out.commit()) {
        diagnostic("Error(PDBFile): could not write full file.\n");
        return false;
    }
    return true;
}

// Null for a bad index and also in on-demand mode, so callers test both at once. The pointer holds
// only until the table moves: an insert, a delete or a sort may shift or replace the slots.
PDBFile::Entry* PDBFile::entryAt(uint16_t index)
{
    if (!inMemory() || index >= count_)
        return nullptr;
    return &slots_[slotOf(index)];
}

// The on-demand counterpart of entryAt. It fetches the entry and its successor in one read, as the
// successor's offset is this record's end; the last record has no successor and ends with the
// file. Each output may be null.
bool PDBFile::locateOnDisk(uint16_t index, uint32_t* offset, uint32_t* size, uint8_t* info)
{
    if (!onDemand() || index >= count_)
        return false;
    uint8_t e[2 * PDB_ENTRY_SIZE];
    const bool last = index + 1 == count_;
    const uint32_t n = last ? PDB_ENTRY_SIZE : 2 * PDB_ENTRY_SIZE;
    if (!readAt(PDB_ENTRIES_OFFSET + uint32_t(index) * PDB_ENTRY_SIZE, e, n))
        return false;
    const uint32_t fileSize = fileSize_;
    const uint32_t start = readU32BE(e);
    const uint32_t end = last ? fileSize : readU32BE(e + PDB_ENTRY_SIZE);
    if (start > end || end > fileSize)
        return false;
    if (offset)
        *offset = start;
    if (size)
        *size = end - start;
    if (info)
        std::memcpy(info, e + 4, 4);
    return true;
}

// In memory, handles of one record share its bytes. On demand each call reads a fresh copy, so
// changes made through one handle are not seen by another.
PDBRecord* PDBFile::getRecord(uint16_t index, bool)
{
    if (Entry* entry = entryAt(index))
        return new (std::nothrow) PDBFileRecord(index, entry->data, entry->size, this, false);
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!locateOnDisk(index, &offset, &size, nullptr))
        return nullptr;
    uint8_t* copy = allocateBytes(size);
    if (!copy)
        return nullptr;
    if (!readAt(offset, copy, size)) {
        freeBytes(copy);
        return nullptr;
    }
    PDBFileRecord* record = new (std::nothrow) PDBFileRecord(index, copy, size, this, true);
    // Without a handle nobody owns the copy yet, so it is freed here.
    if (!record)
        freeBytes(copy);
    return record;
}

void PDBFile::releaseRecord(PDBRecord* handle, bool)
{
    delete handle;
}

// On demand the wanted bytes go straight to the destination, without a copy of the whole record.
bool PDBFile::readBytes(uint16_t index, uint32_t offset, uint32_t length, void* destination)
{
    if (inMemory())
        return PalmDatabase::readBytes(index, offset, length, destination);
    uint32_t start = 0;
    if (!locateOnDisk(index, &start, nullptr, nullptr) || (length && !destination))
        return false;
    // The file position has 32 bits; a wrapped sum would read from near the start of the file
    // instead.
    if (uint64_t(start) + offset > UINT32_MAX)
        return false;
    return readAt(start + offset, destination, length);
}

namespace {

// Says "no slot" both for a takeSlot that failed and for an id the index does not hold.
constexpr uint32_t NO_SLOT = 0xFFFFFFFF;
constexpr uint32_t RECORD_ID_NONE = 0xFFFFFFFF;
// Ids above this are looked up by a scan: a damaged or hostile file could
// otherwise make the index huge.
constexpr uint32_t INDEXED_ID_LIMIT = 1u << 20;

// The first info byte is the attributes; the other three are the id, high byte first, so 01 02 03
// gives 0x010203.
uint32_t entryUniqueId(const PDBFile::Entry& e)
{
    return uint32_t(e.info[1]) << 16 | uint32_t(e.info[2]) << 8 | e.info[3];
}

} // namespace

// Adds a zero-filled record before the given index, or at the end when the index lies past it, and
// returns a handle to it. The bytes are allocated before a slot is taken, so running out of memory
// leaves the records as they were.
PDBRecord* PDBFile::insertRecord(uint16_t index, uint32_t size)
{
    if (!inMemory() || count_ == PDB_MAX_RECORDS || size > PDB_MAX_RECORD_SIZE)
        return nullptr;
    if (index > count_)
        index = count_;
    uint8_t* data = allocateBytes(size);
    if (!data)
        return nullptr;
    std::memset(data, 0, size);
    const uint32_t slot = takeSlot(index);
    if (slot == NO_SLOT) {
        errors.setError(kErrorStorageAllocation);
        freeBytes(data);
        return nullptr;
    }
    // Done only once the slot is certain. An insert at 2 turns a handle on record 2 into one on
    // record 3.
    eachHandle([index](uint16_t& at, uint8_t*&, uint32_t&) {
        if (at >= index)
            ++at;
    });
    Entry* entry = &slots_[slot];
    entry->info[0] = 0;
    // The new id is the low part of the header's seed, which is advanced below so that the next
    // record gets another.
    const uint32_t uniqueId = header_.uniqueIdSeed & PDB_UNIQUE_ID_MASK;
    entry->info[1] = uint8_t(uniqueId >> 16);
    entry->info[2] = uint8_t(uniqueId >> 8);
    entry->info[3] = uint8_t(uniqueId);
    entry->data = data;
    entry->size = size;
    ++header_.uniqueIdSeed;
    // Must come before getRecord, because entryAt refuses an index that is not below count_.
    ++count_;
    recordInserted(index, uniqueId);
    return getRecord(index, true);
}

bool PDBFile::deleteRecord(uint16_t index)
{
    Entry* entry = entryAt(index);
    if (!entry)
        return false;
    // Handles on the deleted record are recognised by their data pointer and blanked, while those
    // on later records move down by one.
    eachHandle([entry, index](uint16_t& at, uint8_t*& data, uint32_t& size) {
        if (data == entry->data) {
            data = nullptr;
            size = 0;
        } else if (at > index) {
            --at;
        }
    });
    // Read now because the slot is cleared before the index is told.
    const uint32_t gone = entryUniqueId(*entry);
    // The last use of entry: moveGap below may shift the slots it points into.
    freeBytes(entry->data);
    uint32_t slot = 0;
    if (index + 1 == count_ && gapStart_ <= index) {
        slot = --used_; // the last entry, behind the gap
    } else {
        // Puts the doomed record directly behind the gap, which then swallows it. Deleting record
        // 2 of 5 with the gap at the end moves records 2, 3 and 4 behind the gap, and advancing
        // gapEnd_ drops 2.
        moveGap(index);
        slot = gapEnd_++;
    }
    slots_[slot] = Entry{};
    --count_;
    // If that was the last record behind the gap, the gap can take over the spare slots as well.
    mergeSpareIntoGap();
    recordDeleted(slot, gone);
    return true;
}

bool PDBFile::resizeRecord(uint16_t index, uint32_t size)
{
    Entry* entry = entryAt(index);
    if (!entry || size > PDB_MAX_RECORD_SIZE)
        return false;
    if (size == entry->size)
        return true;
    // A new buffer is filled before the old one is touched, so a failed allocation leaves the
    // record unchanged.
    uint8_t* data = allocateBytes(size);
    if (!data)
        return false;
    const uint32_t kept = size < entry->size ? size : entry->size;
    std::memcpy(data, entry->data, kept);
    // Growing from 10 to 16 bytes copies 10 and zeroes 6; when shrinking, this length is 0.
    std::memset(data + kept, 0, size - kept);
    // Views on the record are pointed to the new bytes before the old ones are freed.
    eachHandle([entry, data, size](uint16_t&, uint8_t*& at, uint32_t& n) {
        if (at == entry->data) {
            at = data;
            n = size;
        }
    });
    freeBytes(entry->data);
    entry->data = data;
    entry->size = size;
    return true;
}

bool PDBFile::recordSize(uint16_t index, uint32_t* size)
{
    if (const Entry* entry = entryAt(index)) {
        if (size)
            *size = entry->size;
        return true;
    }
    // In memory this is reached only with a bad index, which locateOnDisk refuses too.
    return locateOnDisk(index, nullptr, size, nullptr);
}

// Gives the same sizes as recordSize in a loop, but on demand with one read for the whole range.
bool PDBFile::recordSizes(uint16_t index, uint16_t count, uint32_t* sizes)
{
    if ((count && !sizes) || uint32_t(index) + count > recordCount())
        return false;
    if (inMemory()) {
        for (uint32_t i = 0; i < count; ++i)
            sizes[i] = entryAt(uint16_t(index + i))->size;
        return true;
    }
    if (count == 0)
        return true;
    // One read of the entries, plus the one after the range when there is one.
    const bool toLast = uint32_t(index) + count == count_;
    // A size needs the following offset: records 2 to 4 of 10 take four entries for three sizes. A
    // range reaching the last record uses the file size instead.
    const uint32_t entries = toLast ? count : uint32_t(count) + 1;
    uint8_t* table = allocateBytes(entries * PDB_ENTRY_SIZE);
    if (!table)
        return false;
    bool ok = readAt(PDB_ENTRIES_OFFSET + uint32_t(index) * PDB_ENTRY_SIZE, table, entries * PDB_ENTRY_SIZE);
    const uint32_t fileSize = fileSize_;
    for (uint32_t i = 0; ok && i < count; ++i) {
        const uint32_t start = readU32BE(table + i * PDB_ENTRY_SIZE);
        const uint32_t end = i + 1 < entries ? readU32BE(table + (i + 1) * PDB_ENTRY_SIZE) : fileSize;
        // The first inconsistent entry ends the loop. Its size is stored as 0 and the later ones
        // are not written, so the array is of use only when the result is true.
        ok = start <= end && end <= fileSize;
        sizes[i] = ok ? end - start : 0;
    }
    freeBytes(table);
    return ok;
}

bool PDBFile::totalSize(uint16_t index, uint16_t count, uint32_t* sum)
{
    uint32_t* sizes = reinterpret_cast<uint32_t*>(allocateBytes(size_t(count) * sizeof(uint32_t)));
    if (!sizes)
        return false;
    bool ok = recordSizes(index, count, sizes);
    // Added up in 64 bits so that a sum too large for the result is noticed; *sum is then left
    // alone.
    uint64_t total = 0;
    for (uint32_t i = 0; ok && i < count; ++i)
        total += sizes[i];
    freeBytes(reinterpret_cast<uint8_t*>(sizes));
    if (!ok || total > UINT32_MAX)
        return false;
    if (sum)
        *sum = uint32_t(total);
    return true;
}

bool PDBFile::recordInfo(uint16_t index, uint8_t* attributes, uint32_t* uniqueId)
{
    uint8_t info[4];
    if (const Entry* entry = entryAt(index)) {
        std::memcpy(info, entry->info, 4);
    } else {
        // Reads just the four bytes behind the offset. The offsets are not looked at, so this also
        // answers for a record whose extent locateOnDisk would reject.
        if (!onDemand() || index >= count_ ||
            !readAt(PDB_ENTRIES_OFFSET + uint32_t(index) * PDB_ENTRY_SIZE + 4, info, 4))
            return false;
    }
    if (attributes)
        *attributes = info[0];
    if (uniqueId)
        *uniqueId = readU32BE(info) & PDB_UNIQUE_ID_MASK;
    return true;
}

bool PDBFile::setRecordInfo(uint16_t index, const uint8_t* attributes, const uint32_t* uniqueId)
{
    Entry* entry = entryAt(index);
    if (!entry)
        return false;
    if (attributes)
        entry->info[0] = *attributes;
    if (uniqueId) {
        // The id index still lists the old id, so it must be dropped. Changing only the attributes
        // leaves it valid.
        tableChanged();
        // Three bytes are stored; the top byte of the given number is dropped.
        entry->info[1] = uint8_t(*uniqueId >> 16);
        entry->info[2] = uint8_t(*uniqueId >> 8);
        entry->info[3] = uint8_t(*uniqueId);
    }
    return true;
}

// Shared by both sorts, which differ only in the routine passed in. That routine needs a plain
// array, so the gap is moved to the end first.
bool PDBFile::sortEntries(SortFunction sort, RecordCompare compare, void* userData)
{
    if (!inMemory() || !compare)
        return false;
    if (count_ < 2)
        return true;
    SortContext context{compare, userData};
    // The sort shuffles slots without telling the id index. Dropping it beforehand also saves
    // updating it while the gap moves.
    tableChanged();
    const bool ok = sort(contiguousEntries(), count_, sizeof(Entry), compareEntries, &context);
    // Handles follow their records to the new places.
    eachHandle([this](uint16_t& at, uint8_t*& data, uint32_t&) {
        // The data pointer travels with its entry, so it identifies the record after the sort.
        // This runs even when the sort reports failure, as entries may have moved by then.
        for (uint16_t i = 0; data && i < count_; ++i) {
            if (entryAt(i)->data == data) {
                at = i;
                break;
            }
        }
    });
    return ok;
}

bool PDBFile::sortRecords(RecordCompare compare, void* userData)
{
    return sortEntries(insertionSort, compare, userData);
}

bool PDBFile::sortRecordsQuick(RecordCompare compare, void* userData)
{
    return sortEntries(quickSort, compare, userData);
}

bool PDBFile::searchSorted(RecordCompare compare, const void* keyData, uint32_t keySize, const void* keyInfo,
                           uint16_t* index, void* userData)
{
    if (!inMemory() || !compare)
        return false;
    // The key takes the shape of a slot so that compareEntries can be used. The cast is only for
    // the field's type; the search does not write through it.
    Entry key;
    key.data = const_cast<uint8_t*>(static_cast<const uint8_t*>(keyData));
    key.size = keyData ? keySize : 0;
    if (keyInfo)
        std::memcpy(key.info, keyInfo, 4);
    SortContext context{compare, userData};
    // The probes of the foundation's binary search, through the gap.
    bool found = false;
    // Signed and wide, because hi drops to -1 when the key sorts before the first record.
    int64_t lo = 0;
    // A key after the last record (records added in order) needs no search.
    if (count_ && compareEntries(entryAt(uint16_t(count_ - 1)), &key, &context) < 0) {
        // Nothing matched, and the place for the key is behind the last record.
        lo = count_;
    } else if (count_) {
        int64_t hi = int64_t(count_) - 1;
        while (lo < hi && !found) {
            const int64_t mid = (lo + hi) / 2;
            const int order = compareEntries(entryAt(uint16_t(mid)), &key, &context);
            if (order < 0)
                lo = mid + 1;
            else if (order == 0)
                lo = mid, found = true;
            else
                hi = mid - 1;
        }
        // The loop can end on a slot it has not compared, so lo gets a last look. For 25 in 10,
        // 20, 30, 40 the probes 20 and 30 leave lo at 2; 30 is greater, so the answer is "not
        // found" at 2, where an insert keeps the order.
        if (!found) {
            const int order = compareEntries(entryAt(uint16_t(lo)), &key, &context);
            found = order == 0;
            if (order < 0)
                ++lo;
        }
    }
    // Set on a miss too: callers get the insert position. Among equal records it may be any one of
    // them.
    if (index)
        *index = uint16_t(lo);
    return found;
}

// Slots below gapStart_ hold the first records, those from gapEnd_ to used_ the rest, and those
// from used_ to capacity_ are spare. Moving the gap shifts slots but not record numbers: A B C D _
// _ with the gap moved to 2 becomes A B _ _ C D.
void PDBFile::moveGap(uint16_t to)
{
    if (to == gapStart_)
        return;
    const uint32_t gap = gapSize();
    if (to < gapStart_) {
        const uint32_t n = gapStart_ - to;
        // Must run before the memmove, since it reads the ids from the old slots. The same holds
        // in the other branch and in growTable.
        slotsMoved(to, to + gap, n);
        std::memmove(slots_ + to + gap, slots_ + to, sizeof(Entry) * n);
    } else {
        const uint32_t n = to - gapStart_;
        slotsMoved(gapEnd_, gapStart_, n);
        std::memmove(slots_ + gapStart_, slots_ + gapEnd_, sizeof(Entry) * n);
    }
    gapStart_ = to;
    gapEnd_ = to + gap;
    mergeSpareIntoGap();
}

// With no record behind the gap, the spare slots border on it and join it: a gap ending at used_ 8
// in a table of 20 then reaches to 20.
void PDBFile::mergeSpareIntoGap()
{
    if (gapEnd_ == used_)
        gapEnd_ = used_ = capacity_;
}

bool PDBFile::growTable()
{
    // Doubles the table and adds 16, so capacities run 0, 16, 48, 112 and repeated inserts seldom
    // copy it.
    const uint32_t extra = capacity_ + 16;
    const uint32_t capacity = capacity_ + extra;
    Entry* grown = allocateEntries(capacity);
    if (!grown)
        return false;
    // Half of the new room each to the gap and behind the last entry, so
    // that inserts here and appends at the end both find some.
    const uint32_t trailing = used_ - gapEnd_;
    // With records behind the gap, a table of 16 grows by 32 and gives 16 slots to each side.
    // Without any, the gap takes all 32.
    const uint32_t toGap = trailing ? extra / 2 : extra;
    slotsMoved(gapEnd_, gapEnd_ + toGap, trailing);
    // A table that has held no record yet has no slots to copy from.
    if (slots_) {
        std::memcpy(grown, slots_, sizeof(Entry) * gapStart_);
        std::memcpy(grown + gapEnd_ + toGap, slots_ + gapEnd_, sizeof(Entry) * trailing);
    }
    freeEntries(slots_);
    slots_ = grown;
    gapEnd_ += toGap;
    used_ += toGap;
    capacity_ = capacity;
    mergeSpareIntoGap();
    return true;
}

// Reserves the slot for a new record at index, growing the table when needed. The caller must fill
// it and raise count_; until then the slot bookkeeping is one ahead of the count.
uint32_t PDBFile::takeSlot(uint16_t index)
{
    // At the end while the gap is elsewhere: behind the last entry.
    if (index == count_ && gapStart_ < count_ && (used_ < capacity_ || growTable()))
        return used_++;
    // Also reached when growing for an append failed: the gap may still have room once it is moved
    // to the end.
    moveGap(index);
    if (gapSize() == 0 && !growTable())
        return NO_SLOT;
    // Growing leaves gapStart_ in place, so this is still the slot for index.
    return gapStart_++;
}

PDBFile::Entry* PDBFile::contiguousEntries()
{
    // With the gap behind the last record, slots and record numbers are the same from 0 to count_
    // - 1.
    moveGap(count_);
    return slots_;
}

void PDBFile::slotsMoved(uint32_t from, uint32_t to, uint32_t count)
{
    if (!uidIndexValid_)
        return;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t id = entryUniqueId(slots_[from + k]);
        // An id held by several records is indexed under one slot only; when that is a different
        // slot, there is nothing to update.
        if (id < uidIndex_.size() && uidIndex_[id] == from + k)
            uidIndex_[id] = to + k;
    }
}

bool PDBFile::buildUniqueIdIndex()
{
    uint32_t highest = 0;
    for (uint16_t i = 0; i < count_; ++i)
        highest = std::max(highest, entryUniqueId(*entryAt(i)));
    // The index is an array with a 32-bit slot per id up to the highest, so this limit caps it at
    // 4 MiB. Returning false sends the lookup to a scan.
    if (highest >= INDEXED_ID_LIMIT)
        return false;
    try {
        uidIndex_.assign(size_t(highest) + 1, NO_SLOT);
    } catch (const std::bad_alloc&) {
        uidIndex_.clear();
        return false;
    }
    // The first record of an id wins, as in a scan.
    duplicateIds_ = false;
    // Runs backwards so that an earlier record overwrites a later one with the same id. Finding
    // the place already taken is how duplicates are noticed.
    for (uint16_t i = count_; i-- > 0;) {
        uint32_t& slot = uidIndex_[entryUniqueId(*entryAt(i))];
        duplicateIds_ = duplicateIds_ || slot != NO_SLOT;
        slot = slotOf(i);
    }
    uidIndexValid_ = true;
    return true;
}

// Keeps the index current after an insert instead of rebuilding it. When the id is too large or
// memory is short, the index is dropped.
void PDBFile::recordInserted(uint16_t index, uint32_t added)
{
    if (!uidIndexValid_)
        return;
    if (added >= INDEXED_ID_LIMIT) {
        tableChanged();
        return;
    }
    if (added >= uidIndex_.size()) {
        try {
            uidIndex_.resize(size_t(added) + 1, NO_SLOT);
        } catch (const std::bad_alloc&) {
            tableChanged();
            return;
        }
    }
    uint32_t& slot = uidIndex_[added];
    if (slot != NO_SLOT) {
        // An id held twice keeps its first record.
        duplicateIds_ = true;
        // Turns the stored slot into a record number before comparing: with gapStart_ 3 and a gap
        // of 4, slot 9 is record 5. The new record takes over only if it comes earlier.
        if (slot < gapStart_ ? slot < index : slot - gapSize() < index)
            return;
    }
    slot = slotOf(index);
}

void PDBFile::recordDeleted(uint32_t slot, uint32_t gone)
{
    // An index entry naming another slot belongs to another record with the same id, which is
    // still there.
    if (!uidIndexValid_ || gone >= uidIndex_.size() || uidIndex_[gone] != slot)
        return;
    // Another record of the id, if any, is found by building again.
    if (duplicateIds_)
        tableChanged();
    else
        uidIndex_[gone] = NO_SLOT;
}

// Looks the id up in the index, building that first if needed. A hit is checked against the slot
// itself; a stale one causes one rebuild and a second try, and the scan at the end covers tables
// that cannot be indexed.
bool PDBFile::indexedUniqueId(uint32_t uniqueId, uint16_t* index)
{
    for (int pass = 0; pass < 2; ++pass) {
        if (!uidIndexValid_ && !buildUniqueIdIndex())
            break;
        const uint32_t slot = uniqueId < uidIndex_.size() ? uidIndex_[uniqueId] : NO_SLOT;
        // An absent id is believed without a scan. Code that changes the table must therefore
        // update the index or call tableChanged, or existing records would be reported missing.
        if (slot == NO_SLOT)
            return false;
        const bool inGap = slot >= gapStart_ && slot < gapEnd_;
        if (slot < used_ && !inGap && entryUniqueId(slots_[slot]) == uniqueId) {
            // Slots behind the gap are numbered higher than their records by the size of the gap.
            if (index)
                *index = uint16_t(slot < gapStart_ ? slot : slot - gapSize());
            return true;
        }
        tableChanged(); // out of date after all: build it again
    }
    // No index: a plain scan of the table.
    for (uint16_t i = 0; i < count_; ++i)
        if (entryUniqueId(*entryAt(i)) == uniqueId) {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

bool PDBFile::findUniqueId(uint32_t uniqueId, uint16_t* index)
{
    uniqueId &= PDB_UNIQUE_ID_MASK;
    if (inMemory())
        return indexedUniqueId(uniqueId, index);
    // On demand this costs a read per record up to the match. A record whose info cannot be read
    // is passed over.
    for (uint16_t i = 0; i < recordCount(); ++i) {
        uint32_t id = 0;
        if (recordInfo(i, nullptr, &id) && id == uniqueId) {
            if (index)
                *index = i;
            return true;
        }
    }
    return false;
}

void PDBFile::setName(const char* text)
{
    std::memset(header_.name, 0, PDB_NAME_SIZE);
    if (!text)
        return;
    // Stops one short of the field, so the name stays zero-terminated; longer text is cut. Null
    // gives an empty name.
    for (uint32_t i = 0; i + 1 < PDB_NAME_SIZE && text[i]; ++i)
        header_.name[i] = text[i];
}

bool PDBFile::setHeaderInfo(const uint16_t* attributes, const uint16_t* version, const uint32_t* modificationNumber,
                            const uint32_t* type, const uint32_t* creator)
{
    // A null argument leaves its field as it is. The change stays in memory until the header is
    // written back.
    if (attributes)
        header_.attributes = *attributes;
    if (version)
        header_.version = *version;
    if (modificationNumber)
        header_.modificationNumber = *modificationNumber;
    // Copied as raw bytes, in the same form setNew takes them.
    if (type)
        std::memcpy(header_.type, type, 4);
    if (creator)
        std::memcpy(header_.creator, creator, 4);
    return true;
}

bool PDBFile::headerInfo(uint16_t* attributes, uint16_t* version, uint32_t* modificationNumber, uint32_t* type,
                         uint32_t* creator)
{
    readHeaderInfo(header_, attributes, version, modificationNumber, type, creator);
    return true;
}

bool PDBFile::setDates(const uint32_t* created, const uint32_t* modified, const uint32_t* backedUp)
{
    if (created)
        header_.created = *created;
    if (modified)
        header_.modified = *modified;
    if (backedUp)
        header_.backedUp = *backedUp;
    return true;
}

bool PDBFile::dates(uint32_t* created, uint32_t* modified, uint32_t* backedUp)
{
    readDates(header_, created, modified, backedUp);
    return true;
}

uint16_t PDBFile::recordCount() const
{
    // A storage mode that is neither in memory nor on demand has no records to offer.
    return inMemory() || onDemand() ? count_ : 0;
}

bool PDBFile::volumeId(char* text, int32_t size, uint32_t* driveType)
{
    return volumeIdOfPath(file_.handle().osPath(), text, size, driveType);
}

} // namespace foundation
