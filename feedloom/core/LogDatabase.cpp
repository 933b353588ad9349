/*
 * Keeps a log in a sorted Palm database whose records begin with a kind byte: hosts, and items
 * that name their host by its unique id. A single comparison function defines the order, so a
 * search finds a record or the place where it belongs, and an iterator walks one kind as an
 * unbroken run. LogRecord holds a record locked while it is read or changed and tells the database
 * on release whether it was written to. Merging, exporting and removing are built on these, and
 * merging handles hosts before items because the items' host ids must be translated.
 */
#include "feedloom/core/LogDatabase.h"

#include "feedloom/core/PercentEncode.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace feedloom {

namespace {

constexpr int32_t ASCII_CODE_PAGE = 20105;

// Stored words have their most significant byte first, whatever the processor's order: 00 00 01 02
// reads as 258.
uint32_t readWord(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// This is the length the record claims in bytes 4 and 5, high byte first (01 04 gives 260). It may
// exceed what the record holds, so callers cut it down with available() or check it against the
// size.
uint32_t hostAddressLength(const uint8_t* data, uint32_t size)
{
    if (size < LOG_HOST_HEADER_SIZE)
        return 0;
    return uint32_t(data[4]) << 8 | data[5];
}

// Bytes from offset up to count, as many as the record holds.
uint32_t available(uint32_t size, uint32_t offset, uint32_t count)
{
    // Testing size against offset first keeps the unsigned subtraction from wrapping: size 3 with
    // offset 6 gives 0, size 10 with offset 6 and count 8 gives 4.
    return size <= offset ? 0 : std::min(size - offset, count);
}

int16_t sign(int v) { return int16_t(v < 0 ? -1 : v > 0 ? 1 : 0); }

// Bytes compare as signed values, so 0x80 (-128) comes before 0x41 (65). The stored records are
// searched in this order, so a change to unsigned would make searches miss existing records.
int16_t compareSignedBytes(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb, uint32_t count)
{
    const uint32_t n = std::min({na, nb, count});
    for (uint32_t i = 0; i < n; ++i) {
        const int d = int(int8_t(a[i])) - int(int8_t(b[i]));
        if (d)
            return sign(d);
    }
    // The shorter one (a truncated record) comes first.
    return sign(int(std::min(na, count)) - int(std::min(nb, count)));
}

// The three bytes after the kind decide first, as signed values; only when they are equal do the
// addresses count, and those compare unsigned.
int16_t compareHosts(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb)
{
    if (int16_t c = compareSignedBytes(a + 1, available(na, 1, 3), b + 1, available(nb, 1, 3), 3))
        return c;
    const uint32_t la = available(na, LOG_HOST_HEADER_SIZE, hostAddressLength(a, na));
    const uint32_t lb = available(nb, LOG_HOST_HEADER_SIZE, hostAddressLength(b, nb));
    const uint8_t* pa = a + LOG_HOST_HEADER_SIZE;
    const uint8_t* pb = b + LOG_HOST_HEADER_SIZE;
    const uint32_t n = std::min(la, lb);
    for (uint32_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return sign(int(pa[i]) - int(pb[i]));
        // Both bytes are zero here, so both addresses end and whatever follows the zero is
        // ignored.
        if (pa[i] == 0)
            return 0;
    }
    // With no difference in the common part, the shorter address sorts first.
    return sign(int(la) - int(lb));
}

struct ByteKey {
    const uint8_t* data;
    uint32_t size;
};

} // namespace

// An empty record counts as kind -1 and so sorts before all others. For items only the name field
// is compared: host id and counter take no part, so they can be rewritten in place without
// disturbing the order, and equal names match even under different hosts. Records of one other
// kind all compare equal.
int16_t compareLogRecords(const uint8_t* data1, uint32_t size1, const uint8_t* data2, uint32_t size2,
                          const uint8_t*, const uint8_t*, void*)
{
    const int k1 = size1 ? data1[0] : -1;
    const int k2 = size2 ? data2[0] : -1;
    if (k1 != k2)
        return sign(k1 - k2);
    if (k1 == LOG_KIND_HOST)
        return compareHosts(data1, size1, data2, size2);
    if (k1 == LOG_KIND_ITEM)
        return compareSignedBytes(data1 + 1, available(size1, 1, LOG_NAME_SIZE), data2 + 1,
                                  available(size2, 1, LOG_NAME_SIZE), LOG_NAME_SIZE);
    return 0;
}

// ---- LogRecord

LogRecord::LogRecord(LogDatabase& database, uint16_t index) : database_(database), index_(index)
{
    // If there is no database, the index is past the end or the lock fails, the object stays
    // unopened with size 0, and the accessors below then give zero or empty results.
    foundation::PalmDatabase* db = database.database();
    if (!db || index >= db->recordCount())
        return;
    handle_ = db->lockRecord(index);
    if (handle_) {
        data_ = handle_->data();
        size_ = data_ ? handle_->size() : 0;
    }
}

LogRecord::~LogRecord() { release(); }

void LogRecord::release()
{
    // Clearing the members afterwards makes a second call harmless, such as the destructor's after
    // an explicit release.
    if (handle_)
        database_.database()->releaseRecord(handle_, dirty_);
    handle_ = nullptr;
    data_ = nullptr;
    size_ = 0;
}

bool LogRecord::isWellFormed() const
{
    // The first comparison must come before the subtraction, which would otherwise wrap for a
    // short record. Bytes beyond the claimed address are accepted.
    if (kind() == LOG_KIND_HOST)
        return size_ >= LOG_HOST_HEADER_SIZE && size_ - LOG_HOST_HEADER_SIZE >= hostAddressLength(data_, size_);
    if (kind() == LOG_KIND_ITEM)
        return size_ >= LOG_ITEM_SIZE;
    return false;
}

uint32_t LogRecord::uniqueId() const
{
    // A failed look-up also gives 0, so 0 does not prove that the record carries that id.
    uint32_t id = 0;
    if (!database_.database()->recordInfo(index_, nullptr, &id))
        return 0;
    return id;
}

uint32_t LogRecord::hostId() const
{
    return size_ >= LOG_ITEM_SIZE ? readWord(data_ + LOG_ITEM_HOST_OFFSET) : 0;
}

uint32_t LogRecord::counter() const
{
    return size_ >= LOG_ITEM_SIZE ? readWord(data_ + LOG_ITEM_COUNTER_OFFSET) : 0;
}

// Counterpart of readWord for the two words of an item. The record is marked dirty only once all
// four bytes are written, and data_ is fetched again so that later reads use the handle's current
// bytes.
bool LogRecord::writeWord(uint32_t offset, uint32_t value)
{
    if (!handle_ || size_ < LOG_ITEM_SIZE)
        return false;
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    if (handle_->write(offset, bytes, 4) != 4)
        return false;
    dirty_ = true;
    data_ = handle_->data();
    return true;
}

bool LogRecord::setHostId(uint32_t id) { return writeWord(LOG_ITEM_HOST_OFFSET, id); }

bool LogRecord::setCounter(uint32_t value) { return writeWord(LOG_ITEM_COUNTER_OFFSET, value); }

foundation::String LogRecord::name() const
{
    foundation::String s;
    // A name ends at its first zero byte, at the end of the field or at the end of a truncated
    // record, so one that fills the field needs no terminator.
    const uint32_t n = available(size_, 1, LOG_NAME_SIZE);
    uint32_t length = 0;
    while (length < n && data_[1 + length] != 0)
        ++length;
    // With nothing to read, data_ may be null, so an empty literal is passed instead of a pointer
    // computed from it.
    s.assign(n ? data_ + 1 : reinterpret_cast<const uint8_t*>(""), length, ASCII_CODE_PAGE);
    return s;
}

uint32_t LogRecord::urlLength() const
{
    // A header claiming 300 bytes in a record with only 50 after the header gives 50.
    return available(size_, LOG_HOST_HEADER_SIZE, hostAddressLength(data_, size_));
}

foundation::String LogRecord::url() const
{
    foundation::String s;
    const uint32_t n = urlLength();
    s.assign(n ? data_ + LOG_HOST_HEADER_SIZE : reinterpret_cast<const uint8_t*>(""), n, ASCII_CODE_PAGE);
    return s;
}

// ---- LogRecordIterator

LogRecordIterator::LogRecordIterator(LogDatabase& database, uint16_t index, uint8_t kind)
    : database_(database), index_(index), kind_(kind)
{
    settle();
}

void LogRecordIterator::settle()
{
    foundation::PalmDatabase* db = database_.database();
    if (!db || index_ >= db->recordCount()) {
        atEnd_ = true;
        return;
    }
    // The record is locked only long enough to read its kind. Meeting another kind ends the walk,
    // which is right only because the sort order keeps each kind together.
    LogRecord record(database_, index_);
    atEnd_ = record.kind() != kind_;
}

void LogRecordIterator::next()
{
    if (atEnd_)
        return;
    // The index has 16 bits; one more step from 0xFFFF would wrap to 0 and start again at the
    // first record.
    if (index_ == 0xFFFF) {
        atEnd_ = true;
        return;
    }
    ++index_;
    settle();
}

// The caller owns the returned object and must delete it before the database goes away, since
// releasing the record goes through the database.
LogRecord* LogRecordIterator::current() { return atEnd_ ? nullptr : new LogRecord(database_, index_); }

// ---- LogDatabase

LogDatabase::LogDatabase(foundation::PalmDatabase* database, bool owns) : database_(database), owns_(owns) {}

LogDatabase::~LogDatabase() { close(); }

bool LogDatabase::close()
{
    if (closed_)
        return true;
    // Set before anything is written, so later calls return true whatever the first one returned.
    // A caller who needs to know whether the data was written must use the result of the first
    // call, as the destructor drops it.
    closed_ = true;
    if (!owns_ || !database_)
        return true;
    const bool written = database_->close();
    delete database_;
    database_ = nullptr;
    return written;
}

void LogDatabase::discardChanges()
{
    if (database_)
        database_->discardChanges();
}

bool LogDatabase::findHost(const uint8_t* key, uint32_t size, uint16_t* index)
{
    const uint8_t info[4] = {};
    *index = 0;
    // The index matters even when the result is false: merge() inserts at it, and hosts() and
    // items() start from it. The key's own kind byte selects the comparison, which is why findItem
    // can share this search.
    return database_ && database_->searchSorted(compareLogRecords, key, size, info, index, nullptr);
}

bool LogDatabase::findItem(const uint8_t* key, uint32_t size, uint16_t* index) { return findHost(key, size, index); }

bool LogDatabase::findHost(const LogRecord& key, uint16_t* index) { return findHost(key.data(), key.size(), index); }

bool LogDatabase::findItem(const LogRecord& key, uint16_t* index) { return findItem(key.data(), key.size(), index); }

LogRecordIterator LogDatabase::hosts()
{
    // Keys of one kind byte alone sort before every record of that kind,
    // whatever bytes follow in them.
    const uint8_t key[1] = {LOG_KIND_HOST};
    uint16_t index = 0;
    findHost(key, sizeof key, &index);
    return LogRecordIterator(*this, index, LOG_KIND_HOST);
}

LogRecordIterator LogDatabase::items()
{
    const uint8_t key[1] = {LOG_KIND_ITEM};
    uint16_t index = 0;
    findItem(key, sizeof key, &index);
    // If there are no items, the index lands on another kind or past the end, and the iterator
    // starts out finished.
    return LogRecordIterator(*this, index, LOG_KIND_ITEM);
}

namespace {

// A copy of the other record's bytes at index of the database; false when
// it cannot be made. The database's id seed may lag behind the ids its
// records hold (a log written elsewhere), so a taken id is replaced by one
// that is free: two hosts sharing an id would share their counters.
bool insertCopy(foundation::PalmDatabase* db, uint16_t index, const LogRecord& source, std::set<uint32_t>& usedIds)
{
    if (db->recordCount() >= foundation::PDB_MAX_RECORDS)
        return false;
    foundation::PDBRecord* handle = db->insertRecord(index, source.size());
    if (!handle)
        return false;
    const bool copied = handle->write(0, source.data(), source.size()) == source.size();
    // Released before the result is checked, so that a failed copy does not leave the record
    // locked.
    db->releaseRecord(handle, true);
    if (!copied)
        return false;
    uint32_t id = 0;
    if (!db->recordInfo(index, nullptr, &id))
        return false;
    if (usedIds.count(id)) {
        // The next id after the highest is tried first: with 5 and 9 in use, a second 9 becomes
        // 10. Past the mask it wraps to 0 and the loop moves up to the first free id.
        id = usedIds.empty() ? 0 : (*usedIds.rbegin() + 1) & foundation::PDB_UNIQUE_ID_MASK;
        while (usedIds.count(id))
            id = (id + 1) & foundation::PDB_UNIQUE_ID_MASK;
        if (!db->setRecordInfo(index, nullptr, &id))
            return false;
    }
    usedIds.insert(id);
    return true;
}

} // namespace

// Adds the other log's hosts and counts to this one. It stops at the first failure, and what was
// merged before that stays in this database.
bool LogDatabase::merge(LogDatabase& other)
{
    if (!database_ || !other.database_)
        return false;
    std::map<uint32_t, uint32_t> hostIds; // the other log's id -> this log's id
    std::set<uint32_t> usedIds;
    for (uint16_t i = 0; i < database_->recordCount(); ++i) {
        uint32_t id = 0;
        if (database_->recordInfo(i, nullptr, &id))
            usedIds.insert(id);
    }
    for (LogRecordIterator it = other.hosts(); !it.atEnd(); it.next()) {
        LogRecord theirs(other, it.index());
        if (!theirs.isOpen() || !theirs.isWellFormed())
            return false;
        // The key is the host part only: a trailing byte after the address
        // does not make a new host.
        const uint32_t keySize = LOG_HOST_HEADER_SIZE + theirs.urlLength();
        uint16_t index = 0;
        // Either way index now names this log's record for the host: the one found, or the copy
        // inserted at the position the search gave.
        if (!findHost(theirs.data(), keySize, &index) && !insertCopy(database_, index, theirs, usedIds))
            return false;
        uint32_t mine = 0;
        if (!database_->recordInfo(index, nullptr, &mine))
            return false;
        // If their host 7 is record id 12 here, items that refer to 7 are later pointed at 12.
        hostIds[theirs.uniqueId()] = mine;
    }
    for (LogRecordIterator it = other.items(); !it.atEnd(); it.next()) {
        LogRecord theirs(other, it.index());
        if (!theirs.isOpen() || !theirs.isWellFormed())
            return false;
        uint16_t index = 0;
        // Stays 0 for a newly inserted item, whose copy already carries the count. With 5 here and
        // 3 there the result is 8; a new item with 3 keeps 3.
        uint32_t added = 0;
        if (findItem(theirs.data(), 1 + LOG_NAME_SIZE, &index))
            added = theirs.counter();
        else if (!insertCopy(database_, index, theirs, usedIds))
            return false;
        LogRecord mine(*this, index);
        if (!mine.isWellFormed())
            return false;
        // Counters stop at their largest value rather than wrap round.
        const uint64_t sum = uint64_t(mine.counter()) + added;
        if (!mine.setCounter(uint32_t(std::min<uint64_t>(sum, 0xFFFFFFFFu))))
            return false;
        // The host reference is rewritten for items already present as well as for new ones. An
        // item whose host was not among the other log's hosts makes the merge fail.
        const auto host = hostIds.find(theirs.hostId());
        if (host == hostIds.end() || !mine.setHostId(host->second))
            return false;
    }
    return true;
}

// Returns a new string that the caller owns, or null if the host record is unusable. A host
// without items, or a style other than 0, 1 or 2, gives an empty string.
foundation::String* LogDatabase::exportHost(const LogRecord& host)
{
    if (!database_ || host.kind() != LOG_KIND_HOST || !host.isWellFormed())
        return nullptr;
    const uint32_t hostId = host.uniqueId();
    const uint8_t style = host.outputStyle();
    std::string text;
    for (LogRecordIterator it = items(); !it.atEnd(); it.next()) {
        LogRecord item(*this, it.index());
        if (!item.isWellFormed() || item.hostId() != hostId)
            continue;
        const foundation::String name = item.name();
        const std::string bytes(name.byteLength() ? reinterpret_cast<const char*>(name.data()) : "",
                                name.byteLength());
        const std::string count = std::to_string(item.counter());
        if (style == 0) {
            // The name goes inside a quoted attribute, so a quote or markup character in it must
            // be escaped or it would end the attribute early.
            std::string quoted;
            for (char c : bytes) {
                if (c == '"')
                    quoted += "&quot;";
                else if (c == '&')
                    quoted += "&amp;";
                else if (c == '<')
                    quoted += "&lt;";
                else if (c == '>')
                    quoted += "&gt;";
                else
                    quoted += c;
            }
            text += "<LOG AS=\"" + quoted + "\" COUNT=" + count + ">\r\n";
        } else if (style == 1 || style == 2) {
            // Every pair is followed by an ampersand, the last one too: counts of 3 for ad and 5
            // for top give ad=3&top=5&.
            text += percentEncode(bytes) + "=" + count + "&";
        }
    }
    auto* out = new foundation::String;
    out->assign(text.data(), uint32_t(text.size()), ASCII_CODE_PAGE);
    return out;
}

// Deletes the items that refer to the host; the host's own record stays. Indexes are collected
// first so that the iterator never walks a database that is being changed.
bool LogDatabase::removeHostItems(const LogRecord& host)
{
    if (!database_)
        return true;
    const uint32_t hostId = host.uniqueId();
    // By index, last first: a log from outside may repeat unique ids, and
    // a look-up by id could then take another record.
    std::vector<uint16_t> doomed;
    for (LogRecordIterator it = items(); !it.atEnd(); it.next()) {
        LogRecord item(*this, it.index());
        if (item.isWellFormed() && item.hostId() == hostId)
            doomed.push_back(it.index());
    }
    // Deleting moves later records down by one. With 3, 4 and 7 to go, removing 7 first leaves 3
    // and 4 valid, while removing 3 first would shift the other two.
    for (auto i = doomed.rbegin(); i != doomed.rend(); ++i)
        database_->deleteRecord(*i);
    return true;
}

} // namespace feedloom
