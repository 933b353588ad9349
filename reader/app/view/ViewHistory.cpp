// The view's way through a book: the history of earlier places and the page
// movements.
#include "reader/app/view/ReaderView.h"

#include "reader/app/commands/LinkFollower.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/FrameViewShared.h"
#include "reader/app/window/ReaderPreferences.h"

#include "foundation/system/Random.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/search/TextSearchEngine.h"

#include <algorithm>
#include <memory>
#include <utility>

using foundation::ByteString;

namespace reader {

// ---- History ----

bool FrameView::captureState(HistoryEntry& entry)
{
    // The entry is a snapshot of document, fragment and reading state; false means the place can't
    // be returned to, and callers must not store it. An index saves its own view state and keeps
    // the page at -1, while a laid-out page adds page, start and font.
    if (!document_)
        return false;
    entry.clear();
    entry.locationKind = document_->location.kind;
    entry.locationId = document_->location.id;
    entry.locationText = document_->location.text;
    entry.fragment = fragment_;
    entry.pageNumber = -1;
    entry.pageStart = 0;
    if (presentation() == PRESENTATION_INDEX && !document_->location.isInternal())
        return indexView_ && indexView_->saveState(entry.viewState);
    // A picture shown before any page was laid out is kept as its place
    // alone, so that back and forward still lead to it.
    if (!layout_)
        return presentation() == PRESENTATION_PICTURE && subView_;
    engine::PagePosition pair;
    if (!layout_->saveViewState(pair, entry.viewState))
        return false;
    entry.pageNumber = pair.page;
    // The start goes through a signed field and is cast back in restoreEntryState(), so values
    // above INT32_MAX survive the round trip unchanged.
    entry.pageStart = static_cast<int32_t>(pair.start);
    entry.font = layout_->layoutFont();
    return true;
}

// With no document there is nothing to keep, and that counts as success; false is left for a place
// that could not be captured.
bool FrameView::pushHistory()
{
    if (!document_)
        return true;
    HistoryEntry entry;
    if (!captureState(entry))
        return false;
    storeEntry(std::move(entry));
    return true;
}

// The cursor equals the list size while the shown place is not itself stored, and is the index of
// the shown entry after back or forward. Storing cuts the list at the cursor, so the places ahead
// are dropped. With entries A, B, C and the cursor at 1, storing X leaves A, X and sets the cursor
// to 2.
void FrameView::storeEntry(HistoryEntry&& entry)
{
    if (history_.size() > historyCursor_)
        history_.resize(historyCursor_);
    // The oldest entry goes first when the list is full, so the size stays within HISTORY_LIMIT.
    // This has to follow the cut above, which may already have made room.
    if (history_.size() == HISTORY_LIMIT)
        history_.erase(history_.begin());
    history_.push_back(std::move(entry));
    historyCursor_ = static_cast<uint32_t>(history_.size());
}

// Stores the shown place so that forward can return to it, but only when the cursor stands past
// the end; otherwise the place already has its entry. The cursor is then stepped down onto the new
// entry.
bool FrameView::recordCurrent()
{
    if (historyCursor_ != history_.size() || !document_)
        return true;
    // A place that cannot be kept (no view state to save) is left without
    // storing it; back still goes back.
    HistoryEntry entry;
    if (!captureState(entry))
        return true;
    storeEntry(std::move(entry));
    --historyCursor_;
    return true;
}

// With three entries and the cursor at 3, recording makes four entries and leaves the cursor at 3;
// the step below shows entry 2, and forward() leads back to entry 3. The cursor moves even when
// the entry can't be shown, which closeDocument() uses to try ever older ones.
bool FrameView::back()
{
    if (historyCursor_ == 0)
        return false;
    if (!recordCurrent())
        return false;
    --historyCursor_;
    return showHistoryEntry(history_[historyCursor_], false);
}

bool FrameView::forward()
{
    // Adding to the cursor instead of subtracting from the size keeps the unsigned comparison
    // right for an empty list. It also refuses both the last entry and a cursor past the end.
    if (historyCursor_ + 1 >= history_.size())
        return false;
    ++historyCursor_;
    return showHistoryEntry(history_[historyCursor_], false);
}

bool FrameView::restoreEntryState(HistoryEntry& entry)
{
    // The blob is read from its start. showHistoryEntry() can call this twice for one entry, and
    // the first attempt may have left the position further on.
    entry.viewState.setPosition(0);
    // For books the location id holds the presentation, written by setPresentation(). Internal
    // pages use the same field for their page id, so the kind has to be checked before the id is
    // read as an index.
    if (entry.locationId == PRESENTATION_INDEX && entry.locationKind != engine::LOCATION_INTERNAL)
        return indexView_ && indexView_->restoreState(entry.viewState);
    // A picture stored without a layout has no state to restore; the page number -1 marks it.
    if (entry.locationId == PRESENTATION_PICTURE && entry.pageNumber == -1)
        return true;
    if (!layout_ || !plausibleBlob(entry.viewState))
        return false;
    engine::PagePosition pair;
    pair.page = entry.pageNumber;
    pair.start = static_cast<uint32_t>(entry.pageStart);
    if (!layout_->restoreViewState(pair, entry.viewState))
        return false;
    // A page start saved under one font need not be a page start under another, so the page is
    // begun again at a word. A negative font skips this.
    if (entry.font >= 0 && entry.font != layout_->layoutFont())
        layout_->beginCurrentPageAtWord();
    return true;
}

bool FrameView::showHistoryEntry(HistoryEntry& entry, bool wholeRepaint)
{
    // When the document and fragment are already shown, the state is restored in place without
    // reopening. If that is refused, the code goes on to open the document afresh, and that path
    // repaints everything whatever wholeRepaint says.
    const engine::Location location = entry.location();
    if (document_ && document_->location.compare(location) == 0 && sameBytes(fragment_, entry.fragment)) {
        if (restoreEntryState(entry)) {
            repaint(wholeRepaint);
            return true;
        }
    }
    if (!library)
        return false;
    if (location.isInternal())
        closeCurrent();
    foundation::RefPtr<engine::LibraryDocument> found = library->find(location, nullptr);
    if (!showDocument(found.get(), entry.fragment, false))
        return false;
    // A state the engine refuses shows the first page.
    if (!restoreEntryState(entry) && presentation() != PRESENTATION_INDEX)
        gotoFirstLayoutPage();
    if (activeElement_ && activeElement_->isOverlay())
        activeElement_->showOverlay(true);
    repaint(true);
    return true;
}

bool FrameView::showsSamePlace(const HistoryEntry& entry) const
{
    // Needs an open document. Two internal pages count as the same place whatever their ids, and
    // so do two redirects, as long as the fragments match; other locations must compare equal.
    const engine::Location& here = document_->location;
    const bool sameDocument =
        (here.kind == engine::LOCATION_INTERNAL && entry.locationKind == engine::LOCATION_INTERNAL) ||
        (here.kind == engine::LOCATION_REDIRECT && entry.locationKind == engine::LOCATION_REDIRECT) ||
        here.compare(entry.location()) == 0;
    return sameDocument && sameBytes(fragment_, entry.fragment);
}

bool FrameView::closeDocument()
{
    // Closing goes back to the nearest earlier place that differs from this one, not just one
    // step. With A, B at page 3 and B at page 9, the two B entries are skipped, the cursor is set
    // to 1 and back() shows A.
    if (historyCursor_ != 0 && document_) {
        recordCurrent();
        // The search starts at the entry of the shown place itself. The limit to the list size
        // covers a place that could not be recorded, where the cursor still stands past the end.
        uint32_t i = std::min<uint32_t>(historyCursor_ + 1, static_cast<uint32_t>(history_.size()));
        while (i-- > 0) {
            if (showsSamePlace(history_[i]))
                continue;
            historyCursor_ = i + 1;
            // Each failed back() has already lowered the cursor, so the loop ends at the latest
            // when it reaches 0.
            while (historyCursor_ > 0)
                if (back())
                    return true;
            break;
        }
    }
    // The document is tested again because a failed back() may have gone through closeCurrent() or
    // showDocument(). An open sub view is closed by showing the empty fragment, which leaves the
    // document itself open.
    if (document_ && subView_) {
        bool wholeRepaint = false;
        if (!showFragment(ByteString(), false, wholeRepaint))
            return false;
        repaint(wholeRepaint);
        return true;
    }
    const bool onLibrary =
        document_ && document_->location.isInternal() && document_->location.id == engine::PAGE_LIBRARY;
    // From the library page the last document is tried first. Menu command 0 runs from other
    // places, or when that attempt fails.
    if ((!onLibrary || !openLastDocument()) && controller)
        controller->runMenuCommand(0);
    return true;
}

bool FrameView::reloadDocument()
{
    if (!document_)
        return true;
    if (!library)
        return false;
    // Location and fragment are copied before closeCurrent(), since they are what the document is
    // found and shown by afterwards.
    const engine::Location location = document_->location;
    const ByteString fragment = fragment_;
    closeCurrent();
    foundation::RefPtr<engine::LibraryDocument> found = library->find(location, nullptr);
    return showDocument(found.get(), fragment, true);
}

void FrameView::repaint(bool whole)
{
    if (!canvas)
        return;
    // Empty bounds would describe no area to redraw, so they widen the request to the whole
    // canvas. The bars are refreshed only when the caller did not ask for a whole repaint.
    if (whole || bounds_.width <= 0 || bounds_.height <= 0) {
        canvas->invalidate(nullptr);
    } else {
        canvas->invalidate(&bounds_);
    }
    if (!whole && controller)
        controller->refreshBars();
}

// The id stored here is what captureState() copies into an entry and restoreEntryState() later
// reads to choose between index, picture and page.
void FrameView::setPresentation(int32_t id)
{
    // Internal pages keep their page id.
    if (document_ && !document_->location.isInternal())
        document_->location.id = id;
}

// ---- Page movements ----

bool FrameView::turnTo(int32_t page, bool wholeRepaint)
{
    // Nothing is repainted when the layout refuses the page. gotoRelative() passes that refusal
    // on, while gotoPage(), gotoFirstPage() and gotoLastPage() still answer true once the page
    // view is there.
    if (!layout_ || !layout_->goToPage(page))
        return false;
    repaint(wholeRepaint);
    return true;
}

bool FrameView::gotoPage(int32_t n)
{
    bool wholeRepaint = false;
    if (!ensurePageView(true, wholeRepaint) || n == 0)
        return false;
    turnTo(n, wholeRepaint);
    return true;
}

bool FrameView::gotoRelative(int32_t delta)
{
    bool wholeRepaint = false;
    if (!ensurePageView(false, wholeRepaint) || !layout_)
        return false;
    // The sum is made in 64 bits so that a large delta can't overflow. Targets of 0 and below are
    // stopped here because gotoLastPage() uses -1 for the last page: from page 1 a delta of -2
    // would otherwise jump to the end.
    const int64_t target = int64_t(layout_->currentPage()) + delta;
    if (target <= 0 || target > INT32_MAX)
        return false;
    return turnTo(int32_t(target), wholeRepaint);
}

bool FrameView::gotoFirstPage()
{
    bool wholeRepaint = false;
    if (!ensurePageView(true, wholeRepaint))
        return false;
    turnTo(1, wholeRepaint);
    return true;
}

bool FrameView::gotoLastPage()
{
    bool wholeRepaint = false;
    if (!ensurePageView(true, wholeRepaint))
        return false;
    turnTo(-1, wholeRepaint);
    return true;
}

bool FrameView::gotoToc()
{
    if (!document_)
        return false;
    // A missing contents entry and a link that can't be followed both end at the first page.
    engine::MetadataItem toc;
    if (findGuideEntry(document_.get(), "toc", toc)) {
        foundation::RefPtr<foundation::LinkValue> link = toc.createLink();
        if (followLink(topView(), link.get(), foundation::Point{}))
            return true;
    }
    return gotoFirstPage();
}

// The number n counts guide entries in the same way as guideText().
bool FrameView::gotoGuide(int32_t n)
{
    engine::DocumentSource* source = currentSource();
    engine::MetadataItem item;
    if (!source || !source->metadataItem(n, engine::METADATA_GUIDE, item))
        return false;
    foundation::RefPtr<foundation::LinkValue> link = item.createLink();
    return followLink(topView(), link.get(), foundation::Point{});
}

bool FrameView::gotoRandomEntry(const ByteString* argument)
{
    if (!document_)
        return false;
    std::unique_ptr<engine::DictionaryIndex> index;
    // An argument names the index through the book's lookup metadata; without one, index 1 of the
    // document is opened.
    if (argument) {
        engine::DocumentSource* source = document_->source();
        engine::MetadataItem item;
        if (!source ||
            !source->findMetadataItem(argument->data(), argument->length(), engine::METADATA_LOOKUP, item, -1))
            return false;
        index = document_->openIndexAt(item.position);
    } else {
        int32_t master = -1;
        index = document_->openIndex(1, master);
    }
    // An index without entries has nothing to pick.
    if (!index || index->totalEntries() == 0)
        return false;
    // The remainder keeps the pick between 0 and the entry count less one; the check for an empty
    // index above also prevents a division by zero.
    foundation::Random random;
    engine::IndexPosition position = index->positionOf(int32_t(random.next32() % index->totalEntries()));
    engine::IndexEntryReader reader(*index);
    // The reader's calls answer true for failure, hence the negation here. Links under tag 25 are
    // tried before those under tag 22, and the position is selected again afterwards because it
    // may have been replaced.
    for (const uint8_t tag : {uint8_t(25), uint8_t(22)})
        if (!reader.select(position))
            reader.followEntryLink(position, tag);
    uint32_t byteLength = 0, perEntry = 0, value = 0;
    // The first value under tag 1 is the text position to show; an entry lacking it ends the
    // attempt with false.
    if (reader.select(position) || reader.findTag(1, byteLength, perEntry) || reader.readValues(&value, 1))
        return false;
    return gotoPosition(value);
}

bool FrameView::moveTable(int32_t table, const foundation::Point& delta)
{
    if (!layout_)
        return false;
    // The page engine must have the current slot and text area before it is asked to move
    // anything. The result is true whenever a layout exists, even if no table moved.
    syncPageEngine();
    if (pageEngine_) {
        pageEngine_->resetTableOffsets();
        foundation::Rect area;
        if (pageEngine_->dragTable(delta, false, area, table)) {
            pageEngine_->resetPageOverlays();
            repaint(false);
        }
    }
    return true;
}

bool FrameView::showTableScrollers(int32_t table)
{
    if (!layout_)
        return false;
    syncPageEngine();
    if (pageEngine_ && pageEngine_->currentSlot())
        pagePainter_->paintTableScrollers(*pageEngine_->currentSlot(), table);
    return true;
}

engine::PaintSettings FrameView::paintSettings() const
{
    // Without preferences or a layout, the fields concerned keep the defaults of PaintSettings.
    // Frame 0 follows the reader's chosen font size, other frames the base size.
    engine::PaintSettings paint;
    if (preferences) {
        paint.fontSizeOffset = int8_t(frameIndex_ == 0 ? preferences->fontSize : preferences->fontBase);
        paint.defaultFontIndex = preferences->fontIndex;
        paint.textColor = preferences->textColor;
        paint.pageColor = preferences->backgroundColor;
        paint.defaultAlignment = preferences->alignment;
    }
    if (layout_) {
        paint.leftMargin = layout_->geometry().left;
        paint.rightMargin = layout_->geometry().right;
        paint.columnCount = layout_->geometry().columnCount;
    }
    return paint;
}

void FrameView::syncPageEngine()
{
    // Copies the layout's present slot and text area, with the settings and annotations, into the
    // engine and painter. Callers run it before using pageEngine_, as a page turn changes the
    // layout but not these copies.
    if (!pageEngine_ || !layout_)
        return;
    pagePainter_->settings() = paintSettings();
    pagePainter_->setAnnotations(annotations_.get());
    pageEngine_->setCurrentSlot(layout_->currentSlot());
    foundation::Rect text;
    layout_->contentRect(text);
    pageEngine_->setTextArea(text);
}

// ---- Accessors ----

bool FrameView::title(ByteString& out) const
{
    engine::DocumentSource* source = currentSource();
    return source && source->title(out);
}

int32_t FrameView::guideCount() const
{
    engine::DocumentSource* source = currentSource();
    // A negative count from the source is reported as no entries.
    const int32_t n = source ? source->metadataCount(engine::METADATA_GUIDE) : 0;
    return n > 0 ? n : 0;
}

bool FrameView::guideText(int32_t i, ByteString& out) const
{
    engine::DocumentSource* source = currentSource();
    engine::MetadataItem item;
    if (!source || !source->metadataItem(i, engine::METADATA_GUIDE, item))
        return false;
    out = item.value;
    return true;
}

// A negative page from the layout reads as 0, the same answer as without a layout.
int32_t FrameView::currentPage() const { return layout_ ? std::max(layout_->currentPage(), 0) : 0; }

uint32_t FrameView::pageCount() const { return layout_ ? layout_->pageCount() : 0; }

int64_t FrameView::currentPageStart() const { return layout_ ? layout_->currentPageStart() : -1; }

std::unique_ptr<engine::TextSearchEngine> FrameView::createSearchEngine() const
{
    return document_ ? document_->createSearchEngine() : nullptr;
}

bool FrameView::selectedText(ByteString& out)
{
    engine::TextRange range;
    // The result is emptied first so that old text in it can't pass for a selection; a selection
    // without text counts as none.
    out = ByteString();
    return selection(range, &out, nullptr) && !out.isEmpty();
}

} // namespace reader
