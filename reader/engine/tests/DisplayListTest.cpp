// The display list against a plain model: random appends, inserts, removals,
// range removals, splits, copies and takes, each tried with the allocator
// failing at every step first (a failed operation must leave every list as
// it was), then compared with a vector of (position, kind, record). Shared
// texts, links and objects return to their starting counts when the lists
// die. Then the edge cases of first positions, cursors at the end and splits
// at either end.
#include "foundation/geometry/LinkValue.h"
#include "foundation/tests/support/AllocationFailure.h"
#include "reader/engine/page/DisplayList.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace engine;
using foundation::ByteString;
using foundation::RefPtr;

namespace {

// Stands in for a real embedded object. Drawing does nothing and reports success, and the size is
// fixed, because the tests only care about how many instances exist and who refers to them.
class CountedObject final : public EmbeddedObject {
public:
    CountedObject() { ++live; }
    ~CountedObject() override { --live; }
    bool draw(foundation::Canvas&, const foundation::Rect&, const foundation::Rect*) override { return true; }
    bool naturalSize(foundation::Size& size, bool& skip, bool& keep) override
    {
        size = {1, 1};
        skip = keep = false;
        return true;
    }
    // Instances alive now, raised in the constructor and lowered in the destructor. The model test
    // expects 3 at its end, the pool's own, so a leaked object or one deleted too early shows in
    // this number.
    static int live;
};
int CountedObject::live = 0;

// What the model holds for one item; the list's record carries the payload
// in one field per kind, and the shared parts for kinds 7-9.
struct Item {
    // Position and CARRIED_FLAG share one word here, as in the list's entries. add() takes them
    // apart again, because the list's calls want the position and a bool.
    uint32_t position = 0; // with the carried flag
    uint32_t kind = 0;
    int32_t payload = 0;
    // Compared by address, so a list that duplicated a text, link or object instead of sharing it
    // would not match, even with equal contents.
    const void* shared = nullptr; // text buffer, link or object
    bool operator==(const Item& o) const
    {
        return position == o.position && kind == o.kind && payload == o.payload && shared == o.shared;
    }
};

struct Model {
    std::vector<Item> items;
    // Counterpart of the list's endPosition. It takes part in the comparison, so an operation that
    // keeps the items but loses the end still fails.
    uint32_t end = 0;
    bool operator==(const Model& o) const { return items == o.items && end == o.end; }
};

// Lets gtest print a failed comparison. Positions are in hex, flag included, while kind and
// payload are decimal.
std::ostream& operator<<(std::ostream& os, const Model& m)
{
    os << "end " << m.end << ":";
    for (const Item& i : m.items)
        os << " (" << std::hex << i.position << std::dec << "," << i.kind << "," << i.payload << ")";
    return os;
}

// Three parts of each shared sort, each held once by the pool itself. Any count above 1 therefore
// comes from a list or a local copy, which is what the closing checks rely on.
struct Pool {
    Pool()
    {
        for (int i = 0; i < 3; ++i) {
            std::string t = "text " + std::to_string(i);
            texts[i].appendBytes(t.data(), uint32_t(t.size()));
            links[i] = new foundation::LinkValue;
            objects[i] = new CountedObject;
        }
    }
    ByteString texts[3];
    RefPtr<foundation::LinkValue> links[3];
    RefPtr<EmbeddedObject> objects[3];
};

const void* sharedOf(const Pool& pool, uint32_t kind, int32_t payload)
{
    // The payload alone picks the part: payload 5 gives 5 % 3 = 2, the third one. add() uses the
    // same rule, so the model can foretell the address the list should hold.
    const int s = payload % 3;
    switch (kind) {
    case ITEM_TEXT_RUN:
        return pool.texts[s].buffer();
    case ITEM_STYLE:
        return pool.links[s].get();
    case ITEM_OBJECT:
        return pool.objects[s].get();
    default:
        return nullptr;
    }
}

// Reads every item back the way walkers do: entry at the cursor, record at
// the cursor's counter of its kind.
Model dump(DisplayList& list)
{
    Model m;
    m.end = list.endPosition;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const DisplayListEntry e = list.entry(c.index);
        // The entry's position is taken unmasked, so a lost or invented carried flag makes the
        // dumps differ.
        Item item{e.position, e.kind, 0, nullptr};
        // The cursor counts the entries passed of each kind, and that count is the index into the
        // kind's own store. A wrong counter would read another item's payload here.
        const uint32_t r = c.recordIndex();
        switch (e.kind) {
        case ITEM_BLOCK_FORMAT:
            item.payload = int32_t(list.record<BlockFormatItem>(r).format.leftMargin);
            break;
        case ITEM_PAGE_SETTING:
            item.payload = int32_t(list.record<PageSettingItem>(r).background.value);
            break;
        case ITEM_CONTROL:
            item.payload = int32_t(list.record<ControlItem>(r).argument);
            break;
        case ITEM_LINE_BOX:
            item.payload = list.record<LineBox>(r).x;
            break;
        case ITEM_TABLE_BOX:
            item.payload = list.record<TableBox>(r).box.x;
            break;
        case ITEM_TABLE_ROW:
            item.payload = list.record<TableRowBox>(r).box.x;
            break;
        case ITEM_TABLE_CELL:
            item.payload = list.record<TableCellBox>(r).box.x;
            break;
        case ITEM_TEXT_RUN:
            item.payload = list.textRun(r).x;
            item.shared = list.textRun(r).text.buffer();
            break;
        case ITEM_STYLE:
            item.payload = list.style(r).value;
            item.shared = list.style(r).link.get();
            break;
        case ITEM_OBJECT:
            item.payload = list.object(r).x;
            item.shared = list.object(r).object.get();
            break;
        }
        m.items.push_back(item);
    }
    // The walk saw every record of every store, no more.
    std::vector<uint32_t> perKind(ITEM_KIND_COUNT);
    // Comparing the entries walked with the size of each store catches a record left behind
    // without an entry, which the walk alone would never meet.
    for (const Item& i : m.items)
        ++perKind[i.kind];
    for (uint32_t k = 0; k < ITEM_KIND_COUNT; ++k)
        EXPECT_EQ(list.storeCount(k), perKind[k]) << "kind " << k;
    return m;
}

// Walks from the start instead of setting the index, because the counters of each kind must match
// the position too. An index at or beyond the number of entries gives the cursor at the end.
DisplayListCursor cursorAt(DisplayList& list, uint32_t index)
{
    DisplayListCursor c = DisplayListCursor::atStart(list);
    while (c.index < index && !c.isAtEnd())
        c.advance();
    return c;
}

// Adds one item at the cursor (or at the end when at is null).
bool add(DisplayList& list, const Pool& pool, const Item& item, const DisplayListCursor* at)
{
    const uint32_t pos = item.position & POSITION_MASK;
    const bool carried = (item.position & CARRIED_FLAG) != 0;
    const int s = item.payload % 3;
    // Shared by the kinds whose records go through the generic insert and append. Runs, styles and
    // objects have calls of their own and are handled in their cases below.
    auto plain = [&](const auto& record) {
        return at ? list.insert(*at, record, pos, carried) : list.append(record, pos, carried);
    };
    switch (item.kind) {
    case ITEM_BLOCK_FORMAT: {
        BlockFormatItem r;
        r.format.leftMargin = uint32_t(item.payload);
        return plain(r);
    }
    case ITEM_PAGE_SETTING: {
        PageSettingItem r;
        r.background.value = uint32_t(item.payload);
        return plain(r);
    }
    case ITEM_CONTROL:
        return plain(ControlItem{CONTROL_SPACE, uint32_t(item.payload)});
    case ITEM_LINE_BOX: {
        LineBox r;
        r.x = item.payload;
        return plain(r);
    }
    case ITEM_TABLE_BOX: {
        TableBox r;
        r.box.x = item.payload;
        return plain(r);
    }
    case ITEM_TABLE_ROW: {
        TableRowBox r;
        r.box.x = item.payload;
        return plain(r);
    }
    case ITEM_TABLE_CELL: {
        TableCellBox r;
        r.box.x = item.payload;
        return plain(r);
    }
    case ITEM_TEXT_RUN: {
        TextRun r;
        r.x = item.payload;
        // The local record holds its own reference to the part until this function returns, also
        // when the call fails, so counts are only meaningful after add() is done.
        r.text = pool.texts[s];
        return at ? list.insertTextRun(*at, r, pos, carried) : list.appendTextRun(r, pos, carried);
    }
    case ITEM_STYLE: {
        StyleChange r;
        r.value = item.payload;
        r.link = pool.links[s];
        return at ? list.insertStyle(*at, r, pos, carried) : list.appendStyle(r, pos, carried);
    }
    // Objects are appended whatever the cursor says, so a caller must not ask for one to be
    // inserted. The random test keeps to this by drawing insert kinds with below(9), which gives 0
    // to 8.
    default: {
        InlineObjectItem r;
        r.x = item.payload;
        r.object = pool.objects[s];
        return list.appendObject(r, pos, carried);
    }
    }
}

// The expected answer of firstPosition and of a split's head end: the first entry without the
// flag, else the end. With a carried entry at 40 and a plain one at 120 the result is 120.
uint32_t modelFirstPosition(const Model& m)
{
    for (const Item& i : m.items)
        if (!(i.position & CARRIED_FLAG))
            return i.position & POSITION_MASK;
    return m.end;
}

// Runs op with the allocator failing after 0, 1, 2 ... attempts until it
// succeeds; every failed try must leave the lists as they were.
int failedTries = 0;

// The operation runs again after each failure, so it must build what it needs inside itself and
// change nothing but the lists given. Those lists are dumped before each try and compared after a
// failed one.
template <class Op>
void withFailures(std::vector<DisplayList*> lists, Op op, const char* what)
{
    // Each round lets one more allocation through, so the failure moves step by step through the
    // operation. The limit of 200 ends the loop for an operation that keeps failing.
    for (int32_t n = 0; n < 200; ++n) {
        std::vector<Model> before;
        for (DisplayList* l : lists)
            before.push_back(dump(*l));
        bool ok;
        {
            // The inner block confines the failing allocator to the operation; the dump that
            // follows needs memory of its own.
            AllocationFailure failing(n);
            ok = op();
        }
        if (ok)
            return;
        ++failedTries;
        // A failed ASSERT returns from this function only. The calling test goes on and meets the
        // difference again in its own comparison at the end of the step.
        for (size_t i = 0; i < lists.size(); ++i)
            ASSERT_EQ(dump(*lists[i]), before[i]) << what << " failed after " << n << " allocations";
    }
    FAIL() << what << " never succeeded";
}

class DisplayListModelTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DisplayListModelTest, RandomOperationsMatchThePlainModel)
{
    // Declared outside the block that holds the lists, so it outlives them and its counts can be
    // read once they are destroyed.
    Pool pool;
    // The counter is a global shared by the instances of this test, one for each seed, so every
    // run starts it again from zero.
    failedTries = 0;
    {
        std::mt19937 random(GetParam());
        // A number from 0 to n - 1, and 0 when n is 0, which avoids a modulo by zero.
        auto below = [&](uint32_t n) { return n ? uint32_t(random() % n) : 0u; };
        DisplayList a, b, c;
        Model ma, mb;
        int32_t nextPayload = 1;
        auto newItem = [&](bool forInsert) {
            Item item;
            item.kind = below(forInsert ? 9 : 10);
            // Payloads rise by one and are not reused, so two items never look alike and a swapped
            // or doubled item cannot pass unnoticed.
            item.payload = nextPayload++;
            // About one item in eight is carried. Positions are drawn without order, so the
            // operations are tried on lists whose positions do not rise.
            item.position = below(100000) | (below(8) == 0 ? CARRIED_FLAG : 0);
            item.shared = sharedOf(pool, item.kind, item.payload);
            return item;
        };
        for (int step = 0; step < 300; ++step) {
            // With fewer than four items only append and insert are drawn, so the removals and
            // splits below always have something to work on.
            const uint32_t op = below(ma.items.size() < 4 ? 2 : 10);
            const uint32_t n = uint32_t(ma.items.size());
            switch (op) {
            case 0: { // append
                const Item item = newItem(false);
                // The item is made once, outside the operation, so every retry adds the same one.
                // The model is changed only after the list has succeeded.
                withFailures({&a}, [&] { return add(a, pool, item, nullptr); }, "append");
                ma.items.push_back(item);
                break;
            }
            case 1: { // insert
                const Item item = newItem(true);
                // n + 1 choices, so that inserting behind the last item is tried too.
                const uint32_t at = below(n + 1);
                withFailures({&a}, [&] {
                    // Made anew for each try, from the list as the failed try left it.
                    DisplayListCursor cursor = cursorAt(a, at);
                    return add(a, pool, item, &cursor);
                }, "insert");
                ma.items.insert(ma.items.begin() + at, item);
                break;
            }
            case 2: { // removeAt
                const uint32_t at = below(n);
                a.removeAt(cursorAt(a, at));
                ma.items.erase(ma.items.begin() + at);
                break;
            }
            case 3: { // removeRange
                // The range may be empty and may reach the end. With n = 10 and from = 7, below(4)
                // adds 0 to 3, so to lies between 7 and 10.
                const uint32_t from = below(n + 1), to = from + below(n - from + 1);
                a.removeRange(cursorAt(a, from), cursorAt(a, to));
                ma.items.erase(ma.items.begin() + from, ma.items.begin() + to);
                // Half of the removals are followed by a compaction. The model has no step for it,
                // since compacting must not change what a walk reads.
                if (below(2))
                    a.compact();
                break;
            }
            case 4:
            case 5:
            case 6: { // split: into (a, b), (b, a) or (b, c)
                // One draw in four is forced to the start or the end, where a split moves the list
                // whole; otherwise the cut can fall anywhere, both ends included.
                const uint32_t at = below(4) == 0 ? (below(2) ? 0 : n) : below(n + 1);
                a.endPosition = ma.end = below(200000);
                Model head, tail;
                head.items.assign(ma.items.begin(), ma.items.begin() + at);
                tail.items.assign(ma.items.begin() + at, ma.items.end());
                tail.end = ma.end;
                // With items at 10 and 20 and the end at 30, a cut at 1 gives the head the end 20
                // and the tail 30. A cut at 2 leaves everything in the head, with end 30, and the
                // tail has end 0.
                if (at == n)
                    head.end = ma.end, tail.end = 0;
                else
                    head.end = modelFirstPosition(tail);
                if (n == 0)
                    head.end = tail.end = 0;
                if (op == 4) {
                    // The first argument receives the head and the second the tail. Here the list
                    // is its own head, and whatever b held before is replaced.
                    withFailures({&a, &b}, [&] { return a.split(a, b, cursorAt(a, at)); }, "split into b");
                    ma = head;
                    mb = tail;
                } else if (op == 5) {
                    // The list is its own tail this time: the items before the cut leave it for b
                    // and the rest stay.
                    withFailures({&a, &b}, [&] { return a.split(b, a, cursorAt(a, at)); }, "split from b");
                    ma = tail;
                    mb = head;
                } else {
                    // Neither target is the list itself, so all three are watched for a failed try
                    // changing them.
                    withFailures({&a, &b, &c}, [&] { return a.split(b, c, cursorAt(a, at)); }, "split apart");
                    // This list keeps the head's items unless the cut is at
                    // either end, where they moved out whole.
                    Model kept{{}, ma.end};
                    // A cut inside leaves the list its head items and its old end; a cut at either
                    // end leaves it with no items and end 0.
                    if (n > 0 && (at == 0 || at == n))
                        kept.end = 0;
                    else if (n > 0)
                        kept.items = head.items;
                    EXPECT_EQ(dump(a), kept);
                    EXPECT_EQ(dump(c), tail);
                    mb = head;
                    // The tail goes back into the list under test, replacing what the split left
                    // there. This also empties c, so c needs no model of its own between steps.
                    a.takeFrom(c);
                    ma = tail;
                }
                break;
            }
            case 7: // copy
                // Only b is guarded against failed tries. That copying leaves its source alone is
                // shown by the comparison of a after the step.
                withFailures({&b}, [&] { return b.copyFrom(a); }, "copy");
                mb = ma;
                break;
            case 8: // take, and back
                b.takeFrom(a);
                // Taking moves the end position as well as the items, so the source must equal a
                // default model, with end 0.
                EXPECT_EQ(dump(a), Model{});
                mb = ma;
                ma = Model{};
                a.takeFrom(b);
                ma = mb;
                mb = Model{};
                break;
            default: { // append several
                for (int k = 0; k < 6; ++k) {
                    const Item item = newItem(false);
                    ASSERT_TRUE(add(a, pool, item, nullptr));
                    ma.items.push_back(item);
                }
                break;
            }
            }
            // Both lists are compared after every step, so a difference is reported with the
            // operation that caused it and not many steps later.
            ASSERT_EQ(dump(a), ma) << "step " << step << " op " << op;
            ASSERT_EQ(dump(b), mb) << "step " << step << " op " << op;
            uint32_t first = 0;
            a.firstPosition(first);
            EXPECT_EQ(first, modelFirstPosition(ma));
            // Runs one beyond the last item on purpose: at the end cursor positionAt gives the end
            // position. Elsewhere it gives the entry's position without the flag.
            for (uint32_t i = 0; i <= ma.items.size(); ++i)
                ASSERT_EQ(a.positionAt(cursorAt(a, i)),
                          i < ma.items.size() ? ma.items[i].position & POSITION_MASK : ma.end);
        }
    }
    // The lists are gone: only the pool holds its parts.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pool.texts[i].buffer()->refCount, 1);
        EXPECT_EQ(pool.links[i]->referenceCount(), 1);
        EXPECT_EQ(pool.objects[i]->referenceCount(), 1);
    }
    // Only the pool's three objects may still exist. The counts above cover those three, and this
    // also catches an object that no longer belongs to anybody.
    EXPECT_EQ(CountedObject::live, 3);
    // Without this the test could pass with failures never injected, for then every operation
    // would succeed at the first try.
    EXPECT_GT(failedTries, 100) << "the failing allocator was reached";
}

INSTANTIATE_TEST_SUITE_P(Seeds, DisplayListModelTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

ControlItem control(uint32_t argument) { return ControlItem{CONTROL_SPACE, argument}; }

TEST(DisplayList, FirstPositionSkipsCarriedEntriesAndFallsBackToTheEnd)
{
    DisplayList list;
    // Starts as neither 0 nor 500, so the checks show that the call writes the position even when
    // it returns false.
    uint32_t first = 99;
    EXPECT_FALSE(list.firstPosition(first)) << "no entries, end 0";
    EXPECT_EQ(first, 0u);
    list.endPosition = 500;
    EXPECT_TRUE(list.firstPosition(first));
    EXPECT_EQ(first, 500u);

    // Carried entries are not candidates for the first position, so the answer stays 500 until the
    // plain control at 120 arrives.
    ASSERT_TRUE(list.append(TableBox{}, 40, true));
    ASSERT_TRUE(list.append(ControlItem{CONTROL_END_OF_TABLE, 1}, 40, true));
    EXPECT_TRUE(list.firstPosition(first));
    EXPECT_EQ(first, 500u) << "only carried entries";
    ASSERT_TRUE(list.append(control(3), 120));
    uint32_t end = 0;
    EXPECT_TRUE(list.pageRange(first, end));
    EXPECT_EQ(first, 120u);
    EXPECT_EQ(end, 500u);
    EXPECT_EQ(list.positionAt(DisplayListCursor::atStart(list)), 40u) << "the carried flag is not part of it";
    EXPECT_EQ(list.positionAt(DisplayListCursor::atEnd(list)), 500u);
}

TEST(DisplayList, SplitAtEitherEnd)
{
    auto filled = [](DisplayList& list) {
        list.append(control(1), 10);
        list.append(control(2), 20);
        list.endPosition = 30;
    };
    {
        DisplayList list, head, tail;
        filled(list);
        // An item already in a target must be gone afterwards: a split replaces its targets and
        // does not add to them.
        head.append(control(9), 1);
        ASSERT_TRUE(list.split(head, tail, DisplayListCursor::atStart(list)));
        EXPECT_EQ(head.entryCount(), 0u);
        EXPECT_EQ(head.endPosition, 10u) << "the tail's first position";
        EXPECT_EQ(tail.entryCount(), 2u);
        EXPECT_EQ(tail.endPosition, 30u);
        EXPECT_EQ(list.entryCount(), 0u);
    }
    {
        DisplayList list, tail;
        filled(list);
        tail.append(control(9), 1);
        // The list is its own head and the cut is at the end, so it keeps both entries and its end
        // of 30, while the tail loses the item it had.
        ASSERT_TRUE(list.split(list, tail, DisplayListCursor::atEnd(list)));
        EXPECT_EQ(list.entryCount(), 2u);
        EXPECT_EQ(list.endPosition, 30u);
        EXPECT_EQ(tail.entryCount(), 0u);
    }
    {
        DisplayList list, head, tail;
        head.append(control(9), 1);
        tail.append(control(9), 1);
        ASSERT_TRUE(list.split(head, tail, DisplayListCursor::atStart(list)));
        EXPECT_EQ(head.entryCount() + tail.entryCount(), 0u) << "an empty list empties both";
    }
}

TEST(DisplayList, CursorsCountEachKindAndContentItemsBetweenThem)
{
    DisplayList list;
    list.append(LineBox{}, 0);
    TextRun run;
    list.appendTextRun(run, 1);
    list.append(control(4), 2);
    list.appendTextRun(run, 3);
    list.append(TableCellBox{}, 4);
    InlineObjectItem object;
    list.appendObject(object, 5);
    list.appendStyle(StyleChange{}, 6);
    const DisplayListCursor end = DisplayListCursor::atEnd(list);
    EXPECT_EQ(end.index, 7u);
    EXPECT_EQ(end.counters[ITEM_TEXT_RUN], 2u);
    EXPECT_EQ(end.counters[ITEM_CONTROL], 1u);
    DisplayListCursor walked = DisplayListCursor::atStart(list);
    for (int i = 0; i < 7; ++i)
        walked.advance();
    // Advancing at the end must leave index and counters alone; otherwise this cursor would differ
    // from the one made by atEnd.
    walked.advance(); // past the end: nothing
    EXPECT_EQ(std::vector<uint32_t>(walked.counters, walked.counters + 10),
              std::vector<uint32_t>(end.counters, end.counters + 10));
    EXPECT_EQ(list.contentItemsBetween(DisplayListCursor::atStart(list), end), 4u) << "runs, cell and object";
    // Entries 2, 3 and 4 are a control, a run and a cell. The control is not content, and the
    // cursor at 5 is excluded, which leaves 2.
    EXPECT_EQ(list.contentItemsBetween(cursorAt(list, 2), cursorAt(list, 5)), 2u);
}

TEST(DisplayList, CopiesShareTheirPartsAndReleaseThemWhenDestroyed)
{
    RefPtr<foundation::LinkValue> link(new foundation::LinkValue);
    RefPtr<EmbeddedObject> object(new CountedObject);
    DisplayList source;
    StyleChange style;
    style.link = link;
    InlineObjectItem item;
    item.object = object;
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(source.appendStyle(style, uint32_t(i)));
        ASSERT_TRUE(source.appendObject(item, uint32_t(i)));
    }
    // The local records hold a reference each. With those dropped, the count is 40 for the list
    // plus 1 for the pointer above, 41; the copy adds another 40.
    style.link.reset();
    item.object.reset();
    EXPECT_EQ(link->referenceCount(), 41);
    {
        DisplayList copy;
        ASSERT_TRUE(copy.copyFrom(source));
        EXPECT_EQ(link->referenceCount(), 81);
        EXPECT_EQ(object->referenceCount(), 81);
    }
    EXPECT_EQ(link->referenceCount(), 41);
    EXPECT_EQ(object->referenceCount(), 41);
    // Styles and objects alternate, so the 10 entries kept are 5 of each, and the link's count is
    // 5 + 1 = 6. The references must go at the removal, not at the later compaction.
    source.removeRange(cursorAt(source, 10), DisplayListCursor::atEnd(source));
    EXPECT_EQ(link->referenceCount(), 6) << "removed records let go";
    source.compact();
    source.clear();
    EXPECT_EQ(link->referenceCount(), 1);
    EXPECT_EQ(object->referenceCount(), 1);
}

// A list emptied for reuse lets go of every text, link and object at once
// and takes a page's items again into its own blocks: the same items as a
// fresh list's, with the allocator refusing everything.
TEST(DisplayList, AListEmptiedKeepingItsBlocksRefillsWithoutAllocating)
{
    Pool pool;
    std::vector<Item> items;
    // The step of 7 visits the kinds in mixed order, so neighbouring entries go to different
    // stores. The shared field can stay null, because add() picks the part by payload and the
    // dumps of two lists are compared.
    for (int i = 0; i < 300; ++i)
        items.push_back(Item{uint32_t(i * 3) | (i % 7 == 0 ? CARRIED_FLAG : 0), uint32_t(i * 7 % ITEM_KIND_COUNT), i,
                             nullptr});
    DisplayList reused, fresh;
    for (const Item& item : items) {
        ASSERT_TRUE(add(reused, pool, item, nullptr));
        ASSERT_TRUE(add(fresh, pool, item, nullptr));
    }
    reused.endPosition = 900;
    // Entries in use plus entries free is the whole capacity of the index, which must all be free
    // again after the emptying.
    const uint32_t room = reused.entryCount() + reused.entryRoom();
    // Both lists hold the same parts; after the emptying only the fresh one.
    int texts[3], links[3], objects[3];
    for (int i = 0; i < 3; ++i) {
        texts[i] = pool.texts[i].buffer()->refCount;
        links[i] = pool.links[i]->referenceCount();
        objects[i] = pool.objects[i]->referenceCount();
        ASSERT_GT(texts[i] * links[i] * objects[i], 1);
    }
    reused.clearKeepingBlocks();
    EXPECT_EQ(dump(reused), Model{});
    EXPECT_EQ(reused.entryRoom(), room);
    for (int i = 0; i < 3; ++i) {
        // The two lists hold equal shares beside the pool's one reference. Each part is used 10
        // times in a list, so the count is 21 before and 1 + 20 / 2 = 11 after.
        EXPECT_EQ(pool.texts[i].buffer()->refCount, 1 + (texts[i] - 1) / 2) << i;
        EXPECT_EQ(pool.links[i]->referenceCount(), 1 + (links[i] - 1) / 2) << i;
        EXPECT_EQ(pool.objects[i]->referenceCount(), 1 + (objects[i] - 1) / 2) << i;
    }
    {
        // Fails from the first allocation on, so each append has to find its room in the blocks
        // that were kept.
        AllocationFailure failing(0);
        for (const Item& item : items)
            ASSERT_TRUE(add(reused, pool, item, nullptr));
    }
    // The emptying set the end to 0 and the fresh list never had one, so both need it before they
    // are compared.
    fresh.endPosition = reused.endPosition = 900;
    EXPECT_EQ(dump(reused), dump(fresh));
}

// A run written in place is the same item as one appended: the slot is
// empty (also where removed or emptied runs were), left uncounted it is not
// in the list, and without memory for a new block there is no slot and the
// list is as it was.
TEST(DisplayList, ARunWrittenInPlaceIsTheRunAppended)
{
    Pool pool;
    DisplayList placed, appended;
    auto expectEmptySlot = [&](const char* when) {
        TextRun* slot = placed.textRunSlot();
        ASSERT_NE(slot, nullptr) << when;
        EXPECT_EQ(slot->text.length(), 0u) << when;
        EXPECT_EQ(slot->text.buffer(), nullptr) << when;
        EXPECT_EQ(slot->x, 0) << when;
    };
    // Adds the same run to both lists, by the usual append and by the slot. The order is fetch,
    // fill, then appendTextRunSlot, which counts the run and gives it its position and flag.
    auto place = [&](int i) {
        const Item item{uint32_t(i * 5) | (i % 4 == 0 ? CARRIED_FLAG : 0), ITEM_TEXT_RUN, i, nullptr};
        ASSERT_TRUE(add(appended, pool, item, nullptr));
        TextRun* slot = placed.textRunSlot();
        ASSERT_NE(slot, nullptr);
        slot->x = i;
        slot->text = pool.texts[i % 3];
        placed.appendTextRunSlot(uint32_t(i * 5), i % 4 == 0);
    };
    for (int i = 0; i < 40; ++i)
        place(i); // across blocks of the runs and of the index
    EXPECT_EQ(dump(placed), dump(appended));

    // Fetched and not counted: the list is unchanged, the slot comes again.
    TextRun* slot = placed.textRunSlot();
    // Until appendTextRunSlot is called the slot is not used up, so a caller may give up a run it
    // has begun and fetch the same slot later.
    EXPECT_EQ(placed.textRunSlot(), slot);
    EXPECT_EQ(dump(placed), dump(appended));

    // The next slot is now one that held a run with a text and an x, so this shows that nothing of
    // the removed run comes back.
    placed.removeRange(cursorAt(placed, 30), DisplayListCursor::atEnd(placed));
    appended.removeRange(cursorAt(appended, 30), DisplayListCursor::atEnd(appended));
    expectEmptySlot("after a removal");
    placed.clearKeepingBlocks();
    appended.clearKeepingBlocks();
    expectEmptySlot("after emptying");
    for (int i = 0; i < 64; ++i)
        place(i); // the kept blocks of the index and the runs full
    // The refusal below proves something only if the index is full: with room left, a slot could
    // be had without any allocation.
    ASSERT_EQ(placed.entryRoom(), 0u);
    const Model before = dump(placed);
    {
        AllocationFailure failing(0);
        EXPECT_EQ(placed.textRunSlot(), nullptr);
    }
    EXPECT_EQ(dump(placed), before);
    EXPECT_EQ(dump(placed), dump(appended));
}

// A page split off the front leaves its rest in the blocks of an empty
// spare list: the same page and rest as without one, no allocation, and the
// spare left empty without blocks. A spare that holds items is not used.
TEST(DisplayList, ThePageOffTheFrontLeavesItsRestInTheSparesBlocks)
{
    Pool pool;
    // Gives equal lists for equal n, with the end one step behind the last item: 100 items lie at
    // 0 to 297 and the end is 300.
    auto fill = [&](DisplayList& list, int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(add(list, pool, Item{uint32_t(i * 3), uint32_t(i * 7 % ITEM_KIND_COUNT), i, nullptr}, nullptr));
        list.endPosition = uint32_t(n * 3);
    };
    DisplayList list, plain, spare, page, plainPage;
    fill(list, 100);
    fill(plain, 100);
    fill(spare, 100);
    // Emptied but still owning its blocks, which is the state a spare must be in to be used.
    spare.clearKeepingBlocks();
    ASSERT_TRUE(plain.split(plainPage, plain, cursorAt(plain, 90)));
    {
        AllocationFailure failing(0);
        // The list is its own tail. The page gets 90 items and the end 270, the rest 10 items and
        // the end 300, just as in the split made without a spare.
        ASSERT_TRUE(list.split(page, list, cursorAt(list, 90), &spare));
    }
    EXPECT_EQ(dump(page), dump(plainPage));
    EXPECT_EQ(dump(list), dump(plain));
    EXPECT_EQ(spare.entryCount(), 0u);
    // No room at all means that the blocks have changed hands and were not merely copied from.
    EXPECT_EQ(spare.entryRoom(), 0u);

    DisplayList busy, other, otherPage;
    fill(busy, 5);
    fill(other, 100);
    const Model busyBefore = dump(busy);
    // The allocator works normally here, because with a spare that is in use the split has to find
    // memory as it would without one.
    ASSERT_TRUE(other.split(otherPage, other, cursorAt(other, 90), &busy));
    EXPECT_EQ(dump(busy), busyBefore);
    EXPECT_EQ(dump(otherPage), dump(plainPage));
    EXPECT_EQ(dump(other), dump(plain));
}

TEST(DisplayList, AFailedAppendOfEachKindChangesNoCount)
{
    Pool pool;
    for (uint32_t kind = 0; kind < ITEM_KIND_COUNT; ++kind) {
        DisplayList list;
        for (int i = 0; i < 33; ++i) // fills whole blocks of the index and most stores
            ASSERT_TRUE(add(list, pool, Item{uint32_t(i), kind, i, nullptr}, nullptr));
        const Model before = dump(list);
        bool ok;
        {
            AllocationFailure failing(0);
            ok = true;
            // Stops at the first refusal. The 64 tries are meant to outrun whatever room the
            // blocks still have, and the check after the loop demands that one of them failed.
            for (int i = 0; ok && i < 64; ++i)
                ok = add(list, pool, Item{uint32_t(100 + i), kind, 100 + i, nullptr}, nullptr);
        }
        EXPECT_FALSE(ok) << "kind " << kind;
        Model after = dump(list);
        after.items.resize(std::min(after.items.size(), before.items.size() + 64));
        // Appends that found room succeeded; the failed one left no trace.
        for (size_t i = 0; i < before.items.size(); ++i)
            EXPECT_EQ(after.items[i], before.items[i]);
        // The list holds a single kind, so store and index must have equal length. A failed append
        // that had kept its record but not its entry, or the reverse, would set them apart.
        EXPECT_EQ(list.storeCount(kind), list.entryCount());
    }
}

} // namespace
