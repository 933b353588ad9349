// The per-user usage log "zevobook.ktl" (a Palm database of type "LogF",
// creator "ZEVO"): hosts that books declare with LOGHOST, and one counter per
// logged element text. The web-content program merges and uploads the same
// file, so the record layouts are fixed. The log also keeps the reader's one
// saved-items list (the cart).
//
// Host record: kind 0, 0, output style, 0, URL length (u16 BE), URL bytes.
// Item record (41 bytes): kind 1, 32 name bytes (zero-padded), host record
// id (u32 BE), counter (u32 BE). Records are kept sorted.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace foundation {
class AppFiles;
class PalmDatabase;
} // namespace foundation

namespace engine {

constexpr uint32_t LOG_PREFIX_SIZE = 10;
constexpr uint32_t LOG_ITEM_NAME_SIZE = 32;
constexpr uint32_t LOG_ITEM_RECORD_SIZE = 41;
constexpr uint32_t LOG_HOST_HEADER_SIZE = 6;
constexpr uint8_t LOG_DEFAULT_OUTPUT_STYLE = 2;

struct LogHostDefinition {
    foundation::ByteString url;
    foundation::ByteString prefix;
    uint8_t reserved = 0;
    uint8_t outputStyle = LOG_DEFAULT_OUTPUT_STYLE;
};

// The saved-items list: distinct texts in the order added.
class CartList {
public:
    explicit CartList(const foundation::ByteString& listName);

    // False only when memory is short; a text already listed is not added
    // again (and answers true).
    bool addEntry(const foundation::ByteString& text);
    bool removeEntry(uint32_t index);
    void clearEntries() { entries.clear(); }

    foundation::ByteString name;
    std::vector<foundation::ByteString> entries;
};

class InteractionLog {
public:
    // The log in the application-data folder; null when the path cannot be
    // made or the database cannot be opened.
    static std::unique_ptr<InteractionLog> open(const foundation::AppFiles& appFiles);
    static std::unique_ptr<InteractionLog> openLog(const foundation::String& path);
    // Writes the log back.
    ~InteractionLog();
    InteractionLog(const InteractionLog&) = delete;
    InteractionLog& operator=(const InteractionLog&) = delete;

    // Forgets the hosts of the last book; their records stay in the file.
    void clearHosts() { hosts_.clear(); }
    // Only http and https hosts are kept. The record is shared by equal
    // definitions; the in-memory entry is added each time.
    void addHost(const LogHostDefinition& definition);
    // One activation of an element text, under the host with the longest
    // matching prefix (the first registered on a tie).
    void countItem(const foundation::ByteString& text);
    // The one list; made with this name on the first call.
    CartList* cartList(const foundation::ByteString& name);

    uint32_t hostCount() const { return uint32_t(hosts_.size()); }
    foundation::PalmDatabase* database() const { return database_; }

private:
    struct HostEntry {
        char prefix[LOG_PREFIX_SIZE];
        uint32_t prefixLength;
        uint32_t recordId;
    };

    explicit InteractionLog(foundation::PalmDatabase* database) : database_(database) {}
    // Finds the record or inserts it; false when it can be neither.
    bool findOrInsert(const std::vector<uint8_t>& record, uint16_t& index, bool& inserted);

    std::vector<HostEntry> hosts_;
    foundation::PalmDatabase* database_ = nullptr;
    std::unique_ptr<CartList> cart_;
};

} // namespace engine
