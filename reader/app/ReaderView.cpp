/*
 * Turns location texts into a shown document and keeps the way back to earlier ones. navigateHere
 * parses a text, openLocation stores the present place and asks the library, and showDocument
 * switches the document and picks pages, a picture or an index from the fragment. back, forward
 * and closeDocument share history_ and historyCursor_: a cursor equal to the size means the place
 * shown is not stored yet, a smaller one is the index of the entry to show. History moves call
 * showDocument directly, so they add no entries of their own.
 */
#include "reader/app/ReaderView.h"

#include "reader/app/ReaderController.h"
#include "reader/app/ReaderPreferences.h"
#include "reader/app/ReaderSession.h"
#include "reader/app/ReaderWindow.h"

#include "foundation/CodePage.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"
#include "reader/engine/PageRecord.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

using foundation::ByteString;

namespace reader {

HistoryEntry& HistoryEntry::operator=(HistoryEntry&& other) noexcept
{
    if (this == &other)
        return *this;
    locationKind = other.locationKind;
    locationId = other.locationId;
    locationText = other.locationText;
    fragment = other.fragment;
    pageNumber = other.pageNumber;
    pageStart = other.pageStart;
    // The texts above are copied but the stream is taken, so the source entry keeps its place and
    // loses its view state. The self check matters for this step.
    viewState.takeFrom(other.viewState);
    return *this;
}

// Kind, id and page numbers keep their old values; captureState sets them itself right after
// clearing.
void HistoryEntry::clear()
{
    locationText = ByteString();
    fragment = ByteString();
    viewState.clear();
    viewState.setPosition(0);
}

engine::Location HistoryEntry::location() const
{
    engine::Location l;
    l.kind = locationKind;
    l.id = locationId;
    l.text = locationText;
    return l;
}

ReaderView::~ReaderView() { stop(); }

bool ReaderView::start(bool hasLocation)
{
    started_ = true;
    // The caller has a place of its own to open, so neither the last book nor the library is
    // loaded first.
    if (hasLocation)
        return true;
    if (preferences && !preferences->startWithLibrary && openLastDocument())
        return true;
    return navigate(ByteString::fromCString("oeb:library"));
}

void ReaderView::stop()
{
    subView_.reset();
    document_ = nullptr;
    fragment_ = ByteString();
    started_ = false;
}

bool ReaderView::navigate(const ByteString& text)
{
    // The browser hand-off comes with the web commands; nothing opens here.
    if (text.view().substr(0, 5) == "http:")
        return false;
    return navigateHere(text);
}

bool ReaderView::navigateHere(const ByteString& text)
{
    engine::Location location;
    // The current location is the base for relative texts; it is null when no document is shown.
    if (!location.parse(text, currentLocation()))
        return false;
    ByteString fragment;
    engine::locationFragment(text, fragment);
    return openLocation(location, fragment);
}

bool ReaderView::openLocation(engine::Location& location, const ByteString& fragment)
{
    if (!library)
        return false;
    // Must come before anything is closed, because an entry can only be captured from a shown
    // document.
    pushHistory();
    // Internal pages are built anew each time: with the old one still shown, switchDocument could
    // find the locations equal and keep it.
    if (location.isInternal())
        closeCurrent();
    foundation::RefPtr<engine::LibraryDocument> found = library->find(location, currentLocation());
    if (showDocument(found.get(), fragment, true))
        return true;
    // Stay on (or go back to) the place shown before.
    back();
    return false;
}

bool ReaderView::openLastDocument()
{
    if (!preferences || !library || preferences->lastBook.isEmpty())
        return false;
    foundation::String path(preferences->lastBook);
    path.convertToAnsi();
    const ByteString text(path.data(), path.byteLength());
    // A last book that cannot be found should not greet the user with an error, since start falls
    // back to the library. The earlier setting is put back whatever the outcome.
    const bool reported = library->setReportErrors(false);
    const bool opened = navigate(text);
    library->setReportErrors(reported);
    return opened;
}

// The two failures differ: a null document leaves the old one shown, while a fragment that cannot
// be shown closes the view. With finish false the controller is not told and nothing is repainted;
// showHistoryEntry uses this because it restores the position first and repaints itself.
bool ReaderView::showDocument(engine::LibraryDocument* document, const ByteString& fragment, bool finish)
{
    bool changed = false;
    if (!switchDocument(document, changed))
        return false;
    bool wholeRepaint = false;
    if (!showFragment(fragment, changed, wholeRepaint)) {
        closeCurrent();
        return false;
    }
    finishShow(finish, changed, wholeRepaint);
    return true;
}

bool ReaderView::switchDocument(engine::LibraryDocument* document, bool& changed)
{
    changed = false;
    if (!document)
        return false;
    // The same location keeps the object already held, and changed stays false, so showFragment
    // may find that nothing needs doing.
    if (document_ && document_->location.compare(document->location) == 0)
        return true;
    changed = true;
    closeCurrent();
    document_ = document;
    fragment_ = ByteString();
    // Internal pages are never remembered as the last book, or the next start would reopen one in
    // place of a book.
    if (document->location.isInternal() || !preferences)
        return true;
    ByteString text;
    if (document->location.toText(text)) {
        preferences->lastBook.clearCodes();
        preferences->lastBook.assign(text.data(), text.length(), foundation::ansiCodePage());
        preferences->lastBook.selectAll();
        preferences->save();
    }
    return true;
}

// Reads up to four numbers after the name: "ktqindex&3&7&1&2" gives index record 3, secondary
// record 7, column 1 and entry 2, and plain "ktqindex" gives the default index. A secondary record
// needs a column, so "ktqindex&3&7" is refused. On false, out is left untouched.
bool parseIndexQuery(std::string_view text, IndexViewRequest& out)
{
    text = text.substr(0, text.find('?'));
    const size_t firstAmp = text.find('&');
    if (text.substr(0, firstAmp) != "ktqindex")
        return false;
    int32_t values[4] = {-1, -1, -1, -1};
    if (firstAmp != std::string_view::npos) {
        std::string_view rest = text.substr(firstAmp + 1);
        for (int i = 0; i < 4; ++i) {
            const size_t end = rest.find('&');
            const std::string_view part = rest.substr(0, end);
            uint32_t v = 0;
            const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
            // The whole part must be a number: an empty part, "7x" or a value above INT32_MAX
            // stays -1, which means not given.
            if (!part.empty() && r.ec == std::errc() && r.ptr == part.data() + part.size() && v <= INT32_MAX)
                values[i] = static_cast<int32_t>(v);
            if (end == std::string_view::npos)
                break;
            rest = rest.substr(end + 1);
        }
        // Once an "&" is present the index record is required, so "ktqindex&&7&1" fails here.
        if (values[0] == -1)
            return false;
    }
    if (values[1] != -1 && values[2] == -1)
        return false;
    out = IndexViewRequest();
    out.indexRecord = values[0] == -1 ? 65535 : values[0];
    if (values[1] != -1) {
        out.secondaryRecord = values[1];
        out.column = values[2];
        out.entry = values[3];
    }
    return true;
}

std::unique_ptr<foundation::WindowElement> ReaderView::createIndexView(const IndexViewRequest& request)
{
    if (!document_ || !subViews)
        return nullptr;
    std::unique_ptr<foundation::WindowElement> element = subViews->createIndex(*this, *document_, request);
    if (!element)
        return nullptr;
    // Writes the form parseIndexQuery reads, so a history entry or a reload can open the same
    // view: records 3 and 7 with column 1 and no entry become "$ktqindex&3&7&1". The fragment is
    // replaced only after the element exists.
    std::string name = "$ktqindex&" + std::to_string(request.indexRecord & 0xFFFF);
    if ((request.secondaryRecord & 0xFFFF) != 65535) {
        name += "&" + std::to_string(request.secondaryRecord & 0xFFFF) + "&" + std::to_string(request.column);
        if (request.entry != -1)
            name += "&" + std::to_string(request.entry);
    }
    fragment_ = ByteString::fromCString(name.c_str());
    return element;
}

// The fragment decides what is shown: one without a record number means pages, a number from 0 up
// is a picture, and a negative number leaves a text to try as an index query. Needs document_ to
// be set.
bool ReaderView::showFragment(const ByteString& fragment, bool changed, bool& wholeRepaint)
{
    wholeRepaint = changed;
    // For a changed document switchDocument has already dropped the sub-view through closeCurrent;
    // for the same document it has to go here.
    if (!changed) {
        if (fragment_.compare(fragment.data(), fragment.length(), false) == 0)
            return true;
        subView_.reset();
        wholeRepaint = true;
    }
    fragment_ = fragment;
    int32_t number = -1;
    ByteString text;
    if (!engine::parseRecordNumber(fragment, number, text)) {
        // Pages; a "#" place is kept with the view but needs the layout.
        setPresentation(PRESENTATION_PAGES);
        return true;
    }
    if (number >= 0) {
        bool loaded = true;
        std::unique_ptr<foundation::WindowElement> picture =
            subViews ? subViews->createPicture(*this, *document_, number, loaded) : nullptr;
        if (!picture)
            return false;
        if (!loaded) {
            if (controller)
                controller->messageBox(-1, 156, MESSAGE_ERROR);
            return false;
        }
        subView_ = std::move(picture);
        setPresentation(PRESENTATION_PICTURE);
        return true;
    }
    IndexViewRequest request;
    if (!parseIndexQuery(text.view(), request))
        return true; // neither a picture nor an index: nothing is shown
    std::unique_ptr<foundation::WindowElement> index = createIndexView(request);
    if (!index)
        return false;
    subView_ = std::move(index);
    setPresentation(PRESENTATION_INDEX);
    return true;
}

void ReaderView::setPresentation(int32_t id)
{
    // Internal pages keep their page id.
    if (document_ && !document_->location.isInternal())
        document_->location.id = id;
}

void ReaderView::finishShow(bool finish, bool changed, bool wholeRepaint)
{
    if (!finish)
        return;
    if (changed && controller)
        controller->onDocumentOpened(document_.get());
    if (canvas && (wholeRepaint || changed))
        canvas->invalidate(nullptr);
}

void ReaderView::closeCurrent()
{
    subView_.reset();
    document_ = nullptr;
    fragment_ = ByteString();
}

// The stored location id carries the presentation with it. When the layout cannot save its state
// the result is false, and the half-filled entry must not be used.
bool ReaderView::captureState(HistoryEntry& entry)
{
    if (!document_)
        return false;
    entry.clear();
    entry.locationKind = document_->location.kind;
    entry.locationId = document_->location.id;
    entry.locationText = document_->location.text;
    entry.fragment = fragment_;
    entry.pageNumber = -1;
    entry.pageStart = 0;
    // Until pages are laid out the place is the document and its fragment.
    if (!layout_)
        return true;
    engine::PagePosition pair;
    if (!layout_->saveViewState(pair, entry.viewState))
        return false;
    entry.pageNumber = pair.page;
    entry.pageStart = static_cast<int32_t>(pair.start);
    return true;
}

bool ReaderView::pushHistory()
{
    if (!document_)
        return true;
    // Captured before the list is cut, so a failed capture leaves the history as it was.
    HistoryEntry entry;
    if (!captureState(entry))
        return false;
    // Opening a new place after going back drops the entries ahead: with 5 entries and the cursor
    // at 2, the list is cut to 2, and the push makes both size and cursor 3.
    if (history_.size() > historyCursor_)
        history_.resize(historyCursor_);
    if (history_.size() == HISTORY_LIMIT) {
        // Full at 32: entry 0 is overwritten, the rest move down one, and the new place takes
        // index 31.
        for (uint32_t i = 1; i < HISTORY_LIMIT; ++i)
            history_[i - 1] = std::move(history_[i]);
        history_.back() = std::move(entry);
        historyCursor_ = HISTORY_LIMIT;
        return true;
    }
    history_.push_back(std::move(entry));
    historyCursor_ = static_cast<uint32_t>(history_.size());
    return true;
}

bool ReaderView::recordCurrent()
{
    if (historyCursor_ != history_.size())
        return true;
    if (!pushHistory())
        return false;
    // The cursor moves onto the entry just stored: with A and B stored and C shown, the list
    // becomes A, B, C and the cursor stays 2. Without a document nothing was pushed, so there is
    // nothing to step back over.
    if (document_)
        --historyCursor_;
    return true;
}

bool ReaderView::back()
{
    if (historyCursor_ == 0)
        return false;
    if (!recordCurrent())
        return false;
    // From A, B, C with the cursor at 2 this shows B at 1. The cursor stays moved even if showing
    // fails, which lets closeDocument call again for an older place.
    --historyCursor_;
    return showHistoryEntry(history_[historyCursor_], false);
}

bool ReaderView::forward()
{
    if (historyCursor_ + 1 >= history_.size())
        return false;
    ++historyCursor_;
    return showHistoryEntry(history_[historyCursor_], false);
}

// The entry is a reference into history_, so nothing on this path may push or cut the history. If
// the same place is already shown, only its view state is restored; if the layout refuses that,
// the document is opened again below.
bool ReaderView::showHistoryEntry(HistoryEntry& entry, bool wholeRepaint)
{
    const engine::Location location = entry.location();
    engine::PagePosition pair;
    pair.page = entry.pageNumber;
    pair.start = static_cast<uint32_t>(entry.pageStart);
    if (document_ && document_->location.compare(location) == 0 && fragment_.compare(entry.fragment.data(), entry.fragment.length(), false) == 0) {
        entry.viewState.setPosition(0);
        if (!layout_) {
            repaint(wholeRepaint);
            return true;
        }
        if (layout_->restoreViewState(pair, entry.viewState)) {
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
    // The stream may have been read before, here or on an earlier visit, so it is rewound for each
    // restore.
    entry.viewState.setPosition(0);
    // A refused blob shows the start of the document.
    if (layout_ && !layout_->restoreViewState(pair, entry.viewState))
        layout_->goToPosition(0);
    repaint(true);
    return true;
}

bool ReaderView::isCommandEnabled(int32_t command)
{
    if (command == COMMAND_FORWARD)
        return historyCursor_ + 1 < history_.size();
    if (command == COMMAND_BACK)
        return historyCursor_ != 0;
    return subView_ ? subView_->isCommandEnabled(command) : false;
}

// The flag only decides about the bars: the canvas is invalidated in both cases, but the bars are
// refreshed just for a move within the shown place.
void ReaderView::repaint(bool whole)
{
    // The view fills the window until it is arranged in a rectangle of its own.
    if (canvas)
        canvas->invalidate(nullptr);
    if (!whole && controller)
        controller->refreshBars();
}

bool ReaderView::openInTarget(const ByteString& text, const ByteString& target, const foundation::Rect& rect,
                              bool resizeContent)
{
    if (target.view() != "new")
        return navigateHere(text);
    if (!window || !window->readerSession)
        return false;
    return window->readerSession->openWindow(text, rect, foundation::String(), resizeContent, false);
}

bool ReaderView::reloadDocument()
{
    if (!document_)
        return true;
    if (!library)
        return false;
    // Both are copied because closing drops the view's reference and empties the fragment. Closing
    // first makes switchDocument see a change, so the document is really replaced.
    const engine::Location location = document_->location;
    const ByteString fragment = fragment_;
    closeCurrent();
    foundation::RefPtr<engine::LibraryDocument> found = library->find(location, nullptr);
    return showDocument(found.get(), fragment, true);
}

// Needs a shown document. Two internal pages count as the same document whatever their ids, and so
// do two redirects; the fragments must still match.
bool ReaderView::showsSamePlace(const HistoryEntry& entry) const
{
    const engine::Location& here = document_->location;
    const bool sameDocument = (here.kind == engine::LOCATION_INTERNAL && entry.locationKind == engine::LOCATION_INTERNAL) ||
                              (here.kind == engine::LOCATION_REDIRECT && entry.locationKind == engine::LOCATION_REDIRECT) ||
                              here.compare(entry.location()) == 0;
    return sameDocument && fragment_.compare(entry.fragment.data(), entry.fragment.length(), false) == 0;
}

// Looks back for a place that differs from the one shown. With A and B stored and B shown again,
// recordCurrent makes A, B, B with the cursor at 2; the search skips both Bs, finds A at 0, sets
// the cursor to 1, and back shows A.
bool ReaderView::closeDocument()
{
    if (historyCursor_ != 0 && document_) {
        recordCurrent();
        uint32_t i = std::min<uint32_t>(historyCursor_ + 1, static_cast<uint32_t>(history_.size()));
        while (i-- > 0) {
            if (showsSamePlace(history_[i]))
                continue;
            historyCursor_ = i + 1;
            // Each failed back has already lowered the cursor, so the next turn tries an older
            // entry and the loop ends at 0.
            while (historyCursor_ > 0)
                if (back())
                    return true;
            break;
        }
    }
    // Tested again because a failed back can have closed the document. The empty fragment leads
    // showFragment back to the pages.
    if (document_ && subView_) {
        bool wholeRepaint = false;
        if (!showFragment(ByteString(), false, wholeRepaint))
            return false;
        repaint(wholeRepaint);
        return true;
    }
    const bool onLibrary = document_ && document_->location.isInternal() && document_->location.id == engine::PAGE_LIBRARY;
    // The last book is tried only from the library page; command 0 runs when another document is
    // shown or that book does not open.
    if ((!onLibrary || !openLastDocument()) && controller)
        controller->runMenuCommand(0);
    return true;
}

void ReaderView::applyPreferences()
{
    if (canvas && document_)
        canvas->invalidate(nullptr);
}

} // namespace reader
