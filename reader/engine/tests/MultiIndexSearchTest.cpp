// The multi-index search over three tiny indexes. Words (A) carry classes
// (tag 40); classes (B, entry number = class) list related classes (tag 23)
// and in step the description in C (tag 37):
//   A: 0 aspirin {0}  1 ibuprofen {1}  2 mixture {2, 0}  3 salt {2}  4 warfarin {3}
//   B: class 0 -> 3 (C0), 1 (C2)      class 1 -> 3 (C1), 0 (C2), 1 (C3)
//      classes 2 and 3 list nothing.
#include "reader/engine/index/MultiIndexSearch.h"
#include "support/IndexBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using namespace testing;

// Holds entry numbers instead of the search's own positions, so expected hits can be written
// straight from the tables at the top. The defaulted comparison is what lets whole vectors of hits
// be compared.
struct Hit {
    int32_t wordI, wordJ, classI, classJ, result;
    bool operator==(const Hit&) const = default;
};

// Lets a failed comparison print the hits by value; it must stay in the namespace of Hit for the
// test library to find it.
std::ostream& operator<<(std::ostream& o, const Hit& h)
{
    return o << "{" << h.wordI << "," << h.wordJ << "," << h.classI << "," << h.classJ << "," << h.result << "}";
}

IndexSpec tiny(std::vector<IndexEntry> entries)
{
    IndexSpec s;
    // The three masks take separate pairs of bits in one control byte, so an entry can carry tags
    // 40, 23 and 37 without them overlapping.
    s.controlBytes = {{{40, 1, 0x03}, {23, 1, 0x0C}, {37, 1, 0x30}}};
    s.entries = std::move(entries);
    // With two entries to a record, five words do not fit in one record, so look-ups have to cross
    // record borders.
    s.entriesPerRecord = 2;
    return s;
}

class MultiSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto a = buildIndex(tiny({{"aspirin", {{40, {0}}}},
                                        {"ibuprofen", {{40, {1}}}},
                                        {"mixture", {{40, {2, 0}}}},
                                        {"salt", {{40, {2}}}},
                                        {"warfarin", {{40, {3}}}}}));
        // The lists of tags 23 and 37 are matched by place: in c0, class 3 comes first and goes
        // with description 0, class 1 comes second and goes with description 2. Both lists of an
        // entry must therefore keep the same length and order.
        const auto b = buildIndex(tiny({{"c0", {{23, {3, 1}}, {37, {0, 2}}}},
                                        {"c1", {{23, {3, 0, 1}}, {37, {1, 2, 3}}}},
                                        {"c2", {}},
                                        {"c3", {}}}));
        const auto c = buildIndex(tiny({{"d0", {}}, {"d1", {}}, {"d2", {}}, {"d3", {}}}));
        BookSpec spec = indexBookSpec();
        // The three indexes are laid one after another, so each starts where the sizes of those
        // before it end. The starts set below depend on this order.
        for (const auto* part : {&a, &b, &c})
            spec.extraRecords.insert(spec.extraRecords.end(), part->begin(), part->end());
        spec.searchIndexes[0] = extraRecord(0);
        spec.searchIndexes[1] = extraRecord(uint32_t(a.size()));
        spec.searchIndexes[2] = extraRecord(uint32_t(a.size() + b.size()));
        ASSERT_TRUE(book_.open(spec));
        foundation::PalmDatabase* db = nullptr;
        ASSERT_TRUE(book_.book().searchIndexRecords(db, &records_[0], &records_[1], &records_[2], nullptr, nullptr));
    }

    // Searches the words with a new search; the hits as entry numbers.
    std::vector<Hit> run(const std::vector<std::string>& words, bool& error, bool& added)
    {
        // A new search for each call is needed, since hits stay in the object and a repeated hit
        // is not added again.
        MultiIndexSearch search;
        // open() returns false on success and true on failure.
        EXPECT_FALSE(search.open(book_.book(), records_[0], records_[1], records_[2]));
        std::vector<foundation::ByteString> list;
        for (const auto& w : words)
            list.emplace_back(w.data(), uint32_t(w.size()));
        search.setWords(&list);
        // Set to true beforehand, so a search that forgets to clear the flag fails the test.
        error = true;
        added = search.search(error);
        std::vector<Hit> hits;
        for (uint32_t k = 0; k < search.hits().count(); ++k) {
            const InteractionHit& h = *search.hits().elementAt(k);
            // The positions stored in a hit mean something only to the index they came from, so
            // each goes through its own reader: words, relations or results.
            hits.push_back(Hit{search.words().entryNumber(h.wordI), search.words().entryNumber(h.wordJ),
                               search.relations().entryNumber(h.classI), search.relations().entryNumber(h.classJ),
                               search.results().entryNumber(h.result)});
        }
        // Holds for a missing word too: three words give three positions even when the second is
        // not in the index.
        EXPECT_EQ(search.wordPositions().count(), words.size());
        return hits;
    }

    IndexBook book_;
    uint16_t records_[3] = {};
};

TEST_F(MultiSearch, PairsOfWords)
{
    struct Case {
        const char* name;
        std::vector<std::string> words;
        bool error;
        std::vector<Hit> hits;
    };
    // In "related", aspirin has class 0 and warfarin class 3; class 0 lists 3 in first place,
    // beside description 0, giving {0, 4, 0, 3, 0}. "three words" pairs each word with the later
    // ones: ibuprofen with warfarin, then with aspirin, both hits; warfarin with aspirin gives
    // none, as class 3 lists nothing. A missing word sets the error and leaves no hits, even
    // though the other two words are related.
    const Case cases[] = {
        {"related", {"aspirin", "warfarin"}, false, {{0, 4, 0, 3, 0}}},
        // Only the later word's class lists the relation: not found.
        {"listed by the later word only", {"warfarin", "aspirin"}, false, {}},
        {"no shared class", {"aspirin", "salt"}, false, {}},
        // Both classes list the relation: the swapped hit of (1, 2) is refused.
        {"same word twice", {"aspirin", "ibuprofen", "aspirin"}, false, {{0, 1, 0, 1, 2}}},
        {"a class related to itself", {"ibuprofen", "ibuprofen"}, false, {{1, 1, 1, 1, 3}}},
        {"three words", {"ibuprofen", "warfarin", "aspirin"}, false, {{1, 4, 1, 3, 1}, {1, 0, 1, 0, 2}}},
        // The second class of a word is tried too.
        {"second class", {"mixture", "warfarin"}, false, {{2, 4, 0, 3, 0}}},
        {"missing word", {"aspirin", "nothing", "warfarin"}, true, {}},
        {"one word", {"aspirin"}, false, {}},
        {"no words", {}, false, {}},
    };
    for (const Case& c : cases) {
        bool error = false, added = false;
        EXPECT_EQ(run(c.words, error, added), c.hits) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The return value reports whether a hit was added, not whether the search worked; a
        // search without hits returns false with no error.
        EXPECT_EQ(added, !c.hits.empty()) << c.name;
    }
}

// Closing drops the word positions but keeps the hits, so results can still be read once the
// indexes are closed. Searching again, before or after the close, adds nothing and returns false.
TEST_F(MultiSearch, HitsStayAfterCloseAndOpenFailures)
{
    MultiIndexSearch search;
    ASSERT_FALSE(search.open(book_.book(), records_[0], records_[1], records_[2]));
    std::vector<foundation::ByteString> words = {foundation::ByteString("aspirin", 7),
                                                 foundation::ByteString("warfarin", 8)};
    search.setWords(&words);
    bool error = true;
    EXPECT_TRUE(search.search(error));
    EXPECT_FALSE(error);
    // The same hit again is not added.
    EXPECT_FALSE(search.search(error));
    search.close();
    EXPECT_EQ(search.hits().count(), 1u);
    EXPECT_EQ(search.wordPositions().count(), 0u);
    // Closed: nothing is searched.
    EXPECT_FALSE(search.search(error));

    MultiIndexSearch broken;
    // The record after the start of the second index is not the start of an index, so open()
    // reports failure. The cast is needed because the addition is done in int.
    EXPECT_TRUE(broken.open(book_.book(), records_[0], uint16_t(records_[1] + 1), records_[2]));
    broken.setWords(&words);
    EXPECT_FALSE(broken.search(error));
    EXPECT_EQ(broken.hits().count(), 0u);
}

} // namespace
} // namespace engine
