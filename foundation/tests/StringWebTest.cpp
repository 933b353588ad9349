// What the web-content program adds to String: reading open files, the
// in-place overwrite, blank tests, sums, hex numbers and today's date.
#include "foundation/text/String.h"

#include "foundation/files/File.h"
#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include "platform/system/Time.h"

#include <gtest/gtest.h>

using namespace foundation;
using stringtest::narrow;
using stringtest::selected;
using stringtest::text;
using stringtest::wide;

namespace {

// Checks String operations against known input, usually as rows of a table run through one loop,
// with SCOPED_TRACE naming the row that fails. Content is compared through text() for the whole
// string and selected() for the selection, so a test can tell the two apart. Failure shows in
// errorCode and leaves the content as it was where a row expects that. The log sink and the test
// clock are shared beyond one test, so the tests that set them put them back before they end.
struct ReadCase {
    const char* name;
    std::string bytes;
    int32_t kind, codePage;
    std::string text;
};

TEST(StringReadFromFile, TakesTheByteOrderMark)
{
    // The explicit lengths keep the zero bytes, which would otherwise end the literal. The first
    // literal is split after \xFE because a hex escape takes in every hex digit that follows, and
    // 'a' is one. Six bytes in, less the two of the mark, leave the four expected.
    const ReadCase cases[] = {
        {"little-endian mark", std::string("\xFF\xFE" "a\0b\0", 6), 2, 65002, std::string("a\0b\0", 4)},
        {"big-endian mark, not swapped", std::string("\xFE\xFF\0a\0b", 6), 2, 65002, std::string("\0a\0b", 4)},
        {"one byte", "x", 1, -1, "x"},
        {"no mark", "plain text", 1, -1, "plain text"},
        {"empty", "", 1, -1, ""},
        {"only the mark", "\xFF\xFE", 2, 65002, ""},
    };
    foundationtest::TestRoot root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / "page.txt";
        foundationtest::writeBytes(path, c.bytes);
        File file(path.c_str(), FILE_ACCESS_READ | FILE_OPEN_EXISTING | FILE_SHARE_READ, FILE_ATTRIBUTES_NONE);
        // Starts with content so that the empty row proves the read replaces the old text instead
        // of adding to it.
        String s = narrow("old");
        EXPECT_TRUE(s.readFromFile(file));
        EXPECT_EQ(s.kind(), c.kind);
        EXPECT_EQ(s.codePage(), c.codePage);
        EXPECT_EQ(text(s), c.text);
        // After a read the selection spans the whole new text, without the mark, while cursor() is
        // -1.
        EXPECT_EQ(selected(s), c.text);
        EXPECT_EQ(s.cursor(), -1);
    }
}

TEST(StringReadFromFile, AClosedFileIsError6WithTheContext)
{
    // 17 is an arbitrary number that has to come out twice: as the sink's third argument and as
    // contextId() of the string.
    int32_t (*hook)(const String&) = [](const String&) { return int32_t(17); };
    StringProfile p = StringProfile::webContent();
    p.registerAddressContext = hook;
    stringtest::ProfileScope scope(p);
    // The lambda captures nothing, so the expectations sit inside it rather than in variables of
    // the test.
    ErrorState::setLogSink([](const ErrorState&, bool, int32_t code, int32_t a, int32_t) {
        EXPECT_EQ(code, 6);
        EXPECT_EQ(a, 17);
    });
    File closed;
    String s;
    EXPECT_FALSE(s.loadFromFile(closed, narrow("http://a/")));
    EXPECT_EQ(s.errorCode, 6);
    EXPECT_EQ(s.contextId(), 17);
    // Without this the sink would stay in place and hold errors of later tests to 6 and 17.
    ErrorState::setLogSink(nullptr);
}

struct OverwriteCase {
    const char* name;
    String target;
    // Byte offsets with the end excluded. In the UTF-16 row 2 to 8 is six bytes, the three units
    // a, b and c.
    int32_t start, end; // the target's selection
    String other;
    std::string after;
    int32_t error;
};

TEST(StringOverwriteRange, CopiesAndBlanksInPlace)
{
    // The target never changes length. Range 1 to 6 holds five bytes, so "xyz" is followed by two
    // blanks; range 1 to 3 holds two, so the z is dropped. A refused row leaves the text alone and
    // sets error 4.
    const OverwriteCase cases[] = {
        {"shorter other is padded", narrow("[abcde]"), 1, 6, narrow("xyz"), "[xyz  ]", 0},
        {"longer other is cut", narrow("[ab]"), 1, 3, narrow("xyz"), "[xy]", 0},
        {"UTF-16 padding is 0x0020", wide(u"[abc]"), 2, 8, wide(u"x"), std::string("[\0x\0 \0 \0]\0", 10), 0},
        {"other encodings refused", narrow("abc"), 0, 3, wide(u"x"), "abc", 4},
        {"other code pages refused", narrow("abc"), 0, 3, narrow("x", 932), "abc", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows are const, so the selection is set on a copy.
        String target(c.target);
        target.setRange(c.start, c.end);
        target.overwriteRange(c.other);
        EXPECT_EQ(text(target), c.after);
        EXPECT_EQ(target.errorCode, c.error);
    }
}

TEST(StringRangeBlank, TellsBlankSelections)
{
    const struct {
        const char* name;
        String s;
        bool blank;
    } cases[] = {
        {"tab and space", narrow("\t "), true},
        {"CR LF", narrow("\r\n"), true},
        {"a letter", narrow(" a "), false},
        {"empty", narrow(""), true},
        {"UTF-16 blanks", wide(u" \t"), true},
        {"UTF-16 no-break space", wide(u" \u00A0"), false},
    };
    // Taken by value because setCursor changes the string.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        c.s.setCursor(0, 1);
        EXPECT_EQ(c.s.isRangeBlank(), c.blank);
        // The test only looks: the cursor stays at 0 and no warning is raised, for the empty
        // string too.
        EXPECT_EQ(c.s.cursor(), 0);
        EXPECT_EQ(c.s.warningCode, 0);
    }
}

TEST(StringByteSum, SumsSignedBytes)
{
    // Bytes count as signed: 0xFF is -1, and -1 + 1 = 0. In the same way 0x80 below gives -128.
    EXPECT_EQ(narrow("\xFF\x01").byteSum(), 0);
    EXPECT_EQ(narrow("").byteSum(), 0);
    EXPECT_EQ(narrow("AB").byteSum(), 65 + 66);
    EXPECT_EQ(narrow("\x80").byteSum(), -128);
    // The UTF-16 unit for A is the bytes 65 and 0, so the sum equals the single-byte one.
    EXPECT_EQ(wide(u"A").byteSum(), 65);
    String part = narrow("abc");
    // Only the selection is summed; 1 to 2 holds just the b.
    part.setRange(1, 2);
    EXPECT_EQ(part.byteSum(), 'b');
}

TEST(StringAppendHex, UpperCaseWithoutLeadingZeros)
{
    const struct {
        uint32_t value;
        const char* hex;
    } cases[] = {{0, "0"}, {0x1F, "1F"}, {0xFFFFFFFF, "FFFFFFFF"}, {0x10000, "10000"}, {0xABC, "ABC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        // The leading x shows that the digits are added behind existing text.
        String s = narrow("x");
        s.appendHex(c.value);
        EXPECT_EQ(text(s), std::string("x") + c.hex);
        String w = wide(u"");
        w.appendHex(c.value);
        // Hex digits are ASCII, so widening each char to one 16-bit unit gives the expected text.
        EXPECT_EQ(stringtest::units(w), std::u16string(c.hex, c.hex + std::char_traits<char>::length(c.hex)));
    }
    // A default-constructed String refuses the append with error 4, the code overwriteRange gives
    // for mismatched encodings.
    String unset;
    unset.appendHex(5);
    EXPECT_EQ(unset.errorCode, 4);
    String alias = narrow("a");
    alias.appendCharAlias('b');
    EXPECT_EQ(text(alias), "ab");
}

TEST(StringCurrentDate, FormatsTodayUnderThePicture)
{
    // The third field is the day of the week and the fourth the day of the month, hence 5 January
    // in the results.
    platform::SystemTime day{2003, 1, 0, 5, 7, 30, 0, 0};
    uint64_t t = 0;
    ASSERT_TRUE(platform::systemTimeToFileTime(day, t));
    // Pins the clock so that "today" is the same on every run.
    platform::setTestClock(t);
    String s = narrow("old");
    // False is the answer on success here, as the text checked next shows.
    EXPECT_FALSE(s.assignCurrentDate("yyyy-MM-dd"));
    EXPECT_EQ(text(s), "2003-01-05");
    EXPECT_EQ(selected(s), "2003-01-05");
    EXPECT_EQ(s.kind(), KIND_SINGLE_BYTE);
    EXPECT_EQ(s.codePage(), 1252);
    EXPECT_FALSE(s.assignCurrentDate());
    EXPECT_EQ(text(s), "1/5/2003");
    // An empty picture acts like none at all: both give the short form 1/5/2003.
    EXPECT_FALSE(s.assignCurrentDate(""));
    EXPECT_EQ(text(s), "1/5/2003");
    platform::clearTestClock();
}

} // namespace
