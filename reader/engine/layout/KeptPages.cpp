/*
 * Holds copies of page records in a map by start, and a second map that leads from the start of a
 * following page back to the page before it. Keeping a page fills both maps and the running length
 * sum, and forgetting one takes its share out of each, so the mean length needs no walk. Lookups
 * change nothing.
 */
#include "reader/engine/layout/KeptPages.h"

#include <cstdint>
#include <iterator>
#include <new>

namespace engine {

void KeptPages::clear()
{
    byStart_.clear();
    startOfNext_.clear();
    lengthSum_ = 0;
    lengths_ = 0;
}

void KeptPages::forget(std::map<uint32_t, std::unique_ptr<KeptPage>>::iterator at)
{
    const KeptPage& page = *at->second;
    if (page.next != PageRecord::NO_END) {
        auto link = startOfNext_.find(page.next);
        // Two pages can name the same next start, and the one kept later owns the link. A link
        // that leads elsewhere must stay.
        if (link != startOfNext_.end() && link->second == at->first)
            startOfNext_.erase(link);
        // The same test as when the page was kept, so the sum loses what it gained: a page at 100
        // with next at 400 takes 300 away.
        if (page.next > at->first && lengths_) {
            lengthSum_ -= page.next - at->first;
            --lengths_;
        }
    }
    byStart_.erase(at);
}

bool KeptPages::keep(const PageRecord& record, uint32_t next, bool exact, bool last)
{
    // The copy is made before an older page at this start is forgotten, so a failed copy leaves
    // that one in place.
    std::unique_ptr<KeptPage> page(new (std::nothrow) KeptPage);
    if (!page || !page->record.cloneFrom(record))
        return false;
    page->next = next;
    page->exact = exact;
    page->last = last;
    const uint32_t start = record.start;
    auto found = byStart_.find(start);
    if (found != byStart_.end()) {
        // A page not laid out yet tells less than one that was.
        if (next == PageRecord::NO_END && !last && (found->second->next != PageRecord::NO_END || found->second->last) &&
            found->second->record.endsAt == record.endsAt)
            return true;
        forget(found);
    }
    // Full: the page farthest from this one goes.
    if (byStart_.size() >= CAPACITY) {
        auto first = byStart_.begin();
        auto last = std::prev(byStart_.end());
        // Signed, as start may lie outside the range: at 50 with pages from 100 to 900, below is
        // -50 and above 850, so the last page goes.
        const int64_t below = int64_t{start} - first->first, above = int64_t{last->first} - start;
        forget(below > above ? first : last);
    }
    try {
        byStart_.emplace(start, std::move(page));
        if (next != PageRecord::NO_END) {
            startOfNext_[next] = start;
            if (next > start) {
                lengthSum_ += next - start;
                ++lengths_;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const KeptPage* KeptPages::before(uint32_t start) const
{
    auto link = startOfNext_.find(start);
    if (link == startOfNext_.end() || link->second >= start)
        return nullptr;
    return at(link->second);
}

const KeptPage* KeptPages::at(uint32_t start) const
{
    auto found = byStart_.find(start);
    return found == byStart_.end() ? nullptr : found->second.get();
}

const KeptPage* KeptPages::atOrBefore(uint32_t position) const
{
    auto after = byStart_.upper_bound(position);
    if (after == byStart_.begin())
        return nullptr;
    return std::prev(after)->second.get();
}

} // namespace engine
