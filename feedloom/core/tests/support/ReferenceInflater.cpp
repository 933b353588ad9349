// Bits are taken least significant first into a 64-bit buffer, but only
// from the chunk in hand: the next chunk is asked for only when a code or
// field really needs bits beyond it, so a stream that ends with its chunk
// never reads the chunk after it. Huffman codes are looked up in a table of
// 2^(longest code) entries; bit strings that match no code stay empty.
#include "feedloom/core/tests/support/ReferenceInflater.h"

#include "feedloom/core/PngDecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace feedloomtest {

using feedloom::EPngError;

namespace {

// Must stay a power of two, since window positions wrap by masking.
constexpr size_t WINDOW_SIZE = 32768;
// Also the most that the four length bits of a table entry can hold.
constexpr int MAX_BITS = 15;
constexpr uint32_t ADLER_MODULUS = 65521;

// Indexed by symbol - 257. Symbol 266 is index 9: base 13 and one extra bit, so length 13 or 14.
constexpr uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Symbol 4 has base 5 and one extra bit, so distance 5 or 6. Symbol 29 reaches 24577 + 8191 =
// 32768, exactly the window.
constexpr uint16_t DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends its code length lengths; those not sent stay 0, meaning
// unused.
constexpr uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// inflateInPieces() keeps the text in its record, so a changed wording makes two records differ.
[[noreturn]] void fail(const char* text) { throw EPngError(text); }

// Canonical Huffman code: entry = symbol << 4 | length, 0 for no code.
struct HuffmanTable {
    int maxLength = 0;
    // Indexed by the next maxLength bits of the stream, the first bit read being the lowest.
    std::vector<uint16_t> entries;

    // Counts the symbols of each length, derives the first code of each length and then hands out
    // codes in symbol order. Lengths must not exceed 15. When all are 0, one empty entry remains
    // and decode() fails on it.
    void build(const uint8_t* lengths, int count)
    {
        int lengthCount[MAX_BITS + 1] = {};
        maxLength = 0;
        for (int i = 0; i < count; ++i) {
            ++lengthCount[lengths[i]];
            maxLength = std::max<int>(maxLength, lengths[i]);
        }
        entries.assign(size_t(1) << maxLength, 0);
        // Unused symbols take no code space; counting them would shift every first code.
        lengthCount[0] = 0;
        uint32_t next[MAX_BITS + 2] = {};
        uint32_t code = 0;
        // Lengths 2, 1, 3, 3 give first codes 0, 2 and 6 for lengths 1, 2 and 3, so the symbols
        // get 10, 0, 110 and 111.
        for (int bits = 1; bits <= MAX_BITS; ++bits) {
            code = (code + uint32_t(lengthCount[bits - 1])) << 1;
            next[bits] = code;
        }
        for (int symbol = 0; symbol < count; ++symbol) {
            const int len = lengths[symbol];
            if (len == 0)
                continue;
            const uint32_t c = next[len]++;
            // An over-full set of lengths: the codes past the end of the
            // space do not exist, as a bit-by-bit canonical reader finds.
            if (c >= (uint32_t(1) << len))
                continue;
            // Codes arrive highest bit first while the bit buffer has its first bit lowest, so the
            // index is the code mirrored: 110 becomes 011.
            uint32_t reversed = 0;
            for (int b = 0; b < len; ++b)
                reversed |= ((c >> b) & 1) << (len - 1 - b);
            const uint16_t entry = uint16_t(symbol << 4 | len);
            // Every index whose low bits are this code leads to it, whatever follows. In a table
            // of 8, the one-bit code 0 fills entries 0, 2, 4 and 6.
            for (uint32_t i = reversed; i < entries.size(); i += uint32_t(1) << len)
                entries[i] = entry;
        }
    }
};

} // namespace

// Holds everything that must survive between reads, since a read may stop in the middle of a
// stored block or a match.
struct ReferenceInflater::State {
    Source* source = nullptr;
    // Points into memory the inflater does not own; it has to stay valid until the next chunk is
    // pulled.
    const uint8_t* in = nullptr;
    size_t inLength = 0;
    size_t inPos = 0;
    // The low bitCount bits are unread input and the bits above them are zero; refill() relies on
    // that when it ORs new bytes in.
    uint64_t bitBuffer = 0;
    int bitCount = 0;

    std::vector<uint8_t> window = std::vector<uint8_t>(WINDOW_SIZE);
    size_t windowPos = 0;
    uint32_t adlerA = 1, adlerB = 0;

    enum class Block { None, Stored, Huffman } block = Block::None;
    bool finalBlock = false;
    uint32_t storedLeft = 0;
    // What is left of a match that filled the caller's piece before it ended.
    uint32_t copyLeft = 0;
    uint32_t copyDistance = 0;
    HuffmanTable literals, distances;

    void refill()
    {
        // Up to 56 bits there is room for one more whole byte. With enough input the buffer ends
        // up holding 57 to 64 bits.
        while (bitCount <= 56 && inPos < inLength) {
            bitBuffer |= uint64_t(in[inPos++]) << bitCount;
            bitCount += 8;
        }
    }
    // Call it only when the chunk in hand is used up, because its unread bytes would be dropped.
    // The callers loop, so an empty chunk just leads to another pull.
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
    // Consumes one code and returns its symbol, asking for a chunk only while the bits in hand
    // cannot settle it.
    int decode(const HuffmanTable& t)
    {
        refill();
        for (;;) {
            const uint32_t entry = t.maxLength ? t.entries[bitBuffer & ((uint64_t(1) << t.maxLength) - 1)] : 0;
            const int len = entry & 15;
            // Bits past the end of the input read as zero and may hit an entry by chance, so an
            // entry counts only if its whole code has arrived.
            if (len != 0 && len <= bitCount) {
                bitBuffer >>= len;
                bitCount -= len;
                return int(entry >> 4);
            }
            // With maxLength real bits present, more input cannot change the entry: no code
            // matches.
            if (bitCount >= t.maxLength)
                fail("Bad Huffman Code Length");
            pullChunk();
        }
    }

    // Symbols below 16 are lengths themselves; 16 repeats the previous length 3 to 6 times, 17
    // gives 3 to 10 zeros and 18 gives 11 to 138. An 18 with extra bits 5 means 16 zeros.
    void readLengths(const HuffmanTable& codeLengths, uint8_t* lengths, int count)
    {
        int i = 0;
        while (i < count) {
            const int symbol = decode(codeLengths);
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
            // Checked before the memset so that a run cannot pass the sequence: at 255 of 257, a
            // repeat of 3 fails.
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
            // The length field starts on a byte boundary. The buffer is filled by whole bytes, so
            // bitCount & 7 is what remains of the current one: with 61 bits, 5 are dropped.
            const int skip = bitCount & 7;
            bitBuffer >>= skip;
            bitCount -= skip;
            const uint32_t length = bits(16);
            const uint32_t complement = bits(16);
            // The second field is the first with all bits flipped: length 5 comes with 0xFFFA.
            if ((length ^ 0xFFFF) != complement)
                fail("Literal Count non valide");
            storedLeft = length;
            block = Block::Stored;
        } else if (type == 1) {
            // The fixed code. Literals 286 and 287 and distances 30 and 31 get codes too, so they
            // decode and are then refused by read().
            uint8_t lengths[288 + 32];
            std::memset(lengths, 8, 144);
            std::memset(lengths + 144, 9, 112);
            std::memset(lengths + 256, 7, 24);
            std::memset(lengths + 280, 8, 8);
            std::memset(lengths + 288, 5, 32);
            literals.build(lengths, 288);
            distances.build(lengths + 288, 32);
            block = Block::Huffman;
        } else if (type == 2) {
            // The counts reach at most 288 and 32, the sizes of the two arrays below.
            const int literalCount = int(bits(5)) + 257;
            const int distanceCount = int(bits(5)) + 1;
            const int codeLengthCount = int(bits(4)) + 4;
            if (codeLengthCount > 19)
                fail("code de longueur non valide");
            uint8_t codeLengthLengths[19] = {};
            for (int i = 0; i < codeLengthCount; ++i)
                codeLengthLengths[CODE_LENGTH_ORDER[i]] = uint8_t(bits(3));
            HuffmanTable codeLengths;
            codeLengths.build(codeLengthLengths, 19);
            uint8_t lengths[288] = {}, distanceLengths[32] = {};
            readLengths(codeLengths, lengths, literalCount);
            readLengths(codeLengths, distanceLengths, distanceCount);
            literals.build(lengths, literalCount);
            distances.build(distanceLengths, distanceCount);
            block = Block::Huffman;
        } else {
            fail("Type de compression non reconnu");
        }
    }

    // The next block, or the end of the stream after the final one.
    void nextBlock()
    {
        // Reached only while read() still wants bytes, so a finished final block means the stream
        // is too short.
        if (finalBlock)
            fail("EOF inattendu");
        readBlockHeader();
    }

    void put(uint8_t byte)
    {
        window[windowPos] = byte;
        windowPos = (windowPos + 1) & (WINDOW_SIZE - 1);
    }

    // Delivers exactly n bytes or throws. Each turn first continues a pending match, then a stored
    // block, and otherwise decodes one symbol. The loop stops at the last byte, so an end-of-block
    // code behind it stays unread for the next read() or finish().
    void read(uint8_t* out, size_t n)
    {
        uint8_t* const begin = out;
        while (n) {
            if (copyLeft) {
                // The subtraction may wrap below zero and the mask brings it back: position 10
                // with distance 20 gives 32758.
                size_t from = (windowPos - copyDistance) & (WINDOW_SIZE - 1);
                const size_t run = std::min<size_t>(copyLeft, n);
                // Neither end wraps and the source does not overlap what is written.
                if (copyDistance >= run && from + run <= WINDOW_SIZE && windowPos + run <= WINDOW_SIZE) {
                    std::memcpy(out, &window[from], run);
                    std::memcpy(&window[windowPos], out, run);
                    windowPos = (windowPos + run) & (WINDOW_SIZE - 1);
                    out += run;
                    n -= run;
                    copyLeft -= uint32_t(run);
                    continue;
                }
                // Going byte by byte lets a match read what it has just written: distance 1 and
                // length 5 repeat the last byte five times.
                while (copyLeft && n) {
                    const uint8_t b = window[from];
                    from = (from + 1) & (WINDOW_SIZE - 1);
                    put(b);
                    *out++ = b;
                    --copyLeft;
                    --n;
                }
                continue;
            }
            if (block == Block::Stored) {
                if (storedLeft == 0) {
                    nextBlock();
                    continue;
                }
                // Whole bytes still in the bit buffer first, then the chunk.
                if (bitCount >= 8) {
                    // refill() may have taken bytes of the stored data ahead, and these come
                    // before what is left in the chunk.
                    const uint8_t b = uint8_t(bitBuffer);
                    bitBuffer >>= 8;
                    bitCount -= 8;
                    put(b);
                    *out++ = b;
                    --storedLeft;
                    --n;
                    continue;
                }
                if (inPos == inLength) {
                    // This also fills the bit buffer, so the next turn takes the new chunk's first
                    // bytes from there.
                    pullChunk();
                    continue;
                }
                const size_t take = std::min({size_t(storedLeft), n, inLength - inPos});
                for (size_t i = 0; i < take; ++i)
                    put(in[inPos + i]);
                std::memcpy(out, in + inPos, take);
                inPos += take;
                out += take;
                n -= take;
                storedLeft -= uint32_t(take);
                continue;
            }
            const int symbol = decode(literals);
            if (symbol < 256) {
                put(uint8_t(symbol));
                *out++ = uint8_t(symbol);
                --n;
            } else if (symbol == 256) {
                nextBlock();
            } else if (symbol <= 285) {
                const int l = symbol - 257;
                // Nothing is put out yet; the next turn copies. The length's extra bits precede
                // the distance code in the stream, so the order of these steps matters.
                copyLeft = LENGTH_BASE[l] + bits(LENGTH_EXTRA[l]);
                const int d = decode(distances);
                if (d >= 30)
                    fail("distance de Huffman non valide");
                copyDistance = DISTANCE_BASE[d] + bits(DISTANCE_EXTRA[d]);
            } else {
                fail("Valeur littérale non valide");
            }
        }
        // Taken over the whole piece at once, and only when no step above has thrown.
        addToChecksum(begin, size_t(out - begin));
    }

    void addToChecksum(const uint8_t* p, size_t n)
    {
        // 5552 bytes keep the sums below 2^32 between reductions.
        while (n) {
            const size_t run = std::min<size_t>(n, 5552);
            // Eight bytes a step: b gains 8a plus the bytes weighted 8..1.
            size_t i = 0;
            for (; i + 8 <= run; i += 8) {
                // Uses adlerA as it was before these eight bytes, so it must come before the
                // update of adlerA.
                adlerB += 8 * adlerA + 8u * p[i] + 7u * p[i + 1] + 6u * p[i + 2] + 5u * p[i + 3] + 4u * p[i + 4]
                          + 3u * p[i + 5] + 2u * p[i + 6] + p[i + 7];
                adlerA += uint32_t(p[i]) + p[i + 1] + p[i + 2] + p[i + 3] + p[i + 4] + p[i + 5] + p[i + 6] + p[i + 7];
            }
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

    // The open block must end here.
    void expectBlockEnd()
    {
        if (block == Block::Stored) {
            if (storedLeft != 0)
                fail("Données excédentaires");
        } else if (copyLeft != 0 || decode(literals) != 256) {
            fail("Délimiteur de fin manquant");
        }
    }

    // Call it once all wanted bytes are read. Blocks that follow are accepted only if they are
    // empty; then the checksum must match.
    void finish()
    {
        expectBlockEnd();
        while (!finalBlock) {
            readBlockHeader();
            expectBlockEnd();
        }
        // The checksum starts on a byte boundary, so the rest of the last block's byte is dropped.
        const int skip = bitCount & 7;
        bitBuffer >>= skip;
        bitCount -= skip;
        uint32_t stored = 0;
        // Fetched byte by byte because the checksum has its highest byte first, while bits()
        // builds fields lowest bit first.
        for (int i = 0; i < 4; ++i)
            stored = stored << 8 | bits(8);
        if (stored != (adlerB << 16 | adlerA))
            fail("Erreur dans le flot Adler 32 Checksum ");
    }
};

ReferenceInflater::ReferenceInflater() : s_(std::make_unique<State>()) {}
// Defined here because destroying the State needs its full definition.
ReferenceInflater::~ReferenceInflater() = default;

// Resets the state, so one inflater can run several streams in turn. The Huffman tables are left
// alone, since a block header builds them before they are used.
void ReferenceInflater::start(Source& source, const uint8_t* data, size_t length)
{
    State& s = *s_;
    // A distance reaching back before the first byte finds zeros, not the output of an earlier
    // stream.
    std::fill(s.window.begin(), s.window.end(), uint8_t(0));
    s.source = &source;
    s.in = data;
    s.inLength = length;
    s.inPos = 0;
    s.bitBuffer = 0;
    s.bitCount = 0;
    s.windowPos = 0;
    s.adlerA = 1;
    s.adlerB = 0;
    s.block = State::Block::None;
    s.finalBlock = false;
    s.storedLeft = s.copyLeft = s.copyDistance = 0;

    const uint32_t cmf = s.bits(8);
    const uint32_t flg = s.bits(8);
    if ((cmf & 15) != 8)
        fail("Méthode de compression non valide - la seule supportée est (8)");
    // The two header bytes, read as one big-endian number, must divide by 31: 0x78 0x9C is 30876 =
    // 31 * 996.
    if ((cmf * 256 + flg) % 31 != 0)
        fail("flags IDAT non valides");
    // The high four bits are the window's power of two less 8, so 7 stands for 32768, the size
    // kept here.
    if ((cmf >> 4) > 7)
        fail("Taille de fenêtre de compression non valide");
    if (flg & 0x20)
        fail("Le Preset Dictionnary doit être 0");
    // Opens the first block already, so read() finds one in progress and a bad first header fails
    // in start().
    s.readBlockHeader();
}

void ReferenceInflater::read(uint8_t* out, size_t n) { s_->read(out, n); }

void ReferenceInflater::finish() { s_->finish(); }

} // namespace feedloomtest
