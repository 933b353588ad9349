// The document shown in a reader window and the way everything else
// navigates: locations open through the library, the last book reopens at
// start, and a history of earlier places leads back and forward. A
// FrameView shows one document (a frame of a frameset shows it from that
// frame's id); the ReaderView is the window's top view.
#pragma once

#include "reader/app/commands/CommandRecord.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "foundation/containers/SegmentedArray.h"
#include "foundation/ui/WindowElement.h"
#include "reader/engine/EmbeddedObject.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/frames/Frameset.h"
#include "reader/engine/frames/FramesetIterator.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"
#include "reader/engine/render/PageViewElement.h"
#include "reader/engine/render/PageViewEngine.h"
#include "reader/engine/page/SelectionState.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace foundation {
class AnnotationStore;
class String;
class StoreWriteBack;
class Canvas;
} // namespace foundation

namespace engine {
class DocumentLibrary;
class InteractionLog;
class TextSearchEngine;
} // namespace engine

namespace reader {

// Menu commands the history answers.
constexpr int32_t COMMAND_FORWARD = 20;
constexpr int32_t COMMAND_BACK = 21;

// Presentation ids written into the shown document's location id.
constexpr int32_t PRESENTATION_PAGES = 10;
constexpr int32_t PRESENTATION_PICTURE = 12;
constexpr int32_t PRESENTATION_INDEX = 13;

// One place of the history: the document, its presentation, the fragment
// and the page's saved view state (an index view's own state for an index).
// Moving an entry moves its stream.
struct HistoryEntry {
    int32_t locationKind = 0;
    int32_t locationId = 0;
    foundation::ByteString locationText;
    foundation::ByteString fragment;
    int32_t pageNumber = -1;
    int32_t pageStart = 0;
    // The engine's font when the state was saved; -1 when not known.
    int32_t font = -1;
    foundation::ByteStream viewState;

    HistoryEntry() = default;
    HistoryEntry(HistoryEntry&& other) noexcept { *this = std::move(other); }
    HistoryEntry& operator=(HistoryEntry&& other) noexcept;
    void clear();
    engine::Location location() const;
};

class CommandHandlers;
class ReaderController;
class ReaderPreferences;
class ReaderWindow;

class FrameView;
class SketchElement;

// What an index sub-view is asked to show: the index record (65535: the
// default index), the secondary record (65535: none) with its column and
// entry, and the texts to start from.
struct IndexViewRequest {
    int32_t indexRecord = 65535;
    int32_t secondaryRecord = 65535;
    int32_t column = -1;
    int32_t entry = -1;
    foundation::ByteString initialText;
    foundation::ByteString entryText;
};

// The index shown in place of the pages keeps its own place in the history.
class IndexSubView : public foundation::WindowElement {
public:
    virtual bool saveState(foundation::ByteStream& out) = 0;
    // The stream is the one saveState wrote, read from its start.
    virtual bool restoreState(foundation::ByteStream& in) = 0;
};

// Makes the elements shown in place of the pages; the picture viewer and
// the index view plug in here. Null when the element cannot be made.
class SubViewFactory {
public:
    virtual ~SubViewFactory() = default;
    // loaded false: the element exists but its picture did not load.
    virtual std::unique_ptr<foundation::WindowElement> createPicture(FrameView& view, engine::LibraryDocument& document,
                                                                     int32_t picture, bool& loaded) = 0;
    // The factory may fill in the entry number that the request's entry
    // text names, so that the view's fragment names what is shown.
    virtual std::unique_ptr<IndexSubView> createIndex(FrameView& view, engine::LibraryDocument& document,
                                                      IndexViewRequest& request) = 0;
};

// The index query of a "$ktqindex&m&s&e&d" fragment text (after the "$",
// up to "?"); false when the text is not one.
bool parseIndexQuery(std::string_view text, IndexViewRequest& out);

class FrameView : public foundation::WindowElement, public engine::LayoutOwner, public engine::ObjectActivationView {
public:
    FrameView();
    ~FrameView() override;

    // The command interface of the links, scripts and menu commands.
    // Opens a document and runs one command on it (goto_toc, the index
    // searches, open at a position).
    virtual bool open(engine::Location& location, const CommandRecord& command);
    // Here, a frame view ignores the target.
    virtual bool openInTarget(const foundation::ByteString& text, const foundation::ByteString& target,
                              const foundation::Rect& rect, bool resizeContent);
    // Opens the text here, relative to the document shown.
    virtual bool navigate(const foundation::ByteString& text);
    virtual bool closeWindow();
    virtual bool increaseFont();
    virtual bool decreaseFont();
    virtual bool openSync(const foundation::ByteString&) { return false; }
    // Empty arguments hand over the selected text.
    virtual bool startExternalApp(const foundation::ByteString& program, const foundation::ByteString& arguments);
    // Opens the document shown again with the command.
    virtual bool indexSearch(const CommandRecord& command);
    // Page n; 0 gives false after the place shown was stored.
    virtual bool gotoPage(int32_t n);
    // False when the page would be 0 or before, or cannot be reached.
    virtual bool gotoRelative(int32_t delta);
    virtual bool gotoFirstPage();
    virtual bool gotoLastPage();
    // The "toc" guide entry, else the first page.
    virtual bool gotoToc();
    virtual bool gotoGuide(int32_t n);
    // An entry picked at random from the default index (or the index the
    // book names by the argument).
    virtual bool gotoRandomEntry(const foundation::ByteString* argument);
    virtual bool gotoPosition(uint32_t position);
    virtual bool gotoApproximatePosition(uint32_t position);
    // Moves a wide table sideways by the point's x (-2: the selected ones).
    virtual bool moveTable(int32_t table, const foundation::Point& delta);
    virtual bool showTableScrollers(int32_t table);
    // Back to the newest place of another document or fragment; else from
    // a sub-view to the pages, from the library page to the last book, or
    // to the library.
    virtual bool closeDocument();
    virtual bool askBookmark();
    virtual bool back();
    virtual bool forward();
    // The annotations of the document shown. Each answers false (or -1)
    // without a store or pages.
    // A bookmark of the text, else the selection, else the page's first words.
    virtual bool addBookmark(const foundation::ByteString& text);
    // Both wrap round the book.
    virtual bool previousAnnotation();
    virtual bool nextAnnotation();
    // The page the record was made on (from the bookmark list page: in the
    // last book); a drawing opens too.
    virtual bool gotoAnnotation(uint32_t id, bool recordHistory);
    virtual bool deleteAnnotation(uint32_t id);
    // A note shows its tip or follows its link; a drawing opens.
    virtual bool openAnnotation(uint32_t id, const foundation::Point& at);

    // A record over the range (the page start for an empty one) with the
    // page's reading state and the texts given (UTF-16); its id, or -1
    // with nothing left behind when any write fails.
    int32_t addAnnotation(const engine::TextRange& range, const foundation::String* noteText,
                          const foundation::String* title, uint32_t style, uint32_t kind, const uint32_t* linkedId,
                          const foundation::String* linkTarget);
    // The same with a title of the page's text (the sketch layer's drawings).
    int32_t addTitledAnnotation(const engine::TextRange& range, uint32_t kind, uint32_t style,
                                const foundation::ByteString& title);
    // An annotation over the selection, titled with its text; the others of
    // its kind under the selection go once it is written.
    bool annotateSelection(const foundation::String& noteText, uint32_t kind, uint32_t style,
                           const uint32_t* linkedId, const foundation::String* linkTarget);
    // The records of the kind over the range go; the page is repainted.
    void removeAnnotations(uint32_t kind, const engine::TextRange& range);
    // keptId -1 keeps none.
    static void deleteAnnotationsOfKind(foundation::AnnotationStore& store, uint32_t kind,
                                        const engine::TextRange& range, int32_t keptId);
    // The kinds of the records over the range, ORed.
    int32_t annotationKindsIn(const engine::TextRange& range);
    // The note texts of the kind over the range, each followed by CR LF
    // (UTF-16), with the first link found.
    bool collectNotes(uint32_t kind, const engine::TextRange& range, foundation::String& text, int32_t& linkedId,
                      foundation::String& linkTarget);
    // A new drawing on the page shown, opened.
    bool newDrawing();
    // A link from a marked passage to a marked place, in two steps; with
    // returnToSource the view goes back to the passage. The new note's id
    // goes to id (-1 on failure).
    bool markLinkSource();
    bool markLinkTarget();
    bool createLink(bool returnToSource, int32_t& id);
    bool hasLinkSource() const { return linkMode_ != 0; }
    // The text range of the page shown; false while its end is not known.
    bool pageRange(engine::TextRange& out);
    // The drawings over the page; null until the top view starts.
    SketchElement* sketchLayer() const { return sketchLayer_.get(); }

    // A further view over the same preferences, controller, log, library
    // and canvas; and a document shown in it from a frame's id.
    std::unique_ptr<FrameView> create() const;
    bool openFrame(engine::LibraryDocument* document, uint32_t frameId);
    // Deletes a frame view; one whose event is still running (its link
    // closed the frames) goes when that event ends.
    static void destroy(FrameView* view);

    // Opens the document shown again at its fragment; true when none is shown.
    bool reloadDocument();
    bool openLocation(engine::Location& location, const foundation::ByteString& fragment);
    bool openLastDocument();
    bool showDocument(engine::LibraryDocument* document, const foundation::ByteString& fragment, bool finish);
    bool showDocumentWithCommand(engine::LibraryDocument* document, const CommandRecord& command, bool finish);
    void closeCurrent();
    // Lays the document out again with the current preferences.
    void applyPreferences();

    // The place shown now; false when it cannot be saved.
    bool captureState(HistoryEntry& entry);
    // Stores the place shown (true and nothing when none is shown); the
    // entries beyond the cursor are dropped and the oldest goes when full.
    bool pushHistory();
    // Stores the newest place once, so that forward can come back to it.
    bool recordCurrent();
    // Without recording history or restoring the reading position.
    bool showHistoryEntry(HistoryEntry& entry, bool wholeRepaint);
    void repaint(bool whole);

    // Accessors for the controller and the commands.
    engine::LibraryDocument* currentDocument() const { return document_.get(); }
    engine::DocumentSource* currentSource() const { return document_ ? document_->source() : nullptr; }
    const engine::Location* currentLocation() const { return document_ ? &document_->location : nullptr; }
    foundation::AnnotationStore* annotationStore() const { return annotations_.get(); }
    const foundation::StoreWriteBack* annotationsWriteBack() const { return annotationsWriteBack_.get(); }
    bool title(foundation::ByteString& out) const;
    int32_t guideCount() const;
    bool guideText(int32_t i, foundation::ByteString& out) const;
    int32_t currentPage() const;
    uint32_t pageCount() const;
    int64_t currentPageStart() const;
    std::unique_ptr<engine::TextSearchEngine> createSearchEngine() const;
    // The selection of the page shown (false without pages): its range,
    // its text and its bounds, each when asked for.
    bool selection(engine::TextRange& range, foundation::ByteString* text, foundation::Rect* bounds);
    bool selectionPictureReference(foundation::ByteString& out);
    void showSelectionMenu(const foundation::Point& p);
    void clearSelection();
    bool pageOpeningWords(foundation::ByteString& out);
    // The selected text of the page; false without one.
    bool selectedText(foundation::ByteString& out);

    // The first hotspot of the page under the point, and what clicking it does.
    bool areaAt(const foundation::Point& p, foundation::HitArea*& area, int32_t& index);
    bool activateArea(foundation::HitArea& area, const foundation::Point& p);
    // Embedded objects open locations relative to the document shown.
    void openRelativeLocation(const foundation::ByteString& text) override;
    // The window's top view, which follows the links of every frame.
    FrameView& topView() { return top_ ? *top_ : *this; }

    static constexpr uint32_t HISTORY_LIMIT = 32;
    const std::vector<HistoryEntry>& history() const { return history_; }
    uint32_t historyCursor() const { return historyCursor_; }
    const foundation::ByteString& fragment() const { return fragment_; }
    foundation::WindowElement* subView() const { return subView_.get(); }
    foundation::WindowElement* activeElement() const { return activeElement_; }
    // The element that shows the pages.
    foundation::WindowElement* pageElement();
    engine::LayoutEngine* layout() const { return layout_; }
    uint32_t frameIndex() const { return frameIndex_; }
    // The index view for a request; the fragment is rewritten to name it.
    std::unique_ptr<IndexSubView> createIndexView(const IndexViewRequest& request);

    // The view as a window element: the element shown takes the calls.
    bool hitTest(const foundation::Point& p) override;
    bool overlaps(const foundation::Rect& dirty) override;
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    bool onInput(foundation::InputEvent& event) override;
    void doCommand(int32_t command) override;
    // Forward and back from the history, the rest from the element shown.
    bool isCommandEnabled(int32_t command) override;
    bool isCommandChecked(int32_t command) override;
    void paint(const foundation::Rect* dirty) override;
    int32_t depth() override { return 0; }
    const foundation::Rect& bounds() const { return bounds_; }

    SubViewFactory* subViews = nullptr;
    engine::InteractionLog* interactionLog = nullptr;
    engine::DocumentLibrary* library = nullptr;
    ReaderPreferences* preferences = nullptr;
    foundation::Canvas* canvas = nullptr;
    ReaderController* controller = nullptr;
    // What commands ask of the controller; null: the controller itself.
    CommandHandlers* commandHandlers = nullptr;

protected:
    bool switchDocument(engine::LibraryDocument* document, uint32_t frameIndex, bool& changed);
    bool showFragment(const foundation::ByteString& fragment, bool changed, bool& wholeRepaint);
    bool runOpenCommand(const CommandRecord& command, bool changed, bool& wholeRepaint, bool& restore);
    void finishShow(bool finish, bool changed, bool wholeRepaint, bool restore);
    void restoreReadingPosition();
    bool createLayout();
    // A fragment or an open command shown on the document.
    bool showWith(engine::LibraryDocument* document, const foundation::ByteString* fragment,
                  const CommandRecord* command, bool finish);
    // Appends after the cursor (the oldest goes when full).
    void storeEntry(HistoryEntry&& entry);
    // Shared by openLocation and open.
    bool openWith(engine::Location& location, const foundation::ByteString* fragment, const CommandRecord* command);
    // The entry's saved state into the layout or the index view.
    bool restoreEntryState(HistoryEntry& entry);
    bool gotoLayoutPosition(uint32_t position, bool approximate);
    // The pages in front, history stored, then the position shown.
    bool gotoShownPosition(uint32_t position, bool approximate);
    bool gotoFirstLayoutPage();
    // The pages in front (a sub-view leaves); with recordHistory the place
    // shown is stored first.
    bool ensurePageView(bool recordHistory, bool& wholeRepaint);
    // Hotspots of the page are built again (notes and bookmarks changed).
    void invalidateHotspots();
    // The code page of the document's text.
    int32_t textCodePage() const;

    void setPresentation(int32_t id);
    int32_t presentation() const { return document_ ? document_->location.id : -1; }
    bool showsSamePlace(const HistoryEntry& entry) const;
    // What was just made shown takes the calls; the controller and the
    // layout learn of it.
    void enterShown();
    // The request's index view in front; false when none could be made.
    bool showIndexView(const IndexViewRequest& request);
    void setSubView(std::unique_ptr<foundation::WindowElement> element, IndexSubView* index);
    void dropSubView();
    void releaseLayout();
    // The page view engine follows the slot of the page shown.
    void syncPageEngine();
    engine::PaintSettings paintSettings() const;
    // Repaints with wholeRepaint when the engine moved.
    bool turnTo(int32_t page, bool wholeRepaint);

    // What the page view element asks of the view.
    class PageOwner final : public engine::PageViewOwner {
    public:
        explicit PageOwner(FrameView& view) : view_(view) {}
        void movePage(int32_t delta) override { view_.gotoRelative(delta); }
        void firstPage() override { view_.gotoFirstPage(); }
        void lastPage() override { view_.gotoLastPage(); }
        void historyBack() override { view_.back(); }
        void moveTable(int64_t selector, const foundation::Point& delta) override
        {
            view_.moveTable(int32_t(selector), delta);
        }
        bool areaAt(const foundation::Point& p, foundation::HitArea*& area, int32_t& index) override
        {
            return view_.areaAt(p, area, index);
        }
        bool activateArea(foundation::HitArea& area, const foundation::Point& p) override
        {
            return view_.activateArea(area, p);
        }
        void showSelectionMenu(const foundation::Point& p) override { view_.showSelectionMenu(p); }
        void repaint(bool whole) override { view_.repaint(whole); }
        void increaseFont() override { view_.increaseFont(); }
        void decreaseFont() override { view_.decreaseFont(); }
        bool barsShown() override;
        void toggleBars() override;
        bool turnPageOnClick() override;
        int32_t leftMargin() override;
        int32_t openMode() override { return 0; }

    private:
        FrameView& view_;
    };

    foundation::RefPtr<engine::LibraryDocument> document_;
    foundation::ByteString fragment_;
    engine::LayoutEngine* layout_ = nullptr;
    std::unique_ptr<engine::TokenSource> tokenSource_;
    std::unique_ptr<engine::LayoutEngine> ownedLayout_;
    PageOwner pageOwner_{*this};
    engine::PageViewElement pageView_{pageOwner_};
    // Hotspots, table moves and the selection of the page shown.
    std::unique_ptr<engine::PagePainter> pagePainter_;
    std::unique_ptr<engine::PageHotspots> pageHotspots_;
    std::unique_ptr<engine::PageViewEngine> pageEngine_;
    std::unique_ptr<foundation::AnnotationStore> annotations_;
    // Writes the book's annotations back while it is open (a crash loses
    // at most the last second); goes before the store.
    std::unique_ptr<foundation::StoreWriteBack> annotationsWriteBack_;
    // The store's file, named when its writes fail.
    foundation::String annotationsPath_;
    // Set by the destructor: its close says nothing through the controller.
    bool destroying_ = false;
    std::unique_ptr<foundation::WindowElement> subView_;
    std::unique_ptr<SketchElement> sketchLayer_;
    // The pending link: the marked passage and the place it will lead to.
    HistoryEntry linkSource_;
    engine::TextRange linkSourceRange_;
    foundation::ByteString linkSourceText_;
    int32_t linkMode_ = 0; // 2: a passage is marked
    HistoryEntry linkTarget_;
    foundation::ByteString linkTargetTitle_;
    uint8_t linkTargetSet_ = 0;
    IndexSubView* indexView_ = nullptr; // the sub-view when it is an index
    foundation::WindowElement* activeElement_ = nullptr;
    foundation::Rect bounds_;
    std::vector<HistoryEntry> history_;
    uint32_t historyCursor_ = 0;
    uint32_t frameIndex_ = 0;
    FrameView* top_ = nullptr; // null in the top view itself

private:
    // Marks an event of the view as running.
    class Busy {
    public:
        explicit Busy(FrameView& view) : view_(view) { ++view_.busy_; }
        ~Busy();
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        FrameView& view_;
    };
    uint32_t busy_ = 0;
    bool retired_ = false;
};

// The window's top view: web addresses go to the browser, target "new"
// opens a further window, and the frames of a frameset document live here.
class ReaderView final : public FrameView, public engine::FrameOwner {
public:
    ReaderView();
    ~ReaderView() override;

    // Once, before the first navigation; without a location the last book
    // (or the library page) opens.
    bool start(bool hasLocation);
    void stop();
    // Web addresses go to the browser (false); anything else opens here.
    bool navigate(const foundation::ByteString& text) override;
    // Target "new" (exactly) opens a further window, any other navigates here.
    bool openInTarget(const foundation::ByteString& text, const foundation::ByteString& target,
                      const foundation::Rect& rect, bool resizeContent) override;

    // The frames follow the frame layout in force at the page shown.
    void documentReady() override;
    void pageChanged() override;
    void reserved() override;
    void releaseFrame(bool nested, foundation::WindowElement* element) override;
    // Back to the single frame "_main" holding this view; the spare frame
    // views go.
    void resetFrames();
    engine::Frameset& frameset() { return frameset_; }
    uint32_t spareFrameViewCount() const { return spareFrameViews_.count(); }

    ReaderWindow* window = nullptr;

private:
    struct FrameRebuild;
    void checkFrames();
    bool buildFrames(const engine::FramesetIterator& top);
    bool collectContentFlags(FrameRebuild& rebuild, engine::FramesetIterator entry);
    bool collectFrameIds(FrameRebuild& rebuild, engine::FramesetIterator entry, uint32_t& counter);
    bool prepareFrameViews(FrameRebuild& rebuild, const engine::FramesetIterator& first);
    bool fillFrameViews(FrameRebuild& rebuild);
    bool addFrames(FrameRebuild& rebuild, engine::Frameset& frameset, engine::FramesetIterator entry,
                   uint32_t& counter);
    // A frame the frameset lets go of: frame views are kept for reuse.
    void releaseFrameView(bool nested, foundation::WindowElement* element);
    void deleteSpareFrameViews();

    engine::Frameset frameset_;
    // Made once, so that falling back to the main frame needs no memory.
    foundation::ByteString mainFrameName_;
    foundation::SegmentedArrayOf<FrameView*> spareFrameViews_;
    // The page start at which the frame layout was last read; -1 unknown.
    int32_t frameLayoutPosition_ = -1;
    bool started_ = false;
};

} // namespace reader
