// The usage log: sorted host and item records found by binary search and
// counted in place. Every failure silently drops the registration or the
// count. A log file that does not load is moved aside as ".bad" by the
// database layer and a new one begun, so counts are never lost by writing
// an empty log over it.
#include "reader/engine/library/InteractionLog.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/stores/AppFiles.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

using foundation::ByteString;
using foundation::PalmDatabase;
using foundation::PDBRecord;

namespace {

constexpr uint8_t KIND_HOST = 0;
constexpr uint8_t KIND_ITEM = 1;
// Read and write, open always (15); a new log is the user's alone.
constexpr uint32_t LOG_OPEN_FLAGS = 15 | foundation::FILE_PRIVATE;

int16_t sign(int v) { return int16_t(v < 0 ? -1 : v > 0 ? 1 : 0); }

// Signed byte order over the bytes both records have, then the shorter first.
int16_t compareSignedBytes(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb)
{
    // Bytes count as signed, so 0xE9 (-23) sorts before 'A' (65). Searching in unsigned order
    // would miss stored names that hold bytes from 0x80 up.
    for (uint32_t i = 0; i < std::min(na, nb); ++i)
        if (a[i] != b[i])
            return sign(int(int8_t(a[i])) - int(int8_t(b[i])));
    return sign(int(na) - int(nb));
}

uint32_t urlLength(const uint8_t* record, uint32_t size)
{
    if (size < LOG_HOST_HEADER_SIZE)
        return 0;
    // The stored length is capped to the bytes really there: a stored 50 in a 26-byte record gives
    // 20.
    return std::min<uint32_t>(foundation::readU16BE(record + 4), size - LOG_HOST_HEADER_SIZE);
}

// Order of the records in the file. For items just the name counts; the host id and counter behind
// it are left out, so a new record with counter 1 finds the stored one whatever its count has
// reached.
int16_t compareLogRecords(const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb, const uint8_t*, const uint8_t*,
                          void*)
{
    if (!na || !nb)
        return sign(int(na) - int(nb));
    if (a[0] != b[0])
        return sign(int(a[0]) - int(b[0]));
    if (a[0] == KIND_ITEM)
        return compareSignedBytes(a + 1, std::min(na - 1, LOG_ITEM_NAME_SIZE), b + 1,
                                  std::min(nb - 1, LOG_ITEM_NAME_SIZE));
    // Bytes 1 to 3 include the output style, so one URL declared with two styles makes two host
    // records. Without a full header on both sides there is no URL to read, and these bytes decide
    // alone.
    int16_t head = compareSignedBytes(a + 1, std::min(na - 1, 3u), b + 1, std::min(nb - 1, 3u));
    if (head || na < LOG_HOST_HEADER_SIZE || nb < LOG_HOST_HEADER_SIZE)
        return head;
    const uint32_t la = urlLength(a, na), lb = urlLength(b, nb);
    const uint8_t* ua = a + LOG_HOST_HEADER_SIZE;
    const uint8_t* ub = b + LOG_HOST_HEADER_SIZE;
    // As NUL-terminated texts over the shorter length.
    for (uint32_t i = 0; i < std::min(la, lb); ++i) {
        // URL bytes compare unsigned, unlike the signed bytes of the header and of item names.
        if (ua[i] != ub[i])
            return sign(int(ua[i]) - int(ub[i]));
        if (!ua[i])
            return 0;
    }
    return sign(int(la) - int(lb));
}

bool isWebUrl(const ByteString& url)
{
    ByteString lower;
    if (!lower.appendBytes(url.data(), std::min<uint32_t>(url.length(), 8)) || !lower.toLower())
        return false;
    std::string_view v = lower.view();
    return v.starts_with("http://") || v.starts_with("https://");
}

} // namespace

CartList::CartList(const ByteString& listName)
{
    if (!listName.isEmpty())
        name.appendBytes(listName.data(), listName.length());
}

bool CartList::addEntry(const ByteString& text)
{
    for (const ByteString& e : entries)
        if (e.compare(text.data(), text.length(), false) == 0)
            return true;
    ByteString copy;
    if (!text.isEmpty() && !copy.appendBytes(text.data(), text.length()))
        return false;
    try {
        entries.push_back(copy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CartList::removeEntry(uint32_t index)
{
    if (index >= entries.size())
        return false;
    entries.erase(entries.begin() + index);
    return true;
}

std::unique_ptr<InteractionLog> InteractionLog::open(const foundation::AppFiles& appFiles)
{
    foundation::String path;
    if (!appFiles.interactionLogPath(path))
        return nullptr;
    return openLog(path);
}

std::unique_ptr<InteractionLog> InteractionLog::openLog(const foundation::String& path)
{
    PalmDatabase* database = foundation::openPalmDatabase(path, LOG_OPEN_FLAGS, foundation::pdbTag("ZEVO"),
                                                          foundation::pdbTag("LogF"));
    if (!database)
        return nullptr;
    return std::unique_ptr<InteractionLog>(new InteractionLog(database));
}

InteractionLog::~InteractionLog()
{
    if (database_)
        foundation::closePalmDatabase(database_);
}

bool InteractionLog::findOrInsert(const std::vector<uint8_t>& record, uint16_t& index, bool& inserted)
{
    static const uint8_t noInfo[4] = {};
    inserted = false;
    // The search leaves in index the match or, on a miss, the place where the record belongs.
    // Inserting exactly there keeps the order that the next binary search relies on.
    if (database_->searchSorted(compareLogRecords, record.data(), uint32_t(record.size()), noInfo, &index, nullptr))
        return true;
    PDBRecord* handle = database_->insertRecord(index, uint32_t(record.size()));
    if (!handle)
        return false;
    const bool written = handle->write(0, record.data(), uint32_t(record.size())) == record.size();
    database_->releaseRecord(handle, false);
    // A record that was not fully written has to go, since its wrong bytes could sit out of order
    // among the sorted ones.
    if (!written) {
        database_->deleteRecord(index);
        return false;
    }
    inserted = true;
    return true;
}

// Finds or inserts the host record, then remembers its id with the prefix for countItem. URLs over
// 0xFFFF bytes are turned down because the length field has two bytes.
void InteractionLog::addHost(const LogHostDefinition& definition)
{
    // Usage counts go only to web hosts; confirming a host is the uploader's.
    if (!database_ || !isWebUrl(definition.url) || definition.url.length() > 0xFFFF)
        return;
    try {
        // Room is made before the database is touched, so the push_back at the end cannot run out
        // of memory after the record is written.
        hosts_.reserve(hosts_.size() + 1);
        std::vector<uint8_t> record(LOG_HOST_HEADER_SIZE + definition.url.length(), 0);
        record[0] = KIND_HOST;
        record[2] = definition.outputStyle;
        foundation::writeU16BE(record.data() + 4, uint16_t(definition.url.length()));
        if (definition.url.length())
            std::memcpy(record.data() + LOG_HOST_HEADER_SIZE, definition.url.data(), definition.url.length());
        uint16_t index = 0;
        bool inserted = false;
        uint32_t id = 0;
        // Items refer to the host by record id, because its index shifts when later records are
        // inserted before it.
        if (!findOrInsert(record, index, inserted) || !database_->recordInfo(index, nullptr, &id))
            return;
        HostEntry entry{};
        // A prefix is cut to 10 bytes, and an empty one matches every text in countItem.
        entry.prefixLength = std::min(definition.prefix.length(), LOG_PREFIX_SIZE);
        if (entry.prefixLength)
            std::memcpy(entry.prefix, definition.prefix.data(), entry.prefixLength);
        entry.recordId = id;
        hosts_.push_back(entry);
    } catch (const std::bad_alloc&) {
    }
}

void InteractionLog::countItem(const ByteString& text)
{
    if (!database_ || text.isEmpty())
        return;
    ByteString trimmed = text;
    trimmed.trim(true, true);
    if (trimmed.isEmpty())
        return;
    // With the prefixes "", "ab" and "abc" registered, "abcd" goes to the host of "abc".
    const HostEntry* host = nullptr;
    for (const HostEntry& h : hosts_) {
        if (h.prefixLength > trimmed.length() || std::memcmp(h.prefix, trimmed.data(), h.prefixLength) != 0)
            continue;
        if (!host || h.prefixLength > host->prefixLength)
            host = &h;
    }
    if (!host)
        return;
    // The kind is at 0, the name at 1 to 32, the host id at 33 and the counter at 37. Longer texts
    // that begin with the same 32 bytes share a counter.
    std::vector<uint8_t> record(LOG_ITEM_RECORD_SIZE, 0);
    record[0] = KIND_ITEM;
    std::memcpy(record.data() + 1, trimmed.data(), std::min(trimmed.length(), LOG_ITEM_NAME_SIZE));
    foundation::writeU32BE(record.data() + 33, host->recordId);
    foundation::writeU32BE(record.data() + 37, 1);
    uint16_t index = 0;
    bool inserted = false;
    // A fresh record already carries counter 1, so this activation is counted; a record found in
    // the file still needs the increment below.
    if (!findOrInsert(record, index, inserted) || inserted)
        return;
    PDBRecord* handle = database_->getRecord(index, true);
    if (!handle)
        return;
    // A shorter record has no complete counter at 37 to 40 and is left as it is.
    if (handle->size() >= LOG_ITEM_RECORD_SIZE) {
        // The counter stops at its largest value instead of wrapping to 0.
        uint32_t count = foundation::readU32BE(handle->data() + 37);
        if (count != UINT32_MAX) {
            uint8_t bytes[4];
            foundation::writeU32BE(bytes, count + 1);
            // Overwrites just the four counter bytes, which take no part in the order, so the
            // record can stay where it is.
            handle->write(37, bytes, 4);
        }
    }
    database_->releaseRecord(handle, false);
}

CartList* InteractionLog::cartList(const ByteString& name)
{
    // A later call with another name gets the same list under its first name. The log owns it, so
    // the pointer ends with the log.
    if (!cart_) {
        try {
            cart_ = std::make_unique<CartList>(name);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return cart_.get();
}

} // namespace engine
