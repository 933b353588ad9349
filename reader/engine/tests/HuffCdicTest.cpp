// HUFF/CDIC decoding against the tests' encoder: round trips with and
// without coded entries and over several dictionary record sizes, the
// nesting limit, empty entries, and tables or records that lie about their
// sizes (decoding must stop inside its records).
#include "reader/engine/decode/HuffCdic.h"
#include "support/HuffCdicWriter.h"

#include "foundation/core/Endian.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using testing::Bytes;
using testing::spansOf;
using testing::HuffCdicEncoder;

// Decodes one record into a buffer of the given capacity and returns just the bytes the decoder
// reported. The tests make HUFF and CDIC records with the encoder, load them into a decoder and
// compare what run() returns with the text that was encoded. Some damage the records first and
// expect load() to refuse them or decoding to stop early. The decoder reads its tables in place,
// so the records must outlive each decode.
std::string run(const HuffCdicDecoder& d, const Bytes& record, uint32_t capacity = 1 << 16)
{
    std::string out(capacity, '\0');
    uint32_t n = d.decode(record.data(), uint32_t(record.size()), reinterpret_cast<uint8_t*>(out.data()), capacity);
    out.resize(n);
    return out;
}

std::string sampleText(uint32_t seed, size_t size)
{
    // A fixed seed gives the same text on every run, since the standard lays down the output of
    // mt19937.
    std::mt19937 random(seed);
    const char* words[] = {"the ", "book ", "reader ", "shows ", "pages ", "of ", "text, ", "and ", "Index ",
                           "\xE9t\xE9 ", "chapter\n", "1999 ", "(notes) ", "a ", "long-winded ", "x"};
    std::string t;
    // Whole words are added until the size is reached, so the text can run up to 11 bytes over:
    // the longest word has 12.
    while (t.size() < size)
        t += words[random() % 16];
    return t;
}

// Single bytes plus extra entries, all with the same weight.
HuffCdicEncoder handMade(std::vector<HuffCdicEncoder::Entry> extra, uint32_t shift = 10)
{
    std::vector<HuffCdicEncoder::Entry> entries(256);
    // The first 256 symbols are the byte values themselves, so tests can write 'a' as a symbol,
    // and the first extra entry is always number 256.
    for (int c = 0; c < 256; ++c)
        entries[size_t(c)].bytes = std::string(1, char(c));
    for (auto& e : extra)
        entries.push_back(std::move(e));
    // Equal weights keep any symbol from getting a much longer code than the others.
    std::vector<uint64_t> weights(entries.size(), 1);
    return HuffCdicEncoder(std::move(entries), std::move(weights), shift);
}

TEST(HuffCdicTest, EncodedTextsDecodeToTheSameBytes)
{
    struct Case {
        const char* name;
        uint32_t shift;
        bool nested;
        size_t size;
    } cases[] = {
        {"flat dictionary", 10, false, 30000},
        {"coded entries", 10, true, 30000},
        {"small dictionary records", 3, true, 12000},
        {"one entry per record", 0, true, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first two cases share shift and size and therefore the text, so they differ only in
        // the use of coded entries.
        std::string text = sampleText(c.shift + 1, c.size);
        // The shift sets how many entries a dictionary record holds: 10 gives 1024, 3 gives 8 and
        // 0 gives one.
        HuffCdicEncoder encoder = HuffCdicEncoder::fromText(text, c.shift, 500, c.nested);
        std::vector<Bytes> tables = encoder.tableRecords();
        ASSERT_TRUE(encoder.ok());
        HuffCdicDecoder decoder;
        ASSERT_TRUE(decoder.load(spansOf(tables)));
        // Each piece of 4096 bytes becomes a record of its own and must decode without anything
        // left from the one before; the last piece is shorter.
        for (size_t at = 0; at < text.size(); at += 4096) {
            std::string chunk = text.substr(at, 4096);
            EXPECT_EQ(run(decoder, encoder.encode(chunk)), chunk);
        }
    }
}

TEST(HuffCdicTest, LongCodesGoThroughTheRangeTable)
{
    // Skewed weights give codes far longer than the 8 bits of the top table.
    std::vector<HuffCdicEncoder::Entry> entries(256);
    std::vector<uint64_t> weights(256);
    for (int c = 0; c < 256; ++c) {
        entries[size_t(c)].bytes = std::string(1, char(c));
        // Weights run from 1 to 2^39, and such a spread pushes the rare symbols deep into the code
        // tree.
        weights[size_t(c)] = uint64_t(1) << (c % 40);
    }
    HuffCdicEncoder encoder(entries, weights, 6);
    // Without this check the test could pass on short codes and never reach the range table.
    ASSERT_GT(encoder.maxCodeLength(), 16u);
    HuffCdicDecoder decoder;
    const std::vector<Bytes> tables = encoder.tableRecords(); // the decoder reads them in place
    ASSERT_TRUE(decoder.load(spansOf(tables)));
    std::string all;
    // Every byte value occurs once, so every code in the table is decoded, the longest included.
    for (int c = 255; c >= 0; --c)
        all += char(c);
    EXPECT_EQ(run(decoder, encoder.encode(all)), all);
}

TEST(HuffCdicTest, EmptyEntriesAndTheNestingLimit)
{
    // Extras are numbered from 256 in the order given to handMade(), and the entries refer to
    // themselves by these numbers, so the order in the next line must match.
    const uint32_t empty = 256, self = 257, selfAfterZ = 258;
    HuffCdicEncoder encoder = handMade({{"", {}}, {"", {self}}, {"", {uint32_t('z'), selfAfterZ}}});
    HuffCdicDecoder decoder;
    const std::vector<Bytes> tables = encoder.tableRecords(); // the decoder reads them in place
    ASSERT_TRUE(decoder.load(spansOf(tables)));

    // An empty entry adds nothing, yet the symbols after it still decode.
    EXPECT_EQ(run(decoder, encoder.encodeSymbols({'a', empty, 'b', empty})), "ab");
    // An entry that expands to itself ends the whole record.
    EXPECT_EQ(run(decoder, encoder.encodeSymbols({'a', self, 'b'})), "a");
    // Streams 2 to 32 each give one z before the 33rd would open.
    EXPECT_EQ(run(decoder, encoder.encodeSymbols({'a', selfAfterZ, 'b'})),
              "a" + std::string(HuffCdicDecoder::MAX_STREAM_DEPTH - 1, 'z'));
}

TEST(HuffCdicTest, EntriesThatExpandToNothingEndInBoundedTime)
{
    // Each level repeats the one below 200 times: 200^6 empty expansions.
    std::vector<HuffCdicEncoder::Entry> extra = {{"", {}}};
    // Level 1 repeats the empty entry 256, level 2 repeats 257, and so on, which makes the top
    // level symbol 256 + 6.
    for (uint32_t level = 1; level <= 6; ++level)
        extra.push_back({"", std::vector<uint32_t>(200, 256 + level - 1)});
    HuffCdicEncoder encoder = handMade(extra);
    const std::vector<Bytes> tables = encoder.tableRecords(); // the decoder reads them in place
    HuffCdicDecoder decoder;
    ASSERT_TRUE(decoder.load(spansOf(tables)));
    auto begin = std::chrono::steady_clock::now();
    // Full expansion would take 6.4 * 10^13 steps, so the decoder has to give up; the record ends
    // there and b never appears.
    EXPECT_EQ(run(decoder, encoder.encodeSymbols({'a', 256 + 6, 'b'})), "a");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
}

TEST(HuffCdicTest, OutputIsCutAtTheCapacity)
{
    // Entry 256 is stored as plain bytes, while 257 is coded: it expands through the symbols w, o
    // and r to the "wor" given with it.
    HuffCdicEncoder encoder = handMade({{"hello ", {}}, {"wor", {uint32_t('w'), uint32_t('o'), uint32_t('r')}}});
    HuffCdicDecoder decoder;
    const std::vector<Bytes> tables = encoder.tableRecords(); // the decoder reads them in place
    ASSERT_TRUE(decoder.load(spansOf(tables)));
    Bytes record = encoder.encodeSymbols({256, 257, 'l', 'd', ' ', 256});
    const std::string whole = "hello world hello ";
    ASSERT_EQ(run(decoder, record), whole);
    // Tries every cut from 0 to the full 18 bytes. A capacity of 8, for example, ends inside the
    // coded entry and must give "hello wo".
    for (uint32_t capacity = 0; capacity <= whole.size(); ++capacity)
        EXPECT_EQ(run(decoder, record, capacity), whole.substr(0, capacity)) << capacity;
}

TEST(HuffCdicTest, BadTablesAreRefused)
{
    HuffCdicEncoder encoder = handMade({{"abc", {}}}, 4);
    const std::vector<Bytes> good = encoder.tableRecords();
    // Some cases below damage the third record, so it has to exist. 257 entries at 16 to a record
    // fill 17 CDIC records.
    ASSERT_GT(good.size(), 2u);
    struct Case {
        const char* name;
        // The HUFF code table takes 256 * 4 = 1024 bytes from offset 24, so 1000 are too few, and
        // a range table moved on by one byte no longer fits. The offset 0xFFFFFF00 plus 1024 wraps
        // to 768 in 32 bits and would pass a check that adds without care.
        void (*damage)(std::vector<Bytes>&);
    } cases[] = {
        {"no CDIC record", [](std::vector<Bytes>& r) { r.resize(1); }},
        {"short HUFF record", [](std::vector<Bytes>& r) { r[0].resize(20); }},
        {"HUFF magic", [](std::vector<Bytes>& r) { r[0][0] = 'h'; }},
        {"code table past the end", [](std::vector<Bytes>& r) { r[0].resize(24 + 1000); }},
        {"range table past the end", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[0].data() + 20, 24 + 1024 + 1); }},
        {"code table offset wraps", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[0].data() + 16, 0xFFFFFF00u); }},
        {"CDIC magic", [](std::vector<Bytes>& r) { r[1][3] = 'X'; }},
        {"short CDIC record", [](std::vector<Bytes>& r) { r[1].resize(12); }},
        {"CDIC header past the record", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[2].data() + 4, uint32_t(r[2].size() + 1)); }},
        {"later CDIC record too short", [](std::vector<Bytes>& r) { r[2].resize(6); }},
        {"entry shift too large", [](std::vector<Bytes>& r) { foundation::writeU32BE(r[1].data() + 12, 40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so damage doesn't add up.
        std::vector<Bytes> records = good;
        c.damage(records);
        HuffCdicDecoder decoder;
        EXPECT_FALSE(decoder.load(spansOf(records)));
        EXPECT_FALSE(decoder.isLoaded());
        // A refused load leaves nothing to decode with, so the result is 0 bytes and the null
        // output is acceptable at capacity 0.
        EXPECT_EQ(decoder.decode(reinterpret_cast<const uint8_t*>("abcd"), 4, nullptr, 0), 0u);
    }
}

TEST(HuffCdicTest, DamagedDictionariesStopTheRecord)
{
    // Entries 0..15 per CDIC record: 'a' (index of 'a' in its record) is
    // damaged in each case; the byte before it (in an earlier record) still comes out.
    HuffCdicEncoder encoder = handMade({}, 4);
    const std::vector<Bytes> good = encoder.tableRecords();
    const uint32_t index = encoder.dictionaryIndex('a');
    // Record 0 is the HUFF record, hence the 1 +. Offsets are two bytes each, so an index of 37
    // means record 1 + 2 = 3 and byte 5 * 2 = 10 of its offset table, which starts at 16.
    const uint32_t recordOf = 1 + (index >> 4), slot = (index & 15) * 2;
    // The y after the damaged entry shows that decoding stops there and doesn't skip ahead.
    Bytes record = encoder.encodeSymbols({'A', 'a', 'y'});
    struct Case {
        const char* name;
        // These lambdas capture recordOf and slot, which a plain function pointer can't hold.
        std::function<void(std::vector<Bytes>&)> damage;
    } cases[] = {
        {"dictionary record missing", [&](std::vector<Bytes>& r) { r.resize(recordOf); }},
        {"offset table cut", [&](std::vector<Bytes>& r) { r[recordOf].resize(16 + slot + 1); }},
        {"entry offset past the end", [&](std::vector<Bytes>& r) { foundation::writeU16BE(r[recordOf].data() + 16 + slot, 0xFFF0); }},
        {"entry length past the end", [&](std::vector<Bytes>& r) {
             // Entry offsets count from byte 16, and each entry opens with a 16-bit length word,
             // the one overwritten here.
             uint32_t at = 16 + foundation::readU16BE(r[recordOf].data() + 16 + slot);
             foundation::writeU16BE(r[recordOf].data() + at, 0xFFFF);
         }},
        // Reads as a one-byte stream: whatever it decodes to, it stays inside.
        {"coded entry that is noise", [&](std::vector<Bytes>& r) {
             uint32_t at = 16 + foundation::readU16BE(r[recordOf].data() + 16 + slot);
             foundation::writeU16BE(r[recordOf].data() + at, 0x0001);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> records = good;
        c.damage(records);
        HuffCdicDecoder decoder;
        // Loading must succeed: damage to a single entry is met only when a code leads to it.
        ASSERT_TRUE(decoder.load(spansOf(records)));
        std::string out = run(decoder, record);
        // The noise may decode to anything, so only the A before it is certain.
        if (std::string(c.name) == "coded entry that is noise")
            EXPECT_EQ(out.substr(0, 1), "A");
        else
            EXPECT_EQ(out, "A");
    }
}

TEST(HuffCdicTest, CodeLengthsPastThirtyTwoStop)
{
    HuffCdicEncoder encoder = handMade({});
    std::vector<Bytes> records = encoder.tableRecords();
    // Every top byte asks for the range table, and no length ever matches.
    for (uint32_t v = 0; v < 256; ++v)
        foundation::writeU32LE(records[0].data() + 24 + 4 * v, 1);
    // The range table holds 32 pairs of 32-bit words, and only the first word of each pair is
    // overwritten. The noise bytes 0x5A stay below all ones at every length.
    for (uint32_t l = 0; l < 32; ++l)
        foundation::writeU32LE(records[0].data() + 24 + 1024 + 8 * l, 0xFFFFFFFFu);
    HuffCdicDecoder decoder;
    ASSERT_TRUE(decoder.load(spansOf(records)));
    Bytes noise(64, 0x5A);
    EXPECT_EQ(run(decoder, noise), "");
    // A table entry of length 0 stops as well.
    for (uint32_t v = 0; v < 256; ++v)
        foundation::writeU32LE(records[0].data() + 24 + 4 * v, 0x80);
    // The tables were rewritten under a loaded decoder, so they are loaded again before the next
    // decode.
    ASSERT_TRUE(decoder.load(spansOf(records)));
    EXPECT_EQ(run(decoder, noise), "");
}

} // namespace
} // namespace engine
