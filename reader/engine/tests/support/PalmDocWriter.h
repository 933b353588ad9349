// A PalmDOC compressor for the tests and the benchmark: greedy matches of 3
// to 10 bytes up to 2047 bytes back, space + letter pairs, literal runs for
// the bytes that cannot stand alone. Written from the decoding rules, so the
// decoder is checked against an independent writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine::testing {

inline std::vector<uint8_t> palmDocCompress(std::string_view text)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const uint32_t n = uint32_t(text.size());
    std::vector<uint8_t> out;
    out.reserve(n);
    std::vector<int32_t> head(1 << 12, -1), previous(n, -1);
    auto hash = [&](uint32_t i) { return ((s[i] << 7) ^ (s[i + 1] << 4) ^ s[i + 2]) & 0xFFF; };
    auto remember = [&](uint32_t i) {
        if (i + 2 < n) {
            uint32_t h = hash(i);
            previous[i] = head[h];
            head[h] = int32_t(i);
        }
    };
    std::vector<uint8_t> run; // bytes waiting for a literal run
    auto flushRun = [&] {
        for (size_t i = 0; i < run.size(); i += 8) {
            size_t k = std::min<size_t>(8, run.size() - i);
            out.push_back(uint8_t(k));
            out.insert(out.end(), run.begin() + long(i), run.begin() + long(i + k));
        }
        run.clear();
    };
    uint32_t i = 0;
    while (i < n) {
        uint32_t bestLength = 0, bestDistance = 0;
        if (i + 2 < n) {
            int steps = 0;
            for (int32_t c = head[hash(i)]; c >= 0 && i - uint32_t(c) <= 2047 && steps < 32; c = previous[c], ++steps) {
                uint32_t l = 0;
                while (l < 10 && i + l < n && s[uint32_t(c) + l] == s[i + l])
                    ++l;
                if (l > bestLength) {
                    bestLength = l;
                    bestDistance = i - uint32_t(c);
                }
            }
        }
        if (bestLength >= 3) {
            flushRun();
            uint32_t v = 0x8000 | (bestDistance << 3) | (bestLength - 3);
            out.push_back(uint8_t(v >> 8));
            out.push_back(uint8_t(v));
            for (uint32_t k = 0; k < bestLength; ++k)
                remember(i + k);
            i += bestLength;
            continue;
        }
        uint8_t b = s[i];
        if (b == ' ' && i + 1 < n && s[i + 1] >= 0x40 && s[i + 1] <= 0x7F) {
            flushRun();
            out.push_back(uint8_t(s[i + 1] ^ 0x80));
            remember(i);
            remember(i + 1);
            i += 2;
            continue;
        }
        if ((b >= 1 && b <= 8) || b >= 0x80) {
            run.push_back(b);
        } else {
            flushRun();
            out.push_back(b);
        }
        remember(i);
        ++i;
    }
    flushRun();
    return out;
}

} // namespace engine::testing
