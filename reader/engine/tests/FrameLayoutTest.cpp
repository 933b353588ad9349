// Frame layouts of version-4 books: the frameset in force at a position,
// found through the keys of frame-map record 0 and the pairs of the chosen
// record, the walk of a frame tree with its ids, and damaged frame-map and
// frameset records, which answer false or end the walk.
#include "reader/engine/Book.h"
#include "reader/engine/frames/FramesetIterator.h"
#include "support/BookFixture.h"
#include "support/FrameLayoutWriter.h"

#include "foundation/text/CodePage.h"
#include "foundation/core/Endian.h"
#include "foundation/palm/MappedPDB.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace testing;

// Three framesets: a page with bars, a nested tree and a single frame.
FrameLayoutSpec threeFramesets()
{
    // In a leaf the id comes first, then unit, size and name; in a group the flags take the place
    // of the id. The tree strings and the step table below repeat these values and have to change
    // with them.
    FrameLayoutSpec s;
    s.framesets = {
        frameGroup(FRAME_FLAG_ROWS, 0, 0,
                   {frameLeaf(1, 1, 38, "top"), frameLeaf(0, 3, 1, "_main"), frameLeaf(2, 1, 50, "bottom")}),
        frameGroup(
            0, 0, 0,
            {frameLeaf(3, 0, 30, "left"),
             frameGroup(FRAME_FLAG_ROWS, 3, 1,
                        {frameLeaf(4, 3, 1), frameLeaf(5, 3, 1), frameGroup(0, 3, 1, {frameLeaf(6, 3, 1, "top")})}),
             frameLeaf(7, 1, 20)}),
        frameGroup(0, 0, 0, {frameLeaf(8, 3, 1, "only")}),
    };
    // Each record is its key, the last position it answers for, and pairs of a start position and
    // an index into framesets. Record 0 covers 0 to 99, record 1 100 to 199, record 2 200 to 299.
    // A pair holds until the next one in its record, so 30 falls under {10, 0}. The first pairs at
    // 10 and 120 leave gaps in which no frameset is in force.
    s.records = {
        {99, {{10, 0}, {50, 1}}},
        {199, {{120, 2}, {150, 0}}},
        {299, {{200, 1}, {250, 2}}},
    };
    return s;
}

BookSpec layoutBook(const FrameLayoutRecords& records)
{
    BookSpec s;
    s.compression = STORED;
    s.headerVersion = 4;
    s.text = std::string(300, 'x');
    addFrameLayout(s, records);
    return s;
}

// A book opened from its bytes in memory, or from a file with records read
// on demand (the temporary database of a converting book goes below the
// folder).
class LayoutBook {
public:
    bool open(const BookSpec& spec, int32_t requested = 1252, bool fromFile = false)
    {
        // Opening again lets go in the reverse order of building: the book, which was given a raw
        // pointer to the database, then the database, and only then are the bytes in built_
        // replaced.
        book_.reset();
        db_.reset();
        built_ = buildBook(spec);
        if (fromFile) {
            db_.reset(openDatabase(folder_.write("frames.pdb", built_.file), Access::FileBacked));
        } else {
            auto mapped = std::make_unique<foundation::MappedPDB>();
            if (mapped->parse(built_.file.data(), uint32_t(built_.file.size())))
                db_ = std::move(mapped);
        }
        // Also null after a failed parse, since db_ takes over mapped only on success.
        if (!db_)
            return false;
        book_ = std::make_unique<Book>();
        return book_->open(db_.get(), false, nullptr, 1252, requested) == 0;
    }
    Book& book() { return *book_; }
    const BuiltBook& built() const { return built_; }

private:
    // Members are destroyed from the last to the first, so the book goes before its database, the
    // database before the bytes it was parsed from, and the folder last. Keep this order when
    // adding a member.
    BookFolder folder_;
    BuiltBook built_;
    std::unique_ptr<foundation::PalmDatabase> db_;
    std::unique_ptr<Book> book_;
};

// The tree from the iterator's entry on: a leaf is its id (":name" when it
// has one), an entry with children its children in braces. At most budget
// entries are visited.
void describe(FramesetIterator it, std::string& out, int& budget)
{
    bool first = true;
    do {
        // The budget is shared by reference with the calls for inner groups, so it bounds the
        // whole walk and not one level. A tree that never ends gives a cut string and a failed
        // comparison instead of a hang.
        if (--budget < 0)
            return;
        if (!first)
            out += ' ';
        first = false;
        foundation::ByteString name;
        // An unreadable name marks the entry but doesn't stop the walk: leaf 1 comes out as !1.
        // Having no name is not a failure and only leaves out the suffix.
        if (!it.frameName(name))
            out += "!";
        if (it.hasChildren()) {
            out += '{';
            // Entering moves the iterator, so a copy goes down and the original stays on the group
            // for next(). A group that can't be entered comes out as {}, which the damage cases
            // rely on.
            FramesetIterator inner = it;
            if (inner.enterChildren())
                describe(inner, out, budget);
            out += '}';
        } else {
            out += std::to_string(it.frameId());
        }
        if (name.length())
            out += ":" + std::string(reinterpret_cast<const char*>(name.data()), name.length());
    } while (it.next());
}

std::string describe(const FramesetIterator& it)
{
    std::string out;
    int budget = 10000;
    // The walk describes an entry before it calls next(), so an iterator standing on none must not
    // get there. It gives the empty string, which the tests expect when no frameset is found.
    if (it.atEntry())
        describe(it, out, budget);
    return out;
}

const char* const PAGE_TREE = "{1:top 0:_main 2:bottom}";
const char* const NESTED_TREE = "{3:left {4 5 {6:top}} 7}";
const char* const SINGLE_TREE = "{8:only}";

TEST(FrameLayout, PositionsFindTheFramesetOfTheirRecord)
{
    for (bool fromFile : {false, true}) {
        LayoutBook b;
        ASSERT_TRUE(b.open(layoutBook(writeFrameLayout(threeFramesets())), 1252, fromFile));
        struct Case {
            const char* what;
            uint32_t position;
            const char* tree; // null: no frameset
        };
        // The key picks the record, and the pair is then looked for in that record alone. Position
        // 160 is past key 99 and within 199, so record 1 answers; its last pair at or before 160
        // is {150, 0}, the page tree. Position 100 also belongs to record 1, whose first pair
        // starts at 120, so nothing is found: {50, 1} of record 0 doesn't carry over.
        const Case cases[] = {
            {"before the first pair of record 0", 5, nullptr},
            {"on the first pair", 10, PAGE_TREE},
            {"between pairs", 30, PAGE_TREE},
            {"on a later pair", 50, NESTED_TREE},
            {"on record 0's key", 99, NESTED_TREE},
            {"one past the key, before record 1's first pair", 100, nullptr},
            {"on record 1's first pair", 120, SINGLE_TREE},
            {"after record 1's last pair", 160, PAGE_TREE},
            {"on record 1's key", 199, PAGE_TREE},
            {"record 2", 200, NESTED_TREE},
            {"on the last key", 299, SINGLE_TREE},
            {"past the last key", 300, nullptr},
            {"far past", 0xFFFFFFFF, nullptr},
        };
        for (const Case& c : cases) {
            FramesetIterator it;
            const bool found = b.book().frameLayoutAt(c.position, it, nullptr, -1);
            EXPECT_EQ(found, c.tree != nullptr) << c.what << (fromFile ? " (file)" : "");
            EXPECT_EQ(describe(it), c.tree ? c.tree : "") << c.what << (fromFile ? " (file)" : "");
        }
    }
}

TEST(FrameLayout, ChangedComparesWithThePreviousPosition)
{
    LayoutBook b;
    ASSERT_TRUE(b.open(layoutBook(writeFrameLayout(threeFramesets()))));
    struct Case {
        const char* what;
        uint32_t position;
        int32_t previous;
        bool found;
        bool changed;
    };
    // Positions 160 and 30 both show the page tree, one through {150, 0} of record 1 and the other
    // through {10, 0} of record 0, and still count as changed. Position 100 lies in the gap before
    // 120, so coming from 30 a change is reported although the lookup answers false.
    const Case cases[] = {
        {"same frameset, same pair", 30, 10, true, false},
        {"no previous position", 30, -1, true, true},
        {"another frameset", 50, 30, true, true},
        {"the same tree through another record's map", 160, 30, true, true},
        {"from a frameset to none", 100, 30, false, true},
        {"from none to a frameset", 30, 5, true, true},
        {"none before and now", 5, 100, false, false},
    };
    for (const Case& c : cases) {
        FramesetIterator it;
        // Starts as the opposite of the expected value, so a lookup that leaves it unwritten fails
        // the check.
        bool changed = !c.changed;
        EXPECT_EQ(b.book().frameLayoutAt(c.position, it, &changed, c.previous), c.found) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }
}

TEST(FrameLayout, EntriesGiveFlagsSizesAndIds)
{
    LayoutBook b;
    ASSERT_TRUE(b.open(layoutBook(writeFrameLayout(threeFramesets()))));
    FramesetIterator it;
    // Position 60 falls under {50, 1}, the nested tree. An inner group takes one id word for its
    // own count, so the words below the root are 3, count 4, 4, 5, count 1, 6 and 7: seven in all.
    ASSERT_TRUE(b.book().frameLayoutAt(60, it, nullptr, -1));
    EXPECT_EQ(it.flags(), FRAME_FLAG_NESTED);
    EXPECT_EQ(it.frameId(), 7u); // the count of the tree's id words
    EXPECT_FALSE(it.next());     // the top entry is alone
    EXPECT_FALSE(it.atEntry());

    ASSERT_TRUE(b.book().frameLayoutAt(60, it, nullptr, -1));
    ASSERT_TRUE(it.enterChildren());
    struct Step {
        uint16_t flags;
        int32_t size, unit;
        uint32_t id;
    };
    // The group's id of 4 counts the words 4, 5, an inner count and 6. The last step expects 7, so
    // next() on the group has to pass over all of those words.
    const Step steps[] = {{0, 30, 0, 3}, {FRAME_FLAG_NESTED | FRAME_FLAG_ROWS, 1, 3, 4}, {0, 20, 1, 7}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        ASSERT_TRUE(it.atEntry()) << i;
        int32_t size = -1, unit = -1;
        it.frameSize(size, unit);
        EXPECT_EQ(it.flags(), steps[i].flags) << i;
        EXPECT_EQ(size, steps[i].size) << i;
        EXPECT_EQ(unit, steps[i].unit) << i;
        EXPECT_EQ(it.frameId(), steps[i].id) << i;
        EXPECT_EQ(it.next(), i + 1 < std::size(steps)) << i;
    }
}

TEST(FrameLayout, WalkGivesLeafIdsInDepthFirstOrder)
{
    FrameLayoutSpec s;
    // A leaf stands between two groups and one group lies inside another, so the ids come out in
    // order only if the walk finds its place again after each group.
    s.framesets = {frameGroup(0, 0, 0,
                              {frameGroup(0, 3, 1, {frameLeaf(11, 3, 1), frameGroup(0, 3, 1, {frameLeaf(12, 3, 1)})}),
                               frameLeaf(13, 3, 1), frameGroup(0, 3, 1, {frameLeaf(14, 3, 1), frameLeaf(15, 3, 1)})})};
    s.records = {{1000, {{0, 0}}}};
    LayoutBook b;
    ASSERT_TRUE(b.open(layoutBook(writeFrameLayout(s))));
    FramesetIterator it;
    ASSERT_TRUE(b.book().frameLayoutAt(500, it, nullptr, -1));
    std::vector<uint32_t> ids;
    std::vector<uint32_t> depths;
    // Passing the iterator by value lets each level move its own copy. enterChildren() is called
    // on leaves too and has to answer false there.
    std::function<void(FramesetIterator)> walk = [&](FramesetIterator i) {
        do {
            if (!i.hasChildren()) {
                ids.push_back(i.frameId());
                depths.push_back(i.depth());
            }
            FramesetIterator inner = i;
            if (inner.enterChildren())
                walk(inner);
        } while (i.next());
    };
    walk(it);
    EXPECT_EQ(ids, (std::vector<uint32_t>{11, 12, 13, 14, 15}));
    // The root is at depth 0, so 13 directly below it is at 1, while 11, 14 and 15 are one group
    // further down and 12 two.
    EXPECT_EQ(depths, (std::vector<uint32_t>{2, 3, 1, 2, 2}));
}

TEST(FrameLayout, NamesAreConvertedToTheOutputPage)
{
    LayoutBook b;
    ASSERT_TRUE(b.open(layoutBook(writeFrameLayout(threeFramesets())), foundation::CODE_PAGE_UTF16));
    FramesetIterator it;
    ASSERT_TRUE(b.book().frameLayoutAt(10, it, nullptr, -1));
    ASSERT_TRUE(it.enterChildren());
    foundation::ByteString name;
    ASSERT_TRUE(it.frameName(name));
    // Two bytes for each letter, low byte first. The length of 6 is needed because a string made
    // from the literal alone would end at the first zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data()), name.length()), std::string("t\0o\0p\0", 6));
}

TEST(FrameLayout, NoLayoutWithoutVersionFourOrFrameMap)
{
    const FrameLayoutRecords records = writeFrameLayout(threeFramesets());
    struct Case {
        const char* what;
        std::function<void(BookSpec&)> change;
        bool changed; // from position 5, before the first pair, to 10
    };
    // The first four cases leave no usable frame map, so positions 5 and 10 both count as without
    // a frameset and nothing changes between them.
    const Case cases[] = {
        {"version 3", [](BookSpec& s) { s.headerVersion = 3; }, false},
        {"no frame-map record", [](BookSpec& s) { s.frameMapRecord = 0xFFFFFFFF; }, false},
        {"no frame-map count", [](BookSpec& s) { s.frameMapCount = 0; }, false},
        {"frame map past the last record", [](BookSpec& s) { s.frameMapRecord = 0xFFF0; }, false},
        // The map names a frameset here, so the layout did change.
        {"no frameset record", [](BookSpec& s) { s.framesetRecord = 0xFFFFFFFF; }, true},
    };
    for (const Case& c : cases) {
        BookSpec spec = layoutBook(records);
        c.change(spec);
        LayoutBook b;
        ASSERT_TRUE(b.open(spec)) << c.what;
        FramesetIterator it;
        bool changed = !c.changed;
        EXPECT_FALSE(b.book().frameLayoutAt(10, it, &changed, 5)) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_FALSE(it.atEntry()) << c.what;
    }
}

TEST(FrameLayout, CloseReleasesTheRecords)
{
    LayoutBook b;
    ASSERT_TRUE(b.open(layoutBook(writeFrameLayout(threeFramesets())), 1252, true));
    FramesetIterator it;
    // This lookup succeeds before closing, so the false answer afterwards can only come from
    // close().
    ASSERT_TRUE(b.book().frameLayoutAt(160, it, nullptr, -1));
    b.book().close();
    EXPECT_FALSE(b.book().frameLayoutAt(160, it, nullptr, -1));
}

// Damage done to the records of one frameset: the first frame-map record is
// records.maps[0], the frameset record records.framesets.
struct Damage {
    const char* what;
    std::function<void(FrameLayoutRecords&, BookSpec&)> apply;
    // Whether the lookup itself answers true. Damage below the root entry leaves this true and
    // shortens the tree instead.
    bool found;
    const char* tree;
};

void putWord(Bytes& r, size_t at, uint32_t v)
{
    // Grows a record too short for the word, unlike putHalf, which needs both bytes to be there
    // already.
    if (at + 4 > r.size())
        r.resize(at + 4);
    foundation::writeU32BE(r.data() + at, v);
}

void putHalf(Bytes& r, size_t at, uint16_t v)
{
    r[at] = uint8_t(v >> 8);
    r[at + 1] = uint8_t(v);
}

// With a root count of 2, the words for leaf 1 and the inner count are within it but the word for
// leaf 2 is not, so the inner group comes out empty and the walk stops before leaf 3: {1:top {}}.
// Cutting the map at MAP + 12 leaves one of the four id words, and the root isn't entered at all.
TEST(FrameLayout, DamagedRecordsAnswerFalseOrEndTheWalk)
{
    FrameLayoutSpec s;
    s.framesets = {frameGroup(
        0, 0, 0, {frameLeaf(1, 1, 38, "top"), frameGroup(0, 3, 1, {frameLeaf(2, 3, 1)}), frameLeaf(3, 1, 50)})};
    s.records = {{1000, {{0, 0}}}};
    // Frame-map record 0: header 16, one key, one pair, then the map: the
    // location, the root's id count 4, 1, the group's count 1, 2, 3.
    constexpr size_t MAP = 16 + 4 + 8;
    // Frameset record: header 8; root entry 8, its group 20, "top" 24, the
    // group 36, its group 48, leaf 2 52, leaf 3 64; names from 76.
    constexpr size_t ROOT = 8, TOP = 24, INNER = 36;
    // The map header has the key table's offset at 4, the shift at 8 and the number of pairs at
    // 12. 0x20000000 pairs of 8 bytes come to 2^32, which wraps to 0 in 32 bits, so a length check
    // must not multiply in that width. The reference at 24 and the location at MAP hold a record
    // number in the high half and an offset in the low half: (5 << 16) | MAP is offset 28 of
    // record 5.
    const Damage cases[] = {
        {"undamaged", [](FrameLayoutRecords&, BookSpec&) {}, true, "{1:top {2} 3}"},
        {"shift 31", [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], 8, 31); }, false, ""},
        {"shift 17", [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], 8, 17); }, false, ""},
        {"record 0 cut inside its header", [](FrameLayoutRecords& r, BookSpec&) { r.maps[0].resize(12); }, false, ""},
        {"key table past the record", [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], 4, 0xFFFFFFF0); },
         false, ""},
        {"more keys than the record holds", [](FrameLayoutRecords&, BookSpec& b) { b.frameMapCount = 60000; }, false,
         ""},
        {"pair count past the record", [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], 12, 0x20000000); },
         false, ""},
        {"pairs cut", [](FrameLayoutRecords& r, BookSpec&) { r.maps[0].resize(24); }, false, ""},
        {"reference past the record", [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], 24, 0xFFF0); }, false,
         ""},
        {"reference to a record past the count",
         [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], 24, (5u << 16) | MAP); }, false, ""},
        {"map without its first id word", [](FrameLayoutRecords& r, BookSpec&) { r.maps[0].resize(MAP + 4); }, false,
         ""},
        {"location past the frameset record", [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], MAP, 0xFFF0); },
         false, ""},
        {"location in a frameset record past the last record",
         [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], MAP, 0xFFFF0008); }, false, ""},
        {"ids cut after the first two", [](FrameLayoutRecords& r, BookSpec&) { r.maps[0].resize(MAP + 12); }, true,
         "{}"},
        {"root id count larger than the ids",
         [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], MAP + 4, 0xFFFF); }, true, "{}"},
        {"root id count too small for the group",
         [](FrameLayoutRecords& r, BookSpec&) { putWord(r.maps[0], MAP + 4, 2); }, true, "{1:top {}}"},
        {"frameset record cut after the root", [](FrameLayoutRecords& r, BookSpec&) { r.framesets.resize(24); }, true,
         "{}"},
        {"root group longer than the record",
         [](FrameLayoutRecords& r, BookSpec&) { putHalf(r.framesets, ROOT + 14, 0xFFFF); }, true, "{}"},
        {"root group counting more entries than it holds",
         [](FrameLayoutRecords& r, BookSpec&) { putHalf(r.framesets, ROOT + 12, 9); }, true, "{1:top {2} 3}"},
        {"looping group: many entries in no words",
         [](FrameLayoutRecords& r, BookSpec&) {
             // 65535 entries in a length of 0: a walk going by the count alone would stay in one
             // place. The group must not be entered, yet next() on it still has to reach leaf 3.
             putHalf(r.framesets, INNER + 12, 0xFFFF);
             putHalf(r.framesets, INNER + 14, 0);
         },
         true, "{1:top {} 3}"},
        {"empty group", [](FrameLayoutRecords& r, BookSpec&) { putHalf(r.framesets, INNER + 12, 0); }, true,
         "{1:top {} 3}"},
        {"name offset past the record",
         [](FrameLayoutRecords& r, BookSpec&) { putWord(r.framesets, TOP + 8, 0x7FFFFFF0); }, true, "{!1 {2} 3}"},
        {"name length past the record", [](FrameLayoutRecords& r, BookSpec&) { putHalf(r.framesets, 76, 0xFFFF); },
         true, "{!1 {2} 3}"},
    };
    for (const Damage& c : cases) {
        FrameLayoutRecords records = writeFrameLayout(s);
        BookSpec spec;
        c.apply(records, spec);
        // Only frameMapCount is carried over from the spec that apply changed, and only if it
        // isn't 0. A new case that sets another field needs it copied here too, or the change has
        // no effect.
        const uint32_t count = spec.frameMapCount;
        spec = layoutBook(records);
        if (count)
            spec.frameMapCount = count;
        LayoutBook b;
        ASSERT_TRUE(b.open(spec)) << c.what;
        FramesetIterator it;
        EXPECT_EQ(b.book().frameLayoutAt(10, it, nullptr, -1), c.found) << c.what;
        EXPECT_EQ(describe(it), c.tree) << c.what;
    }
}

TEST(FrameLayout, NestingStopsAtThirtyTwoLevels)
{
    FrameNode tree = frameLeaf(99, 3, 1);
    for (int i = 0; i < 40; ++i)
        tree = frameGroup(0, 3, 1, {tree});
    FrameLayoutSpec s;
    s.framesets = {tree};
    s.records = {{1000, {{0, 0}}}};
    LayoutBook b;
    ASSERT_TRUE(b.open(layoutBook(writeFrameLayout(s))));
    FramesetIterator it;
    ASSERT_TRUE(b.book().frameLayoutAt(0, it, nullptr, -1));
    uint32_t levels = 0;
    // The iterator itself goes down, so a refused enterChildren() has to leave it on its entry.
    // That entry still has children, which shows that the limit ended the loop and not the leaf
    // below the 40 groups.
    while (it.enterChildren())
        ++levels;
    EXPECT_EQ(levels, FramesetIterator::MAX_DEPTH);
    EXPECT_TRUE(it.hasChildren());
}

} // namespace
} // namespace engine
