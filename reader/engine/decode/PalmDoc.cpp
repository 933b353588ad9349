// PalmDOC decoding straight into the target bytes. The decoder and the size
// walk share their stopping rules, so the positions the size walk computes
// are the positions of the decoded text.
#include "reader/engine/decode/PalmDoc.h"

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

// Room the fast loop keeps ahead of it: a pair writes 16 bytes.
constexpr uint32_t OUTPUT_AHEAD = 16;

inline void copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

// Token by token with every bound checked, from in and n on: the ends of
// the source and of the output. Answers the bytes written in all.
uint32_t decodeCarefully(const uint8_t* source, uint32_t sourceLength, uint8_t* out, uint32_t capacity, uint32_t in,
                         uint32_t n)
{
    while (in < sourceLength) {
        uint8_t b = source[in++];
        if (b >= 1 && b <= 8) {
            if (b > sourceLength - in)
                break;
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
            uint32_t v = (uint32_t(b) << 8) | source[in++];
            uint32_t distance = (v >> 3) & 0x7FF;
            uint32_t count = (v & 7) + 3;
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

} // namespace

uint32_t palmDocDecode(const uint8_t* source, uint32_t sourceLength, uint8_t* out, uint32_t capacity)
{
    if (!source || !out)
        return 0;
    uint32_t in = 0, n = 0;
    // Batches of tokens that need no bound check: each reads at most 2
    // source bytes (a run checks for itself and ends its batch) and writes
    // at most 10 bytes, 16 with the words a pair moves; the bytes written
    // past a token's own output are overwritten by what follows or lie past
    // the answered length. Pairs and plain bytes, the most of a record, are
    // decided first and without further branches.
    while (sourceLength - in >= 2 && capacity - n >= OUTPUT_AHEAD) {
        uint32_t tokens = std::min((sourceLength - in) / 2, (capacity - OUTPUT_AHEAD - n) / 10 + 1);
        const uint8_t* s = source + in;
        uint8_t* o = out + n;
        bool nearEnd = false;
        for (; tokens; --tokens) {
            const uint32_t b = s[0];
            if (b - 0x80 < 0x40) {
                const uint32_t v = (b << 8) | s[1];
                const uint32_t distance = (v >> 3) & 0x7FF;
                const uintptr_t written = uintptr_t(o - out);
                // Rare: a distance below 8 (0 included) or one reaching
                // before the start.
                if ((v & 0x3FC0) == 0 || distance > written) [[unlikely]] {
                    if (distance == 0 || distance > written)
                        return uint32_t(written);
                    // The copy overlaps the bytes it writes: byte after
                    // byte, as far as the longest pair goes.
                    const uint8_t* q = o - distance;
                    for (uint32_t i = 0; i < 10; ++i)
                        o[i] = q[i];
                } else {
                    // Each word reads only bytes already written.
                    const uint8_t* q = o - distance;
                    copy8(o, q);
                    copy8(o + 8, q + 8);
                }
                s += 2;
                o += (v & 7) + 3;
            } else if (b - 1 < 8) [[unlikely]] {
                if (source + sourceLength - s < 9) {
                    nearEnd = true;
                    break;
                }
                copy8(o, s + 1);
                o += b;
                s += 1 + b;
                tokens = 1;
            } else {
                // A plain byte, or a space and the byte ^ 0x80.
                const uint32_t space = b >> 7;
                o[0] = uint8_t(space ? ' ' : b);
                o[1] = uint8_t(b ^ 0x80);
                o += 1 + space;
                ++s;
            }
        }
        in = uint32_t(s - source);
        n = uint32_t(o - out);
        if (nearEnd)
            break;
    }
    return decodeCarefully(source, sourceLength, out, capacity, in, n);
}

uint32_t palmDocDecodedSize(const uint8_t* source, uint32_t sourceLength)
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

} // namespace engine
