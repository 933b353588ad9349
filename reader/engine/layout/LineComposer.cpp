// Line composition: display-list items become lines of one column, the
// layout step asked for more items whenever the list runs dry.
#include "reader/engine/layout/LayoutEngine.h"

#include "foundation/ui/Canvas.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/StepObjects.h"
#include "reader/engine/layout/WordCutting.h"

#include <algorithm>
#include <optional>

namespace engine {

namespace {

constexpr int32_t HYPHENATE = 1;

} // namespace

bool LayoutEngine::skipTable(LayoutContext& context, DisplayListCursor& cursor)
{
    DisplayList& list = context.list;
    ElementStyle& style = context.record.style;
    DisplayListCursor c = cursor;
    int32_t depth = 0;
    for (;;) {
        if (c.isAtEnd()) {
            if (!stepNextToken(context))
                break; // the text failed: what was read goes
            continue;
        }
        const uint32_t kind = c.kind();
        if (kind == ITEM_TABLE_BOX) {
            ++depth;
        } else if (kind == ITEM_CONTROL) {
            const ControlItem& control = list.record<ControlItem>(c.recordIndex());
            if (control.kind == CONTROL_END_OF_CONTENT)
                break;
            if (control.kind == CONTROL_END_OF_TABLE && --depth <= 0) {
                c.advance();
                break;
            }
        } else {
            followStyleItem(style, list, c);
        }
        c.advance();
    }
    list.removeRange(cursor, c);
    applyStyle(nullptr, style);
    return true;
}

bool LayoutEngine::layOutColumn(LayoutContext& context, LayoutRegion& region, DisplayListCursor& cursor, bool& more)
{
    if (region.remainingHeight() < 1)
        return true;
    PageRecord& record = context.record;
    record.parserState.setPosition(0);
    if (!source_ || !source_->restoreState(record.parserState))
        return false;
    applyStyle(nullptr, record.style);
    bool top = region.bottom() == 0;
    bool fits = true;
    bool ok = true;
    bool retry = false;
    int32_t idle = 0;
    do {
        if (!cursor.isAtEnd() && cursor.kind() == ITEM_TABLE_BOX) {
            TableComposition table{*this, context, region, cursor, more, top, true};
            const TableOutcome outcome = composeTable(table);
            if (outcome == TableOutcome::Failed)
                return false;
            if (outcome == TableOutcome::Composed)
                continue;
            if (!skipTable(context, cursor))
                return false;
            retry = true;
        }
        const uint32_t before = context.list.positionAt(cursor);
        const int32_t usedBefore = region.used;
        ok = composeLine(context, region, cursor, fits, top, retry);
        retry = false;
        // Lines that take nothing and no room would repeat for ever.
        if (context.list.positionAt(cursor) == before && region.used == usedBefore) {
            if (++idle > 8)
                region.markFull();
        } else {
            idle = 0;
        }
    } while (ok && fits && region.remainingHeight() >= 1);
    more = true;
    if (!cursor.isAtEnd() && controlKind(context.list, cursor) == CONTROL_END_OF_CONTENT)
        more = false;
    return ok;
}

namespace {

// The line being composed and the word being collected in it.
struct Line {
    ElementStyle style; // in force at the working cursor
    LineIndents indents;
    LineMetrics metrics;
    LineBox box;
    bool boxed = false;
    int32_t available = 0;
    int32_t remaining = 0;
    int32_t spaces = 0;
    int32_t trailingBlank = 0;
    bool afterSpace = true; // a leading blank is dropped
    bool hasContent = false;
    bool fontEntered = false;
    bool ended = false;
    bool paragraphEnded = false;
    bool columnFull = false;
    bool tableFollows = false;
    bool boxedBottom = false;
    bool firstOfParagraph = false;

    // The word: its first item and what the line was before it.
    bool inWord = false;
    DisplayListCursor wordStart;
    int32_t wordWidth = 0;
    // Kept only once a style item inside the word changes the style.
    std::optional<ElementStyle> styleAtWord;
    LineMetrics metricsAtWord;
    bool fontEnteredAtWord = false;

    bool empty() const { return !hasContent && !inWord; }
    const ElementStyle& wordStyle() const { return styleAtWord ? *styleAtWord : style; }
};

} // namespace

bool LayoutEngine::composeLine(LayoutContext& context, LayoutRegion& region, DisplayListCursor& cursor, bool& lineFits,
                               bool& topOfColumn, [[maybe_unused]] bool retry)
{
    DisplayList& list = context.list;
    PageRecord& record = context.record;
    lineFits = false;
    if (!canvas_ || !source_)
        return false;
    Line line;
    // Reads tokens until the cursor has an item; false when the text failed.
    auto pull = [&](const DisplayListCursor& at) {
        while (at.isAtEnd()) {
            context.styleEmitted = false;
            if (!stepNextToken(context))
                return false;
        }
        return true;
    };

    // The line box is kept when an earlier attempt left it here.
    pull(cursor);
    if (cursor.isAtEnd() || cursor.kind() != ITEM_LINE_BOX) {
        if (!list.insert(cursor, LineBox{}, list.positionAt(cursor)))
            return false;
    }
    const uint32_t boxIndex = cursor.recordIndex();
    DisplayListCursor w = cursor;
    w.advance();

    line.style = record.style;
    applyStyle(nullptr, record.style);
    const int32_t width = region.column.width;
    auto fontSize = [&] { return settings_.fontSize + line.style.font.size; };
    line.indents.resolve(line.style.block, width, fontSize(), false);
    line.boxed = (line.style.block.flags & BLOCK_BOXED) != 0;
    line.available = line.indents.availableWidth(width, line.boxed);
    line.remaining = line.available;

    WordCutContext cut{*canvas_, source_->codePage(),
                       [this, &record](const StyleChange& s) { applyStyle(&s, record.style); }};

    auto setStyle = [&](const StyleChange& item) {
        if (line.inWord && !line.styleAtWord)
            line.styleAtWord = line.style;
        applyStyleItem(line.style, item);
        applyStyle(&item, record.style);
        line.fontEntered = false;
    };
    auto wordPlaced = [&] {
        line.inWord = false;
        line.hasContent = true;
        line.trailingBlank = 0;
        ++line.spaces;
    };
    // The word goes to the next line: the line ends before it.
    auto moveWordBack = [&] {
        w = line.wordStart;
        if (line.styleAtWord)
            line.style = *line.styleAtWord;
        applyStyle(nullptr, line.style);
        line.metrics = line.metricsAtWord;
        line.fontEntered = line.fontEnteredAtWord;
        line.inWord = false;
        line.ended = true;
    };
    // The line ends after the first part of a cut word.
    auto endAtCut = [&](int32_t rest, const DisplayListCursor& lineEnd, const StyleChange& atCut) {
        line.remaining = rest;
        w = lineEnd;
        setStyle(atCut);
        wordPlaced();
        line.ended = true;
    };
    // A word wider than the whole line: cut at a syllable, else after the
    // last character that fits; an empty line takes at least its first
    // character, however narrow the line.
    auto cutLongWord = [&] {
        int32_t rest = line.remaining;
        StyleChange atCut;
        DisplayListCursor lineEnd = w;
        if (cutWideWord(cut, HYPHENATE, line.wordStart, lineEnd, rest, styleChangeFor(line.wordStyle()), atCut,
                        !line.hasContent)) {
            if (lineEnd.index == w.index && !line.hasContent && rest == 0) {
                // A word of one letter wider than the line, placed whole:
                // what follows it goes on the line as after any word.
                line.remaining = rest;
                wordPlaced();
                return;
            }
            endAtCut(rest, lineEnd, atCut);
            return;
        }
        if (!line.hasContent) {
            list.removeRange(line.wordStart, w);
            w = line.wordStart;
            line.metrics = line.metricsAtWord;
            line.fontEntered = line.fontEnteredAtWord;
            line.inWord = false;
            return;
        }
        moveWordBack();
    };
    // The word ends here: placed when it fits, else hyphenated into what is
    // left when that is at least a quarter of the line, else moved on.
    bool wordCut = false; // the list may have changed under the cursor
    auto settleWord = [&] {
        if (!line.inWord)
            return;
        if (line.wordWidth <= line.remaining) {
            line.remaining -= line.wordWidth;
            wordPlaced();
            return;
        }
        wordCut = true;
        if (!line.hasContent) {
            cutLongWord();
            return;
        }
        if (line.remaining * 4 >= line.available) {
            int32_t rest = line.remaining;
            StyleChange atCut;
            DisplayListCursor lineEnd;
            if (hyphenateWord(cut, HYPHENATE, line.wordStart, w, rest, styleChangeFor(line.wordStyle()), atCut,
                              &lineEnd)) {
                endAtCut(rest, lineEnd, atCut);
                return;
            }
        }
        moveWordBack();
    };

    while (!line.ended) {
        if (!pull(w)) {
            line.ended = true;
            line.columnFull = true;
            break;
        }
        // The entry's kind and record are read once; the cases that keep
        // the entry step over it by that kind.
        const uint32_t kind = list.entry(w.index).kind;
        const uint32_t index = kind < ITEM_KIND_COUNT ? w.counters[kind] : 0;
        // Steps over the entry; after a cut, over what is at the cursor now.
        auto step = [&] {
            if (wordCut)
                w.advance();
            else
                w.stepOver(kind);
        };
        wordCut = false;
        if (line.inWord && kind != ITEM_TEXT_RUN && kind != ITEM_STYLE &&
            (kind != ITEM_CONTROL || list.record<ControlItem>(index).kind != CONTROL_HYPHEN)) {
            settleWord();
            if (line.ended)
                break;
        }
        switch (kind) {
        case ITEM_TEXT_RUN: {
            TextRun& run = list.textRun(index);
            if (!line.inWord) {
                line.inWord = true;
                line.wordStart = w;
                line.wordWidth = 0;
                line.styleAtWord.reset();
                line.metricsAtWord = line.metrics;
                line.fontEnteredAtWord = line.fontEntered;
            }
            if (!line.fontEntered) {
                line.metrics.addFont(canvas_->ascent(), canvas_->descent());
                line.fontEntered = true;
            }
            // A run is measured only as far as the line could still take it.
            line.wordWidth += measureRunWithin(*canvas_, cut.codePage, run, line.available - line.wordWidth);
            line.metrics.addText(reinterpret_cast<const char*>(run.text.data()), run.text.length());
            line.afterSpace = false;
            w.stepOver(kind);
            if (line.wordWidth > line.available)
                cutLongWord();
            break;
        }
        case ITEM_STYLE:
            setStyle(list.style(index));
            w.stepOver(kind);
            break;
        case ITEM_BLOCK_FORMAT: {
            const BlockFormat& format = list.record<BlockFormatItem>(index).format;
            const int32_t used = line.available - line.remaining;
            line.style.block = format;
            const bool pending = (format.flags & BLOCK_START_PENDING) != 0;
            line.indents.resolve(format, width, fontSize(), pending);
            if (pending) {
                line.metrics.spaceAbove += resolveLength(format.topMargin, fontSize(), width);
                line.firstOfParagraph = true;
            }
            line.boxed = (format.flags & BLOCK_BOXED) != 0;
            if ((format.flags & (BLOCK_BOXED | BLOCK_OWN_BACKGROUND)) == (BLOCK_BOXED | BLOCK_OWN_BACKGROUND))
                line.box.paragraphFlags |= PARAGRAPH_TOP_BORDER;
            line.available = line.indents.availableWidth(width, line.boxed);
            line.remaining = line.available - used;
            step();
            break;
        }
        case ITEM_PAGE_SETTING: {
            const PageSettingItem& setting = list.record<PageSettingItem>(index);
            if (setting.apply)
                (list.pageSettings ? *list.pageSettings : record.settings).setBackground(setting.background);
            step();
            break;
        }
        case ITEM_CONTROL: {
            const ControlItem control = list.record<ControlItem>(index);
            const uint32_t argument = control.argument & 0xFF;
            const bool space = control.kind == CONTROL_SPACE;
            switch (control.kind) {
            case CONTROL_PAGE_BREAK: {
                // Ignored only at the very top of a page: no empty pages.
                const bool pageStarted = argument == 0 || !line.empty() || !topOfColumn ||
                                         list.contentItemsBetween(DisplayListCursor::atStart(list), w) > 0;
                if (pageStarted)
                    line.ended = line.paragraphEnded = line.columnFull = true;
                step();
                break;
            }
            case CONTROL_PARAGRAPH_BREAK:
                if (!(argument == 1 && line.empty())) {
                    line.ended = line.paragraphEnded = true;
                    line.box.paragraphFlags |= PARAGRAPH_ENDED_AT_BREAK;
                    line.boxedBottom = (control.argument & 0x100) && line.boxed;
                    line.metrics.spaceBelow += resolveLength(line.style.block.bottomMargin, fontSize(), width);
                }
                step();
                break;
            case CONTROL_LINE_BREAK:
                if (!(argument == 1 && line.empty())) {
                    if (line.empty()) {
                        // An empty line of its own still has the font's height.
                        line.metrics.addFont(canvas_->ascent(), canvas_->descent());
                        line.metrics.flags |= LINE_HAS_TEXT;
                    }
                    line.ended = line.paragraphEnded = true;
                }
                step();
                break;
            case CONTROL_END_OF_TABLE:
                // A page that resumes at a table's end tag reads it again:
                // the table is closed and what follows goes on here.
                list.removeAt(w);
                line.ended = !line.empty();
                break;
            case CONTROL_END_OF_ROW:
            case CONTROL_END_OF_CELL:
                line.ended = line.paragraphEnded = line.columnFull = true;
                step();
                break;
            case CONTROL_SPACE:
                // Blanks collapse, and a line never starts with one (also not
                // after a break that an empty line passed over).
                if (line.afterSpace || line.empty()) {
                    list.removeAt(w);
                } else if (static_cast<int32_t>(control.argument) > line.remaining) {
                    line.ended = true; // the blank ends this line, not the next
                    step();
                } else {
                    line.remaining -= static_cast<int32_t>(control.argument);
                    line.trailingBlank = static_cast<int32_t>(control.argument);
                    step();
                }
                break;
            case CONTROL_HYPHEN:
                // Only a cut leaves a hyphen: the line ends after it.
                line.remaining -= static_cast<int32_t>(control.argument);
                if (line.inWord) {
                    line.remaining -= line.wordWidth;
                    wordPlaced();
                }
                line.ended = true;
                step();
                break;
            case CONTROL_END_OF_CONTENT:
                line.ended = line.paragraphEnded = line.columnFull = true;
                break;
            default:
                step();
                break;
            }
            line.afterSpace = space;
            break;
        }
        case ITEM_TABLE_BOX:
            line.ended = true;
            line.tableFollows = line.empty();
            break;
        case ITEM_LINE_BOX:
        case ITEM_TABLE_ROW:
        case ITEM_TABLE_CELL:
            list.removeAt(w);
            break;
        case ITEM_OBJECT: {
            InlineObjectItem& object = list.object(index);
            if (object.width <= 0 && object.height <= 0) {
                if (object.object)
                    object.object->place(this, {object.width, object.height}, line.style);
                w.advance();
                break;
            }
            const bool keepAspect = (object.flags & OBJECT_LAYOUT_FLAG) != 0;
            const int32_t margin = object.horizontalMargin;
            const int32_t vertical = object.topOffset;
            int32_t objectWidth = object.width;
            int32_t objectHeight = object.height;
            auto narrowTo = [&](int32_t to) {
                to = std::max(1, to);
                if (keepAspect) {
                    objectHeight = scaled(objectHeight, to, objectWidth);
                    object.baselineOffset = scaled(object.baselineOffset, to, objectWidth);
                }
                objectWidth = to;
            };
            if ((object.flags & OBJECT_SKIP_WHEN_EMPTY) && objectWidth > width - 2 * margin)
                narrowTo(width - 2 * margin);
            const int32_t room = region.remainingHeight() - 2 * vertical - line.metrics.totalSpaceAbove() -
                                 line.metrics.totalSpaceBelow();
            if ((topOfColumn || room >= 3 * (region.column.height - 2 * vertical) / 4) && objectHeight > room) {
                const int32_t to = std::max(1, room);
                if (keepAspect)
                    objectWidth = std::max(1, scaled(objectWidth, to, objectHeight));
                objectHeight = to;
            }
            objectWidth = std::max(1, objectWidth);
            objectHeight = std::max(1, objectHeight);
            if (objectWidth + 2 * margin > line.remaining) {
                if (!line.empty()) {
                    line.ended = true;
                    break;
                }
                narrowTo(line.remaining - 2 * margin);
                line.ended = true;
            }
            object.width = objectWidth;
            object.height = std::max(1, objectHeight);
            line.remaining -= object.width + 2 * margin;
            ++line.spaces;
            line.hasContent = true;
            line.trailingBlank = 0;
            line.metrics.addObject(object.height, object.baselineOffset, vertical, object.verticalAlignment);
            if (object.object)
                object.object->place(this, {object.width, object.height}, line.style);
            line.afterSpace = false;
            w.advance();
            break;
        }
        default:
            w.advance();
            break;
        }
    }
    if (line.inWord) {
        // The text failed inside a word: keep it when it fits.
        if (line.wordWidth <= line.remaining || !line.hasContent) {
            line.remaining -= line.wordWidth;
            wordPlaced();
        } else {
            moveWordBack();
        }
    }

    if (line.paragraphEnded && tidyAfterParagraph(context, w, line.boxed, line.box, line.metrics))
        line.columnFull = true;
    if (context.itemsFailed)
        return false;

    const int32_t fullHeight = line.tableFollows ? 0 : line.metrics.fullHeight();
    lineFits = topOfColumn || region.remainingHeight() >= fullHeight;
    if (lineFits) {
        // The next line's start is exact only once its first item is read.
        if (!pull(w) && context.itemsFailed)
            return false;
        cursor = w;
        record.start = list.positionAt(w);
        // Only the state at a later line's start can still be wanted, or that
        // of the token the start lies in.
        if (StepCheckpoints* checkpoints = context.checkpoints) {
            const StepCheckpoint* keep = std::find_if(checkpoints->begin(), checkpoints->end(),
                                                      [&](const StepCheckpoint& c) { return c.position > record.start; });
            if (keep != checkpoints->begin())
                --keep;
            checkpoints->dropFront(size_t(keep - checkpoints->begin()));
        }
    }
    record.parserState.clearKeepingBlocks();
    if (!source_->saveState(record.parserState))
        return false;
    if (lineFits || line.tableFollows)
        record.style = line.style;

    LineBox& box = line.box;
    const BlockFormat& block = line.style.block;
    if (line.tableFollows) {
        const foundation::Point at = region.position(0);
        box.x = at.x;
        box.y = at.y;
        box.width = width;
        box.height = 0;
    } else {
        const int32_t pad = line.boxed ? 2 : 0;
        box.x = region.column.x + line.indents.left + pad;
        box.y = region.column.y + region.bottom();
        box.width = line.available;
        box.height = fullHeight;
        box.freeWidth = std::max(0, line.remaining + line.trailingBlank);
        box.spaceCount = line.spaces;
        box.baseline = line.metrics.baseline();
        box.leftPadding = line.indents.left + pad;
        box.rightPadding = line.indents.right + pad;
        box.topBand = box.spaceAbove = line.metrics.totalSpaceAbove();
        box.bottomBand = box.spaceBelow = line.metrics.totalSpaceBelow();
        if (line.boxedBottom)
            box.paragraphFlags |= PARAGRAPH_BOTTOM_BORDER;
        if (!line.paragraphEnded)
            box.paragraphFlags |= PARAGRAPH_NOT_LAST_LINE;
        region.advance(fullHeight);
        topOfColumn = false;
    }
    box.alignment = block.alignment;
    box.listStyle = block.listKind;
    box.background = block.background;
    box.border = block.border;
    box.lineFlags = static_cast<uint8_t>((line.boxed ? LINE_BOXED : 0) |
                                         (line.firstOfParagraph ? LINE_FIRST_OF_PARAGRAPH : 0));
    list.record<LineBox>(boxIndex) = box;

    if (lineFits)
        record.style.block.flags &= static_cast<uint8_t>(~BLOCK_START_PENDING);
    if (line.columnFull)
        region.markFull();
    return true;
}

} // namespace engine
