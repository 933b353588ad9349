// Pages: one page laid out into a slot from its record, the record of the
// page after it, the backward search for the page before a position and
// the page navigation built on them.
#include "reader/engine/layout/LayoutEngine.h"

#include "foundation/core/Endian.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/PageFraction.h"
#include "reader/engine/layout/KeptPages.h"
#include "reader/engine/layout/ScanCheckpoints.h"
#include "reader/engine/layout/SearchPageMemo.h"
#include "reader/engine/layout/StepObjects.h"
#include "reader/engine/page/PagePainting.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <vector>

namespace engine {

namespace {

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
    lastPageStopped_ = false;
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
    // the page's own items then fill without allocating; the carried
    // list's own blocks stay spare for the rest split off at the end.
    if (spareList_.entryRoom() > list.entryCount() &&
        spareList_.appendRange(DisplayListCursor::atStart(list), DisplayListCursor::atEnd(list))) {
        spareList_.endPosition = list.endPosition;
        list.swapWith(spareList_);
        spareList_.clearKeepingBlocks();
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
    context.stopAt = slot.record->endsAt;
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
    ok = ok && list.split(slot.list, list, cursor, &spareList_);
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
    if (!more && slot.record->endsAt != PageRecord::NO_END && slot.record->endsAt < textLength()) {
        // The page before a page found paging back: that page comes next.
        lastPageStopped_ = true;
        if (!pageAt(slot.record->endsAt, next))
            return true;
        more = true;
        next.page = slot.record->page + 1;
        next.id = slot.record->id;
        next.useStamp = cache_.nextStamp();
        next.settings = slot.record->settings;
        return true;
    }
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
        if (work.start == slot.record->start && sameCarriedItems(carriedOn, slot.record->carried.get())) {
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
        const uint32_t endsAt = slot.record->endsAt;
        auto carriesText = [](const DisplayList* list) {
            for (uint32_t i = 0; list && i < list->entryCount(); ++i) {
                const uint32_t kind = list->entry(i).kind;
                if (kind == ITEM_TEXT_RUN || kind == ITEM_OBJECT)
                    return true;
            }
            return false;
        };
        if (endsAt != PageRecord::NO_END && next.start < endsAt && !carriesText(next.carried.get()) &&
            nothingShownBefore(next, endsAt)) {
            // Only tags lie between where the page filled and where it ends:
            // the page after it is the one that begins there.
            PageRecord at;
            if (pageAt(endsAt, at))
                next.moveFrom(at);
        }
        next.page = slot.record->page + 1;
        next.id = slot.record->id;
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
    // A page found paging back may have been laid out by the search.
    const bool ok = record->endsAt != PageRecord::NO_END ? layOutSearchPage(slot, next, more)
                                                          : layOutPageIntoSlot(slot, next, more);
    if (ok) {
        keptPages_.keep(*record, more ? next.start : PageRecord::NO_END, record->id == cache_.firstPage.id, !more);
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
            lastPageStopped_ = kept->stopped;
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
        searchPages_->keep(before, frame, slot.list, record.settings, more ? &next : nullptr, lastPageStalled_,
                           lastPageStopped_);
    return ok;
}

bool LayoutEngine::pageAt(uint32_t start, PageRecord& out)
{
    if (const KeptPage* kept = keptPages_.at(start))
        return out.cloneFrom(kept->record);
    if (const PageRecord* cached = cache_.findByStart(start))
        return out.cloneFrom(*cached);
    PagePosition pair{-1, start};
    return buildPageRecord(pair, out, false);
}

bool LayoutEngine::recordAtCheckpoint(const ScanCheckpoint& point, PageRecord& record)
{
    record.reset();
    record.start = point.start;
    record.carried.reset();
    if (!record.parserState.assign(point.parserState) || !restoreRecordState(record))
        return false;
    record.elements.copyFrom(point.elements);
    if (record.elements.depth() != point.elements.depth())
        return false;
    record.styleFromElements(settings_.baseStyle);
    record.id = cache_.nextId();
    record.focusedHotspot = -1;
    record.settings.setBackground(foundation::Color{foundation::Color::NONE});
    return rebuildTableBoxes(record);
}

void LayoutEngine::renumberChain(uint16_t id, int32_t shift, uint32_t highStart)
{
    int32_t low = INT32_MAX, high = 0;
    bool shiftsLast = false;
    for (uint32_t i = 0; i < cache_.count(); ++i) {
        PageRecord& r = cache_.record(i);
        if (r.page < 2 || r.id != id)
            continue;
        shiftsLast = shiftsLast || (r.page == knownLastPage_ && r.start == knownLastStart_);
        r.page += shift;
        if (r.page < 2) {
            // Numbered down past the first page: forgotten.
            for (PageSlot& slot : cache_.slots) {
                if (slot.record == &r)
                    slot.clear();
            }
            r.reset();
            continue;
        }
        low = std::min(low, r.page);
        high = std::max(high, r.page);
    }
    // The last page lies after the chain's pages, cached or not.
    if (knownLastPage_ >= 1 && (shiftsLast || knownLastStart_ > highStart))
        knownLastPage_ += shift;
    // Records of other chains with those numbers would be found instead.
    for (uint32_t i = 0; i < cache_.count(); ++i) {
        PageRecord& r = cache_.record(i);
        if (r.page >= low && r.page <= high && r.id != id) {
            for (PageSlot& slot : cache_.slots) {
                if (slot.record == &r)
                    slot.clear();
            }
            r.reset();
        }
    }
}

bool LayoutEngine::moveToRowStart(PageRecord& record)
{
    int32_t table = -1;
    for (int32_t f = record.elements.topFrame(); f >= 0; f = record.elements.previousFrame(f)) {
        if (record.elements.tagIdAt(f) == TAG_TABLE)
            table = f;
    }
    if (table < 0)
        return true;
    // The last row of the outermost table that begins at or before the
    // record and that no cell of a row above reaches into: paging forward
    // breaks a table only there. The table is read from its start as far
    // as the record, its tags only.
    const uint32_t from = record.elements.positionAt(table);
    if (!source_->seek(from, false))
        return true;
    int32_t depth = 0;
    int32_t reach = 0; // rows below the current one that a row span covers
    int64_t row = -1;
    for (int32_t guard = 0; guard < (1 << 20); ++guard) {
        const int kind = nextNonEmptyToken();
        uint32_t at = 0;
        if (kind == TOKEN_NOTHING || kind == TOKEN_END || !source_->tokenPosition(at) || at > record.start)
            break;
        if (kind != TOKEN_TAG)
            continue;
        uint8_t isEnd = 0, selfClosing = 0;
        const uint16_t tag = source_->currentTag(isEnd, selfClosing);
        if (tag == TAG_TABLE) {
            depth += isEnd ? -1 : 1;
            if (depth <= 0)
                break;
        } else if (depth == 1 && !isEnd && tag == TAG_TR) {
            if (reach == 0)
                row = at;
            else
                --reach;
        } else if (depth == 1 && !isEnd && (tag == TAG_TD || tag == TAG_TH)) {
            int32_t span = 1;
            if (source_->attributeValue(ATTR_ROWSPAN, span) && span > 1)
                reach = std::max(reach, std::min(span, 1 << 16) - 1);
        }
    }
    source_->releaseToken();
    const uint32_t at = row >= 0 ? static_cast<uint32_t>(row) : from;
    if (at >= record.start)
        return true;
    PageRecord begun;
    PagePosition pair{record.page, at};
    if (!buildPageRecord(pair, begun, false))
        return true;
    record.moveFrom(begun);
    return true;
}

bool LayoutEngine::findPageBefore(const PageRecord& target, PageRecord& out)
{
    if (!source_ || !canvas_)
        return false;
    if (!cache_.headScanned && !scanHead(cache_.firstPage))
        return false;
    // The target may be a cached record that caching replaces.
    const uint32_t targetStart = target.start;
    const int32_t targetPage = target.page;
    const uint16_t targetId = target.id;
    const uint32_t firstStart = cache_.firstPage.start;
    const uint16_t firstId = cache_.firstPage.id;
    const bool targetExact = targetId == firstId;
    const bool toTheEnd = targetStart >= textLength();
    if (targetStart <= firstStart)
        return out.cloneFrom(cache_.firstPage);
    // A page found to end where the target begins is followed by it.
    PageRecord following;
    if (!toTheEnd && !following.cloneFrom(target))
        return false;
    if (!toTheEnd)
        keptPages_.keep(target, PageRecord::NO_END, targetExact, false);
    PageSlot& slot = cache_.slots[cache_.takeSlot()];
    auto fail = [&] {
        slot.clear();
        source_->seek(0, true);
        return false;
    };
    if (searchPages_)
        searchPages_->beginSearch();

    PageRecord found;
    PageRecord foundNext;
    // A page at least this many pages after the first (a walk from it did
    // not reach the target in as many).
    int32_t pagesFromFirst = 0;
    bool more = true;
    bool laidOut = false;
    bool exact = false;
    const uint32_t stop = toTheEnd ? PageRecord::NO_END : targetStart;
    // The length of the target's page when it was laid out (pages near one
    // another are alike), else of the pages kept, else the estimate.
    const KeptPage* targetKept = keptPages_.at(targetStart);
    uint32_t pageLength = targetKept && targetKept->next != PageRecord::NO_END && targetKept->next > targetStart
                              ? targetKept->next - targetStart
                              : keptPages_.meanLength();
    if (pageLength == 0)
        pageLength = geometry_.charactersPerPage();
    pageLength = std::max<uint32_t>(pageLength, 16);
    // Estimated numbers that would run into the first page's are had from
    // the first page, when it is a few pages away.
    const bool numbersFromFirst = !targetExact && targetPage - 1 < 3 &&
                                  int64_t{targetStart} - firstStart <= int64_t{WALK_PAGES} * pageLength;
    const KeptPage* known = nullptr;
    if (toTheEnd) {
        known = keptPages_.atOrBefore(targetStart);
        known = known && known->last ? known : nullptr;
    } else {
        known = keptPages_.before(targetStart);
        if (known && numbersFromFirst && !known->exact)
            known = nullptr;
    }
    if (known) {
        // Paged over before: the very page shown then.
        if (!found.cloneFrom(known->record))
            return fail();
        exact = known->exact;
        more = !known->last;
        if (more && !foundNext.cloneFrom(following))
            return fail();
    } else {
        // Walked forward from a start a little before the target, each page
        // ending at the target at the latest: the page that reaches it is
        // the one before it, and the pages walked over are kept for the next
        // Page Ups.
        int64_t wanted = int64_t{targetStart} - 2 * int64_t{pageLength};
        bool fromFirst = numbersFromFirst || wanted <= int64_t{firstStart} + pageLength / 2;
        PageRecord current;
        int32_t retries = 0, backs = 0;
        for (int32_t anchors = 0;; ++anchors) {
            if (fromFirst) {
                if (!current.cloneFrom(cache_.firstPage))
                    return fail();
            } else if (const KeptPage* kept = retries ? nullptr : keptPages_.atOrBefore(static_cast<uint32_t>(wanted));
                       kept && kept->record.start > firstStart && kept->record.start + int64_t{pageLength} >= wanted) {
                if (!current.cloneFrom(kept->record))
                    return fail();
                exact = kept->exact;
            } else if (const ScanCheckpoint* point =
                           checkpoints_ && !retries ? checkpoints_->nearest(static_cast<uint32_t>(wanted), firstStart) : nullptr;
                       point && point->start + int64_t{pageLength} >= wanted) {
                if (!recordAtCheckpoint(*point, current) || !moveToRowStart(current))
                    return fail();
            } else {
                PagePosition pair{std::max(targetPage - 2, 2), static_cast<uint32_t>(wanted)};
                if (!buildPageRecord(pair, current, true))
                    return fail();
                // The next token boundary may lie past the target: start exactly.
                uint32_t at = 0;
                const int kind = nextNonEmptyToken();
                const bool past = kind != TOKEN_NOTHING && source_->tokenPosition(at) && at >= targetStart;
                source_->releaseToken();
                if (past && !buildPageRecord(pair, current, false))
                    return fail();
                // The page shows the text from that token on: it begins
                // there, so that the page before it ends there.
                if (!past && kind != TOKEN_NOTHING && kind != TOKEN_END && at > current.start)
                    current.start = at;
                // Inside a table a page begins with a row.
                if (!moveToRowStart(current))
                    return fail();
            }
            if (fromFirst)
                exact = true;
            // A start with nothing to show before the target begins further back.
            if (!fromFirst && !toTheEnd && backs < 4 && nothingShownBefore(current, targetStart)) {
                ++backs;
                wanted = int64_t{current.start} - pageLength;
                fromFirst = wanted <= int64_t{firstStart};
                continue;
            }
            const uint32_t anchorStart = current.start;
            int32_t walked = 0;
            bool reached = false;
            bool again = false;
            while (!reached) {
                current.endsAt = stop;
                current.focusedHotspot = -1;
                slot.clear();
                slot.record = &current;
                PageRecord next;
                if (!layOutSearchPage(slot, next, more))
                    return fail();
                ++walked;
                keptPages_.keep(current, more ? next.start : PageRecord::NO_END, exact, !more);
                if (!more || next.start >= targetStart) {
                    // A page that shows little of a page begins again
                    // (once), so that a Page Up moves by about a page: the
                    // walk from further back, or moved on so that the page
                    // before this one reaches past the target.
                    if (!toTheEnd && anchors == 0 && retries == 0 && anchorStart > firstStart && lastPageStopped_ &&
                        next.start == targetStart && contentEndFraction(slot.list, geometry_) < 128) {
                        ++retries;
                        const int64_t shown = int64_t{targetStart} - current.start;
                        wanted = walked == 1 ? int64_t{anchorStart} - pageLength
                                             : int64_t{anchorStart} + shown + pageLength / 8;
                        if (wanted > int64_t{firstStart} && wanted < int64_t{targetStart} - pageLength / 2 &&
                            wanted != anchorStart) {
                            again = true;
                            break;
                        }
                    }
                    reached = true;
                    found.moveFrom(current);
                    foundNext.moveFrom(next);
                    slot.record = &found;
                    laidOut = true;
                    break;
                }
                if (next.start <= current.start)
                    return fail(); // paging always advances
                // Far too many pages to walk: begin nearer, as long as the
                // pages walked tell how long one is.
                // (A walk from the first page for its numbers gives them up.)
                if (walked >= WALK_PAGES && anchors < 2) {
                    const int64_t measured = std::max<int64_t>(1, (int64_t{next.start} - anchorStart) / walked);
                    const int64_t nearer = int64_t{targetStart} - 2 * measured;
                    if (nearer > int64_t{next.start} + measured) {
                        // Past as many pages from the first as were walked.
                        if (fromFirst)
                            pagesFromFirst = walked + 1;
                        pageLength = static_cast<uint32_t>(std::max<int64_t>(16, measured));
                        wanted = nearer;
                        fromFirst = false;
                        exact = false;
                        again = true;
                        break;
                    }
                }
                current.moveFrom(next);
            }
            if (!again)
                break;
        }
    }

    const bool firstPage = found.start <= firstStart;
    int32_t number = targetPage - 1;
    if (firstPage) {
        number = 1;
    } else if (exact) {
        number = found.page;
    } else if (toTheEnd && keptPages_.meanLength()) {
        // The last page's number from the length of the pages walked over.
        number = static_cast<int32_t>(std::clamp<int64_t>(
            1 + (int64_t{found.start} - firstStart) / keptPages_.meanLength(), 3, INT32_MAX / 2));
    } else if (number < 3) {
        // The estimated numbers ran out before the first page: the chain is
        // numbered again from the length of the pages seen, instead of
        // numbers that stick.
        // Above the target's number, so that they never repeat.
        number = static_cast<int32_t>(
            std::clamp<int64_t>(1 + (int64_t{found.start} - firstStart) / std::max<uint32_t>(1, pageLength),
                                std::max({3, pagesFromFirst, targetPage + 1}), INT32_MAX / 2));
    }
    // The pages after the one found go on from its number.
    if (!firstPage && number != targetPage - 1)
        renumberChain(targetId, number - (targetPage - 1), found.start);
    found.id = exact || firstPage ? firstId : targetId;
    found.page = number;
    found.useStamp = cache_.nextStamp();
    found.focusedHotspot = -1;
    if (!out.cloneFrom(found))
        return fail();
    PageRecord* kept = &cache_.firstPage;
    if (firstPage) {
        cache_.firstPage.endsAt = found.endsAt;
    } else if (!cache_.cacheRecord(found) || !cache_.findRecordWithId(number, out.id, kept)) {
        return fail();
    }
    if (more) {
        foundNext.page = number + 1;
        foundNext.id = out.id;
        foundNext.useStamp = cache_.nextStamp();
        cache_.cacheRecord(foundNext);
    } else {
        knownLastPage_ = number;
        knownLastStart_ = out.start;
    }
    // The slot keeps the page when it shows the one chosen.
    if (laidOut) {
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
    // Back from a page numbered 2 that is not the one after the first (its
    // number came from a count of pages that was short): the page before it
    // is found as before any page.
    PageRecord* second = nullptr;
    const KeptPage* first = keptPages_.at(cache_.firstPage.start);
    const bool secondFollowsFirst = !(n == 1 && currentPage_ == 2 && cache_.findRecord(2, second) && first &&
                                      first->next != PageRecord::NO_END && first->next != second->start);
    owner_->pageChanging();
    if (n == 1 && secondFollowsFirst) {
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
    if (!secondFollowsFirst || !haveCurrent || !cache_.findRecordWithId(n, current->id, cached)) {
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
