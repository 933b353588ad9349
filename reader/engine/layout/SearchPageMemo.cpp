/*
 * Remembers pages laid out during searches so that the same layout need not be done twice. A page
 * is found again by comparing the inputs stored with it: parser state, open elements, style,
 * settings, frame and carried items. keep stores a result at the front of the list and find moves
 * a hit there, so the entry dropped at capacity is the least recently used. The start position
 * need not match if the page shows no sign of depending on it.
 */
#include "reader/engine/layout/SearchPageMemo.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace engine {

namespace {

bool sameBytes(const foundation::ByteStream& a, const foundation::ByteStream& b)
{
    const uint32_t n = a.size();
    if (n != b.size())
        return false;
    // The two streams may break their storage at different places, so each step compares only the
    // shorter contiguous run. With runs of 100 and 60 bytes, 60 are compared and both are looked
    // up again at offset 60.
    for (uint32_t i = 0; i < n;) {
        uint32_t runA = 0, runB = 0;
        const uint8_t* pa = a.bytes().contiguousAt(i, &runA);
        const uint8_t* pb = b.bytes().contiguousAt(i, &runB);
        const uint32_t run = std::min(std::min(runA, runB), n - i);
        // A zero run counts as a difference, since i would otherwise never advance.
        if (!pa || !pb || run == 0 || std::memcmp(pa, pb, run) != 0)
            return false;
        i += run;
    }
    return true;
}

} // namespace

// A null list equals an empty one. Entries match by kind and position, and text runs by their
// bytes as well.
bool sameCarriedItems(const DisplayList* a, const DisplayList* b)
{
    const uint32_t n = a ? a->entryCount() : 0;
    if (n != (b ? b->entryCount() : 0))
        return false;
    // Text runs are numbered apart from entries, so this counts only the runs met so far.
    uint32_t runs = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const DisplayListEntry p = a->entry(i), q = b->entry(i);
        if (p.kind != q.kind || p.position != q.position)
            return false;
        if (p.kind == ITEM_TEXT_RUN) {
            const foundation::ByteString &s = a->textRun(runs).text, &t = b->textRun(runs).text;
            ++runs;
            if (s.length() != t.length() || (s.length() && std::memcmp(s.data(), t.data(), s.length()) != 0))
                return false;
        }
    }
    return true;
}

namespace {

bool sameSettings(const PageSettings& a, const PageSettings& b)
{
    return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

} // namespace

bool SearchLayoutFrame::operator==(const SearchLayoutFrame& o) const
{
    if (source != o.source || canvas != o.canvas || columnCount != o.columnCount || fontSize != o.fontSize)
        return false;
    // Every slot is compared, also those past columnCount, so callers must fill unused ones alike.
    for (int32_t i = 0; i < MAX_COLUMNS; ++i) {
        const foundation::Rect &a = columns[i], &b = o.columns[i];
        if (a.x != b.x || a.y != b.y || a.width != b.width || a.height != b.height)
            return false;
    }
    return true;
}

bool SearchPageMemo::eligible(const PageRecord& record)
{
    return record.tableOffsets.count() == 0;
}

const SearchPageLayout* SearchPageMemo::find(const PageRecord& record, const SearchLayoutFrame& frame)
{
    if (!eligible(record))
        return nullptr;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry& e = **it;
        const bool carries = (e.carried && e.carried->entryCount()) || (record.carried && record.carried->entryCount());
        if (e.start != record.start && carries)
            continue;
        // From another start, a page is reused only if it moved on by more than a byte: for a
        // record at 100, a next start of 101 is refused and 102 passes. The 64-bit sum keeps the +
        // 1 from wrapping.
        if (e.start != record.start &&
            (e.layout.stalled || !e.layout.more || e.layout.next.start <= uint64_t{record.start} + 1))
            continue;
        // A stalled layout serves only the search that stored it.
        if (e.layout.stalled && e.search != search_)
            continue;
        if (e.endsAt != record.endsAt || !(e.frame == frame) || !sameSettings(e.settings, record.settings) ||
            !sameElementStyle(e.style, record.style) || !sameBytes(e.parserState, record.parserState) ||
            !e.elements.sameAs(record.elements) ||
            !sameCarriedItems(e.carried && e.carried->entryCount() ? e.carried.get() : nullptr,
                         record.carried && record.carried->entryCount() ? record.carried.get() : nullptr))
            continue;
        // The entry is taken out before erase, which would destroy it. Only the pointer moves, so
        // the layout's address stays the same until the entry is dropped.
        std::unique_ptr<Entry> used = std::move(*it);
        entries_.erase(it);
        entries_.push_front(std::move(used));
        return &entries_.front()->layout;
    }
    return nullptr;
}

void SearchPageMemo::keep(PageRecord& before, const SearchLayoutFrame& frame, const DisplayList& list,
                          const PageSettings& settingsAfter, const PageRecord* next, bool stalled, bool stopped)
{
    // A page with objects changed them. One whose next page begins at most
    // a byte past its start may owe that to its start; a last page that
    // did not move on is rare.
    if (!eligible(before) || list.storeCount(ITEM_OBJECT) > 0 || (stalled && !next) ||
        (!stalled && next && next->start <= uint64_t{before.start} + 1))
        return;
    // Running out of memory here just means the page isn't remembered, and the record is still
    // intact.
    std::unique_ptr<Entry> e(new (std::nothrow) Entry);
    if (!e)
        return;
    e->start = before.start;
    e->endsAt = before.endsAt;
    e->style = before.style;
    e->settings = before.settings;
    e->frame = frame;
    // From here on the record gives up its contents, even if a copy below fails, so the caller
    // must be done with it.
    e->parserState.takeFrom(before.parserState);
    e->elements.takeFrom(before.elements);
    if (before.carried && before.carried->entryCount())
        e->carried = std::move(before.carried);
    e->layout.settings = settingsAfter;
    e->layout.stalled = stalled;
    e->layout.stopped = stopped;
    e->search = search_;
    e->layout.more = next != nullptr;
    // A clone may succeed yet lack its carried list, hence the extra check. On failure the new
    // entry is discarded before any older one is evicted.
    if (!e->layout.list.copyFrom(list) ||
        (next && (!e->layout.next.cloneFrom(*next) || bool(next->carried) != bool(e->layout.next.carried))))
        return;
    // The stored copy keeps no pointer to page settings; those after the page are in
    // layout.settings.
    e->layout.list.pageSettings = nullptr;
    if (entries_.size() >= CAPACITY)
        entries_.pop_back();
    entries_.push_front(std::move(e));
}

} // namespace engine
