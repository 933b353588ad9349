// The usage log: a Palm database ("LogF"/"ZEVO") of host records (kind 0:
// output style and upload address) and 41-byte item records (kind 1: a
// counted name, the unique id of its host record, a counter), sorted by
// kind and then by address or name. Everything is read bounds-checked: a
// record shorter than its kind's layout is malformed, and a merge that
// meets one fails without reading past it.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

enum : uint8_t { LOG_KIND_HOST = 0, LOG_KIND_ITEM = 1 };

enum : uint32_t {
    LOG_HOST_HEADER_SIZE = 6,
    LOG_NAME_SIZE = 32,
    LOG_ITEM_SIZE = 41,
    LOG_ITEM_HOST_OFFSET = 33,
    LOG_ITEM_COUNTER_OFFSET = 37,
};

class LogDatabase;

// One record locked for reading and writing; given back by release (or
// the destructor).
class LogRecord {
public:
    LogRecord(LogDatabase& database, uint16_t index);
    ~LogRecord();
    LogRecord(const LogRecord&) = delete;
    LogRecord& operator=(const LogRecord&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    uint16_t index() const { return index_; }
    const uint8_t* data() const { return data_; }
    uint32_t size() const { return size_; }
    int kind() const { return size_ ? data_[0] : -1; }
    // Long enough for its kind's layout: a host holds its whole address,
    // an item its 41 bytes.
    bool isWellFormed() const;

    uint32_t uniqueId() const;
    // Item fields; 0 on a malformed record, and setters refuse it.
    uint32_t hostId() const;
    bool setHostId(uint32_t id);
    uint32_t counter() const;
    bool setCounter(uint32_t value);
    // The item's name (up to its first zero, at most 32 bytes), code page 20105.
    foundation::String name() const;
    // Host fields.
    uint8_t outputStyle() const { return size_ > 2 ? data_[2] : 0; }
    foundation::String url() const;
    uint32_t urlLength() const;

    void release();

private:
    bool writeWord(uint32_t offset, uint32_t value);

    LogDatabase& database_;
    uint16_t index_;
    foundation::PDBRecord* handle_ = nullptr;
    const uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    bool dirty_ = false;
};

// Consecutive records of one kind from a start index.
class LogRecordIterator {
public:
    LogRecordIterator(LogDatabase& database, uint16_t index, uint8_t kind);
    bool atEnd() const { return atEnd_; }
    void next();
    // A new record for the current index; the caller owns it.
    LogRecord* current();
    uint16_t index() const { return index_; }

private:
    void settle();

    LogDatabase& database_;
    uint16_t index_;
    bool atEnd_ = false;
    uint8_t kind_;
};

class LogDatabase {
public:
    foundation::ErrorState errors;

    // With owns, the database is closed (written back) and destroyed with
    // this object.
    LogDatabase(foundation::PalmDatabase* database, bool owns);
    ~LogDatabase();
    LogDatabase(const LogDatabase&) = delete;
    LogDatabase& operator=(const LogDatabase&) = delete;

    foundation::PalmDatabase* database() const { return database_; }
    // Writes an owned database back and closes it; false when the write-back
    // failed. Later calls and the destructor do nothing more.
    bool close();
    void discardChanges();

    LogRecordIterator hosts();
    LogRecordIterator items();

    // True with the index when found, else false with the insert position.
    // Only the key's bytes count.
    bool findHost(const LogRecord& key, uint16_t* index);
    bool findItem(const LogRecord& key, uint16_t* index);
    bool findHost(const uint8_t* key, uint32_t size, uint16_t* index);
    bool findItem(const uint8_t* key, uint32_t size, uint16_t* index);

    // Adds the other log's hosts (by address) and items (by name, counters
    // added, host ids turned into this log's ids). False at the first
    // failure (an insertion, a malformed record, an item whose host the
    // other log lacks); what changed before stays changed.
    bool merge(LogDatabase& other);
    // The text of one host's counters in its output style; null on a
    // malformed host record. The caller owns it.
    foundation::String* exportHost(const LogRecord& host);
    // Deletes every item of that host; the host record stays.
    bool removeHostItems(const LogRecord& host);

private:
    foundation::PalmDatabase* database_;
    bool owns_;
    bool closed_ = false;
};

// Record order of the log (kind, then the host key or the item name);
// a record shorter than its layout compares by the bytes it has.
int16_t compareLogRecords(const uint8_t* data1, uint32_t size1, const uint8_t* data2, uint32_t size2,
                          const uint8_t* info1, const uint8_t* info2, void* userData);

} // namespace feedloom
