// The layout engine of one displayed document: its set-up, page geometry,
// page-record cache and position navigation. Pages are laid out lazily
// from page records, each of which restarts layout at the top of a page.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "foundation/text/ByteStringArena.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/text/String.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/ViewSettings.h"
#include "reader/engine/layout/KeptPages.h"
#include "reader/engine/layout/LineGeometry.h"
#include "reader/engine/layout/PageCache.h"
#include "reader/engine/layout/StepCheckpoints.h"
#include "reader/engine/page/PageGeometry.h"
#include "reader/engine/layout/TableComposer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace foundation {
class AnnotationStore;
class Canvas;
} // namespace foundation

namespace engine {

class Book;
class DocumentLibrary;
class InteractionLog;
class LibraryDocument;
class MarkupParser;
class PagePainting;
struct PaintSettings;
class ScanCheckpoints;
struct ScanCheckpoint;
class SearchPageMemo;
class TableCache;
class TokenSource;

// What one layout step continues and fills; styleEmitted tells the line
// composer that a style item was appended.
struct LayoutContext {
    PageRecord& record;
    DisplayList& list;
    bool styleEmitted = false;
    // When given, what the token source and the open elements were before
    // each token read, by the token's position: a page that ends where a
    // token begins gives its next page a record that starts exactly there.
    StepCheckpoints* checkpoints = nullptr;
    bool elementsChanged = true; // since the last checkpoint
    // A token's items could not be added (memory ran short): the page
    // fails instead of ending where the list stopped.
    bool itemsFailed = false;
    // How far the text counts as read when a table's rows were taken from
    // those kept of it, which leaves the token source where it was.
    uint32_t readTo = 0;
    // The page ends before the token at this position as at the end of the
    // text (a word going on past it is cut there).
    uint32_t stopAt = PageRecord::NO_END;
};

// The style in force after the item at the cursor: a style item's or a
// block format's change; other items change nothing.
void followStyleItem(ElementStyle& style, const DisplayList& list, const DisplayListCursor& at);
// The kind of the control item at the cursor; ~0u for any other item.
inline uint32_t controlKind(const DisplayList& list, const DisplayListCursor& at)
{
    return at.kind() == ITEM_CONTROL ? list.record<ControlItem>(at.recordIndex()).kind : ~0u;
}

// The view showing an engine; the engine's own owner does nothing.
class LayoutOwner {
public:
    virtual ~LayoutOwner() = default;
    virtual void documentReady() {}
    virtual void reserved() {} // never called by the engine
    virtual void pageChanged() {}
    virtual void pageChanging() {}
};

class LayoutEngine {
public:
    LayoutEngine();
    virtual ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // A record at pair.start with the elements open there; an unknown page
    // (-1) gets the estimate for the start.
    virtual bool buildPageRecord(PagePosition& pair, PageRecord& record, bool resync);
    virtual bool rendersRules() { return true; }
    virtual int32_t identity() { return -1; }

    void attachTokenSource(TokenSource* source);
    void detachDocument();
    // A store of another book is copied beside it, emptied and claimed;
    // bookPath names the book beside which it lies.
    void attachAnnotationStore(foundation::AnnotationStore* store, const foundation::String& bookPath);
    void setInteractionLog(InteractionLog* log);
    void setCanvas(foundation::Canvas* canvas)
    {
        canvas_ = canvas;
        blankKnown_ = false;
        dropKeptTables();
    }
    // Where IMG pictures come from: the document's records, or a location
    // relative to it opened through the library.
    void setDocuments(DocumentLibrary* library, LibraryDocument* document)
    {
        library_ = library;
        document_ = document;
        dropKeptTables();
    }
    void setOwner(LayoutOwner* owner) { owner_ = owner ? owner : &noOwner_; }
    void setColumnCount(int32_t n) { geometry_.columnCount = n; }
    void setViewRect(const foundation::Rect& r) { geometry_.view = r; }
    void setMargins(int32_t left, int32_t top, int32_t right, int32_t bottom, bool userSet);
    void applyViewSettings(const ViewSettings& settings);
    // While set, the head scan goes on after BODY for the LOGHOST tags.
    void setScanPastBody(bool on) { scanPastBody_ = on; }
    bool scanPastBody() const { return scanPastBody_; }

    // The identity (a random one for a document without), the head scan,
    // the geometry; documentReady to the owner. False without BODY.
    bool start();
    // Fills the first page's record at the first BODY start tag.
    bool scanHead(PageRecord& record);
    uint32_t documentIdentity() const { return documentIdentity_; }

    // Turns the token source's current token into display-list items and
    // keeps the element stack in step; false when an item cannot be added.
    bool layoutStep(LayoutContext& context, uint32_t position);
    // Reads the next token (skipping the empty ones) and steps it.
    bool stepNextToken(LayoutContext& context)
    {
        if (!source_)
            return false;
        return markup_ ? stepMarkupToken(context) : stepOtherToken(context);
    }
    // After a paragraph ended: marks the line box and metrics for the
    // breaks that follow before the next content, and drops the formats,
    // styles and breaks there that later ones override. True when the
    // layout step failed; the cursor stays where it was.
    bool tidyAfterParagraph(LayoutContext& context, const DisplayListCursor& cursor, bool lastBlockBoxed,
                            LineBox& lineBox, LineMetrics& metrics);

    // Column geometry again (BODY margins unless the user set them); both
    // slots cleared. False when the page has no room for a line.
    bool relayout();
    // Bits 0 or 1 clear both slots; bit 1 also re-measures the carried
    // lists of the cached records in the current fonts.
    void invalidate(int32_t mode);

    // Page n (-1 the last page) becomes current; false leaves it as it was.
    bool goToPage(int32_t n);
    // Lays out the page after the current one; the current page stays.
    bool nextPage();
    // Lays out the current page again and paints it over the view.
    bool refreshPage(int32_t mode);
    // What the engine's painter paints with: the view settings and margins.
    PaintSettings paintSettings() const;
    // The slot showing the current page once it is laid out, else null.
    PageSlot* currentSlot();
    // The slot showing page n (of any record chain), else null.
    PageSlot* slotOfPage(int32_t page) { return cache_.findSlot(page); }

    // A slot holds the page of the cached record (page, id) afterwards; the
    // next page's record is cached, or the last page becomes known.
    bool layOutPage(int32_t page, uint16_t id);
    // Fills the slot from its record; next receives the record of the page
    // after it while more is true.
    bool layOutPageIntoSlot(PageSlot& slot, PageRecord& next, bool& more);
    // Fills one column with lines (and tables) from the cursor on; more is
    // false once the cursor is at the end of the content.
    bool layOutColumn(LayoutContext& context, LayoutRegion& region, DisplayListCursor& cursor, bool& more);
    // Composes one line at the cursor; the cursor moves past it when it
    // fits. False only when an item cannot be added.
    bool composeLine(LayoutContext& context, LayoutRegion& region, DisplayListCursor& cursor, bool& lineFits,
                     bool& topOfColumn, bool retry);
    // Removes the table at the cursor up to its end, keeping its last style
    // and block format in the record.
    bool skipTable(LayoutContext& context, DisplayListCursor& cursor);
    // The page that ends where the target begins: the one paged over
    // before it when known, else the page that reaches the target on a
    // walk forward from a little before it, ending there. It is numbered
    // (as paging forward does where the pages from the first are known),
    // cached and copied into out.
    bool findPageBefore(const PageRecord& target, PageRecord& out);

    bool goToPosition(uint32_t position) { return goToStart(position, false); }
    bool goToApproximatePosition(uint32_t position) { return goToStart(position, true); }
    bool saveViewState(PagePosition& pair, foundation::ByteStream& stream);
    // A table open at the page's start gets its boxes again before the
    // page's first line.
    bool restoreViewState(const PagePosition& pair, foundation::ByteStream& stream);

    int32_t currentPage() const { return currentPage_; }
    // The font pages are laid out in (size and face), to tell whether a
    // saved page was laid out in another.
    int32_t layoutFont() const { return (int32_t(uint8_t(settings_.fontSize)) << 8) | settings_.defaultFontIndex; }
    // The current page begun again at the start of its word when its start
    // lies inside one: a word broken across lines in another font may fit
    // a line in this one.
    void beginCurrentPageAtWord();
    uint32_t pageCount();
    int64_t currentPageStart();
    int64_t nextPageStart();
    uint32_t textLength();
    void contentRect(foundation::Rect& out) const { out = geometry_.content; }
    int32_t columnAt(foundation::Point p, foundation::Rect* out) const { return geometry_.columnAt(p, out); }
    int32_t columnGap(int32_t i) const { return geometry_.columnGap(i); }
    const PageGeometry& geometry() const { return geometry_; }

    bool findOrBuildRecord(PagePosition& pair, bool resync);
    // Frees slots and records for a retry; true when anything was freed.
    bool releaseSpareMemory();
    // Forgets the rows kept of tables that go on over pages (their later
    // pages read them again) and the pages the backward search kept.
    void dropKeptTables();
    void dropRecordsExcept(int32_t page, uint32_t start, bool& keptCurrent);
    // Sets the canvas font for a style item, or the record style when null.
    void applyStyle(const StyleChange* style, const ElementStyle& recordStyle);
    // The slot's annotation walker for its page, and the box of a note mark.
    void startAnnotationRanges(PageSlot& slot, bool makeLinks)
    {
        engine::startAnnotationRanges(slot, store_, settings_.defaultTextColor, makeLinks);
    }
    bool noteMarkRect(uint32_t style, foundation::Point point, const LineBox& line, bool narrow,
                      foundation::Rect& out) const
    {
        return engine::noteMarkRect(geometry_, style, point, line, narrow, out);
    }

    PageCache& cache() { return cache_; }
    int32_t knownLastPage() const { return knownLastPage_; }
    // Pages laid out into a slot so far (what paging costs, for benches).
    uint64_t pageLayouts() const { return pageLayouts_; }
    // Whether the backward search keeps the pages it laid out for its later
    // rounds and searches (on from the start); off, it lays out every page
    // it tries.
    void keepSearchPages(bool on);
    // Whether the scans that open the elements at a position keep
    // checkpoints of where they passed and start from them (on from the
    // start); off, every scan starts from the nearest cached page.
    void keepScanCheckpoints(bool on);

    // Text selection on the current page (nothing without one); what draws
    // needs the page painted once.
    bool isSelectionEmpty();
    bool selectionCursors(DisplayListCursor& start, DisplayListCursor& end);
    void selectionRange(TextRange& out);
    bool selectedText(foundation::ByteString& out);
    void pageOpeningWords(foundation::ByteString& out);
    bool selectionPictureReference(foundation::ByteString* text);
    void clearSelection();
    void selectionBounds(foundation::Rect& out);
    void selectionAnchorPoint(foundation::Point& out);
    bool selectWordAt(const foundation::Point& point, bool second);
    bool anchorFromWordCursor(bool second, bool redraw);
    bool moveWordCursor(int32_t direction);
    void updateSelectionArea(PageSlot& slot, bool draw);

protected:
    friend TableOutcome composeTable(TableComposition& table);

    bool goToStart(uint32_t position, bool resync);
    bool stepTag(LayoutContext& context, uint32_t position);
    // A start tag with LOGAS leaves a marker that counts its text in the
    // interaction log when painted.
    bool emitLogMarker(LayoutContext& context, uint32_t position);
    bool emitBreak(const ElementStack& elements, bool isEnd, bool formatChanged, const TagStyleValues& row,
                   DisplayList& list, uint32_t position);
    void applyBodyMargins();
    // HR and IMG: a rule or a picture item (nothing for a missing picture).
    bool handleSpecialTag(LayoutContext& context, const ElementStyle& style, uint32_t position);
    // The box of a TABLE, TR, TD or TH start tag; nothing for other tags.
    bool appendTableBox(DisplayList& list, uint16_t tag, TokenSource& attributes, uint32_t position,
                        bool carried = false);
    // The frame of the outermost open table, the one a page inside a table
    // goes on with; -1 when none is open.
    static int32_t outermostTable(const ElementStack& elements);
    // The boxes of the table open in a restored record, into its carried list.
    bool rebuildTableBoxes(PageRecord& record, bool carried = true);
    // A record built at a position: its parser state, open elements, style
    // and table boxes from a scan of the tokens from the nearest earlier
    // known start (no layout).
    bool openElementsAt(PageRecord& record);
    // How a scan to a token ended: whether it got there (else the elements
    // are the first page's) and whether what it read last before the token
    // left content on a line (text, a blank, a picture) rather than a break.
    struct ScanEnd {
        bool reached = false;
        bool afterContent = false;
    };
    // The scan of openElementsAt to the token at or after target.
    bool scanElementsTo(PageRecord& record, uint32_t target, ScanEnd* end);
    // A record read from a view state made what paging made of it: the
    // element styles as the layout step pushes them, the items of a page
    // that carried what was read before its saved state, the boxes of the
    // table open at its start.
    bool mendRestoredRecord(PageRecord& record);
    // A page read again from a start whose first token begins with the
    // break that ended the line before, after content: paging used that
    // break there and tidied what followed it, and the page carries the
    // rest as paging left it.
    bool carryPastUsedBreak(PageRecord& record);
    // The start of the word that holds position: a page begun inside a
    // word broken across lines begins with the whole word instead. The
    // position itself when it starts a word or no start is near.
    uint32_t wordStartAt(uint32_t position);
    void restyleAsPushed(ElementStack& elements);
    // Where the next token the source reads begins; UINT32_MAX at the end.
    uint32_t nextTokenStart();
    // The source's state and the elements open after the token at `last`.
    std::unique_ptr<ScanCheckpoint> saveCheckpoint(const ElementStack& elements, uint32_t last);
    // The source back at the record's parser state.
    bool restoreRecordState(PageRecord& record);
    // The next token that is not empty (TOKEN_NOTHING after a long run of them).
    int nextNonEmptyToken();
    // stepNextToken and nextNonEmptyToken on the source's own type: the
    // mark-up parser's calls before every token then need no dispatch.
    template <class Source>
    bool stepNextTokenOf(Source& source, LayoutContext& context);
    bool stepMarkupToken(LayoutContext& context);
    bool stepOtherToken(LayoutContext& context);
    template <class Source>
    static int nextNonEmptyTokenOf(Source& source);
    // layoutStep on the source's own type: words and blanks, nearly every
    // token, are stepped in place; the rest goes to layoutStep.
    template <class Source>
    bool layoutStepOf(Source& source, LayoutContext& context, uint32_t position);
    bool stepWord(LayoutContext& context, uint32_t position, const foundation::ByteString& text);
    bool stepBlank(LayoutContext& context, uint32_t position);
    // Whether the text from the record's state on holds only end tags,
    // line breaks and blanks: nothing a page would show.
    bool onlyEndTagsRemain(PageRecord& record);
    // layOutPageIntoSlot for the backward search: a page laid out before
    // from the same beginning is taken as it came out.
    bool layOutSearchPage(PageSlot& slot, PageRecord& next, bool& more);
    // The record of the page that begins at start: the one laid out there,
    // else one built there.
    bool pageAt(uint32_t start, PageRecord& out);
    // Whether the text from the record on to end holds only tags (no
    // picture or rule) and blanks; false past a few thousand tokens.
    bool nothingShownBefore(PageRecord& record, uint32_t end);
    // Whether the tokens from the source's place to end (the text's end
    // with UINT32_MAX) show nothing: blanks, end tags and start tags, of
    // which breaksOnly lets only BR pass, else all but pictures and rules.
    // False past budget tokens.
    bool nothingShownFromHere(uint32_t end, bool breaksOnly, int32_t budget);
    // A record inside a table moved back to the start of a row of its
    // outermost table where paging forward may begin a page: one that no
    // row span from above reaches into.
    bool moveToRowStart(PageRecord& record);
    // A record that begins where a scan checkpoint was taken.
    bool recordAtCheckpoint(const ScanCheckpoint& point, PageRecord& record);
    // Adds shift to the numbers of the cached records of a chain (and the
    // last page's, when it lies past highStart); other records with those
    // numbers go.
    void renumberChain(uint16_t id, int32_t shift, uint32_t highStart);
    // The pages a Page Up walks forward before it begins nearer.
    static constexpr int32_t WALK_PAGES = 6;

    foundation::Canvas* canvas_ = nullptr;
    PageGeometry geometry_;
    int32_t currentPage_ = -2;
    uint32_t documentIdentity_ = 0;
    TokenSource* source_ = nullptr;
    // source_ when it is a mark-up parser, else null.
    MarkupParser* markup_ = nullptr;
    InteractionLog* log_ = nullptr;
    DocumentLibrary* library_ = nullptr;
    LibraryDocument* document_ = nullptr;
    // Corner, left and right strip pictures of wide tables (library
    // pictures 25-27), loaded by start; empty without a library.
    foundation::RefPtr<EmbeddedObject> tablePictures_[3];
    foundation::AnnotationStore* store_ = nullptr;
    PageCache cache_;
    bool scanPastBody_ = true;
    int32_t knownLastPage_ = -1;
    uint32_t knownLastStart_ = 0;
    ViewSettings settings_;
    LayoutOwner noOwner_;
    LayoutOwner* owner_ = &noOwner_;
    // What pages are painted with, made for the canvas at the first refresh.
    std::unique_ptr<PagePainting> painting_;
    // The rows of the tables that go on over pages, read once per layout.
    std::unique_ptr<TableCache> tables_;
    // The pages the backward search laid out.
    std::unique_ptr<SearchPageMemo> searchPages_;
    // Where the element scans have been.
    std::unique_ptr<ScanCheckpoints> checkpoints_;
    // The pages laid out on this geometry, for paging back over them.
    KeptPages keptPages_;
    uint64_t pageLayouts_ = 0;
    // The last page laid out did not move past its start: its next record
    // was built at the position after it.
    bool lastPageStalled_ = false;
    // The last page laid out ended where it was told to (PageRecord::endsAt).
    bool lastPageStopped_ = false;
    // The width of a blank in the font measured last, within one page.
    foundation::FontSpec blankFont_;
    int32_t blankWidth_ = 0;
    bool blankKnown_ = false;
    // The step checkpoints' storage, reused from page to page.
    StepCheckpoints spareCheckpoints_;
    // The blocks of the page list freed last, for the next page's items.
    DisplayList spareList_;
    // Where the text runs' copies of their tokens' bytes are made.
    foundation::ByteStringArena textCopies_;
};

// A book's engine: the book's header answers the rules question and gives
// the identity.
class BookLayoutEngine : public LayoutEngine {
public:
    void setBook(Book* book) { book_ = book; }
    bool rendersRules() override;
    int32_t identity() override;

private:
    Book* book_ = nullptr;
};

} // namespace engine
