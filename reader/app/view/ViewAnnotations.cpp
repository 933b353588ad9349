// The annotations of the book shown: every one is a record of the book's
// store that keeps the view state of the page it was made on, so following
// it shows that page exactly. Links between two places keep their target's
// state in a hidden record. Texts are stored in UTF-16; what comes back
// from a store (link targets, blobs) is checked before it is followed.
#include "reader/app/view/ReaderView.h"

#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/SketchElement.h"

#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"
#include "foundation/stores/AnnotationStore.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/render/PageHotspots.h"

#include <memory>
#include <string>
#include <vector>

using foundation::AnnotationStore;
using foundation::ByteString;
using foundation::RECORD_NONE;

namespace reader {

namespace {

constexpr uint32_t NOTE_STYLE = 32;

const char16_t* unitsOf(const foundation::String& s) { return reinterpret_cast<const char16_t*>(s.data()); }
// Code units, not characters; the text must already be UTF-16, as the cast in unitsOf() checks
// nothing.
uint32_t unitCount(const foundation::String& s) { return s.byteLength() / 2; }

// Bytes of a code page as UTF-16; false when they do not convert.
bool toUtf16(const uint8_t* bytes, uint32_t length, int32_t codePage, foundation::String& out)
{
    out = foundation::String();
    out.assign(bytes, length, codePage);
    return out.convertToCodePage(foundation::CODE_PAGE_UTF16);
}

bool toUtf16(const foundation::String& text, foundation::String& out)
{
    out = text;
    return out.convertToCodePage(foundation::CODE_PAGE_UTF16);
}

void fromUnits(const char16_t* units, uint32_t count, foundation::String& out)
{
    out = foundation::String();
    out.assign(units, count * 2, foundation::CODE_PAGE_UTF16);
}

// The records over the range, in store order.
std::vector<uint32_t> annotationsOver(AnnotationStore& store, const engine::TextRange& range)
{
    std::vector<uint32_t> ids;
    foundation::AnnotationCursor cursor;
    for (uint32_t u = store.firstAnnotation(range.start, range.end, cursor); u != RECORD_NONE;
         u = store.nextAnnotation(cursor))
        ids.push_back(u);
    return ids;
}

// A store opened for one operation (the last book's, a link source's in
// another book) is closed on every way out.
class TemporaryStore {
public:
    // The store of the book at a location text; null when it cannot open.
    AnnotationStore* open(const ByteString& locationText)
    {
        foundation::String path;
        if (!engine::fileLocationPath(locationText, path))
            return nullptr;
        // The store's open() returns true on failure. The store is kept only once it is open, so
        // close() never meets one that failed; the pointer handed out is valid until close().
        auto store = std::make_unique<AnnotationStore>();
        if (store->open(path, false))
            return nullptr;
        store_ = std::move(store);
        return store_.get();
    }
    // False when the store could not be written (its file stays as it was).
    bool close()
    {
        // Nothing open counts as success, which lets createLink() call this for the current book's
        // store too and makes a second call harmless. The destructor ignores the result, so a
        // caller that needs the write confirmed calls close() itself.
        const bool closeFailed = store_ && store_->close();
        store_.reset();
        return !closeFailed;
    }
    ~TemporaryStore() { close(); }

private:
    std::unique_ptr<AnnotationStore> store_;
};

// The record's place and its reading state (when made of words) into the entry.
bool placeInto(AnnotationStore& store, uint32_t id, HistoryEntry& entry)
{
    uint32_t position = 0, pageNumber = 0;
    if (store.annotationPlace(id, nullptr, nullptr, &position, &pageNumber, nullptr))
        return false;
    entry.pageStart = int32_t(position);
    entry.pageNumber = int32_t(pageNumber);
    entry.viewState.clear();
    entry.viewState.setPosition(0);
    // The state is made of words of 4 bytes: 24 bytes are copied, while 22 are skipped and the
    // entry keeps an empty state with the result still true. A caller that cannot do without the
    // state checks its size, as openAnnotation() does for another book.
    uint32_t length = 0;
    const uint8_t* blob = store.annotationReadingState(id, &length);
    if (blob && length && length % 4 == 0 && !entry.viewState.writeBytes(blob, length))
        return false;
    entry.viewState.setPosition(0);
    return true;
}

} // namespace

int32_t FrameView::textCodePage() const
{
    engine::DocumentSource* source = currentSource();
    // A source without a positive code page falls back to the system's ANSI one.
    const int32_t page = source ? source->codePage() : -1;
    return page > 0 ? page : foundation::ansiCodePage();
}

void FrameView::invalidateHotspots()
{
    // Callers that add or delete records use this before repaint(), as the hotspots of the current
    // page depend on its records.
    if (!layout_)
        return;
    if (engine::PageSlot* slot = layout_->currentSlot())
        engine::PageHotspots::invalidateHotspots(*slot);
}

// ---- Making annotations ----

int32_t FrameView::addAnnotation(const engine::TextRange& range, const foundation::String* noteText,
                                 const foundation::String* title, uint32_t style, uint32_t kind,
                                 const uint32_t* linkedId, const foundation::String* linkTarget)
{
    if (!annotations_ || !layout_)
        return -1;
    engine::PagePosition pair;
    foundation::ByteStream blob;
    // The view state is taken before the record is made, so a failure here leaves nothing to undo.
    if (!layout_->saveViewState(pair, blob))
        return -1;
    const uint32_t pageStart = pair.start;
    // An empty range becomes a point at the page's start. On a page starting at 1200 a selection
    // from 1250 to 1300 keeps those ends with 1200 as its place, while a bookmark gets 1200 to
    // 1200.
    const uint32_t start = range.isEmpty() ? pageStart : range.start;
    const uint32_t end = range.isEmpty() ? pageStart : range.end;
    AnnotationStore& store = *annotations_;
    const uint32_t u = store.addAnnotation(start, end, pageStart, uint32_t(pair.page), style, kind);
    if (u == RECORD_NONE)
        return -1;
    // The setters return true on failure. The chain stops at the first one and the record is
    // deleted, so no record stays with only part of what was asked for. A null pointer skips its
    // field; the texts must be UTF-16 already, since their bytes are read as units.
    bool failed = store.setAnnotationReadingState(u, blob);
    if (!failed && linkedId)
        failed = store.setLinkedAnnotation(u, *linkedId);
    if (!failed && linkTarget)
        failed = store.setAnnotationLinkTarget(u, unitsOf(*linkTarget), unitCount(*linkTarget));
    if (!failed && noteText)
        failed = store.setAnnotationText(u, unitsOf(*noteText), unitCount(*noteText));
    if (!failed && title)
        failed = store.setAnnotationTitle(u, unitsOf(*title), unitCount(*title));
    if (failed) {
        store.deleteAnnotation(u);
        return -1;
    }
    return int32_t(u);
}

int32_t FrameView::addTitledAnnotation(const engine::TextRange& range, uint32_t kind, uint32_t style,
                                       const ByteString& title)
{
    foundation::String wide;
    if (!toUtf16(title.data(), title.length(), textCodePage(), wide))
        return -1;
    return addAnnotation(range, nullptr, &wide, style, kind, nullptr, nullptr);
}

bool FrameView::annotateSelection(const foundation::String& noteText, uint32_t kind, uint32_t style,
                                  const uint32_t* linkedId, const foundation::String* linkTarget)
{
    if (!annotations_ || !layout_ || activeElement_ != &pageView_)
        return false;
    engine::TextRange range;
    ByteString text;
    if (!selection(range, &text, nullptr))
        return false;
    foundation::String title, note, target;
    // All conversions are done before a record exists, so text that does not convert changes
    // nothing.
    if (!toUtf16(text.data(), text.length(), textCodePage(), title) || !toUtf16(noteText, note))
        return false;
    if (linkTarget && !toUtf16(*linkTarget, target))
        return false;
    // The selected words become the title and the given text the note. The older records go only
    // after this has succeeded, and passing the new id on spares the new one.
    const int32_t id = addAnnotation(range, &note, &title, style, kind, linkedId, linkTarget ? &target : nullptr);
    if (id < 0)
        return false;
    // The new one replaces the others of its kind under the selection.
    deleteAnnotationsOfKind(*annotations_, kind, range, id);
    clearSelection();
    invalidateHotspots();
    repaint(false);
    return true;
}

bool FrameView::addBookmark(const ByteString& text)
{
    if (!annotations_ || !layout_)
        return false;
    ByteString words = text;
    // The given text wins, then the selection, then the page's opening words. They are stored as
    // the note text, and the empty range below puts the bookmark at the page's start.
    if (words.isEmpty() && !selectedText(words))
        pageOpeningWords(words);
    foundation::String note;
    if (!toUtf16(words.data(), words.length(), textCodePage(), note))
        return false;
    if (addAnnotation(engine::TextRange{}, &note, nullptr, 0, foundation::ANNOTATION_BOOKMARK, nullptr, nullptr) < 0)
        return false;
    invalidateHotspots();
    repaint(false);
    return true;
}

bool FrameView::newDrawing()
{
    engine::TextRange range;
    if (!sketchLayer_ || !annotations_ || !layout_ || !pageRange(range))
        return false;
    // createSketch() uses the layer's range and store, so the page is set first.
    sketchLayer_->setPage(range, annotations_.get());
    const int32_t id = sketchLayer_->createSketch(true);
    if (id < 0)
        return false;
    // setPage() does nothing for an unchanged page, so the list needs this call to take in the new
    // record.
    sketchLayer_->rebuild();
    if (controller)
        controller->refreshBars();
    return openAnnotation(uint32_t(id), foundation::Point{});
}

// ---- Removing and reading them ----

void FrameView::deleteAnnotationsOfKind(AnnotationStore& store, uint32_t kind, const engine::TextRange& range,
                                        int32_t keptId)
{
    // Collected first: deleting moves the records the walk stands on.
    for (const uint32_t u : annotationsOver(store, range))
        if (store.annotationKind(u) == kind && int32_t(u) != keptId)
            store.deleteAnnotation(u);
}

void FrameView::removeAnnotations(uint32_t kind, const engine::TextRange& range)
{
    if (!annotations_ || !layout_)
        return;
    deleteAnnotationsOfKind(*annotations_, kind, range, -1);
    // The sketch layer keeps its own list of drawings, which would still show the deleted ones.
    if (sketchLayer_ && kind == foundation::ANNOTATION_DRAWING)
        sketchLayer_->rebuild();
    invalidateHotspots();
    repaint(false);
}

bool FrameView::deleteAnnotation(uint32_t id)
{
    if (!annotations_ || !layout_)
        return false;
    // Asked before the record is gone.
    const bool drawing = annotations_->annotationKind(id) == foundation::ANNOTATION_DRAWING;
    annotations_->deleteAnnotation(id);
    if (drawing && sketchLayer_)
        sketchLayer_->rebuild();
    invalidateHotspots();
    repaint(false);
    return true;
}

int32_t FrameView::annotationKindsIn(const engine::TextRange& range)
{
    if (!annotations_ || !layout_)
        return 0;
    // The kinds are combined as bits, so two drawings of kind 8 still give 8, and 0 means no
    // record in the range.
    uint32_t kinds = 0;
    for (const uint32_t u : annotationsOver(*annotations_, range))
        kinds |= annotations_->annotationKind(u);
    return int32_t(kinds);
}

bool FrameView::collectNotes(uint32_t kind, const engine::TextRange& range, foundation::String& text,
                             int32_t& linkedId, foundation::String& linkTarget)
{
    text = foundation::String();
    linkTarget = foundation::String();
    linkedId = -1;
    if (!annotations_ || !layout_)
        return false;
    AnnotationStore& store = *annotations_;
    std::u16string joined;
    for (const uint32_t u : annotationsOver(store, range)) {
        if (store.annotationKind(u) != kind)
            continue;
        // The link comes from the first record that has one; records before it without a link or
        // target do not end the search.
        if (linkedId == -1 && linkTarget.isEmpty()) {
            const uint32_t linked = store.linkedAnnotation(u);
            linkedId = linked == RECORD_NONE ? -1 : int32_t(linked);
            uint32_t count = 0;
            if (const char16_t* units = store.annotationLinkTarget(u, &count))
                fromUnits(units, count, linkTarget);
        }
        uint32_t count = 0;
        if (const char16_t* units = store.annotationText(u, &count))
            joined.append(units, count);
        // Each record ends with a line break, the last as well: "a" and "b" give six units. A
        // record without text adds an empty line.
        joined += u"\r\n";
    }
    fromUnits(joined.data(), uint32_t(joined.size()), text);
    return text.byteLength() == joined.size() * 2;
}

// ---- Going to them ----

bool FrameView::gotoAnnotation(uint32_t id, bool recordHistory)
{
    bool wholeRepaint = false;
    if (!ensurePageView(recordHistory, wholeRepaint) || !document_)
        return false;
    HistoryEntry entry;
    TemporaryStore temporary;
    AnnotationStore* store = annotations_.get();
    // The place is copied into the entry before the view moves on, because this reference belongs
    // to the document being left.
    const engine::Location& here = document_->location;
    if (here.isInternal() && here.id == engine::PAGE_BOOKMARKS) {
        // The bookmark list shows the last book's annotations.
        if (!preferences)
            return false;
        foundation::String last(preferences->lastBook);
        if (!last.convertToAnsi())
            return false;
        const ByteString lastBook(last.data(), last.byteLength());
        engine::Location location;
        if (!location.parseText(lastBook))
            return false;
        entry.locationKind = location.kind;
        entry.locationId = location.id;
        entry.locationText = location.text;
        engine::locationFragment(lastBook, entry.fragment);
        store = temporary.open(location.text);
    } else {
        entry.locationKind = here.kind;
        entry.locationId = here.id;
        entry.locationText = here.text;
        entry.fragment = fragment_;
    }
    if (!store || !placeInto(*store, id, entry))
        return false;
    // The kind is read while the temporary store is open, and that store is closed before the view
    // turns to its book. From then on openAnnotation() looks the id up in the store of the book
    // shown. If the drawing cannot be opened, the page is still shown and the result is true.
    const bool drawing = store->annotationKind(id) == foundation::ANNOTATION_DRAWING;
    temporary.close();
    if (!showHistoryEntry(entry, true))
        return false;
    if (drawing)
        openAnnotation(id, foundation::Point{});
    return true;
}

bool FrameView::nextAnnotation()
{
    engine::TextRange page;
    if (!annotations_ || !layout_ || !pageRange(page))
        return false;
    AnnotationStore& store = *annotations_;
    const std::vector<uint32_t> after = annotationsOver(store, {page.end, 0xFFFFFFFF});
    for (const uint32_t u : after) {
        uint32_t position = 0;
        // A record counts as next only when the page it was made on starts at or after this page's
        // end. On a page from 1000 to 2000, one over 2100 to 2150 made on a page starting at 1900
        // is passed by, since following it would go back to 1900. Hidden link records are skipped
        // in both loops.
        if (store.annotationKind(u) != foundation::ANNOTATION_LINK_TARGET &&
            !store.annotationPlace(u, nullptr, nullptr, &position, nullptr, nullptr) && position >= page.end)
            return gotoAnnotation(u, true);
    }
    // Round to the first record of the book.
    for (const uint32_t u : annotationsOver(store, {0, 0xFFFFFFFF}))
        if (store.annotationKind(u) != foundation::ANNOTATION_LINK_TARGET)
            return gotoAnnotation(u, true);
    return false;
}

bool FrameView::previousAnnotation()
{
    engine::TextRange page;
    if (!annotations_ || !layout_ || !pageRange(page))
        return false;
    AnnotationStore& store = *annotations_;
    // One pass finds both answers: found ends as the last record that starts before the page, last
    // as the last visible record of all. With starts 100, 900 and 1500 and a page at 1000, found
    // is 900; on a page at 50 found stays unset and the record at 1500 is taken.
    uint32_t found = RECORD_NONE, last = RECORD_NONE;
    for (const uint32_t u : annotationsOver(store, {0, 0xFFFFFFFF})) {
        uint32_t start = 0;
        if (store.annotationKind(u) == foundation::ANNOTATION_LINK_TARGET ||
            store.annotationPlace(u, &start, nullptr, nullptr, nullptr, nullptr))
            continue;
        if (start < page.start)
            found = u;
        last = u;
    }
    // Round to the last record of the book.
    if (found == RECORD_NONE)
        found = last;
    return found != RECORD_NONE && gotoAnnotation(found, true);
}

bool FrameView::openAnnotation(uint32_t id, const foundation::Point& at)
{
    if (!annotations_ || !layout_)
        return false;
    AnnotationStore& store = *annotations_;
    const uint32_t kind = store.annotationKind(id);
    if (kind == foundation::ANNOTATION_DRAWING) {
        engine::TextRange range;
        if (!sketchLayer_ || !pageRange(range))
            return false;
        // open() reads from the layer's store, which this call provides; for the page already set
        // it does nothing.
        sketchLayer_->setPage(range, annotations_.get());
        return sketchLayer_->open(id);
    }
    if (kind != foundation::ANNOTATION_NOTE)
        return false;
    const uint32_t linked = store.linkedAnnotation(id);
    // A note without a link is shown as a tip, by the command handlers if set and else by the
    // controller.
    if (linked == RECORD_NONE) {
        CommandHandlers* handlers = commandHandlers ? commandHandlers : controller;
        return handlers && handlers->showNoteTip(int32_t(id), at);
    }
    uint32_t count = 0;
    const char16_t* units = store.annotationLinkTarget(id, &count);
    // No target text means the link stays within this book, where the hidden record alone leads to
    // the place.
    if (!units || count == 0)
        return gotoAnnotation(linked, true);
    // A place in another book: its location and the hidden record's state.
    foundation::String target;
    fromUnits(units, count, target);
    if (!target.convertToAnsi())
        return false;
    const ByteString text(target.data(), target.byteLength());
    engine::Location location;
    HistoryEntry entry;
    // Everything read from the store is checked before pushHistory(), so a link that fails these
    // checks leaves the history and the page as they were. placeInto() fills the page and state
    // only; the location comes from the target text.
    if (!location.parseText(text) || !placeInto(store, linked, entry) || entry.viewState.size() == 0)
        return false;
    entry.locationKind = location.kind;
    entry.locationId = location.id;
    entry.locationText = location.text;
    engine::locationFragment(text, entry.fragment);
    pushHistory();
    return showHistoryEntry(entry, false);
}

// ---- Links between two places ----

bool FrameView::markLinkSource()
{
    engine::TextRange range;
    ByteString text;
    if (!selection(range, &text, nullptr) || range.isEmpty())
        return false;
    HistoryEntry place;
    if (!captureState(place))
        return false;
    // The members are set only after each step has succeeded, so a failed try keeps the earlier
    // mark.
    linkSource_ = std::move(place);
    linkSourceRange_ = range;
    linkSourceText_ = text;
    linkMode_ = 2;
    return true;
}

bool FrameView::markLinkTarget()
{
    HistoryEntry place;
    if (!captureState(place))
        return false;
    linkTarget_ = std::move(place);
    linkTargetTitle_ = ByteString();
    title(linkTargetTitle_);
    linkTargetSet_ = 1;
    return true;
}

bool FrameView::createLink(bool returnToSource, int32_t& id)
{
    id = -1;
    // Both ends must be marked; id stays -1 until the link is complete.
    if (linkMode_ == 0 || linkTargetSet_ != 1)
        return false;
    TemporaryStore temporary;
    AnnotationStore* store = annotations_.get();
    const engine::Location sourceLocation = linkSource_.location();
    // The link is stored in the source's book. When another document is shown, or none, that
    // book's store is opened for the purpose.
    if (!document_ || document_->location.compare(sourceLocation) != 0)
        store = temporary.open(linkSource_.locationText);
    if (!store)
        return false;

    // The hidden record that keeps the target's place.
    const uint32_t hidden = store->addAnnotation(0, 0, uint32_t(linkTarget_.pageStart),
                                                 uint32_t(linkTarget_.pageNumber), 0, foundation::ANNOTATION_LINK_TARGET);
    if (hidden == RECORD_NONE)
        return false;
    // From here until the records are complete, each failure deletes the hidden record, since
    // nothing would refer to it.
    if (store->setAnnotationReadingState(hidden, linkTarget_.viewState)) {
        store->deleteAnnotation(hidden);
        return false;
    }
    // Within one document under one fragment the hidden record is enough;
    // elsewhere the note names the target's location.
    foundation::String targetText;
    const bool sameDocument = sourceLocation.compare(linkTarget_.location()) == 0 &&
                              linkSource_.fragment.compare(linkTarget_.fragment.data(),
                                                           linkTarget_.fragment.length(), false) == 0;
    if (!sameDocument) {
        ByteString text;
        // Location and fragment are joined into one text that starts out in the ANSI code page;
        // openAnnotation() converts it back to that before parsing it.
        if (!linkTarget_.location().toText(text) || !text.append(linkTarget_.fragment) ||
            !toUtf16(text.data(), text.length(), foundation::ansiCodePage(), targetText)) {
            store->deleteAnnotation(hidden);
            return false;
        }
    }
    // "Title (n)": the target's title and page; an invalid text is left empty.
    foundation::String note;
    ByteString noteBytes = linkTargetTitle_;
    const std::string page = " (" + std::to_string(linkTarget_.pageNumber) + ")";
    if (!noteBytes.appendBytes(page.data(), uint32_t(page.size())) ||
        !toUtf16(noteBytes.data(), noteBytes.length(), textCodePage(), note))
        note = foundation::String();

    const uint32_t u = store->addAnnotation(linkSourceRange_.start, linkSourceRange_.end,
                                            uint32_t(linkSource_.pageStart), uint32_t(linkSource_.pageNumber),
                                            NOTE_STYLE, foundation::ANNOTATION_NOTE);
    bool failed = u == RECORD_NONE;
    foundation::String sourceTitle;
    // The note's text names the target, while its title holds the words selected at the source.
    // Its place and state are the source's, so going to the note shows the source page and only
    // following the link leads to the target.
    if (!failed)
        failed = store->setAnnotationText(u, unitsOf(note), unitCount(note)) ||
                 store->setAnnotationReadingState(u, linkSource_.viewState);
    if (!failed && !linkSourceText_.isEmpty())
        failed = !toUtf16(linkSourceText_.data(), linkSourceText_.length(), textCodePage(), sourceTitle) ||
                 store->setAnnotationTitle(u, unitsOf(sourceTitle), unitCount(sourceTitle));
    if (!failed)
        failed = store->setLinkedAnnotation(u, hidden);
    // Left out within one document, and openAnnotation() takes the missing text as a link inside
    // the book.
    if (!failed && !targetText.isEmpty())
        failed = store->setAnnotationLinkTarget(u, unitsOf(targetText), unitCount(targetText));
    // Note and hidden record stand or fall together: a failed step removes both.
    if (failed) {
        if (u != RECORD_NONE)
            store->deleteAnnotation(u);
        store->deleteAnnotation(hidden);
        return false;
    }
    // Records in another book's store exist once that store is written.
    if (!temporary.close())
        return false;
    id = int32_t(u);
    // The target is used up, so another link needs a new markLinkTarget(); the source stays marked
    // unless the view returns to it, and can start further links.
    linkTarget_.clear();
    linkTargetSet_ = 0;
    if (returnToSource) {
        invalidateHotspots();
        // The source is shown before it is cleared, because the call takes it from the member.
        showHistoryEntry(linkSource_, false);
        linkSource_.clear();
        linkMode_ = 0;
    }
    return true;
}

} // namespace reader
