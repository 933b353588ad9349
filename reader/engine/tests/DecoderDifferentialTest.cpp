// The PalmDOC and HUFF/CDIC decoders against the first versions kept in the
// tests: the same length and the same bytes for random input, for generated
// books, and for every capacity around a record's end, where the word-wide
// moves of the decoders give way to the careful ones.
#include "reader/engine/decode/HuffCdic.h"
#include "reader/engine/decode/PalmDoc.h"
#include "support/HuffCdicWriter.h"
#include "support/PalmDocWriter.h"
#include "support/ReferenceDecoders.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using testing::Bytes;
using testing::spansOf;

// Output buffers are filled with a marker first, so that a decoder leaving
// a byte unwritten inside its answered length shows.
template <class Decode>
std::string decodeInto(Decode decode, uint32_t capacity)
{
    std::string out(capacity, '\xA5');
    uint32_t n = decode(reinterpret_cast<uint8_t*>(out.data()), capacity);
    EXPECT_LE(n, capacity);
    out.resize(n);
    return out;
}

void expectSamePalmDoc(const Bytes& in, uint32_t capacity)
{
    auto current = [&](uint8_t* out, uint32_t room) {
        return palmDocDecode(in.data(), uint32_t(in.size()), out, room);
    };
    auto reference = [&](uint8_t* out, uint32_t room) {
        return testing::referencePalmDocDecode(in.data(), uint32_t(in.size()), out, room);
    };
    ASSERT_EQ(decodeInto(current, capacity), decodeInto(reference, capacity)) << "capacity " << capacity;
}

// Capacities from nothing to past the whole output, densely at both ends.
std::vector<uint32_t> capacitiesAround(uint32_t whole)
{
    std::vector<uint32_t> c;
    for (uint32_t i = 0; i <= 40; ++i)
        c.push_back(i);
    for (uint32_t i = 0; i <= 40; ++i)
        if (whole + 20 >= i)
            c.push_back(whole + 20 - i);
    c.push_back(whole / 2);
    return c;
}

// Token streams of the PalmDOC kinds, some malformed: literal runs (some cut
// by the end), pairs of every distance class, space pairs and plain bytes.
Bytes randomPalmDocTokens(std::mt19937& random, size_t tokens)
{
    Bytes b;
    for (size_t t = 0; t < tokens; ++t) {
        switch (random() % 6) {
        case 0: {
            uint8_t run = uint8_t(1 + random() % 8);
            b.push_back(run);
            for (uint8_t i = 0; i < run; ++i)
                b.push_back(uint8_t(random()));
            break;
        }
        case 1:
        case 2: {
            // Distances of 1-16 often, so the overlapping copies are tried.
            uint32_t distance = random() % 3 ? 1 + random() % 16 : random() % 2048;
            uint32_t v = 0x8000 | (distance << 3) | (random() % 8);
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
            break;
        }
        case 3: b.push_back(uint8_t(0xC0 + random() % 64)); break;
        default: b.push_back(uint8_t(random() % 0x80)); break;
        }
    }
    return b;
}

TEST(DecoderDifferentialTest, PalmDocAgreesOnRandomInput)
{
    std::mt19937 random(2024);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        Bytes in;
        if (round % 2) {
            in = randomPalmDocTokens(random, random() % 700);
        } else {
            in.resize(random() % 3000);
            for (auto& b : in)
                b = uint8_t(random());
        }
        const uint32_t whole = testing::referencePalmDocDecodedSize(in.data(), uint32_t(in.size()));
        EXPECT_EQ(palmDocDecodedSize(in.data(), uint32_t(in.size())), whole);
        for (uint32_t capacity : capacitiesAround(whole))
            expectSamePalmDoc(in, capacity);
        expectSamePalmDoc(in, 4096 + 16);
    }
}

TEST(DecoderDifferentialTest, PalmDocAgreesOnGeneratedBooksAndTheirEnds)
{
    std::mt19937 random(99);
    const char* words[] = {"river ", "morning ", "the ", "\xE9t\xE9 ", "\r\n", "a", "  ", "Chapter ", "\x01\x02"};
    for (int book = 0; book < 30; ++book) {
        SCOPED_TRACE(book);
        std::string text;
        const size_t size = 1 + random() % 4096;
        while (text.size() < size)
            text += words[random() % 9];
        text.resize(size);
        const Bytes packed = testing::palmDocCompress(text);
        for (uint32_t capacity : capacitiesAround(uint32_t(text.size())))
            expectSamePalmDoc(packed, capacity);
        // The record's last bytes cut off one at a time: a pair or a run
        // that would cross the record's end.
        for (size_t cut = 1; cut <= 12 && cut <= packed.size(); ++cut)
            expectSamePalmDoc(Bytes(packed.begin(), packed.end() - long(cut)), uint32_t(text.size() + 16));
    }
}

TEST(DecoderDifferentialTest, PalmDocEdgeCasesAtTheBufferEnds)
{
    // Each ends just where the fast loop hands over: a match crossing the
    // capacity, a literal run cut by it, a space pair split by it.
    std::string prefix(30, 'x');
    struct Case {
        const char* name;
        Bytes tail;
    } cases[] = {
        {"match reaching past the capacity", {0x80, 0x47}},
        {"short-distance match at the end", {0x80, 0x0F}},
        {"literal run cut by the capacity", {0x08, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"space pair at the end", {0xE1, 0xE2}},
        {"run cut by the record's end", {0x08, 1, 2, 3}},
        {"pair cut by the record's end", {0x80}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t lead = 0; lead <= prefix.size(); ++lead) {
            Bytes in(prefix.begin(), prefix.begin() + long(lead));
            in.insert(in.end(), c.tail.begin(), c.tail.end());
            for (uint32_t capacity = 0; capacity <= lead + 24; ++capacity)
                expectSamePalmDoc(in, capacity);
        }
    }
}

Bytes pairOf(uint32_t distance, uint32_t count)
{
    const uint32_t v = 0x8000 | (distance << 3) | (count - 3);
    return {uint8_t(v >> 8), uint8_t(v)};
}

TEST(DecoderDifferentialTest, PalmDocAgreesAfterMatchesOnTokensThatStopOrOverlap)
{
    // After a compressed text, so that the decoder is well into its word-wide
    // batches: matches reaching the first byte or one before it, a distance
    // of 0, overlapping copies of every short distance, runs with the source
    // ending inside or just after them; each followed by more tokens.
    for (size_t length : {12, 100, 700, 2100}) {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; text.size() < length; ++i)
            text += "word" + std::to_string(i % 37) + (i % 5 ? " " : ".\r\n");
        text.resize(length);
        const Bytes packed = testing::palmDocCompress(text);
        const uint32_t n = uint32_t(length);
        std::vector<Bytes> tails = {
            pairOf(std::min(n, 2047u), 10),
            pairOf(n + 1 <= 2047 ? n + 1 : 0, 10),
            pairOf(0, 5),
            {0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
            {0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g'},
            {0x03, 0xE9, 0xE8, 0x01},
        };
        for (uint32_t d = 1; d < 8; ++d)
            tails.push_back(pairOf(d, 3 + d % 8));
        Bytes overlaps = {0x02, 'p', 'q'};
        for (uint32_t d = 1; d <= 9; ++d) {
            const Bytes two = pairOf(d, 10);
            overlaps.insert(overlaps.end(), two.begin(), two.end());
        }
        tails.push_back(overlaps);
        for (const Bytes& tail : tails) {
            for (const Bytes& after : {Bytes{}, Bytes{'z'}, pairOf(4, 10), Bytes{0xC5, 0x01, 0x41}}) {
                Bytes in = packed;
                in.insert(in.end(), tail.begin(), tail.end());
                in.insert(in.end(), after.begin(), after.end());
                const uint32_t whole = testing::referencePalmDocDecodedSize(in.data(), uint32_t(in.size()));
                EXPECT_EQ(palmDocDecodedSize(in.data(), uint32_t(in.size())), whole);
                for (uint32_t capacity : capacitiesAround(whole))
                    expectSamePalmDoc(in, capacity);
            }
        }
    }
}

struct HuffBook {
    std::vector<Bytes> tables;
    std::vector<Bytes> records;
};

HuffBook generatedHuffBook(std::mt19937& random, uint32_t shift, bool nested, size_t size)
{
    const char* words[] = {"the ",    "book ",  "reader ", "shows ",  "pages ",  "of ", "text, ",
                           "and ",    "Index ", "\xE9t\xE9 ", "chapter\n", "1999 ", "a ", "long-winded "};
    std::string text;
    while (text.size() < size)
        text += words[random() % 14];
    auto encoder = testing::HuffCdicEncoder::fromText(text, shift, 300, nested);
    HuffBook b{encoder.tableRecords(), {}};
    for (size_t at = 0; at < text.size(); at += 4096)
        b.records.push_back(encoder.encode(std::string_view(text).substr(at, 4096)));
    return b;
}

void expectSameHuff(const std::vector<Bytes>& tables, const Bytes& record, const std::vector<uint32_t>& capacities)
{
    HuffCdicDecoder current;
    testing::ReferenceHuffCdic reference;
    const bool loaded = reference.load(spansOf(tables));
    ASSERT_EQ(current.load(spansOf(tables)), loaded);
    if (!loaded)
        return;
    for (uint32_t capacity : capacities) {
        auto a = [&](uint8_t* out, uint32_t room) {
            return current.decode(record.data(), uint32_t(record.size()), out, room);
        };
        auto b = [&](uint8_t* out, uint32_t room) {
            return reference.decode(record.data(), uint32_t(record.size()), out, room);
        };
        ASSERT_EQ(decodeInto(a, capacity), decodeInto(b, capacity)) << "capacity " << capacity;
    }
}

TEST(DecoderDifferentialTest, HuffCdicAgreesOnGeneratedBooksAndEveryCapacity)
{
    std::mt19937 random(5);
    struct Case {
        uint32_t shift;
        bool nested;
    } cases[] = {{10, true}, {10, false}, {3, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        HuffBook b = generatedHuffBook(random, c.shift, c.nested, 9000);
        for (const Bytes& record : b.records) {
            HuffCdicDecoder d;
            ASSERT_TRUE(d.load(spansOf(b.tables)));
            std::string whole(8192, '\0');
            uint32_t n = d.decode(record.data(), uint32_t(record.size()), reinterpret_cast<uint8_t*>(whole.data()),
                                  8192);
            expectSameHuff(b.tables, record, capacitiesAround(n));
        }
    }
}

TEST(DecoderDifferentialTest, HuffCdicAgreesOnDamagedTablesAndRandomRecords)
{
    std::mt19937 random(77);
    HuffBook b = generatedHuffBook(random, 6, true, 5000);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<Bytes> tables = b.tables;
        // A few bytes changed anywhere in the tables: codes, ranges, offsets,
        // entry headers, record headers.
        for (int k = 0, n = 1 + int(random() % 6); k < n; ++k) {
            Bytes& t = tables[random() % tables.size()];
            if (!t.empty())
                t[random() % t.size()] = uint8_t(random());
        }
        if (round % 7 == 0) {
            Bytes& t = tables[1 + random() % (tables.size() - 1)];
            t.resize(random() % (t.size() + 1));
        }
        Bytes record = b.records[random() % b.records.size()];
        if (round % 3 == 0) {
            record.resize(random() % 600);
            for (auto& x : record)
                x = uint8_t(random());
        } else if (round % 3 == 1 && !record.empty()) {
            record.resize(random() % record.size());
        }
        expectSameHuff(tables, record, {0, 1, 2, 3, 15, 16, 17, 100, 4096 + 16});
    }
}

} // namespace
} // namespace engine
