// Cutting words in a display list, measured in the test font: 8 pixels a
// character at size 16, the hyphen too.
#include "reader/engine/layout/WordCutting.h"

#include "foundation/text/CodePage.h"

#include "support/LayoutCanvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using namespace engine::testing;

namespace {

// The list as text: runs as their bytes with position and width, "|" for a
// style, "[k:a]" for a control.
std::string dumpOf(DisplayList& list)
{
    std::string out;
    // Each item is written with a trailing blank, so the expected strings end in one too. A run
    // "remarka" at position 100 and 56 pixels wide comes out as "remarka@100/56 ". Positions of
    // styles and controls are not written.
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t position = list.entry(c.index).position;
        if (c.kind() == ITEM_TEXT_RUN) {
            const TextRun& r = list.textRun(c.recordIndex());
            out += std::string(reinterpret_cast<const char*>(r.text.data()), r.text.length()) + "@" +
                   std::to_string(position) + "/" + std::to_string(r.width) + " ";
        } else if (c.kind() == ITEM_STYLE) {
            out += "| ";
        } else if (c.kind() == ITEM_CONTROL) {
            const ControlItem& k = list.record<ControlItem>(c.recordIndex());
            out += "[" + std::to_string(k.kind) + ":" + std::to_string(k.argument) + "] ";
        }
    }
    return out;
}

// Fixture for lists built by hand: a test adds runs and styles, calls a cutter on the span from
// start() to end(), then compares dump() and the remaining room. The canvas must be drawing and
// have its font set before a run is added, because addRun measures it at once.
class WordCutting : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kit.ready());
        kit.canvas.beginDraw();
        kit.canvas.setFont({-16, 0, 1});
    }
    void TearDown() override { kit.canvas.endDraw(); }

    void addRun(const char* text, uint32_t position)
    {
        // The width is taken in the font the canvas holds now. A failed ASSERT here leaves only
        // this helper, and the calling test goes on.
        TextRun run;
        run.text = foundation::ByteString::fromCString(text);
        run.measure(kit.canvas);
        ASSERT_TRUE(list.appendTextRun(run, position));
    }
    void addStyle(uint32_t position, int32_t value)
    {
        StyleChange s;
        s.value = value;
        ASSERT_TRUE(list.appendStyle(s, position));
    }
    std::string dump() { return dumpOf(list); }
    DisplayListCursor start() { return DisplayListCursor::atStart(list); }
    DisplayListCursor end() { return DisplayListCursor::atEnd(list); }

    LayoutCanvas kit;
    DisplayList list;
    int32_t applied = 0;
    // Sets the same font whatever the style says, so that widths stay at 8 pixels a character even
    // in tests with style items. The counter shows how often a cutter applied a style.
    WordCutContext context{kit.canvas, 1252, [this](const StyleChange& s) {
                               ++applied;
                               kit.canvas.setFont({-16, 0, 1});
                               (void)s;
                           }};
    StyleChange style;
    // Receives the style in force where the word was cut, which the next line has to begin with.
    StyleChange atCut;
};

} // namespace

TEST_F(WordCutting, SyllableCutAddsAHyphen)
{
    addRun("remarkable", 100);
    int32_t remaining = 75;
    DisplayListCursor lineEnd;
    ASSERT_TRUE(hyphenateWord(context, 1, start(), end(), remaining, style, atCut, &lineEnd));
    // "remar-" would also fit; the last cut that fits wins.
    EXPECT_EQ(dump(), "remarka@100/56 [7:8] ble@107/24 ");
    // Seven letters take 56 pixels and the hyphen 8, so 11 of the 75 are left. The hyphen is an
    // entry of its own and takes no text position: "ble" stands at 100 + 7.
    EXPECT_EQ(remaining, 75 - 56 - 8);
    // Entry 0 is the first part, 1 the hyphen and 2 the rest: the index names the first entry of
    // the next line.
    EXPECT_EQ(lineEnd.index, 2u);
    // There is no style item in this list, yet the callback must have run: the cutter sets the
    // font itself and does not rely on the one the canvas holds.
    EXPECT_GT(applied, 0);
}

TEST_F(WordCutting, CutsThatDoNotFitOrDoNotExist)
{
    struct Case {
        const char* word;
        int32_t mode, remaining;
    } cases[] = {
        {"remarkable", 1, 48}, // "rema" + hyphen needs 48: must stay below
        {"garden", 1, 200},    // two syllables
        // Only modes 1 and 2 cut between syllables.
        {"remarkable", 0, 200},
        {"remarkable", 3, 200},
        {"remarkable", 4, 200},
    };
    // A refused cut must leave both the list and the room as they were, so that the caller can try
    // another way on the same word. In the first case "remar" and a hyphen take 40 + 8 = 48
    // pixels, which exactly fills the room, and that is already too much.
    for (const Case& c : cases) {
        list.clear();
        addRun(c.word, 0);
        const std::string before = dump();
        int32_t remaining = c.remaining;
        EXPECT_FALSE(hyphenateWord(context, c.mode, start(), end(), remaining, style, atCut)) << c.word;
        EXPECT_EQ(remaining, c.remaining);
        EXPECT_EQ(dump(), before);
    }
}

TEST_F(WordCutting, ExplicitHyphenDrawsNoOtherHyphen)
{
    addRun("well-known", 10);
    // "well-" takes 40 of the 60 pixels and ends in its own hyphen, so no control entry is added
    // and 20 pixels are left.
    int32_t remaining = 60;
    ASSERT_TRUE(hyphenateWord(context, 1, start(), end(), remaining, style, atCut));
    EXPECT_EQ(dump(), "well-@10/40 known@15/40 ");
    EXPECT_EQ(remaining, 20);
}

TEST_F(WordCutting, CutInALaterRunReportsItsStyle)
{
    addRun("remar", 0);
    addStyle(5, 42);
    addRun("kable", 5);
    int32_t remaining = 75;
    DisplayListCursor lineEnd;
    // The cut falls in the second run: 40 + 16 pixels of letters and 8 of hyphen are below 75. The
    // entries are then "remar", the style, "ka", the hyphen and "ble", so the next line begins at
    // index 4. Its style item lies behind it on the first line, which is why the value 42 must be
    // handed back.
    ASSERT_TRUE(hyphenateWord(context, 1, start(), end(), remaining, style, atCut, &lineEnd));
    EXPECT_EQ(dump(), "remar@0/40 | ka@5/16 [7:8] ble@7/24 ");
    EXPECT_EQ(atCut.value, 42);
    EXPECT_EQ(lineEnd.index, 4u);
}

TEST_F(WordCutting, CutAtARunBoundarySplitsNothing)
{
    addRun("remarka", 0);
    addRun("ble", 7);
    int32_t remaining = 75;
    // The best cut lies exactly between the two runs: only the hyphen is inserted there, with no
    // empty run beside it, and both runs keep their text and positions.
    ASSERT_TRUE(hyphenateWord(context, 1, start(), end(), remaining, style, atCut));
    EXPECT_EQ(dump(), "remarka@0/56 [7:8] ble@7/24 ");
}

TEST_F(WordCutting, LongWordsBreakAfterWhatFits)
{
    // With 50 pixels, five letters and a hyphen take 48 and leave 2. Mode 3 and digits draw no
    // hyphen, but the cut stays where the hyphen would have fitted: six characters would take only
    // 48 pixels, yet five are taken and 10 pixels are left.
    struct Case {
        const char* word;
        int32_t mode, remaining;
        bool cut;
        const char* expected;
        int32_t left;
    } cases[] = {
        {"aaaaaaaaaaaaaaaaaaaa", 1, 50, true, "aaaaa@0/40 [7:8] aaaaaaaaaaaaaaa@5/120 ", 2},
        {"aaaaaaaaaaaaaaaaaaaa", 3, 50, true, "aaaaa@0/40 aaaaaaaaaaaaaaa@5/120 ", 10},
        // Digits get no hyphen.
        {"12345678901234567890", 1, 50, true, "12345@0/40 678901234567890@5/120 ", 10},
        // Not even the first character with its hyphen lies below the room.
        {"aaaaaaaaaaaaaaaaaaaa", 1, 15, false, "aaaaaaaaaaaaaaaaaaaa@0/160 ", 15},
        {"aaaaaaaaaaaaaaaaaaaa", 1, 16, false, "aaaaaaaaaaaaaaaaaaaa@0/160 ", 16},
        {"aaaaaaaaaaaaaaaaaaaa", 1, 17, true, "a@0/8 [7:8] aaaaaaaaaaaaaaaaaaa@1/152 ", 1},
    };
    for (const Case& c : cases) {
        list.clear();
        addRun(c.word, 0);
        int32_t remaining = c.remaining;
        // Goes in as the end of the word and comes back as the start of the next line, so it must
        // be set anew for each case.
        DisplayListCursor cursor = end();
        EXPECT_EQ(breakLongWord(context, c.mode, start(), cursor, remaining, style, atCut), c.cut) << c.word;
        EXPECT_EQ(dump(), c.expected) << c.word << " " << c.remaining;
        EXPECT_EQ(remaining, c.left) << c.word << " " << c.remaining;
        if (c.cut) {
            // The rest follows the first part directly at index 1, or at index 2 when a hyphen
            // entry stands between them.
            EXPECT_EQ(cursor.index, c.mode == 1 && c.word[0] == 'a' ? 2u : 1u);
        }
    }
}

TEST_F(WordCutting, ALineThatMustTakeSomethingTakesALetterAtLeast)
{
    // The test font at 16: characters and the hyphen 8 wide.
    struct Case {
        int32_t remaining;
        const char* expected;
        // The room never goes below zero: a letter of 8 pixels on a line of 5 leaves 0, not -3.
        int32_t left;
    } cases[] = {
        {17, "a@0/8 [7:8] aaaaaaaaaaaaaaaaaaa@1/152 ", 1}, // a letter and its hyphen fit: as before
        {16, "aa@0/16 aaaaaaaaaaaaaaaaaa@2/144 ", 0},    // without the hyphen two letters fit
        {15, "a@0/8 aaaaaaaaaaaaaaaaaaa@1/152 ", 7},
        {5, "a@0/8 aaaaaaaaaaaaaaaaaaa@1/152 ", 0},      // wider than the line: overflows it
        {0, "a@0/8 aaaaaaaaaaaaaaaaaaa@1/152 ", 0},
    };
    for (const Case& c : cases) {
        list.clear();
        addRun("aaaaaaaaaaaaaaaaaaaa", 0);
        int32_t remaining = c.remaining;
        DisplayListCursor cursor = end();
        // The last argument demands a cut even where nothing fits. Compare the rooms 15 and 16 in
        // the test before, where the same word is refused without it. Once the hyphen is given up,
        // letters may fill the line exactly: two of them take all 16 pixels.
        EXPECT_TRUE(breakLongWord(context, 1, start(), cursor, remaining, style, atCut, true)) << c.remaining;
        EXPECT_EQ(dump(), c.expected) << c.remaining;
        EXPECT_EQ(remaining, c.left) << c.remaining;
    }
}

TEST_F(WordCutting, DoubleByteCharactersAreNeverCut)
{
    // The cutter learns where characters begin from the code page in the context, not from the
    // runs.
    context.codePage = 932;
    // Six double-byte characters (Shift-JIS hiragana), 16 pixels each.
    addRun("\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9", 0);
    int32_t remaining = 60;
    DisplayListCursor cursor = end();
    ASSERT_TRUE(breakLongWord(context, 3, start(), cursor, remaining, style, atCut));
    ASSERT_EQ(list.storeCount(ITEM_TEXT_RUN), 2u);
    // An even length means that the cut lies between two characters. The next checks make sure
    // that no byte was lost and that the rest starts at the byte where the first part ends; mode 3
    // adds no hyphen, so the rest is entry 1.
    EXPECT_EQ(list.textRun(0).text.length() % 2, 0u);
    EXPECT_EQ(list.textRun(0).text.length() + list.textRun(1).text.length(), 12u);
    EXPECT_EQ(list.entry(1).position, list.textRun(0).text.length());
}

TEST_F(WordCutting, AWordOfManyLinesIsReadOnlyALittlePastTheLine)
{
    // 400 runs of ten characters, a style before each: cutting the first
    // line off must not walk the whole word, or paging a long word is
    // quadratic in its length.
    for (uint32_t i = 0; i < 400; ++i) {
        addStyle(i * 10, 0);
        addRun("xxxxxxxxxx", i * 10);
    }
    int32_t remaining = 50;
    DisplayListCursor cursor = end();
    // Reset before each of the two calls, so that each is held to the bound by itself. A walk over
    // the whole word would apply some 400 styles.
    applied = 0;
    ASSERT_TRUE(breakLongWord(context, 1, start(), cursor, remaining, style, atCut));
    // Five letters and the hyphen take 48 of the 50 pixels.
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(list.textRun(0).text.length(), 5u);
    EXPECT_LT(applied, 60) << "styles applied while cutting";
    applied = 0;
    remaining = 50;
    cursor = end();
    EXPECT_FALSE(hyphenateWord(context, 1, start(), end(), remaining, style, atCut)) << "no syllables in it";
    EXPECT_LT(applied, 60);
}

namespace {

// Two faces of real fonts, whose characters differ in width.
class RealFaces : public foundation::FontNameTable {
public:
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        // Only the two indexes that fontOfValue produces have a name.
        if (index != 1 && index != 2)
            return false;
        isBitmapFont = false;
        name = index == 1 ? "Liberation Serif" : "DejaVu Sans";
        return true;
    }
    bool clearTypeEnabled() const override { return false; }
};

// The font a style value stands for: four sizes, bold or not, two faces.
foundation::FontSpec fontOfValue(int32_t value)
{
    // The two low bits choose the size (12, 17, 22 or 27), the next bit bold and the one above it
    // the face, so the values 0 to 15 give sixteen different fonts. The value 13 is size 17, bold,
    // in face 2.
    return {static_cast<int8_t>(12 + (value % 4) * 5), static_cast<uint8_t>(value & 4 ? foundation::FONT_BOLD : 0),
            static_cast<uint8_t>(1 + (value >> 3) % 2)};
}

// Words of several runs with style items between them, made from a seed in
// the characters of a code page: syllables, hyphens, repeated letters,
// punctuation, and for 65001 and 932 characters of several bytes, broken
// ones and a lead byte without its trail.
struct RandomWords {
    uint32_t state;
    uint32_t next(uint32_t n)
    {
        // A linear congruential generator that wraps at 32 bits. The low eight bits are dropped
        // because they repeat after short periods. The result lies in 0 to n - 1, so n must not be
        // zero. The same seed gives the same words on each run, and a failure can be repeated.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
    std::string piece(int32_t codePage)
    {
        static const char* const COMMON[] = {"remark", "able", "estab", "lish", "ment", "-", "\"", ",", "ch", "str",
                                             "garden", "ing", "x", "oo", "99"};
        static const char* const UTF8[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xC3", "\x80", "\xF0\x9F\x98\x80"};
        static const char* const SJIS[] = {"\x82\xa0", "\x82\xa2\x82\xa4", "\xb1"};
        // One piece in ten is a letter repeated up to 300 times, and one in ten is special to the
        // code page. Code page 1251 has no special pieces and takes a common one instead. The
        // counts given to next() below must match the sizes of the tables.
        const uint32_t kind = next(10);
        if (kind == 0)
            return std::string(1 + next(300), static_cast<char>('a' + next(26)));
        if (kind == 1 && codePage == 1252)
            return "\xE9\xE8";
        if (kind == 1 && codePage == foundation::CODE_PAGE_UTF8)
            return UTF8[next(5)];
        if (kind == 1 && codePage == 932)
            return SJIS[next(3)];
        return COMMON[next(15)];
    }
    // Runs (a leading '|' and a digit: a style item of that value).
    std::vector<std::string> word(int32_t codePage)
    {
        std::vector<std::string> runs;
        for (uint32_t i = 0, n = 1 + next(6); i < n; ++i) {
            // A style item stands only between two runs, never first or last. No piece is empty or
            // contains '|', so the first byte is enough to tell a style from text.
            if (i > 0 && next(3) == 0)
                runs.push_back("|" + std::to_string(next(16)));
            std::string run;
            for (uint32_t k = 0, m = 1 + next(4); k < m; ++k)
                run += piece(codePage);
            runs.push_back(run);
        }
        // The last entry is always a text run, so the lone lead byte ends the whole word, with
        // nothing after it that could be taken for its trail.
        if (codePage == 932 && next(20) == 0)
            runs.back() += '\x82'; // no trail byte
        return runs;
    }
};

class WordCuttingInRealFonts : public ::testing::Test {
protected:
    void build(DisplayList& list, const std::vector<std::string>& runs, int32_t codePage)
    {
        uint32_t position = 0;
        for (const std::string& r : runs) {
            // A style takes up no text: it shares the position of the run after it. Positions
            // count bytes, not characters.
            if (r[0] == '|') {
                StyleChange s;
                s.value = std::stoi(r.substr(1));
                ASSERT_TRUE(list.appendStyle(s, position));
                continue;
            }
            TextRun run;
            run.text = foundation::ByteString(r.data(), uint32_t(r.size()));
            // All runs are measured in the font of value 0, whatever style stands before them, and
            // the canvas is left in that font. The tests rely on this as the starting font of
            // their first pass.
            canvas.setFont(fontOfValue(0));
            run.measure(canvas, codePage);
            ASSERT_TRUE(list.appendTextRun(run, position));
            position += uint32_t(r.size());
        }
    }
    std::string fontNow() const
    {
        const foundation::FontSpec& f = canvas.font();
        return std::to_string(f.size) + "/" + std::to_string(f.flags) + "/" + std::to_string(f.fontIndex);
    }

    // The order of these members matters: the canvas points to the faces, and the context uses the
    // canvas, so each must be built before the next.
    RealFaces faces;
    foundation::Canvas canvas{&faces};
    WordCutContext context{canvas, 1252, [this](const StyleChange& s) { canvas.setFont(fontOfValue(s.value)); }};
};

// The word's characters as collecting them one by one through the canvas
// finds them.
bool collectOneByOne(WordCutContext& context, DisplayList& list, CharMetricsList& out, int32_t room)
{
    out.clear();
    const DisplayListCursor end = DisplayListCursor::atEnd(list);
    for (DisplayListCursor c = DisplayListCursor::atStart(list); c.index < end.index && !out.isPastRoom(room);
         c.advance()) {
        if (c.kind() == ITEM_STYLE) {
            // Changes the canvas font, so the characters of the runs that follow are measured in
            // the new one.
            context.applyStyle(list.style(c.recordIndex()));
        } else if (c.kind() == ITEM_TEXT_RUN) {
            const TextRun& run = list.textRun(c.recordIndex());
            if (!out.addText(reinterpret_cast<const char*>(run.text.data()), run.text.length(), context.codePage,
                             [&](const char* bytes, uint32_t length) {
                                 return context.canvas.textExtent(bytes, length, context.codePage).width;
                             },
                             room))
                return false;
        }
    }
    return true;
}

std::string charsOf(const CharMetricsList& chars)
{
    // One character as x+width:value, with "^" where a break is allowed after it, so that two
    // lists can be compared and printed as text.
    std::string out;
    for (uint32_t i = 0; i < chars.size(); ++i)
        out += std::to_string(chars[i].x) + "+" + std::to_string(chars[i].width) + ":" +
               std::to_string(chars[i].value) + (chars[i].breakAfter ? "^ " : " ");
    return out;
}

} // namespace

TEST_F(WordCuttingInRealFonts, CollectedWordsAreTheCharactersMeasuredOneByOne)
{
    for (int32_t codePage : {1252, 1251, int32_t(foundation::CODE_PAGE_UTF8), 932}) {
        context.codePage = codePage;
        RandomWords words{uint32_t(codePage)};
        for (int i = 0; i < 300; ++i) {
            DisplayList list;
            build(list, words.word(codePage), codePage);
            // One word in four is collected whole; the others get a room of 0 to 2999 pixels, so
            // that collecting often stops early and both ways must stop at the same character.
            const int32_t room = words.next(4) == 0 ? INT32_MAX : int32_t(words.next(3000));
            CharMetricsList expected, collected;
            const bool expectedOk = collectOneByOne(context, list, expected, room);
            const std::string expectedFont = fontNow();
            // The first pass may have left another font through its style items, and both passes
            // must start from the same one.
            canvas.setFont(fontOfValue(0));
            const bool ok = collectWord(context, DisplayListCursor::atStart(list), DisplayListCursor::atEnd(list),
                                        collected, room);
            ASSERT_EQ(ok, expectedOk) << codePage << " " << dumpOf(list);
            ASSERT_EQ(charsOf(collected), charsOf(expected)) << codePage << " room " << room << " " << dumpOf(list);
            EXPECT_EQ(fontNow(), expectedFont) << "the font the word leaves";
        }
    }
}

TEST_F(WordCuttingInRealFonts, AWideWordIsCutAsHyphenatingThenBreakingWouldCutIt)
{
    StyleChange style;
    for (int32_t codePage : {1252, int32_t(foundation::CODE_PAGE_UTF8), 932}) {
        context.codePage = codePage;
        RandomWords words{uint32_t(codePage) * 7};
        for (int i = 0; i < 300; ++i) {
            const std::vector<std::string> runs = words.word(codePage);
            const int32_t mode = int32_t(1 + words.next(3));
            const int32_t room = int32_t(1 + words.next(600));
            style.value = int32_t(words.next(16));
            // Cutting changes the list, so each way gets its own copy of the same word.
            DisplayList expectedList, list;
            build(expectedList, runs, codePage);
            build(list, runs, codePage);

            int32_t expectedRest = room;
            StyleChange expectedAtCut;
            const DisplayListCursor wordEnd = DisplayListCursor::atEnd(expectedList);
            DisplayListCursor expectedEnd = wordEnd;
            // Breaking is tried only when hyphenating has refused, and it then needs the list, the
            // room and the end still untouched. Whichever of the two cuts leaves the start of the
            // next line in expectedEnd.
            const bool expectedCut =
                hyphenateWord(context, mode, DisplayListCursor::atStart(expectedList), wordEnd, expectedRest,
                              style, expectedAtCut, &expectedEnd) ||
                breakLongWord(context, mode, DisplayListCursor::atStart(expectedList), expectedEnd, expectedRest,
                              style, expectedAtCut);
            const std::string expectedFont = fontNow();

            int32_t rest = room;
            StyleChange atCut;
            DisplayListCursor end = DisplayListCursor::atEnd(list);
            canvas.setFont(fontOfValue(0));
            const bool cut = cutWideWord(context, mode, DisplayListCursor::atStart(list), end, rest, style, atCut);
            const std::string what = std::to_string(codePage) + " mode " + std::to_string(mode) + " room " +
                                     std::to_string(room) + " " + dumpOf(expectedList);
            ASSERT_EQ(cut, expectedCut) << what;
            ASSERT_EQ(dumpOf(list), dumpOf(expectedList)) << what;
            EXPECT_EQ(rest, expectedRest) << what;
            // The end and the style at the cut are compared only after a cut; the list, the room
            // and the font left in the canvas must agree in either case.
            if (cut) {
                EXPECT_EQ(end.index, expectedEnd.index) << what;
                EXPECT_EQ(atCut.value, expectedAtCut.value) << what;
            }
            EXPECT_EQ(fontNow(), expectedFont) << what;
        }
    }
}
