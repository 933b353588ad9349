// 1252 <-> UTF-16 against the first version of the conversion, kept here as
// the reference: the same units, bytes, counts and default-character flag for
// random text (held and unheld characters, surrogates, combining marks) under
// every flag combination, into buffers of every size around the result.
#include "platform/system/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace platform;

namespace {

// ---- the reference: each unit looked up through the table's loop, marks
// composed into a copy first, then encoded through a counting sink.

constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns the 1252 byte for a unit, or -1 when there is none. Units below 0x80 and from 0xA0 to
// 0xFF are their own byte; the rest are searched for in kHigh, where index i stands for byte 0x80
// + i. So 0x20AC at index 0 gives 0x80, and 0x0178 at index 31 gives 0x9F. The table holds 0x0081
// as itself, so that unit encodes, while 0x0080 is not in it and gives -1.
int referenceByteOf(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == unit)
            return 0x80 + i;
    return -1;
}

// Returns the single character for a base and its mark, or 0 when the pair has none. The position
// of the base in bases picks the entry in results, so both strings must keep the same order and
// length. For 'e' and 0x0301 the base is at index 7 and results[7] is 0x00E9.
char16_t referenceCompose(char16_t base, char16_t mark)
{
    struct Rule {
        char16_t mark;
        const char* bases;
        const char16_t* results;
    };
    static const Rule rules[] = {
        {0x0300, "AEIOUaeiou", u"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"},
        {0x0301, "AEIOUYaeiouy", u"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"},
        {0x0302, "AEIOUaeiou", u"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB"},
        {0x0303, "ANOano", u"\u00C3\u00D1\u00D5\u00E3\u00F1\u00F5"},
        {0x0308, "AEIOUYaeiouy", u"\u00C4\u00CB\u00CF\u00D6\u00DC\u0178\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF"},
        {0x030A, "Aa", u"\u00C5\u00E5"},
        {0x030C, "SZsz", u"\u0160\u017D\u0161\u017E"},
        {0x0327, "Cc", u"\u00C7\u00E7"},
    };
    // The lookup below narrows the base to a char. Without this test 0x0141 would be cut to 0x41
    // and composed as if it were 'A'.
    if (base >= 0x80)
        return 0;
    for (const Rule& r : rules) {
        if (r.mark != mark)
            continue;
        const char* p = std::strchr(r.bases, static_cast<char>(base));
        // strchr also finds the terminating null, so for a base of 0 a non-null p does not mean
        // that a base was found.
        return p && base != 0 ? r.results[p - r.bases] : 0;
    }
    return 0;
}

bool isMark(char16_t u) { return u >= 0x0300 && u <= 0x036F; }

struct Encoded {
    std::string bytes;
    bool usedDefault = false;
};

// Works in two passes: under WC_COMPOSITECHECK the text is first rewritten pair by pair into s,
// then each unit of s becomes one byte or the default character. WC_DISCARDNS and WC_DEFAULTCHAR
// are looked at only inside the first pass, so without WC_COMPOSITECHECK they change nothing.
Encoded referenceEncode(const std::u16string& text, uint32_t flags, char defaultChar)
{
    std::u16string s;
    if (flags & WC_COMPOSITECHECK) {
        for (size_t i = 0; i < text.size(); ++i) {
            // A mark joins only the unit directly before it, and only if that is not a mark too.
            // In e, 0x0301, 0x0302 the first two become 0x00E9, and 0x0302 goes on alone to end as
            // a default character.
            if (i + 1 < text.size() && isMark(text[i + 1]) && !isMark(text[i])) {
                if (char16_t c = referenceCompose(text[i], text[i + 1])) {
                    s += c;
                    ++i;
                    continue;
                }
                if (flags & WC_DISCARDNS) {
                    s += text[i];
                    ++i;
                    continue;
                }
                // The pair becomes one 0xFFFF, which 1252 does not hold, so the second pass writes
                // a single default character for both. With neither flag set the base is kept and
                // the mark alone turns into the default.
                if (flags & WC_DEFAULTCHAR) {
                    s += char16_t(0xFFFF);
                    ++i;
                    continue;
                }
            }
            s += text[i];
        }
    } else {
        s = text;
    }
    Encoded e;
    for (size_t i = 0; i < s.size(); ++i) {
        int b = referenceByteOf(s[i]);
        if (b >= 0) {
            e.bytes += char(b);
            continue;
        }
        // A surrogate pair is one character and gives one default character; a surrogate without
        // its partner gives one of its own.
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            ++i;
        e.bytes += defaultChar;
        e.usedDefault = true;
    }
    return e;
}

// ---- random text: mostly 1252 characters, with the units around them.

// Mode 0: only held units, long stretches the vector code takes whole;
// mode 1: with the C1 range, most of which 1252 lacks; mode 2: anything.
char16_t randomUnit(std::mt19937& random, int mode)
{
    if (mode < 2) {
        switch (random() % 5) {
        case 0: return kHigh[random() % 32];
        case 1: return char16_t(0xA0 + random() % 0x60);
        case 2: return mode == 1 ? char16_t(0x80 + random() % 0x20) : u'a';
        default: return char16_t(random() % 0x80);
        }
    }
    switch (random() % 10) {
    case 0: return kHigh[random() % 32];
    case 1: return char16_t(0x0300 + random() % 0x70);        // combining marks
    case 2: return char16_t(0xD800 + random() % 0x800);       // surrogates
    case 3: return char16_t(random() % 0x10000);
    case 4: return char16_t(0x2000 + random() % 0x200);       // near the quotes
    case 5: return char16_t(random() % 0x300);
    // The literal has 24 characters, so the modulus leaves out its terminating null. Letters here
    // and marks from case 1 give the pairs that composition needs.
    default: return char16_t("AEIOUYaeiouyCcSsZzNn x\r\n"[random() % 24]);
    }
}

// The seed is fixed, so a failing round, named by the trace, comes up again on the next run.
TEST(Cp1252Differential, EncodingAgreesWithTheReference)
{
    std::mt19937 random(31);
    const uint32_t flagSets[] = {0, WC_COMPOSITECHECK, WC_COMPOSITECHECK | WC_DISCARDNS,
                                 WC_COMPOSITECHECK | WC_DEFAULTCHAR, WC_NO_BEST_FIT_CHARS};
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        std::u16string text(1 + random() % 100, u'\0');
        for (auto& u : text)
            u = randomUnit(random, round % 3);
        const uint32_t flags = flagSets[random() % 5];
        const char* defaultChar = round % 3 == 0 ? "#" : nullptr;
        const Encoded expected = referenceEncode(text, flags, defaultChar ? '#' : '?');
        const int n = static_cast<int>(text.size());
        // No unit yields more than one byte, so n + 3 and n are large enough for every text. The
        // last size is the exact fit, where one byte too many would not go in.
        for (int room : {n + 3, n, int(expected.bytes.size())}) {
            std::string out(static_cast<size_t>(room), '\x01');
            // Starts as the opposite of the expected answer, so the check below passes only if the
            // call writes the flag, for false as well as for true.
            bool used = !expected.usedDefault;
            int written = wideCharToMultiByte(CP_1252, flags, text.data(), n, out.data(), room, defaultChar, &used);
            if (expected.bytes.empty()) {
                EXPECT_EQ(written, 0);
                continue;
            }
            ASSERT_EQ(written, int(expected.bytes.size())) << "room " << room;
            EXPECT_EQ(out.substr(0, size_t(written)), expected.bytes);
            EXPECT_EQ(used, expected.usedDefault);
        }
        // The size query tells the same count.
        EXPECT_EQ(wideCharToMultiByte(CP_1252, flags, text.data(), n, nullptr, 0, defaultChar, nullptr),
                  int(expected.bytes.size()));
    }
}

TEST(Cp1252Differential, DecodingAgreesWithTheReferenceAtEveryRoom)
{
    std::mt19937 random(8);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(1 + random() % 100, '\0');
        for (auto& b : bytes)
            b = char(random());
        // Each byte gives exactly one unit. The loop reads the bytes as unsigned char, because a
        // signed one from 0x80 up would be negative and miss the kHigh range.
        std::u16string expected;
        for (unsigned char b : bytes)
            expected += b >= 0x80 && b <= 0x9F ? kHigh[b - 0x80] : char16_t(b);
        const int n = static_cast<int>(bytes.size());
        // Tries one unit too few, the exact size and one to spare. With a single byte the loop
        // starts at 1, since a size of 0 asks for the length instead of converting.
        for (int room = std::max(n - 1, 1); room <= n + 1; ++room) {
            std::u16string out(static_cast<size_t>(room), u'\x01');
            int written = multiByteToWideChar(CP_1252, 0, bytes.data(), n, out.data(), room);
            // A buffer that is too small fails as a whole: the result is 0, not the count of units
            // that fitted.
            if (room < n) {
                EXPECT_EQ(written, 0);
                continue;
            }
            ASSERT_EQ(written, n);
            EXPECT_EQ(out.substr(0, size_t(n)), expected);
        }
    }
}

} // namespace
