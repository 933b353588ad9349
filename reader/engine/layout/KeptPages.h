// The pages laid out on the current geometry, by where each begins: its
// record as it began and where the page after it begins. Paging back takes
// the page before a page from here when it is known, so that it shows the
// very page paging forward showed before it; the backward search keeps the
// pages it walks over here too. Emptied whenever the layout changes.
#pragma once

#include "reader/engine/page/PageRecord.h"

#include <cstdint>
#include <map>
#include <memory>

namespace engine {

struct KeptPage {
    PageRecord record;
    // Where the page after it begins; NO_END for the last page of the text
    // or a page not laid out yet.
    uint32_t next = PageRecord::NO_END;
    // Numbered from the first page: the number paging forward gives it.
    bool exact = false;
    // The text ends on it.
    bool last = false;
};

class KeptPages {
public:
    static constexpr size_t CAPACITY = 4096;

    void clear();
    bool empty() const { return byStart_.empty(); }
    size_t size() const { return byStart_.size(); }
    // Keeps a copy of the record (replacing a page kept at its start); next
    // as in KeptPage. False when the copy cannot be made.
    bool keep(const PageRecord& record, uint32_t next, bool exact, bool last);
    // The page whose next page begins at start, else null.
    const KeptPage* before(uint32_t start) const;
    // The page beginning at start, else null.
    const KeptPage* at(uint32_t start) const;
    // The page with the greatest start at or below position, else null.
    const KeptPage* atOrBefore(uint32_t position) const;
    // The mean length of the pages kept with their next page, 0 when none.
    uint32_t meanLength() const { return lengths_ ? static_cast<uint32_t>(lengthSum_ / lengths_) : 0; }

private:
    void forget(std::map<uint32_t, std::unique_ptr<KeptPage>>::iterator at);

    std::map<uint32_t, std::unique_ptr<KeptPage>> byStart_;
    std::map<uint32_t, uint32_t> startOfNext_; // next start -> start
    uint64_t lengthSum_ = 0;
    uint64_t lengths_ = 0;
};

} // namespace engine
