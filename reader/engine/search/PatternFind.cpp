// Candidates are the places where both the pattern's first and its last
// byte stand, 32 places at a time; only those are compared whole. In book
// text the pair is rare enough that the pass runs at the speed of the loads.
#include "reader/engine/search/PatternFind.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

bool sameMiddle(const uint8_t* at, const uint8_t* pattern, size_t n)
{
    // The first and last bytes are known to agree.
    return n <= 2 || std::memcmp(at + 1, pattern + 1, n - 2) == 0;
}

} // namespace

const uint8_t* findPattern(const uint8_t* text, size_t length, const uint8_t* pattern, size_t n)
{
    if (n == 0)
        return text;
    if (!text || n > length)
        return nullptr;
    if (n == 1)
        return static_cast<const uint8_t*>(std::memchr(text, pattern[0], length));
    const uint8_t first = pattern[0], last = pattern[n - 1];
    // Candidate starts are 0 .. length - n.
    const size_t starts = length - n + 1;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i f = _mm_set1_epi8(char(first)), l = _mm_set1_epi8(char(last));
    const uint8_t* tail = text + n - 1;
    auto candidates = [&](size_t at) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail + at));
        return unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, f), _mm_cmpeq_epi8(b, l))));
    };
    for (; starts - i >= 32; i += 32) {
        uint64_t m = candidates(i) | uint64_t(candidates(i + 16)) << 16;
        while (m) {
            const size_t at = i + size_t(__builtin_ctzll(m));
            if (sameMiddle(text + at, pattern, n))
                return text + at;
            m &= m - 1;
        }
    }
    for (; starts - i >= 16; i += 16) {
        unsigned m = candidates(i);
        while (m) {
            const size_t at = i + size_t(__builtin_ctz(m));
            if (sameMiddle(text + at, pattern, n))
                return text + at;
            m &= m - 1;
        }
    }
#endif
    for (; i < starts; ++i)
        if (text[i] == first && text[i + n - 1] == last && sameMiddle(text + i, pattern, n))
            return text + i;
    return nullptr;
}

} // namespace engine
