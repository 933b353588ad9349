// The searches of the web-content program: find, wildcard matching,
// balanced brackets, select-to-cursor and tag stripping, each case run on
// single-byte and on UTF-16 text. Results are selections; the cursor never
// moves.
#include "foundation/text/String.h"

#include "support/StringSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace foundation;
using stringtest::selectedAscii;

namespace {

// ASCII text as a single-byte or a UTF-16 String.
String make(bool wide, const std::string& ascii)
{
    if (!wide)
        return stringtest::narrow(ascii);
    // Copying char by char into 16-bit units is right for ASCII only; where char is signed, a byte
    // from 80 up would be widened to a wrong unit.
    return stringtest::wide(std::u16string(ascii.begin(), ascii.end()));
}

// Byte offsets of the ASCII text in either encoding.
int32_t at(bool wide, int32_t characters) { return wide ? characters * 2 : characters; }

// Positions are counted in characters so that one table serves both encodings; at() turns them
// into the byte offsets that String works with, doubling them for UTF-16.
struct SearchCase {
    const char* name;
    std::string text;
    std::string pattern;
    bool caseSensitive;
    int32_t cursor;       // in characters, -1 before the start
    std::string selected; // the selection afterwards
    int32_t start;        // where it starts, in characters
};

TEST(StringFind, SelectsTheFirstOccurrence)
{
    // In "ab ab" a cursor at 1 skips the first occurrence, so the match starts at 3. The last row
    // guards the folding range: '[' and '{' differ by 32 just as 'A' and 'a' do, so folding
    // without a check for A to Z would wrongly match them.
    const SearchCase cases[] = {
        {"after a false start", "aab", "ab", true, -1, "ab", 1},
        {"case folded", "xab", "AB", false, -1, "ab", 1},
        {"case kept", "xab", "AB", true, -1, "", 0},
        {"from the cursor", "ab ab", "ab", true, 1, "ab", 3},
        {"not found: empty at the cursor", "abcdef", "zz", true, 2, "", 2},
        {"pattern longer than the rest", "abc", "bcd", true, -1, "", 0},
        {"empty pattern", "abc", "", true, -1, "", 0},
        {"at the very end", "xyz", "yz", true, -1, "yz", 1},
        {"only A-Z fold", "[x", "{X", false, -1, "", 0},
    };
    for (bool wide : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? " (UTF-16)" : ""));
            String s = make(wide, c.text);
            String p = make(wide, c.pattern);
            if (c.cursor >= 0)
                s.setCursor(at(wide, c.cursor), 1);
            s.find(p, c.caseSensitive);
            EXPECT_EQ(selectedAscii(s), c.selected);
            EXPECT_EQ(s.rangeStart(), at(wide, c.start));
            // The search reports through the selection only; a cursor that was not set must still
            // read -1 afterwards.
            EXPECT_EQ(s.cursor(), c.cursor >= 0 ? at(wide, c.cursor) : -1);
            EXPECT_TRUE(p.isOk());
        }
}

TEST(StringFind, AStringWithAnErrorSearchesNothing)
{
    String s = make(false, "abc");
    String p = make(false, "b");
    // The selection is preset to end at 3 because a search that did run would select "b" and end
    // at 2. The unchanged end shows that find returned early.
    s.setRange(0, 3);
    s.errorCode = 7;
    s.find(p, true);
    EXPECT_EQ(s.rangeEnd(), 3);
}

TEST(StringFind, ALoneLastByteOfUtf16TextEndsTheSelectionAtTheText)
{
    // Five bytes: two units and half of a third.
    String s = stringtest::bytes(std::string("a\0b\0c", 5), KIND_UTF16, CODE_PAGE_UTF16);
    String p = stringtest::bytes("c", KIND_SINGLE_BYTE, 1252);
    // The lone byte counts as the unit 'c', so it matches at offset 4. A full unit would end at 6,
    // which lies past the five bytes, so the end is held at 5.
    s.find(p, true);
    EXPECT_EQ(s.rangeStart(), 4);
    EXPECT_EQ(s.rangeEnd(), 5);
    String q = stringtest::bytes("c", KIND_SINGLE_BYTE, 1252);
    // The result is 0 because the pattern has no '#', not because the match failed: the selection
    // still ends at 5.
    EXPECT_EQ(s.matchWildcard(q, true), 0);
    EXPECT_EQ(s.rangeEnd(), 5);
}

TEST(StringFind, PatternsOfAnotherEncodingCompareByCharacter)
{
    // The pattern is the bytes 77 6F 72 64, while the text stores 77 00 6F 00 and so on. Comparing
    // raw bytes would find nothing.
    String s = make(true, "find the word");
    String p = make(false, "word");
    s.find(p, true);
    EXPECT_EQ(selectedAscii(s), "word");
}

// The plain search written character by character, every start tried in
// turn: what the search must answer, on texts of one kind and code page.
struct Decoded {
    std::vector<uint32_t> values;
    // Holds one entry more than values: the last one is the end of the decoded range.
    std::vector<int32_t> offsets; // where each character starts
};

// Decoding starts exactly at from, even in the middle of a character. Started on the second byte
// of 81 61, it reads a plain 'a', and an odd start in UTF-16 text pairs the bytes from there on.
Decoded decode(const std::string& bytes, int32_t kind, int32_t from, int32_t to)
{
    Decoded d;
    const int32_t len = int32_t(bytes.size());
    for (int32_t at = from; at < to;) {
        const auto b = uint8_t(bytes[size_t(at)]);
        int32_t w = 1;
        uint32_t v = b;
        if (kind == KIND_UTF16) {
            w = 2;
            // A lone last byte keeps the value b, as if its high byte were zero, but still
            // advances by two, past the end of the text.
            if (at + 1 < len)
                v = b | uint32_t(uint8_t(bytes[size_t(at) + 1])) << 8;
        } else if (kind == KIND_MULTI_BYTE && at + 1 < len && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) {
            // A lead byte joins whatever byte follows, without a check of the trail: 81 40 gives
            // 8140. A lead byte that ends the text stays a character of one byte.
            w = 2;
            v = uint32_t(b) << 8 | uint8_t(bytes[size_t(at) + 1]);
        }
        d.values.push_back(v);
        d.offsets.push_back(at);
        at += w;
    }
    d.offsets.push_back(to);
    return d;
}

// Returns the start and end of the match as byte offsets, or an empty range at from when there is
// none, which is what find leaves in the selection.
std::pair<int32_t, int32_t> naiveFind(const std::string& text, const std::string& pattern, int32_t kind, int32_t from,
                                      bool caseSensitive)
{
    // Only the values of A to Z are folded. A double-byte 8141 lies outside that range and
    // therefore stays different from 8161, although its trail byte is 'A'.
    auto fold = [&](uint32_t c) { return !caseSensitive && c >= 'A' && c <= 'Z' ? c + 32 : c; };
    const int32_t len = int32_t(text.size());
    Decoded t = decode(text, kind, from, len);
    Decoded p = decode(pattern, kind, 0, int32_t(pattern.size()));
    const size_t n = t.values.size(), m = p.values.size();
    // The test m > 0 sends an empty pattern to the not-found result. Writing i + m <= n instead of
    // i <= n - m matters because the sizes are unsigned: a pattern longer than the text would make
    // the difference wrap to a huge number.
    for (size_t i = 0; m > 0 && i + m <= n; ++i) {
        size_t j = 0;
        while (j < m && fold(t.values[i + j]) == fold(p.values[j]))
            ++j;
        if (j == m) {
            // A character may run past the end (a lone UTF-16 byte).
            int32_t end = i + m < n ? t.offsets[i + m] : len;
            return {t.offsets[i], end > len ? len : end};
        }
    }
    return {from, from};
}

TEST(StringFind, AgreesWithTheSearchThatTriesEveryStart)
{
    struct Kind {
        const char* name;
        int32_t kind, codePage;
        // The characters are chosen to invite false matches. In page 932, 81 61 ends in the byte
        // of 'a'. In UTF-16, 61 01 shares its low byte with 'a', and 01 61 has that byte at an odd
        // offset, where a bytewise search could match.
        std::vector<std::string> alphabet; // the characters texts are made of
    };
    const Kind kinds[] = {
        {"single-byte", KIND_SINGLE_BYTE, 1252, {"a", "A", "b", "B", "c"}},
        {"double-byte", KIND_MULTI_BYTE, 932, {"a", "A", "\x81\x40", "\x81" "a", "b"}},
        {"UTF-16", KIND_UTF16, CODE_PAGE_UTF16, {std::string("a\0", 2), std::string("A\0", 2), std::string("b\0", 2), "a\x01", "\x01" "a"}},
    };
    // The fixed seed gives the same texts on each run, so the kind and round printed with a
    // failure are enough to find the case again.
    uint32_t seed = 46;
    // The multiplication wraps in 32 bits, which is well defined for unsigned values. The upper
    // half of the seed is reduced to 0 up to n - 1, so n must not be zero.
    auto next = [&seed](uint32_t n) { return seed = seed * 1103515245u + 12345u, (seed >> 16) % n; };
    for (const Kind& k : kinds) {
        for (int round = 0; round < 3000; ++round) {
            std::string text, pattern;
            // The count is drawn once, from 0 to 39, so empty texts occur too.
            for (uint32_t i = next(40); i > 0; --i)
                text += k.alphabet[next(uint32_t(k.alphabet.size()))];
            if (k.kind == KIND_UTF16 && next(8) == 0)
                text += 'a'; // a lone last byte
            // Patterns mostly cut from the text, so that they are found.
            for (uint32_t i = 1 + next(6); i > 0; --i)
                pattern += k.alphabet[next(uint32_t(k.alphabet.size()))];
            if (next(2) && !text.empty()) {
                // The cut may fall at any byte, so a double-byte pattern can begin with a trail
                // byte or end with a lead byte.
                const size_t a = next(uint32_t(text.size()));
                pattern = text.substr(a, 1 + next(12));
                // An odd start is moved back to the unit boundary and given an even length: a = 3
                // cuts from 2, for 2 to 12 bytes. An even start keeps the first cut, whose length
                // may be odd, so some patterns end in half a unit.
                if (k.kind == KIND_UTF16 && (a % 2))
                    pattern = text.substr(a - 1, 2 + 2 * next(6));
            }
            const bool caseSensitive = next(2);
            // Ranges from -1, meaning no cursor, to the text size, where no character is left to
            // search. It counts bytes, so it may also fall inside a character.
            const int32_t cursor = int32_t(next(uint32_t(text.size()) + 2)) - 1;
            String s = stringtest::bytes(text, k.kind, k.codePage);
            String p = stringtest::bytes(pattern, k.kind, k.codePage);
            if (cursor >= 0)
                s.setCursor(cursor, 1);
            s.find(p, caseSensitive);
            const auto expected = naiveFind(text, pattern, k.kind, cursor < 0 ? 0 : cursor, caseSensitive);
            ASSERT_EQ(std::make_pair(s.rangeStart(), s.rangeEnd()), expected)
                << k.name << " round " << round << " cursor " << cursor << " case " << caseSensitive;
        }
    }
}

struct WildcardCase {
    const char* name;
    std::string text;
    std::string pattern;
    bool caseSensitive;
    std::string selected;
    int32_t start;
    // The character matched by the last '#' of the pattern, in lower case when case is ignored, or
    // 0 if the pattern has no '#' or nothing matches.
    char16_t result;
};

TEST(StringWildcard, MatchesTheLeftmostText)
{
    // A star may match nothing between two literals, but at the end of the pattern it needs a
    // character: "a*" selects "ab" and fails on "a". For "a*-c" on "a-b-c" the first '-' is
    // followed by 'b', so the star has to be extended over "-b" before the rest fits.
    const WildcardCase cases[] = {
        {"star, hash and literal", "/img/letter_Q.gif", "*letter_#.gif", true, "/img/letter_Q.gif", 0, u'Q'},
        {"hash folded when case is ignored", "/img/letter_Q.gif", "*LETTER_#.GIF", false, "/img/letter_Q.gif", 0, u'q'},
        {"star in the middle", "xxabbc", "a*c", true, "abbc", 2, 0},
        {"star matches nothing", "xxac", "a*c", true, "ac", 2, 0},
        {"trailing star takes one character", "ab", "a*", true, "ab", 0, 0},
        {"trailing star at the end fails", "a", "a*", true, "", 0, 0},
        {"escaped star", "x*y xay", "x\\*y", true, "x*y", 0, 0},
        {"escaped star is not a star", "xay", "x\\*y", true, "", 0, 0},
        {"escaped backslash", "a\\b", "\\\\b", true, "\\b", 1, 0},
        {"question mark", "cat cut", "c?t", true, "cat", 0, 0},
        {"later hash wins", "k1-2", "k#-#", true, "k1-2", 0, u'2'},
        {"retry after a partial match", "abac", "ac", true, "ac", 2, 0},
        {"star goes back for a longer run", "a-b-c", "a*-c", true, "a-b-c", 0, 0},
        {"leftmost, not longest", "xaxbaxc", "a*c", true, "axbaxc", 1, 0},
        {"no match", "hello", "z*", true, "", 0, 0},
        {"match need not reach the end", "abcdef", "b?d", true, "bcd", 1, 0},
        {"text runs out", "ab", "abc", true, "", 0, 0},
    };
    for (bool wide : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? " (UTF-16)" : ""));
            String s = make(wide, c.text);
            String p = make(wide, c.pattern);
            EXPECT_EQ(s.matchWildcard(p, c.caseSensitive), c.result);
            EXPECT_EQ(selectedAscii(s), c.selected);
            EXPECT_EQ(s.rangeStart(), at(wide, c.start));
            EXPECT_EQ(s.cursor(), -1);
        }
}

TEST(StringWildcard, StartsAtTheCursor)
{
    String s = make(false, "a1 a2");
    String p = make(false, "a#");
    // The cursor is past the first 'a', so "a1" can no longer match and the result comes from "a2"
    // at offset 3.
    s.setCursor(1, 1);
    EXPECT_EQ(s.matchWildcard(p, true), u'2');
    EXPECT_EQ(selectedAscii(s), "a2");
    EXPECT_EQ(s.cursor(), 1);
    // No character at the cursor: empty at 0.
    s.setCursor(5, 1);
    // This differs from find, which leaves its empty selection at the cursor when nothing is
    // found.
    EXPECT_EQ(s.matchWildcard(p, true), 0);
    EXPECT_EQ(s.rangeStart(), 0);
    EXPECT_EQ(s.rangeEnd(), 0);
}

struct BalancedCase {
    const char* name;
    std::string text;
    int32_t cursor;
    // The expected return value: true when the text ends before the balancing bracket is reached.
    bool unbalanced;
    std::string selected;
    int32_t start;
};

TEST(StringBalanced, SelectsUpToTheBalancingBracket)
{
    // The cursor stands after the opening bracket. In "(a(b)c)d" the inner pair cancels out, so
    // the bracket at 6 ends the scan and 1 to 6 is selected, without that bracket. If none is
    // found, the selection is empty at the end of the text, 4 for "(a(b".
    const BalancedCase cases[] = {
        {"nested", "(a(b)c)d", 1, false, "a(b)c", 1},
        {"blanks skipped first", "(  x)", 1, false, "x", 3},
        {"empty content", "()", 1, false, "", 1},
        {"never closed", "(a(b", 1, true, "", 4},
        {"close before any open", "a)b", 0, false, "a", 0},
    };
    for (bool wide : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? " (UTF-16)" : ""));
            String s = make(wide, c.text);
            s.setCursor(at(wide, c.cursor), 1);
            EXPECT_EQ(s.scanBalanced('(', ')'), c.unbalanced);
            EXPECT_EQ(selectedAscii(s), c.selected);
            EXPECT_EQ(s.rangeStart(), at(wide, c.start));
            EXPECT_EQ(s.cursor(), at(wide, c.cursor));
        }
}

TEST(StringSelectToCursor, SelectsFromTheStart)
{
    String s = make(false, "abcdef");
    s.setCursor(3, 1);
    s.selectToCursor();
    EXPECT_EQ(selectedAscii(s), "abc");
    // The earlier selection "abc" is still in place here, so the empty result shows that an unset
    // cursor replaces it and does not merely leave it alone.
    s.setCursor(-1, 1);
    s.selectToCursor();
    EXPECT_EQ(selectedAscii(s), "");
}

struct StripCase {
    const char* name;
    std::string source;
    std::string stripped;
};

TEST(StringStripTags, KeepsTheTextOutsideTags)
{
    // Tags do not nest: in "a<b<c>d" the second '<' belongs to the tag and the first '>' closes
    // it, leaving "ad". Outside a tag '>' is ordinary text.
    const StripCase cases[] = {
        {"a tag pair", "a<b>c</b>d", "acd"},
        {"an unclosed tag is dropped", "x<y", "x"},
        {"only a tag", "<br/>", ""},
        {"a bracket inside a tag", "a<b<c>d", "ad"},
        {"no tags", "plain", "plain"},
        {"a lone closing bracket", "a>b", "a>b"},
    };
    for (bool wide : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? " (UTF-16)" : ""));
            MarkedString source;
            source.assignFrom(make(wide, "[" + c.source + "]"));
            // Only the selection is read: the brackets stay outside it.
            source.setRange(at(wide, 1), at(wide, 1 + int32_t(c.source.size())));
            // The target starts with single-byte text of its own, so the checks also show that the
            // old content is replaced and that its kind follows the source in the UTF-16 run.
            String target = make(false, "old text");
            stripTags(source, target);
            EXPECT_EQ(selectedAscii(target), c.stripped);
            EXPECT_EQ(target.kind(), source.kind());
            EXPECT_EQ(target.rangeEnd(), int32_t(target.byteLength()));
            // When nothing remains, the source changes as well: its selection collapses to its own
            // start.
            if (c.stripped.empty()) {
                EXPECT_EQ(source.rangeStart(), at(wide, 1));
                EXPECT_EQ(source.rangeEnd(), at(wide, 1));
            }
        }
}

TEST(StringStripTags, DoubleByteTrailBytesAreNotBrackets)
{
    // 0x83 0x3C is one character of page 932 whose trail byte is '<'.
    MarkedString source;
    // No range is set here, so the whole text is stripped. A scan by single bytes would take 3C as
    // the start of a tag and drop everything up to '>', leaving 83 and "c".
    source.assignFrom(stringtest::narrow("\x83\x3C" "a<b>c", 932));
    String target;
    stripTags(source, target);
    EXPECT_EQ(stringtest::text(target), "\x83\x3C" "ac");
}

} // namespace
