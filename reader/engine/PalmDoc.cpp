// PalmDOC decoding straight into the target bytes. The decoder and the size
// walk share their stopping rules, so the positions the size walk computes
// are the positions of the decoded text.
#include "reader/engine/PalmDoc.h"

#include <cstring>

namespace engine {

namespace {

// Room the fast loop keeps ahead of it: a literal run reads 8 bytes past its
// kind byte, a pair writes 16 bytes.
constexpr uint32_t SOURCE_AHEAD = 9;
constexpr uint32_t OUTPUT_AHEAD = 16;

inline void copy8(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, 8); }

} // namespace

uint32_t palmDocDecode(const uint8_t* source, uint32_t sourceLength, uint8_t* out, uint32_t capacity)
{
    if (!source || !out)
        return 0;
    uint32_t in = 0, n = 0;
    // While both sides have room, every kind moves whole words; the bytes
    // written past the kind's own output are overwritten by what follows or
    // lie past the answered length. The careful loop below takes the ends.
    if (sourceLength >= SOURCE_AHEAD && capacity >= OUTPUT_AHEAD) {
        const uint32_t sourceStop = sourceLength - SOURCE_AHEAD;
        const uint32_t outputStop = capacity - OUTPUT_AHEAD;
        while (in <= sourceStop && n <= outputStop) {
            uint8_t b = source[in++];
            if (b >= 0xC0) {
                out[n] = ' ';
                out[n + 1] = uint8_t(b ^ 0x80);
                n += 2;
            } else if (b >= 0x80) {
                uint32_t v = (uint32_t(b) << 8) | source[in++];
                uint32_t distance = (v >> 3) & 0x7FF;
                uint32_t count = (v & 7) + 3;
                if (distance == 0 || distance > n)
                    return n;
                uint8_t* p = out + n;
                const uint8_t* q = p - distance;
                if (distance >= 8) {
                    // Each word reads only bytes already written.
                    copy8(p, q);
                    copy8(p + 8, q + 8);
                } else {
                    for (uint32_t i = 0; i < count; ++i)
                        p[i] = q[i];
                }
                n += count;
            } else if (b >= 1 && b <= 8) {
                copy8(out + n, source + in);
                n += b;
                in += b;
            } else {
                out[n++] = b;
            }
        }
    }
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
