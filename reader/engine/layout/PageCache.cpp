/*
 * Keeps page records and laid-out slots for reuse, found by page number, by number and id, or by
 * start position. A successful record lookup stamps the record from a shared counter, and the
 * smallest stamp decides what is replaced next, for records and slots alike. Slots point at
 * records, so replacing or dropping cached records also clears the slots that would show the wrong
 * page.
 */
#include "reader/engine/layout/PageCache.h"

#include "foundation/core/Memory.h"

#include <new>

namespace engine {

namespace {
constexpr uint32_t BLOCK = 4; // records are made four at a time
}

void PageCache::restart()
{
    firstPage.reset();
    headScanned = false;
    useCounter_ = 0;
    nextId_ = 0;
}

bool PageCache::findRecord(int32_t page, PageRecord*& out)
{
    if (page < 1)
        return false;
    if (page == 1) {
        // The record is stamped and out is set even when the head is not scanned yet and the
        // result is false.
        firstPage.useStamp = nextStamp();
        out = &firstPage;
        return headScanned;
    }
    for (uint32_t i = 0; i < count_; ++i) {
        if (records_[i]->page == page) {
            records_[i]->useStamp = nextStamp();
            out = records_[i].get();
            return true;
        }
    }
    return false;
}

bool PageCache::findRecordWithId(int32_t page, uint16_t id, PageRecord*& out)
{
    if (page < 1)
        return false;
    // The id is not compared for page 1, which has a single record.
    if (page == 1)
        return findRecord(page, out);
    for (uint32_t i = 0; i < count_; ++i) {
        if (records_[i]->page == page && records_[i]->id == id) {
            records_[i]->useStamp = nextStamp();
            out = records_[i].get();
            return true;
        }
    }
    return false;
}

PageRecord* PageCache::findByStart(uint32_t start)
{
    for (uint32_t i = 0; i < count_; ++i) {
        // Records numbered below 1 are passed over, and the first page's record is not searched.
        if (records_[i]->page >= 1 && records_[i]->start == start) {
            records_[i]->useStamp = nextStamp();
            return records_[i].get();
        }
    }
    return nullptr;
}

bool PageCache::grow()
{
    if (count_ < allocated_)
        return true;
    if (allocated_ >= CAPACITY || !foundation::allocationAllowed(sizeof(PageRecord) * BLOCK))
        return false;
    for (uint32_t i = 0; i < BLOCK; ++i) {
        records_[allocated_ + i].reset(new (std::nothrow) PageRecord());
        if (!records_[allocated_ + i]) {
            // A failed block is given back whole, so allocated_ stays a multiple of four and the
            // next try starts at the same index.
            for (uint32_t j = 0; j < i; ++j)
                records_[allocated_ + j].reset();
            return false;
        }
    }
    allocated_ += BLOCK;
    return true;
}

void PageCache::clearSlotsShowing(const PageRecord* record)
{
    for (PageSlot& slot : slots) {
        if (slot.record == record)
            slot.clear();
    }
}

bool PageCache::cacheRecord(PageRecord& record)
{
    if (record.page == 1)
        return true;
    int32_t oldest = -1;
    for (uint32_t i = 0; i < count_; ++i) {
        PageRecord& cached = *records_[i];
        if (cached.page == record.page) {
            for (PageSlot& slot : slots) {
                // Compared before the move below, since the slot may point at the very record
                // about to be overwritten. A slot whose record compares equal keeps its layout.
                if (slot.record && slot.record->page == record.page && slot.record->compare(record) != 0)
                    slot.clear();
            }
            cached.moveFrom(record);
            return true;
        }
        if (oldest < 0 || cached.useStamp < records_[static_cast<uint32_t>(oldest)]->useStamp)
            oldest = static_cast<int32_t>(i);
    }
    // When growing fails, the least recently used record is replaced just as in a full cache.
    if (count_ < CAPACITY && grow()) {
        records_[count_]->reset();
        records_[count_]->moveFrom(record);
        ++count_;
        return true;
    }
    if (oldest < 0)
        return false;
    // The slot showing the record replaced would show another page's.
    PageRecord& victim = *records_[static_cast<uint32_t>(oldest)];
    clearSlotsShowing(&victim);
    victim.moveFrom(record);
    return true;
}

uint32_t PageCache::takeSlot(DisplayList* spare)
{
    uint32_t chosen = 0;
    // With stamps 7 and 5 the second slot is taken; equal stamps or two slots without records give
    // the first.
    if (slots[0].record && (!slots[1].record || slots[1].record->useStamp < slots[0].record->useStamp))
        chosen = 1;
    if (spare) {
        spare->takeFrom(slots[chosen].list);
        spare->clearKeepingBlocks();
    }
    slots[chosen].clear();
    return chosen;
}

PageSlot* PageCache::findSlot(int32_t page)
{
    for (PageSlot& slot : slots) {
        if (slot.record && slot.record->page == page)
            return &slot;
    }
    return nullptr;
}

PageSlot* PageCache::slotShowing(const PageRecord* record)
{
    for (PageSlot& slot : slots) {
        // A slot that has its record set but an empty list does not count as laid out.
        if (slot.record == record && slot.list.entryCount() > 0)
            return &slot;
    }
    return nullptr;
}

void PageCache::clearSlots()
{
    for (PageSlot& slot : slots)
        slot.clear();
}

bool PageCache::clearUsedSlots()
{
    bool any = false;
    for (PageSlot& slot : slots) {
        if (slot.isInUse()) {
            slot.clear();
            any = true;
        }
    }
    return any;
}

void PageCache::dropAll()
{
    clearSlots();
    firstPage.reset();
    for (uint32_t i = 0; i < count_; ++i)
        records_[i]->reset();
    // The record objects stay allocated and allocated_ is kept, so later records fill them without
    // new memory.
    count_ = 0;
}

} // namespace engine
