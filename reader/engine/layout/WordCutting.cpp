#include "reader/engine/layout/WordCutting.h"

#include "foundation/CharTables.h"
#include "foundation/CodePage.h"
#include "foundation/ui/Canvas.h"

#include <algorithm>
#include <iterator>

namespace engine {

namespace {

int32_t hyphenWidth(WordCutContext& context, const StyleChange& style)
{
    context.applyStyle(style);
    return context.canvas.textExtent("- ", 1).width;
}

// The byte length of the first `characters` characters of text; false
// when the text holds fewer or a character is cut.
bool bytesOfCharacters(const WordCutContext& context, const foundation::ByteString& text, uint32_t characters,
                       uint32_t& bytes)
{
    const uint8_t* data = text.data();
    const uint32_t length = text.length();
    bytes = 0;
    for (uint32_t c = 0; c < characters; ++c) {
        if (bytes >= length)
            return false;
        int32_t width = 1;
        uint32_t value = 0;
        if (!nextCharacter(context.codePage, data + bytes, length - bytes, width, value))
            return false;
        bytes += static_cast<uint32_t>(width);
    }
    return true;
}

uint32_t characterCount(const WordCutContext& context, const foundation::ByteString& text)
{
    if (foundation::maxCharBytes(context.codePage) != 2 && context.codePage != foundation::CODE_PAGE_UTF8)
        return text.length();
    uint32_t count = 0;
    uint32_t at = 0;
    while (at < text.length()) {
        int32_t width = 1;
        uint32_t value = 0;
        if (!nextCharacter(context.codePage, text.data() + at, text.length() - at, width, value))
            break;
        at += static_cast<uint32_t>(width);
        ++count;
    }
    return count;
}

// Splits the word after its first `characters` characters; with a hyphen
// width above 0 a hyphen control follows the first part. The list is left
// as it was on failure.
bool cutWordAfter(WordCutContext& context, const DisplayListCursor& wordStart, const DisplayListCursor& wordEnd,
                  uint32_t characters, int32_t hyphen, const StyleChange& style, StyleChange& styleAtCut,
                  DisplayListCursor* lineEnd)
{
    DisplayList& list = *wordStart.list;
    styleAtCut = style;
    context.applyStyle(style);
    uint32_t seen = 0;
    for (DisplayListCursor c = wordStart; c.index < wordEnd.index && !c.isAtEnd(); c.advance()) {
        if (c.kind() == ITEM_STYLE) {
            styleAtCut = list.style(c.recordIndex());
            context.applyStyle(styleAtCut);
            continue;
        }
        if (c.kind() != ITEM_TEXT_RUN)
            continue;
        TextRun& run = list.textRun(c.recordIndex());
        // Only as far into the run as the cut: a long word's run is long.
        uint32_t splitAt = 0;
        if (!bytesOfCharacters(context, run.text, characters - seen, splitAt)) {
            seen += characterCount(context, run.text);
            continue;
        }
        const DisplayListEntry entry = list.entry(c.index);
        const bool carried = (entry.position & CARRIED_FLAG) != 0;
        const uint32_t position = entry.position & POSITION_MASK;
        DisplayListCursor after = c;
        after.advance();
        const bool split = splitAt < run.text.length();
        if (split) {
            TextRun tail;
            if (!tail.text.assignSubstring(run.text, splitAt, run.text.length() - splitAt))
                return false;
            // The next line measures the rest again, as far as it needs.
            measureRunWithin(context.canvas, context.codePage, tail, 0);
            if (!list.insertTextRun(after, tail, position + splitAt, carried))
                return false;
        }
        if (hyphen > 0 && !list.insert(after, ControlItem{CONTROL_HYPHEN, static_cast<uint32_t>(hyphen)},
                                       position + splitAt, carried)) {
            if (split)
                list.removeAt(after);
            return false;
        }
        // The tail inserted above holds its own reference to the bytes.
        TextRun& head = list.textRun(c.recordIndex());
        foundation::ByteString first;
        first.assignSubstring(head.text, 0, splitAt);
        head.text.assign(first);
        head.measure(context.canvas, context.codePage);
        if (lineEnd) {
            *lineEnd = c;
            lineEnd->advance();
            if (hyphen > 0)
                lineEnd->advance();
        }
        return true;
    }
    return false;
}

} // namespace

int32_t measureRunWithin(foundation::Canvas& canvas, int32_t codePage, TextRun& run, int32_t room)
{
    constexpr uint32_t LONG_RUN = 512;
    const uint32_t length = run.text.length();
    if (length <= LONG_RUN)
        return run.measure(canvas, codePage).width;
    const char* text = reinterpret_cast<const char*>(run.text.data());
    for (uint32_t bytes = LONG_RUN;; bytes = std::min(length, bytes * 2)) {
        // The prefix ends at a character's start.
        uint32_t end = 0;
        while (end < bytes) {
            int32_t width = 1;
            uint32_t value = 0;
            if (!nextCharacter(codePage, run.text.data() + end, length - end, width, value) ||
                end + uint32_t(width) > bytes)
                break;
            end += uint32_t(width);
        }
        if (end == 0 || bytes >= length)
            end = length;
        const foundation::Size size = canvas.textExtent(text, end, codePage);
        if (size.width > room || end >= length) {
            run.width = size.width;
            run.height = size.height;
            return size.width;
        }
    }
}

bool collectWord(WordCutContext& context, const DisplayListCursor& wordStart, const DisplayListCursor& wordEnd,
                 CharMetricsList& out, int32_t room)
{
    out.clear();
    DisplayList& list = *wordStart.list;
    // The widths of single bytes in the font in force: a long word measures
    // its characters one by one, and they repeat.
    struct Widths {
        WordCutContext& context;
        int32_t width[256] = {};
        bool known[256] = {};
    } widths{context};
    // One pointer captured: the measure stays within std::function's own room.
    auto measure = [w = &widths](const char* bytes, uint32_t length) {
        if (length != 1)
            return w->context.canvas.textExtent(bytes, length, w->context.codePage).width;
        const uint8_t byte = static_cast<uint8_t>(bytes[0]);
        if (!w->known[byte]) {
            w->width[byte] = w->context.canvas.textExtent(bytes, 1, w->context.codePage).width;
            w->known[byte] = true;
        }
        return w->width[byte];
    };
    for (DisplayListCursor c = wordStart; c.index < wordEnd.index && !c.isAtEnd() && !out.isPastRoom(room);
         c.advance()) {
        if (c.kind() == ITEM_STYLE) {
            context.applyStyle(list.style(c.recordIndex()));
            std::fill(std::begin(widths.known), std::end(widths.known), false);
        } else if (c.kind() == ITEM_TEXT_RUN) {
            const TextRun& run = list.textRun(c.recordIndex());
            if (!out.addText(reinterpret_cast<const char*>(run.text.data()), run.text.length(), context.codePage,
                             measure, room))
                return false;
        }
    }
    return true;
}

bool hyphenateWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                   const DisplayListCursor& wordEnd, int32_t& remaining, const StyleChange& style,
                   StyleChange& styleAtCut, DisplayListCursor* lineEnd)
{
    const int32_t hyphen = hyphenWidth(context, style);
    CharMetricsList chars;
    if (!collectWord(context, wordStart, wordEnd, chars, remaining))
        return false;
    int32_t cut = chars.findExplicitHyphen(remaining);
    const bool explicitHyphen = cut >= 0;
    if (!explicitHyphen) {
        if (!chars.markSyllables(mode))
            return false;
        cut = chars.lastCutWithin(remaining, hyphen);
        if (cut < 0)
            return false;
    }
    const bool drawHyphen = !explicitHyphen && mode != HYPHENATE_NO_MARK;
    if (!cutWordAfter(context, wordStart, wordEnd, static_cast<uint32_t>(cut) + 1, drawHyphen ? hyphen : 0, style,
                      styleAtCut, lineEnd))
        return false;
    if (drawHyphen)
        remaining -= hyphen;
    remaining -= chars[static_cast<uint32_t>(cut)].x + chars[static_cast<uint32_t>(cut)].width;
    return true;
}

bool breakLongWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                   DisplayListCursor& cursor, int32_t& remaining, const StyleChange& style, StyleChange& styleAtCut)
{
    const int32_t hyphen = hyphenWidth(context, style);
    CharMetricsList chars;
    if (!collectWord(context, wordStart, cursor, chars, remaining))
        return false;
    // What is placed with its hyphen lies below the room, as for the other
    // cuts: else a hyphen of the word that just fails to fit is drawn
    // twice, once at the cut and once leading the next line.
    uint32_t placed = 0;
    while (placed < chars.size() && chars[placed].x + chars[placed].width + hyphen < remaining)
        ++placed;
    if (placed == 0)
        return false;
    const int32_t width = chars[placed - 1].x + chars[placed - 1].width;
    if (placed == chars.size()) {
        // The whole word fits after all: nothing to cut.
        remaining -= width;
        return true;
    }
    const int32_t category = foundation::charCategory(static_cast<uint8_t>(chars[placed - 1].value));
    const bool drawHyphen = mode != HYPHENATE_NO_MARK && category <= 2;
    DisplayListCursor lineEnd;
    if (!cutWordAfter(context, wordStart, cursor, placed, drawHyphen ? hyphen : 0, style, styleAtCut, &lineEnd))
        return false;
    if (drawHyphen)
        remaining -= hyphen;
    remaining -= width;
    cursor = lineEnd;
    return true;
}

} // namespace engine
