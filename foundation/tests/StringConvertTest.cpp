// String::convert and its relatives: the relabelling shortcuts, conversion
// through UTF-16, the ANSI fallback with error 9 and the failure rules.
#include "foundation/text/String.h"

#include "support/AllocationFailure.h"
#include "support/StringSupport.h"

#include <gtest/gtest.h>

using namespace foundation;
using stringtest::bytes;
using stringtest::narrow;
using stringtest::text;
using stringtest::units;
using stringtest::wide;

TEST(StringConvert, Examples)
{
    const struct {
        const char* name;
        String from;
        int32_t codePage;
        // These are raw bytes, so UTF-16 results are compared low byte first: U+3042 appears as 42
        // 30. Results holding a zero byte are built with an explicit length, because constructing
        // from a plain literal would stop at the first zero.
        std::string expectedBytes;
    } cases[] = {
        {"1252 e-acute to UTF-16", narrow("\xE9"), 65002, std::string("\xE9\0", 2)},
        {"left arrow to 65020", wide(u"\u2190"), 65020, "\x80"},
        {"e-acute to 20105", wide(u"\u00E9"), 20105, "\x69"},
        {"1252 euro to 65020", narrow("\x80"), 65020, "\x9F"},
        {"65020 bullet to 1252", narrow("\x86", 65020), 1252, "\x95"},
        {"1252 to UTF-8", narrow("\xE9"), 65001, "\xC3\xA9"},
        {"UTF-8 to 932", narrow("\xE3\x81\x82", 65001), 932, "\x82\xA0"},
        {"932 to UTF-16", bytes("\x82\xA0" "a", KIND_MULTI_BYTE, 932), 65002, std::string("\x42\x30" "a\0", 4)},
        {"no page is read as ANSI", bytes("\xE9", KIND_MULTI_BYTE, -1), 65002, std::string("\xE9\0", 2)},
        {"UTF-16 to what 1252 cannot hold", wide(u"\u2190"), 1252, "?"},
    };
    for (const auto& c : cases) {
        String s = c.from;
        // Emptying the selection first gives the last check its meaning: the end can reach the
        // byte length only if the conversion itself selected the new text.
        s.setRange(0, 0);
        EXPECT_TRUE(s.convertToCodePage(c.codePage)) << c.name;
        EXPECT_TRUE(s.isOk()) << c.name;
        EXPECT_EQ(text(s), c.expectedBytes) << c.name;
        EXPECT_EQ(s.codePage(), c.codePage) << c.name;
        EXPECT_EQ(s.kind(), kindOfCodePage(c.codePage)) << c.name;
        EXPECT_EQ(s.rangeEnd(), static_cast<int32_t>(s.byteLength())) << c.name; // selects all
    }
}

TEST(StringConvert, RelabellingShortcuts)
{
    String same = narrow("ab");
    // Kind and page already match, so no byte has to change, yet the call must still widen this
    // empty selection at 1 to the whole text, ending at 2.
    same.setRange(1, 1);
    EXPECT_TRUE(same.convert(KIND_SINGLE_BYTE, 1252));
    EXPECT_EQ(same.rangeEnd(), 2);

    // The kind already matches and page -1 names no page, so the String simply takes over the
    // requested one. Going to UTF-16 is different: there the missing page is read as ANSI, as the
    // Examples table shows.
    String unnamed = bytes("\xE9", KIND_SINGLE_BYTE, -1);
    EXPECT_TRUE(unnamed.convert(KIND_SINGLE_BYTE, 65020)); // no bytes change
    EXPECT_EQ(text(unnamed), "\xE9");
    EXPECT_EQ(unnamed.codePage(), 65020);

    // An empty text has no bytes to translate, but success must still include the change of kind.
    String empty = narrow("");
    EXPECT_TRUE(empty.convert(KIND_UTF16, 65002));
    EXPECT_EQ(empty.kind(), KIND_UTF16);
}

TEST(StringConvert, Failures)
{
    // A page alone is not enough on the source side: without a kind the conversion is refused,
    // even though 1252 is named.
    String noKind = bytes("ab", KIND_UNSET, 1252);
    EXPECT_FALSE(noKind.convertToCodePage(65002));
    EXPECT_EQ(noKind.errorCode, STRING_ERROR_CODE_PAGE);

    // The same rule holds for the target: page 437 does not make up for the missing kind.
    String toNoKind = narrow("ab");
    EXPECT_FALSE(toNoKind.convert(KIND_UNSET, 437));
    EXPECT_EQ(toNoKind.errorCode, STRING_ERROR_CODE_PAGE);

    // convert does not clear codes: a String already in error stays as it is.
    String carried = narrow("\xE9");
    carried.setError(7);
    EXPECT_FALSE(carried.convertToCodePage(65002));
    EXPECT_EQ(text(carried), "\xE9");
    EXPECT_EQ(carried.codePage(), 1252);

    // A refused target must leave both units and kind as they were, so that the caller still holds
    // its UTF-16 text.
    String unknownTarget = wide(u"ab");
    EXPECT_FALSE(unknownTarget.convertToCodePage(12345));
    EXPECT_EQ(unknownTarget.errorCode, STRING_ERROR_CODE_PAGE);
    EXPECT_EQ(units(unknownTarget), u"ab");
    EXPECT_EQ(unknownTarget.kind(), KIND_UTF16);

    // With a single-byte target an unknown source page fails outright and the label 12345 stays.
    // The same source page going to UTF-16 succeeds through the ANSI fallback, as the next test
    // shows.
    String unknownSource = narrow("ab", 12345);
    EXPECT_FALSE(unknownSource.convertToCodePage(1252));
    EXPECT_EQ(unknownSource.errorCode, STRING_ERROR_CODE_PAGE);
    EXPECT_EQ(unknownSource.codePage(), 12345);
}

TEST(StringConvert, FailedDecodingFallsBackToAnsiWithError9)
{
    String s = narrow("a\xE9", 12345); // a page the converters do not know
    // Success and an error code come together here, so the return value alone does not tell that
    // the page was replaced by ANSI. The code also stays on the String, and a later convert
    // refuses a String that carries one.
    EXPECT_TRUE(s.convertToCodePage(65002));
    EXPECT_EQ(s.errorCode, STRING_ERROR_ANSI_FALLBACK);
    EXPECT_EQ(units(s), u"a\u00E9");
    EXPECT_EQ(s.codePage(), 65002);
}

TEST(StringConvert, AnsiAndAdoptEncoding)
{
    String w = wide(u"\u20AC1");
    EXPECT_TRUE(w.convertToAnsi());
    // The literal is split because a hex escape takes every hex digit that follows: "\x801" would
    // be read as one escape, not as 80 and the character 1.
    EXPECT_EQ(text(w), "\x80" "1");
    EXPECT_EQ(w.kind(), KIND_SINGLE_BYTE);
    EXPECT_EQ(w.codePage(), 1252);

    const struct {
        const char* name;
        String s;
        String other;
        // The bytes show which path was taken. U+00E9 becomes the ANSI byte E9 and is then only
        // labelled 65020, with no second conversion. The byte 80 labelled 932 is decoded as ANSI,
        // not as 932, and so becomes U+20AC, stored as AC 20.
        std::string expectedBytes;
        // The rows give the kind as a number: 1 is single-byte, 2 is UTF-16 and 3 is multi-byte.
        int32_t kind, codePage;
    } cases[] = {
        {"both UTF-16", wide(u"a"), bytes("", KIND_UTF16, -1), std::string("a\0", 2), 2, 65002},
        {"this UTF-16: to ANSI, then the other's label", wide(u"\u00E9"), narrow("", 65020), "\xE9", 1, 65020},
        {"other UTF-16: this taken as ANSI", bytes("\x80", KIND_MULTI_BYTE, 932), wide(u""), std::string("\xAC\x20", 2), 2, 65002},
        {"neither: relabel only", narrow("\x80"), bytes("", KIND_MULTI_BYTE, 932), "\x80", 3, 932},
    };
    for (const auto& c : cases) {
        String s = c.s;
        s.adoptEncodingOf(c.other);
        EXPECT_EQ(text(s), c.expectedBytes) << c.name;
        EXPECT_EQ(s.kind(), c.kind) << c.name;
        EXPECT_EQ(s.codePage(), c.codePage) << c.name;
    }

    // A UTF-16 text that cannot be converted (it carries an error, so convert
    // refuses) keeps its UTF-16 label: its bytes are never relabelled ANSI.
    String carrying = wide(u"ab");
    carrying.setError(STRING_ERROR_ANSI_FALLBACK);
    carrying.adoptEncodingOf(narrow("x"));
    EXPECT_EQ(carrying.kind(), KIND_UTF16);
    EXPECT_EQ(carrying.codePage(), CODE_PAGE_UTF16);
    EXPECT_EQ(text(carrying), std::string("a\0b\0", 4));
}

TEST(StringConvert, UnitsRoundTripThroughEveryByteAndUtf8)
{
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    // The text holds the byte values 1 to 255, including the five to which 1252 assigns no
    // character. Those too must map to a unit and back, or the final comparison fails.
    String s = narrow(all);
    ASSERT_TRUE(s.convertToCodePage(65002));
    ASSERT_TRUE(s.convertToCodePage(65001));
    ASSERT_TRUE(s.convertToCodePage(65002));
    ASSERT_TRUE(s.convertToCodePage(1252));
    EXPECT_EQ(text(s), all);
}

TEST(StringConvert, PagesWithShiftSequencesTakeTheRoomTheyNeed)
{
    // Each switch between scripts costs an escape or shift sequence, more
    // than three bytes for a unit of ordinary text.
    const struct {
        int32_t codePage;
        std::u16string text;
    } cases[] = {
        {50220, u"a\u3042b\u3044c\u3046d\u3048e"},
        {52936, u"a\u4E2Db\u6587c\u4E2Dd\u6587e"},
        {65000, u"caf\u00E9 \u00E9t\u00E9 \u00E0 l\u00E0"},
        {65000, u"\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        String s = wide(c.text);
        ASSERT_TRUE(s.convertToCodePage(c.codePage));
        EXPECT_TRUE(s.isOk());
        EXPECT_EQ(s.kind(), KIND_MULTI_BYTE);
        // The exact escape bytes are not pinned down. This check rules out an empty result, and
        // the way back to UTF-16 shows that nothing was lost.
        EXPECT_GT(s.byteLength(), 0u);
        ASSERT_TRUE(s.convertToCodePage(65002));
        EXPECT_EQ(units(s), c.text);
    }
}

TEST(StringConvert, MemoryShortLeavesTheTextUnchanged)
{
    for (int32_t allowed : {0, 1}) { // the UTF-16 buffer, then the target buffer
        String s = narrow("caf\xE9");
        {
            // The text is built before this object exists, so the allowance is spent on the
            // conversion alone. The inner block ends before the checks create their own strings.
            AllocationFailure fail(allowed);
            EXPECT_FALSE(s.convertToCodePage(65001)) << allowed;
        }
        EXPECT_EQ(s.errorCode, STRING_ERROR_MEMORY) << allowed;
        EXPECT_EQ(text(s), "caf\xE9") << allowed;
        EXPECT_EQ(s.codePage(), 1252) << allowed;
    }
}

TEST(StringConvert, ForceAnsiRelabelsBytesAndConvertsUtf16)
{
    const struct {
        const char* name;
        String s;
        // Only UTF-16 text is translated. E0 E9 labelled 1251 keeps its bytes and so reads as
        // other letters under 1252, while U+0416 has no place in 1252 and becomes a question mark.
        std::string expectedBytes;
    } cases[] = {
        {"empty without a kind", String(), ""},
        {"empty UTF-16", bytes("", KIND_UTF16, CODE_PAGE_UTF16), ""},
        {"single-byte of another page keeps its bytes", narrow("\xE0\xE9", 1251), "\xE0\xE9"},
        {"1252 stays", narrow("caf\xE9"), "caf\xE9"},
        {"multi-byte keeps its bytes", bytes("\x82\xA0/x", KIND_MULTI_BYTE, 932), "\x82\xA0/x"},
        {"multi-byte without a page", bytes("a b", KIND_MULTI_BYTE, -1), "a b"},
        {"UTF-16 converted, '?' for what 1252 lacks", wide(u"\u20AC\u00E9\u0416"), "\x80\xE9?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        String s = c.s;
        // Unlike a conversion of text without a kind, this succeeds for the default String as well
        // and gives it the ANSI label.
        EXPECT_TRUE(s.forceAnsi());
        EXPECT_EQ(text(s), c.expectedBytes);
        EXPECT_EQ(s.kind(), KIND_SINGLE_BYTE);
        EXPECT_EQ(s.codePage(), ansiCodePage());
    }

    // Relabelling keeps the selection; a conversion selects the new text.
    String part = narrow("abcdef");
    part.setRange(1, 3);
    part.forceAnsi();
    EXPECT_EQ(stringtest::selected(part), "bc");

    // A UTF-16 text that cannot be converted keeps its label and its units.
    String failing = wide(u"ab");
    failing.setError(STRING_ERROR_ANSI_FALLBACK);
    EXPECT_FALSE(failing.forceAnsi());
    EXPECT_EQ(failing.kind(), KIND_UTF16);
    EXPECT_EQ(units(failing), u"ab");
}
