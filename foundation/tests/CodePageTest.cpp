// Code pages 65020 and 20105 checked against their exact tables, the size
// rules of the conversions, multi-byte decoding, lead-byte tables and the
// Windows-1252 character classes.
#include "foundation/text/CharTables.h"
#include "foundation/text/CodePage.h"
#include "foundation/text/LeadByteTable.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace foundation;

namespace {

// Checks the code page conversions in both directions, the lead-byte counts and the character
// table against values written out by hand. toWide and toBytes each call the converter twice: once
// without a buffer to get the size, then again to fill a buffer of that size. The converter
// returns true when it failed or could only report a size, and false when it wrote the result.
// Sizes are in bytes on both sides, so UTF-16 lengths are halved or doubled around the calls.
std::u16string toWide(const std::vector<uint8_t>& in, int32_t codePage)
{
    int32_t size = 0;
    EXPECT_TRUE(multiByteToWide(in.data(), static_cast<int32_t>(in.size()), codePage, nullptr, size));
    std::u16string out(static_cast<size_t>(size / 2), u'\0');
    EXPECT_FALSE(multiByteToWide(in.data(), static_cast<int32_t>(in.size()), codePage, out.data(), size));
    out.resize(static_cast<size_t>(size / 2));
    return out;
}

// The size left by the first call becomes both the length of the vector and the capacity given to
// the second call.
std::vector<uint8_t> toBytes(const std::u16string& in, int32_t codePage)
{
    int32_t size = 0;
    const int32_t inBytes = static_cast<int32_t>(in.size() * 2);
    EXPECT_TRUE(wideToMultiByte(in.data(), inBytes, codePage, nullptr, size));
    std::vector<uint8_t> out(static_cast<size_t>(size));
    EXPECT_FALSE(wideToMultiByte(in.data(), inBytes, codePage, out.data(), size));
    out.resize(static_cast<size_t>(size));
    return out;
}

// The books' page written out once more, independently of the code's table.
char16_t expectedBookUnit(uint8_t b)
{
    // Lists only the bytes from 0x80 to 0x9F that have a character of their own. The rest of that
    // range gives 0x2593, as 0x88 does, while 0xA0 never reaches the map and stays 0xA0.
    static const std::map<uint8_t, char16_t> high = {
        {0x80, 0x2190}, {0x81, 0x2191}, {0x82, 0x2192}, {0x83, 0x2193}, {0x84, 0x201C}, {0x85, 0x201D},
        {0x86, 0x2022}, {0x87, 0x2002}, {0x8E, 0x0152}, {0x9E, 0x0153}, {0x9F, 0x20AC},
    };
    if (b < 0x80 || b > 0x9F)
        return b;
    auto it = high.find(b);
    return it == high.end() ? char16_t(0x2593) : it->second;
}

} // namespace

TEST(BookCodePage, PartExamples)
{
    EXPECT_EQ(toWide({0x80, 0x9F, 0x41}, CODE_PAGE_BOOK), (std::u16string{0x2190, 0x20AC, 0x0041}));
    EXPECT_EQ(toBytes({0x2190, 0x201C, 0x2022, 0x0152, 0x00E9}, CODE_PAGE_BOOK),
              (std::vector<uint8_t>{0x80, 0x84, 0x86, 0x8E, 0xE9}));
    // The non-breaking hyphen 0x2011 falls back to a plain hyphen, and units without a place on
    // the page become a space. 0x0085 is one of those, since byte 0x85 stands for 0x201D here.
    EXPECT_EQ(toBytes({0x2011, 0x0394, 0x0085}, CODE_PAGE_BOOK), (std::vector<uint8_t>{0x2D, 0x20, 0x20}));
}

TEST(BookCodePage, EveryByteAndEveryUnitAgainstTheTable)
{
    std::vector<uint8_t> all(256);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<uint8_t>(b);
    std::u16string wide = toWide(all, CODE_PAGE_BOOK);
    ASSERT_EQ(wide.size(), 256u);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(wide[b], expectedBookUnit(static_cast<uint8_t>(b))) << b;

    // Encoding is not a plain inverse of decoding. 0x2011 has a byte though no byte decodes to it,
    // and of the many bytes that decode to 0x2593 only 0x89 is produced.
    const std::map<char16_t, uint8_t> pairs = {
        {0x0152, 0x8E}, {0x0153, 0x9E}, {0x2002, 0x87}, {0x2011, 0x2D}, {0x201C, 0x84}, {0x201D, 0x85}, {0x2022, 0x86},
        {0x20AC, 0x9F}, {0x2190, 0x80}, {0x2191, 0x81}, {0x2192, 0x82}, {0x2193, 0x83}, {0x2593, 0x89},
    };
    // Surrogates are included, and even 0xDBFF followed by 0xDC00 must give two separate bytes.
    // One byte for each unit is what makes back[u] the answer for unit u.
    std::u16string units(0x10000, u'\0');
    for (uint32_t u = 0; u < 0x10000; ++u)
        units[u] = static_cast<char16_t>(u);
    std::vector<uint8_t> back = toBytes(units, CODE_PAGE_BOOK);
    ASSERT_EQ(back.size(), 0x10000u);
    for (uint32_t u = 0; u < 0x10000; ++u) {
        uint8_t expected = 0x20;
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            expected = static_cast<uint8_t>(u);
        else if (auto it = pairs.find(static_cast<char16_t>(u)); it != pairs.end())
            expected = it->second;
        ASSERT_EQ(back[u], expected) << std::hex << u;
    }
}

TEST(BookCodePage, Cp1252Translation)
{
    // Entry i belongs to byte 0x80 + i. The euro at 0x80 moves to 0x9F, its place on the books'
    // page, 0x8A (S with caron) is reduced to a plain S, and 0x81 becomes a space.
    const uint8_t expectedHigh[32] = {0x9F, 0x20, 0x2C, 0x66, 0x20, 0x20, 0x20, 0x20, 0x5E, 0x20, 0x53,
                                      0x7B, 0x8E, 0x20, 0x5A, 0x20, 0x20, 0x60, 0x27, 0x84, 0x85, 0xB7,
                                      0xAD, 0xAF, 0x7E, 0x20, 0x73, 0x7D, 0x9E, 0x20, 0x7A, 0x59};
    uint8_t bytes[256];
    for (int b = 0; b < 256; ++b)
        bytes[b] = static_cast<uint8_t>(b);
    translateBytes(bytes, bytes, 256, CP1252_TO_BOOK); // in place
    for (int b = 0; b < 256; ++b) {
        uint8_t expected = (b >= 0x80 && b <= 0x9F) ? expectedHigh[b - 0x80] : static_cast<uint8_t>(b);
        EXPECT_EQ(bytes[b], expected) << b;
    }
}

TEST(AsciiCodePage, KeepsTheLowSevenBits)
{
    // Bytes are masked with 0x7F, not replaced by a substitute: 0xE9 loses its top bit and becomes
    // 0x69, and 0x80 becomes a zero unit.
    EXPECT_EQ(toWide({0xE9, 0x41, 0x80}, CODE_PAGE_ASCII7), (std::u16string{0x69, 0x41, 0x00}));
    EXPECT_EQ(toBytes({0x00E9, 0x20E9, 0x7F, 0xFFFF}, CODE_PAGE_ASCII7), (std::vector<uint8_t>{0x69, 0x69, 0x7F, 0x7F}));
}

TEST(ConversionSizes, NeededSizeIsReportedOnFailure)
{
    const uint8_t three[3] = {'a', 'b', 'c'};
    char16_t out[8];
    // size is the capacity in bytes passed in, reported the value the call must leave there. Three
    // characters need 6 bytes of UTF-16, so reported is 6 whether the buffer is absent, short,
    // exact or larger.
    const struct {
        const char* name;
        int32_t codePage;
        bool withBuffer;
        int32_t size;
        bool failed;
        int32_t reported;
    } cases[] = {
        {"65020 into 4 bytes", CODE_PAGE_BOOK, true, 4, true, 6},
        {"65020 size pass", CODE_PAGE_BOOK, false, 0, true, 6},
        {"65020 exact", CODE_PAGE_BOOK, true, 6, false, 6},
        {"20105 roomy", CODE_PAGE_ASCII7, true, 16, false, 6},
        {"1252 size pass", 1252, false, 0, true, 6},
        {"1252 into 4 bytes", 1252, true, 4, true, 6},
        {"1252 exact", 1252, true, 6, false, 6},
        {"no page means ANSI", -1, true, 16, false, 6},
    };
    for (const auto& c : cases) {
        int32_t size = c.size;
        EXPECT_EQ(multiByteToWide(three, 3, c.codePage, c.withBuffer ? out : nullptr, size), c.failed) << c.name;
        EXPECT_EQ(size, c.reported) << c.name;
    }

    const char16_t units[2] = {u'a', u'\u20AC'};
    uint8_t bytes[4];
    int32_t size = 1;
    // The 4 is the input length in bytes, so two units. One byte of room is too little for the
    // result, and the call fails but raises size to 2.
    EXPECT_TRUE(wideToMultiByte(units, 4, CODE_PAGE_BOOK, bytes, size));
    EXPECT_EQ(size, 2);
    size = 0;
    EXPECT_TRUE(wideToMultiByte(units, 4, 1252, nullptr, size));
    EXPECT_EQ(size, 2);
    EXPECT_FALSE(wideToMultiByte(units, 4, 1252, bytes, size));
    EXPECT_EQ(bytes[1], 0x80);

    size = 8;
    // Zero input length counts as success and sets size to 0, even though the capacity passed in
    // was 8.
    EXPECT_FALSE(multiByteToWide(three, 0, 1252, out, size)); // nothing to convert
    EXPECT_EQ(size, 0);
    size = 8;
    EXPECT_TRUE(multiByteToWide(nullptr, 3, 1252, out, size));
}

TEST(MultiByte, DecodeMbcsChar)
{
    // A two-byte value is the lead byte times 256 plus the trail byte, so 0x82, 0xA0 on 932 gives
    // 0x82A0. A lead byte without its trail fails, as does empty input. UTF-8 is not assembled
    // here: 0xC3 comes back alone with width 1, although the lead-byte table counts trail bytes
    // for page 65001.
    const struct {
        int32_t codePage;
        std::vector<uint8_t> bytes;
        bool ok;
        int32_t width;
        uint32_t value;
    } cases[] = {
        {932, {0x82, 0xA0}, true, 2, 0x82A0},
        {932, {0x82}, false, 0, 0},
        {932, {0xA0, 0x41}, true, 1, 0xA0},
        {932, {0xFD, 0x41}, true, 1, 0xFD},
        {936, {0xA0, 0xA1}, true, 1, 0xA0},
        {936, {0xA1, 0xA1}, true, 2, 0xA1A1},
        {950, {0x80, 0x40}, true, 1, 0x80},
        {950, {0x81, 0x40}, true, 2, 0x8140},
        {950, {0xFF, 0x40}, true, 1, 0xFF},
        {1252, {0x82, 0xA0}, true, 1, 0x82},
        {65001, {0xC3, 0xA9}, true, 1, 0xC3},
        {932, {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        int32_t width = 0;
        uint32_t value = 0;
        EXPECT_EQ(decodeMbcsChar(c.codePage, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), width, value), c.ok)
            << c.codePage;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.codePage;
            EXPECT_EQ(value, c.value) << c.codePage;
        }
    }
    EXPECT_EQ(maxCharBytes(932), 2);
    EXPECT_EQ(maxCharBytes(936), 2);
    EXPECT_EQ(maxCharBytes(950), 2);
    EXPECT_EQ(maxCharBytes(949), 1);
    EXPECT_EQ(maxCharBytes(1252), 1);
}

TEST(MultiByte, LeadByteTable)
{
    // The bytes lie on both sides of each range limit. On 65001, 0xDF announces one more byte and
    // 0xE0 two. On 932 the lead bytes form two ranges, with single bytes from 0xA0 to 0xDF between
    // them.
    const struct {
        int32_t codePage;
        std::vector<std::pair<int, int>> expected; // byte, trail count
    } cases[] = {
        {65001, {{0x7F, 0}, {0xBF, 0}, {0xC0, 1}, {0xDF, 1}, {0xE0, 2}, {0xEF, 2}, {0xF0, 3}, {0xFE, 3}, {0xFF, 0}}},
        {932, {{0x80, 0}, {0x81, 1}, {0x9F, 1}, {0xA0, 0}, {0xDF, 0}, {0xE0, 1}, {0xFC, 1}, {0xFD, 0}, {0xFF, 0}}},
        {936, {{0xA0, 0}, {0xA1, 1}, {0xFE, 1}, {0xFF, 0}}},
        {950, {{0x80, 0}, {0x81, 1}, {0xFE, 1}, {0xFF, 0}}},
    };
    for (const auto& c : cases) {
        LeadByteTable t(c.codePage);
        EXPECT_EQ(t.codePage(), c.codePage);
        for (auto [b, n] : c.expected)
            EXPECT_EQ(t.trailBytes(static_cast<uint8_t>(b)), n) << c.codePage << " " << b;
    }
    LeadByteTable t(65001);
    // Only the change from 65001 to 1252 starts with nonzero counts, so 65001 has to be loaded
    // first for this loop to prove the clearing.
    for (int32_t page : {1252, -1, 949}) {
        t.setCodePage(page); // refilling clears what the last page set
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(t.trailBytes(static_cast<uint8_t>(b)), 0) << page << " " << b;
    }
}

TEST(MultiByte, CompareSignedBytes)
{
    EXPECT_EQ(compareSignedBytes("abc", "abc", 3), 0);
    EXPECT_LT(compareSignedBytes("abc", "abd", 3), 0);
    // The result is the difference of the two bytes, here -255. Read as unsigned, 0x80 would be
    // the larger one and the sign would flip.
    EXPECT_EQ(compareSignedBytes("\x80", "\x7F", 1), -128 - 127); // as signed chars
    EXPECT_EQ(compareSignedBytes("ab", "xy", 0), 0);
}

TEST(Cp1252CharInfo, ExamplesAndRules)
{
    EXPECT_EQ(charLetterClass(0x59), LETTER_CLASS_VOWEL);
    EXPECT_EQ(charCategory(0x35), CHAR_CATEGORY_DECIMAL_DIGIT);
    EXPECT_EQ(charToLower(0xC9), 0xE9);
    EXPECT_EQ(CP1252_CHAR_INFO[0xB5].upper, 0x039C);
    EXPECT_EQ(CP1252_CHAR_INFO[0xB5].base, 0x03BC);
    // 0xAA is a lower-case letter by category but neither vowel nor consonant by letter class, so
    // one cannot be derived from the other.
    EXPECT_EQ(charCategory(0xAA), CHAR_CATEGORY_LOWER_LETTER);
    EXPECT_EQ(charLetterClass(0xAA), LETTER_CLASS_OTHER);
    EXPECT_EQ(charLetterClass(0xBA), LETTER_CLASS_OTHER);

    // The base drops accents and turns raised digits into plain ones, while the cedilla 0xB8
    // becomes a space. Letters such as 0xC6 and 0xDF stay themselves.
    const std::map<int, int> bases = {
        {0xC0, 'A'}, {0xC5, 'A'}, {0xE7, 'c'}, {0x8A, 'S'}, {0x9F, 'Y'}, {0xAA, 'a'}, {0xBA, 'o'}, {0xB2, '2'},
        {0xB3, '3'}, {0xB9, '1'}, {0xA0, 0x20}, {0xB8, 0x20}, {0xC6, 0xC6}, {0xD0, 0xD0}, {0xD8, 0xD8},
        {0xDE, 0xDE}, {0xDF, 0xDF}, {'z', 'z'}, {0xFF, 'y'},
    };
    for (auto [b, base] : bases)
        EXPECT_EQ(CP1252_CHAR_INFO[b].base, base) << std::hex << b;

    std::set<int> vowels, consonants, punctuation;
    for (const char* v = "AEIOUYaeiouy"; *v; ++v)
        vowels.insert(*v);
    // From 0xC0 to 0xDD only capitals are listed; adding 0x20 gives the small letter, so 0xC9 also
    // enters 0xE9. The last four have no partner at that distance and are named one by one.
    for (int b : {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD2,
                  0xD3, 0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0x8C, 0x9C, 0x9F, 0xFF})
        vowels.insert(b), vowels.insert(b >= 0xC0 && b <= 0xDD ? b + 0x20 : b);
    // The range from A to z also covers six signs such as the bracket and the underscore, which
    // isalpha keeps out.
    for (int b = 'A'; b <= 'z'; ++b)
        if (std::isalpha(b) && !vowels.count(b))
            consonants.insert(b);
    for (int b : {0x83, 0x8A, 0x9A, 0x8E, 0x9E, 0xB5, 0xC7, 0xE7, 0xD0, 0xF0, 0xD1, 0xF1, 0xDE, 0xFE, 0xDF})
        consonants.insert(b);
    for (const char* p = "!\"#%&'()*,-./:;?[\\]_{}@"; *p; ++p)
        punctuation.insert(static_cast<uint8_t>(*p));
    for (int b : {0x82, 0x84, 0x85, 0x86, 0x87, 0x89, 0x8B, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x9B, 0xA1,
                  0xAB, 0xAD, 0xB7, 0xBB, 0xBF})
        punctuation.insert(b);

    for (int b = 0; b < 256; ++b) {
        // The sets share no byte, so the order of the branches does not matter. Digits, controls
        // and signs such as the dollar are in none of them and stay OTHER.
        int expected = LETTER_CLASS_OTHER;
        if (vowels.count(b))
            expected = LETTER_CLASS_VOWEL;
        else if (consonants.count(b))
            expected = LETTER_CLASS_CONSONANT;
        else if (punctuation.count(b))
            expected = LETTER_CLASS_PUNCTUATION;
        else if (b == 0x20 || b == 0xA0)
            expected = LETTER_CLASS_SPACE;
        EXPECT_EQ(charLetterClass(static_cast<uint8_t>(b)), expected) << std::hex << b;

        // Letters are upper or lower case, and case partners point at each other.
        const CharInfo& info = CP1252_CHAR_INFO[b];
        if (expected == LETTER_CLASS_VOWEL || expected == LETTER_CLASS_CONSONANT) {
            int category = charCategory(static_cast<uint8_t>(b));
            EXPECT_TRUE(category == CHAR_CATEGORY_UPPER_LETTER || category == CHAR_CATEGORY_LOWER_LETTER) << b;
            // The category decides which field must name the byte itself: upper for a capital,
            // lower for a small letter.
            EXPECT_EQ(category == CHAR_CATEGORY_UPPER_LETTER ? info.upper : info.lower, b) << std::hex << b;
        }
        // The limit keeps the index inside the 256 entries, because a partner may be a unit above
        // 0xFF.
        if (info.lower != b && info.lower < 0x100) {
            EXPECT_EQ(CP1252_CHAR_INFO[info.lower].upper, b) << std::hex << b;
        }
    }
    for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x00, 0x1F, 0x7F})
        EXPECT_EQ(charCategory(static_cast<uint8_t>(b)), CHAR_CATEGORY_CONTROL) << b;
}
