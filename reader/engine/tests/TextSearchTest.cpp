// The text search: the streaming matcher, both engines' range searches and
// the direction handling of find, against std::search as the oracle over
// generated books and files.
#include "reader/engine/Book.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/decode/PlainFileSource.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/search/MarkupSearchEngine.h"
#include "reader/engine/search/PlainTextSearchEngine.h"
#include "reader/engine/search/SearchMatcher.h"
#include "reader/engine/tests/support/BookFixture.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/SearchSupport.h"

#include "foundation/text/CharTables.h"
#include "foundation/files/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace engine;
using namespace engine::testing;

namespace {

// Checks the search at three levels: SearchMatcher fed byte by byte, searchRange over given
// ranges, and repeated find calls in both directions. Most range cases run through the plain and
// the mark-up engine over sources with small blocks, so that matches and tags fall across block
// boundaries. The last tests generate random texts, work out the expected hits with std::search on
// a flat copy of the searchable bytes, and compare them with what forward and backward finds
// report. Positions are those of the source text, so a hit in mark-up can be longer than its
// pattern.
foundation::ByteString bytes(const std::string& s) { return foundation::ByteString(s.data(), uint32_t(s.size())); }

// A half-open range: end is the position after the match. For the pattern caf\xE9 in
// "<p>caf&eacute; noir</p>" it is 3 to 14, eleven positions for four pattern bytes.
struct Hit {
    uint32_t start;
    uint32_t end;
    // Lets whole optionals and vectors of hits be compared in one expectation.
    bool operator==(const Hit&) const = default;
};

// GoogleTest prints hits in failure messages with this; it finds it because it stands in the same
// namespace as Hit.
std::ostream& operator<<(std::ostream& o, const Hit& h) { return o << "[" << h.start << "," << h.end << ")"; }

// Turns the result flag and the two output positions of searchRange into one value, so a test can
// expect a hit or std::nullopt with a single comparison.
std::optional<Hit> searchIn(TextSearchEngine& engine, const std::string& pattern, uint32_t from, uint32_t to,
                            bool wholeWords, bool foldCase)
{
    uint32_t s = 0, e = 0;
    if (!engine.searchRange(bytes(pattern), from, to, s, e, wholeWords, foldCase))
        return std::nullopt;
    return Hit{s, e};
}

// Every hit of repeated forward finds from the start, and of backward finds
// from the end (reported as start and the position after the match).
std::vector<Hit> forwardHits(TextSearchEngine& engine, const std::string& pattern, bool whole, bool fold)
{
    std::vector<Hit> hits;
    // Only the first call gets these values. Each successful find moves start past its match and
    // changes the direction to SEARCH_FORWARD, so the loop goes on by passing the same variables
    // again.
    uint32_t start = 0, limit = SEARCH_NO_LIMIT, hit = 0;
    int32_t direction = SEARCH_FROM_START;
    while (engine.find(bytes(pattern), start, limit, hit, fold, whole, direction)) {
        // After a successful find, start is the position after the match, and so serves as the end
        // of the hit.
        hits.push_back({hit, start});
        EXPECT_EQ(direction, SEARCH_FORWARD);
        // Makes a find that does not advance end in a failed comparison instead of an endless
        // loop.
        if (hits.size() > 100000)
            break;
    }
    return hits;
}

// Gives the hits from last to first, and their starts only, since a backward find does not report
// where the match ends.
std::vector<uint32_t> backwardStarts(TextSearchEngine& engine, const std::string& pattern, bool whole, bool fold)
{
    std::vector<uint32_t> starts;
    // The limit of 0 does not matter for the first call: SEARCH_FROM_END searches from the end of
    // the text. With SEARCH_BACKWARD the same 0 would find nothing.
    uint32_t start = 0, limit = 0, hit = 0;
    int32_t direction = SEARCH_FROM_END;
    while (engine.find(bytes(pattern), start, limit, hit, fold, whole, direction)) {
        starts.push_back(hit);
        // The limit moves down to the hit's start, so the next call looks for matches that start
        // before it.
        EXPECT_EQ(limit, hit);
        EXPECT_EQ(direction, SEARCH_BACKWARD);
        if (starts.size() > 100000)
            break;
    }
    return starts;
}

// Grants the first allowed_ calls and refuses the rest, noting the amount of each call, so a test
// can see how often the search asked and whether it stopped when refused.
class RefusingProgress final : public SearchProgress {
public:
    explicit RefusingProgress(uint32_t allowed) : allowed_(allowed) {}
    bool searched(uint32_t amount) override
    {
        amounts.push_back(amount);
        // The amount is already stored, so the call being answered counts: with 0 allowed the
        // first call is refused, with 3 allowed the fourth.
        return amounts.size() <= allowed_;
    }
    std::vector<uint32_t> amounts;

private:
    uint32_t allowed_;
};

} // namespace

TEST(SearchMatcher, StreamsMatchesWithRescanAndPositions)
{
    struct Case {
        const char* name;
        std::string pattern;
        std::string text;
        bool fold;
        // When false, a mismatch leaves the matcher failed instead of trying a later start.
        bool restart;
        std::vector<uint32_t> starts; // of each completed match
    };
    const std::vector<Case> cases = {
        {"rescan finds aab in aaab", "aab", "aaab", false, true, {1}},
        {"matches never overlap", "aa", "aaaaa", false, true, {0, 2}},
        {"folding lowers both sides", "Ab", "xaBAB", true, true, {1, 3}},
        {"exact case without folding", "Ab", "xaBAb", false, true, {3}},
        {"accented letters fold", "\xC9t\xC9", "\xE9T\xE9", true, true, {0}},
        {"without restart a mismatch fails", "ab", "aab", false, false, {}},
        {"without restart a clean start matches", "ab", "abab", false, false, {0, 2}},
        {"a match at the very end", "xyz", "aaxyxyz", false, true, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchMatcher m;
        // The third argument is true for the matcher that is fed positions, and false for the one
        // below that is fed bytes alone.
        ASSERT_TRUE(m.init(bytes(c.pattern), c.fold, true, c.restart));
        std::vector<uint32_t> found;
        for (size_t i = 0; i < c.text.size(); ++i) {
            // The start has to be the position fed with the first matched byte, not one reckoned
            // from the pattern's length. For aab in aaab the match ends at 130 and starts at 110,
            // which maps back to index 1; 130 less 2 would map to index 2.
            uint32_t s = 0;
            // Positions spaced apart, as those of decoded mark-up text are.
            if (m.feedAt(uint8_t(c.text[i]), uint32_t(100 + 10 * i), s))
                found.push_back((s - 100) / 10);
        }
        EXPECT_EQ(found, c.starts);

        // The same bytes without positions: only the number of matches can be compared.
        SearchMatcher plain;
        ASSERT_TRUE(plain.init(bytes(c.pattern), c.fold, false, c.restart));
        size_t matches = 0;
        for (char ch : c.text)
            matches += plain.feed(uint8_t(ch));
        EXPECT_EQ(matches, c.starts.size());
    }
}

TEST(SearchMatcher, EmptyPatternAndReset)
{
    SearchMatcher m;
    // An empty pattern is refused, and a byte fed after that completes no match.
    EXPECT_FALSE(m.init(foundation::ByteString(), false, false, true));
    EXPECT_FALSE(m.feed('a'));
    // Without restart the wrong first byte b fails the matcher for good: the a that follows is not
    // taken as a new start.
    ASSERT_TRUE(m.init(bytes("ab"), false, false, false));
    EXPECT_FALSE(m.feed('b'));
    EXPECT_TRUE(m.failed());
    EXPECT_FALSE(m.feed('a'));
    // Clears the failure but keeps the pattern, so a and b now match without another init.
    m.reset();
    EXPECT_FALSE(m.feed('a'));
    EXPECT_TRUE(m.feed('b'));
}

namespace {

struct RangeCase {
    const char* name;
    std::string text;
    std::string pattern;
    bool whole;
    bool fold;
    // Counted from the start of the text; std::nullopt means that no match may be reported.
    std::optional<Hit> hit;
};

// Each case through both engines over texts of the code page read in
// blocks of each size.
void expectRangeSearches(const std::vector<RangeCase>& cases, int32_t codePage, std::initializer_list<uint32_t> blocks)
{
    for (const auto& c : cases) {
        for (int markup = 0; markup < 2; ++markup) {
            for (uint32_t block : blocks) {
                SCOPED_TRACE(std::string(c.name) + (markup ? " (mark-up)" : " (plain)") + " blocks of " +
                             std::to_string(block));
                InMemorySource source(c.text, block, codePage);
                // A new engine for each block size, so nothing kept from one search can help or
                // spoil the next.
                std::unique_ptr<TextSearchEngine> engine = makeSearchEngine(markup);
                engine->attach(&source);
                EXPECT_EQ(searchIn(*engine, c.pattern, 0, uint32_t(c.text.size()), c.whole, c.fold), c.hit);
                // Has to be back at zero after hits and misses alike: a search that keeps a block
                // on one of its ways out shows up here.
                EXPECT_EQ(source.held(), 0u);
            }
        }
    }
}

} // namespace

// The same range searches through both engines; the mark-up engine sees
// these texts (no tags, single blanks) exactly as the plain one does.
TEST(TextSearchEngine, RangeSearchCases)
{
    // Whole words need a separator or an edge of the text on both sides, so neither half of catcat
    // counts. In "bobcat cat, dog" the tail of bobcat at 4 is passed over and the hit is 7 to 10.
    const std::vector<RangeCase> cases = {
        {"rescan", "aaab", "aab", false, false, Hit{1, 4}},
        {"empty pattern finds nothing", "abc", "", false, false, std::nullopt},
        {"whole word not the head of cats", "cats", "cat", true, false, std::nullopt},
        {"whole word not the tail of bobcat", "bobcat", "cat", true, false, std::nullopt},
        {"whole word not twice in one word", "catcat", "cat", true, false, std::nullopt},
        {"whole word before a comma", "bobcat cat, dog", "cat", true, false, Hit{7, 10}},
        {"whole word as the last word", "cats bobcat cat", "cat", true, false, Hit{12, 15}},
        {"a whole word after its longer form", "cats cat", "cat", true, false, Hit{5, 8}},
        {"accented letter is part of a word", "caf\xE9 caf", "caf", true, false, Hit{5, 8}},
        {"fold finds aB", "xxaB", "Ab", false, true, Hit{2, 4}},
        {"no fold misses aB", "xxaB", "Ab", false, false, std::nullopt},
        {"fold of accented capitals", "le CAF\xC9", "caf\xE9", false, true, Hit{3, 7}},
        {"fold with whole words", "Cat.", "cAT", true, true, Hit{0, 3}},
    };
    // Blocks of 3 cut even the short texts: the hit 1 to 4 of the first case has two bytes in one
    // block and its last in the next.
    expectRangeSearches(cases, 1252, {3});
}

// UTF-8 text folds whole characters: Latin, Greek and Cyrillic capitals
// find their small letters, also where a letter's bytes lie in two blocks
// and where the small letter has another lead byte; no byte of one letter
// folds into another letter.
TEST(TextSearchEngine, Utf8TextFoldsWholeCharacters)
{
    // Positions count bytes, not characters: the four letters of the first hit take 3 to 8. Some
    // literals are split before a d or D because a hex escape takes in every hex digit that
    // follows it.
    const std::vector<RangeCase> cases = {
        {"Latin-1 capitals", "le caf\xC3\xA9 noir", "CAF\xC3\x89", false, true, Hit{3, 8}},
        {"Latin-1 small letters find capitals", "LE CAF\xC3\x89", "caf\xC3\xA9", false, true, Hit{3, 8}},
        {"no fold, no hit", "le caf\xC3\xA9", "CAF\xC3\x89", false, false, std::nullopt},
        {"Latin Extended", "\xC5\x82\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\x93" "D\xC5\xB9", false, true, Hit{0, 7}},
        {"Greek with a final sigma", "\xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x8C\xCE\xA3", false,
         true, Hit{0, 8}},
        {"Cyrillic of another lead byte", "x \xD1\x8F\xD0\xB7\xD1\x8B\xD0\xBA",
         "\xD0\xAF\xD0\x97\xD0\xAB\xD0\x9A", false, true, Hit{2, 10}},
        {"a capital's trail byte folds with its lead only", "\xD0\x9A", "\xD0\x8A", false, true, std::nullopt},
        {"a first letter found after a lone lead byte", "\xC3x\xC3\xA9", "\xC3\x89", false, true, Hit{2, 4}},
        {"ASCII letters as before", "xxaB", "Ab", false, true, Hit{2, 4}},
        {"whole words", "caf\xC3\xA9s caf\xC3\xA9.", "CAF\xC3\x89", true, true, Hit{7, 12}},
        {"three-byte characters as themselves", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x9C\xAC", false, true, Hit{3, 6}},
    };
    // Blocks of 3 part letters from their trail bytes, as the second letter of the Latin Extended
    // case, whose bytes are at 2 and 3. With 4096 each text lies in one block.
    expectRangeSearches(cases, foundation::CODE_PAGE_UTF8, {3, 4096});
}

// Tags the mark-up search passes over still open and close their elements:
// past the deepest nesting a hidden element's start is dropped and its text
// found; balanced tags leave it hidden.
TEST(TextSearchEngine, PassedTagsKeepTheStackOfOpenElements)
{
    std::string deep = "<html><body>", balanced = "<html><body>";
    // One text leaves 300 elements open, the other closes each at once, so they differ in depth
    // while both pass many tags.
    for (int i = 0; i < 300; ++i) {
        deep += "<b>";
        balanced += "<i></i> ";
    }
    for (std::string* t : {&deep, &balanced})
        *t += "<select>cat</select> mat";
    // The texts are below 4096 bytes, so the larger size holds each in one block and the smaller
    // spreads it over many.
    for (uint32_t block : {64u, 4096u}) {
        SCOPED_TRACE(block);
        InMemorySource deepSource(deep, block), balancedSource(balanced, block);
        std::unique_ptr<TextSearchEngine> engine = makeSearchEngine(true);
        engine->attach(&deepSource);
        const uint32_t cat = uint32_t(deep.find("cat"));
        EXPECT_EQ(searchIn(*engine, "cat", 0, uint32_t(deep.size()), false, false), (Hit{cat, cat + 3}));
        // The same engine goes on to the second text. If the open elements of the first were still
        // counted, the select would be dropped here too and its cat found.
        engine->attach(&balancedSource);
        EXPECT_EQ(searchIn(*engine, "cat", 0, uint32_t(balanced.size()), false, true), std::nullopt);
        // This word stands after the select, so finding it shows that the search goes on behind
        // the hidden element and did not just stop there.
        const uint32_t mat = uint32_t(balanced.find("mat"));
        EXPECT_EQ(searchIn(*engine, "mat", 0, uint32_t(balanced.size()), false, true), (Hit{mat, mat + 3}));
    }
}
// Whole candidates are compared inside a block and the rest fed byte by
// byte: a hit at every offset from a block boundary, after near misses,
// in a range that ends inside the hit.
TEST(TextSearchEngine, HitsAtEveryOffsetFromABlockBoundary)
{
    for (int markup = 0; markup < 2; ++markup) {
        for (bool fold : {false, true}) {
            // The first folded hit starts at offset + 6, so 24 offsets take it through all 16
            // places in a block of 16.
            for (uint32_t offset = 0; offset < 24; ++offset) {
                SCOPED_TRACE(std::to_string(offset) + (fold ? " fold" : "") + (markup ? " (mark-up)" : ""));
                // A miss in the last letter, a match only when folding, up to four extra letters n
                // as false starts, then another match only when folding.
                std::string text = std::string(offset, 'x') + "needlxneedLe" + std::string(offset % 5, 'n') + "neEdle";
                uint32_t hit = uint32_t(text.size() - 6);
                // The one exact match. It starts 8 after hit: six letters of neEdle and two of xx.
                text += "xxneedlenn";
                InMemorySource source(text, 16);
                std::unique_ptr<TextSearchEngine> engine = makeSearchEngine(markup);
                engine->attach(&source);
                uint32_t size = uint32_t(text.size());
                std::optional<Hit> first = fold ? Hit{offset + 6, offset + 12} : Hit{hit + 8, hit + 14};
                EXPECT_EQ(searchIn(*engine, "needle", 0, size, false, fold), first);
                if (fold) {
                    // Starts one past the first folded hit, so that one is out of range and the
                    // next has to be found.
                    EXPECT_EQ(searchIn(*engine, "NEEDLE", offset + 7, size, false, true), (Hit{hit, hit + 6}));
                    // The range ends one past the hit's first letter, which is enough: the
                    // remaining five letters are read from beyond it. In the next check the range
                    // ends at the hit's start, and nothing may be found.
                    EXPECT_EQ(searchIn(*engine, "needle", offset + 7, hit + 1, false, true), (Hit{hit, hit + 6}));
                    EXPECT_EQ(searchIn(*engine, "needle", offset + 7, hit, false, true), std::nullopt);
                }
                // One past the start of the last match, so only its tail is left.
                EXPECT_EQ(searchIn(*engine, "needle", hit + 9, size, false, fold), std::nullopt);
                EXPECT_EQ(source.held(), 0u);
            }
        }
    }
}

TEST(TextSearchEngine, RangeBoundsAndWordsAtTheirEdges)
{
    InMemorySource source("one bobcat two cat", 4);
    PlainTextSearchEngine engine;
    engine.attach(&source);
    // A range that starts inside "bobcat" does not make its tail a word.
    EXPECT_EQ(searchIn(engine, "cat", 7, 18, true, false), (Hit{15, 18}));
    // Without whole words the tail is found; a match must start inside the
    // range and may end past it.
    EXPECT_EQ(searchIn(engine, "cat", 7, 18, false, false), (Hit{7, 10}));
    // The smallest range that still holds the start of the match, at 7.
    EXPECT_EQ(searchIn(engine, "cat", 7, 8, false, false), (Hit{7, 10}));
    // Both matches are just outside: one starts at 7, before the range, the other at 15, where the
    // range has ended.
    EXPECT_EQ(searchIn(engine, "cat", 8, 15, false, false), std::nullopt);
    // A range ending inside a word does not cut a whole word out of it.
    InMemorySource cut("a catfish", 4);
    engine.attach(&cut);
    // The match ends exactly at the range's end, 5, so the f there has to be looked at although it
    // is out of range.
    EXPECT_EQ(searchIn(engine, "cat", 0, 5, true, false), std::nullopt);
    EXPECT_EQ(searchIn(engine, "cat", 0, 5, false, false), (Hit{2, 5}));
}

TEST(TextSearchEngine, FindDirections)
{
    // Block size 5 puts matches across block boundaries.
    const std::string text = "abc xabc abcab abc";
    // Blocks begin at 5, 10 and 15, so the match at 9 lies in two of them, and so does xabc at 4.
    InMemorySource source(text, 5, 1252, CONTENT_PLAIN_TEXT);
    PlainTextSearchEngine engine;
    engine.attach(&source);

    // A start and a hit that are wrong on purpose, to show that the first is ignored and the
    // second overwritten.
    uint32_t start = 7, limit = SEARCH_NO_LIMIT, hit = 99;
    int32_t direction = SEARCH_FROM_START;
    ASSERT_TRUE(engine.find(bytes("abc"), start, limit, hit, false, false, direction));
    EXPECT_EQ(hit, 0u); // direction 0 ignores the start
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(direction, SEARCH_FORWARD);
    // Goes on with the values the first call left: from 3 the next match is the one inside xabc,
    // at 5.
    ASSERT_TRUE(engine.find(bytes("abc"), start, limit, hit, false, false, direction));
    EXPECT_EQ(hit, 5u);
    EXPECT_EQ(start, 8u);
    EXPECT_EQ(direction, SEARCH_FORWARD);

    // Nothing found leaves everything as it was.
    uint32_t s = 2, l = 6, h = 42;
    int32_t d = SEARCH_FROM_START;
    EXPECT_FALSE(engine.find(bytes("zzz"), s, l, h, false, false, d));
    // All four in one comparison, so a failed find that changes even one of them is caught.
    EXPECT_EQ(std::make_tuple(s, l, h, d), std::make_tuple(2u, 6u, 42u, SEARCH_FROM_START));

    // Backward from the end, then on before each hit.
    EXPECT_EQ(backwardStarts(engine, "abc", false, false), (std::vector<uint32_t>{15, 9, 5, 0}));
    // A match that straddles the limit counts as before it.
    start = 0;
    // The match takes 4 to 8, so the limit falls inside it. What counts is that it starts before
    // the limit.
    limit = 7;
    direction = SEARCH_BACKWARD;
    ASSERT_TRUE(engine.find(bytes("xabc"), start, limit, hit, false, false, direction));
    EXPECT_EQ(hit, 4u);
    EXPECT_EQ(limit, 4u);
    // No match can start before 0, so the one at 0 is not found either.
    limit = 0;
    EXPECT_FALSE(engine.find(bytes("abc"), start, limit, hit, false, false, direction));
    EXPECT_EQ(source.held(), 0u);

    // An empty document searched from the end finds nothing.
    InMemorySource empty("", 5);
    engine.attach(&empty);
    direction = SEARCH_FROM_END;
    EXPECT_FALSE(engine.find(bytes("a"), start, limit, hit, false, false, direction));
    // The text holds abc four times, so the failure expected here is due to the direction value
    // alone.
    direction = 7;
    engine.attach(&source);
    EXPECT_FALSE(engine.find(bytes("abc"), start, limit, hit, false, false, direction));
}

// Blocks from a position on cannot be read.
class FailingSource final : public DocumentSource {
public:
    // The text is served in blocks of 4, so a failFrom that is a multiple of 4 makes whole blocks
    // unreadable.
    FailingSource(std::string text, uint32_t failFrom) : inner_(std::move(text), 4), failFrom_(failFrom) {}
    void close() override {}
    bool readBlock(uint32_t position, TextBlock& block, uint32_t section) override
    {
        // The position is tested first, so the inner source is not asked for a refused block and
        // has none to be given back.
        return position < failFrom_ && inner_.readBlock(position, block, section);
    }
    void releaseBlock(uint16_t key) override { inner_.releaseBlock(key); }
    uint32_t textLength() override { return inner_.textLength(); }
    int32_t codePage() override { return 1252; }
    int32_t contentKind() override { return CONTENT_PLAIN_TEXT; }
    uint16_t languageId() override { return 0; }

private:
    InMemorySource inner_;
    uint32_t failFrom_;
};

TEST(TextSearchEngine, UnreadableBlocksEndTheSearch)
{
    for (int markup = 0; markup < 2; ++markup) {
        SCOPED_TRACE(markup ? "mark-up" : "plain");
        std::unique_ptr<TextSearchEngine> engine = makeSearchEngine(markup);
        // Positions 0 to 7 can be read, which takes in three of the four letters b and none of the
        // letters c.
        FailingSource source("aaaa bbbb cccc", 8);
        engine->attach(&source);
        // The range goes on into the unreadable part, but the match is complete before it, so it
        // still counts.
        EXPECT_EQ(searchIn(*engine, "bb", 0, 14, false, false), (Hit{5, 7}));
        EXPECT_EQ(searchIn(*engine, "cc", 0, 14, false, false), std::nullopt);
        // Backward: the block holding the limit cannot be read.
        uint32_t start = 0, limit = SEARCH_NO_LIMIT, hit = 0;
        int32_t direction = SEARCH_FROM_END;
        // The letters aa lie in a readable block, yet the search begins at the end of the text and
        // fails there instead of going on to earlier blocks.
        EXPECT_FALSE(engine->find(bytes("aa"), start, limit, hit, false, false, direction));
    }
}

TEST(MarkupSearchEngine, MatchesOnlyTheShownText)
{
    struct Case {
        const char* name;
        std::string text;
        std::string pattern;
        bool whole;
        std::optional<Hit> hit;
    };
    // Hits count from the start of text, before the head is added. In "<p>c<b>a</b>t</p>" the c is
    // at 3 and the t at 12, so the hit is 3 to 13 with the tags inside it. A reference counts with
    // its whole length in the source.
    const std::vector<Case> cases = {
        {"a reference decodes", "<p>caf&eacute; noir</p>", "caf\xE9", false, Hit{3, 14}},
        {"a numeric reference", "<p>x&#65;y</p>", "Ay", false, Hit{4, 10}},
        {"whole word ending in a reference", "<p>caf&eacute;, noir</p>", "caf\xE9", true, Hit{3, 14}},
        {"tag names and attributes are not text", "<p class=cat>dog</p>", "cat", false, std::nullopt},
        {"text between tags joins", "<p>c<b>a</b>t</p>", "cat", false, Hit{3, 13}},
        {"a run of blanks is one blank", "<p>big   \n  cat</p>", "big cat", false, Hit{3, 15}},
        {"nothing inside a script", "<script>var cat = 1;</script><p>dog</p>", "cat", false, std::nullopt},
        {"text after a script", "<script>var cat;</script><p>cat</p>", "cat", false, Hit{28, 31}},
        {"nothing inside a style", "<style>p.cat {}</style>x", "cat", false, std::nullopt},
        {"nothing inside a select", "<select><option>cat</select>", "cat", false, std::nullopt},
        {"nothing inside a comment", "<!-- cat -->dog", "cat", false, std::nullopt},
        {"a hidden element does not end a word", "ca<script>x</script>t", "cat", true, Hit{0, 21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Outside HTML and BODY the parser drops every tag.
        const std::string head = "<html><body>";
        std::string text = head + c.text + "</body></html>";
        // Blocks of 4 are shorter than most tags and references here, so these are read in pieces.
        InMemorySource source(text, 4);
        MarkupSearchEngine engine;
        engine.attach(&source);
        std::optional<Hit> expected = c.hit;
        // The head is 12 characters long, so an expected 3 to 14 becomes 15 to 26. A case without
        // a hit has nothing to move.
        if (expected) {
            expected->start += uint32_t(head.size());
            expected->end += uint32_t(head.size());
        }
        EXPECT_EQ(searchIn(engine, c.pattern, 0, uint32_t(text.size()), c.whole, false), expected);
        EXPECT_EQ(source.held(), 0u);
    }
}

TEST(MarkupSearchEngine, StartsInsideTagsAndScriptsWithoutMatchingThem)
{
    // Block size 4: every range start below lands inside a tag or a script.
    const std::string text = "<html><body><p title=\"cat\">x</p><script>cat;</script><p>the cat</p></body></html>";
    InMemorySource source(text, 4);
    MarkupSearchEngine engine;
    engine.attach(&source);
    // The last cat is the only one shown; the two before it are in an attribute and in a script.
    uint32_t cat = uint32_t(text.rfind("cat"));
    // Runs up to and including the word's own start, where the range begins exactly at the match.
    for (uint32_t from = 0; from <= cat; ++from) {
        SCOPED_TRACE(from);
        EXPECT_EQ(searchIn(engine, "cat", from, uint32_t(text.size()), false, false), (Hit{cat, cat + 3}));
    }
    EXPECT_EQ(backwardStarts(engine, "cat", false, false), (std::vector<uint32_t>{cat}));
}

TEST(TextSearchEngine, RefusedProgressStopsAtOnce)
{
    std::string text(50000, 'a');
    text += "needle";
    for (int markup = 0; markup < 2; ++markup) {
        SCOPED_TRACE(markup ? "mark-up" : "plain");
        // The mark-up text is many tokens.
        std::string t = markup ? std::string() : text;
        if (markup)
            for (int i = 0; i < 5000; ++i)
                t += "<b>a</b> ";
        // The needle comes last, so the whole text has to be searched to find it, and a refusal on
        // the way prevents it.
        if (markup)
            t += "needle";
        InMemorySource source(t, 4096);
        std::unique_ptr<TextSearchEngine> engine = makeSearchEngine(markup);
        engine->attach(&source);

        RefusingProgress none(0);
        engine->setProgress(&none);
        EXPECT_EQ(searchIn(*engine, "needle", 0, uint32_t(t.size()), false, false), std::nullopt);
        // Exactly one call, with amount 0: the search asks before it has gone through anything,
        // and does not ask again once refused.
        EXPECT_EQ(none.amounts, (std::vector<uint32_t>{0}));

        RefusingProgress some(3);
        engine->setProgress(&some);
        EXPECT_EQ(searchIn(*engine, "needle", 0, uint32_t(t.size()), false, false), std::nullopt);
        // Three calls granted and the fourth refused, with none after it.
        ASSERT_EQ(some.amounts.size(), 4u);
        // The amounts may repeat but not fall, and the last is above 0, so they do report
        // progress.
        EXPECT_TRUE(std::is_sorted(some.amounts.begin(), some.amounts.end()));
        EXPECT_GT(some.amounts.back(), 0u);

        // More calls than the search needs. The engine has been stopped twice by now and still has
        // to find the word.
        RefusingProgress all(1000000);
        engine->setProgress(&all);
        uint32_t needle = uint32_t(t.size() - 6);
        EXPECT_EQ(searchIn(*engine, "needle", 0, uint32_t(t.size()), false, false), (Hit{needle, needle + 6}));
        EXPECT_EQ(source.held(), 0u);
    }
}

// The oracles over generated documents.
namespace {

// Words with repeats and accented letters, in a few spellings of case.
std::string randomWords(std::mt19937& rng, size_t size, bool markup)
{
    static const char* const words[] = {"the", "cat", "Cat", "cats", "bobcat", "caf\xE9", "CAF\xC9", "ana",
                                        "banana", "ab", "aab", "is", "on", "mat"};
    // The parser drops every tag outside HTML and BODY.
    static const char* const markupBits[] = {"<p>", "</p>", "<b>", "</b>", "&amp;", "&eacute;", "<br/>",
                                             "<!-- cat -->", "<script>var cat;</script>", "  \n ",
                                             "&#99;at", "c<i>a</i>t", "<style>p { cat }</style>",
                                             "<pre>a  cat\n</pre>", "(Cat!)", "<ul><li>cat<li>mat</ul>",
                                             "<select>cat</select>", "<div><p>cat</div>", "<P>", "&nbsp;",
                                             "&#x63;at", "a < cat", "&amp", "<I>\xE9t\xE9</I>"};
    std::string out = markup ? "<html><head><title>cat</title></head><body>" : "";
    // Stops at the first piece that reaches the size, so the text is a little longer than asked
    // for. In mark-up the elements still open are left so.
    while (out.size() < size) {
        // Before about one word in four. Some pieces leave tags open or hold cat where it is not
        // shown, so a search that reads hidden text gives extra hits.
        if (markup && rng() % 4 == 0)
            out += markupBits[rng() % std::size(markupBits)];
        out += words[rng() % std::size(words)];
        // The blank is listed twice and so is drawn twice as often as the others.
        static const char* const seps[] = {" ", " ", ", ", ". ", "\n"};
        out += seps[rng() % std::size(seps)];
    }
    return out;
}


// The bytes a search sees with the text position of each and the position
// after it (for the last byte of a token, where the next token starts).
struct SearchText {
    // The three members grow together: index i means the same byte in all of them.
    std::string bytes;
    std::vector<uint32_t> at;
    std::vector<uint32_t> after;
};

// Each byte of plain text stands for itself, so its position is its index and the next byte
// follows directly.
SearchText plainSearchText(const std::string& text)
{
    SearchText t;
    t.bytes = text;
    for (uint32_t i = 0; i < text.size(); ++i) {
        t.at.push_back(i);
        t.after.push_back(i + 1);
    }
    return t;
}

// Reads the document token by token with the parser and keeps the text a reader would see: tags
// add nothing, hidden elements are skipped whole, and text on both sides of a tag is joined.
SearchText markupSearchText(DocumentSource& document)
{
    SearchText t;
    MarkupParser parser;
    parser.attach(&document, 0);
    size_t lastTokenBytes = 0;
    for (;;) {
        int kind = parser.nextToken();
        uint32_t position = 0;
        parser.tokenPosition(position);
        // Where a token ends in the source is known only once the next one is read, so its last
        // byte is put right here. If a reference at 14 decodes to one byte and the next token is
        // at 22, the end goes from 15 to 22. This comes before the test for the end, so the last
        // token gets it too.
        for (size_t i = t.bytes.size() - lastTokenBytes; i < t.bytes.size(); ++i)
            if (i + 1 == t.bytes.size())
                t.after[i] = position;
        // Keeps a second tag in a row from moving the end again: in "cat</b></p>" the word ends
        // where </b> starts, not at </p>.
        lastTokenBytes = 0;
        if (kind == TOKEN_END)
            break;
        if (kind == TOKEN_TAG) {
            uint8_t isEnd = 0, selfClosing = 0;
            uint16_t id = parser.currentTag(isEnd, selfClosing);
            bool hidden = id == TAG_SCRIPT || id == TAG_STYLE || id == TAG_MAP || id == TAG_BUTTON ||
                          id == TAG_SELECT || id == TAG_TEXTAREA;
            // The order of the tests matters, as skipElement moves the parser: it may run only for
            // the opening tag of a hidden element. A result of 0 ends the text there.
            if (hidden && !isEnd && !selfClosing && parser.skipElement() == 0)
                break;
            continue;
        }
        if (kind != TOKEN_TEXT && kind != TOKEN_BLANK)
            continue;
        // A run of blanks counts as one space, however long it is in the source.
        std::string text = kind == TOKEN_BLANK ? std::string(" ") : std::string(parser.tokenText().view());
        for (size_t i = 0; i < text.size(); ++i) {
            t.bytes += text[i];
            // Inside a token one source position is counted for each decoded byte; only the end of
            // its last byte is corrected, by the next token.
            t.at.push_back(position + uint32_t(i));
            t.after.push_back(position + uint32_t(i) + 1);
        }
        lastTokenBytes = text.size();
    }
    return t;
}

// The cast keeps accented letters from being passed on as negative values where char is signed.
bool separator(char c) { return WordScan::isSeparator(uint8_t(c)); }

// Folds copies of text and pattern byte by byte, which keeps their lengths, so an index into the
// folded text is also valid in at and after. The hits come in ascending order and do not overlap.
std::vector<Hit> oracleHits(const SearchText& t, const std::string& pattern, bool whole, bool fold)
{
    std::string hay = t.bytes, needle = pattern;
    if (fold) {
        for (auto& c : hay)
            c = char(foldByte(uint8_t(c)));
        for (auto& c : needle)
            c = char(foldByte(uint8_t(c)));
    }
    std::vector<Hit> hits;
    // Separators only end words: a whole-word pattern holding one matches nothing.
    if (whole && std::any_of(needle.begin(), needle.end(), separator))
        return hits;
    auto it = hay.begin();
    for (;;) {
        it = std::search(it, hay.end(), needle.begin(), needle.end());
        if (it == hay.end())
            break;
        size_t i = size_t(it - hay.begin()), e = i + needle.size();
        // The edges of the text count as separators. They are tested first, so hay is not read
        // before its start or past its end.
        bool ok = !whole || ((i == 0 || separator(hay[i - 1])) && (e == hay.size() || separator(hay[e])));
        if (ok) {
            // The end comes from the last matched byte, not from the position of the byte after
            // it, which may not exist or may lie behind further tags.
            hits.push_back({t.at[i], t.after[e - 1]});
            // An accepted hit is stepped over whole, so aa in aaaaa gives 0 and 2. A rejected one
            // moves by a single byte, because the next candidate may overlap it.
            it += long(needle.size());
        } else {
            ++it;
        }
    }
    return hits;
}

// Draws patterns and compares the finds in both directions with the oracle. The engine must
// already be attached to the document that t was made from.
void checkAgainstOracle(TextSearchEngine& engine, const SearchText& t, std::mt19937& rng, int patterns)
{
    int tried = 0;
    // Skipped patterns do not count as tried, so the attempts are limited as well: for 15 patterns
    // at most 300.
    for (int n = 0; tried < patterns && n < patterns * 20; ++n) {
        std::string pattern;
        if (n % 5 == 4) {
            // Random letters: mostly absent.
            for (size_t k = 2 + rng() % 3; k > 0; --k)
                pattern += char('a' + rng() % 6);
        } else {
            size_t len = 2 + rng() % 7;
            // Keeps the subtraction below from wrapping round when the text is shorter than the
            // pattern.
            if (t.bytes.size() < len)
                continue;
            // Cut from the text itself, so it is there at least once before whole words are asked
            // for. It may begin inside a word or hold blanks.
            pattern = t.bytes.substr(rng() % (t.bytes.size() - len + 1), len);
        }
        bool whole = rng() % 3 == 0, fold = rng() % 2 == 0;
        // A pattern that can overlap itself would give the two directions different hits: for aa
        // in aaa, forward finds only 0, while backward finds 1 and then 0, since a match may run
        // past the limit.
        if (!borderFree(pattern, fold))
            continue;
        ++tried;
        SCOPED_TRACE("pattern \"" + pattern + "\" whole " + std::to_string(whole) + " fold " + std::to_string(fold));
        std::vector<Hit> expected = oracleHits(t, pattern, whole, fold);
        EXPECT_EQ(forwardHits(engine, pattern, whole, fold), expected);
        std::vector<uint32_t> starts;
        // Backward finds report the last hit first, so the expected starts are reversed.
        for (auto h = expected.rbegin(); h != expected.rend(); ++h)
            starts.push_back(h->start);
        EXPECT_EQ(backwardStarts(engine, pattern, whole, fold), starts);
    }
}

} // namespace

TEST(TextSearchOracle, Books)
{
    BookFolder folder;
    // A fixed seed gives the same numbers on each run. The generator runs on through all the
    // rounds, so a change in one of them changes the texts and patterns of those that follow.
    std::mt19937 rng(29);
    for (uint32_t compression : {uint32_t(PALMDOC), uint32_t(HUFF_CDIC)}) {
        for (bool markup : {false, true}) {
            SCOPED_TRACE(std::string(compression == PALMDOC ? "PalmDOC" : "HUFF/CDIC") +
                         (markup ? " mark-up" : " plain"));
            BookSpec s;
            s.compression = compression;
            // The header type decides how the book's content is taken, which is checked once it is
            // open.
            s.headerType = markup ? 2 : 517;
            s.text = randomWords(rng, 10000, markup);
            std::string path = folder.write("search.pdb", buildBook(s).file);
            // Local to the round, so it is gone before the next one writes search.pdb again.
            Book book;
            ASSERT_EQ(book.open(openDatabase(path, Access::Mapped), true, nullptr, 1252, 1252), BOOK_OK);
            ASSERT_EQ(book.contentKind(), markup ? CONTENT_MARKUP : CONTENT_PLAIN_TEXT);
            std::unique_ptr<TextSearchEngine> engine = makeSearchEngine(markup);
            // Plain text is compared as it was before the book was built, so a wrong decompression
            // would show as wrong hits. The mark-up text is read through the opened book.
            SearchText t = markup ? markupSearchText(book) : plainSearchText(s.text);
            engine->attach(&book);
            checkAgainstOracle(*engine, t, rng, 15);
        }
    }
}

TEST(TextSearchOracle, PlainFiles)
{
    BookFolder folder;
    std::mt19937 rng(2164);
    for (const char* name : {"story.txt", "story.htm"}) {
        SCOPED_TRACE(name);
        // The file's name is what tells the two kinds apart here; the source has to come to the
        // same answer below.
        bool markup = std::string(name).ends_with(".htm");
        std::string text = randomWords(rng, 9000, markup);
        std::string path = folder.write(name, Bytes(text.begin(), text.end()));
        auto* file = new foundation::File;
        ASSERT_TRUE(file->open(path.c_str(), 41, foundation::FILE_ATTRIBUTES_NONE));
        PlainFileSource source;
        ASSERT_TRUE(source.open(file, path, 1252, 1252, true));
        ASSERT_EQ(source.contentKind(), markup ? CONTENT_MARKUP : CONTENT_PLAIN_TEXT);
        std::unique_ptr<TextSearchEngine> engine = makeSearchEngine(markup);
        SearchText t;
        if (markup) {
            t = markupSearchText(source);
        } else {
            // Read back through the source and compared with what was written, so that a
            // difference in reading is not taken for a fault in the search.
            t = plainSearchText(readText(source));
            EXPECT_EQ(t.bytes, text);
        }
        engine->attach(&source);
        checkAgainstOracle(*engine, t, rng, 25);
        // Even after all the searches, forward and backward, the source may keep no more than 8
        // pages.
        EXPECT_EQ(source.cachedPages() <= 8, true);
    }
}
