// Decoding of HUFF/CDIC text records. The code table gives the length of a
// code from its top byte (or a lower bound extended through the range
// table); the code's distance below the length's maximum indexes the
// dictionary. The code tables are little-endian words, every other number
// big-endian.
#include "reader/engine/decode/HuffCdic.h"

#include "foundation/core/Endian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace engine {

using foundation::readU16BE;
using foundation::readU32BE;
using foundation::readU32LE;

namespace {

constexpr uint32_t HUFF_HEADER = 24;
constexpr uint32_t CDIC_HEADER = 16;
constexpr uint32_t CODE_TABLE_BYTES = 256 * 4;
constexpr uint32_t RANGE_TABLE_BYTES = 32 * 8;
// 2^24 entries of two offset bytes would not fit any record.
constexpr uint32_t MAX_ENTRY_SHIFT = 24;

uint64_t readU64BE(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

bool fits(uint32_t offset, uint32_t length, size_t size)
{
    return uint64_t(offset) + length <= size;
}

// Codes decoded for one record at most: entries that expand to nothing,
// nested 32 deep, could otherwise keep a record busy for ever.
constexpr uint32_t CODE_BUDGET = 1u << 22;

struct Output {
    uint8_t* bytes;
    uint32_t capacity;
    uint32_t count;
    bool stopped;
    uint32_t budget;
};

} // namespace

// A dictionary entry as checked at load: its bytes inside their record, or
// unusable (a slot or size that does not fit), which stops a record using it.
struct Entry {
    const uint8_t* bytes = nullptr;
    uint16_t size = 0;
    uint8_t flags = 0;
};

enum : uint8_t {
    ENTRY_USABLE = 1,
    ENTRY_LITERAL = 2,
    ENTRY_WIDE = 4, // 16 bytes from the entry's start lie inside the record
};

constexpr uint32_t NO_SLOT = 0xFFFFFFFF;

// Codes no longer than QUICK_BITS are decided by the window's top bits
// alone: their length and entry are looked up once. Length 0 sends a code
// the long way through the code and range tables.
constexpr uint32_t QUICK_BITS = 11;

// A short literal entry of a quick code is held in the code's own row, so
// its bytes come with the look-up.
constexpr uint8_t INLINE_BYTES = 8;
constexpr uint8_t NOT_INLINE = 0xFF;

struct QuickCode {
    uint32_t slot = NO_SLOT;
    uint8_t length = 0;
    uint8_t inlineSize = NOT_INLINE;
    uint8_t bytes[INLINE_BYTES] = {};
};

struct HuffCdicDecoder::Tables {
    uint32_t code[256];
    uint32_t minimum[33]; // by code length 1..32
    uint32_t maximum[33];
    // minimum[l] moved to the top of a 32-bit window: a window below it
    // holds no code of length l.
    uint64_t minimumLeft[33];
    QuickCode quick[1u << QUICK_BITS];
    std::vector<Entry> entries;       // the slots of every dictionary in turn
    std::vector<uint32_t> firstEntry; // by dictionary, and one past the last
    uint32_t shift = 0;
    uint32_t mask = 0;

    void addDictionary(std::span<const uint8_t> d);
    void buildQuickCodes();
    // The usable entry a dictionary index names, or NO_SLOT.
    uint32_t slotOf(uint32_t index) const
    {
        uint32_t dictionary = index >> shift;
        if (dictionary >= firstEntry.size() - 1)
            return NO_SLOT;
        uint32_t slot = firstEntry[dictionary] + (index & mask);
        if (slot >= firstEntry[dictionary + 1] || !(entries[slot].flags & ENTRY_USABLE))
            return NO_SLOT;
        return slot;
    }
    void decodeStream(const uint8_t* p, uint32_t length, Output& out, uint32_t depth) const;
};

void HuffCdicDecoder::Tables::addDictionary(std::span<const uint8_t> d)
{
    // Slots past 2^shift are never named by a code; those past the record
    // do not exist.
    const uint32_t slots = uint32_t(std::min<uint64_t>(uint64_t(1) << shift, d.size() / 2));
    for (uint32_t i = 0; i < slots; ++i) {
        Entry e;
        uint32_t offset = readU16BE(d.data() + 2 * i);
        if (fits(offset, 2, d.size())) {
            uint32_t header = readU16BE(d.data() + offset);
            uint32_t size = header & 0x7FFF;
            if (fits(offset + 2, size, d.size())) {
                e.bytes = d.data() + offset + 2;
                e.size = uint16_t(size);
                e.flags = ENTRY_USABLE | ((header & 0x8000) ? ENTRY_LITERAL : 0) |
                          (fits(offset + 2, 16, d.size()) ? ENTRY_WIDE : 0);
            }
        }
        entries.push_back(e);
    }
    firstEntry.push_back(uint32_t(entries.size()));
}

void HuffCdicDecoder::Tables::buildQuickCodes()
{
    for (uint32_t top = 0; top < (1u << QUICK_BITS); ++top) {
        uint32_t entry = code[top >> (QUICK_BITS - 8)];
        uint32_t l = entry & 0x1F;
        if (l == 0 || l > QUICK_BITS)
            continue;
        uint32_t maxValue;
        if (entry & 0x80) {
            maxValue = entry >> 8;
        } else {
            while (l <= QUICK_BITS && (top >> (QUICK_BITS - l)) < minimum[l])
                ++l;
            if (l > QUICK_BITS)
                continue;
            maxValue = maximum[l];
        }
        QuickCode& q = quick[top];
        q.length = uint8_t(l);
        q.slot = slotOf(maxValue - (top >> (QUICK_BITS - l)));
        if (q.slot != NO_SLOT) {
            const Entry& e = entries[q.slot];
            if ((e.flags & ENTRY_LITERAL) && e.size <= INLINE_BYTES) {
                q.inlineSize = uint8_t(e.size);
                std::memcpy(q.bytes, e.bytes, e.size);
            }
        }
    }
}

HuffCdicDecoder::HuffCdicDecoder() = default;
HuffCdicDecoder::~HuffCdicDecoder() = default;

void HuffCdicDecoder::reset() { tables_.reset(); }

bool HuffCdicDecoder::load(std::span<const std::span<const uint8_t>> records)
{
    tables_.reset();
    if (records.size() < 2)
        return false;
    std::span<const uint8_t> huff = records[0];
    if (!huff.data() || huff.size() < HUFF_HEADER || std::memcmp(huff.data(), "HUFF", 4) != 0)
        return false;
    uint32_t codeOffset = readU32BE(huff.data() + 16);
    uint32_t rangeOffset = readU32BE(huff.data() + 20);
    if (!fits(codeOffset, CODE_TABLE_BYTES, huff.size()) || !fits(rangeOffset, RANGE_TABLE_BYTES, huff.size()))
        return false;
    std::span<const uint8_t> first = records[1];
    if (!first.data() || first.size() < CDIC_HEADER || std::memcmp(first.data(), "CDIC", 4) != 0)
        return false;
    uint32_t shift = readU32BE(first.data() + 12);
    if (shift > MAX_ENTRY_SHIFT)
        return false;

    auto tables = std::make_unique<Tables>();
    for (uint32_t i = 0; i < 256; ++i)
        tables->code[i] = readU32LE(huff.data() + codeOffset + 4 * i);
    tables->minimum[0] = tables->maximum[0] = 0;
    for (uint32_t l = 1; l <= 32; ++l) {
        tables->minimum[l] = readU32LE(huff.data() + rangeOffset + 8 * (l - 1));
        tables->maximum[l] = readU32LE(huff.data() + rangeOffset + 8 * (l - 1) + 4);
        tables->minimumLeft[l] = uint64_t(tables->minimum[l]) << (32 - l);
    }
    tables->minimumLeft[0] = 0;
    tables->shift = shift;
    tables->mask = (uint32_t(1) << shift) - 1;
    tables->firstEntry.reserve(records.size());
    tables->firstEntry.push_back(0);
    for (size_t i = 1; i < records.size(); ++i) {
        std::span<const uint8_t> r = records[i];
        if (!r.data() || r.size() < 8)
            return false;
        uint32_t headerLength = readU32BE(r.data() + 4);
        if (headerLength > r.size())
            return false;
        tables->addDictionary(r.subspan(headerLength));
    }
    tables->buildQuickCodes();
    tables_ = std::move(tables);
    return true;
}

uint32_t HuffCdicDecoder::decode(const uint8_t* bytes, uint32_t length, uint8_t* out, uint32_t capacity) const
{
    if (!tables_ || !bytes || !out)
        return 0;
    Output o{out, capacity, 0, false, CODE_BUDGET};
    tables_->decodeStream(bytes, length, o, 1);
    return o.count;
}

// Anything that does not fit the tables stops the whole record (stopped);
// running out of bits ends only this stream. The output's count and budget
// are kept in locals (stores to the output could alias them) and given back
// on every way out and around nested streams.
void HuffCdicDecoder::Tables::decodeStream(const uint8_t* p, uint32_t length, Output& out, uint32_t depth) const
{
    uint8_t* const output = out.bytes;
    const uint32_t capacity = out.capacity;
    uint32_t count = out.count;
    uint32_t budget = out.budget;
    const Entry* const entryTable = entries.data();
    auto leave = [&](bool stop) {
        out.count = count;
        out.budget = budget;
        if (stop)
            out.stopped = true;
    };
    uint64_t acc = 0; // next bits, most significant first
    uint32_t bits = 0;
    uint32_t in = 0;
    for (;;) {
        // Any code fits 32 bits: with that many the stream is not refilled.
        if (bits < 32) {
            if (length - in >= 8) {
                // Whole bytes up to 56 bits or more; the part of the next byte
                // that lands below them is the same bits the next fill brings.
                acc |= readU64BE(p + in) >> bits;
                in += (63 - bits) >> 3;
                bits |= 56;
            } else {
                if (length - in >= 4) {
                    acc |= uint64_t(readU32BE(p + in)) << (32 - bits);
                    bits += 32;
                    in += 4;
                }
                while (bits <= 56 && in < length) {
                    acc |= uint64_t(p[in++]) << (56 - bits);
                    bits += 8;
                }
                if (bits == 0)
                    return leave(false);
            }
        }
        if (budget-- == 0)
            return leave(true);
        uint32_t window = uint32_t(acc >> 32);
        uint32_t l, slot;
        const QuickCode& q = quick[window >> (32 - QUICK_BITS)];
        if (q.length != 0) {
            l = q.length;
            if (l > bits)
                return leave(false);
            if (q.inlineSize != NOT_INLINE && capacity - count >= INLINE_BYTES) {
                // The bytes past the entry are overwritten next or lie past
                // the count.
                std::memcpy(output + count, q.bytes, INLINE_BYTES);
                count += q.inlineSize;
                acc <<= l;
                bits -= l;
                continue;
            }
            slot = q.slot;
        } else {
            uint32_t entry = code[window >> 24];
            l = entry & 0x1F;
            uint32_t maxValue;
            if (l == 0)
                return leave(true);
            if (entry & 0x80) {
                maxValue = entry >> 8;
            } else {
                while (l <= 32 && window < minimumLeft[l])
                    ++l;
                if (l > 32)
                    return leave(true);
                maxValue = maximum[l];
            }
            if (l > bits)
                return leave(false);
            slot = slotOf(maxValue - (window >> (32 - l)));
        }
        acc <<= l;
        bits -= l;
        if (slot == NO_SLOT)
            return leave(true);
        const Entry& e = entryTable[slot];
        const uint8_t* bytes = e.bytes;
        if (e.flags & ENTRY_LITERAL) {
            uint32_t room = capacity - count;
            uint8_t* to = output + count;
            if ((e.flags & ENTRY_WIDE) && e.size <= 16 && room >= 16) {
                // A short literal moves as two words; the bytes past it are
                // overwritten next or lie past the count.
                std::memcpy(to, bytes, 8);
                std::memcpy(to + 8, bytes + 8, 8);
                count += e.size;
                continue;
            }
            if (e.size > room) {
                std::memcpy(to, bytes, room);
                count += room;
                return leave(true);
            }
            std::memcpy(to, bytes, e.size);
            count += e.size;
        } else {
            if (depth >= HuffCdicDecoder::MAX_STREAM_DEPTH)
                return leave(true);
            leave(false);
            decodeStream(bytes, e.size, out, depth + 1);
            if (out.stopped)
                return;
            count = out.count;
            budget = out.budget;
        }
    }
}

} // namespace engine
