// Dictionary indexes: generated dictionaries of a few thousand entries
// checked against a sorted vector with the same collation, the edges of
// finding and walking across sub-index records, collation and ligature
// tables, and ending rules worked out by hand.
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "support/IndexBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace testing;

// The pointer borrows the string's storage. A temporary passed here lives until the end of the
// full expression, which is long enough for a call that takes the pointer as an argument.
const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// `first` chooses between the first and the last of several equal keys. The position is also
// meaningful when the answer is false: it is then the place where the text would be inserted, and
// several tests check it.
bool find(DictionaryIndex& index, const std::string& text, IndexPosition& p, bool first = true)
{
    return index.find(bytes(text), uint32_t(text.size()), p, first);
}

// Gives the key in its display form, with ligatures mapped back, so it may differ from the bytes
// stored in the entry.
std::string keyText(DictionaryIndex& index, const IndexPosition& p)
{
    foundation::ByteString s;
    index.entryText(p, s);
    return std::string(s.view());
}

// Letters by the alphabet, the hyphen ignorable, every other byte after
// the letters.
std::vector<uint8_t> letterWeights()
{
    // Weight 0 means ignorable, the letters get 1 to 26, and everything else shares 200. Bytes
    // with the same weight compare as equal, so digits and capitals are not told apart from one
    // another.
    std::vector<uint8_t> w(256, 200);
    for (int c = 'a'; c <= 'z'; ++c)
        w[size_t(c)] = uint8_t(1 + c - 'a');
    w['-'] = 0;
    return w;
}

// The oracle's collation, written apart from the reader's.
int collate(const std::vector<uint8_t>* weights, const std::string& a, const std::string& b)
{
    // Without weights the order is that of std::string, which compares bytes as unsigned values,
    // so 0xE6 sorts after 'z'.
    if (!weights)
        return a < b ? -1 : a > b ? 1 : 0;
    // Ignorable bytes are dropped before comparing instead of being skipped during it. "ab-cd" and
    // "abcd" both become 1, 2, 3, 4 and are equal, while "ab" becomes 1, 2 and sorts before them.
    auto seq = [&](const std::string& s) {
        std::vector<uint8_t> out;
        for (unsigned char c : s)
            if ((*weights)[c])
                out.push_back((*weights)[c]);
        return out;
    };
    const auto x = seq(a), y = seq(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

IndexEntry entry(const std::string& key, std::map<uint8_t, std::vector<uint32_t>> tags = {})
{
    return IndexEntry{key, std::move(tags)};
}

// One control byte: class list (tag 40, multi-bit), headword link (tag 25).
std::vector<std::vector<IndexTag>> wordTags()
{
    // Each row is a tag, the number of values that make up one group, and the tag's bits in the
    // control byte.
    return {{{40, 1, 0x03}, {25, 1, 0x04}}};
}

// `split` lists how many entries go into each sub-index record, so its numbers add up to the
// number of entries. This lets a test place a record boundary exactly where it wants one.
IndexSpec plainSpec(std::vector<IndexEntry> entries, std::vector<uint32_t> split)
{
    IndexSpec s;
    s.controlBytes = wordTags();
    s.entries = std::move(entries);
    s.split = std::move(split);
    return s;
}

// `ordt` sorts and searches by letter weights instead of by byte, `wide` adds keys of more than
// 255 bytes, and `access` chooses how the book's records are reached.
struct Mode {
    const char* name;
    bool ordt;
    bool wide;
    Access access;
};

// GoogleTest finds this by argument-dependent lookup and prints the mode's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const Mode& m, std::ostream* os) { *os << m.name; }

// Runs the same checks on one large index in each mode. `keys_` is the oracle: it is sorted with
// the test's own collation, so the place of a key in it is the entry number the index must give.
class GeneratedDictionary : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        const Mode m = GetParam();
        if (m.ordt)
            weights_ = letterWeights();
        // The seed is fixed and the output of mt19937 is set by the standard, so a failing word
        // list comes back on every run.
        std::mt19937 random(1234);
        std::vector<std::string> words;
        // A word and its copies are added together, so the list ends with 3000 to 3006 keys. The
        // tests therefore ask `keys_` for its size instead of assuming 3000.
        while (words.size() < 3000) {
            std::string w;
            const int n = 1 + int(random() % 7);
            for (int i = 0; i < n; ++i) {
                w += char('a' + random() % 6);
                // A hyphen goes only between letters, so each key has at least one byte that
                // counts under the weights and none collates as empty.
                if (i + 1 < n && random() % 9 == 0)
                    w += '-';
            }
            // The prefix makes a key of 301 to 352 bytes, whose length no longer fits in one byte.
            // Because the random number is drawn only in wide modes, the word lists of the modes
            // differ.
            if (m.wide && random() % 200 == 0)
                w = std::string(300 + random() % 40, 'c') + w;
            // Runs of equal keys, some longer than a few entries.
            const int copies = random() % 10 == 0 ? 2 + int(random() % 6) : 1;
            for (int i = 0; i < copies; ++i)
                words.push_back(w);
        }
        const auto* wp = m.ordt ? &weights_ : nullptr;
        // Under the weights, differently spelled words such as "a-b" and "ab" are equal. The index
        // is built from `keys_` in this same order, so any order among equals would do, but the
        // stable sort keeps it predictable.
        std::stable_sort(words.begin(), words.end(),
                         [&](const std::string& a, const std::string& b) { return collate(wp, a, b) < 0; });
        keys_ = words;
        IndexSpec s;
        s.type = m.wide ? 3 : 0;
        s.controlBytes = wordTags();
        // Small records spread the 3000-odd keys over 82 sub-indexes, so searches, walks and runs
        // of equal keys meet many record boundaries.
        s.entriesPerRecord = 37;
        if (m.ordt)
            s.ordt = weights_;
        for (size_t i = 0; i < keys_.size(); ++i)
            s.entries.push_back(entry(keys_[i], {{40, {uint32_t(i)}}}));
        ASSERT_TRUE(book_.openIndexRecords(buildIndex(s), m.access));
        // openIndex() also reports the record number of the index's master record, which must be
        // the first of the extra records the book was built with.
        int32_t master = -1;
        index_ = book_.book().openIndex(1, master);
        ASSERT_TRUE(index_);
        EXPECT_EQ(master, int32_t(book_.built().firstExtra));
    }

    // The first entry not below the key (upper: the first above it).
    int32_t bound(const std::string& k, bool upper) const
    {
        // An empty `weights_` means byte order. The partition point is valid only because `keys_`
        // was sorted with this same collation.
        const auto* wp = weights_.empty() ? nullptr : &weights_;
        const auto at = std::partition_point(keys_.begin(), keys_.end(), [&](const std::string& key) {
            return upper ? collate(wp, key, k) <= 0 : collate(wp, key, k) < 0;
        });
        // For keys a, c, c, d and the text "c" the lower bound is 1 and the upper bound 3: the
        // equal entries are 1 and 2. If both bounds agree the key is absent, and they give its
        // insertion point.
        return int32_t(at - keys_.begin());
    }
    int32_t lowerBound(const std::string& k) const { return bound(k, false); }
    int32_t upperBound(const std::string& k) const { return bound(k, true); }

    std::vector<uint8_t> weights_;
    std::vector<std::string> keys_;
    IndexBook book_;
    // Declared after `book_`, so it is destroyed before the book it was opened from.
    std::unique_ptr<DictionaryIndex> index_;
};

TEST_P(GeneratedDictionary, FindsFirstAndLastOfEqualKeysAndInsertionPoints)
{
    DictionaryIndex& index = *index_;
    ASSERT_EQ(index.totalEntries(), keys_.size());
    for (size_t i = 0; i < keys_.size(); ++i) {
        // Skips only keys spelled exactly like the one before. Under the weights a differently
        // spelled equal key is still looked up, and must lead to the same first and last entries.
        if (i && keys_[i] == keys_[i - 1])
            continue;
        IndexPosition first, last;
        ASSERT_TRUE(find(index, keys_[i], first, true)) << keys_[i];
        ASSERT_TRUE(find(index, keys_[i], last, false)) << keys_[i];
        EXPECT_EQ(index.entryNumber(first), lowerBound(keys_[i])) << keys_[i];
        EXPECT_EQ(index.entryNumber(last), upperBound(keys_[i]) - 1) << keys_[i];
    }
    // The probes use the letters a to h while the keys use only a to f, and can have up to nine
    // letters, so a good share of them is absent and tests the insertion point.
    std::mt19937 random(99);
    for (int probe = 0; probe < 600; ++probe) {
        std::string w;
        const int n = 1 + int(random() % 9);
        for (int i = 0; i < n; ++i)
            w += char('a' + random() % 8);
        IndexPosition p;
        const bool present = lowerBound(w) != upperBound(w);
        EXPECT_EQ(find(index, w, p), present) << w;
        if (!present) {
            EXPECT_EQ(index.entryNumber(p), lowerBound(w)) << w;
        }
    }
    // Beyond the last key: the last sub-index, after its last entry.
    IndexPosition p;
    EXPECT_FALSE(find(index, "zzzz", p));
    // Sub-index numbers count from one, so the last sub-index has the number subIndexCount(). The
    // entry within it is one past its last, which makes the entry number equal to the total.
    EXPECT_EQ(p.sub, index.subIndexCount());
    EXPECT_EQ(index.entryNumber(p), int32_t(keys_.size()));
    IndexPosition before;
    // An empty text sorts before every key, so its insertion point is entry 0.
    EXPECT_FALSE(find(index, "", before));
    EXPECT_EQ(index.entryNumber(before), 0);
}

TEST_P(GeneratedDictionary, MovesByAnyCountAndReportsTheOvershoot)
{
    DictionaryIndex& index = *index_;
    // 64 bits, so that `target` below can go under zero or past the end without overflow or
    // unsigned arithmetic.
    const int64_t total = int64_t(keys_.size());
    std::mt19937 random(7);
    for (int i = 0; i < 3000; ++i) {
        const int32_t from = int32_t(random() % total);
        int32_t n = int32_t(random() % 401) - 200;
        // Most steps are at most 200 either way. Every tenth ranges from -(total + 20) to total +
        // 19, far enough to leave the index at either end from any starting entry.
        if (i % 10 == 0)
            n = int32_t(random() % (2 * total + 40)) - int32_t(total + 20);
        IndexPosition p = index.positionOf(from);
        ASSERT_FALSE(p.isNone());
        const IndexPosition start = p;
        const int64_t target = int64_t(from) + n;
        const int32_t result = index.moveBy(p, n);
        // A move that would leave the index does not happen at all: the position stays, and the
        // result tells how far outside the target lies. From entry 10 a move by -15 gives -5, five
        // before entry 0.
        if (target < 0) {
            EXPECT_EQ(result, target) << from << " " << n;
            EXPECT_EQ(p, start);
        } else if (target >= total) {
            // Past the end the count starts at the last entry. With 3000 entries, a move by 15
            // from entry 2990 aims at 3005 and gives 6, since the last entry is 2999.
            EXPECT_EQ(result, target - total + 1) << from << " " << n;
            EXPECT_EQ(p, start);
        } else {
            EXPECT_EQ(result, 0) << from << " " << n;
            EXPECT_EQ(index.entryNumber(p), target);
            EXPECT_EQ(keyText(index, p), keys_[size_t(target)]);
        }
    }
}

TEST_P(GeneratedDictionary, PositionsAndEntryNumbersRoundTrip)
{
    DictionaryIndex& index = *index_;
    for (int32_t n = 0; n < int32_t(keys_.size()); ++n) {
        const IndexPosition p = index.positionOf(n);
        ASSERT_FALSE(p.isNone()) << n;
        EXPECT_EQ(index.entryNumber(p), n);
        // Reading every 17th text is enough to touch every slot of a record, because 17 and the 37
        // entries per record have no common factor.
        if (n % 17 == 0) {
            EXPECT_EQ(keyText(index, p), keys_[size_t(n)]);
        }
    }
    // Numbers outside the index give the none position, and the none position gives -1, so the two
    // failures convert into each other.
    EXPECT_TRUE(index.positionOf(-1).isNone());
    EXPECT_TRUE(index.positionOf(int32_t(keys_.size())).isNone());
    EXPECT_EQ(index.entryNumber(IndexPosition()), -1);
}

// The last argument turns the mode's name into the end of the test's name, so the names must be
// unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Modes, GeneratedDictionary,
                         ::testing::Values(Mode{"bytes", false, false, Access::Mapped},
                                           Mode{"weights", true, false, Access::Mapped},
                                           Mode{"wideKeys", false, true, Access::FileBacked},
                                           Mode{"weightsFileBacked", true, true, Access::FileBacked}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

// For small indexes whose entries and record boundaries are written out by hand, so that exact
// positions can be expected.
class SmallIndex : public ::testing::Test {
protected:
    // The reference points into `index_` and ends with the fixture or with the next call of
    // open(). EXPECT is used because the ASSERT macros can only return from a void function.
    DictionaryIndex& open(const IndexSpec& spec)
    {
        EXPECT_TRUE(book_.openIndexRecords(buildIndex(spec)));
        int32_t master = -1;
        index_ = book_.book().openIndex(1, master);
        EXPECT_TRUE(index_);
        return *index_;
    }
    IndexBook book_;
    std::unique_ptr<DictionaryIndex> index_;
};

TEST_F(SmallIndex, EqualKeysSpanningTwoRecords)
{
    // The records hold a, b, c, c and c, c, d, so the run of "c" has two entries on each side of
    // the boundary.
    DictionaryIndex& index =
        open(plainSpec({entry("a"), entry("b"), entry("c"), entry("c"), entry("c"), entry("c"), entry("d")}, {4, 3}));
    IndexPosition first, last;
    ASSERT_TRUE(find(index, "c", first, true));
    ASSERT_TRUE(find(index, "c", last, false));
    // Sub-indexes count from one and the entries in them from zero: {1, 2} is the third entry of
    // the first record.
    EXPECT_EQ(first, (IndexPosition{1, 2}));
    EXPECT_EQ(last, (IndexPosition{2, 1}));
    IndexPosition p = first;
    EXPECT_TRUE(index.stepIfEqual(p, true));
    EXPECT_EQ(p, (IndexPosition{1, 3}));
    EXPECT_TRUE(index.stepIfEqual(p, true));
    EXPECT_EQ(p, (IndexPosition{2, 0}));
    p = last;
    // The neighbour is "d", so the step is refused and the position must stay where it was.
    EXPECT_FALSE(index.stepIfEqual(p, true));
    EXPECT_EQ(p, last);
    p = first;
    // Backwards from the first "c" comes "b", which differs as well.
    EXPECT_FALSE(index.stepIfEqual(p, false));
}

TEST_F(SmallIndex, MovingAcrossRecordsAndFromNoPosition)
{
    DictionaryIndex& index = open(plainSpec({entry("a"), entry("b"), entry("c"), entry("d"), entry("e"), entry("f"),
                                             entry("g"), entry("h"), entry("i")},
                                            {3, 3, 3}));
    // "g", the first entry of the third record; one step back must land on the last entry of the
    // second.
    IndexPosition p{3, 0};
    EXPECT_EQ(index.moveBy(p, -1), 0);
    EXPECT_EQ(p, (IndexPosition{2, 2}));
    EXPECT_EQ(keyText(index, p), "f");
    // From no position, a step forward enters at the first entry and a step back at the last.
    p = IndexPosition();
    EXPECT_EQ(index.moveBy(p, 1), 0);
    EXPECT_EQ(keyText(index, p), "a");
    p = IndexPosition();
    EXPECT_EQ(index.moveBy(p, -1), 0);
    EXPECT_EQ(keyText(index, p), "i");
    p = IndexPosition();
    // A move by 0 from no position has no entry to stay on and gives INT32_MAX, a value apart from
    // any real overshoot here.
    EXPECT_EQ(index.moveBy(p, 0), INT32_MAX);
    // Going backwards, no position counts as just past the end: with nine entries, 9 - 10 gives
    // -1, and the position remains none.
    EXPECT_EQ(index.moveBy(p, -10), -1);
    EXPECT_TRUE(p.isNone());
    p = IndexPosition{1, 0};
    // The target is 9 with nine entries, so the overshoot is 9 - 9 + 1 = 1. The refused move
    // leaves the position at entry 0, from where the next one, by -3, gives -3.
    EXPECT_EQ(index.moveBy(p, 9), 1);
    EXPECT_EQ(index.moveBy(p, -3), -3);
    EXPECT_EQ(p, (IndexPosition{1, 0}));
}

TEST_F(SmallIndex, HyphenOfWeightZeroIsIgnoredBothWays)
{
    IndexSpec s = plainSpec({entry("ab"), entry("ab-cd"), entry("abd"), entry("b-c")}, {2, 2});
    s.ordt = letterWeights();
    DictionaryIndex& index = open(s);
    IndexPosition a, b, c, d;
    // All three texts weigh 1, 2, 3, 4, like the stored "ab-cd". The hyphen may thus be missing
    // from the text, missing from the key, or stand in different places in each.
    ASSERT_TRUE(find(index, "abcd", a));
    ASSERT_TRUE(find(index, "ab-cd", b));
    ASSERT_TRUE(find(index, "a-b-c-d-", c));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(keyText(index, a), "ab-cd");
    ASSERT_TRUE(find(index, "bc", d));
    EXPECT_EQ(keyText(index, d), "b-c");
    // All ignorable: an empty key, before every entry.
    EXPECT_FALSE(find(index, "--", d));
    EXPECT_EQ(index.entryNumber(d), 0);
}

TEST_F(SmallIndex, LigaturesGiveIndexAndDisplayForms)
{
    // "\xE6" is shown for "ae" in the keys; "oe" is kept as one byte 0x9C.
    IndexSpec s = plainSpec({entry("b\x9C"
                                   "uf"),
                             entry("caesar"), entry("zeal")},
                            {3});
    // In each row the first two bytes are the display form and the last two the form in the keys,
    // with 0 where a form has only one byte. A ligature can therefore make a text longer or
    // shorter in either direction.
    s.ligt = {{0xE6, 0, 'a', 'e'}, {'o', 'e', 0x9C, 0}};
    DictionaryIndex& index = open(s);
    IndexPosition p;
    ASSERT_TRUE(find(index, "c\xE6sar", p));
    EXPECT_EQ(keyText(index, p), "c\xE6sar");
    ASSERT_TRUE(find(index, "boeuf", p));
    EXPECT_EQ(keyText(index, p), "boeuf");
    uint32_t n = 0;
    // The text is returned with its length in `n`, and is looked up again below without being
    // copied first.
    const uint8_t* shown = index.entryTextBytes(p, n);
    ASSERT_NE(shown, nullptr);
    // A key in display form (in the scratch buffer) can be looked up again.
    IndexPosition again;
    EXPECT_TRUE(index.find(shown, n, again, true));
    EXPECT_EQ(again, p);
    // "zeal" holds "ea", not "ae": no ligature.
    ASSERT_TRUE(find(index, "zeal", p));
    EXPECT_EQ(keyText(index, p), "zeal");
    // From display to index form: 0xE6 grows to "ae" and "oe" shrinks to 0x9C, so three bytes
    // become three others.
    EXPECT_EQ(index.mapLigatures(bytes("\xE6oe"), 3, true), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(index.scratch()), 3), "ae\x9C");
}

TEST_F(SmallIndex, LongTextsStopAtTheScratchBuffer)
{
    IndexSpec s = plainSpec({entry("a"), entry(std::string(255, 'x'))}, {2});
    s.ligt = {{0xE6, 0, 'a', 'e'}};
    DictionaryIndex& index = open(s);
    // The text starts with all 255 bytes of the second key and goes on, so it matches neither key
    // and belongs after both, at entry number 2.
    const std::string longText(1000, 'x');
    IndexPosition p;
    EXPECT_FALSE(find(index, longText, p));
    EXPECT_EQ(index.entryNumber(p), 2);
    // "\xE6" expands to two bytes: only what fits is written.
    const std::string wide(300, '\xE6');
    // Fully expanded, the 300 bytes would become 600. The length answered is what was written, not
    // what would have been needed.
    EXPECT_EQ(index.mapLigatures(bytes(wide), uint32_t(wide.size()), true), INDEX_SCRATCH_SIZE);
}

TEST_F(SmallIndex, ElidedArticleAndHeadwordLinks)
{
    // "amies" links to its headword "ami" (entry 0).
    DictionaryIndex& index =
        open(plainSpec({entry("ami"), entry("amies", {{25, {0}}}), entry("l'"), entry("xy")}, {2, 2}));
    std::vector<IndexPosition> found;
    // The letter and apostrophe are taken off, and "ami" is found in place of the whole text.
    EXPECT_TRUE(index.findAll(bytes("l'ami"), 5, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(keyText(index, found[0]), "ami");
    found.clear();
    // After the article is dropped "amies" is found, and its link replaces it by the headword:
    // entry 0 is reported and entry 1 is not.
    EXPECT_TRUE(index.findAll(bytes("d'amies"), 7, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(index.entryNumber(found[0]), 0);
    // Two bytes are not an article and a word.
    found.clear();
    EXPECT_TRUE(index.findAll(bytes("l'"), 2, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(keyText(index, found[0]), "l'");
    found.clear();
    // Neither the whole text nor "zz" after the article has an entry, so nothing is added to the
    // list.
    EXPECT_FALSE(index.findAll(bytes("q'zz"), 4, found));
    EXPECT_TRUE(found.empty());
}

// The ending rules worked out by hand. Main index (byte order):
//   0 talk (class 2)   1 wake (1)   2 walk (1)   3 walked (1)   4 walked (1)
//   5 walken (1, links to wake)   6 walking (1)   7 walks (3, links to walk)
// Ending rules: "ed" replaces by "", "ing", "s" for class 1 only (tag 11);
// "ing" replaces by "", "ed", "en" for any class (tag 7).
class EndingRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        IndexSpec main;
        main.controlBytes = wordTags();
        main.entries = {entry("talk", {{40, {2}}}),    entry("wake", {{40, {1}}}),
                        entry("walk", {{40, {1}}}),    entry("walked", {{40, {1}}}),
                        entry("walked", {{40, {1}}}),  entry("walken", {{40, {1}}, {25, {1}}}),
                        entry("walking", {{40, {1}}}), entry("walks", {{40, {3}}, {25, {2}}})};
        // The split falls between entries 3 and 4, so the two homographs "walked" lie in different
        // records.
        main.split = {4, 2, 2};
        std::vector<Bytes> records = buildIndex(main);

        IndexData data;
        // add() gives the position of each string in the data records. The rules refer to their
        // replacement endings by these positions, the empty one included.
        const uint32_t none = data.add(""), ing = data.add("ing"), s = data.add("s"), ed = data.add("ed"),
                       en = data.add("en");
        IndexSpec rules;
        rules.type = 2;
        // Tag 11 takes its values in groups of three and tag 7 in groups of two, so each of the
        // two entries below holds three rules.
        rules.controlBytes = {{{7, 2, 0x03}, {11, 3, 0x0C}, {24, 1, 0x30}}};
        // Each group begins with the length of the replacement ending and its data position: 0
        // with `none`, 3 with `ing`, 1 with `s`.
        rules.entries = {entry("ed", {{11, {0, none, 1, 3, ing, 1, 1, s, 1}}, {24, {1, 1, 1}}}),
                         entry("ing", {{7, {0, none, 2, ed, 2, en}}})};
        rules.dataRecords = data.records();
        // Taken before the rules are appended: it is then the place of their first record among
        // the extra records, which the book needs to find the secondary index.
        const uint32_t secondary = uint32_t(records.size());
        for (auto& r : buildIndex(rules))
            records.push_back(std::move(r));

        BookSpec spec = indexBookSpec();
        spec.indexRecord = extraRecord(0);
        spec.secondaryIndex = extraRecord(secondary);
        spec.extraRecords = records;
        ASSERT_TRUE(book_.open(spec));
        int32_t master = -1;
        // Kind 0 opens the index together with its ending rules. Kind 1, tested further down,
        // opens it without them.
        index_ = book_.book().openIndex(0, master);
        ASSERT_TRUE(index_);
        ASSERT_NE(index_->secondary(), nullptr);
    }

    // Keeps the order in which findAll() reports the entries, so the expected lists check the
    // order too, and an empty list stands for nothing found.
    std::vector<int32_t> all(const std::string& word)
    {
        std::vector<IndexPosition> found;
        index_->findAll(bytes(word), uint32_t(word.size()), found);
        std::vector<int32_t> numbers;
        for (const auto& p : found)
            numbers.push_back(index_->entryNumber(p));
        return numbers;
    }

    IndexBook book_;
    std::unique_ptr<DictionaryIndex> index_;
};

TEST_F(EndingRules, WordsFoundByTheirEndings)
{
    struct Case {
        const char* word;
        std::vector<int32_t> entries;
    };
    // The word's own entries come first, then the derived ones in the order of the rules. For
    // "walking" that is entry 6, then the stem "walk" with "" (2), with "ed" (3 and 4) and with
    // "en" (5, reported as its headword 1).
    const Case cases[] = {
        // Both homographs, then "walk" and "walking" by the class-1 rule;
        // "walks" is of class 3.
        {"walked", {3, 4, 2, 6}},
        // "walken" leads on to its headword "wake".
        {"walking", {6, 2, 3, 4, 1}},
        // Its own entry links to "walk"; no rule for "s".
        {"walks", {2}},
        // "talk" is of class 2, "talking" and "talks" do not exist.
        {"talked", {}},
        // A stem needs two bytes: "ed" alone is looked up, nothing derives.
        {"ed", {}},
        {"xwalked", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(all(c.word), c.entries) << c.word;
    foundation::ByteString t;
    // There are two ending entries, "ed" at 0 and "ing" at 1, so 2 is the first number to be
    // refused.
    EXPECT_TRUE(index_->secondaryEntryText(1, t));
    EXPECT_EQ(t.view(), "ing");
    EXPECT_FALSE(index_->secondaryEntryText(2, t));
}

TEST_F(EndingRules, IndexKindOneHasNoRules)
{
    int32_t master = -1;
    auto plain = book_.book().openIndex(1, master);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->secondary(), nullptr);
    std::vector<IndexPosition> found;
    EXPECT_TRUE(plain->findAll(bytes("walked"), 6, found));
    // Only the two homographs: "walk" and "walking", which the rules add for the same word above,
    // are absent.
    EXPECT_EQ(found.size(), 2u);
    foundation::ByteString t;
    EXPECT_FALSE(plain->secondaryEntryText(0, t));
}

TEST(DictionaryIndexData, ReadsStringsInsideTheirRecords)
{
    // The small record size puts the two strings into separate records. A data position holds the
    // record in its upper 16 bits and the offset in the lower ones.
    IndexData data(8);
    const uint32_t a = data.add("hello"), b = data.add("world!");
    IndexSpec s = plainSpec({entry("k")}, {1});
    s.dataRecords = data.records();
    IndexBook book;
    ASSERT_TRUE(book.openIndexRecords(buildIndex(s)));
    auto index = book.book().openIndexAt(int32_t(book.built().firstExtra));
    ASSERT_TRUE(index);
    foundation::ByteString out;
    EXPECT_TRUE(index->readData(a, 5, out));
    EXPECT_EQ(out.view(), "hello");
    EXPECT_TRUE(index->readData(b, 6, out));
    EXPECT_EQ(out.view(), "world!");
    // A position may point into the middle of a string; the length comes from the caller, not from
    // the data.
    EXPECT_TRUE(index->readData(a + 1, 2, out));
    EXPECT_EQ(out.view(), "el");
    EXPECT_TRUE(index->readData(b, 0, out));
    EXPECT_TRUE(out.isEmpty());
    // Past the record, and a record beyond the data record count.
    EXPECT_FALSE(index->readData(a, 6, out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(index->readData(2u << 16, 1, out));
}

TEST(DictionaryIndexScratch, IndexesShareOneBuffer)
{
    IndexSpec s = plainSpec({entry("caesar")}, {1});
    s.ligt = {{0xE6, 0, 'a', 'e'}};
    IndexBook book;
    ASSERT_TRUE(book.openIndexRecords(buildIndex(s)));
    // Declared before the indexes that use it, so it outlives them both.
    uint8_t shared[INDEX_SCRATCH_SIZE] = {};
    // One index gets the buffer through its constructor, the other through shareScratch(); both
    // ways must lead to the same memory.
    DictionaryIndex one(shared), two;
    two.shareScratch(shared);
    // open() converts to false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(one.open(book.book(), uint16_t(book.built().firstExtra)));
    ASSERT_FALSE(two.open(book.book(), uint16_t(book.built().firstExtra)));
    uint32_t n = 0;
    // The ligature makes the display form differ from the stored key, so it is built in the
    // scratch buffer. As both indexes write there, a returned text has to be copied before either
    // of them is used again.
    EXPECT_EQ(two.entryTextBytes(IndexPosition{1, 0}, n), shared);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(shared), n), "c\xE6sar");
    EXPECT_EQ(one.scratch(), two.scratch());
}

} // namespace
} // namespace engine
