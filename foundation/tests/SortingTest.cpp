// The sort routines against std::sort / std::stable_sort, on random and
// hostile inputs, and binary search over the results.
#include "foundation/containers/Sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

using foundation::binarySearch;
using foundation::insertionSort;
using foundation::quickSort;

namespace {

// Checks quickSort and insertionSort through one signature, Sorter, so that several tests can run
// both on the same kind of data. Elements are plain memory of a given byte size, and the compare
// callback gets two element addresses and a user pointer, which carries a call counter, the
// adversary's state or a random generator. Inputs come from fixed patterns and seeded generators,
// so runs repeat, and results are held against the standard algorithms. Work is measured in
// callback calls, not in time. binarySearch takes the same callback over ordered arrays.
struct Counter {
    uint64_t calls = 0;
};

// Reads only the first four bytes of an element, so it also orders larger records that begin with
// a uint32_t key. A null user pointer turns counting off.
int compareU32(const void* a, const void* b, void* user)
{
    if (user)
        ++static_cast<Counter*>(user)->calls;
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Compared rather than subtracted, because an unsigned difference wraps: 0 minus 0xFFFFFFFF is
    // 1 and would put 0 last.
    return x < y ? -1 : (x > y ? 1 : 0);
}

using Sorter = bool (*)(void*, uint32_t, uint32_t, foundation::ElementCompare, void*);

struct Shape {
    const char* name;
    std::vector<uint32_t> (*make)(uint32_t n, std::mt19937& rng);
};

const Shape kShapes[] = {
    {"random", [](uint32_t n, std::mt19937& rng) {
         std::vector<uint32_t> v(n);
         for (auto& x : v)
             x = rng();
         return v;
     }},
    {"sorted", [](uint32_t n, std::mt19937&) {
         std::vector<uint32_t> v(n);
         std::iota(v.begin(), v.end(), 0u);
         return v;
     }},
    {"reversed", [](uint32_t n, std::mt19937&) {
         std::vector<uint32_t> v(n);
         // Filling from the back makes the values fall: n = 4 gives 3, 2, 1, 0.
         std::iota(v.rbegin(), v.rend(), 0u);
         return v;
     }},
    {"all equal", [](uint32_t n, std::mt19937&) { return std::vector<uint32_t>(n, 42); }},
    {"few distinct", [](uint32_t n, std::mt19937& rng) {
         std::vector<uint32_t> v(n);
         for (auto& x : v)
             x = rng() % 3;
         return v;
     }},
    {"organ pipe", [](uint32_t n, std::mt19937&) {
         std::vector<uint32_t> v(n);
         // Values rise to the middle and fall again: n = 5 gives 0, 1, 2, 1, 0. With n = 0 the
         // loop body never runs, so n - 1 is not evaluated.
         for (uint32_t i = 0; i < n; ++i)
             v[i] = std::min(i, n - 1 - i);
         return v;
     }},
};

void expectSortsLikeStdSort(Sorter sorter, const char* sorterName, const std::vector<uint32_t>& sizes)
{
    // One generator serves all shapes and sizes, so reordering either changes the random inputs.
    std::mt19937 rng(99);
    for (const Shape& shape : kShapes) {
        for (uint32_t n : sizes) {
            std::vector<uint32_t> v = shape.make(n, rng);
            std::vector<uint32_t> want = v;
            std::sort(want.begin(), want.end());
            ASSERT_TRUE(sorter(v.data(), n, 4, compareU32, nullptr));
            EXPECT_EQ(v, want) << sorterName << ", " << shape.name << ", n = " << n;
        }
    }
}

// McIlroy's adversary: values are decided only when the sort compares them,
// always so that the pivot lands near an end. Sorting the result again gives
// quicksort its worst partitions.
struct Adversary {
    std::vector<uint32_t> value;
    // Marks a value as undecided. It equals n, above every decided value, since those count up
    // from 0 and each element is decided at most once.
    uint32_t gas;
    uint32_t solid = 0;
    // The undecided element seen last in a compare, taken to be the pivot.
    uint32_t candidate = 0;
    uint64_t calls = 0;
    explicit Adversary(uint32_t n) : value(n, n), gas(n) {}
};

// The sorted elements are indexes into value, not the values themselves. Answers stay consistent
// although values are made up on the way: a decided value never changes, and an undecided one is
// larger than all decided ones.
int adversaryCompare(const void* a, const void* b, void* user)
{
    auto* adv = static_cast<Adversary*>(user);
    ++adv->calls;
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    // Two undecided elements cannot be ordered, so one is fixed at the next smallest value, the
    // candidate if it is x, else y. With candidate 0, comparing 3 and 7 first gives element 7 the
    // value 0 and makes 3 the candidate; comparing 3 with 9 then gives 3 the value 1.
    if (adv->value[x] == adv->gas && adv->value[y] == adv->gas)
        adv->value[x == adv->candidate ? x : y] = adv->solid++;
    if (adv->value[x] == adv->gas)
        adv->candidate = x;
    else if (adv->value[y] == adv->gas)
        adv->candidate = y;
    return adv->value[x] < adv->value[y] ? -1 : (adv->value[x] > adv->value[y] ? 1 : 0);
}

} // namespace

TEST(Sorting, QuickSortMatchesStdSort)
{
    expectSortsLikeStdSort(quickSort, "quickSort", {0, 1, 2, 3, 7, 16, 17, 100, 1000, 20000});
}

TEST(Sorting, InsertionSortMatchesStdSort)
{
    // Sizes stop at 1000 because the moves grow with the square of n: 20000 reversed elements
    // would need about 200 million.
    expectSortsLikeStdSort(insertionSort, "insertionSort", {0, 1, 2, 3, 7, 16, 17, 100, 1000});
}

TEST(Sorting, QuickSortStaysNearNLogNOnItsWorstCaseInput)
{
    // The largest record count of a database; a plain quicksort needs about
    // 10^9 compares for the adversary's input.
    const uint32_t n = 65535;
    // This is 8,388,480 calls, over a hundred times below the quadratic count.
    const uint64_t bound = uint64_t(8) * n * 16; // 8 n log2 n
    Adversary adv(n);
    std::vector<uint32_t> indexes(n);
    std::iota(indexes.begin(), indexes.end(), 0u);
    ASSERT_TRUE(quickSort(indexes.data(), n, 4, adversaryCompare, &adv));
    EXPECT_LT(adv.calls, bound);

    // Position i held index i when the first sort began, so the values in index order form the
    // input that provokes the same compares again. Elements never decided still hold n, which the
    // check against std::sort allows for.
    std::vector<uint32_t> hostile = adv.value;
    std::vector<uint32_t> want = hostile;
    std::sort(want.begin(), want.end());
    Counter counter;
    ASSERT_TRUE(quickSort(hostile.data(), n, 4, compareU32, &counter));
    EXPECT_EQ(hostile, want);
    EXPECT_LT(counter.calls, bound);

    // The same bound for the shapes that defeat simpler pivot rules.
    std::mt19937 rng(7);
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        std::vector<uint32_t> v = shape.make(n, rng);
        Counter c;
        ASSERT_TRUE(quickSort(v.data(), n, 4, compareU32, &c));
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        EXPECT_LT(c.calls, bound);
    }
}

TEST(Sorting, ShortInputsReturnWithoutComparing)
{
    for (Sorter sorter : {Sorter(quickSort), Sorter(insertionSort)}) {
        Counter counter;
        uint32_t one = 5;
        // A null array is valid when the count is 0.
        EXPECT_TRUE(sorter(nullptr, 0, 4, compareU32, &counter));
        EXPECT_TRUE(sorter(&one, 1, 4, compareU32, &counter));
        EXPECT_EQ(counter.calls, 0u);
    }
}

TEST(Sorting, InsertionSortIsStable)
{
    struct Record {
        uint32_t key;
        uint32_t order;
    };
    std::mt19937 rng(5);
    std::vector<Record> v(500);
    // With 500 records and only ten keys, equal keys are certain. The order field keeps the
    // starting position, which the compare never looks at.
    for (uint32_t i = 0; i < v.size(); ++i)
        v[i] = {uint32_t(rng() % 10), i};
    std::vector<Record> want = v;
    std::stable_sort(want.begin(), want.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
    ASSERT_TRUE(insertionSort(v.data(), uint32_t(v.size()), sizeof(Record), compareU32, nullptr));
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].key, want[i].key);
        EXPECT_EQ(v[i].order, want[i].order) << i;
    }
}

TEST(Sorting, WideRecordsMoveWhole)
{
    // 100-byte records: the key first, the rest a checksum of the key.
    struct Wide {
        uint32_t key;
        uint8_t tail[96];
    };
    std::mt19937 rng(8);
    for (Sorter sorter : {Sorter(quickSort), Sorter(insertionSort)}) {
        std::vector<Wide> v(700);
        for (auto& w : v) {
            w.key = rng() % 200;
            // Keys stay below 200 and fit in a byte, so each tail byte repeats its key. A record
            // moved only in part, or mixed with another, then shows a wrong byte.
            std::memset(w.tail, int(w.key & 0xFF), sizeof w.tail);
        }
        ASSERT_TRUE(sorter(v.data(), uint32_t(v.size()), sizeof(Wide), compareU32, nullptr));
        for (size_t i = 0; i < v.size(); ++i) {
            if (i > 0) {
                ASSERT_LE(v[i - 1].key, v[i].key);
            }
            for (uint8_t b : v[i].tail)
                ASSERT_EQ(b, uint8_t(v[i].key));
        }
    }
}

TEST(Sorting, AnInconsistentCallbackLosesNoElement)
{
    auto coin = [](const void*, const void*, void* user) -> int {
        auto* rng = static_cast<std::mt19937*>(user);
        // The cast comes before the subtraction, as the generator's result is unsigned and 0 - 1
        // would wrap. The answers are -1, 0 or 1 at random, so no order satisfies them.
        return int((*rng)() % 3) - 1;
    };
    std::mt19937 rng(3);
    for (Sorter sorter : {Sorter(quickSort), Sorter(insertionSort)}) {
        std::vector<uint32_t> v(3000);
        std::iota(v.begin(), v.end(), 0u);
        ASSERT_TRUE(sorter(v.data(), uint32_t(v.size()), 4, coin, &rng));
        // The order after such a sort means nothing, so the values are put in order first. A lost
        // or doubled element then breaks the run 0 to 2999.
        std::sort(v.begin(), v.end());
        for (uint32_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(v[i], i);
    }
}

TEST(Sorting, BinarySearchFindsOrGivesTheInsertionPoint)
{
    const std::vector<uint32_t> items = {10, 20, 20, 30, 40, 50, 60};
    struct Case {
        const char* name;
        std::vector<uint32_t> items;
        uint32_t key;
        bool found;
        uint32_t index; // for duplicates any match will do: checked by value
    };
    const Case cases[] = {
        {"empty", {}, 5, false, 0},
        {"one, equal", {7}, 7, true, 0},
        {"one, below", {7}, 3, false, 0},
        {"one, above", {7}, 9, false, 1},
        {"smaller than all", items, 1, false, 0},
        {"greater than all", items, 99, false, 7},
        {"first", items, 10, true, 0},
        {"last", items, 60, true, 6},
        {"between 30 and 40", items, 35, false, 4},
        {"between 10 and 20", items, 15, false, 1},
        {"between 50 and 60", items, 55, false, 6},
        {"duplicate", items, 20, true, 1},
    };
    for (const Case& c : cases) {
        // An index left unwritten would show as 12345; even the empty table must give 0.
        uint32_t index = 12345;
        bool found = binarySearch(&index, &c.key, c.items.data(), uint32_t(c.items.size()), 4, compareU32, nullptr);
        EXPECT_EQ(found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(c.items[index], c.key) << c.name;
        } else {
            // The insertion point is the number of smaller elements: six of the items lie below
            // 55, so it gives 6.
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
    // Every insertion point over a longer table agrees with lower_bound.
    std::vector<uint32_t> even(101);
    for (uint32_t i = 0; i < even.size(); ++i)
        even[i] = 2 * i;
    for (uint32_t key = 0; key <= 203; ++key) {
        uint32_t index = 0;
        bool found = binarySearch(&index, &key, even.data(), uint32_t(even.size()), 4, compareU32, nullptr);
        EXPECT_EQ(found, key % 2 == 0 && key <= 200) << key;
        // Without duplicates the index is exact for hits too: key 8 is found at 4, key 7 would go
        // in at 4, and keys 201 to 203 give 101, the end.
        EXPECT_EQ(index, uint32_t(std::lower_bound(even.begin(), even.end(), key) - even.begin())) << key;
    }
}
