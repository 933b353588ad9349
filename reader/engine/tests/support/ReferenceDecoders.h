// The text decoders as first written, kept as references: the decoders in
// use must give the same bytes and the same lengths for every input.
#pragma once

#include "foundation/core/Endian.h"
#include "reader/engine/decode/HuffCdic.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace engine::testing {

// Turns compressed text records back into bytes in two independent ways. The PalmDOC pair walks
// the same codes, one writing the bytes and the other only adding up their length, so both must
// stop at the same broken input. The Huffman decoder needs load() first, which checks the records
// and fills the tables; decode() then runs decodeStream(), which calls itself for dictionary
// entries that are coded themselves, with one Output carrying count, stop flag and budget through
// the nesting. Broken input met while decoding gives a shorter result.
inline uint32_t referencePalmDocDecode(const uint8_t* source, uint32_t sourceLength, uint8_t* out, uint32_t capacity)
{
    if (!source || !out)
        return 0;
    uint32_t in = 0, n = 0;
    while (in < sourceLength) {
        uint8_t b = source[in++];
        if (b >= 1 && b <= 8) {
            if (b > sourceLength - in)
                break;
            // n never passes capacity, so capacity - n cannot wrap.
            uint32_t take = b <= capacity - n ? b : capacity - n;
            std::memcpy(out + n, source + in, take);
            n += take;
            in += b;
            if (take < b)
                break;
        } else if (b < 0x80) {
            if (n == capacity)
                break;
            out[n++] = b;
        } else if (b < 0xC0) {
            if (in == sourceLength)
                break;
            // The pair holds 11 bits of distance and 3 bits of length less 3: 0x80 0x19 gives
            // distance 3 and count 4, so after "abc" it appends "abca".
            uint32_t v = (uint32_t(b) << 8) | source[in++];
            uint32_t distance = (v >> 3) & 0x7FF;
            uint32_t count = (v & 7) + 3;
            // A distance beyond n would read before the start of out.
            if (distance == 0 || distance > n)
                break;
            bool cut = count > capacity - n;
            if (cut)
                count = capacity - n;
            // Byte by byte: the copy may overlap the bytes it writes.
            uint8_t* p = out + n;
            const uint8_t* q = p - distance;
            for (uint32_t i = 0; i < count; ++i)
                p[i] = q[i];
            n += count;
            if (cut)
                break;
        } else {
            if (capacity - n < 2) {
                // With one byte of room left the space still goes out, so a cut text is a prefix
                // of the whole one.
                if (n < capacity)
                    out[n++] = ' ';
                break;
            }
            out[n++] = ' ';
            out[n++] = uint8_t(b ^ 0x80);
        }
    }
    return n;
}

// No capacity applies here, so the result is the buffer size with which the decoder above cuts
// nothing.
inline uint32_t referencePalmDocDecodedSize(const uint8_t* source, uint32_t sourceLength)
{
    if (!source)
        return 0;
    uint32_t in = 0, n = 0;
    while (in < sourceLength) {
        uint8_t b = source[in++];
        if (b >= 1 && b <= 8) {
            if (b > sourceLength - in)
                break;
            n += b;
            in += b;
        } else if (b < 0x80) {
            n += 1;
        } else if (b < 0xC0) {
            if (in == sourceLength)
                break;
            uint32_t v = (uint32_t(b) << 8) | source[in++];
            uint32_t distance = (v >> 3) & 0x7FF;
            if (distance == 0 || distance > n)
                break;
            n += (v & 7) + 3;
        } else {
            n += 2;
        }
    }
    return n;
}

namespace reference {

using foundation::readU16BE;
using foundation::readU32BE;
using foundation::readU32LE;

inline constexpr uint32_t HUFF_HEADER = 24;
inline constexpr uint32_t CDIC_HEADER = 16;
inline constexpr uint32_t CODE_TABLE_BYTES = 256 * 4;
inline constexpr uint32_t RANGE_TABLE_BYTES = 32 * 8;
// 2^24 entries of two offset bytes would not fit any record.
inline constexpr uint32_t MAX_ENTRY_SHIFT = 24;

inline bool fits(uint32_t offset, uint32_t length, size_t size)
{
    // Summed in 64 bits: offset 0xFFFFFFFF with length 2 would wrap to 1 in 32 bits and pass.
    return uint64_t(offset) + length <= size;
}

// Codes decoded for one record at most: entries that expand to nothing,
// nested 32 deep, could otherwise keep a record busy for ever.
inline constexpr uint32_t CODE_BUDGET = 1u << 22;

// The state of one record's output, passed by reference through the nested streams. count never
// exceeds capacity, and once stopped is set no stream may write again.
struct Output {
    uint8_t* bytes;
    uint32_t capacity;
    uint32_t count;
    bool stopped;
    uint32_t budget;
};

} // namespace reference

class ReferenceHuffCdic {
public:
    // Expects the HUFF record first and the CDIC records after it. The dictionary bytes are
    // viewed, not copied, so they must outlive the loaded tables.
    bool load(std::span<const std::span<const uint8_t>> records);
    uint32_t decode(const uint8_t* bytes, uint32_t length, uint8_t* out, uint32_t capacity) const;

private:
    struct Tables;
    std::shared_ptr<Tables> tables_;
};

using namespace reference;

struct ReferenceHuffCdic::Tables {
    // Indexed by the next 8 bits of input. The low 5 bits give the code length; if bit 7 is set
    // that length is final and the upper 24 bits hold the largest code value, otherwise the length
    // is where the search in minimum starts.
    uint32_t code[256];
    uint32_t minimum[33]; // by code length 1..32
    uint32_t maximum[33];
    std::vector<std::span<const uint8_t>> dictionaries; // data part of each CDIC record
    uint32_t shift = 0;
    uint32_t mask = 0;

    void decodeStream(const uint8_t* p, uint32_t length, Output& out, uint32_t depth) const;
};

inline bool ReferenceHuffCdic::load(std::span<const std::span<const uint8_t>> records)
{
    // Dropped before any check, so a failed load leaves nothing to decode with rather than the old
    // tables.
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
    // Also keeps the shifts by this value below 32, where they are defined.
    if (shift > MAX_ENTRY_SHIFT)
        return false;

    // Filled aside and stored in tables_ only after the last record has passed.
    auto tables = std::make_unique<Tables>();
    // The tables are read little-endian although the header's offsets are big-endian.
    for (uint32_t i = 0; i < 256; ++i)
        tables->code[i] = readU32LE(huff.data() + codeOffset + 4 * i);
    tables->minimum[0] = tables->maximum[0] = 0;
    for (uint32_t l = 1; l <= 32; ++l) {
        tables->minimum[l] = readU32LE(huff.data() + rangeOffset + 8 * (l - 1));
        tables->maximum[l] = readU32LE(huff.data() + rangeOffset + 8 * (l - 1) + 4);
    }
    tables->dictionaries.reserve(records.size() - 1);
    for (size_t i = 1; i < records.size(); ++i) {
        std::span<const uint8_t> r = records[i];
        if (!r.data() || r.size() < 8)
            return false;
        uint32_t headerLength = readU32BE(r.data() + 4);
        if (headerLength > r.size())
            return false;
        tables->dictionaries.push_back(r.subspan(headerLength));
    }
    tables->shift = shift;
    // With shift 10 the mask is 1023: the low 10 bits of an index pick the entry, the rest the
    // dictionary.
    tables->mask = (uint32_t(1) << shift) - 1;
    tables_ = std::move(tables);
    return true;
}

inline uint32_t ReferenceHuffCdic::decode(const uint8_t* bytes, uint32_t length, uint8_t* out, uint32_t capacity) const
{
    if (!tables_ || !bytes || !out)
        return 0;
    Output o{out, capacity, 0, false, CODE_BUDGET};
    tables_->decodeStream(bytes, length, o, 1);
    // A stopped record still returns what was written before the stop.
    return o.count;
}

// Anything that does not fit the tables stops the whole record (stopped);
// running out of bits ends only this stream.
inline void ReferenceHuffCdic::Tables::decodeStream(const uint8_t* p, uint32_t length, Output& out, uint32_t depth) const
{
    // The valid bits sit at the top of acc and zeros follow them, so each refill is shifted down
    // by the bits already held.
    uint64_t acc = 0; // next bits, most significant first
    uint32_t bits = 0;
    uint32_t in = 0;
    for (;;) {
        if (bits <= 32 && length - in >= 4) {
            acc |= uint64_t(readU32BE(p + in)) << (32 - bits);
            bits += 32;
            in += 4;
        }
        while (bits <= 56 && in < length) {
            acc |= uint64_t(p[in++]) << (56 - bits);
            bits += 8;
        }
        if (bits == 0)
            return;
        // Counted over all nesting levels, since they share one Output.
        if (out.budget-- == 0) {
            out.stopped = true;
            return;
        }
        uint32_t window = uint32_t(acc >> 32);
        uint32_t entry = code[window >> 24];
        uint32_t l = entry & 0x1F;
        uint32_t maxValue;
        if (l == 0) {
            out.stopped = true;
            return;
        }
        if (entry & 0x80) {
            maxValue = entry >> 8;
        } else {
            // Lengthens the code until its top l bits reach the minimum for that length; past 32
            // bits no code matches.
            while (l <= 32 && (window >> (32 - l)) < minimum[l])
                ++l;
            if (l > 32) {
                out.stopped = true;
                return;
            }
            maxValue = maximum[l];
        }
        // The code runs into the zeros after the last bit, so it is padding and not a symbol.
        if (l > bits)
            return;
        uint32_t value = window >> (32 - l);
        acc <<= l;
        bits -= l;
        // Indexes run against the code values: with a maximum of 7, value 7 is index 0 and value 5
        // is index 2. A value above the maximum wraps to a large index, which goes through the
        // range checks below like any other.
        uint32_t index = maxValue - value;

        uint32_t dictionary = index >> shift;
        if (dictionary >= dictionaries.size()) {
            out.stopped = true;
            return;
        }
        std::span<const uint8_t> d = dictionaries[dictionary];
        // Each slot is a two-byte offset from the start of the data part: with shift 10, index
        // 2050 is dictionary 2, slot byte 4.
        uint32_t slot = (index & mask) * 2;
        if (!fits(slot, 2, d.size())) {
            out.stopped = true;
            return;
        }
        uint32_t offset = readU16BE(d.data() + slot);
        if (!fits(offset, 2, d.size())) {
            out.stopped = true;
            return;
        }
        uint32_t header = readU16BE(d.data() + offset);
        uint32_t size = header & 0x7FFF;
        if (!fits(offset + 2, size, d.size())) {
            out.stopped = true;
            return;
        }
        const uint8_t* bytes = d.data() + offset + 2;
        // The top bit marks plain text; without it the entry's bytes are another coded stream.
        if (header & 0x8000) {
            uint32_t room = out.capacity - out.count;
            if (size > room) {
                std::memcpy(out.bytes + out.count, bytes, room);
                out.count += room;
                out.stopped = true;
                return;
            }
            std::memcpy(out.bytes + out.count, bytes, size);
            out.count += size;
        } else {
            if (depth >= HuffCdicDecoder::MAX_STREAM_DEPTH) {
                out.stopped = true;
                return;
            }
            decodeStream(bytes, size, out, depth + 1);
            // A stop inside the nested stream has to end this one too, or text would follow the
            // gap.
            if (out.stopped)
                return;
        }
    }
}

} // namespace engine::testing
