#include "reader/engine/layout/WordCutting.h"

#include "foundation/text/CharTables.h"
#include "foundation/text/CodePage.h"
#include "foundation/ui/Canvas.h"

#include <algorithm>
#include <utility>

namespace engine {

namespace {

int32_t hyphenWidth(WordCutContext& context, const StyleChange& style)
{
    context.applyStyle(style);
    return context.canvas.textExtent("- ", 1).width;
}

// Neither double-byte nor 65001: every byte is a character.
bool isOneBytePage(int32_t codePage)
{
    return foundation::maxCharBytes(codePage) != 2 && codePage != foundation::CODE_PAGE_UTF8;
}

// The byte length of the first `characters` characters of text; false
// when the text holds fewer or a character is cut.
bool bytesOfCharacters(const WordCutContext& context, const foundation::ByteString& text, uint32_t characters,
                       uint32_t& bytes)
{
    const uint8_t* data = text.data();
    const uint32_t length = text.length();
    if (isOneBytePage(context.codePage)) {
        bytes = characters;
        return characters <= length;
    }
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
    if (isOneBytePage(context.codePage))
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
        // Where the rest begins: within the token, before the next one, also
        // when the run holds more bytes than the text (tabs made blanks).
        uint32_t restAt = position + splitAt;
        bool bounded = false;
        for (uint32_t i = after.index; i < list.entryCount() && !bounded; ++i) {
            const uint32_t next = list.entry(i).position & POSITION_MASK;
            if (next > position) {
                restAt = std::min(restAt, next - 1);
                bounded = true;
            }
        }
        // Nothing read after it yet: a run of blanks (where tabs grow) has
        // its rest at its own start.
        if (!bounded && std::all_of(run.text.data(), run.text.data() + run.text.length(),
                                    [](uint8_t b) { return b == ' '; }))
            restAt = position;
        if (split) {
            TextRun tail;
            if (!tail.text.assignSubstring(run.text, splitAt, run.text.length() - splitAt))
                return false;
            // The next line measures the rest again, as far as it needs.
            measureRunWithin(context.canvas, context.codePage, tail, 0);
            if (!list.insertTextRun(after, tail, restAt, carried))
                return false;
        }
        if (hyphen > 0 && !list.insert(after, ControlItem{CONTROL_HYPHEN, static_cast<uint32_t>(hyphen)},
                                       restAt, carried)) {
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

namespace {

constexpr uint32_t LONG_RUN = 512;

// A long run is measured in prefixes that double until one is wider than
// the room or the run ends: a long word's run is long. Kept out of the
// short runs' way.
[[gnu::noinline]] foundation::Size measureLongRunWithin(foundation::Canvas& canvas, int32_t codePage,
                                                        const TextRun& run, int32_t room)
{
    const uint32_t length = run.text.length();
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
        if (size.width > room || end >= length)
            return size;
    }
}

} // namespace

int32_t measureRunWithin(foundation::Canvas& canvas, int32_t codePage, TextRun& run, int32_t room)
{
    const uint32_t length = run.text.length();
    const foundation::Size size =
        length <= LONG_RUN ? canvas.textExtent(reinterpret_cast<const char*>(run.text.data()), length, codePage)
                           : measureLongRunWithin(canvas, codePage, run, room);
    run.width = size.width;
    run.height = size.height;
    return size.width;
}

bool collectWord(WordCutContext& context, const DisplayListCursor& wordStart, const DisplayListCursor& wordEnd,
                 CharMetricsList& out, int32_t room)
{
    out.clear();
    DisplayList& list = *wordStart.list;
    const bool oneBytePage = isOneBytePage(context.codePage);
    // The widths of single bytes in the font in force.
    ByteWidths widths;
    const auto measure = [&context](const char* bytes, uint32_t length) {
        return context.canvas.textExtent(bytes, length, context.codePage).width;
    };
    const auto measureCharacter = [&widths, &measure](const char* bytes, uint32_t length) {
        return length == 1 ? widths.of(bytes, measure) : measure(bytes, length);
    };
    for (DisplayListCursor c = wordStart; c.index < wordEnd.index && !c.isAtEnd() && !out.isPastRoom(room);
         c.advance()) {
        if (c.kind() == ITEM_STYLE) {
            context.applyStyle(list.style(c.recordIndex()));
            widths.forget();
        } else if (c.kind() == ITEM_TEXT_RUN) {
            const TextRun& run = list.textRun(c.recordIndex());
            const char* text = reinterpret_cast<const char*>(run.text.data());
            if (oneBytePage)
                out.addBytes(text, run.text.length(), widths, measure, room);
            else if (!out.addText(text, run.text.length(), context.codePage, measureCharacter, room))
                return false;
        }
    }
    return true;
}

namespace {

enum class CutOutcome { Cut, NoCut, Failed };

// A cut's word is collected into a list kept from one cut to the next, so
// that cutting allocates nothing. The fallback of a failed cut reads the
// word again while the first list is still in use: it takes its own slot.
template <int SLOT>
class KeptChars {
public:
    KeptChars() = default;
    ~KeptChars() { list().clearForReuse(); }
    KeptChars(const KeptChars&) = delete;
    KeptChars& operator=(const KeptChars&) = delete;
    static CharMetricsList& list()
    {
        static thread_local CharMetricsList kept;
        return kept;
    }
};

// hyphenateWord once the word is collected; Failed when the list could not
// take the cut (it is left as it was).
CutOutcome cutAtHyphenOrSyllable(WordCutContext& context, int32_t mode, CharMetricsList& chars,
                                 const DisplayListCursor& wordStart, const DisplayListCursor& wordEnd,
                                 int32_t hyphen, int32_t& remaining, const StyleChange& style,
                                 StyleChange& styleAtCut, DisplayListCursor* lineEnd)
{
    int32_t cut = chars.findExplicitHyphen(remaining);
    const bool explicitHyphen = cut >= 0;
    if (!explicitHyphen) {
        if (!chars.markSyllables(mode))
            return CutOutcome::NoCut;
        cut = chars.lastCutWithin(remaining, hyphen);
        if (cut < 0)
            return CutOutcome::NoCut;
    }
    const bool drawHyphen = !explicitHyphen && mode != HYPHENATE_NO_MARK;
    if (!cutWordAfter(context, wordStart, wordEnd, static_cast<uint32_t>(cut) + 1, drawHyphen ? hyphen : 0, style,
                      styleAtCut, lineEnd))
        return CutOutcome::Failed;
    if (drawHyphen)
        remaining -= hyphen;
    const CharMetrics& last = std::as_const(chars)[static_cast<uint32_t>(cut)];
    remaining -= last.x + last.width;
    return CutOutcome::Cut;
}

// breakLongWord once the word is collected.
CutOutcome cutAfterWhatFits(WordCutContext& context, int32_t mode, const CharMetricsList& chars,
                            const DisplayListCursor& wordStart, DisplayListCursor& cursor, int32_t hyphen,
                            int32_t& remaining, const StyleChange& style, StyleChange& styleAtCut, bool mustPlace)
{
    // What is placed with its hyphen lies below the room, as for the other
    // cuts: else a hyphen of the word that just fails to fit is drawn
    // twice, once at the cut and once leading the next line.
    uint32_t placed = chars.countBelow(int64_t(remaining) - hyphen);
    bool withoutHyphen = false;
    if (placed == 0 && mustPlace && chars.size() > 0) {
        // A column too narrow for a letter and a hyphen still shows every
        // letter: what fits without the hyphen, at least one letter.
        withoutHyphen = true;
        placed = std::max<uint32_t>(chars.countBelow(int64_t(remaining) + 1), 1);
    }
    if (placed == 0)
        return CutOutcome::NoCut;
    const int32_t width = chars[placed - 1].x + chars[placed - 1].width;
    if (placed == chars.size()) {
        // The whole word fits after all: nothing to cut.
        remaining = withoutHyphen ? std::max(0, remaining - width) : remaining - width;
        return CutOutcome::Cut;
    }
    const int32_t category = foundation::charCategory(static_cast<uint8_t>(chars[placed - 1].value));
    const bool drawHyphen = !withoutHyphen && mode != HYPHENATE_NO_MARK && category <= 2;
    DisplayListCursor lineEnd;
    if (!cutWordAfter(context, wordStart, cursor, placed, drawHyphen ? hyphen : 0, style, styleAtCut, &lineEnd))
        return CutOutcome::Failed;
    if (drawHyphen)
        remaining -= hyphen;
    // A letter wider than the column overflows it; the line has no room left.
    remaining = withoutHyphen ? std::max(0, remaining - width) : remaining - width;
    cursor = lineEnd;
    return CutOutcome::Cut;
}

} // namespace

bool hyphenateWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                   const DisplayListCursor& wordEnd, int32_t& remaining, const StyleChange& style,
                   StyleChange& styleAtCut, DisplayListCursor* lineEnd)
{
    const int32_t hyphen = hyphenWidth(context, style);
    const KeptChars<0> held;
    CharMetricsList& chars = held.list();
    if (!collectWord(context, wordStart, wordEnd, chars, remaining))
        return false;
    return cutAtHyphenOrSyllable(context, mode, chars, wordStart, wordEnd, hyphen, remaining, style, styleAtCut,
                                 lineEnd) == CutOutcome::Cut;
}

bool breakLongWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                   DisplayListCursor& cursor, int32_t& remaining, const StyleChange& style, StyleChange& styleAtCut,
                   bool mustPlace)
{
    const int32_t hyphen = hyphenWidth(context, style);
    const KeptChars<1> held;
    CharMetricsList& chars = held.list();
    if (!collectWord(context, wordStart, cursor, chars, remaining))
        return false;
    return cutAfterWhatFits(context, mode, chars, wordStart, cursor, hyphen, remaining, style, styleAtCut,
                            mustPlace) == CutOutcome::Cut;
}

bool cutWideWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                 DisplayListCursor& cursor, int32_t& remaining, const StyleChange& style, StyleChange& styleAtCut,
                 bool mustPlace)
{
    const int32_t hyphen = hyphenWidth(context, style);
    const KeptChars<0> held;
    CharMetricsList& chars = held.list();
    if (!collectWord(context, wordStart, cursor, chars, remaining))
        return false;
    DisplayListCursor lineEnd = cursor;
    switch (cutAtHyphenOrSyllable(context, mode, chars, wordStart, cursor, hyphen, remaining, style, styleAtCut,
                                  &lineEnd)) {
    case CutOutcome::Cut:
        cursor = lineEnd;
        return true;
    case CutOutcome::Failed:
        // The failed cut set fonts of its own: the word is read again.
        return breakLongWord(context, mode, wordStart, cursor, remaining, style, styleAtCut, mustPlace);
    case CutOutcome::NoCut:
        break;
    }
    return cutAfterWhatFits(context, mode, chars, wordStart, cursor, hyphen, remaining, style, styleAtCut,
                            mustPlace) == CutOutcome::Cut;
}

} // namespace engine
