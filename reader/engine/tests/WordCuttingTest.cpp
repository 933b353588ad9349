// Cutting words in a display list, measured in the test font: 8 pixels a
// character at size 16, the hyphen too.
#include "reader/engine/layout/WordCutting.h"

#include "support/LayoutCanvas.h"

#include <gtest/gtest.h>

#include <string>

using namespace engine;
using namespace engine::testing;

namespace {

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
    // The list as text: runs as their bytes with width, "|" for a style,
    // "[-w]" for a hyphen control.
    std::string dump()
    {
        std::string out;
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
    DisplayListCursor start() { return DisplayListCursor::atStart(list); }
    DisplayListCursor end() { return DisplayListCursor::atEnd(list); }

    LayoutCanvas kit;
    DisplayList list;
    int32_t applied = 0;
    WordCutContext context{kit.canvas, 1252, [this](const StyleChange& s) {
                               ++applied;
                               kit.canvas.setFont({-16, 0, 1});
                               (void)s;
                           }};
    StyleChange style;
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
    EXPECT_EQ(remaining, 75 - 56 - 8);
    EXPECT_EQ(lineEnd.index, 2u);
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
    ASSERT_TRUE(hyphenateWord(context, 1, start(), end(), remaining, style, atCut));
    EXPECT_EQ(dump(), "remarka@0/56 [7:8] ble@7/24 ");
}

TEST_F(WordCutting, LongWordsBreakAfterWhatFits)
{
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
        DisplayListCursor cursor = end();
        EXPECT_EQ(breakLongWord(context, c.mode, start(), cursor, remaining, style, atCut), c.cut) << c.word;
        EXPECT_EQ(dump(), c.expected) << c.word << " " << c.remaining;
        EXPECT_EQ(remaining, c.left) << c.word << " " << c.remaining;
        if (c.cut) {
            EXPECT_EQ(cursor.index, c.mode == 1 && c.word[0] == 'a' ? 2u : 1u);
        }
    }
}

TEST_F(WordCutting, DoubleByteCharactersAreNeverCut)
{
    context.codePage = 932;
    // Six double-byte characters (Shift-JIS hiragana), 16 pixels each.
    addRun("\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9", 0);
    int32_t remaining = 60;
    DisplayListCursor cursor = end();
    ASSERT_TRUE(breakLongWord(context, 3, start(), cursor, remaining, style, atCut));
    ASSERT_EQ(list.storeCount(ITEM_TEXT_RUN), 2u);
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
    applied = 0;
    ASSERT_TRUE(breakLongWord(context, 1, start(), cursor, remaining, style, atCut));
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(list.textRun(0).text.length(), 5u);
    EXPECT_LT(applied, 60) << "styles applied while cutting";
    applied = 0;
    remaining = 50;
    cursor = end();
    EXPECT_FALSE(hyphenateWord(context, 1, start(), end(), remaining, style, atCut)) << "no syllables in it";
    EXPECT_LT(applied, 60);
}
