// Bits are taken least significant first into a 64-bit buffer, but only
// from the chunk in hand: the next chunk is asked for only when a code or
// field really needs bits beyond it, so a stream that ends with its chunk
// never reads the chunk after it. Output is decoded into one flat buffer
// that keeps the 32 KB window in front of the decoding point, so matches
// are plain copies; it slides back when full. A fast loop decodes ahead of
// what was asked while the chunk holds 8 more bytes and the buffer a whole
// match, and stops short of anything that could read another chunk or
// fail (a block's end, a bad code): those are decoded only when the bytes
// after them are asked for, so which chunk is read and which error is
// thrown are as a reader that decodes no further than asked finds them.
// Huffman codes are looked up in a first-level table, with a second level
// for the longer codes; bit strings that match no code stay empty.
#include "feedloom/core/Inflater.h"

#include "feedloom/core/PngDecoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace feedloom {

namespace {

constexpr size_t WINDOW_SIZE = 32768;
constexpr int MAX_BITS = 15;
constexpr uint32_t ADLER_MODULUS = 65521;

// The output buffer: the window, then room to decode into. One request is
// served STEP bytes at a time, so a slide keeps at most max(STEP, window).
constexpr size_t BUFFER_SIZE = 256 * 1024;
constexpr size_t STEP = 32768;
constexpr size_t MAX_MATCH = 258;
// Matches are copied 8 or 16 bytes at a time and may write up to 15 bytes
// past their end.
constexpr size_t OVERRUN = 32;
constexpr size_t MARGIN = MAX_MATCH + OVERRUN;

constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void fail(const char* text) { throw EPngError(text); }

// A table entry: value << 16 | kind << 8 | extra bits << 4 | code length.
// The value is a literal, a base length or distance, or where a second-level
// table starts (its extra field then gives its index bits).
enum Kind : uint32_t { LITERAL, BASE, END_OF_BLOCK, SUBTABLE, BAD_SYMBOL, NO_CODE };

constexpr uint32_t makeEntry(uint32_t value, Kind kind, uint32_t extra = 0, uint32_t length = 0)
{
    return value << 16 | uint32_t(kind) << 8 | extra << 4 | length;
}
inline uint32_t codeLength(uint32_t e) { return e & 15; }
inline uint32_t extraBits(uint32_t e) { return (e >> 4) & 15; }
inline Kind kindOf(uint32_t e) { return Kind((e >> 8) & 0xFF); }
inline uint32_t valueOf(uint32_t e) { return e >> 16; }

// What each symbol means, without its code length.
constexpr std::array<uint32_t, 288> LITERAL_MEANINGS = [] {
    std::array<uint32_t, 288> m{};
    for (uint32_t s = 0; s < 256; ++s)
        m[s] = makeEntry(s, LITERAL);
    m[256] = makeEntry(0, END_OF_BLOCK);
    for (uint32_t s = 257; s < 286; ++s)
        m[s] = makeEntry(LENGTH_BASE[s - 257], BASE, LENGTH_EXTRA[s - 257]);
    m[286] = m[287] = makeEntry(0, BAD_SYMBOL);
    return m;
}();
constexpr std::array<uint32_t, 32> DISTANCE_MEANINGS = [] {
    std::array<uint32_t, 32> m{};
    for (uint32_t s = 0; s < 30; ++s)
        m[s] = makeEntry(DISTANCE_BASE[s], BASE, DISTANCE_EXTRA[s]);
    m[30] = m[31] = makeEntry(0, BAD_SYMBOL);
    return m;
}();
constexpr std::array<uint32_t, 19> CODE_LENGTH_MEANINGS = [] {
    std::array<uint32_t, 19> m{};
    for (uint32_t s = 0; s < 19; ++s)
        m[s] = makeEntry(s, LITERAL);
    return m;
}();

// Canonical Huffman code in ROOT_BITS first-level entries; each longer
// code's first ROOT_BITS bits lead to a second-level table as wide as the
// longest code under them. SIZE covers every code of up to 15 bits.
template <int ROOT_BITS, size_t SIZE>
struct HuffmanTable {
    static constexpr uint32_t ROOT_SIZE = uint32_t(1) << ROOT_BITS;
    static constexpr uint64_t ROOT_MASK = ROOT_SIZE - 1;

    int maxLength = 0;
    std::array<uint32_t, SIZE> entries;

    void build(const uint8_t* lengths, int count, const uint32_t* meanings)
    {
        int lengthCount[MAX_BITS + 1] = {};
        maxLength = 0;
        for (int i = 0; i < count; ++i) {
            ++lengthCount[lengths[i]];
            maxLength = std::max<int>(maxLength, lengths[i]);
        }
        lengthCount[0] = 0;
        uint32_t next[MAX_BITS + 2] = {};
        uint32_t code = 0;
        for (int bits = 1; bits <= MAX_BITS; ++bits) {
            code = (code + uint32_t(lengthCount[bits - 1])) << 1;
            next[bits] = code;
        }
        // Codes reversed, as the bits arrive; 0 length for none. An
        // over-full set of lengths: the codes past the end of the space do
        // not exist, as a bit-by-bit canonical reader finds.
        uint16_t reversed[288];
        uint8_t used[288];
        for (int symbol = 0; symbol < count; ++symbol) {
            const int len = lengths[symbol];
            used[symbol] = 0;
            if (len == 0)
                continue;
            const uint32_t c = next[len]++;
            if (c >= (uint32_t(1) << len))
                continue;
            uint32_t r = 0;
            for (int b = 0; b < len; ++b)
                r |= ((c >> b) & 1) << (len - 1 - b);
            reversed[symbol] = uint16_t(r);
            used[symbol] = uint8_t(len);
        }
        std::fill(entries.begin(), entries.begin() + ROOT_SIZE, makeEntry(0, NO_CODE));
        if (maxLength > ROOT_BITS) {
            uint8_t longest[ROOT_SIZE] = {};
            for (int symbol = 0; symbol < count; ++symbol)
                if (used[symbol] > ROOT_BITS) {
                    uint8_t& l = longest[reversed[symbol] & ROOT_MASK];
                    l = std::max(l, used[symbol]);
                }
            uint32_t end = ROOT_SIZE;
            for (uint32_t prefix = 0; prefix < ROOT_SIZE; ++prefix) {
                if (!longest[prefix])
                    continue;
                const uint32_t bits = uint32_t(longest[prefix]) - ROOT_BITS;
                entries[prefix] = makeEntry(end, SUBTABLE, bits, ROOT_BITS);
                std::fill_n(entries.begin() + end, size_t(1) << bits, makeEntry(0, NO_CODE));
                end += uint32_t(1) << bits;
            }
        }
        for (int symbol = 0; symbol < count; ++symbol) {
            const uint32_t len = used[symbol];
            if (len == 0)
                continue;
            const uint32_t entry = meanings[symbol] | len;
            const uint32_t r = reversed[symbol];
            if (len <= ROOT_BITS) {
                for (uint32_t i = r; i < ROOT_SIZE; i += uint32_t(1) << len)
                    entries[i] = entry;
                continue;
            }
            const uint32_t sub = entries[r & ROOT_MASK];
            const uint32_t subSize = uint32_t(1) << extraBits(sub);
            for (uint32_t i = r >> ROOT_BITS; i < subSize; i += uint32_t(1) << (len - ROOT_BITS))
                entries[valueOf(sub) + i] = entry;
        }
    }

    // The entry the low bits of buffer begin with (NO_CODE when none).
    uint32_t lookUp(uint64_t buffer) const
    {
        const uint32_t e = entries[buffer & ROOT_MASK];
        if (kindOf(e) != SUBTABLE)
            return e;
        return entries[valueOf(e) + ((buffer >> ROOT_BITS) & ((uint32_t(1) << extraBits(e)) - 1))];
    }
};

// First levels of 11 and 8 bits hold nearly every code of a picture's
// stream; the sizes add the widest second levels 286 and 30 codes can need.
using LiteralTable = HuffmanTable<11, 2048 + 288 * 16>;
using DistanceTable = HuffmanTable<8, 256 + 32 * 128>;
using CodeLengthTable = HuffmanTable<7, 128>;

inline uint64_t load64LE(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// length bytes from distance back to op; may write up to 15 bytes past the
// end. Sources closer than 8 bytes repeat a short pattern: it is written a
// byte at a time until the copy is a whole number of patterns of at least
// 8 bytes behind, then 8 bytes a step.
inline void copyMatch(uint8_t* op, uint32_t distance, uint32_t length)
{
    const uint8_t* src = op - distance;
    uint8_t* const end = op + length;
    if (distance >= 16) {
        do {
            std::memcpy(op, src, 16);
            op += 16;
            src += 16;
        } while (op < end);
    } else if (distance >= 8) {
        do {
            std::memcpy(op, src, 8);
            op += 8;
            src += 8;
        } while (op < end);
    } else if (distance == 1) {
        const uint64_t v = uint64_t(src[0]) * 0x0101010101010101u;
        do {
            std::memcpy(op, &v, 8);
            op += 8;
        } while (op < end);
    } else {
        const uint32_t period = distance * ((8 + distance - 1) / distance);
        for (uint32_t i = 0; i < period; ++i)
            op[i] = src[i];
        op += period;
        src = op - period;
        while (op < end) {
            std::memcpy(op, src, 8);
            op += 8;
            src += 8;
        }
    }
}

#if defined(__SSE2__)
inline uint32_t laneSum(__m128i v)
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(v));
}
#endif

} // namespace

struct Inflater::State {
    Source* source = nullptr;
    const uint8_t* in = nullptr;
    size_t inLength = 0;
    size_t inPos = 0;
    uint64_t bitBuffer = 0;
    int bitCount = 0;

    // [pos - window, pos) is the window, [handed, pos) decoded but not yet read.
    // Only the window is cleared, by start(); the rest is written before it is read.
    std::unique_ptr<uint8_t[]> buffer = std::make_unique_for_overwrite<uint8_t[]>(BUFFER_SIZE);
    size_t pos = WINDOW_SIZE;
    size_t handed = WINDOW_SIZE;
    uint32_t adlerA = 1, adlerB = 0;

    enum class Block { None, Stored, Huffman } block = Block::None;
    bool finalBlock = false;
    uint32_t storedLeft = 0;
    LiteralTable literals;
    DistanceTable distances;

    void refill()
    {
        while (bitCount <= 56 && inPos < inLength) {
            bitBuffer |= uint64_t(in[inPos++]) << bitCount;
            bitCount += 8;
        }
    }
    void pullChunk()
    {
        source->more(in, inLength);
        inPos = 0;
        refill();
    }
    void ensure(int n)
    {
        refill();
        while (bitCount < n)
            pullChunk();
    }
    uint32_t bits(int n)
    {
        if (n == 0)
            return 0;
        ensure(n);
        const uint32_t v = uint32_t(bitBuffer & ((uint64_t(1) << n) - 1));
        bitBuffer >>= n;
        bitCount -= n;
        return v;
    }
    template <class Table>
    uint32_t decode(const Table& t)
    {
        refill();
        for (;;) {
            const uint32_t entry = t.lookUp(bitBuffer);
            const int len = int(codeLength(entry));
            if (kindOf(entry) != NO_CODE && len <= bitCount) {
                bitBuffer >>= len;
                bitCount -= len;
                return entry;
            }
            if (bitCount >= t.maxLength)
                fail("Bad Huffman Code Length");
            pullChunk();
        }
    }

    void readLengths(const CodeLengthTable& codeLengths, uint8_t* lengths, int count)
    {
        int i = 0;
        while (i < count) {
            const int symbol = int(valueOf(decode(codeLengths)));
            if (symbol < 16) {
                lengths[i++] = uint8_t(symbol);
                continue;
            }
            int repeat = 0;
            uint8_t value = 0;
            if (symbol == 16) {
                // The sequences are separate: the first length has nothing to repeat.
                if (i == 0)
                    fail("code non valide");
                value = lengths[i - 1];
                repeat = 3 + int(bits(2));
            } else if (symbol == 17) {
                repeat = 3 + int(bits(3));
            } else if (symbol == 18) {
                repeat = 11 + int(bits(7));
            } else {
                fail("code non valide");
            }
            if (i + repeat > count)
                fail("Commande longueur trop grande");
            std::memset(lengths + i, value, size_t(repeat));
            i += repeat;
        }
    }

    void readBlockHeader()
    {
        finalBlock = bits(1) != 0;
        const uint32_t type = bits(2);
        if (type == 0) {
            const int skip = bitCount & 7;
            bitBuffer >>= skip;
            bitCount -= skip;
            const uint32_t length = bits(16);
            const uint32_t complement = bits(16);
            if ((length ^ 0xFFFF) != complement)
                fail("Literal Count non valide");
            storedLeft = length;
            block = Block::Stored;
        } else if (type == 1) {
            uint8_t lengths[288 + 32];
            std::memset(lengths, 8, 144);
            std::memset(lengths + 144, 9, 112);
            std::memset(lengths + 256, 7, 24);
            std::memset(lengths + 280, 8, 8);
            std::memset(lengths + 288, 5, 32);
            literals.build(lengths, 288, LITERAL_MEANINGS.data());
            distances.build(lengths + 288, 32, DISTANCE_MEANINGS.data());
            block = Block::Huffman;
        } else if (type == 2) {
            const int literalCount = int(bits(5)) + 257;
            const int distanceCount = int(bits(5)) + 1;
            const int codeLengthCount = int(bits(4)) + 4;
            if (codeLengthCount > 19)
                fail("code de longueur non valide");
            uint8_t codeLengthLengths[19] = {};
            for (int i = 0; i < codeLengthCount; ++i)
                codeLengthLengths[CODE_LENGTH_ORDER[i]] = uint8_t(bits(3));
            CodeLengthTable codeLengths;
            codeLengths.build(codeLengthLengths, 19, CODE_LENGTH_MEANINGS.data());
            uint8_t lengths[288] = {}, distanceLengths[32] = {};
            readLengths(codeLengths, lengths, literalCount);
            readLengths(codeLengths, distanceLengths, distanceCount);
            literals.build(lengths, literalCount, LITERAL_MEANINGS.data());
            distances.build(distanceLengths, distanceCount, DISTANCE_MEANINGS.data());
            block = Block::Huffman;
        } else {
            fail("Type de compression non reconnu");
        }
    }

    // The next block, or the end of the stream after the final one.
    void nextBlock()
    {
        if (finalBlock)
            fail("EOF inattendu");
        readBlockHeader();
    }

    // Room for a whole match after pos: the window and what is not yet
    // read move to the front.
    void ensureRoom()
    {
        if (BUFFER_SIZE - pos >= MARGIN)
            return;
        const size_t keep = std::min(handed, pos - WINDOW_SIZE);
        std::memmove(buffer.get(), buffer.get() + keep, pos - keep);
        pos -= keep;
        handed -= keep;
    }

    // Literals and matches while the chunk has 8 bytes left and the buffer
    // room for a match; anything else is left to step().
    void decodeFast()
    {
        if (inLength - inPos < 8)
            return;
        uint8_t* op = buffer.get() + pos;
        uint8_t* const limit = buffer.get() + BUFFER_SIZE - MARGIN;
        const uint8_t* ip = in + inPos;
        const uint8_t* const ipLast = in + inLength - 8;
        uint64_t bb = bitBuffer;
        int bc = bitCount;
        // After a load the buffer holds 64 bits of the chunk, at least 56
        // of them counted: a length, its extra bits, a distance and its
        // extra bits take at most 48, and the next code (at most 15 bits)
        // can already be looked up in what is left, so its table load
        // overlaps the copy. The bits above the count are the chunk's next
        // ones, so the next load may cover them again.
        if (op < limit) {
            bb |= load64LE(ip) << bc;
            ip += (63 - bc) >> 3;
            bc |= 56;
            uint32_t e = literals.lookUp(bb);
            for (;;) {
                if (kindOf(e) == LITERAL) {
                    *op++ = uint8_t(valueOf(e));
                    bb >>= codeLength(e);
                    bc -= int(codeLength(e));
                    // A second literal fits in the same bits.
                    e = literals.lookUp(bb);
                    if (kindOf(e) == LITERAL) {
                        *op++ = uint8_t(valueOf(e));
                        bb >>= codeLength(e);
                        bc -= int(codeLength(e));
                        e = literals.lookUp(bb);
                    }
                } else {
                    if (kindOf(e) != BASE)
                        break;
                    uint64_t b = bb >> codeLength(e);
                    int c = bc - int(codeLength(e));
                    const uint32_t length = valueOf(e) + uint32_t(b & ((uint32_t(1) << extraBits(e)) - 1));
                    b >>= extraBits(e);
                    c -= int(extraBits(e));
                    const uint32_t d = distances.lookUp(b);
                    if (kindOf(d) != BASE)
                        break;
                    b >>= codeLength(d);
                    c -= int(codeLength(d));
                    const uint32_t distance = valueOf(d) + uint32_t(b & ((uint32_t(1) << extraBits(d)) - 1));
                    bb = b >> extraBits(d);
                    bc = c - int(extraBits(d));
                    e = literals.lookUp(bb);
                    copyMatch(op, distance, length);
                    op += length;
                }
                if (op >= limit || ip > ipLast)
                    break;
                bb |= load64LE(ip) << bc;
                ip += (63 - bc) >> 3;
                bc |= 56;
            }
        }
        pos = size_t(op - buffer.get());
        inPos = size_t(ip - in);
        bitBuffer = bb & ((uint64_t(1) << bc) - 1);
        bitCount = bc;
    }

    // One symbol, block header or piece of a stored block, never past target.
    void step(size_t target)
    {
        uint8_t* const out = buffer.get();
        if (block == Block::Stored) {
            if (storedLeft == 0) {
                nextBlock();
                return;
            }
            // Whole bytes still in the bit buffer first, then the chunk.
            if (bitCount >= 8) {
                out[pos++] = uint8_t(bitBuffer);
                bitBuffer >>= 8;
                bitCount -= 8;
                --storedLeft;
                return;
            }
            if (inPos == inLength) {
                pullChunk();
                return;
            }
            const size_t take = std::min({size_t(storedLeft), target - pos, inLength - inPos, BUFFER_SIZE - pos});
            std::memcpy(out + pos, in + inPos, take);
            inPos += take;
            pos += take;
            storedLeft -= uint32_t(take);
            return;
        }
        const uint32_t e = decode(literals);
        switch (kindOf(e)) {
        case LITERAL:
            out[pos++] = uint8_t(valueOf(e));
            return;
        case END_OF_BLOCK:
            nextBlock();
            return;
        case BASE: {
            const uint32_t length = valueOf(e) + bits(int(extraBits(e)));
            const uint32_t d = decode(distances);
            if (kindOf(d) != BASE)
                fail("distance de Huffman non valide");
            const uint32_t distance = valueOf(d) + bits(int(extraBits(d)));
            copyMatch(out + pos, distance, length);
            pos += length;
            return;
        }
        default:
            fail("Valeur littérale non valide");
        }
    }

    // At least count bytes (at most STEP) decoded past what was handed out.
    // Sliding moves both ends, so the goal is kept relative to them.
    void produce(size_t count)
    {
        for (;;) {
            ensureRoom();
            if (pos - handed >= count)
                return;
            if (block == Block::Huffman) {
                decodeFast();
                if (pos - handed >= count)
                    return;
                ensureRoom();
            }
            step(handed + count);
        }
    }

    void read(uint8_t* out, size_t n)
    {
        while (n) {
            if (pos == handed)
                produce(std::min(n, STEP));
            const size_t take = std::min(n, pos - handed);
            std::memcpy(out, buffer.get() + handed, take);
            addToChecksum(out, take);
            handed += take;
            out += take;
            n -= take;
        }
    }

    void addToChecksum(const uint8_t* p, size_t n)
    {
        // 5552 bytes keep the sums below 2^32 between reductions.
        while (n) {
            const size_t run = std::min<size_t>(n, 5552);
            size_t i = 0;
#if defined(__SSE2__)
            // Sixteen bytes a step: b gains 16a plus the bytes weighted
            // 16..1; the a of each step is the a before it plus the sums
            // of the steps before, kept in lanes and added up at the end.
            const __m128i zero = _mm_setzero_si128();
            const __m128i weightsLow = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
            const __m128i weightsHigh = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
            __m128i sums = zero, sumsBefore = zero, weighted = zero;
            const size_t steps = run / 16;
            for (; i + 16 <= run; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                sumsBefore = _mm_add_epi32(sumsBefore, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
                weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
            }
            adlerB += uint32_t(16 * steps) * adlerA + 16 * laneSum(sumsBefore) + laneSum(weighted);
            adlerA += laneSum(sums);
#else
            // Eight bytes a step: b gains 8a plus the bytes weighted 8..1.
            for (; i + 8 <= run; i += 8) {
                adlerB += 8 * adlerA + 8u * p[i] + 7u * p[i + 1] + 6u * p[i + 2] + 5u * p[i + 3] + 4u * p[i + 4]
                          + 3u * p[i + 5] + 2u * p[i + 6] + p[i + 7];
                adlerA += uint32_t(p[i]) + p[i + 1] + p[i + 2] + p[i + 3] + p[i + 4] + p[i + 5] + p[i + 6] + p[i + 7];
            }
#endif
            for (; i < run; ++i) {
                adlerA += p[i];
                adlerB += adlerA;
            }
            adlerA %= ADLER_MODULUS;
            adlerB %= ADLER_MODULUS;
            p += run;
            n -= run;
        }
    }

    // The open block must end here: nothing decoded ahead of the last read.
    void expectBlockEnd()
    {
        if (block == Block::Stored) {
            if (storedLeft != 0 || pos != handed)
                fail("Données excédentaires");
        } else if (pos != handed || kindOf(decode(literals)) != END_OF_BLOCK) {
            fail("Délimiteur de fin manquant");
        }
    }

    void finish()
    {
        expectBlockEnd();
        while (!finalBlock) {
            readBlockHeader();
            expectBlockEnd();
        }
        const int skip = bitCount & 7;
        bitBuffer >>= skip;
        bitCount -= skip;
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i)
            stored = stored << 8 | bits(8);
        if (stored != (adlerB << 16 | adlerA))
            fail("Erreur dans le flot Adler 32 Checksum ");
    }
};

Inflater::Inflater() : s_(std::make_unique<State>()) {}
Inflater::~Inflater() = default;

void Inflater::start(Source& source, const uint8_t* data, size_t length)
{
    State& s = *s_;
    std::fill_n(s.buffer.get(), WINDOW_SIZE, uint8_t(0));
    s.source = &source;
    s.in = data;
    s.inLength = length;
    s.inPos = 0;
    s.bitBuffer = 0;
    s.bitCount = 0;
    s.pos = s.handed = WINDOW_SIZE;
    s.adlerA = 1;
    s.adlerB = 0;
    s.block = State::Block::None;
    s.finalBlock = false;
    s.storedLeft = 0;

    const uint32_t cmf = s.bits(8);
    const uint32_t flg = s.bits(8);
    if ((cmf & 15) != 8)
        fail("Méthode de compression non valide - la seule supportée est (8)");
    if ((cmf * 256 + flg) % 31 != 0)
        fail("flags IDAT non valides");
    if ((cmf >> 4) > 7)
        fail("Taille de fenêtre de compression non valide");
    if (flg & 0x20)
        fail("Le Preset Dictionnary doit être 0");
    s.readBlockHeader();
}

void Inflater::read(uint8_t* out, size_t n) { s_->read(out, n); }

void Inflater::finish() { s_->finish(); }

} // namespace feedloom
