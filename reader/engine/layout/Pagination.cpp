// Pages: one page laid out into a slot from its record, the record of the
// page after it, the backward search for the page before a position and
// the page navigation built on them.
#include "reader/engine/layout/LayoutEngine.h"

#include "foundation/Endian.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/TokenSource.h"
#include "reader/engine/layout/PageFraction.h"
#include "reader/engine/layout/PageSearch.h"
#include "reader/engine/layout/SearchPageMemo.h"
#include "reader/engine/layout/StepObjects.h"
#include "reader/engine/page/PagePainting.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace engine {

namespace {

// The same entries (kinds and positions) in both lists; no list is an
// empty one.
bool sameItems(const DisplayList* a, const DisplayList* b)
{
    const uint32_t n = a ? a->entryCount() : 0;
    if (n != (b ? b->entryCount() : 0))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const DisplayListEntry x = a->entry(i), y = b->entry(i);
        if (x.kind != y.kind || x.position != y.position)
            return false;
    }
    return true;
}

// Where the page's content ends, as a fraction of 256 of its stacked
// columns: the bottom of its last line or table.
int32_t contentEndFraction(DisplayList& list, const PageGeometry& geometry)
{
    foundation::Point bottom{0, 0};
    bool any = false;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        if (c.kind() == ITEM_LINE_BOX) {
            const LineBox& line = list.record<LineBox>(c.recordIndex());
            bottom = {line.x, line.y + std::max(0, line.height - 1)};
            any = true;
        } else if (c.kind() == ITEM_TABLE_BOX) {
            const TableBox& table = list.record<TableBox>(c.recordIndex());
            bottom = {table.visible.x, table.visible.y + std::max(0, table.visible.height - 1)};
            any = true;
        }
    }
    return any ? geometry.stackedFraction(bottom) : 0;
}

// When the next page begins at a token, its record can start just before
// that token and carry nothing: the same page then comes back from the
// record, from its stored view state and from its start alone. What the
// token gave the page before is only breaks, which a page's top ignores.
// A page that begins inside a word cut at the page before starts inside
// that word's token, when the token's text is its bytes as they stand. A
// table going on from the page keeps what its composer carried. Gives the
// open elements and fills state; null when the page must carry.
const ElementStack* exactStart(DisplayList& list, const DisplayListCursor& cursor,
                               StepCheckpoints& checkpoints, foundation::ByteStream& state)
{
    if (cursor.isAtEnd())
        return nullptr;
    for (uint32_t i = cursor.index; i < list.entryCount(); ++i) {
        const DisplayListEntry e = list.entry(i);
        if ((e.position & CARRIED_FLAG) || (e.kind >= ITEM_TABLE_BOX && e.kind <= ITEM_TABLE_CELL))
            return nullptr;
    }
    const uint32_t start = list.positionAt(cursor);
    StepCheckpoint* word = nullptr;
    StepCheckpoint* after = nullptr;
    for (StepCheckpoint& c : checkpoints) {
        if (c.position == start)
            return checkpoints.stateOf(c, state) ? &checkpoints.elementsOf(c) : nullptr;
        if (c.position < start)
            word = &c;
        else if (!after)
            after = &c;
    }
    if (!word || !after)
        return nullptr;
    // The runs the token became, on both pages, must be its bytes.
    uint32_t length = 0;
    DisplayListCursor c = DisplayListCursor::atStart(list);
    for (; !c.isAtEnd(); c.advance()) {
        const uint32_t at = list.entry(c.index).position & POSITION_MASK;
        if (c.kind() == ITEM_TEXT_RUN && at >= word->position && at < after->position)
            length += list.textRun(c.recordIndex()).text.length();
    }
    // The state begins with the position the token source resumes at.
    uint32_t resumeAt = 0;
    if (length != after->position - word->position || !checkpoints.resumePositionOf(*word, resumeAt) ||
        resumeAt != word->position || !checkpoints.stateResumingAt(*word, start, state))
        return nullptr;
    return &checkpoints.elementsOf(*word);
}

} // namespace

bool LayoutEngine::layOutPageIntoSlot(PageSlot& slot, PageRecord& next, bool& more)
{
    more = false;
    lastPageStalled_ = false;
    const foundation::Rect& first = geometry_.columns[0];
    if (!slot.record || !source_ || !canvas_ || first.width <= 0 || first.height <= 0)
        return false;
    ++pageLayouts_;
    PageRecord work;
    if (!work.cloneFrom(*slot.record))
        return false;
    if (!work.carried) {
        work.carried.reset(new (std::nothrow) DisplayList);
        if (!work.carried)
            return false;
    }
    work.focusedHotspot = -1;
    DisplayList& list = *work.carried;
    // The carried items go into the blocks of the page freed last, which
    // the page's own items then fill without allocating.
    if (spareList_.entryRoom() > list.entryCount() &&
        spareList_.appendRange(DisplayListCursor::atStart(list), DisplayListCursor::atEnd(list))) {
        spareList_.endPosition = list.endPosition;
        list.takeFrom(spareList_);
    }
    // Page-setting items change the page's own record.
    list.pageSettings = &slot.record->settings;
    // Only measured: nothing of the window changes.
    canvas_->beginMeasure();
    blankKnown_ = false;
    // The engine's spare checkpoints, when no other page holds them.
    StepCheckpoints checkpoints = std::move(spareCheckpoints_);
    checkpoints.clear();
    struct GiveBack {
        StepCheckpoints& spare;
        StepCheckpoints& used;
        ~GiveBack() { spare = std::move(used); }
    } giveBack{spareCheckpoints_, checkpoints};
    LayoutContext context{work, list};
    context.checkpoints = &checkpoints;
    DisplayListCursor cursor = DisplayListCursor::atStart(list);
    more = true;
    bool ok = true;
    for (int32_t i = 0; i < geometry_.columnCount && i < MAX_COLUMNS && more && ok; ++i) {
        LayoutRegion region;
        region.column = geometry_.columns[i];
        ok = layOutColumn(context, region, cursor, more);
    }
    if (ok && cursor.isAtEnd() && list.entryCount() > 0)
        list.endPosition = list.entry(list.entryCount() - 1).position & POSITION_MASK;
    foundation::ByteStream exactState;
    const ElementStack* exactElements = nullptr;
    if (ok && more && !cursor.isAtEnd()) {
        // The token after the start tells where a cut word's token ends.
        const uint32_t start = list.positionAt(cursor);
        if ((checkpoints.empty() || checkpoints.back().position <= start) && context.readTo <= start &&
            stepNextToken(context)) {
            work.parserState.clear();
            ok = source_->saveState(work.parserState);
        }
        exactElements = ok ? exactStart(list, cursor, checkpoints, exactState) : nullptr;
    }
    ok = ok && list.split(slot.list, list, cursor);
    source_->releaseToken();
    canvas_->endDraw();
    if (!ok) {
        slot.clear();
        more = false;
        return false;
    }
    list.compact();
    list.pageSettings = nullptr;
    slot.list.pageSettings = &slot.record->settings;
    if (more) {
        // Nothing carried and only closing tags and line ends left: this is
        // the last page, not the one before a blank page.
        DisplayList* carried = work.carried.get();
        if ((!carried || carried->contentItemsBetween(DisplayListCursor::atStart(*carried),
                                                      DisplayListCursor::atEnd(*carried)) == 0) &&
            onlyEndTagsRemain(work)) {
            more = false;
            return true;
        }
        // A page that leaves the next one where it began itself is the last:
        // paging always advances. An exact start carries nothing over.
        const DisplayList* carriedOn = exactElements ? nullptr : work.carried.get();
        if (work.start == slot.record->start && sameItems(carriedOn, slot.record->carried.get())) {
            // The book ends here only when nothing is left to show; else
            // the next page begins at the token after this start.
            more = false;
            lastPageStalled_ = true;
            if (onlyEndTagsRemain(work))
                return true;
            PagePosition pair{slot.record->page + 1, work.start + 1};
            if (!buildPageRecord(pair, next, true))
                return true;
            more = true;
            next.useStamp = cache_.nextStamp();
            next.id = slot.record->id;
            next.settings = slot.record->settings;
            return true;
        }
        next.moveFrom(work);
        if (exactElements) {
            next.parserState.takeFrom(exactState);
            next.elements.copyFrom(*exactElements);
            next.carried.reset();
        }
        next.page = slot.record->page + 1;
        next.useStamp = cache_.nextStamp();
        next.settings = slot.record->settings;
    }
    return true;
}

bool LayoutEngine::layOutPage(int32_t page, uint16_t id)
{
    PageRecord* record = nullptr;
    if (!cache_.findRecordWithId(page, id, record))
        return false;
    if (cache_.slotShowing(record))
        return true;
    PageSlot& slot = cache_.slots[cache_.takeSlot(&spareList_)];
    slot.record = record;
    PageRecord next;
    bool more = false;
    const bool ok = layOutPageIntoSlot(slot, next, more);
    if (ok) {
        if (more && knownLastPage_ >= 1 && knownLastPage_ < next.page)
            knownLastPage_ = -1;
        if (!more || !cache_.cacheRecord(next)) {
            knownLastPage_ = page;
            knownLastStart_ = record->start;
        }
    }
    if (source_)
        source_->seek(0, true);
    return ok;
}

bool LayoutEngine::layOutSearchPage(PageSlot& slot, PageRecord& next, bool& more)
{
    PageRecord& record = *slot.record;
    SearchLayoutFrame frame{source_, canvas_, geometry_.columnCount, {}, settings_.fontSize};
    std::copy(std::begin(geometry_.columns), std::end(geometry_.columns), std::begin(frame.columns));
    if (const SearchPageLayout* kept = searchPages_ ? searchPages_->find(record, frame) : nullptr) {
        if (slot.list.copyFrom(kept->list) &&
            (!kept->more || (next.cloneFrom(kept->next) && bool(next.carried) == bool(kept->next.carried)))) {
            // As the layout leaves them (see layOutPageIntoSlot); a page
            // that did not move on had its next record built.
            record.settings = kept->settings;
            slot.list.pageSettings = &record.settings;
            more = kept->more;
            if (!more)
                return true;
            if (kept->stalled)
                cache_.nextId();
            next.page = record.page + 1;
            next.id = record.id;
            next.useStamp = cache_.nextStamp();
            next.settings = record.settings;
            return true;
        }
        slot.list.clear();
        next.reset();
    }
    if (!searchPages_ || !SearchPageMemo::eligible(record))
        return layOutPageIntoSlot(slot, next, more);
    PageRecord before;
    if (!before.cloneFrom(record))
        return layOutPageIntoSlot(slot, next, more);
    const bool ok = layOutPageIntoSlot(slot, next, more);
    if (ok)
        searchPages_->keep(before, frame, slot.list, record.settings, more ? &next : nullptr, lastPageStalled_);
    return ok;
}

namespace {

// A page laid out by the backward search, with the record of its next page.
struct SearchPage {
    PageRecord record;
    PageRecord next;
    bool more = false;
    bool laidOut = false; // the slot shows it
};

} // namespace

bool LayoutEngine::findPageBefore(const PageRecord& target, PageRecord& out)
{
    if (!source_ || !canvas_)
        return false;
    if (!cache_.headScanned && !scanHead(cache_.firstPage))
        return false;
    // The target may be a cached record that the search replaces.
    const uint32_t targetStart = target.start;
    const int32_t targetPage = target.page;
    const uint16_t targetId = target.id;
    const uint32_t firstStart = cache_.firstPage.start;
    // The tolerance is of the first column; the fractions are of all.
    const int32_t tolerance = std::max(1, geometry_.fractionTolerance() / std::max(1, geometry_.columnCount));
    // Between the first page's start and just before the target: the page
    // found always begins before the target.
    const int64_t highest = std::max<int64_t>(firstStart, int64_t{targetStart} - 1);
    auto clampEstimate = [&](int64_t a) { return static_cast<uint32_t>(std::clamp<int64_t>(a, firstStart, highest)); };
    uint32_t estimate = clampEstimate(int64_t{targetStart} - geometry_.charactersPerPage());
    PageSlot& slot = cache_.slots[cache_.takeSlot()];
    if (searchPages_)
        searchPages_->beginSearch();

    SearchPage pages[3]; // the page laid out, the one before it, the best so far
    SearchPage* current = &pages[0];
    SearchPage* previous = nullptr;
    SearchPage* best = nullptr;
    int32_t bestError = 1 << 20;
    SearchPage* chosen = nullptr;
    int32_t stepped = 0;
    std::vector<uint32_t> tried;
    auto spare = [&]() {
        for (SearchPage& p : pages) {
            if (&p != previous && &p != best)
                return &p;
        }
        return &pages[0];
    };
    auto remember = [&](SearchPage* page, int32_t error) {
        if (error < bestError) {
            best = page;
            bestError = error;
        }
    };
    auto fail = [&] {
        slot.clear();
        source_->seek(0, true);
        return false;
    };

    // Only a page that begins before the target and ends at it or past it
    // may be chosen: the page before must never leave text unseen. After
    // the rounds of estimates the best such page is taken; while there is
    // none the search walks on page by page until it meets one.
    bool walking = false;
    constexpr int32_t WALK_LIMIT = 1 << 16;
    // The latest start found to end before the target and the earliest
    // found to end past it: once both are known the search halves the
    // range between them, as a page's end moves with its start.
    int64_t endsBefore = -1, endsPast = -1;
    auto halfway = [&]() -> int64_t {
        if (endsBefore < 0 || endsPast <= endsBefore)
            return -1;
        return (endsBefore + endsPast) / 2;
    };
    for (int32_t round = 0; round < PAGE_SEARCH_ROUNDS + WALK_LIMIT && !chosen; ++round) {
        if (round >= PAGE_SEARCH_ROUNDS && !walking) {
            if (best) {
                chosen = best;
                break;
            }
            walking = true;
        }
        current = spare();
        current->record.reset();
        current->next.reset();
        current->more = false;
        if (!previous)
            tried.push_back(estimate);
        if (previous) {
            if (!current->record.cloneFrom(previous->next))
                return fail();
        } else if (estimate <= firstStart) {
            if (!current->record.cloneFrom(cache_.firstPage))
                return fail();
        } else {
            PagePosition pair{std::max(targetPage - 1, 2), estimate};
            if (!buildPageRecord(pair, current->record, true))
                return fail();
            // The next token boundary may lie past the target: start exactly.
            uint32_t at = 0;
            int kind = TOKEN_NOTHING;
            for (int32_t guard = 0; guard < 64 && kind == TOKEN_NOTHING; ++guard)
                kind = source_->nextToken();
            if (source_->tokenPosition(at) && at > targetStart && !buildPageRecord(pair, current->record, false))
                return fail();
        }
        for (SearchPage& p : pages)
            p.laidOut = false;
        slot.clear();
        slot.record = &current->record;
        if (!layOutSearchPage(slot, current->next, current->more))
            return fail();
        current->laidOut = true;

        int32_t fraction = 0;
        const bool found = pageFraction(slot.list, targetStart, geometry_, fraction);
        uint32_t first = 0, end = 0;
        slot.list.pageRange(first, end);
        const uint32_t start = current->record.start;
        const bool before = start < targetStart;
        if (previous && start == targetStart) {
            chosen = previous; // the page before ends where the target begins
        } else if (before && current->more && current->next.start == targetStart) {
            chosen = current; // this page ends where the target begins
        } else if (before && found) {
            // The target lies on this page: its lines from the target on are
            // shown twice.
            const int32_t overlap = std::max(0, contentEndFraction(slot.list, geometry_) - fraction);
            remember(current, overlap);
            if (overlap <= tolerance || start <= firstStart) {
                chosen = current;
            } else if (walking) {
                chosen = best;
            } else {
                // Move the estimate by as much as this page runs past the
                // target, or, for a page stepped to, by as much as it begins
                // before the target when that is less.
                const int64_t back = int64_t{end} - targetStart;
                const int64_t ahead = int64_t{targetStart} - start;
                int64_t again =
                    previous && ahead < back ? int64_t{estimate} + ahead : int64_t{estimate} - std::max<int64_t>(1, back);
                if (!previous)
                    endsPast = endsPast < 0 ? estimate : std::min<int64_t>(endsPast, estimate);
                if (halfway() >= 0)
                    again = halfway();
                previous = nullptr;
                stepped = 0;
                estimate = clampEstimate(again);
                // An estimate tried before would only repeat its pages.
                if (std::find(tried.begin(), tried.end(), estimate) != tried.end())
                    chosen = best;
            }
        } else if (before && targetStart >= end) {
            // The target lies past this page.
            const int64_t gap = int64_t{targetStart} - end;
            if (!previous)
                endsBefore = std::max<int64_t>(endsBefore, estimate);
            const uint32_t nearer =
                clampEstimate(halfway() >= 0 ? halfway() : int64_t{estimate} + std::max<int64_t>(1, gap));
            if (!current->more) {
                chosen = current; // nothing follows: the target is past the text
            } else if (!walking && gap < (int64_t{end} - start) / 2 &&
                       std::find(tried.begin(), tried.end(), nearer) == tried.end()) {
                // The page ends a little before the target: start as much later.
                previous = nullptr;
                stepped = 0;
                estimate = nearer;
            } else if (stepped < 3 || walking) {
                previous = current;
                ++stepped;
            } else {
                previous = nullptr;
                stepped = 0;
                estimate = clampEstimate(int64_t{targetStart} - (end - start));
                if (std::find(tried.begin(), tried.end(), estimate) != tried.end()) {
                    // Walk on from this page instead of repeating.
                    previous = current;
                    walking = true;
                }
            }
        } else {
            // Laid out at or past the target: start earlier.
            const int64_t again = std::min<int64_t>(int64_t{estimate} - 1, int64_t{targetStart} - (end - first));
            previous = nullptr;
            stepped = 0;
            const uint32_t next = clampEstimate(again);
            if (next == estimate || std::find(tried.begin(), tried.end(), next) != tried.end()) {
                // Nothing earlier to try: walk from the first page.
                estimate = firstStart;
                walking = true;
            } else {
                estimate = next;
            }
        }
    }
    if (!chosen)
        chosen = best ? best : current;

    PageRecord& record = chosen->record;
    const bool firstPage = record.start <= firstStart;
    record.id = firstPage ? cache_.firstPage.id : targetId;
    record.page = numberOfPageBefore(targetPage, firstPage);
    record.useStamp = cache_.nextStamp();
    record.focusedHotspot = -1;
    if (!out.cloneFrom(record))
        return fail();
    PageRecord* kept = &cache_.firstPage;
    if (!firstPage) {
        const int32_t page = record.page;
        if (!cache_.cacheRecord(record) || !cache_.findRecordWithId(page, out.id, kept))
            return fail();
    }
    if (chosen->more) {
        chosen->next.page = out.page + 1;
        chosen->next.id = out.id;
        chosen->next.useStamp = cache_.nextStamp();
        cache_.cacheRecord(chosen->next);
    } else {
        knownLastPage_ = out.page;
        knownLastStart_ = out.start;
    }
    // The slot keeps the page when it shows the one chosen.
    if (chosen->laidOut) {
        slot.record = kept;
        slot.list.pageSettings = &kept->settings;
    } else {
        slot.clear();
    }
    source_->seek(0, true);
    return true;
}

PageSlot* LayoutEngine::currentSlot()
{
    PageRecord* record = nullptr;
    if (!cache_.findRecord(currentPage_, record))
        return nullptr;
    return cache_.slotShowing(record);
}

bool LayoutEngine::goToPage(int32_t n)
{
    if (n == currentPage_)
        return true;
    if (!source_ || !cache_.headScanned)
        return false;
    owner_->pageChanging();
    if (n == 1) {
        currentPage_ = 1;
        owner_->pageChanged();
        return true;
    }
    const uint32_t firstStart = cache_.firstPage.start;
    auto goToLast = [&] {
        if (knownLastPage_ < 1) {
            PageRecord target;
            target.start = textLength();
            target.page = static_cast<int32_t>(geometry_.estimatedPageCount(target.start, firstStart));
            target.id = cache_.nextId();
            PageRecord found;
            if (!findPageBefore(target, found))
                return false;
            currentPage_ = found.page;
            owner_->pageChanged();
            return true;
        }
        if (knownLastPage_ == currentPage_)
            return false;
        PagePosition pair{knownLastPage_, knownLastStart_};
        if (!findOrBuildRecord(pair, false))
            return false;
        currentPage_ = knownLastPage_;
        owner_->pageChanged();
        return true;
    };
    // Unsigned: while the last page is unknown only -1 means it.
    if (static_cast<uint32_t>(n) >= static_cast<uint32_t>(knownLastPage_))
        return goToLast();
    if (n < 1)
        return false;
    PageRecord* current = nullptr;
    const bool haveCurrent = cache_.findRecord(currentPage_, current);
    PageRecord* cached = nullptr;
    int32_t page = n;
    if (!haveCurrent || !cache_.findRecordWithId(n, current->id, cached)) {
        if (haveCurrent && n == currentPage_ - 1) {
            PageRecord found;
            if (!findPageBefore(*current, found))
                return false;
            page = found.page;
        } else if (haveCurrent && n == currentPage_ + 1) {
            const uint16_t id = current->id;
            if (!layOutPage(currentPage_, id) || (knownLastPage_ >= 1 && knownLastPage_ < n) ||
                !cache_.findRecordWithId(n, id, cached))
                return false;
        } else {
            PagePosition pair{n, geometry_.estimatedPageStart(n, firstStart)};
            // A page past the text is the last one.
            if (pair.start >= textLength())
                return goToLast();
            PageRecord record;
            if (!buildPageRecord(pair, record, true))
                return false;
            record.useStamp = cache_.nextStamp();
            if (!cache_.cacheRecord(record))
                return false;
        }
    }
    currentPage_ = page;
    owner_->pageChanged();
    return true;
}

bool LayoutEngine::nextPage()
{
    PageRecord* current = nullptr;
    if (!cache_.findRecord(currentPage_, current))
        return false;
    const uint16_t id = current->id;
    PageRecord* next = nullptr;
    if (!cache_.findRecordWithId(currentPage_ + 1, id, next) && !layOutPage(currentPage_, id))
        return false;
    return layOutPage(currentPage_ + 1, id);
}

PaintSettings LayoutEngine::paintSettings() const
{
    PaintSettings paint;
    paint.fontSizeOffset = settings_.fontSize;
    paint.defaultFontIndex = settings_.defaultFontIndex;
    paint.textColor = settings_.defaultTextColor;
    paint.pageColor = settings_.defaultPageColor;
    paint.defaultAlignment = settings_.defaultAlignment;
    paint.leftMargin = geometry_.left;
    paint.rightMargin = geometry_.right;
    paint.columnCount = geometry_.columnCount;
    paint.codePage = source_ ? source_->codePage() : 1252;
    return paint;
}

bool LayoutEngine::refreshPage([[maybe_unused]] int32_t mode)
{
    PageRecord* record = nullptr;
    if (!canvas_ || !cache_.findRecord(currentPage_, record))
        return false;
    const uint16_t id = record->id;
    const uint32_t start = record->start;
    if (!layOutPage(currentPage_, id)) {
        bool keptCurrent = false;
        dropRecordsExcept(currentPage_, start, keptCurrent);
        if (!layOutPage(currentPage_, id))
            return false;
    }
    PageSlot* slot = currentSlot();
    if (!slot)
        return false;
    PageRefresh refresh;
    refresh.settings = paintSettings();
    if (!painting_ || &painting_->canvas() != canvas_)
        painting_ = makePagePainting(*canvas_, refresh.settings);
    if (!painting_)
        return false;
    refresh.annotations = store_;
    refresh.geometry = &geometry_;
    refresh.pictures = {tablePictures_[0], tablePictures_[1], tablePictures_[2]};
    refresh.area = geometry_.view;
    if (slot->record)
        refresh.background = pageBackground(slot->record->elements, library_, document_);
    return painting_->refreshPage(*slot, refresh);
}

} // namespace engine
