// String: kinds, iteration per kind, selection and cursor, comparison,
// appending, numbers, replacing, trimming and lower-casing.
#include "foundation/text/String.h"

#include "support/AllocationFailure.h"
#include "support/StringSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace foundation;
using stringtest::bytes;
using stringtest::narrow;
using stringtest::selected;
using stringtest::text;
using stringtest::wide;

TEST(StringKinds, KindOfCodePage)
{
    // Page -1 gives the unset kind 0, but page 0 counts as single byte, so a missing page must be
    // tested as -1 and not as zero.
    const struct {
        int32_t codePage;
        int32_t kind;
    } cases[] = {
        {1252, 1}, {65001, 3}, {65002, 2}, {-1, 0}, {20105, 1}, {65020, 1},
        {932, 3},  {936, 3},   {949, 3},   {950, 3}, {50220, 3}, {51932, 3}, {52936, 3}, {65000, 3},
        {437, 1},  {0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOfCodePage(c.codePage), c.kind) << c.codePage;
}

TEST(StringKinds, NewStringIsEmptyAndUnset)
{
    String s;
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.kind(), 0);
    EXPECT_EQ(s.codePage(), -1);
    EXPECT_EQ(s.cursor(), -1);
    EXPECT_EQ(s.charWidth(), 1);
    EXPECT_EQ(s.contextId(), -1);
    // A string that never had a buffer gives a null pointer here, whereas wideCStr on such a
    // string gives an empty text.
    EXPECT_EQ(s.cStr(), nullptr);
    EXPECT_TRUE(s.isOk());
}

TEST(StringKinds, FromCStringFollowsTheProgramProfile)
{
    // The profile decides the kind, but neither profile knows a code page for a plain C string, so
    // the page is -1.
    String reader = String::fromCString("abc");
    EXPECT_EQ(reader.kind(), KIND_MULTI_BYTE);
    EXPECT_EQ(reader.codePage(), -1);
    EXPECT_EQ(reader.charCount(), 3); // no lead bytes without a code page
    EXPECT_EQ(selected(reader), "abc");
    EXPECT_TRUE(reader.isOk());

    // A null pointer is taken as an empty text and still gets the kind of the profile.
    String none = String::fromCString(nullptr);
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(none.kind(), KIND_MULTI_BYTE);

    stringtest::ProfileScope web(StringProfile::webContent());
    String webText = String::fromCString("abc");
    EXPECT_EQ(webText.kind(), KIND_SINGLE_BYTE);
    EXPECT_EQ(webText.codePage(), -1);
    EXPECT_EQ(webText.byteLength(), 3u);
}

TEST(StringKinds, CopyTakesOnlyTheSelection)
{
    String s = narrow("hello world");
    s.setContextId(17);
    s.setRange(6, 11);
    s.setCursor(7, 1);
    // The copy holds bytes 6 to 11 moved to offset 0. Page and context id come along; the cursor
    // does not, although it was inside the selection, and starts again at -1.
    String copy(s);
    EXPECT_EQ(text(copy), "world");
    EXPECT_EQ(copy.codePage(), 1252);
    EXPECT_EQ(copy.contextId(), 17);
    EXPECT_EQ(copy.rangeStart(), 0);
    EXPECT_EQ(copy.rangeEnd(), 5);
    EXPECT_EQ(copy.cursor(), -1);

    copy.assignFrom(copy); // self-assignment changes nothing
    EXPECT_EQ(text(copy), "world");
}

TEST(StringKinds, MoveTakesTheBufferAndBorrowedDataIsNotFreed)
{
    String a = narrow("moved");
    // Unlike a copy, a move keeps the text outside the selection: the buffer changes hands as it
    // is and the range [1, 3) stays valid in it.
    a.setRange(1, 3);
    // Kept to prove that both moves pass on the same buffer and allocate no other.
    const uint8_t* buffer = a.data();
    String b(std::move(a));
    EXPECT_EQ(b.data(), buffer);
    EXPECT_EQ(selected(b), "ov");
    EXPECT_TRUE(a.isEmpty());
    a = std::move(b);
    EXPECT_EQ(a.data(), buffer);

    a.detachData(); // the buffer now belongs to nobody: free it here
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.data(), nullptr);
    // data() gives a const pointer, which free does not accept, hence the cast.
    std::free(const_cast<uint8_t*>(buffer));
}

TEST(StringKinds, AssignRawRejectsNullBytesWithALength)
{
    String s = narrow("keep");
    // A length without bytes is refused before anything changes, so the old text survives next to
    // the error code.
    s.assignRaw(nullptr, 4, KIND_SINGLE_BYTE, 1252);
    EXPECT_EQ(s.errorCode, STRING_ERROR_NULL_DATA);
    EXPECT_EQ(text(s), "keep");

    // assign derives the kind from the page and clears the error of the refused call. The width is
    // 0 because no character has been read yet.
    s.assign("xyz", 3, 65002);
    EXPECT_TRUE(s.isOk());
    EXPECT_EQ(s.kind(), KIND_UTF16);
    EXPECT_EQ(s.charWidth(), 0);
}

TEST(StringKinds, CharCountPerKind)
{
    // Characters and not bytes are counted: six UTF-16 bytes are 3, and the five bytes in page 932
    // are two pairs and a z, also 3. Without a kind there is no character size, so the count is 0.
    EXPECT_EQ(narrow("abcd").charCount(), 4);
    EXPECT_EQ(wide(u"abc").charCount(), 3);
    EXPECT_EQ(bytes("\x82\xA0z\x88\x9F", KIND_MULTI_BYTE, 932).charCount(), 3);
    EXPECT_EQ(bytes("abc", KIND_UNSET, -1).charCount(), 0);
}

TEST(StringKinds, CStrAndWideCStrWriteTerminators)
{
    String s = narrow("ab");
    EXPECT_STREQ(s.cStr(), "ab");
    String w = wide(u"xy");
    EXPECT_EQ(std::u16string(w.wideCStr()), u"xy");
    // Even without a buffer the result points to a terminator, so it can be read without a null
    // test.
    String empty;
    EXPECT_EQ(empty.wideCStr()[0], 0);
}

// ---- iteration -------------------------------------------------------------

namespace {

// What a full walk through a text yields: the characters, the line count and the codes at the end.
struct Walk {
    std::vector<uint32_t> chars;
    int32_t lines = 0;
    int32_t errorCode = 0;
    int32_t warningCode = 0;
};

// Takes the string by value, because nextChar moves the cursor. The copy starts at -1, before the
// first character, and the strings in the tables stay unchanged.
Walk walk(String s)
{
    Walk w;
    // Bounds the walk, so that a cursor that stops advancing fails the test instead of hanging it.
    for (int guard = 0; guard < 100; ++guard) {
        uint32_t c = s.nextChar(&w.lines);
        // The cursor stands on the character just returned, so the last one still has an offset
        // below the length. The end is told by the cursor and not by the returned 0, which could
        // be a NUL in the text. The test comes before push_back, which keeps the closing 0 and the
        // result of a failed read out of the list.
        if (s.cursor() >= static_cast<int32_t>(s.byteLength()) || !s.isOk())
            break;
        w.chars.push_back(c);
    }
    w.errorCode = s.errorCode;
    w.warningCode = s.warningCode;
    return w;
}

} // namespace

TEST(StringIteration, NextCharPerKind)
{
    // A double-byte character comes back as one number with the lead byte high: 0x82 0xA0 gives
    // 0x82A0. Bytes that cannot pair up are returned alone. A multi-byte text in 65001 or a text
    // without a kind ends at once with an error.
    const struct {
        const char* name;
        String s;
        std::vector<uint32_t> chars;
        int32_t lines;
        int32_t error;
    } cases[] = {
        {"single byte", narrow("a\nb\n"), {'a', 10, 'b', 10}, 2, 0},
        {"UTF-16 units", wide(u"h\u20AC\n"), {'h', 0x20AC, 10}, 1, 0},
        {"UTF-16 odd last byte is not a unit", bytes(std::string("a\0b", 3), KIND_UTF16, 65002), {'a'}, 0, 0},
        {"932 double-byte", bytes("\x82\xA0z", KIND_MULTI_BYTE, 932), {0x82A0, 'z'}, 0, 0},
        {"936 lead bytes above 0xA0", bytes("\xA1\xA1\xA0", KIND_MULTI_BYTE, 936), {0xA1A1, 0xA0}, 0, 0},
        {"950 lead bytes above 0x80", bytes("\x81\x40\xFF", KIND_MULTI_BYTE, 950), {0x8140, 0xFF}, 0, 0},
        {"lead byte at the end stands alone", bytes("a\x82", KIND_MULTI_BYTE, 932), {'a', 0x82}, 0, 0},
        {"no code page: every byte alone", bytes("\x82\xA0", KIND_MULTI_BYTE, -1), {0x82, 0xA0}, 0, 0},
        {"65001 is not supported", bytes("ab", KIND_MULTI_BYTE, 65001), {}, 0, STRING_ERROR_CODE_PAGE},
        {"no kind", bytes("ab", KIND_UNSET, -1), {}, 0, STRING_ERROR_KIND},
    };
    for (const auto& c : cases) {
        Walk w = walk(c.s);
        EXPECT_EQ(w.chars, c.chars) << c.name;
        EXPECT_EQ(w.lines, c.lines) << c.name;
        EXPECT_EQ(w.errorCode, c.error) << c.name;
    }
}

TEST(StringIteration, EndOfTextLeavesTheCursorAtTheLength)
{
    String s = narrow("ab");
    s.nextChar();
    s.nextChar();
    // The third call finds the end and puts the cursor on the length, 2. Further calls repeat the
    // 0 and must not move past it.
    EXPECT_EQ(s.nextChar(), 0u);
    EXPECT_EQ(s.warningCode, STRING_WARNING_END);
    EXPECT_EQ(s.cursor(), 2);
    EXPECT_EQ(s.nextChar(), 0u);
    EXPECT_EQ(s.cursor(), 2);

    String empty = narrow("");
    // In an empty text the first step from -1 already reaches the length 0, so the end is reported
    // at once, with a character width of 0.
    EXPECT_EQ(empty.nextChar(), 0u);
    EXPECT_EQ(empty.warningCode, STRING_WARNING_END);
    EXPECT_EQ(empty.cursor(), 0);
    EXPECT_EQ(empty.charWidth(), 0);
}

TEST(StringIteration, CurrentCharBeforeStartAndAtEnd)
{
    String s = narrow("x");
    // The cursor is still at -1, so there is no current character, and this is an error and not
    // just a warning.
    EXPECT_EQ(s.currentChar(), 0u);
    EXPECT_EQ(s.errorCode, STRING_ERROR_BEFORE_START);

    String empty = narrow("");
    // An empty text reports its end even with the cursor at -1; the end is considered before the
    // missing start.
    empty.currentChar();
    EXPECT_EQ(empty.errorCode, 0);
    EXPECT_EQ(empty.warningCode, STRING_WARNING_END);

    String mb = bytes("\x82\xA0", KIND_MULTI_BYTE, 932);
    // The width is given as 0 on purpose: currentChar has to find out by itself that the character
    // takes two bytes.
    mb.setCursor(0, 0);
    EXPECT_EQ(mb.currentChar(), 0x82A0u);
    EXPECT_EQ(mb.charWidth(), 2);
    mb.setCursor(2, 0);
    mb.currentChar();
    EXPECT_EQ(mb.warningCode, STRING_WARNING_END);
}

TEST(StringIteration, LeadBytesByCodePage)
{
    // The cases sit on both sides of each limit. Page 932 has two ranges of lead bytes, 0x81 to
    // 0x9F and 0xE0 to 0xFC, with single bytes between them. Without a page no byte leads and that
    // is no error, but a page with no double-byte rule sets one.
    const struct {
        int32_t codePage;
        uint8_t byte;
        bool lead;
        int32_t error;
    } cases[] = {
        {932, 0x81, true, 0},  {932, 0x9F, true, 0},  {932, 0xA0, false, 0}, {932, 0xE0, true, 0},
        {932, 0xFC, true, 0},  {932, 0xFD, false, 0}, {936, 0xA0, false, 0}, {936, 0xA1, true, 0},
        {936, 0xFF, false, 0}, {950, 0x80, false, 0}, {950, 0x81, true, 0},  {950, 0xFF, false, 0},
        {-1, 0x81, false, 0},  {65001, 0xC3, false, STRING_ERROR_CODE_PAGE}, {1252, 0x81, false, STRING_ERROR_CODE_PAGE},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so that an error code cannot carry over to the next.
        String s = bytes("", KIND_MULTI_BYTE, c.codePage);
        EXPECT_EQ(s.isLeadByte(c.byte), c.lead) << c.codePage << " " << int(c.byte);
        EXPECT_EQ(s.errorCode, c.error) << c.codePage << " " << int(c.byte);
    }
}

TEST(StringIteration, SkipBlanksCountsLines)
{
    String s = narrow(" \t\r\n\n x");
    int32_t lines = 0;
    // Blanks, tab and carriage return are passed without counting; the two line feeds give 2. The
    // cursor ends on the x at offset 6, not behind it.
    EXPECT_EQ(s.skipBlanks(&lines), uint32_t('x'));
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(s.cursor(), 6);
    // The scan begins with the current character, so a second call returns the same x and does not
    // lose it.
    EXPECT_EQ(s.skipBlanks(&lines), uint32_t('x')); // already there
}

// ---- selection -------------------------------------------------------------

TEST(StringSelection, SelectCharsCountsCharactersPerKind)
{
    // first and end count characters, with end exclusive, while the range is in bytes. Characters
    // 1 to 3 of a UTF-16 text are bytes 2 to 6, and in page 932 the one character behind the a
    // covers bytes 1 to 3. A start past the end gives an empty range at the length.
    const struct {
        const char* name;
        String s;
        int32_t first, end;
        int32_t rangeStart, rangeEnd, count;
    } cases[] = {
        {"single byte", narrow("abcdef"), 1, 3, 1, 3, 2},
        {"clamped to the length", narrow("abc"), 1, 99, 1, 3, 2},
        {"start past the end", narrow("abc"), 5, 9, 3, 3, 0},
        {"UTF-16", wide(u"abcd"), 1, 3, 2, 6, 2},
        {"932 two-byte characters", bytes("a\x82\xA0" "b", KIND_MULTI_BYTE, 932), 1, 2, 1, 3, 1},
    };
    for (const auto& c0 : cases) {
        // The table is const and selectChars changes the string, so each case works on a copy.
        String s = c0.s;
        EXPECT_EQ(s.selectChars(c0.first, c0.end), c0.count) << c0.name;
        EXPECT_EQ(s.rangeStart(), c0.rangeStart) << c0.name;
        EXPECT_EQ(s.rangeEnd(), c0.rangeEnd) << c0.name;
    }
    String unset = bytes("abc", KIND_UNSET, -1);
    unset.selectChars(0, 1);
    EXPECT_EQ(unset.errorCode, STRING_ERROR_KIND);
}

TEST(StringSelection, KeepSelectionMovesTheCursorWithTheText)
{
    // Bytes 2 to 5 are kept, so a cursor in or right behind them moves down by 2: 3 becomes 1 and
    // 5 becomes 3. A cursor further behind ends at the new length 3, and one in front of the
    // selection falls back to -1.
    const struct {
        int32_t cursor;
        int32_t expected;
    } cases[] = {{1, -1}, {3, 1}, {5, 3}, {8, 3}, {-1, -1}};
    for (const auto& c : cases) {
        String s = narrow("abcdefgh");
        s.setRange(2, 5);
        s.setCursor(c.cursor, 1);
        s.keepSelection();
        EXPECT_EQ(text(s), "cde");
        EXPECT_EQ(s.rangeStart(), 0);
        EXPECT_EQ(s.rangeEnd(), 3);
        EXPECT_EQ(s.cursor(), c.expected) << c.cursor;
    }
    String s = narrow("abc");
    // An empty selection keeps nothing, so the whole text is gone.
    s.setRange(1, 1);
    s.keepSelection();
    EXPECT_TRUE(s.isEmpty());
}

TEST(StringSelection, TruncateResetAndClear)
{
    String s = narrow("abcdef");
    s.setRange(0, 4);
    // The cursor is behind the cut at 4. It has to be pulled back to the new length, with width 0,
    // or it would point at text that no longer belongs to the string.
    s.setCursor(5, 1);
    s.truncateToRangeEnd();
    EXPECT_EQ(s.byteLength(), 4u);
    EXPECT_EQ(s.cursor(), 4);
    EXPECT_EQ(s.charWidth(), 0);

    s.setError(5);
    // Resets cursor, selection and codes but leaves the text alone.
    s.resetCursor();
    EXPECT_EQ(s.cursor(), -1);
    EXPECT_TRUE(s.isRangeEmpty());
    EXPECT_TRUE(s.isOk());
    EXPECT_EQ(s.byteLength(), 4u);

    s.setContextId(3);
    // Drops the text and the context id but keeps the code page.
    s.clear();
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.contextId(), -1);
    EXPECT_EQ(s.codePage(), 1252);
}

TEST(StringSelection, PositionsAndCursorTests)
{
    String s = narrow("abcdef");
    s.setRange(1, 4);
    s.setCursor(2, 1);
    EXPECT_TRUE(s.isCursorInRange());
    // Holds range and cursor together, so a search may change both and restore them in one step.
    StringPosition p = s.savePosition();
    s.selectAll();
    // The cursor now stands at 6. The end of a range is exclusive, so this counts as outside.
    s.cursorToRangeEnd();
    EXPECT_FALSE(s.isCursorInRange());
    s.restorePosition(p);
    EXPECT_EQ(s.rangeStart(), 1);
    EXPECT_EQ(s.rangeEnd(), 4);
    EXPECT_EQ(s.cursor(), 2);
    // Runs from the cursor at 2 to the end of the text and ignores the old range end 4.
    s.selectFromCursor();
    EXPECT_EQ(selected(s), "cdef");
}

// ---- comparison ------------------------------------------------------------

TEST(StringCompare, Modes)
{
    // The result is -1, 0 or 1. Prefix mode is one-sided: it gives 0 when the other text is used
    // up, but a shorter own text still differs. Case-sensitive, README comes first since 'R' is
    // 0x52 and 'r' is 0x72. Folding '[' to '{' (0x7B) would put it behind 'a' (0x61) and turn the
    // -1 into 1.
    const struct {
        const char* a;
        const char* b;
        bool prefix;
        bool caseSensitive;
        int expected;
    } cases[] = {
        {"abc", "abc", false, false, 0},
        {"abc", "abd", false, false, -1},
        {"abd", "abc", false, false, 1},
        {"abc", "ab", false, false, 1},
        {"ab", "abc", false, false, -1},
        {"abc", "ab", true, false, 0},  // the other is a prefix of this
        {"ab", "abc", true, false, 1},  // this is shorter: not a prefix match
        {"", "a", false, false, -1},
        {"a", "", false, false, 1},
        {"", "", true, true, 0},
        {"README", "readme", false, false, 0},
        {"README", "readme", false, true, -1},
        {"\xC9", "\xE9", false, false, -1}, // only A-Z are folded
        {"[", "a", false, false, -1},       // '[' (0x5B) is not folded to '{'
    };
    for (const auto& c : cases) {
        String a = narrow(c.a), b = narrow(c.b);
        EXPECT_EQ(a.compare(b, c.prefix, c.caseSensitive), c.expected)
            << '"' << c.a << "\" vs \"" << c.b << "\" prefix " << c.prefix << " case " << c.caseSensitive;
    }
}

TEST(StringCompare, ActsOnSelectionsAcrossKindsAndKeepsCursors)
{
    String a = narrow("xxHELLOxx");
    // Only HELLO takes part; the x characters around it would make the texts differ.
    a.setRange(2, 7);
    a.setCursor(4, 1);
    String b = wide(u"hello");
    // The texts are compared character by character, so single bytes and UTF-16 units can match
    // although their bytes differ.
    EXPECT_EQ(a.compare(b, false, false), 0);
    // Reading through the text needs the cursor, so compare must put back position and width;
    // callers compare in the middle of a scan.
    EXPECT_EQ(a.cursor(), 4);
    EXPECT_EQ(a.charWidth(), 1);
    EXPECT_TRUE(a.equalsNoCaseString(b));
    EXPECT_FALSE(a.greaterNoCase(b));

    String mb = bytes("\x82\xA0", KIND_MULTI_BYTE, 932);
    String unit = wide(u"\x82\xA0"); // two units, not the one character 0x82A0
    EXPECT_NE(mb.compare(unit, false, true), 0);

    String noKind = bytes("abc", KIND_UNSET, -1);
    // Without a kind no characters can be read, and the result is 0 although the other text has
    // three. Where such a text can occur, look at the kind before taking 0 for equality.
    EXPECT_EQ(noKind.compare(narrow("abc"), false, true), 0);

    a.setError(9);
    a.compare(b, false, false);
    EXPECT_TRUE(a.isOk()); // compare clears the codes
}

TEST(StringCompare, CStrings)
{
    String s = narrow("README.txt");
    EXPECT_TRUE(s.startsWithNoCase("readme"));
    EXPECT_FALSE(s.equalsNoCase("readme"));
    EXPECT_TRUE(s.equalsNoCase("readme.TXT"));
    // The first six characters agree, but .txt follows, and without prefix mode the longer text is
    // greater.
    EXPECT_EQ(s.compareCString("README", 6, -1, false, true), 1);
    // A null pointer counts as an empty text, so a text with content is greater.
    EXPECT_EQ(s.compareCString(nullptr, -1, -1, false, false), 1);
    String readme = String::fromCString("readme");
    EXPECT_TRUE(readme.equalsNoCase("README"));
}

// ---- building --------------------------------------------------------------

TEST(StringAppend, EncodingRules)
{
    // Appending never converts. Different pages are refused, even 20105 onto 1252, while two
    // UTF-16 texts fit together even if one lacks a page, and the target keeps its own -1. An
    // empty target has nothing to protect and takes over kind and page of the other.
    const struct {
        const char* name;
        String target;
        String appended;
        bool accepted;
        int32_t kind, codePage;
    } cases[] = {
        {"same page", narrow("a"), narrow("b"), true, 1, 1252},
        {"1252 onto 65001", narrow("a", 65001), narrow("b"), false, 3, 65001},
        {"UTF-16 onto UTF-16", wide(u"a"), wide(u"b"), true, 2, 65002},
        {"65002 onto UTF-16 without page", bytes(std::string("a\0", 2), KIND_UTF16, -1), wide(u"b"), true, 2, -1},
        {"empty takes the other's encoding", narrow("", 1252), wide(u"b"), true, 2, 65002},
        {"1252 onto UTF-16", wide(u"a"), narrow("b"), false, 2, 65002},
        {"20105 onto 1252", narrow("a"), narrow("b", 20105), false, 1, 1252},
    };
    for (const auto& c : cases) {
        String t = c.target;
        // Kept to show that a refused append leaves the old text whole.
        std::string before = text(t);
        t.append(c.appended);
        EXPECT_EQ(t.isOk(), c.accepted) << c.name;
        EXPECT_EQ(t.kind(), c.kind) << c.name;
        EXPECT_EQ(t.codePage(), c.codePage) << c.name;
        EXPECT_EQ(text(t), c.accepted ? before + text(c.appended) : before) << c.name;
    }
}

TEST(StringAppend, AppendBytesAndChars)
{
    String s;
    // The unset string takes its kind and page from the first bytes that arrive.
    s.appendBytes("ab", 2, 1252);
    EXPECT_EQ(s.kind(), KIND_SINGLE_BYTE);
    EXPECT_EQ(s.codePage(), 1252);
    s.appendBytes("c", 0, 65001); // nothing to append: no check either
    EXPECT_TRUE(s.isOk());
    s.appendChar(0x1E9); // low byte only
    EXPECT_EQ(text(s), "ab\xE9");

    String w = wide(u"");
    // In UTF-16 the value is written as one two-byte unit, so nothing of 0x20AC is lost.
    w.appendChar(0x20AC);
    EXPECT_EQ(stringtest::units(w), u"\u20AC");

    String mb = bytes("", KIND_MULTI_BYTE, 932);
    // A value above 0xFF is written as lead byte and trail byte; the a after it takes one byte
    // only.
    mb.appendChar(0x82A0);
    mb.appendChar('a');
    EXPECT_EQ(text(mb), "\x82\xA0" "a");

    String unset;
    // Without a kind the size of a character is unknown, so nothing can be written.
    unset.appendChar('a');
    EXPECT_EQ(unset.errorCode, STRING_ERROR_KIND);
}

TEST(StringAppend, GrowsWhileAppendingItsOwnText)
{
    String s = narrow("ab");
    for (int i = 0; i < 12; ++i) {
        // Growing may move the buffer, and a source pointer taken before that would be stale. The
        // text doubles in each round, so 2 bytes become 2 * 4096 = 8192 after twelve.
        s.append(s); // the source lies in the buffer being grown
        // Makes the whole grown text the source of the next round.
        s.selectAll();
    }
    EXPECT_EQ(s.byteLength(), 2u << 12);
    EXPECT_EQ(text(s).substr(0, 6), "ababab");
    // Two bytes beyond the text leave room for a UTF-16 terminator.
    EXPECT_GE(s.capacity(), s.byteLength() + 2);
}

TEST(StringAppend, MemoryShortIsError2)
{
    String s = narrow("ab");
    {
        AllocationFailure fail(0);
        // The first characters may still fit into the existing buffer; a hundred are enough to
        // force it to grow. The length must not count characters for which no room was found.
        for (int i = 0; i < 100; ++i)
            s.appendChar('x');
    }
    EXPECT_EQ(s.errorCode, STRING_ERROR_MEMORY);
    EXPECT_LE(s.byteLength(), s.capacity());
}

TEST(StringNumbers, AppendNumber)
{
    // Digits above 9 are capital letters, so 35 in radix 36 is Z and 36 is 10. Radix 2 gives the
    // longest result, 32 digits for the largest value, and any digit buffer has to hold that many.
    const struct {
        uint32_t value, radix;
        const char* expected;
    } cases[] = {
        {0, 10, "0"},          {255, 16, "FF"},       {4294967295u, 10, "4294967295"},
        {4294967295u, 16, "FFFFFFFF"}, {4294967295u, 2, "11111111111111111111111111111111"},
        {1000, 10, "1000"},    {35, 36, "Z"},         {36, 36, "10"}, {7, 8, "7"},
    };
    for (const auto& c : cases) {
        String s = narrow("");
        s.appendNumber(c.value, c.radix);
        EXPECT_EQ(text(s), c.expected) << c.value << " radix " << c.radix;
    }
    // The digits are appended as units of the target's kind, not as single bytes.
    String w = wide(u"n=");
    w.appendNumber(42, 10);
    EXPECT_EQ(stringtest::units(w), u"n=42");
    // Dividing by 0 is undefined and dividing by 1 never gets to zero, so the radix must be
    // checked before the first digit; 37 would need a digit beyond Z. The text stays as it was.
    for (uint32_t radix : {0u, 1u, 37u}) {
        String bad = narrow("x");
        bad.appendNumber(5, radix); // no digits exist in such a radix
        EXPECT_EQ(text(bad), "x");
        EXPECT_EQ(bad.errorCode, STRING_ERROR_NULL_DATA) << radix;
    }
}

TEST(StringNumbers, ParseWithoutValidation)
{
    // Letters count as digits in either case, and an empty text gives 0 without an error.
    const struct {
        const char* text;
        uint32_t radix;
        uint32_t expected;
    } cases[] = {
        {"1234", 10, 1234}, {"", 10, 0},  {"ff", 16, 255},   {"FF", 16, 255},
        {"7fffffff", 16, 0x7FFFFFFF}, {"z", 36, 35}, {"101", 2, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(narrow(c.text).parseNumber(c.radix), c.expected) << c.text;
    EXPECT_EQ(narrow("42").parseDecimal(), 42u);
    // Each character just has '0' subtracted: 1 * 10 + (97 - 48) = 59. Callers that need a real
    // number must select digits first, for example with scanDigits.
    EXPECT_EQ(narrow("1a").parseDecimal(), 10u + ('a' - '0')); // no validation
    EXPECT_EQ(wide(u"907").parseDecimal(), 907u);
    String part = narrow("x12y");
    // Only the selected 12 is read, not the letters around it.
    part.setRange(1, 3);
    EXPECT_EQ(part.parseDecimal(), 12u);
}

TEST(StringReplace, ReplaceAll)
{
    // newEnd is the old end moved by the change in length: three matches that each grow by one
    // take it from 3 to 6. The search goes on behind each match, so "aaa" has one "aa" and the
    // last a stays. In "abab" with the range [0, 3) the second match would end at 4 and is left
    // alone. An empty find text would match everywhere without moving on, so it counts as no
    // match.
    const struct {
        const char* name;
        const char* text;
        int32_t start, end;
        const char* find;
        const char* by;
        int32_t count;
        const char* result;
        int32_t newEnd;
    } cases[] = {
        {"case-insensitive, longer", "aAa", 0, 3, "a", "bb", 3, "bbbbbb", 6},
        {"only inside the selection", "a-a-a", 1, 4, "a", "X", 1, "a-X-a", 4},
        {"to nothing", "xaax", 1, 3, "a", "", 2, "xx", 1},
        {"empty find never matches", "abc", 0, 3, "", "z", 0, "abc", 3},
        {"longer find than the rest", "ab", 0, 2, "abc", "z", 0, "ab", 2},
        {"no overlap", "aaa", 0, 3, "aa", "b", 1, "ba", 2},
        {"match may not cross the selection", "abab", 0, 3, "ab", "", 1, "ab", 1},
    };
    for (const auto& c : cases) {
        String s = narrow(c.text);
        s.setRange(c.start, c.end);
        String find = narrow(c.find), by = narrow(c.by);
        EXPECT_EQ(s.replaceAll(find, by), c.count) << c.name;
        EXPECT_EQ(text(s), c.result) << c.name;
        EXPECT_EQ(s.rangeStart(), c.start) << c.name;
        EXPECT_EQ(s.rangeEnd(), c.newEnd) << c.name;
        EXPECT_TRUE(s.isOk()) << c.name;
    }
}

TEST(StringReplace, CursorAndEncodings)
{
    String s = narrow("aXaYa");
    s.setRange(0, 3);
    s.setCursor(4, 1);
    // Two matches in "aXa" add two bytes each, so the cursor behind them goes from 4 to 8, and
    // still points at the same character.
    s.replaceAll(narrow("a"), narrow("bbb"));
    EXPECT_EQ(text(s), "bbbXbbbYa");
    EXPECT_EQ(s.cursor(), 8); // behind the selection: moves with the text
    s.setRange(0, 3);
    s.setCursor(1, 1);
    // The character under the cursor may have been replaced, so its old offset and width say
    // nothing any more.
    s.replaceAll(narrow("b"), narrow("c"));
    EXPECT_EQ(s.cursor(), 0); // inside: back to the start
    EXPECT_EQ(s.charWidth(), 0);

    // A trail byte of a double-byte character is no match for 'a'.
    String mb = bytes("\x82" "a" "a", KIND_MULTI_BYTE, 932);
    // The bytes 0x82 0x61 form one character, which leaves only the last a to replace.
    EXPECT_EQ(mb.replaceAll(narrow("a"), bytes("b", KIND_MULTI_BYTE, 932)), 1);
    EXPECT_EQ(text(mb), "\x82" "ab");

    String w = wide(u"one two");
    // The find text is compared by characters and may be of another kind, but the replacement goes
    // in as bytes and must have the encoding of the target.
    EXPECT_EQ(w.replaceAll(narrow("TWO"), wide(u"2")), 1);
    EXPECT_EQ(stringtest::units(w), u"one 2");

    String other = wide(u"abc");
    EXPECT_EQ(other.replaceAll(narrow("b"), narrow("x")), 0); // bytes of another encoding
    EXPECT_EQ(other.errorCode, STRING_ERROR_KIND);
    EXPECT_EQ(stringtest::units(other), u"abc");
}

TEST(StringTrim, FromTheCursor)
{
    // trim only moves the selection; the text stays. It starts at the cursor, or at the beginning
    // for -1, so from offset 2 in "ab  cd " the selection begins at 4. Blanks inside the text do
    // not end it, and a text of blanks gives an empty selection at 0.
    const struct {
        const char* text;
        int32_t cursor;
        const char* expected;
        int32_t start;
    } cases[] = {
        {"  ab c  ", -1, "ab c", 2},
        {"\t\r\nx\n", -1, "x", 3},
        {"   ", -1, "", 0},
        {"", -1, "", 0},
        {"ab  cd ", 2, "cd", 4},
        {"abc", -1, "abc", 0},
    };
    for (const auto& c : cases) {
        String s = narrow(c.text);
        s.setCursor(c.cursor, 1);
        s.trim();
        EXPECT_EQ(selected(s), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(s.rangeStart(), c.start) << '"' << c.text << '"';
        EXPECT_EQ(s.cursor(), c.cursor);
        // Looking for the last character may run to the end of the text, but no end warning may be
        // left over.
        EXPECT_EQ(s.warningCode, 0);
    }
    String w = wide(u"  a b ");
    w.trim();
    // Byte offsets again: the a is unit 2 and the selection ends behind unit 4, so the range is 4
    // to 10.
    EXPECT_EQ(w.rangeStart(), 4);
    EXPECT_EQ(w.rangeEnd(), 10);
}

TEST(StringLower, PerKindUpToANul)
{
    // The length is given because the text goes on behind the NUL. Lower-casing stops there, so DE
    // keeps its capitals, and 0xC9 is outside A to Z.
    String s = narrow(std::string("AbC\xC9\0DE", 7));
    s.toLower();
    EXPECT_EQ(text(s), std::string("abc\xC9\0DE", 7));

    String w = wide(u"AZ\u00C9");
    w.toLower();
    EXPECT_EQ(stringtest::units(w), u"az\u00C9");

    // 0x82 0x41 is one character in 932: its trail byte stays as it is.
    String mb = bytes("\x82" "AB", KIND_MULTI_BYTE, 932);
    // Going byte by byte would turn the trail byte 0x41 into 0x61 and so make another character;
    // only the B stands alone.
    mb.toLower();
    EXPECT_EQ(text(mb), "\x82" "Ab");
}

// ---- scanners --------------------------------------------------------------

TEST(StringScan, Scanners)
{
    // Names the scanner of each case, so that one table and one set of checks serve all seven.
    enum Scanner { ToBlank, Signed, Digits, Name, NameStrict, Quoted, Attribute };
    // A sign may stand apart from its digits, and the blank between them is selected too. Quotes
    // are left out of the selection, but a backslash in front of a quote stays in it. An attribute
    // value ends at > even inside quotes. Most failures select an empty range; only a missing
    // opening quote leaves the selection alone.
    const struct {
        const char* name;
        Scanner scanner;
        const char* text;
        int32_t cursor;
        const char* expected; // null: the selection stays [0, 1)
        bool codesCleared;
    } cases[] = {
        {"word", ToBlank, "  abc def", -1, "abc", false},
        {"word at the end", ToBlank, " abc", -1, "abc", true},
        {"from the cursor", ToBlank, "abc def", 3, "def", true},
        {"negative number", Signed, " - 12x", -1, "- 12", false},
        {"plus sign", Signed, "+7", -1, "+7", true},
        {"sign without digits", Signed, "-x", -1, "", false},
        {"digits", Digits, " 0042 ", -1, "0042", false},
        {"no digits", Digits, " x1", -1, "", false},
        {"name", Name, " xsl:value-of.x=1", -1, "xsl:value-of.x", false},
        {"name starting with colon", Name, ":a", -1, ":a", true},
        {"name with a bad first character", Name, " 1abc", -1, "", false},
        {"strict name", NameStrict, " a_b-c", -1, "a_b", false},
        {"strict name rejects a colon", NameStrict, ":a", -1, "", false},
        {"Latin-1 letters", Name, "\xE9t\xE9 ", -1, "\xE9t\xE9", false},
        {"double quotes", Quoted, " \"a b\" c", -1, "a b", false},
        {"backslash escapes", Quoted, "'it\\'s' x", -1, "it\\'s", false},
        {"unterminated quote", Quoted, "\"abc", -1, "", false},
        {"no quote", Quoted, "abc", -1, nullptr, false},
        {"quoted attribute", Attribute, " \"v 1\">", -1, "v 1", false},
        {"quoted attribute stops at >", Attribute, "'v>x'", -1, "v", false},
        {"bare attribute", Attribute, "v1>", -1, "v1", false},
        {"bare attribute to a blank", Attribute, "v1 x", -1, "v1", false},
        {"unterminated attribute", Attribute, "\"abc", -1, "", false},
    };
    for (const auto& c : cases) {
        String s = narrow(c.text);
        // The range [0, 1) and the warning 7 are known starting values: they show whether a
        // scanner touched the selection and cleared the codes.
        s.setRange(0, 1);
        s.setCursor(c.cursor, 1);
        s.setWarning(7);
        switch (c.scanner) {
        case ToBlank: s.scanToBlank(); break;
        case Signed: s.scanSignedNumber(); break;
        case Digits: s.scanDigits(); break;
        case Name: s.scanName(); break;
        case NameStrict: s.scanNameStrict(); break;
        case Quoted: s.scanQuoted(); break;
        case Attribute: s.scanAttributeValue(); break;
        }
        if (c.expected) {
            EXPECT_EQ(selected(s), c.expected) << c.name;
        } else {
            EXPECT_EQ(s.rangeEnd(), 1) << c.name;
        }
        // A scanner reports through the selection alone and puts the cursor back, so the caller
        // decides whether to move on.
        EXPECT_EQ(s.cursor(), c.cursor) << c.name;
        // False means that the codes are not checked, not that the warning has to remain.
        if (c.codesCleared) {
            EXPECT_EQ(s.warningCode, 0) << c.name;
        }
    }
}

TEST(StringScan, UnterminatedQuoteSelectsTheEndAndLinesAreCounted)
{
    String s = narrow("\n\n \"abc");
    int32_t lines = 0;
    s.scanQuoted(&lines);
    // Seven bytes in all: the scan runs to the end without a closing quote and leaves the empty
    // range there, not behind the opening quote. The two line feeds before it are still counted.
    EXPECT_EQ(s.rangeStart(), 7);
    EXPECT_EQ(s.rangeEnd(), 7);
    EXPECT_EQ(lines, 2);

    String w = wide(u"  name rest");
    w.scanName();
    EXPECT_EQ(stringtest::selectedAscii(w), "name");

    String unset = bytes("abc", KIND_UNSET, -1);
    unset.scanToBlank(); // must not spin on a text without a kind
    EXPECT_EQ(unset.errorCode, STRING_ERROR_KIND);
}

TEST(StringScan, MarkedString)
{
    MarkedString m;
    m.assign("<a href>", 8, 1252);
    m.setCursor(1, 1);
    // The marks are taken from the cursor and form a second range beside the selection, here [1,
    // 2), with the end exclusive.
    m.markStart();
    m.setCursor(2, 1);
    m.markEnd();
    // Remembers 2, apart from the marks, so the moves below do not disturb it.
    m.saveCursor();
    m.setCursor(5, 1);
    m.setRange(3, 7);
    // The selection [3, 7) and the marks [1, 2) change places, so now the a is selected and href
    // is marked.
    m.swapRangeAndMarks();
    EXPECT_EQ(selected(m), "a");
    EXPECT_EQ(m.markStartOffset(), 3);
    EXPECT_EQ(m.markEndOffset(), 7);
    // Copies the marks into the selection.
    m.selectMarked();
    EXPECT_EQ(selected(m), "href");
    m.restoreCursor();
    EXPECT_EQ(m.cursor(), 2);

    MarkedString copy(m);
    EXPECT_EQ(text(copy), "href"); // the String copies its selection
    // The marks are copied as plain numbers and not moved to the shorter text: 3 and 7 are still
    // offsets in the source, while the copy has only four bytes.
    EXPECT_EQ(copy.markStartOffset(), 3);
    EXPECT_EQ(copy.markEndOffset(), 7);
}
