// Code-page conversions: the 1252 table, the size rules, UTF-8 error
// handling, the multi-byte pages checked against iconv, and the OS-boundary
// helpers.
#include "platform/system/LastError.h"
#include "platform/system/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

using namespace platform;

namespace {

// Runs the size pass, then converts into a buffer of exactly that size and expects the same count,
// so each test that uses this helper checks the size rule too. A failed size pass answers 0 and
// comes back as an empty string.
std::u16string toWide(uint32_t cp, const std::string& bytes, uint32_t flags = 0)
{
    int n = multiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string r(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(multiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), r.data(), n), n);
    }
    return r;
}

// The reverse of toWide with the same two passes. The default character goes to both passes
// because it may be longer than one byte and so change the count. The bool behind usedDefault ends
// with what the last pass left in it.
std::string toBytes(uint32_t cp, const std::u16string& text, uint32_t flags = 0, bool* usedDefault = nullptr,
                    const char* defaultChar = nullptr)
{
    int n = wideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, defaultChar,
                                usedDefault);
    std::string r(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(wideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), r.data(), n,
                                      defaultChar, usedDefault),
                  n);
    }
    return r;
}

// What iconv makes of a text, or nothing when it refuses it.
std::optional<std::string> viaIconv(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Four bytes for each input byte, plus 16 so that short texts still have room for escape
    // sequences.
    std::string out(in.size() * 4 + 16, '\0');
    // iconv takes a non-const pointer although it does not write to the input.
    char* i = const_cast<char*>(in.data());
    size_t il = in.size();
    char* o = out.data();
    size_t ol = out.size();
    size_t r = iconv(cd, &i, &il, &o, &ol);
    // A call without input writes what a stateful encoding still owes, such as the ISO-2022-JP
    // escape back to ASCII. Without it the reference would lack its closing bytes.
    if (r != static_cast<size_t>(-1))
        r = iconv(cd, nullptr, nullptr, &o, &ol);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return std::nullopt;
    // iconv counts ol down as it writes, so the difference is the number of bytes produced.
    out.resize(out.size() - ol);
    return out;
}

// The units are taken in the machine's own byte order, which fits the "UTF-16LE" given to iconv on
// a little-endian host. Naming the order also keeps iconv from adding a byte order mark.
std::string unitsAsBytes(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }
std::u16string bytesAsUnits(const std::string& s) { return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.size() / 2); }

TEST(Cp1252, EveryByteMapsBothWaysAndAgreesWithIconvWhereIconvKnowsIt)
{
    // iconv refuses these five bytes, so they are checked against the control of the same number
    // instead of a reference.
    const uint8_t undefinedByIconv[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        std::string byte(1, static_cast<char>(b));
        std::u16string wide = toWide(CP_1252, byte);
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(wide[0], cp1252ToUnicode(static_cast<uint8_t>(b)));
        bool undefined = std::find(std::begin(undefinedByIconv), std::end(undefinedByIconv), b) != std::end(undefinedByIconv);
        if (undefined) {
            EXPECT_EQ(wide[0], char16_t(b)); // the C1 control of the same number
        } else {
            auto ref = viaIconv("UTF-16LE", "CP1252", byte);
            ASSERT_TRUE(ref);
            EXPECT_EQ(wide, bytesAsUnits(*ref));
        }
        // Starts as true so that the check below proves the conversion cleared it.
        bool used = true;
        EXPECT_EQ(toBytes(CP_1252, wide, 0, &used), byte);
        EXPECT_FALSE(used);
        EXPECT_EQ(toWide(CP_ACP, byte), wide);
    }
}

TEST(Cp1252, ExactlyTheTableUnitsAreHeldAndAgreeWithIconv)
{
    int held = 0;
    // An int counter, since a 16-bit one would wrap to 0 after 0xFFFF and never end the loop.
    for (int u = 0; u < 0x10000; ++u) {
        int b = unicodeToCp1252(static_cast<char16_t>(u));
        if (b >= 0) {
            ++held;
            EXPECT_EQ(cp1252ToUnicode(static_cast<uint8_t>(b)), u);
        }
        // A lone surrogate is no valid input for iconv. The skip comes after the count, so a
        // surrogate wrongly held would still show in the total.
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        // The table holds these five controls but iconv does not, so the comparison below would
        // fail for them.
        if (u == 0x81 || u == 0x8D || u == 0x8F || u == 0x90 || u == 0x9D)
            continue;
        auto ref = viaIconv("CP1252", "UTF-16LE", unitsAsBytes(std::u16string(1, static_cast<char16_t>(u))));
        EXPECT_EQ(ref.has_value(), b >= 0) << u;
        if (ref && b >= 0) {
            EXPECT_EQ(static_cast<uint8_t>((*ref)[0]), b) << u;
        }
    }
    // Each held unit maps back to itself above, so no two share a byte. A total of 256 therefore
    // means that every byte is reached exactly once.
    EXPECT_EQ(held, 256);
}

TEST(Cp1252, UnheldCharactersTakeTheDefaultCharacter)
{
    // The emoji takes two UTF-16 units but must give a single "?", as the lone surrogate does.
    struct Case {
        const char* name;
        std::u16string text;
        const char* defaultChar;
        std::string expected;
    } cases[] = {
        {"greek", u"a\u0394b", nullptr, "a?b"},
        {"own default", u"a\u0394b", "#", "a#b"},
        {"pair is one character", u"x\U0001F600y", nullptr, "x?y"},
        {"lone surrogate", u"x\xD800y", nullptr, "x?y"},
        {"euro", u"\u20AC", nullptr, "\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool used = false;
        EXPECT_EQ(toBytes(CP_1252, c.text, 0, &used, c.defaultChar), c.expected);
        // No source text contains "?" or "#", so either one in the expected bytes means that a
        // substitution took place.
        EXPECT_EQ(used, c.expected.find_first_of("?#") != std::string::npos);
    }
}

TEST(Cp1252, CompositeCheckComposesAndTreatsLeftoverMarksByFlag)
{
    // U+0301 after "e" composes to 0xE9, but "q" has no composed form, so there the flags decide:
    // "q?" by default, "q" when the mark is discarded, and "?" when the default character replaces
    // the pair. The literal "\xE7" "a" is split because the hex escape would otherwise take in the
    // "a".
    struct Case {
        const char* name;
        std::u16string text;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {"no check leaves mark", u"e\u0301", 0, "e?"},
        {"acute", u"e\u0301", WC_COMPOSITECHECK, "\xE9"},
        {"caron to S", u"S\u030C", WC_COMPOSITECHECK, "\x8A"},
        {"diaeresis to Y", u"Y\u0308", WC_COMPOSITECHECK, "\x9F"},
        {"cedilla", u"c\u0327a", WC_COMPOSITECHECK, "\xE7" "a"},
        {"separate by default", u"q\u0301", WC_COMPOSITECHECK, "q?"},
        {"discard mark", u"q\u0301", WC_COMPOSITECHECK | WC_DISCARDNS, "q"},
        {"default for pair", u"q\u0301", WC_COMPOSITECHECK | WC_DEFAULTCHAR, "?"},
        {"mark at start", u"\u0301e", WC_COMPOSITECHECK, "?e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toBytes(CP_1252, c.text, c.flags), c.expected);
    }
}

// The size pass, the exact buffer and one unit short, for each kind of page.
TEST(Conversion, SizeQueryAndInsufficientBuffer)
{
    // The last two pages switch modes, and their switches count as bytes: the two characters take
    // 4 bytes in page 50220 but 10 with the escapes before and after, and 8 in page 52936 with its
    // "~{" and "~}".
    struct Case {
        uint32_t cp;
        std::string bytes;
        std::u16string wide;
    } cases[] = {
        {CP_1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {CP_UTF8, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", u"caf\u00E9 \u20AC \U0001F600"},
        {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        {50220, "\x1B$BF|K\\\x1B(B", u"\u65E5\u672C"},
        {52936, "~{VPND~}", u"\u4E2D\u6587"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        int nb = static_cast<int>(c.bytes.size());
        int nw = static_cast<int>(c.wide.size());
        EXPECT_EQ(multiByteToWideChar(c.cp, 0, c.bytes.data(), nb, nullptr, 0), nw);
        std::u16string w(static_cast<size_t>(nw), u'\0');
        EXPECT_EQ(multiByteToWideChar(c.cp, 0, c.bytes.data(), nb, w.data(), nw), nw);
        EXPECT_EQ(w, c.wide);
        // Cleared first so that the code read afterwards can only come from the call in between.
        setLastError(0);
        // The shortest wide text has two units, so one less is still a real capacity and not the 0
        // that asks for the size.
        EXPECT_EQ(multiByteToWideChar(c.cp, 0, c.bytes.data(), nb, w.data(), nw - 1), 0);
        EXPECT_EQ(getLastError(), ERROR_INSUFFICIENT_BUFFER);

        EXPECT_EQ(wideCharToMultiByte(c.cp, 0, c.wide.data(), nw, nullptr, 0, nullptr, nullptr), nb);
        std::string b(static_cast<size_t>(nb), '\0');
        EXPECT_EQ(wideCharToMultiByte(c.cp, 0, c.wide.data(), nw, b.data(), nb, nullptr, nullptr), nb);
        EXPECT_EQ(b, c.bytes);
        setLastError(0);
        // For the two mode-switching pages the missing byte belongs to the closing sequence, so
        // this also checks that the closing bytes are held to the capacity.
        EXPECT_EQ(wideCharToMultiByte(c.cp, 0, c.wide.data(), nw, b.data(), nb - 1, nullptr, nullptr), 0);
        EXPECT_EQ(getLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
}

// A length of -1 means that the source runs to its terminator, which is converted and counted too:
// "abc" gives 4, and e-acute gives 2 + 1 = 3 bytes in UTF-8 but 1 + 1 = 2 in page 1252. The
// buffers start filled with ones so that a zero at the end proves the terminator was written.
TEST(Conversion, TerminatedSourceCountsTheTerminator)
{
    EXPECT_EQ(multiByteToWideChar(CP_1252, 0, "abc", -1, nullptr, 0), 4);
    char16_t w[4] = {1, 1, 1, 1};
    EXPECT_EQ(multiByteToWideChar(CP_UTF8, 0, "abc", -1, w, 4), 4);
    EXPECT_EQ(w[3], 0);
    EXPECT_EQ(wideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    char b[3] = {1, 1, 1};
    EXPECT_EQ(wideCharToMultiByte(CP_1252, 0, u"\u00E9", -1, b, 3, nullptr, nullptr), 2);
    EXPECT_EQ(b[0], '\xE9');
    EXPECT_EQ(b[1], 0);
}

TEST(Conversion, BadArgumentsFailWithTheirCode)
{
    char16_t w[8];
    char b[8];
    // Each row spoils one argument and keeps the others valid, so the error can be traced to that
    // argument. The calls hold w and b by reference and must run while both are in scope.
    struct Case {
        const char* name;
        std::function<int()> call;
        uint32_t error;
    } cases[] = {
        {"null source", [&] { return multiByteToWideChar(CP_1252, 0, nullptr, 3, w, 8); }, ERROR_INVALID_PARAMETER},
        {"empty source", [&] { return multiByteToWideChar(CP_1252, 0, "abc", 0, w, 8); }, ERROR_INVALID_PARAMETER},
        {"length below -1", [&] { return multiByteToWideChar(CP_1252, 0, "abc", -2, w, 8); }, ERROR_INVALID_PARAMETER},
        {"negative capacity", [&] { return multiByteToWideChar(CP_1252, 0, "abc", 3, w, -1); }, ERROR_INVALID_PARAMETER},
        {"no buffer", [&] { return multiByteToWideChar(CP_1252, 0, "abc", 3, nullptr, 8); }, ERROR_INVALID_PARAMETER},
        {"unknown page", [&] { return multiByteToWideChar(77777, 0, "abc", 3, w, 8); }, ERROR_INVALID_PARAMETER},
        {"UTF-16 is no byte page", [&] { return multiByteToWideChar(1200, 0, "abc", 3, w, 8); }, ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return multiByteToWideChar(CP_1252, 0x4000, "abc", 3, w, 8); }, ERROR_INVALID_FLAGS},
        {"wide null source", [&] { return wideCharToMultiByte(CP_UTF8, 0, nullptr, -1, b, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide empty source", [&] { return wideCharToMultiByte(CP_1252, 0, u"abc", 0, b, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide no buffer", [&] { return wideCharToMultiByte(CP_1252, 0, u"abc", 3, nullptr, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide unknown page", [&] { return wideCharToMultiByte(77777, 0, u"abc", 3, b, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"wide unknown flag", [&] { return wideCharToMultiByte(CP_1252, 0x1, u"abc", 3, b, 8, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Many rows expect the same code, so without the reset a row could pass on the error of
        // the row before.
        setLastError(0);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(getLastError(), c.error);
    }
    EXPECT_TRUE(isValidCodePage(CP_ACP));
    EXPECT_TRUE(isValidCodePage(932));
    EXPECT_TRUE(isValidCodePage(52936));
    EXPECT_FALSE(isValidCodePage(1200));
    EXPECT_FALSE(isValidCodePage(77777));
    EXPECT_EQ(ansiCodePage(), 1252u);
}

TEST(Utf8, InvalidSequencesGiveOneReplacementEachOrFailWithTheFlag)
{
    // A sequence cut short gives one replacement for the part that was still possible: E2 82
    // before "a" becomes one U+FFFD. Where the second byte is already impossible, as in E0 80 80,
    // ED A0 80 or F4 90 80 80, every byte gets its own.
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"lone trail", "a\x80z", u"a\uFFFDz"},
        {"overlong two", "\xC0\x80", u"\uFFFD\uFFFD"},
        {"overlong three", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"cut three", "\xE2\x82" "a", u"\uFFFDa"},
        {"cut four at end", "\xF0\x9F\x98", u"\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"FF", "\xFF", u"\uFFFD"},
        {"valid four", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWide(CP_UTF8, c.bytes), c.expected);
        // No valid row contains U+FFFD itself, so finding it in the expected text marks the input
        // as invalid. With the flag, such input must fail as a whole instead of being repaired.
        bool valid = c.expected.find(u'\uFFFD') == std::u16string::npos;
        char16_t w[16];
        setLastError(0);
        int n = multiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()), w, 16);
        EXPECT_EQ(n, valid ? static_cast<int>(c.expected.size()) : 0);
        EXPECT_EQ(getLastError(), valid ? 0u : ERROR_NO_UNICODE_TRANSLATION);
    }
}

TEST(Utf8, LoneSurrogatesBecomeReplacementOrFail)
{
    // The literal is split because "b" is a hex digit and would become part of the escape. EF BF
    // BD is U+FFFD in UTF-8.
    EXPECT_EQ(toBytes(CP_UTF8, u"a\xDC00" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(toBytes(CP_UTF8, u"\xD800"), "\xEF\xBF\xBD");
    char b[16];
    setLastError(0);
    EXPECT_EQ(wideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, b, 16, nullptr, nullptr), 0);
    EXPECT_EQ(getLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // UTF-8 can hold e-acute, so the "#" on offer must stay unused and the flag must come back
    // false.
    bool used = true;
    EXPECT_EQ(toBytes(CP_UTF8, u"\u00E9", 0, &used, "#"), "\xC3\xA9");
    EXPECT_FALSE(used);
}

TEST(Utf8, AgreesWithIconvOverTheWholeRange)
{
    std::u16string all;
    // Takes every code point of the basic plane except 0, then every 97th above it, which keeps
    // the text short while still reaching all the higher planes.
    for (char32_t cp = 1; cp < 0x110000; cp += (cp < 0x10000 ? 1 : 97)) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp < 0x10000) {
            all += static_cast<char16_t>(cp);
        } else {
            // Splits the 20 bits left after taking off 0x10000 into two halves of ten. The second
            // sample beyond the basic plane, U+10061, leaves 0x61 and becomes D800 DC61.
            all += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            all += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    std::string utf8 = toBytes(CP_UTF8, all);
    auto ref = viaIconv("UTF-8", "UTF-16LE", unitsAsBytes(all));
    ASSERT_TRUE(ref);
    // Compared as a bool, since EXPECT_EQ would print both huge texts on a mismatch.
    EXPECT_TRUE(utf8 == *ref);
    EXPECT_TRUE(toWide(CP_UTF8, utf8) == all);
}

// Each multi-byte page against iconv's own conversion of the same text.
TEST(MultiBytePages, RoundTripAndAgreeWithIconv)
{
    // Each text must lie wholly within its page, because the test expects no default character and
    // an exact round trip.
    struct Case {
        uint32_t cp;
        const char* iconvName;
        std::u16string text;
    } cases[] = {
        {932, "CP932", u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 abc \uFF76"},
        {936, "CP936", u"\u4E2D\u6587\u6587\u672C abc"},
        {949, "CP949", u"\uD55C\uAD6D\uC5B4 abc"},
        {950, "CP950", u"\u7E41\u9AD4\u4E2D\u6587 abc"},
        {50220, "ISO-2022-JP", u"abc\u65E5\u672Cdef"},
        {51932, "EUC-JP", u"\u65E5\u672C\u8A9E abc"},
        {CP_UTF7, "UTF-7", u"Hi \u00E9\u65E5 +"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cp);
        bool used = true;
        std::string bytes = toBytes(c.cp, c.text, 0, &used);
        EXPECT_FALSE(used);
        auto ref = viaIconv(c.iconvName, "UTF-16LE", unitsAsBytes(c.text));
        ASSERT_TRUE(ref);
        // The bytes must match exactly, so for ISO-2022-JP and UTF-7 the mode switches have to
        // stand in the same places as in iconv's output, closing ones included.
        EXPECT_EQ(bytes, *ref);
        EXPECT_EQ(toWide(c.cp, bytes), c.text);
    }
}

TEST(MultiBytePages, UnheldAndInvalidCharacters)
{
    bool used = false;
    EXPECT_EQ(toBytes(932, u"a\u0394\u00E9b", 0, &used), "a\x83\xA2?b"); // Greek is held, e-acute not
    EXPECT_TRUE(used);
    // The default character may itself be a double-byte one, and both of its bytes are written.
    EXPECT_EQ(toBytes(932, u"\u00E9", 0, &used, "\x81\x45"), "\x81\x45");
    // ISO-2022-JP goes back to ASCII before the default character.
    EXPECT_EQ(toBytes(50220, u"\u65E5\u00E9"), "\x1B$BF|\x1B(B?");

    EXPECT_EQ(toWide(932, "a\x82"), u"a?");           // lead byte at the end
    // FF is replaced alone and the "a" after it survives, so an invalid byte does not swallow its
    // neighbour. These pages replace with "?", where UTF-8 uses U+FFFD.
    EXPECT_EQ(toWide(936, "\xFF" "a"), u"?a");
    char16_t w[8];
    setLastError(0);
    EXPECT_EQ(multiByteToWideChar(932, MB_ERR_INVALID_CHARS, "a\x82", 2, w, 8), 0);
    EXPECT_EQ(getLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(MultiBytePages, HzFramesGbPairs)
{
    // In the first row "~{" opens the frame, VP and ND give one character each, "~}" closes it,
    // "~~" is one tilde, and a tilde before a line feed vanishes with it. D6 D0 is the pair VP
    // with the high bits set; HZ is a 7-bit form, so each of those bytes becomes "?".
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"tilde and continuation", "~{VPND~}~~x~\nA", u"\u4E2D\u6587~xA"},
        {"unclosed frame", "~{VP", u"\u4E2D"},
        {"cut pair at end", "~{V", u"?"},
        {"high byte", "a\xD6\xD0", u"a??"},
        {"bare tilde", "~x", u"?x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWide(52936, c.bytes), c.text);
    }
    // A plain tilde is doubled so that it cannot be read as a frame mark. The Hangul syllable is
    // not in the GB set and becomes "?" outside the frame.
    EXPECT_EQ(toBytes(52936, u"a~\u4E2D\u6587b\uD55C"), "a~~~{VPND~}b?");
}

// Outside bytes of any shape: no crash, and the size pass always matches
// the conversion itself.
TEST(Conversion, ArbitraryBytesNeverBreakTheSizeRules)
{
    // A fixed seed gives the same inputs on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const uint32_t pages[] = {CP_1252, CP_UTF8, CP_UTF7, 932, 936, 949, 950, 50220, 51932, 52936};
    for (uint32_t cp : pages) {
        SCOPED_TRACE(cp);
        for (int round = 0; round < 200; ++round) {
            // At least one byte, because a source length of 0 is an error of its own.
            std::string bytes(1 + rng() % 24, '\0');
            // Odd rounds take any byte. Even rounds draw from 11 bytes that open, close or break
            // sequences in these pages, which random bytes would seldom line up.
            for (char& ch : bytes)
                ch = static_cast<char>(round % 2 ? rng() % 256 : "~{}\x1B$B(\x81\x82\xA1\xE0"[rng() % 11]);
            std::u16string wide = toWide(cp, bytes);
            // An empty result would mean that the size pass answered 0, as a failed call does.
            // toWide itself compares the two counts.
            ASSERT_FALSE(wide.empty());
            std::u16string units(1 + rng() % 12, u'\0');
            // About half the units stay below 0x300, where more pages have characters. The rest
            // come from the whole range and may be lone surrogates.
            for (char16_t& u : units)
                u = static_cast<char16_t>(rng() % 2 ? rng() % 0x10000 : rng() % 0x300);
            std::string back = toBytes(cp, units);
            ASSERT_FALSE(back.empty());
        }
    }
}

TEST(OsBoundary, AnsiAndUtf8)
{
    struct Case {
        const char* name;
        std::string ansi;
        std::string utf8;
    } cases[] = {
        {"ascii", "plain.txt", "plain.txt"},
        {"accents", "caf\xE9", "caf\xC3\xA9"},
        {"euro and quotes", "\x80\x93\x94", "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D"},
        {"C1 of the table", "\x81\x9D", "\xC2\x81\xC2\x9D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ansiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi);
    }
    // These go one way only, since a "?" does not tell which character it replaced. The last row
    // gives its length because a plain literal would end at the zero, which has to pass through
    // like any other character.
    struct Lossy {
        std::string utf8;
        std::string ansi;
    } lossy[] = {
        {"\xCE\x94x", "?x"},               // Greek
        {"\xF0\x9F\x98\x80", "?"},         // one character beyond the BMP
        {"a\xFF" "b", "a?b"},              // not UTF-8
        {"\xE2\x82", "?"},                 // cut short
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Lossy& c : lossy)
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi);
}

TEST(OsBoundary, Utf16PathsRoundTrip)
{
    // The last text holds a lone unit from the range that stands for raw bytes, and it must
    // survive the trip through UTF-8.
    std::u16string wide[] = {u"", u"C:\\Books\\caf\u00E9.prc", u"\u65E5\u672C/\U0001F600.txt", u"a\xDC80z"};
    for (const auto& w : wide)
        EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(w)), w);
    // The last four names are not valid UTF-8. A file name on Linux can be any bytes, so they must
    // come back unchanged for the file to be found again.
    std::string names[] = {"plain", "caf\xC3\xA9", "latin1 caf\xE9", "\xED\xA0\x80", "\xC0\xAF", "\xF0\x9F\x98"};
    for (const auto& n : names)
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(n)), n);
    // A byte that is not valid UTF-8 travels as 0xDC00 plus its value: E9 becomes DCE9.
    EXPECT_EQ(utf8ToUtf16("caf\xE9"), u"caf\xDCE9");
    // D800 lies outside that range and stands for no byte, so it turns into U+FFFD and is lost.
    // That is why it is not among the round-trip texts above.
    EXPECT_EQ(utf16ToUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");
}

} // namespace
