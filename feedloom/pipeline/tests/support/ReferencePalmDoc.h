// A plain PalmDOC encoder with the same choices as the writer's, written the
// straightforward way: every window position is tried byte by byte for
// every input position. The tests compare the writer's bytes with it and the
// benchmark measures against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace feedloomtest {

// Works in two passes. The first turns the input into codes in which 1 marks a following byte that
// must be escaped; the second joins neighbouring escaped bytes into counted runs.
inline std::vector<uint8_t> referencePalmDocCompress(const std::vector<uint8_t>& in)
{
    const size_t n = in.size();
    std::vector<uint8_t> codes;
    bool space = false;
    auto literal = [&](uint8_t c) {
        // In the output, 1 to 8 announce a run of raw bytes and 0x80 upwards starts a packed code,
        // so such bytes cannot stand alone.
        if ((c >= 1 && c <= 8) || c >= 0x80)
            codes.push_back(1);
        codes.push_back(c);
    };
    size_t p = 0;
    while (p < n) {
        size_t bestLength = 0, bestDistance = 0;
        // A match takes ten bytes at most and never the last input byte. As p is below n, the
        // subtraction cannot wrap.
        const size_t cap = n - p - 1 < 10 ? n - p - 1 : 10;
        for (size_t q = p > 2047 ? p - 2047 : 0; q < p; ++q) {
            size_t k = 0;
            while (k < cap && in[q + k] == in[p + k])
                ++k;
            // Strictly longer wins, so among equal matches the farthest one stays.
            if (k > bestLength) {
                bestLength = k;
                bestDistance = p - q;
            }
        }
        if (bestLength >= 3) {
            if (space)
                codes.push_back(0x20);
            space = false;
            // Distance 5 with length 4 gives 41, stored as 0x80 0x29. The largest, 2047 with 10,
            // gives 0xBF 0xFF, so the first byte stays within 0x80 to 0xBF.
            const size_t v = (bestDistance << 3) | (bestLength - 3);
            codes.push_back(uint8_t(0x80 | (v >> 8)));
            codes.push_back(uint8_t(v));
            p += bestLength;
            continue;
        }
        const uint8_t c = in[p++];
        // A space is held back for one step: followed by 'a' (0x61) the two become the single byte
        // 0xE1.
        if (space) {
            space = false;
            if (c >= 0x40 && c <= 0x7F) {
                codes.push_back(c ^ 0x80);
            } else {
                codes.push_back(0x20);
                literal(c);
            }
        } else if (c == 0x20) {
            space = true;
        } else {
            literal(c);
        }
    }
    if (space)
        codes.push_back(0x20);

    std::vector<uint8_t> out;
    for (size_t i = 0; i < codes.size();) {
        // A pair is copied whole, or its second byte could be taken for a marker.
        if (codes[i] >= 0x80 && codes[i] <= 0xBF) {
            out.insert(out.end(), codes.begin() + long(i), codes.begin() + long(i) + 2);
            i += 2;
        } else if (codes[i] == 1) {
            std::vector<uint8_t> run;
            // Nine escaped bytes in a row become a run of eight and a run of one.
            while (i < codes.size() && codes[i] == 1 && run.size() < 8) {
                run.push_back(codes[i + 1]);
                i += 2;
            }
            out.push_back(uint8_t(run.size()));
            out.insert(out.end(), run.begin(), run.end());
        } else {
            out.push_back(codes[i++]);
        }
    }
    return out;
}

} // namespace feedloomtest
