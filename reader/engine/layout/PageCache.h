// The engine's page records and its two laid-out pages: the first page's
// record (always at hand), up to 16 other records replaced least recently
// used first, and two slots. Every use of a record or slot stamps it from
// one counter.
#pragma once

#include "reader/engine/page/PageRecord.h"

#include <cstdint>
#include <memory>

namespace engine {

class PageCache {
public:
    static constexpr uint32_t CAPACITY = 16;
    static constexpr uint32_t SLOT_COUNT = 2;

    PageCache() = default;
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    uint32_t nextStamp() { return useCounter_++; }
    uint16_t nextId() { return nextId_++; }
    // A new document: counters from 0, the first page's record reset.
    void restart();

    // Pages below 1 are never found; page 1 is the first page's record,
    // found once the head scan filled it. A found record is stamped.
    bool findRecord(int32_t page, PageRecord*& out);
    bool findRecordWithId(int32_t page, uint16_t id, PageRecord*& out);
    // The cached record starting at start (stamped), else null.
    PageRecord* findByStart(uint32_t start);

    // Moves the record in: over the record of its page when there is one,
    // else into a free place, else over the least recently used. A slot
    // left showing a record that changed is cleared. Page 1 is never cached
    // (true); false only when an empty cache cannot grow.
    bool cacheRecord(PageRecord& record);

    // The slot with the smaller stamp (a slot without record first),
    // cleared. Its list's blocks go to spare when given, emptied.
    uint32_t takeSlot(DisplayList* spare = nullptr);
    // The slot showing that page, else null.
    PageSlot* findSlot(int32_t page);
    // The slot with that record's page laid out in it, else null.
    PageSlot* slotShowing(const PageRecord* record);
    void clearSlots();
    // Clears the slots with content; true when one had any.
    bool clearUsedSlots();

    // Every cached record destroyed (the first page's record reset).
    void dropAll();
    uint32_t count() const { return count_; }
    PageRecord& record(uint32_t i) { return *records_[i]; }

    PageRecord firstPage;
    bool headScanned = false;
    PageSlot slots[SLOT_COUNT];

private:
    bool grow();
    void clearSlotsShowing(const PageRecord* record);

    std::unique_ptr<PageRecord> records_[CAPACITY];
    uint32_t count_ = 0;
    uint32_t allocated_ = 0;
    uint32_t useCounter_ = 0;
    uint16_t nextId_ = 0;
};

} // namespace engine
