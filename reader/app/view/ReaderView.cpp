/*
 * Opens locations in a view and decides whether pages, a picture or an index panel stands in
 * front. Opening runs through one path: record the history, find the document, switch to it, show
 * a fragment or run a command, then restore the reading position or repaint; a failure goes back
 * to the earlier place. Each main document brings an annotation store that also keeps the reading
 * position, and closeCurrent saves and releases everything in a fixed order. ReaderView adds the
 * frameset, the drawing layer, start and stop, and the handling of web addresses and new windows.
 */
#include "reader/app/view/ReaderView.h"

#include "reader/app/view/FrameViewShared.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/view/SketchElement.h"
#include "reader/app/window/StoreReports.h"

#include "foundation/text/CodePage.h"
#include "foundation/core/Memory.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/StoreWriteBack.h"
#include "foundation/ui/Canvas.h"
#include "platform/system/LastError.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <charconv>
#include <new>
#include <string>
#include <utility>

using foundation::ByteString;

namespace reader {

HistoryEntry& HistoryEntry::operator=(HistoryEntry&& other) noexcept
{
    // Without this test takeFrom would be asked to empty the stream into itself.
    if (this == &other)
        return *this;
    locationKind = other.locationKind;
    locationId = other.locationId;
    locationText = other.locationText;
    fragment = other.fragment;
    pageNumber = other.pageNumber;
    pageStart = other.pageStart;
    font = other.font;
    // Only the view state is moved; the texts are copied, so the source entry keeps its location
    // but loses its state.
    viewState.takeFrom(other.viewState);
    return *this;
}

void HistoryEntry::clear()
{
    locationText = ByteString();
    fragment = ByteString();
    font = -1;
    viewState.clear();
    // The stream is rewound as well, so the next state is written from its start.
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

FrameView::FrameView() = default;

FrameView::~FrameView()
{
    // Set before closing, so that store reports raised while the view dies are given no controller
    // to show them with.
    destroying_ = true;
    closeCurrent();
}

// ---- Opening documents ----

bool FrameView::navigate(const ByteString& text)
{
    // The text is read relative to the current location, so a link inside a book can name a place
    // in that same book.
    engine::Location location;
    if (!location.parse(text, currentLocation()))
        return false;
    ByteString fragment;
    engine::locationFragment(text, fragment);
    return openLocation(location, fragment);
}

bool FrameView::openInTarget(const ByteString& text, const ByteString&, const foundation::Rect&, bool)
{
    return navigate(text);
}

bool FrameView::openLocation(engine::Location& location, const ByteString& fragment)
{
    return openWith(location, &fragment, nullptr);
}

bool FrameView::open(engine::Location& location, const CommandRecord& command)
{
    return openWith(location, nullptr, &command);
}

// Exactly one of fragment and command is non-null; it chooses how the found document is shown.
bool FrameView::openWith(engine::Location& location, const ByteString* fragment, const CommandRecord* command)
{
    if (!library)
        return false;
    // The place must be recorded while the current document is still open, before closeCurrent or
    // the switch clears it.
    pushHistory();
    // For an internal place the current book is closed before the look-up, so its reading position
    // and annotations are already stored when find runs.
    if (location.isInternal())
        closeCurrent();
    // The reference held here keeps the document alive while it is shown. A null result is not
    // tested, because switchDocument refuses it and the code below goes back.
    foundation::RefPtr<engine::LibraryDocument> found = library->find(location, currentLocation());
    const bool shown = command ? showDocumentWithCommand(found.get(), *command, true)
                               : showDocument(found.get(), *fragment, true);
    if (shown)
        return true;
    // Stay on (or go back to) the place shown before.
    back();
    return false;
}

bool FrameView::openLastDocument()
{
    if (!preferences || !library || preferences->lastBook.isEmpty())
        return false;
    foundation::String path(preferences->lastBook);
    path.convertToAnsi();
    const ByteString text(path.data(), path.byteLength());
    // The last book may have been moved or deleted, so errors are silenced for this attempt and
    // the earlier setting is put back whatever the outcome.
    const bool reported = library->setReportErrors(false);
    const bool opened = navigate(text);
    library->setReportErrors(reported);
    return opened;
}

bool FrameView::showDocument(engine::LibraryDocument* document, const ByteString& fragment, bool finish)
{
    return showWith(document, &fragment, nullptr, finish);
}

bool FrameView::showDocumentWithCommand(engine::LibraryDocument* document, const CommandRecord& command, bool finish)
{
    return showWith(document, nullptr, &command, finish);
}

bool FrameView::showWith(engine::LibraryDocument* document, const ByteString* fragment, const CommandRecord* command,
                         bool finish)
{
    bool changed = false;
    // A refusal here happens before anything is closed, since switchDocument fails only for a null
    // document.
    if (!switchDocument(document, frameIndex_, changed))
        return false;
    bool wholeRepaint = false;
    bool restore = true;
    const bool shown = command ? runOpenCommand(*command, changed, wholeRepaint, restore)
                               : showFragment(*fragment, changed, wholeRepaint);
    if (!shown) {
        // A document that opened but could not show its place is closed, so no half-shown view
        // remains.
        closeCurrent();
        return false;
    }
    finishShow(finish, changed, wholeRepaint, restore);
    return true;
}

// Makes document the current one for the given frame. changed tells the caller whether anything
// was replaced; if it stays false, the layout, store and fragment of the open document are kept.
bool FrameView::switchDocument(engine::LibraryDocument* document, uint32_t frameIndex, bool& changed)
{
    changed = false;
    if (!document)
        return false;
    if (document_ && document_->location.compare(document->location) == 0 && frameIndex == frameIndex_)
        return true;
    changed = true;
    // closeCurrent writes the old document's reading position, so it must run before document_ and
    // frameIndex_ take their new values.
    closeCurrent();
    frameIndex_ = frameIndex;
    document_ = document;
    fragment_ = ByteString();
    // Only a real book in the main frame is remembered as the last book and gets a store;
    // secondary frames and internal pages stop here.
    if (frameIndex != 0 || document->location.isInternal())
        return true;
    ByteString text;
    if (preferences && document->location.toText(text)) {
        preferences->lastBook.clearCodes();
        preferences->lastBook.assign(text.data(), text.length(), foundation::ansiCodePage());
        preferences->lastBook.selectAll();
        preferences->save();
    }
    // Without a store the book is shown without annotations and without
    // a remembered reading position.
    engine::DocumentSource* source = document->source();
    uint32_t nameLength = 0;
    const uint8_t* name = source ? source->databaseName(nameLength) : nullptr;
    foundation::String path;
    engine::fileLocationPath(document->location.text, path);
    auto store = std::make_unique<foundation::AnnotationStore>();
    // openOrCreate returns false on success, hence the negation. On failure annotations_ stays
    // null, and later code tests for that.
    if (!store->openOrCreate(path, reinterpret_cast<const char*>(name), name ? nameLength : 0, false)) {
        annotations_ = std::move(store);
        annotationsWriteBack_ = std::make_unique<foundation::StoreWriteBack>(*annotations_);
        annotationsPath_ = foundation::String();
        foundation::annotationStorePath(path, annotationsPath_);
        // The listener captures this view. That holds because the view owns the write-back and
        // closeCurrent destroys it before the store.
        annotationsWriteBack_->setListener([this](bool failing, uint32_t error) {
            reportStoreWriteBack(destroying_ ? nullptr : controller, StoreKind::Annotations, failing, error,
                                 annotationsPath_);
        });
    }
    return true;
}

// Reads the text after the "$". For example, "ktqindex&5&7&2&9" gives index 5, secondary index 7,
// column 2 and entry 9, while plain "ktqindex" gives 65535, the default index. Anything from a
// question mark on is ignored. out is written only on success.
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
            // A part counts only if it is wholly digits and fits a signed 32-bit number; "12a",
            // "-1" and an empty part leave -1. The comparison of r.ptr with the end catches
            // trailing characters.
            if (!part.empty() && r.ec == std::errc() && r.ptr == part.data() + part.size() && v <= INT32_MAX)
                values[i] = static_cast<int32_t>(v);
            if (end == std::string_view::npos)
                break;
            rest = rest.substr(end + 1);
        }
        // Once a separator is present, the first number is required.
        if (values[0] == -1)
            return false;
    }
    // A secondary index is of no use without its column, so one without the other is refused.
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

std::unique_ptr<IndexSubView> FrameView::createIndexView(const IndexViewRequest& request)
{
    if (!document_ || !subViews)
        return nullptr;
    // The factory gets a copy it may change: when it turns entry text into an entry number, the
    // name below is built from the number.
    IndexViewRequest shown = request;
    std::unique_ptr<IndexSubView> element = subViews->createIndex(*this, *document_, shown);
    if (!element)
        return nullptr;
    // The name is written in the form parseIndexQuery reads, so the history can reopen the same
    // panel. Index 5 with secondary 7, column 2 and entry 9 becomes "$ktqindex&5&7&2&9"; an entry
    // of -1 is left out.
    std::string name = "$ktqindex&" + std::to_string(shown.indexRecord & 0xFFFF);
    if ((shown.secondaryRecord & 0xFFFF) != 65535) {
        name += "&" + std::to_string(shown.secondaryRecord & 0xFFFF) + "&" + std::to_string(shown.column);
        if (shown.entry != -1)
            name += "&" + std::to_string(shown.entry);
    }
    fragment_ = ByteString::fromCString(name.c_str());
    return element;
}

bool FrameView::showIndexView(const IndexViewRequest& request)
{
    std::unique_ptr<IndexSubView> index = createIndexView(request);
    if (!index)
        return false;
    // The plain pointer is taken before the move, which empties index. setSubView keeps it beside
    // the owner for calls that only an index panel answers.
    IndexSubView* raw = index.get();
    setSubView(std::move(index), raw);
    setPresentation(PRESENTATION_INDEX);
    return true;
}

void FrameView::setSubView(std::unique_ptr<foundation::WindowElement> element, IndexSubView* index)
{
    dropSubView();
    subView_ = std::move(element);
    indexView_ = index;
}

void FrameView::dropSubView()
{
    // The active element is cleared before the sub-view is destroyed, so it never points at a
    // freed element.
    if (activeElement_ && activeElement_ == subView_.get())
        activeElement_ = nullptr;
    indexView_ = nullptr;
    subView_.reset();
}

// Shows the place a fragment names in the current document: pages for an ordinary fragment, a
// picture for a record number or a picture file, an index panel for an index query. wholeRepaint
// becomes true only when the same document turns to another fragment.
bool FrameView::showFragment(const ByteString& fragment, bool changed, bool& wholeRepaint)
{
    wholeRepaint = false;
    if (!changed) {
        // Same document and same fragment: what is shown already fits, so nothing is rebuilt.
        if (sameBytes(fragment_, fragment))
            return true;
        dropSubView();
        wholeRepaint = true;
    }
    fragment_ = fragment;
    int32_t number = -1;
    ByteString text;
    const bool place = engine::parseRecordNumber(fragment, number, text);
    // A picture file has no pages: the file itself is its one picture.
    auto* plain = dynamic_cast<engine::PlainDocument*>(document_.get());
    // A picture file counts as one only without a record place in the fragment; it is then shown
    // as picture 0.
    const bool pictureFile = !place && plain && plain->plainKind() == engine::PLAIN_PICTURE;
    if (!place && !pictureFile) {
        // Pages; a "#" place is kept with the view but does not move the page.
        if (!changed)
            setPresentation(PRESENTATION_PAGES);
        // createLayout returns at once if the layout already exists, so moving between places of
        // one document does not lay it out again.
        if (!createLayout())
            return false;
    } else if (pictureFile || number >= 0) {
        bool loaded = true;
        std::unique_ptr<foundation::WindowElement> picture =
            subViews ? subViews->createPicture(*this, *document_, pictureFile ? 0 : number, loaded) : nullptr;
        if (!subViews)
            return false;
        // A picture that does not decode (a 24-bit BMP, a damaged GIF) is
        // said so, as one that decodes and does not load.
        if (!picture || !loaded) {
            // A picture file is named: it is what the user asked to open.
            foundation::String path;
            if (controller && pictureFile && engine::fileLocationPath(document_->location.text, path))
                controller->messageBoxAbout(-1, 156, path, MESSAGE_ERROR);
            else if (controller)
                controller->messageBox(-1, 156, MESSAGE_ERROR);
            return false;
        }
        setSubView(std::move(picture), nullptr);
        setPresentation(PRESENTATION_PICTURE);
    } else {
        // The query is tested first: only a recognised one whose index does not open makes the
        // call fail.
        IndexViewRequest request;
        // Neither a picture nor an index: nothing is shown.
        if (parseIndexQuery(text.view(), request) && !showIndexView(request))
            return false;
    }
    enterShown();
    return true;
}

// The common end of showing a fragment or running a command: it picks the element that takes
// input, then tells the controller, then lays out the pages again.
void FrameView::enterShown()
{
    activeElement_ = subView_ ? subView_.get() : pageElement();
    // Drawings belong to pages: a sub-view in front puts them away.
    if (subView_ && sketchLayer_)
        sketchLayer_->reset(false);
    // Only the main frame announces a document; the secondary frames of a page would otherwise
    // each report one.
    if (frameIndex_ == 0 && controller)
        controller->onDocumentOpened(document_.get());
    if (layout_)
        layout_->relayout();
}

// Runs a command in place of a fragment. restore is set to false by commands that choose their own
// place, so finishShow does not replace it with the remembered reading position.
bool FrameView::runOpenCommand(const CommandRecord& command, bool changed, bool& wholeRepaint, bool& restore)
{
    wholeRepaint = false;
    restore = true;
    if (!changed) {
        dropSubView();
        wholeRepaint = true;
    }
    engine::DocumentSource* source = document_->source();
    switch (command.command) {
    case COMMAND_GOTO_TOC: {
        restore = false;
        fragment_ = ByteString();
        setPresentation(PRESENTATION_PAGES);
        engine::MetadataItem toc;
        // A guide entry that names no text position starts the book.
        const uint32_t position =
            findGuideEntry(document_.get(), "toc", toc) && toc.position > 0 ? uint32_t(toc.position) : 0;
        // The layout comes first, because gotoLayoutPosition refuses to move without one.
        if (!createLayout() || !gotoLayoutPosition(position, false))
            return false;
        break;
    }
    case COMMAND_OPEN_AT_POSITION: {
        fragment_ = ByteString();
        setPresentation(PRESENTATION_PAGES);
        uint32_t position = 0;
        // The order matters: unsignedArgument must fill position before the jump uses it, and a
        // missing or unreadable argument fails the command.
        if (!createLayout() || !command.unsignedArgument(0, position) || !gotoLayoutPosition(position, false))
            return false;
        restore = false;
        break;
    }
    case COMMAND_INDEX_SEARCH:
    case COMMAND_FILTERED_INDEX_SEARCH:
    case COMMAND_COND_INDEX_SEARCH: {
        restore = false;
        wholeRepaint = true;
        const uint32_t argc = command.count();
        // Fewest arguments for each search: none for the plain one, two for the filtered one
        // (index and secondary names), three for the conditional one, which adds the entry text.
        const uint32_t needed = command.command == COMMAND_INDEX_SEARCH ? 0 : command.command == COMMAND_FILTERED_INDEX_SEARCH ? 2 : 3;
        if (argc < needed)
            return false;
        IndexViewRequest request;
        // An empty name (the look-up popup writes one) is the default index.
        if (argc >= 1 && command.text(0).length() > 0) {
            const ByteString name = command.text(0);
            engine::MetadataItem item;
            if (!source || !source->findMetadataItem(name.data(), name.length(), engine::METADATA_LOOKUP, item, -1))
                return false;
            request.indexRecord = item.position;
        }
        if (command.command != COMMAND_INDEX_SEARCH) {
            const ByteString name = command.text(1);
            engine::MetadataItem item;
            // The secondary index is looked up under the index chosen above. Its second value
            // becomes the column, so -1 there means it cannot be used.
            if (!source->findMetadataItem(name.data(), name.length(), engine::METADATA_LOOKUP_SECONDARY, item,
                                          request.indexRecord) ||
                item.second == -1)
                return false;
            request.secondaryRecord = item.position;
            request.column = item.second;
        }
        if (command.command == COMMAND_COND_INDEX_SEARCH)
            request.entryText = command.text(2);
        // The argument that holds the initial text differs by command: number 2, 4 or 5 counted
        // from zero. A filtered search therefore needs at least five arguments to carry one; with
        // fewer, the panel starts empty.
        const uint32_t initial = command.command == COMMAND_INDEX_SEARCH          ? 2
                                 : command.command == COMMAND_FILTERED_INDEX_SEARCH ? 4
                                                                                    : 5;
        if (argc > initial)
            request.initialText = command.text(initial);
        if (!showIndexView(request))
            return false;
        break;
    }
    default:
        return false;
    }
    enterShown();
    return true;
}

// Ends an opening that succeeded. A newly opened document returns to its remembered place, which
// takes care of the drawing; in the other cases the repaint is made here.
void FrameView::finishShow(bool finish, bool changed, bool wholeRepaint, bool restore)
{
    if (!finish)
        return;
    if (changed && restore)
        restoreReadingPosition();
    if (activeElement_ && activeElement_->isOverlay())
        activeElement_->showOverlay(true);
    if (!(changed && restore))
        repaint(wholeRepaint);
}

void FrameView::restoreReadingPosition()
{
    if (annotations_ && layout_) {
        uint32_t start = 0, page = 0, length = 0;
        const uint8_t* blob = annotations_->readingState(&start, &page, &length);
        // The store is outside data: a blob not made of words is refused
        // before the engine sees it.
        if (blob && length && length % 4 == 0) {
            // The stored state is dressed as a history entry, so it is restored by the same code
            // that goes back in the history.
            HistoryEntry entry;
            entry.locationKind = document_->location.kind;
            entry.locationId = document_->location.id;
            entry.locationText = document_->location.text;
            entry.fragment = fragment_;
            entry.pageNumber = int32_t(page);
            entry.pageStart = int32_t(start);
            if (entry.viewState.writeBytes(blob, length) && showHistoryEntry(entry, true))
                return;
        }
    }
    // Reached when there is no stored state or it was not accepted: the book opens at its first
    // page.
    if (gotoFirstLayoutPage())
        repaint(true);
}

// Makes the page layout of the current document on first use, along with the painting chain. On
// failure everything made so far is undone, so layout_ is either null or started.
bool FrameView::createLayout()
{
    if (layout_)
        return true;
    if (!document_ || !document_->createLayout(tokenSource_, ownedLayout_, frameIndex_)) {
        tokenSource_.reset();
        ownedLayout_.reset();
        return false;
    }
    layout_ = ownedLayout_.get();
    if (canvas) {
        // Each object here holds on to the ones made before it, so releaseLayout destroys them in
        // reverse order.
        pagePainter_ = std::make_unique<engine::PagePainter>(*canvas, engine::PaintSettings{});
        pageHotspots_ = std::make_unique<engine::PageHotspots>(*pagePainter_);
        pageEngine_ = std::make_unique<engine::PageViewEngine>(*pagePainter_, *pageHotspots_);
        pageEngine_->setLayout(layout_);
        pageView_.setEngine(pageEngine_.get());
    }
    activeElement_ = &pageView_;
    layout_->setInteractionLog(interactionLog);
    layout_->setCanvas(canvas);
    // Pictures come from the document's records or by location through its library.
    layout_->setDocuments(document_->library, document_.get());
    layout_->setOwner(this);
    layout_->setViewRect(bounds_);
    // Preferences and view size are set before start, so the first layout is already made with
    // them.
    applyPreferences();
    if (!layout_->start()) {
        releaseLayout();
        return false;
    }
    // The first page until a place is restored or asked for.
    layout_->goToPage(1);
    if (annotations_) {
        foundation::String path;
        path.assign(document_->location.text.data(), document_->location.text.length(), foundation::ansiCodePage());
        // The store is attached after start, once the layout can place annotations on its text.
        layout_->attachAnnotationStore(annotations_.get(), path);
    }
    return true;
}

void FrameView::releaseLayout()
{
    if (activeElement_ == &pageView_)
        activeElement_ = nullptr;
    // The page view is detached from the engine first, so it is not left with a pointer to a
    // destroyed one.
    pageView_.setEngine(nullptr);
    pageEngine_.reset();
    pageHotspots_.reset();
    pagePainter_.reset();
    layout_ = nullptr;
    // The layout goes back to the document that made it, so document_ must still be set:
    // closeCurrent calls this before it clears the document.
    if (document_ && ownedLayout_)
        document_->releaseLayout(std::move(tokenSource_), std::move(ownedLayout_));
    tokenSource_.reset();
    ownedLayout_.reset();
}

foundation::WindowElement* FrameView::pageElement() { return &pageView_; }

bool FrameView::gotoLayoutPosition(uint32_t position, bool approximate)
{
    if (!layout_)
        return false;
    return approximate ? layout_->goToApproximatePosition(position) : layout_->goToPosition(position);
}

bool FrameView::gotoFirstLayoutPage() { return layout_ && layout_->goToPage(1); }

// Saves and releases the current document; without one it does little more than call reserved. The
// order is drawing, reading position, layout, sub-view, document, write-back and store, as each
// step uses something released later.
void FrameView::closeCurrent()
{
    // ReaderView's override looks at the document being left, so it must run before document_ is
    // cleared.
    reserved();
    if (!document_)
        return;
    // An open drawing is saved into the store before the store goes.
    if (sketchLayer_)
        sketchLayer_->reset(true);
    if (annotations_ && layout_) {
        engine::PagePosition pair;
        foundation::ByteStream blob;
        // The position can be read only from a live layout and stored only in an open store, so
        // this comes before both are released.
        if (layout_->saveViewState(pair, blob))
            annotations_->setReadingState(pair.start, uint32_t(pair.page), blob);
    }
    releaseLayout();
    dropSubView();
    document_ = nullptr;
    fragment_ = ByteString();
    activeElement_ = nullptr;
    // The write-back was built on a reference to the store, so it must go first.
    annotationsWriteBack_.reset();
    bool lost = false;
    uint32_t error = platform::ERROR_SUCCESS;
    if (annotations_) {
        // The error code is cleared before close and read straight after it, so that a code left
        // by an earlier call is not reported as the cause.
        platform::setLastError(platform::ERROR_SUCCESS);
        lost = annotations_->close();
        error = platform::getLastError();
    }
    annotations_.reset();
    // Last: the message box runs a message loop.
    if (lost)
        reportStoreLost(destroying_ ? nullptr : controller, StoreKind::Annotations, error, annotationsPath_);
}

// ---- Frames ----

std::unique_ptr<FrameView> FrameView::create() const
{
    // Made during a frame rebuild, which falls back to the main frame when
    // memory runs out.
    if (!foundation::allocationAllowed(sizeof(FrameView)))
        return nullptr;
    // The non-throwing form gives null when memory runs out, which the caller can handle; plain
    // new would throw.
    std::unique_ptr<FrameView> view(new (std::nothrow) FrameView);
    if (!view)
        return nullptr;
    view->preferences = preferences;
    view->controller = controller;
    view->interactionLog = interactionLog;
    view->library = library;
    view->canvas = canvas;
    view->subViews = subViews;
    // The new frame shares its maker's library, canvas and controller without owning them, and
    // points to the same top view even when made from another frame.
    view->top_ = &const_cast<FrameView*>(this)->topView();
    return view;
}

bool FrameView::openFrame(engine::LibraryDocument* document, uint32_t frameId)
{
    bool changed = false;
    bool wholeRepaint = false;
    // A frame opens at the start of its document, hence the empty fragment. If either step fails,
    // the frame is left closed.
    if (switchDocument(document, frameId, changed) && showFragment(ByteString(), changed, wholeRepaint)) {
        finishShow(true, changed, wholeRepaint, true);
        return true;
    }
    closeCurrent();
    return false;
}

void FrameView::destroy(FrameView* view)
{
    // A view still inside one of its own calls is only marked; the last Busy guard to end deletes
    // it.
    if (view && view->busy_)
        view->retired_ = true;
    else
        delete view;
}

FrameView::Busy::~Busy()
{
    // With two nested guards the count goes from 2 to 1 and then to 0, and only the last step
    // deletes. Nothing may touch the view afterwards.
    if (--view_.busy_ == 0 && view_.retired_)
        delete &view_;
}

// ---- The top view ----

ReaderView::ReaderView() : mainFrameName_(ByteString::fromCString("_main")) { frameset_.setOwner(this); }

// Stopping here closes the document while ReaderView's overrides and members still exist; the base
// destructor then finds nothing open.
ReaderView::~ReaderView() { stop(); }

bool ReaderView::start(bool hasLocation)
{
    if (!started_) {
        started_ = true;
        resetFrames();
        if (canvas && frameset_.attach(canvas))
            registerInputHandler(0);
        sketchLayer_ = SketchElement::create(canvas, this);
        if (!sketchLayer_) {
            // Clearing the flag lets a later start try the set-up again.
            started_ = false;
            return false;
        }
        registerInputHandler(0);
        // The window may have been sized before the frames were there.
        if (controller && !controller->bounds.isEmpty())
            controller->relayout();
    }
    // With a location given, start only prepares the frames and leaves the opening to the caller.
    // Otherwise the last book is tried, unless the preferences ask for the library, and the
    // library is the fallback.
    if (hasLocation)
        return true;
    if (preferences && !preferences->startWithLibrary && openLastDocument())
        return true;
    return navigate(ByteString::fromCString("oeb:library"));
}

void ReaderView::stop()
{
    // The document is closed first, because closeCurrent still saves an open drawing through the
    // sketch layer released on the next line.
    closeCurrent();
    sketchLayer_.reset();
    unregisterInputHandler();
    detach();
    frameset_.removeFrames();
    deleteSpareFrameViews();
    frameset_.detach();
    started_ = false;
}

void ReaderView::resetFrames()
{
    // Frames are removed before the spare views are deleted, so the frameset does not keep a frame
    // for a deleted view. This view then becomes the single main frame, taking the whole share.
    frameset_.removeFrames();
    deleteSpareFrameViews();
    if (preferences)
        frameset_.setScale(preferences->fontBase);
    frameset_.addFrame(this, mainFrameName_, 1, engine::FRAME_UNIT_SHARE, false, true);
    registerInputHandler(0);
    frameset_.relayout();
}

void ReaderView::reserved()
{
    // Internal pages can divide the window into several frames. On leaving one, the window goes
    // back to a single frame; with one frame already, nothing needs rebuilding.
    if (started_ && document_ && document_->location.isInternal() && frameset_.frameCount() != 1)
        resetFrames();
}

bool ReaderView::navigate(const ByteString& text)
{
    // Web addresses, secure ones too, go to the browser; other spellings of
    // the scheme are file names.
    const std::string_view v = text.view();
    if (v.substr(0, 5) == "http:" || v.substr(0, 6) == "https:") {
        if (controller)
            controller->openInBrowser(text);
        // False because this view shows nothing new, even when the browser was given the address.
        return false;
    }
    return FrameView::navigate(text);
}

bool ReaderView::openInTarget(const ByteString& text, const ByteString& target, const foundation::Rect& rect,
                              bool resizeContent)
{
    // Any target but "new" opens in this view; the rectangle and resizeContent matter only for a
    // new window.
    if (target.view() != "new")
        return FrameView::navigate(text);
    if (!window || !window->readerSession)
        return false;
    return window->readerSession->openWindow(text, rect, foundation::String(), resizeContent, false);
}

} // namespace reader
