// A page record read back from a view state, made into the record paging
// forward made. The blob keeps the parser state the page was left with,
// its open elements and scroll offsets, but not what the page carried:
// a line that did not fit on the page before and what was read after it,
// the break the line before used, or whether the table the page goes on
// with showed rows before.
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/Style.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace engine {

uint32_t LayoutEngine::nextTokenStart()
{
    const int kind = nextNonEmptyToken();
    uint32_t position = UINT32_MAX;
    if (kind == TOKEN_NOTHING || kind == TOKEN_END || !source_->tokenPosition(position))
        position = UINT32_MAX;
    source_->releaseToken();
    return position;
}

void LayoutEngine::restyleAsPushed(ElementStack& elements)
{
    // The head scan pushed the elements open at BODY with the base style;
    // later pushes compute from the parent and mark a changed block's first
    // line as pending, which a block's end compares.
    ElementStack& head = cache_.firstPage.elements;
    const uint32_t depth = elements.depth();
    int32_t frame = depth ? 0 : -1;
    int32_t headFrame = head.depth() ? 0 : -1;
    bool inHead = headFrame >= 0;
    ElementStyle* parent = nullptr;
    ElementStyle base = settings_.baseStyle;
    for (uint32_t i = 0; i < depth; ++i) {
        ElementStyle& style = *elements.styleAt(depth - 1 - i);
        inHead = inHead && i < head.depth() && head.tagIdAt(headFrame) == elements.tagIdAt(frame) &&
                 head.positionAt(headFrame) == elements.positionAt(frame);
        if (inHead) {
            style = *head.styleAt(head.depth() - 1 - i);
            head.nextFrame(headFrame);
        } else {
            FrameTokenSource view(elements, frame);
            StyleChanges changes;
            computeElementStyle(view, settings_, parent ? *parent : base, style, changes);
            if (changes.blockChanged)
                style.block.flags |= BLOCK_START_PENDING;
        }
        parent = &style;
        elements.nextFrame(frame);
    }
}

bool LayoutEngine::carryPastUsedBreak(PageRecord& record)
{
    if (record.carried && record.carried->entryCount())
        return true;
    PageRecord work;
    if (!work.cloneFrom(record))
        return false;
    work.carried.reset(new (std::nothrow) DisplayList);
    if (!work.carried)
        return false;
    DisplayList& list = *work.carried;
    LayoutContext context{work, list};
    DisplayListCursor at = DisplayListCursor::atStart(list);
    const bool stepped = restoreRecordState(work) && stepNextToken(context);
    // Only a break the token begins with ended the line before.
    if (!stepped || list.entryCount() < 2 || (list.entry(0).position & POSITION_MASK) != record.start ||
        controlKind(list, at) > CONTROL_LINE_BREAK) {
        source_->releaseToken();
        return !context.itemsFailed;
    }
    list.removeAt(at);
    LineBox line;
    LineMetrics metrics;
    const bool tidied = !tidyAfterParagraph(context, at, false, line, metrics);
    work.parserState.clear();
    const bool saved = tidied && source_->saveState(work.parserState) && work.parserState.ok();
    source_->releaseToken();
    if (!saved)
        return !context.itemsFailed;
    record.parserState.takeFrom(work.parserState);
    record.elements.takeFrom(work.elements);
    record.carried = std::move(work.carried);
    return true;
}

bool LayoutEngine::mendRestoredRecord(PageRecord& record)
{
    if (cache_.headScanned)
        restyleAsPushed(record.elements);
    record.styleFromElements(settings_.baseStyle);
    if (!source_ || !cache_.headScanned || !restoreRecordState(record))
        return rebuildTableBoxes(record);
    const uint32_t resumes = nextTokenStart();
    if (resumes != UINT32_MAX && resumes > record.start) {
        // The page began with items read before its saved state (a line
        // that did not fit, and the table start read after it): it is
        // read again from its start, with the elements open there.
        PageRecord again;
        again.start = record.start;
        again.style = settings_.baseStyle;
        again.elements.copyFrom(cache_.firstPage.elements);
        ScanEnd end;
        if (again.parserState.assign(record.parserState))
            scanElementsTo(again, record.start, &end);
        if (end.reached) {
            record.parserState.takeFrom(again.parserState);
            record.elements.takeFrom(again.elements);
            record.style = again.style;
            record.carried = std::move(again.carried);
            return !end.afterContent || carryPastUsedBreak(record);
        }
    }
    // A table whose first row begins the page showed nothing before: its
    // box is the page's own. That row's state is the one its start tag
    // leaves.
    bool carried = true;
    const int32_t table = outermostTable(record.elements);
    if (table >= 0 && source_->seek(record.elements.positionAt(table), false) &&
        nextNonEmptyToken() == TOKEN_TAG) {
        uint8_t isEnd = 0, selfClosing = 0;
        uint32_t at = 0;
        const bool tableTag = source_->currentTag(isEnd, selfClosing) == TAG_TABLE && !isEnd &&
                              source_->tokenPosition(at) && at == record.elements.positionAt(table);
        source_->releaseToken();
        carried = !(tableTag && nextTokenStart() == resumes);
    }
    source_->releaseToken();
    return rebuildTableBoxes(record, carried);
}

} // namespace engine

namespace engine {

namespace {

// How far back a word's start is looked for; a longer run of letters keeps
// its position.
constexpr uint32_t WORD_REACH = 256;

bool endsWord(uint8_t b, bool markup)
{
    return b == ' ' || b == '\t' || b == '\r' || b == '\n' || (markup && b == '>');
}

// A line may begin after a hyphen: the part after it is no broken word.
bool beginsAfter(uint8_t before, bool markup) { return endsWord(before, markup) || before == '-'; }

} // namespace

uint32_t LayoutEngine::wordStartAt(uint32_t position)
{
    DocumentSource* document = source_ ? source_->document() : nullptr;
    if (!document || position == 0 || position >= document->textLength())
        return position;
    const bool markup = document->contentKind() == CONTENT_MARKUP;
    TextBlock block;
    if (!document->readBlock(position, block, 0) || !block.bytes || position < block.start ||
        position - block.start >= block.length) {
        document->releaseBlock(block.key);
        return position;
    }
    // A page that begins at a blank or a tag does not begin inside a word.
    const bool atWord = !endsWord(block.bytes[position - block.start], markup) &&
                        !(markup && block.bytes[position - block.start] == '<');
    document->releaseBlock(block.key);
    if (!atWord)
        return position;
    uint32_t at = position;
    while (at > 0 && position - at < WORD_REACH) {
        if (!document->readBlock(at - 1, block, 0) || !block.bytes || block.start >= at ||
            at - block.start > block.length) {
            document->releaseBlock(block.key);
            return position;
        }
        for (uint32_t i = at - block.start; i > 0 && position - at < WORD_REACH; --i, --at) {
            if (beginsAfter(block.bytes[i - 1], markup)) {
                document->releaseBlock(block.key);
                return at;
            }
        }
        document->releaseBlock(block.key);
    }
    return at == 0 ? 0 : position;
}

void LayoutEngine::beginCurrentPageAtWord()
{
    PageRecord* current = nullptr;
    if (currentPage_ <= 1 || !cache_.headScanned || !cache_.findRecord(currentPage_, current))
        return;
    const uint32_t wordStart = wordStartAt(current->start);
    if (wordStart == current->start || wordStart < cache_.firstPage.start)
        return;
    PagePosition pair{currentPage_, wordStart};
    PageRecord record;
    if (!buildPageRecord(pair, record, false))
        return;
    record.useStamp = cache_.nextStamp();
    cache_.cacheRecord(record);
}

} // namespace engine
