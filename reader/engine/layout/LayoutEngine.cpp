/*
 * Turns the tokens of a source into display items, and keeps for page starts the parser state and
 * open elements from which layout can begin there. The head scan finds BODY and fills the first
 * record; moving to another start seeks, saves the state and scans from the nearest known state to
 * learn which elements are open. Layout then steps token by token, with tags changing the element
 * stack and the list together. Measured pages, tables and checkpoints depend on settings, geometry
 * and source, so changes of these pass through invalidate or dropKeptTables.
 */
#include "reader/engine/layout/LayoutEngine.h"

#include "foundation/system/Random.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/Book.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/LogMarker.h"
#include "reader/engine/PictureObject.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/library/InteractionLog.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/layout/AnnotationIdentity.h"
#include "reader/engine/layout/PageFraction.h"
#include "reader/engine/layout/ScanCheckpoints.h"
#include "reader/engine/layout/SearchPageMemo.h"
#include "reader/engine/layout/TableCache.h"
#include "reader/engine/page/PagePainting.h"

#include <algorithm>
#include <new>

namespace engine {

// Each of the three stays null when memory is short. They only save repeated work, so the code
// here tests the pointer and goes on without them.
LayoutEngine::LayoutEngine()
    : tables_(new (std::nothrow) TableCache), searchPages_(new (std::nothrow) SearchPageMemo),
      checkpoints_(new (std::nothrow) ScanCheckpoints)
{
}

LayoutEngine::~LayoutEngine()
{
    cache_.dropAll();
}

void LayoutEngine::attachTokenSource(TokenSource* source)
{
    source_ = source;
    // Null for a source of another type. The token loops exist once for MarkupParser and once for
    // TokenSource, and this pointer chooses between them, so it must change together with source_.
    markup_ = dynamic_cast<MarkupParser*>(source);
    cache_.restart();
    dropKeptTables();
}

void LayoutEngine::detachDocument()
{
    source_ = nullptr;
    markup_ = nullptr;
    store_ = nullptr;
    cache_.dropAll();
    dropKeptTables();
}

void LayoutEngine::attachAnnotationStore(foundation::AnnotationStore* store, const foundation::String& bookPath)
{
    store_ = store;
    if (store)
        claimAnnotationStore(*store, static_cast<uint32_t>(identity()), bookPath);
}

void LayoutEngine::setInteractionLog(InteractionLog* log)
{
    log_ = log;
    if (log)
        log->clearHosts();
    dropKeptTables();
}

void LayoutEngine::setMargins(int32_t left, int32_t top, int32_t right, int32_t bottom, bool userSet)
{
    geometry_.left = left;
    geometry_.top = top;
    geometry_.right = right;
    geometry_.bottom = bottom;
    geometry_.marginMode = userSet ? MARGINS_USER : MARGINS_DOCUMENT;
}

void LayoutEngine::applyViewSettings(const ViewSettings& settings)
{
    // Compared before settings_ is overwritten below; afterwards the old font would be gone.
    const bool fontChanged =
        settings.fontSize != settings_.fontSize || settings.defaultFontIndex != settings_.defaultFontIndex;
    settings_ = settings;
    blankKnown_ = false;
    // The caller's rulesFlag does not count: the book decides whether rules are drawn.
    settings_.rulesFlag = rendersRules();
    ElementStyle& base = settings_.baseStyle;
    // Font sizes in styles are steps from the settings' size and font index 0 stands for the
    // default font, so the base style is neutral in both. At size 12, a style with size 2 is drawn
    // at 14.
    base.font.size = 0;
    base.font.fontIndex = 0;
    base.textColor = foundation::Color{foundation::Color::NONE};
    base.background = foundation::Color{foundation::Color::NONE};
    base.block.alignment = 0;
    base.block.flags &= static_cast<uint8_t>(~(BLOCK_BOXED | BLOCK_OWN_BACKGROUND));
    base.block.background = foundation::Color{foundation::Color::NONE};
    base.block.border = foundation::Color{0};
    geometry_.fontSize = settings_.fontSize;
    invalidate(2);
    // A word broken at the old font may fit a line now.
    if (fontChanged)
        beginCurrentPageAtWord();
}

void LayoutEngine::applyBodyMargins()
{
    // Margins set by the user win over the document's, and before the head scan BODY's attributes
    // are not known.
    if (geometry_.marginMode == MARGINS_USER || !cache_.headScanned)
        return;
    const ElementStack& elements = cache_.firstPage.elements;
    // The first record's elements were copied just as BODY opened, so BODY is the innermost frame;
    // a negative frame means that nothing is open.
    const int32_t top = elements.topFrame();
    if (top < 0 || elements.tagIdAt(top) != TAG_BODY)
        return;
    const int32_t px = settings_.fontSize;
    // A margin that BODY does not name keeps its present value. The reference is the view's height
    // for top and bottom and its width for left and right.
    auto take = [&](uint16_t id, int32_t& margin, int32_t reference) {
        int32_t value = 0;
        if (elements.findScannedValue(top, id, value))
            margin = resolveLength(static_cast<uint32_t>(value), px, reference);
    };
    take(ATTR_TOPMARGIN, geometry_.top, geometry_.view.height);
    take(ATTR_BOTTOMMARGIN, geometry_.bottom, geometry_.view.height);
    take(ATTR_LEFTMARGIN, geometry_.left, geometry_.view.width);
    take(ATTR_RIGHTMARGIN, geometry_.right, geometry_.view.width);
    geometry_.marginMode = MARGINS_DOCUMENT;
}

// BODY's margins and the font size go into the geometry before it is computed. The kept pages are
// dropped even when the computation fails, and the result still tells of the failure.
bool LayoutEngine::relayout()
{
    applyBodyMargins();
    geometry_.fontSize = settings_.fontSize;
    const bool ok = geometry_.compute();
    invalidate(1);
    return ok;
}

void LayoutEngine::applyStyle(const StyleChange* style, const ElementStyle& recordStyle)
{
    if (!canvas_)
        return;
    // Without a style change the record's own style gives the font. Index 0 falls back to the
    // default font, and the size is added to the settings' size.
    const foundation::FontSpec& font = style ? style->font : recordStyle.font;
    const uint8_t index = font.fontIndex ? font.fontIndex : settings_.defaultFontIndex;
    canvas_->setFont({static_cast<int8_t>(settings_.fontSize + font.size), font.flags, index});
}

// Either of the two low bits of mode empties the page slots. Bit 2 also measures again the lists
// that records carry over, whose widths come from the old font. Kept tables, pages and checkpoints
// go whatever the mode is.
void LayoutEngine::invalidate(int32_t mode)
{
    if (canvas_)
        canvas_->beginMeasure();
    // Widths, fonts and settings may all have changed.
    dropKeptTables();
    if (mode & 3)
        cache_.clearSlots();
    if ((mode & 2) && canvas_) {
        for (uint32_t i = 0; i < cache_.count(); ++i) {
            PageRecord& record = cache_.record(i);
            if (record.carried) {
                // Each run is measured in the font of its style change, or in the record's style
                // where the list has none yet. Without a source the text is taken as code page
                // 1252.
                remeasureList(*record.carried, *canvas_, source_ ? source_->codePage() : 1252,
                              [&](const StyleChange* s) { applyStyle(s, record.style); });
            }
        }
    }
    // The last page's number held for the old layout only; until it is found again, pageCount
    // answers with an estimate.
    knownLastPage_ = -1;
    if (canvas_)
        canvas_->endDraw();
}

uint32_t LayoutEngine::textLength()
{
    DocumentSource* document = source_ ? source_->document() : nullptr;
    return document ? document->textLength() : 0;
}

uint32_t LayoutEngine::pageCount()
{
    if (knownLastPage_ >= 1)
        return static_cast<uint32_t>(knownLastPage_);
    return geometry_.estimatedPageCount(textLength(), cache_.firstPage.start);
}

// -1 when the current page has no record. The result has 64 bits, so a start above INT32_MAX
// cannot be mistaken for it.
int64_t LayoutEngine::currentPageStart()
{
    PageRecord* record = nullptr;
    return cache_.findRecord(currentPage_, record) ? int64_t{record->start} : -1;
}

int64_t LayoutEngine::nextPageStart()
{
    PageRecord* record = nullptr;
    return cache_.findRecord(currentPage_ + 1, record) ? int64_t{record->start} : -1;
}

// Seeks to the start, saves the parser state there and then works out the open elements. A page
// number of -1 means that only the start is known; the number is then estimated and written to
// both the pair and the record, so that later lookups by page agree.
bool LayoutEngine::buildPageRecord(PagePosition& pair, PageRecord& record, bool resync)
{
    if (!source_)
        return false;
    record.page = pair.page;
    record.start = pair.start;
    record.endsAt = PageRecord::NO_END;
    record.carried.reset();
    if (!source_->seek(pair.start, resync))
        return false;
    bool saved = false;
    // Saving the state and copying the elements can fail for want of memory. A second try follows
    // only when releaseSpareMemory could give something back.
    for (int32_t attempt = 0; attempt < 2 && !saved; ++attempt) {
        if (attempt == 1 && !releaseSpareMemory())
            return false;
        record.parserState.clear();
        saved = source_->saveState(record.parserState) && record.parserState.ok();
        if (saved) {
            // The first page's elements are a fallback: they stay in the record when the scan for
            // the elements really open here cannot reach the start.
            record.elements.copyFrom(cache_.firstPage.elements);
            // The copy's failure shows in a depth that differs from the original's.
            saved = record.elements.depth() == cache_.firstPage.elements.depth();
        }
    }
    if (!saved)
        return false;
    record.style = settings_.baseStyle;
    if (!openElementsAt(record))
        return false;
    record.id = cache_.nextId();
    record.focusedHotspot = -1;
    record.settings.setBackground(foundation::Color{foundation::Color::NONE});
    if (pair.page == -1) {
        pair.page = static_cast<int32_t>(geometry_.estimatedPageCount(pair.start, cache_.firstPage.start));
        record.page = pair.page;
    }
    return true;
}

// Reading one token tells where the text really goes on after the seek, which can differ from the
// start asked for. That read moves the source, so every way out puts it back to the record's
// state.
bool LayoutEngine::openElementsAt(PageRecord& record)
{
    // Where the seek's first token begins.
    int kind = nextNonEmptyToken();
    uint32_t target = 0;
    if (kind == TOKEN_NOTHING || kind == TOKEN_END || !source_->tokenPosition(target)) {
        source_->releaseToken();
        return restoreRecordState(record);
    }
    return scanElementsTo(record, target, nullptr);
}

// Runs the tags between a known state and target through stepTag and gives the record the elements
// open at target. When target cannot be met, the record keeps the state and elements it came with,
// the source is put back there and the answer can still be true; only end->reached tells the two
// apart.
bool LayoutEngine::scanElementsTo(PageRecord& record, uint32_t target, ScanEnd* end)
{
    ScanEnd ignored;
    ScanEnd& ended = end ? *end : ignored;
    ended = ScanEnd();
    int kind = TOKEN_NOTHING;
    // The nearest earlier start whose parser state and elements are known.
    // A record that carries items holds the state after them, which can
    // lie past the target.
    const PageRecord* from = &cache_.firstPage;
    for (uint32_t i = 0; i < cache_.count(); ++i) {
        const PageRecord& r = cache_.record(i);
        if (r.page >= 1 && r.start <= target && r.start > from->start && r.parserState.size() &&
            !(r.carried && r.carried->entryCount()))
            from = &r;
    }
    // Without a scanned head or a saved state at or before target there is nothing to scan from.
    if (!cache_.headScanned || !from->parserState.size() || from->start > target)
        return restoreRecordState(record);
    // A checkpoint nearer than every cached record goes on from where an
    // earlier scan was, with what it had read last.
    const ScanCheckpoint* point = checkpoints_ ? checkpoints_->nearest(target, from->start) : nullptr;
    foundation::ByteStream state;
    if (!state.assign(point ? point->parserState : from->parserState))
        return restoreRecordState(record);
    state.setPosition(0);
    if (!source_->restoreState(state))
        return restoreRecordState(record);
    // The scan works on a record of its own, so the caller's stays whole if the scan is given up
    // halfway.
    PageRecord scan;
    scan.elements.copyFrom(point ? point->elements : from->elements);
    DisplayList scratch;
    LayoutContext context{scan, scratch};
    // The parser states before the last two tokens read; only kept near the
    // target, as states further back are of no use.
    constexpr uint32_t NEAR = 1u << 16;
    foundation::ByteStream before[2];
    bool have[2] = {false, false};
    int32_t k = 0;
    int lastKind = TOKEN_NOTHING;
    uint32_t last = point ? point->last : from->start;
    uint32_t position = 0;
    bool reached = false;
    // The stretch of text whose checkpoint is known to be kept.
    uint32_t keptStretch = checkpoints_ ? checkpoints_->stretchOf(last) : 0;
    // When the scan starts from a record and its stretch has no checkpoint, this value makes the
    // first turn of the loop save one.
    if (checkpoints_ && !point && !checkpoints_->hasStretch(keptStretch))
        keptStretch = UINT32_MAX;
    for (;;) {
        // The two slots take turns: before[k] is the state ahead of the token about to be read,
        // and before[k ^ 1] the state ahead of the token before it.
        k ^= 1;
        have[k] = false;
        // Summed in 64 bits so that it cannot wrap. For a target of 200000, states are saved once
        // the last token began at 134464 or later.
        if (uint64_t{last} + NEAR >= target) {
            before[k].clear();
            have[k] = source_->saveState(before[k]) && before[k].ok();
        }
        // A checkpoint must be saved before the next token is read, but its start is that token's
        // position, which is known only afterwards. It is therefore held here and added once the
        // token proves to lie before target; otherwise it is dropped.
        std::unique_ptr<ScanCheckpoint> passed;
        if (checkpoints_ && checkpoints_->stretchOf(last) != keptStretch) {
            keptStretch = checkpoints_->stretchOf(last);
            if (!checkpoints_->hasStretch(keptStretch))
                passed = saveCheckpoint(scan.elements, last);
        }
        kind = nextNonEmptyToken();
        if (kind == TOKEN_NOTHING || kind == TOKEN_END || !source_->tokenPosition(position))
            break;
        if (position >= target) {
            reached = true;
            break;
        }
        if (passed) {
            passed->start = position;
            checkpoints_->add(std::move(passed));
        }
        last = position;
        lastKind = kind;
        if (kind != TOKEN_TAG) {
            ended.afterContent = true;
            continue;
        }
        uint8_t isEnd = 0, selfClosing = 0;
        const uint16_t tag = source_->currentTag(isEnd, selfClosing);
        // Rules and pictures open nothing; their items are not wanted here.
        if (!isEnd && (tag == TAG_HR || tag == TAG_IMG)) {
            // A picture counts as content on the line, and a rule does so only when rules are
            // drawn.
            ended.afterContent = ended.afterContent || tag == TAG_IMG || settings_.rulesFlag;
            continue;
        }
        if (!stepTag(context, position)) {
            source_->releaseToken();
            return restoreRecordState(record);
        }
        // Style items leave a line as it was; a break ends it.
        for (uint32_t i = scratch.entryCount(); i-- > 0;) {
            const uint32_t item = scratch.entry(i).kind;
            if (item != ITEM_STYLE && item != ITEM_BLOCK_FORMAT && item != ITEM_PAGE_SETTING) {
                ended.afterContent = item != ITEM_CONTROL;
                break;
            }
        }
        scratch.clear();
    }
    source_->releaseToken();
    if (!reached)
        return restoreRecordState(record);
    // A token begins exactly at target, so the state ahead of it is the one wanted. If that state
    // was not saved, the branches below may still serve.
    if (position == target && have[k]) {
        record.parserState.takeFrom(before[k]);
    } else if (have[k ^ 1] && (lastKind == TOKEN_TEXT || lastKind == TOKEN_BLANK)) {
        // The target lies inside a word: it is read from there on with the
        // elements the word was read with.
        before[k ^ 1].setPosition(0);
        foundation::ByteStream inside;
        if (!source_->restoreState(before[k ^ 1]))
            return restoreRecordState(record);
        source_->setPosition(target);
        if (!source_->saveState(inside) || !inside.ok())
            return restoreRecordState(record);
        record.parserState.takeFrom(inside);
    } else {
        return restoreRecordState(record);
    }
    // The source has read past target by now and must stand at the record's start again before the
    // caller goes on.
    if (!restoreRecordState(record))
        return false;
    ended.reached = true;
    record.elements.takeFrom(scan.elements);
    // As a restored view state: the innermost element's style, and the
    // boxes of a table open here.
    record.styleFromElements(settings_.baseStyle);
    return rebuildTableBoxes(record);
}

// Null on any failure, and the scan then goes on without this checkpoint. The caller sets its
// start.
std::unique_ptr<ScanCheckpoint> LayoutEngine::saveCheckpoint(const ElementStack& elements, uint32_t last)
{
    std::unique_ptr<ScanCheckpoint> point(new (std::nothrow) ScanCheckpoint);
    if (!point)
        return nullptr;
    point->last = last;
    point->elements.copyFrom(elements);
    if (point->elements.depth() != elements.depth() || !source_->saveState(point->parserState) ||
        !point->parserState.ok())
        return nullptr;
    return point;
}

// Switching on again keeps the checkpoints already held; switching off frees them.
void LayoutEngine::keepScanCheckpoints(bool on)
{
    if (!on)
        checkpoints_.reset();
    else if (!checkpoints_)
        checkpoints_.reset(new (std::nothrow) ScanCheckpoints);
}

namespace {

// Where the token just read begins, from what stateVersion answered before.
uint32_t positionOfTokenRead(MarkupParser& parser, uint64_t version, uint32_t resumeAt)
{
    return parser.tokenPositionSince(version, resumeAt);
}

uint32_t positionOfTokenRead(TokenSource& source, uint64_t, uint32_t)
{
    uint32_t position = 0;
    source.tokenPosition(position);
    return position;
}

} // namespace

template <class Source>
int LayoutEngine::nextNonEmptyTokenOf(Source& source)
{
    int kind = source.nextToken();
    // Bounded, so a source that keeps answering with nothing cannot hold the loop for good. The
    // caller then gets TOKEN_NOTHING and treats it as it would the end.
    for (int32_t guard = 1; guard < 1 << 20 && kind == TOKEN_NOTHING; ++guard)
        kind = source.nextToken();
    return kind;
}

int LayoutEngine::nextNonEmptyToken()
{
    return markup_ ? nextNonEmptyTokenOf(*markup_) : nextNonEmptyTokenOf(*source_);
}

// A state that cannot be restored counts as nothing remaining. Breaks are allowed among the end
// tags, but any other start tag makes the answer false.
bool LayoutEngine::onlyEndTagsRemain(PageRecord& record)
{
    return !restoreRecordState(record) || nothingShownFromHere(UINT32_MAX, true, INT32_MAX);
}

// Here a failed restore means false, the opposite of onlyEndTagsRemain. Start tags other than
// pictures and rules count as showing nothing, and the search is held to 4096 tokens.
bool LayoutEngine::nothingShownBefore(PageRecord& record, uint32_t end)
{
    return restoreRecordState(record) && nothingShownFromHere(end, false, 4096);
}

// Reads on from where the source stands and leaves it there, so callers restore a state first and
// must not rely on the position afterwards. An end of UINT32_MAX means the end of the text. When
// the budget runs out the answer is false, since the rest is unknown.
bool LayoutEngine::nothingShownFromHere(uint32_t end, bool breaksOnly, int32_t budget)
{
    bool nothing = true;
    int32_t tokens = 0;
    for (;;) {
        const int kind = nextNonEmptyToken();
        uint32_t at = 0;
        if (kind == TOKEN_NOTHING || kind == TOKEN_END || (end != UINT32_MAX && (!source_->tokenPosition(at) || at >= end)))
            break;
        if (++tokens > budget) {
            nothing = false;
            break;
        }
        if (kind == TOKEN_TEXT) {
            const foundation::ByteString& text = source_->tokenText();
            for (uint32_t i = 0; i < text.length() && nothing; ++i)
                nothing = text.data()[i] <= ' ';
        } else if (kind == TOKEN_TAG) {
            uint8_t isEnd = 0, selfClosing = 0;
            const uint16_t tag = source_->currentTag(isEnd, selfClosing);
            nothing = isEnd || (breaksOnly ? tag == TAG_BR : tag != TAG_IMG && tag != TAG_HR);
        }
        if (!nothing)
            break;
    }
    source_->releaseToken();
    return nothing;
}

// The stream is rewound before the read, and again after it so that the next reader finds it at
// its beginning.
bool LayoutEngine::restoreRecordState(PageRecord& record)
{
    // The source stands where the record starts, as after a seek.
    record.parserState.setPosition(0);
    const bool ok = source_->restoreState(record.parserState);
    record.parserState.setPosition(0);
    return ok;
}

// Looks by page number first and then by start. A record found by start may carry another number,
// as numbers can be estimates, so the pair takes over the record's.
bool LayoutEngine::findOrBuildRecord(PagePosition& pair, bool resync)
{
    PageRecord* found = nullptr;
    if (cache_.findRecord(pair.page, found))
        return true;
    if (PageRecord* byStart = cache_.findByStart(pair.start)) {
        pair.page = byStart->page;
        return true;
    }
    PageRecord record;
    if (!buildPageRecord(pair, record, resync))
        return false;
    record.useStamp = cache_.nextStamp();
    return cache_.cacheRecord(record);
}

// The current page changes only once a record for the position exists, so a failure leaves the
// reader where it was. The owner hears of the change before currentPage_ moves and again after the
// slots are emptied. Without a document the length is 0 and every position is refused.
bool LayoutEngine::goToStart(uint32_t position, bool resync)
{
    if (position >= textLength())
        return false;
    PagePosition pair{-1, position};
    if (!findOrBuildRecord(pair, resync))
        return false;
    owner_->pageChanging();
    currentPage_ = pair.page;
    cache_.clearUsedSlots();
    owner_->pageChanged();
    return true;
}

void LayoutEngine::dropKeptTables()
{
    if (tables_)
        tables_->clear();
    if (searchPages_)
        searchPages_->clear();
    if (checkpoints_)
        checkpoints_->clear();
    // The pages that end where a page found before them begins go on as
    // they fill again.
    keptPages_.clear();
    cache_.firstPage.endsAt = PageRecord::NO_END;
}

void LayoutEngine::keepSearchPages(bool on)
{
    if (!on)
        searchPages_.reset();
    else if (!searchPages_)
        searchPages_.reset(new (std::nothrow) SearchPageMemo);
}

// Gives back memory in stages, one stage a call: first the kept tables and pages, then one slot of
// another page, then up to two records of the next page. A caller can thus try again after each
// true; false means that nothing was left to free. The current page's record is not touched.
bool LayoutEngine::releaseSpareMemory()
{
    // The blocks kept for the next page's list go along with anything else.
    const bool hadSpareList = spareList_.entryRoom() > 0;
    spareList_.clear();
    if ((tables_ && !tables_->empty()) || (searchPages_ && !searchPages_->empty()) ||
        (checkpoints_ && !checkpoints_->empty()) || !keptPages_.empty()) {
        dropKeptTables();
        return true;
    }
    for (PageSlot& slot : cache_.slots) {
        if (slot.isInUse() && slot.record && slot.record->page != currentPage_) {
            slot.clear();
            return true;
        }
    }
    PageRecord* current = nullptr;
    const bool haveCurrent = cache_.findRecord(currentPage_, current);
    int32_t released = 0;
    // Records of the next page with another id than the current one go first.
    for (int32_t pass = 0; pass < 2 && released < 2; ++pass) {
        for (uint32_t i = 0; i < cache_.count() && released < 2; ++i) {
            PageRecord& r = cache_.record(i);
            if (r.page != currentPage_ + 1 || r.page < 1)
                continue;
            if (pass == 0 && haveCurrent && r.id == current->id)
                continue;
            // Slots point at records in the cache, so they are emptied before the record is reset.
            for (PageSlot& slot : cache_.slots) {
                if (slot.record == &r)
                    slot.clear();
            }
            r.reset();
            ++released;
        }
    }
    return released > 0 || hadSpareList;
}

// Keeps the records that match the page or the start. The first loop finds out whether there is
// one; if not, the current page's record is spared and keptCurrent says so. Entries with a page
// below 1 are passed over in both loops.
void LayoutEngine::dropRecordsExcept(int32_t page, uint32_t start, bool& keptCurrent)
{
    cache_.clearUsedSlots();
    bool wanted = false;
    for (uint32_t i = 0; i < cache_.count(); ++i) {
        const PageRecord& r = cache_.record(i);
        wanted = wanted || (r.page >= 1 && (r.page == page || r.start == start));
    }
    keptCurrent = false;
    for (uint32_t i = 0; i < cache_.count(); ++i) {
        PageRecord& r = cache_.record(i);
        if (r.page < 1 || r.page == page || r.start == start)
            continue;
        if (r.page == currentPage_ && !wanted) {
            keptCurrent = true;
            continue;
        }
        r.reset();
    }
}

bool LayoutEngine::saveViewState(PagePosition& pair, foundation::ByteStream& stream)
{
    PageRecord* record = nullptr;
    if (!cache_.findRecord(currentPage_, record))
        return false;
    return record->writeViewState(pair, stream, static_cast<uint32_t>(identity()));
}

// A cached record with the same page and start is used as it is, without reading the stream.
// Otherwise the record is read and mended, and currentPage_ moves only after that has worked.
bool LayoutEngine::restoreViewState(const PagePosition& pair, foundation::ByteStream& stream)
{
    PageRecord* cached = nullptr;
    if (cache_.findRecord(pair.page, cached) && cached->start == pair.start) {
        currentPage_ = pair.page;
        owner_->pageChanged();
        return true;
    }
    releaseSpareMemory();
    PageRecord record;
    if (!record.readViewState(pair, stream, settings_, static_cast<uint32_t>(identity())) ||
        !mendRestoredRecord(record))
        return false;
    record.useStamp = cache_.nextStamp();
    record.id = cache_.nextId();
    record.settings.setBackground(foundation::Color{foundation::Color::NONE});
    if (record.page == 1) {
        // The first page's record is the head scan's; only its place counts.
        currentPage_ = 1;
    } else {
        if (!cache_.cacheRecord(record))
            return false;
        currentPage_ = pair.page;
    }
    owner_->pageChanged();
    return true;
}

bool LayoutEngine::start()
{
    documentIdentity_ = static_cast<uint32_t>(identity());
    // Without an identity of its own the document gets a random one, put together from two 16-bit
    // halves.
    if (identity() == -1) {
        foundation::Random random;
        const uint32_t high = random.next32() & 0xFFFFu;
        documentIdentity_ = (high << 16) | (random.next32() & 0xFFFFu);
    }
    for (int32_t i = 0; i < 3; ++i)
        tablePictures_[i] = library_ ? createLibraryPicture(*library_, 25 + i) : nullptr;
    // The head comes before relayout, since BODY's margins are known only after it. The owner is
    // told last, when the geometry has been computed.
    if (!cache_.headScanned && !scanHead(cache_.firstPage))
        return false;
    relayout();
    owner_->documentReady();
    return true;
}

// Reads from the beginning of the text until BODY opens, and on past it only when scanPastBody_ is
// set and the budget lasts. False when no BODY is found or the state cannot be saved.
bool LayoutEngine::scanHead(PageRecord& record)
{
    if (!source_ || !source_->seek(0, true))
        return false;
    record.reset();
    cache_.headScanned = false;
    // Every checkpoint holds elements opened under the old head.
    if (checkpoints_)
        checkpoints_->clear();
    if (log_)
        log_->clearHosts();
    // Tokens are counted only after BODY: a head of any length opens.
    constexpr int32_t BUDGET = 100;
    constexpr int32_t BUDGET_AFTER_HOST = 8;
    int32_t budget = BUDGET;
    bool inMetadata = false;
    bool found = false;
    ElementStack open;
    while (!found || (scanPastBody_ && budget > 0)) {
        const int kind = source_->nextToken();
        if (kind == TOKEN_END)
            break;
        if (kind == TOKEN_NOTHING)
            continue;
        uint32_t position = 0;
        source_->tokenPosition(position);
        int32_t cost = 0;
        if (kind == TOKEN_TEXT) {
            cost = inMetadata ? 0 : 1;
        } else if (kind == TOKEN_TAG) {
            uint8_t isEnd = 0, selfClosing = 0;
            const uint16_t tag = source_->currentTag(isEnd, selfClosing);
            cost = inMetadata ? 0 : 1;
            if (tag == TAG_METADATA) {
                // Everything between the metadata tags is free of cost, so long metadata does not
                // use up the budget.
                inMetadata = !isEnd;
            } else if (tag == TAG_REFERENCE || tag == TAG_GUIDE) {
                cost = 0;
            } else if (tag == TAG_LOGHOST && !isEnd && log_) {
                LogHostDefinition host;
                if (source_->attributeText(ATTR_URL, host.url)) {
                    source_->attributeText(ATTR_PREFIX, host.prefix);
                    int32_t encoding = 2;
                    source_->attributeValue(ATTR_ENCODING, encoding);
                    host.outputStyle = static_cast<uint8_t>(encoding);
                    log_->addHost(host);
                    // A host sets the budget to 8, whatever was left: from 60 it falls to 8, and
                    // from 2 it rises to 8. The scan thus ends soon after the last host.
                    budget = BUDGET_AFTER_HOST;
                    cost = 0;
                }
            }
            if (!found) {
                // A false answer counts only for a start tag that should stay open; end tags and
                // self-closing ones leave nothing to push.
                if (!open.push(*source_, settings_.baseStyle) && !isEnd && !selfClosing)
                    return false;
                if (tag == TAG_BODY && !isEnd) {
                    record.parserState.clear();
                    // BODY has been read by now, so the saved state goes on behind the tag, while
                    // start below is where the tag itself begins.
                    if (!source_->saveState(record.parserState))
                        return false;
                    record.start = position;
                    record.elements.copyFrom(open);
                    record.settings.setBackground(foundation::Color{foundation::Color::NONE});
                    record.style = settings_.baseStyle;
                    record.page = 1;
                    record.id = cache_.nextId();
                    record.useStamp = cache_.nextStamp();
                    found = true;
                    // Set as soon as the record is complete, although the loop may still read on
                    // for hosts.
                    cache_.headScanned = true;
                    cost = 0;
                }
            }
        }
        if (found)
            budget -= cost;
    }
    source_->releaseToken();
    return found;
}

// Brings a style up to date with one item. A walk over a list has to call it for the entries in
// order, since a style item changes what came before it while a block format replaces the whole
// block part.
void followStyleItem(ElementStyle& style, const DisplayList& list, const DisplayListCursor& at)
{
    if (at.kind() == ITEM_STYLE)
        applyStyleItem(style, list.style(at.recordIndex()));
    else if (at.kind() == ITEM_BLOCK_FORMAT)
        style.block = list.record<BlockFormatItem>(at.recordIndex()).format;
}

namespace {

bool tableOpen(const ElementStack& elements)
{
    // Looks through all open frames, since inside a cell the table is not the innermost one.
    for (int32_t f = elements.topFrame(); f >= 0; f = elements.previousFrame(f)) {
        if (elements.tagIdAt(f) == TAG_TABLE)
            return true;
    }
    return false;
}

} // namespace

inline bool LayoutEngine::stepWord(LayoutContext& context, uint32_t position, const foundation::ByteString& text)
{
    DisplayList& list = context.list;
    // A word the next page begins inside ends at that page's start.
    uint32_t length = text.length();
    // A word at 100 with 12 bytes and a stop at 105 gives a run of 5 bytes. The first test keeps
    // the subtraction from wrapping, and words in a table stay whole because a table is read to
    // its end.
    if (context.stopAt > position && context.stopAt - position < length && !tableOpen(context.record.elements))
        length = context.stopAt - position;
    // The token's bytes go with the next token: the run keeps its own,
    // copied straight into the list.
    TextRun* run = list.textRunSlot();
    // The slot is filled first and appended only if the copy worked, so a failure leaves no
    // half-made run in the list.
    const bool ok = run && textCopies_.copy(text.data(), length, run->text);
    if (ok)
        list.appendTextRunSlot(position);
    // Words and blanks leave the token where it was.
    list.endPosition = position;
    return ok;
}

inline bool LayoutEngine::stepBlank(LayoutContext& context, uint32_t position)
{
    // Measured once per font while a page is laid out.
    if (canvas_ && !(blankKnown_ && blankFont_.equals(canvas_->font()))) {
        blankWidth_ = canvas_->textExtent(" ", 1).width;
        blankFont_ = canvas_->font();
        blankKnown_ = true;
    }
    // Without a canvas nothing can be measured and a blank is 0 wide.
    const int32_t blank = canvas_ ? blankWidth_ : 0;
    context.list.endPosition = position;
    return context.list.append(ControlItem{CONTROL_SPACE, static_cast<uint32_t>(blank)}, position);
}

bool LayoutEngine::layoutStep(LayoutContext& context, uint32_t position)
{
    DisplayList& list = context.list;
    bool ok = true;
    switch (source_->tokenKind()) {
    case TOKEN_END:
        list.endPosition = textLength();
        return list.append(ControlItem{CONTROL_END_OF_CONTENT, 1}, position);
    case TOKEN_TEXT:
        return stepWord(context, position, source_->tokenText());
    case TOKEN_BLANK:
        return stepBlank(context, position);
    case TOKEN_TAG: {
        uint8_t isEnd = 0, selfClosing = 0;
        source_->currentTag(isEnd, selfClosing);
        // The marker follows the tag's own items, so it lands after any break the tag makes. End
        // tags get none.
        ok = stepTag(context, position) && (isEnd || emitLogMarker(context, position));
        break;
    }
    default:
        break;
    }
    uint32_t at = 0;
    // Asked anew, because handling a tag may have skipped a whole element and moved the source on.
    if (source_->tokenPosition(at))
        list.endPosition = at;
    return ok;
}

template <class Source>
bool LayoutEngine::layoutStepOf(Source& source, LayoutContext& context, uint32_t position)
{
    switch (source.tokenKind()) {
    case TOKEN_TEXT:
        return stepWord(context, position, source.tokenText());
    case TOKEN_BLANK:
        return stepBlank(context, position);
    default:
        return layoutStep(context, position);
    }
}

// Reads one token and appends its items. False has two meanings: with itemsFailed set an item
// could not be made, and without it there was no token. Position and version belong together, so
// the version is taken before the token is read.
template <class Source>
bool LayoutEngine::stepNextTokenOf(Source& source, LayoutContext& context)
{
    StepCheckpoints* checkpoints = context.checkpoints;
    // One is taken before every token a page reads, in a reused slot; the
    // elements are copied only after a tag, the parser state only when the
    // source tells it changed in more than its position.
    StepCheckpoint* taken = nullptr;
    uint32_t resumeAt = 0;
    uint64_t version = 0;
    if (checkpoints) {
        version = source.stateVersion(resumeAt);
        const bool shareElements = !context.elementsChanged;
        taken = checkpoints->pushShared(shareElements, version, resumeAt);
        if (!taken) {
            // When the last checkpoint's state cannot be shared, a new entry is pushed. A null
            // stream means that there is nothing to save; a failed save takes the entry off again,
            // so that no checkpoint is left without its state.
            foundation::ByteStream* state =
                checkpoints->pushAnew(context.record.elements, shareElements, version, resumeAt);
            if (!state || source.saveState(*state))
                taken = &checkpoints->back();
            else
                checkpoints->popBack();
        }
        // The checkpoint just taken covers the elements as they are, so the next one may share
        // them unless a tag comes between.
        context.elementsChanged = false;
    }
    int kind = nextNonEmptyTokenOf(source);
    if (kind == TOKEN_NOTHING) {
        // No token followed, so the checkpoint stands before nothing and is taken back.
        if (taken)
            checkpoints->popBack();
        return false;
    }
    uint32_t position = 0;
    if (checkpoints)
        position = positionOfTokenRead(source, version, resumeAt);
    else
        source.tokenPosition(position);
    if (taken)
        taken->position = position;
    if (position >= context.stopAt && kind != TOKEN_END && !tableOpen(context.record.elements)) {
        // The page before a known page: it ends where that page begins (a
        // table is read to its end, and shows the rows before there).
        context.list.endPosition = context.stopAt;
        if (!context.list.append(ControlItem{CONTROL_END_OF_CONTENT, 1}, context.stopAt)) {
            context.itemsFailed = true;
            return false;
        }
        return true;
    }
    if (kind == TOKEN_TAG)
        context.elementsChanged = true;
    if (!layoutStepOf(source, context, position)) {
        context.itemsFailed = true;
        return false;
    }
    return true;
}

bool LayoutEngine::stepMarkupToken(LayoutContext& context) { return stepNextTokenOf(*markup_, context); }

bool LayoutEngine::stepOtherToken(LayoutContext& context) { return stepNextTokenOf(*source_, context); }

// Reads ahead from the cursor over breaks, blanks, hyphens and formats up to the first real
// content, then removes what later items make void. True when no further token could be had, with
// nothing removed; false when the list has been tidied.
bool LayoutEngine::tidyAfterParagraph(LayoutContext& context, const DisplayListCursor& cursor, bool lastBlockBoxed,
                                      LineBox& lineBox, LineMetrics& metrics)
{
    DisplayList& list = context.list;
    const uint32_t first = cursor.index;
    DisplayListCursor c = cursor;
    int64_t lastBlock = -1, lastBreak = -1, lastStyle = -1;
    for (;;) {
        if (c.isAtEnd()) {
            const uint32_t before = list.entryCount();
            if (!stepNextToken(context))
                return true;
            // A token such as META adds no entry, so the cursor is still at the end and another
            // token is read.
            if (list.entryCount() == before)
                continue;
        }
        const uint32_t kind = c.kind();
        if (kind == ITEM_BLOCK_FORMAT) {
            lastBlock = c.index;
        } else if (kind == ITEM_STYLE) {
            lastStyle = c.index;
        } else if (kind == ITEM_CONTROL) {
            const ControlItem& control = list.record<ControlItem>(c.recordIndex());
            if (control.kind == CONTROL_PARAGRAPH_BREAK) {
                lineBox.paragraphFlags |= PARAGRAPH_ENDED_AT_BREAK;
                // emitBreak sets this bit at the end of a block whose closing changes the format.
                if ((control.argument & 0x100) && lastBlockBoxed)
                    metrics.flags |= LINE_PIXEL_BELOW;
                lastBreak = c.index;
            } else if (control.kind != CONTROL_SPACE && control.kind != CONTROL_HYPHEN) {
                break;
            }
        } else {
            break;
        }
        c.advance();
    }
    // One pass: a removal leaves the cursor on the entry that followed, and
    // the counts of what lies before it as they were.
    const int64_t blockLimit = std::max(lastBlock, lastBreak);
    DisplayListCursor at = cursor;
    // i counts the entries as they were before any removal, so it can be compared with the indexes
    // noted above, while the cursor falls behind it with each removal.
    for (int64_t i = first; i < int64_t{c.index}; ++i) {
        const uint32_t kind = at.kind();
        bool drop = false;
        if (kind == ITEM_BLOCK_FORMAT)
            drop = i < blockLimit;
        else if (kind == ITEM_STYLE)
            drop = i < lastStyle;
        else if (kind == ITEM_CONTROL)
            drop = i < lastBreak;
        if (drop)
            list.removeAt(at);
        else
            at.advance();
    }
    return false;
}

// Without a log or the attribute there is nothing to do, and that is success; false means that the
// marker could not be appended.
bool LayoutEngine::emitLogMarker(LayoutContext& context, uint32_t position)
{
    foundation::ByteString text;
    if (!log_ || !source_->attributeText(ATTR_LOGAS, text))
        return true;
    InlineObjectItem item;
    item.flags = OBJECT_FLOWS;
    item.verticalAlignment = OBJECT_ALIGN_BASELINE;
    // The attribute's bytes go with the token: the marker keeps its own.
    item.object = foundation::RefPtr<EmbeddedObject>(
        new LogMarker(log_, foundation::ByteString(text.data(), text.length())));
    return context.list.appendObject(item, position);
}

// The element must still be on the stack, since a page break turns into a line break while a table
// is open. Kinds without a case append nothing and succeed. A paragraph break that ends a block
// with a changed format carries 0x101: the plain 1 and the pixel bit.
bool LayoutEngine::emitBreak(const ElementStack& elements, bool isEnd, bool formatChanged, const TagStyleValues& row,
                             DisplayList& list, uint32_t position)
{
    const int32_t kind = isEnd ? row.breakAtEnd : row.breakAtStart;
    uint32_t argument = 1;
    uint32_t control = 0;
    switch (kind) {
    case 1:
        control = CONTROL_LINE_BREAK;
        if (row.displayKind == DISPLAY_BREAK)
            argument = 0;
        break;
    case 2:
        control = CONTROL_PARAGRAPH_BREAK;
        break;
    case 3:
        control = tableOpen(elements) ? CONTROL_LINE_BREAK : CONTROL_PAGE_BREAK;
        break;
    case 4:
        control = CONTROL_END_OF_TABLE;
        break;
    case 5:
        control = CONTROL_END_OF_ROW;
        break;
    case 6:
        control = CONTROL_END_OF_CELL;
        break;
    default:
        return true;
    }
    // One pixel below the last line of a block whose closing changes the format.
    if (isEnd && row.displayKind == DISPLAY_BLOCK && formatChanged)
        argument |= 0x100;
    return list.append(ControlItem{control, argument}, position);
}

// Keeps the element stack and the list in step. A start tag takes its style from the innermost
// element, appends its break, is pushed and then appends its formats; an end tag appends its
// break, is popped and then brings back the parent's formats. False means that an item or an
// element could not be stored, and the layout cannot go on from there.
bool LayoutEngine::stepTag(LayoutContext& context, uint32_t position)
{
    DisplayList& list = context.list;
    ElementStack& elements = context.record.elements;
    uint8_t isEnd = 0, selfClosing = 0;
    const uint16_t tag = source_->currentTag(isEnd, selfClosing);
    const TagStyleRule* rule = findTagStyle(tag);
    if (isEnd) {
        // Start tags without a rule are pushed too, so their end tags must pop, but they leave no
        // item.
        if (tag == TAG_HTML || tag == TAG_BODY || !rule) {
            elements.pop();
            return true;
        }
        const ElementStyle* top = elements.styleAt(0);
        const ElementStyle* parent = elements.styleAt(1);
        ElementStyle style = parent ? *parent : settings_.baseStyle;
        const bool block = rule->values.displayKind != DISPLAY_INLINE;
        const bool formatChanged =
            top && (style.pageColor != top->pageColor || !(style.block == top->block));
        // The parent's block has already begun, so its format returns without the mark that a
        // newly opened block carries.
        if (block)
            style.block.flags &= static_cast<uint8_t>(~(BLOCK_START_PENDING | BLOCK_OWN_BACKGROUND));
        TagStyleValues row = rule->values;
        // The element's own style holds the breaks as the settings adjusted them when it opened,
        // so it counts before the default rule.
        if (top) {
            row.displayKind = top->displayKind;
            row.breakAtEnd = top->breakAtEnd;
        }
        if (!emitBreak(elements, true, formatChanged, row, list, position))
            return false;
        elements.pop();
        if (block && !list.append(BlockFormatItem{style.block}, position))
            return false;
        // The parent's font and colours are in force again.
        if (!list.appendStyle(styleChangeFor(style), position))
            return false;
        context.styleEmitted = true;
        return true;
    }
    // With nothing open only BODY can begin, and it takes the style found by the head scan, or the
    // base style when there is none.
    if (elements.depth() == 0) {
        if (tag != TAG_BODY)
            return true;
        ElementStyle* body = cache_.firstPage.elements.styleAt(0);
        return elements.push(*source_, body ? *body : settings_.baseStyle);
    }
    ElementStyle* parent = elements.styleAt(0);
    ElementStyle style;
    StyleChanges changes;
    // Tags without a default rule take the parent's style.
    computeElementStyle(*source_, settings_, *parent, style, changes);
    // Marks the block as not yet begun; the format appended further down carries this mark.
    if (changes.blockChanged)
        style.block.flags |= BLOCK_START_PENDING;
    // The computed style holds the row's breaks as the settings adjust them.
    TagStyleValues row;
    row.displayKind = style.displayKind;
    row.breakAtStart = style.breakAtStart;
    row.breakAtEnd = style.breakAtEnd;
    // Without rules an HR leaves nothing at all, not even its break.
    if (tag == TAG_HR && !settings_.rulesFlag)
        return true;
    if (changes.breakDue && rule && !emitBreak(elements, false, false, row, list, position))
        return false;
    switch (tag) {
    case TAG_SCRIPT:
    case TAG_MAP:
    case TAG_BUTTON:
    case TAG_SELECT:
    case TAG_TEXTAREA:
    case TAG_STYLE:
        // The content is passed over and nothing is pushed, so these elements leave at most their
        // break in the list.
        if (!selfClosing)
            source_->skipElement();
        return true;
    case TAG_HR:
    case TAG_IMG:
        return handleSpecialTag(context, style, position);
    case TAG_META:
    case TAG_LINK:
    case TAG_REFERENCE:
    case TAG_METADATA:
    case TAG_GUIDE:
    case TAG_LOGHOST:
    case TAG_INPUT:
    case TAG_LABEL:
    case TAG_DC_TITLE:
    case TAG_KTQ_PAGEBREAK:
        return true;
    default:
        break;
    }
    // No end tag will come, so the closing break is appended at once.
    if (selfClosing && rule && !emitBreak(elements, true, false, row, list, position))
        return false;
    // Pushing an element that has no end tag would leave it open, and every later pop would then
    // remove the wrong frame.
    if (!selfClosing && !isEmptyElement(tag) && !elements.push(*source_, style))
        return false;
    if (!appendTableBox(list, tag, *source_, position))
        return false;
    if (changes.pageColourChanged && rule && rule->values.displayKind == DISPLAY_SECTION &&
        !list.append(PageSettingItem{foundation::Color{static_cast<uint32_t>(style.pageColor)}, 1}, position))
        return false;
    // Comes after the break, so the line before it still ends in the old format.
    if (changes.blockChanged && !list.append(BlockFormatItem{style.block}, position))
        return false;
    if (changes.fontChanged) {
        if (!list.appendStyle(styleChangeFor(style), position))
            return false;
        context.styleEmitted = true;
    }
    return true;
}

// Without a book rules are drawn. With header version 1 or effective minimum version 1 they are
// not, and an HR then leaves no item.
bool BookLayoutEngine::rendersRules()
{
    if (!book_)
        return true;
    return book_->headerVersion() != 1 && book_->effectiveMinimumVersion() != 1;
}

int32_t BookLayoutEngine::identity()
{
    // -1 stands for no identity and makes start choose a random one.
    return book_ ? book_->uniqueId() : -1;
}

} // namespace engine
