// Page records: construction, reset, clone, move and comparison; the "EBVS"
// view-state blob round-tripping random records, and a table of blobs that
// are refused (leaving the record and the stream's position alone) or read
// as their version says; the page slot's clear.
#include "support/InMemorySource.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"
#include "foundation/tests/support/AllocationFailure.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/page/PageRecord.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace engine;
using engine::testing::InMemorySource;
using foundation::ByteStream;

namespace {

constexpr uint32_t IDENTITY = 0x11223344;

void feed(const std::string& text, ElementStack& stack)
{
    InMemorySource source(text);
    MarkupParser parser;
    parser.attach(&source, 0);
    for (int kind; (kind = parser.nextToken()) != TOKEN_END; parser.releaseToken())
        if (kind == TOKEN_TAG)
            stack.push(parser);
    parser.releaseToken();
}

std::vector<uint8_t> bytesOf(const ByteStream& s)
{
    std::vector<uint8_t> out(s.size());
    if (!out.empty())
        s.bytes().readRange(0, out.data(), uint32_t(out.size()));
    return out;
}

ByteStream streamOf(const std::vector<uint8_t>& bytes)
{
    ByteStream s;
    s.writeBytes(bytes.data(), uint32_t(bytes.size()));
    s.setPosition(0);
    return s;
}

void putWord(std::vector<uint8_t>& out, uint32_t w)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(w >> shift));
}

// The parser state and element stack part of a blob.
std::vector<uint8_t> stateAndStack(const std::string& state, const std::string& markup)
{
    PageRecord r;
    r.parserState.writeBytes(state.data(), uint32_t(state.size()));
    feed(markup, r.elements);
    ByteStream s;
    s.writeCountedBytes(r.parserState);
    r.elements.save(s);
    return bytesOf(s);
}

struct BlobParts {
    uint32_t magic = VIEW_STATE_MAGIC;
    uint32_t version = 3;
    uint32_t identity = IDENTITY;
    int32_t sizeDelta = 0; // added to the size word
    int32_t countDelta = 0; // added to the count word
    uint32_t focused = 2;
    std::vector<uint32_t> tables = {100, 5, 6, 200, 7, 8}; // key, x, y per table
};

std::vector<uint8_t> blob(const BlobParts& p, const std::vector<uint8_t>& tail)
{
    std::vector<uint8_t> out;
    putWord(out, p.magic);
    putWord(out, p.version);
    putWord(out, p.identity);
    const uint32_t count = uint32_t(p.tables.size() / 3);
    if (p.version >= 2) {
        putWord(out, uint32_t(int32_t(8 + 12 * count) + p.sizeDelta));
        putWord(out, p.focused);
        putWord(out, uint32_t(int32_t(count) + p.countDelta));
        for (uint32_t w : p.tables)
            putWord(out, w);
    }
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A record with something in every field a blob can change.
void sentinel(PageRecord& r)
{
    r.page = 77;
    r.start = 7700;
    r.focusedHotspot = 9;
    r.parserState.writeBytes("old", 3);
    feed("<HTML><BODY><P>", r.elements);
    TableOffset t;
    t.key = 1;
    t.offsetX = 2;
    r.tableOffsets.append(t);
    r.style.value = 1234;
}

void expectSentinel(const PageRecord& r)
{
    EXPECT_EQ(r.page, 77);
    EXPECT_EQ(r.start, 7700u);
    EXPECT_EQ(r.focusedHotspot, 9);
    EXPECT_EQ(r.parserState.size(), 3u);
    EXPECT_EQ(r.elements.depth(), 3u);
    EXPECT_EQ(r.tableOffsets.count(), 1u);
    EXPECT_EQ(r.style.value, 1234);
}

} // namespace

TEST(PageRecord, StartsEmptyAndResets)
{
    PageRecord r;
    EXPECT_EQ(r.page, -1);
    EXPECT_EQ(r.focusedHotspot, -1);
    EXPECT_TRUE(r.pageBackground().isNone());
    EXPECT_EQ(r.tableOffsets.elementSize(), 32u);
    sentinel(r);
    r.carried = std::make_unique<DisplayList>();
    r.reset();
    EXPECT_EQ(r.page, -1);
    EXPECT_EQ(r.parserState.size(), 0u);
    EXPECT_EQ(r.elements.depth(), 0u);
    EXPECT_FALSE(r.carried);
    EXPECT_EQ(r.tableOffsets.count(), 0u);
}

TEST(PageRecord, CloneCopiesTheCarriedListDeepAndMoveTakesTheOwnedParts)
{
    PageRecord source;
    sentinel(source);
    source.carried = std::make_unique<DisplayList>();
    source.carried->append(ControlItem{CONTROL_SPACE, 4}, 10);
    source.carried->endPosition = 20;
    source.settings.setBackground({0x123456});

    PageRecord clone;
    ASSERT_TRUE(clone.cloneFrom(source));
    expectSentinel(clone);
    ASSERT_TRUE(clone.carried);
    EXPECT_NE(clone.carried.get(), source.carried.get());
    EXPECT_EQ(clone.carried->entryCount(), 1u);
    EXPECT_EQ(clone.carried->endPosition, 20u);
    EXPECT_EQ(clone.pageBackground().value, 0x123456u);
    EXPECT_EQ(clone.compare(source), 0);

    {
        // The carried copy fails first: the clone has none but is made.
        PageRecord partial;
        AllocationFailure failing(0);
        partial.cloneFrom(source);
        EXPECT_FALSE(partial.carried);
    }

    PageRecord moved;
    moved.moveFrom(clone);
    expectSentinel(moved);
    EXPECT_TRUE(moved.carried);
    EXPECT_FALSE(clone.carried);
    EXPECT_EQ(clone.parserState.size(), 0u);
    EXPECT_EQ(clone.elements.depth(), 0u);
    EXPECT_EQ(clone.tableOffsets.count(), 0u);
    moved.moveFrom(moved);
    expectSentinel(moved);
    EXPECT_TRUE(moved.carried);
}

TEST(PageRecord, Compare)
{
    struct Case {
        const char* name;
        uint32_t startA, startB;
        bool carriedA, carriedB;
        uint32_t backgroundA, backgroundB;
        int32_t expected;
    };
    const Case cases[] = {
        {"starts first", 10, 20, false, true, 0, 0, 1},
        {"starts after", 20, 10, true, false, 0, 0, -1},
        {"unsigned starts", 0x80000000u, 1, false, false, 0, 0, -1},
        {"equal, no lists, same colour", 5, 5, false, false, 7, 7, 0},
        {"equal, no lists, other colour", 5, 5, false, false, 7, 8, 1},
        {"equal, both lists, same colour", 5, 5, true, true, 7, 7, 0},
        {"equal, only this carries", 5, 5, true, false, 7, 8, 1},
        {"equal, only the other carries", 5, 5, false, true, 7, 7, -1},
    };
    for (const Case& c : cases) {
        PageRecord a, b;
        a.start = c.startA;
        b.start = c.startB;
        if (c.carriedA)
            a.carried = std::make_unique<DisplayList>();
        if (c.carriedB)
            b.carried = std::make_unique<DisplayList>();
        a.settings.setBackground({c.backgroundA});
        b.settings.setBackground({c.backgroundB});
        EXPECT_EQ(a.compare(b), c.expected) << c.name;
    }
}

TEST(ViewState, RandomRecordsRoundTrip)
{
    const char* stacks[] = {"", "<HTML><BODY>", "<HTML><BODY><DIV ALIGN=center><FONT COLOR=red FACE=Serif>",
                            "<HTML><BODY><TABLE BORDER=1><TR><TD WIDTH=50>", "<HTML><BODY><UL><LI><B><I>"};
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        PageRecord r;
        r.page = int32_t(random() % 500);
        r.start = uint32_t(random());
        r.focusedHotspot = int32_t(random() % 7) - 1;
        std::string state(random() % 23, '\0');
        for (char& ch : state)
            ch = char(random());
        r.parserState.writeBytes(state.data(), uint32_t(state.size()));
        feed(stacks[random() % 5], r.elements);
        for (uint32_t t = random() % 6; t > 0; --t) {
            TableOffset o;
            o.key = uint32_t(random());
            o.offsetX = int32_t(random());
            o.offsetY = -int32_t(random() % 1000);
            o.maximumX = 99; // not stored
            ASSERT_GE(r.tableOffsets.append(o), 0);
        }

        ByteStream s;
        PagePosition pair;
        ASSERT_TRUE(r.writeViewState(pair, s, IDENTITY));
        EXPECT_EQ(pair.page, r.page);
        EXPECT_EQ(pair.start, r.start);
        s.setPosition(0);
        PageRecord back;
        ViewSettings settings;
        settings.baseStyle.value = 42;
        ASSERT_TRUE(back.readViewState(pair, s, settings, IDENTITY)) << "round " << round;
        EXPECT_EQ(s.remaining(), 0u);
        EXPECT_EQ(back.page, r.page);
        EXPECT_EQ(back.start, r.start);
        EXPECT_EQ(back.focusedHotspot, r.focusedHotspot);
        EXPECT_EQ(bytesOf(back.parserState), bytesOf(r.parserState));
        EXPECT_EQ(back.elements.words(), r.elements.words());
        ASSERT_EQ(back.tableOffsets.count(), r.tableOffsets.count());
        for (uint32_t i = 0; i < r.tableOffsets.count(); ++i) {
            const TableOffset& a = *r.tableOffsets.elementAt(i);
            const TableOffset& b = *back.tableOffsets.elementAt(i);
            EXPECT_EQ(b.key, a.key);
            EXPECT_EQ(b.offsetX, a.offsetX);
            EXPECT_EQ(b.offsetY, a.offsetY);
            EXPECT_EQ(b.selected, 0);
            EXPECT_EQ(b.maximumX, 0);
        }
        // The style in force is the innermost element's, with no first-line
        // indent pending; with no element open, the base style.
        const ElementStyle* innermost = back.elements.depth() ? back.elements.styleAt(0) : &settings.baseStyle;
        EXPECT_EQ(back.style.value, innermost->value);
        EXPECT_EQ(back.style.block.flags, uint8_t(innermost->block.flags & ~1u));
        // Written again, the same bytes.
        ByteStream again;
        PagePosition pair2;
        ASSERT_TRUE(back.writeViewState(pair2, again, IDENTITY));
        EXPECT_EQ(bytesOf(again), bytesOf(s));
    }
}

TEST(ViewState, BlobsReadOrRefused)
{
    const std::vector<uint8_t> tail = stateAndStack("abcde", "<HTML><BODY><P>");
    auto with = [](auto change) {
        BlobParts p;
        change(p);
        return p;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
        int32_t focused; // when accepted
        uint32_t tables;
    };
    std::vector<Case> cases = {
        {"version 3", blob(BlobParts{}, tail), true, 2, 2},
        {"wrong magic", blob(with([](BlobParts& p) { p.magic = 0x45425657; }), tail), false, 0, 0},
        {"foreign identity", blob(with([](BlobParts& p) { p.identity = 0x11223345; }), tail), false, 0, 0},
        {"identity byte-reversed", blob(with([](BlobParts& p) { p.identity = 0x44332211; }), tail), true, 2, 2},
        {"version 0", blob(with([](BlobParts& p) { p.version = 0; }), tail), false, 0, 0},
        {"version 1", blob(with([](BlobParts& p) { p.version = 1; }), tail), true, -1, 0},
        {"version 2 skips its tables", blob(with([](BlobParts& p) { p.version = 2; }), tail), true, 2, 0},
        {"version 2 size below 4",
         blob(with([](BlobParts& p) {
                  p.version = 2;
                  p.sizeDelta = -8 - 12 * 2 + 3;
              }),
              tail),
         false, 0, 0},
        {"version 4 reads as 3", blob(with([](BlobParts& p) { p.version = 4; }), tail), true, 2, 2},
        {"size 4 too large", blob(with([](BlobParts& p) { p.sizeDelta = 4; }), tail), false, 0, 0},
        {"size 4 too small", blob(with([](BlobParts& p) { p.sizeDelta = -4; }), tail), false, 0, 0},
        {"count past the stream",
         blob(with([](BlobParts& p) {
                  p.countDelta = 0x01000000;
                  p.sizeDelta = 12 * 0x01000000;
              }),
              tail),
         false, 0, 0},
        {"no tables", blob(with([](BlobParts& p) { p.tables.clear(); }), tail), true, 2, 0},
    };
    const std::vector<uint8_t> good = blob(BlobParts{}, tail);
    for (size_t n = 0; n < good.size(); ++n)
        cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + long(n)), false, 0, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
        PageRecord r;
        sentinel(r);
        ByteStream s = streamOf(c.bytes);
        s.skip(0);
        const bool read = r.readViewState({3, 300}, s, ViewSettings(), IDENTITY);
        EXPECT_EQ(read, c.accepted);
        if (!read) {
            expectSentinel(r);
            EXPECT_EQ(s.position(), 0u);
            continue;
        }
        EXPECT_EQ(r.page, 3);
        EXPECT_EQ(r.start, 300u);
        EXPECT_EQ(r.focusedHotspot, c.focused);
        EXPECT_EQ(r.tableOffsets.count(), c.tables);
        EXPECT_EQ(bytesOf(r.parserState), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
        EXPECT_EQ(r.elements.depth(), 3u);
        EXPECT_EQ(s.remaining(), 0u);
    }
}

TEST(ViewState, ShortStreamsAreReadAsTheHeaderlessForm)
{
    // Under 12 bytes nothing is taken for a header, not even the magic; the
    // smallest element-stack blob alone is 16 bytes, so such a blob is refused
    // by the stack and changes nothing.
    const std::vector<uint8_t> good = blob(BlobParts{}, stateAndStack("", ""));
    for (size_t n = 0; n < 12; ++n) {
        PageRecord r;
        sentinel(r);
        ByteStream s = streamOf(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        EXPECT_FALSE(r.readViewState({1, 1}, s, ViewSettings(), IDENTITY)) << n;
        expectSentinel(r);
    }
    // The headerless form itself: parser state and stack only, past 12 bytes
    // read as a header whose magic is wrong.
    PageRecord r;
    ByteStream s = streamOf(stateAndStack("", ""));
    EXPECT_FALSE(r.readViewState({1, 1}, s, ViewSettings(), IDENTITY));
}

TEST(PageSlot, ClearEmptiesTheSlot)
{
    PageRecord record;
    PageSlot slot;
    EXPECT_FALSE(slot.isInUse());
    slot.record = &record;
    slot.list.append(ControlItem{}, 1);
    EXPECT_TRUE(slot.isInUse());
    slot.list.clear();
    slot.hotspots.append();
    EXPECT_TRUE(slot.isInUse());
    slot.painted = 1;
    slot.bookmarkId = 4;
    slot.clear();
    EXPECT_FALSE(slot.isInUse());
    EXPECT_EQ(slot.record, nullptr);
    EXPECT_EQ(slot.painted, 0);
    EXPECT_EQ(slot.bookmarkId, -1);
}
