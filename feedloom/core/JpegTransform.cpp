// The inverse DCT in two forms that give the same samples: the 64-bit
// reference (rows, then columns, each product floored at 6 fraction bits)
// and, where the processor has SSE2, four blocks' rows or columns at a time
// in 32-bit lanes. A lane cannot hold a product of the reference form, so
// the vector form floors x * c / 64 as (x >> 6) * c + ((x & 63) * c >> 6),
// which is exact whenever the result fits; the coefficient limits keep
// every value of the block below 2^31 (each pass grows the largest
// magnitude at most 36 times, and dequantised values stay within 2^20).
#include "feedloom/core/JpegTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace feedloom::jpeg {

namespace {

constexpr int IDCT_FRACTION_BITS = 6;
constexpr int32_t LANE_LIMIT = 1 << 20;

// The transform's constants, computed once from pi with 6 fraction bits,
// and the scale factor of each coefficient position.
struct IdctConstants {
    int64_t sqrt2;           // 2 cos(pi/4)
    int64_t twoCos1;         // 2 cos(pi/8), the reciprocal of 1 / (2 cos(pi/8))
    int64_t twiceInvTwoCos1; // 2 / (2 cos(pi/8))
    int64_t twiceInvTwoCos3; // 2 / (2 cos(3 pi/8))
    double scale[64];        // a(u) a(v) / 8 of natural position v * 8 + u

    IdctConstants()
    {
        const double pi = std::acos(-1.0);
        const double cos4 = std::cos(pi / 4);
        const double invTwoCos1 = 1 / (2 * std::cos(pi / 8));
        const double invTwoCos3 = 1 / (2 * std::cos(3 * pi / 8));
        auto fixed = [](double v) { return int64_t(std::lround(v * (1 << IDCT_FRACTION_BITS))); };
        sqrt2 = fixed(2 * cos4);
        twoCos1 = fixed(1 / invTwoCos1);
        twiceInvTwoCos1 = fixed(2 * invTwoCos1);
        twiceInvTwoCos3 = fixed(2 * invTwoCos3);
        double a[8];
        a[0] = 1;
        for (int k = 1; k < 8; ++k)
            a[k] = std::cos(k * pi / 16) * std::sqrt(2.0);
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u)
                scale[v * 8 + u] = a[u] * a[v] / 8;
    }
};

const IdctConstants IDCT;

inline int64_t fixedMul(int64_t x, int64_t c)
{
    return (x * c) >> IDCT_FRACTION_BITS;
}

// One 8-point pass, in place over d[0], d[step], ... d[7 step].
inline void idct8(int64_t* d, int step)
{
    int64_t x0 = d[0], x1 = d[step], x2 = d[2 * step], x3 = d[3 * step];
    int64_t x4 = d[4 * step], x5 = d[5 * step], x6 = d[6 * step], x7 = d[7 * step];

    int64_t t10 = x0 + x4, t11 = x0 - x4;
    int64_t t13 = x2 + x6;
    int64_t t12 = fixedMul(x2 - x6, IDCT.sqrt2) - t13;
    int64_t e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;

    int64_t z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
    int64_t o7 = z11 + z13;
    int64_t o11 = fixedMul(z11 - z13, IDCT.sqrt2);
    int64_t z5 = fixedMul(z10 + z12, IDCT.twoCos1);
    int64_t o10 = z5 - fixedMul(z12, IDCT.twiceInvTwoCos1);
    int64_t o12 = z5 - fixedMul(z10, IDCT.twiceInvTwoCos3);
    int64_t o6 = o12 - o7, o5 = o11 - o6, o4 = o10 - o5;

    d[0] = e0 + o7;
    d[7 * step] = e0 - o7;
    d[step] = e1 + o6;
    d[6 * step] = e1 - o6;
    d[2 * step] = e2 + o5;
    d[5 * step] = e2 - o5;
    d[3 * step] = e3 + o4;
    d[4 * step] = e3 - o4;
}

// The sample of a transformed value: a level at 4096, offset by 128 and rounded.
inline uint8_t sampleOf(int64_t value)
{
    const int64_t v = value + 128 * 4096 + 2048;
    return v < 0 ? 0 : v >= 1048576 ? 255 : uint8_t(v >> 12);
}

#if defined(__SSE2__)

struct Lanes {
    __m128i v[8];
};

// x * c mod 2^32 in each lane, for 0 < c < 65536 in both halves of every
// lane, through 16 x 16 bit products; floored by 64, the reference's
// result wherever the product fits in 32 bits.
[[gnu::always_inline]] inline __m128i smallFixedMulLanes(__m128i x, __m128i c)
{
    const __m128i product = _mm_add_epi32(_mm_mullo_epi16(x, c), _mm_slli_epi32(_mm_mulhi_epu16(x, c), 16));
    return _mm_srai_epi32(product, IDCT_FRACTION_BITS);
}

// Floors x * c / 64 in each lane, for 0 < c < 256 (the constant in both halves of
// every lane): the high part through a 16 x 16 bit product that keeps the
// low 32 bits, the six low bits' part exactly in 16 bits.
[[gnu::always_inline]] inline __m128i fixedMulLanes(__m128i x, __m128i c)
{
    const __m128i high = _mm_srai_epi32(x, IDCT_FRACTION_BITS);
    const __m128i low = _mm_and_si128(x, _mm_set1_epi32(63));
    const __m128i highProduct = _mm_add_epi32(_mm_mullo_epi16(high, c), _mm_slli_epi32(_mm_mulhi_epu16(high, c), 16));
    return _mm_add_epi32(highProduct, _mm_srli_epi32(_mm_mullo_epi16(low, c), IDCT_FRACTION_BITS));
}

inline __m128i constantLanes(int64_t c)
{
    return _mm_set1_epi32(int32_t(c) | int32_t(c) << 16);
}

// The constants as the multiplications take them, made once.
struct LaneConstants {
    __m128i sqrt2 = constantLanes(IDCT.sqrt2);
    __m128i twoCos1 = constantLanes(IDCT.twoCos1);
    __m128i twiceInvTwoCos1 = constantLanes(IDCT.twiceInvTwoCos1);
    __m128i twiceInvTwoCos3 = constantLanes(IDCT.twiceInvTwoCos3);
};

const LaneConstants LANES;

// The reference pass, over the vectors 0..7 of d. The first pass takes
// values within 2^20, whose products (of sums of up to four) fit in 32 bits.
// With UPPER_ZERO, vectors 4-7 are zero and the compiler drops what adds them.
template <bool SMALL, bool UPPER_ZERO> [[gnu::always_inline]] inline void idct8Lanes(Lanes& d)
{
    auto fixedMul = [](__m128i x, __m128i c) { return SMALL ? smallFixedMulLanes(x, c) : fixedMulLanes(x, c); };
    const __m128i sqrt2 = LANES.sqrt2;
    const __m128i x0 = d.v[0], x1 = d.v[1], x2 = d.v[2], x3 = d.v[3];
    const __m128i zero = _mm_setzero_si128();
    const __m128i x4 = UPPER_ZERO ? zero : d.v[4], x5 = UPPER_ZERO ? zero : d.v[5];
    const __m128i x6 = UPPER_ZERO ? zero : d.v[6], x7 = UPPER_ZERO ? zero : d.v[7];

    const __m128i t10 = _mm_add_epi32(x0, x4), t11 = _mm_sub_epi32(x0, x4);
    const __m128i t13 = _mm_add_epi32(x2, x6);
    const __m128i t12 = _mm_sub_epi32(fixedMul(_mm_sub_epi32(x2, x6), sqrt2), t13);
    const __m128i e0 = _mm_add_epi32(t10, t13), e3 = _mm_sub_epi32(t10, t13);
    const __m128i e1 = _mm_add_epi32(t11, t12), e2 = _mm_sub_epi32(t11, t12);

    const __m128i z13 = _mm_add_epi32(x5, x3), z10 = _mm_sub_epi32(x5, x3);
    const __m128i z11 = _mm_add_epi32(x1, x7), z12 = _mm_sub_epi32(x1, x7);
    const __m128i o7 = _mm_add_epi32(z11, z13);
    const __m128i o11 = fixedMul(_mm_sub_epi32(z11, z13), sqrt2);
    const __m128i z5 = fixedMul(_mm_add_epi32(z10, z12), LANES.twoCos1);
    const __m128i o10 = _mm_sub_epi32(z5, fixedMul(z12, LANES.twiceInvTwoCos1));
    const __m128i o12 = _mm_sub_epi32(z5, fixedMul(z10, LANES.twiceInvTwoCos3));
    const __m128i o6 = _mm_sub_epi32(o12, o7), o5 = _mm_sub_epi32(o11, o6), o4 = _mm_sub_epi32(o10, o5);

    d.v[0] = _mm_add_epi32(e0, o7);
    d.v[7] = _mm_sub_epi32(e0, o7);
    d.v[1] = _mm_add_epi32(e1, o6);
    d.v[6] = _mm_sub_epi32(e1, o6);
    d.v[2] = _mm_add_epi32(e2, o5);
    d.v[5] = _mm_sub_epi32(e2, o5);
    d.v[3] = _mm_add_epi32(e3, o4);
    d.v[4] = _mm_sub_epi32(e3, o4);
}

inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
{
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}

inline bool allZero(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

// The two passes over the transposed coefficients (vector u holds position
// u of rows 0-7). RIGHT_ZERO: positions 4-7 of every row are zero;
// LOWER_ZERO: rows 4-7 are.
// Without a high part, a product within [-2^20, 2^20) is one whose upper
// half is within [-16, 16): the limits need not be looked at first, and
// false (nothing written) says a value is past them.
// FIRST_ROW: only row 0 holds coefficients; every column of the second
// pass then has its first value alone, which it gives to all eight rows.
template <bool RIGHT_ZERO, bool LOWER_ZERO, bool FIRST_ROW = false>
bool transformLanes(const __m128i* columns, const DequantTable& table, uint8_t* out, size_t stride)
{
    // Dequantised, rows 0-3 and 4-7 of each position.
    Lanes upper, lower;
    const __m128i zero = _mm_setzero_si128();
    __m128i range = zero;
    for (int u = 0; u < (RIGHT_ZERO ? 4 : 8); ++u) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.low + u * 8));
        const __m128i lo = _mm_mullo_epi16(columns[u], low), hi = _mm_mulhi_epi16(columns[u], low);
        range = _mm_or_si128(range, _mm_add_epi16(hi, _mm_set1_epi16(16)));
        upper.v[u] = _mm_unpacklo_epi16(lo, hi);
        lower.v[u] = _mm_unpackhi_epi16(lo, hi);
        if (table.anyHigh) {
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.high + u * 8));
            const __m128i h = _mm_mullo_epi16(columns[u], high);
            // h * 32768 as h in the upper half, shifted right once.
            upper.v[u] = _mm_add_epi32(upper.v[u], _mm_srai_epi32(_mm_unpacklo_epi16(zero, h), 1));
            lower.v[u] = _mm_add_epi32(lower.v[u], _mm_srai_epi32(_mm_unpackhi_epi16(zero, h), 1));
        }
    }
    if (!table.anyHigh && !allZero(_mm_and_si128(range, _mm_set1_epi16(~31))))
        return false;
    // The offset of 128 levels and the rounding, added to the DC alone: no
    // product takes position 0 in either pass, and every sample gets it once.
    upper.v[0] = _mm_add_epi32(upper.v[0], _mm_cvtsi32_si128(128 * 4096 + 2048));
    // Across each row (lanes are rows), then into columns' order.
    idct8Lanes<true, RIGHT_ZERO>(upper);
    if constexpr (FIRST_ROW) {
        // Lane 0 of each position's vector, gathered into row 0.
        const __m128i first =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(upper.v[0], upper.v[1]), _mm_unpacklo_epi32(upper.v[2], upper.v[3]));
        const __m128i second =
            _mm_unpacklo_epi64(_mm_unpacklo_epi32(upper.v[4], upper.v[5]), _mm_unpacklo_epi32(upper.v[6], upper.v[7]));
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(first, 12), _mm_srai_epi32(second, 12));
        const __m128i bytes = _mm_packus_epi16(words, words);
        for (int r = 0; r < 8; ++r)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(r) * stride), bytes);
        return true;
    }
    if (!LOWER_ZERO)
        idct8Lanes<true, RIGHT_ZERO>(lower);
    Lanes left, right; // vector r: columns 0-3 / 4-7 of row r
    for (int r = 0; r < 4; ++r) {
        left.v[r] = upper.v[r];
        right.v[r] = upper.v[r + 4];
        left.v[r + 4] = lower.v[r];
        right.v[r + 4] = lower.v[r + 4];
    }
    transpose4(left.v[0], left.v[1], left.v[2], left.v[3]);
    transpose4(right.v[0], right.v[1], right.v[2], right.v[3]);
    if (!LOWER_ZERO) {
        transpose4(left.v[4], left.v[5], left.v[6], left.v[7]);
        transpose4(right.v[4], right.v[5], right.v[6], right.v[7]);
    }
    idct8Lanes<false, LOWER_ZERO>(left);
    idct8Lanes<false, LOWER_ZERO>(right);

    for (int r = 0; r < 8; r += 2) {
        const __m128i a = _mm_packs_epi32(_mm_srai_epi32(left.v[r], 12), _mm_srai_epi32(right.v[r], 12));
        const __m128i b = _mm_packs_epi32(_mm_srai_epi32(left.v[r + 1], 12), _mm_srai_epi32(right.v[r + 1], 12));
        const __m128i bytes = _mm_packus_epi16(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(r) * stride), bytes);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + size_t(r + 1) * stride), _mm_castsi128_ps(bytes));
    }
    return true;
}

// Vector form; false (nothing written) when a coefficient is past its limit.
bool inverseDctLanes(const int16_t* coef, const DequantTable& table, uint8_t* out, size_t stride)
{
    // Vector u holds position u of rows 0-7.
    __m128i columns[8];
    for (int u = 0; u < 8; ++u)
        columns[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + u * 8));
    if (table.anyHigh) {
        __m128i outside = _mm_setzero_si128();
        for (int u = 0; u < 8; ++u) {
            const __m128i limit = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.limit + u * 8));
            const __m128i below = _mm_sub_epi16(_mm_setzero_si128(), limit);
            outside = _mm_or_si128(
                outside, _mm_or_si128(_mm_cmpgt_epi16(columns[u], limit), _mm_cmpgt_epi16(below, columns[u])));
        }
        if (!allZero(outside))
            return false;
    }
    const __m128i right = _mm_or_si128(_mm_or_si128(columns[4], columns[5]), _mm_or_si128(columns[6], columns[7]));
    const __m128i left = _mm_or_si128(_mm_or_si128(columns[0], columns[1]), _mm_or_si128(columns[2], columns[3]));
    const bool rightZero = allZero(right);
    const __m128i any = _mm_or_si128(left, right);
    const bool lowerZero = allZero(_mm_unpackhi_epi64(any, _mm_setzero_si128()));
    if (allZero(_mm_and_si128(any, _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0))))
        return rightZero ? transformLanes<true, true, true>(columns, table, out, stride)
                         : transformLanes<false, true, true>(columns, table, out, stride);
    if (rightZero)
        return lowerZero ? transformLanes<true, true>(columns, table, out, stride)
                         : transformLanes<true, false>(columns, table, out, stride);
    return lowerZero ? transformLanes<false, true>(columns, table, out, stride)
                     : transformLanes<false, false>(columns, table, out, stride);
}

#endif

bool onlyDc(const int16_t* coef)
{
#if defined(__SSE2__)
    const __m128i* rows = reinterpret_cast<const __m128i*>(coef);
    __m128i any = _mm_and_si128(_mm_loadu_si128(rows), _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0));
    for (int r = 1; r < 8; ++r)
        any = _mm_or_si128(any, _mm_loadu_si128(rows + r));
    return allZero(any);
#else
    const int16_t head[4] = {0, coef[1], coef[2], coef[3]};
    uint64_t words[16];
    std::memcpy(words, coef, sizeof words);
    std::memcpy(words, head, sizeof head);
    uint64_t any = 0;
    for (uint64_t w : words)
        any |= w;
    return any == 0;
#endif
}

} // namespace

void DequantTable::prepare(const uint8_t* zigzagValues, const uint8_t* zigzag)
{
    for (int i = 0; i < 64; ++i) {
        const int natural = zigzag[i];
        const double value = zigzagValues[i] * IDCT.scale[natural];
        scaled[natural] = int32_t(std::lround(value * 4096));
    }
    anyHigh = false;
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            const int32_t s = scaled[v * 8 + u];
            low[u * 8 + v] = int16_t(s & 0x7FFF);
            high[u * 8 + v] = int16_t(s >> 15);
            anyHigh = anyHigh || (s >> 15) != 0;
            // The high part's product stays within 16 bits below 4096.
            limit[u * 8 + v] = int16_t(std::min<int32_t>(4095, LANE_LIMIT / s));
        }
}

void inverseDctReference(const int16_t* coef, const DequantTable& table, uint8_t* out, size_t stride)
{
    const int32_t* q = table.scaled;
    int64_t w[64];
    for (int r = 0; r < 8; ++r) {
        int16_t c[8];
        for (int u = 0; u < 8; ++u)
            c[u] = coef[u * 8 + r];
        int64_t* d = w + r * 8;
        const int32_t* qr = q + r * 8;
        if ((c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) == 0) {
            int64_t dc = int64_t(c[0]) * qr[0];
            for (int i = 0; i < 8; ++i)
                d[i] = dc;
            continue;
        }
        for (int i = 0; i < 8; ++i)
            d[i] = int64_t(c[i]) * qr[i];
        idct8(d, 1);
    }
    // A column with nothing below its first row transforms to that value,
    // exactly as the full pass would give it.
    for (int col = 0; col < 8; ++col) {
        int64_t* d = w + col;
        if ((d[8] | d[16] | d[24] | d[32] | d[40] | d[48] | d[56]) != 0)
            idct8(d, 8);
        else
            d[8] = d[16] = d[24] = d[32] = d[40] = d[48] = d[56] = d[0];
    }
    for (int r = 0; r < 8; ++r) {
        uint8_t* o = out + size_t(r) * stride;
        for (int i = 0; i < 8; ++i)
            o[i] = sampleOf(w[r * 8 + i]);
    }
}

void fillDcBlock(int16_t dc, const DequantTable& table, uint8_t* out, size_t stride)
{
    const uint8_t level = sampleOf(int64_t(dc) * table.scaled[0]);
    for (int r = 0; r < 8; ++r)
        std::memset(out + size_t(r) * stride, level, 8);
}

void inverseDct(const int16_t* coef, const DequantTable& table, uint8_t* out, size_t stride)
{
    // A block of its DC alone is one level throughout, whichever form computes it.
    if (onlyDc(coef))
        fillDcBlock(coef[0], table, out, stride);
    else
        inverseDctWithAc(coef, table, out, stride);
}

void inverseDctWithAc(const int16_t* coef, const DequantTable& table, uint8_t* out, size_t stride)
{
#if defined(__SSE2__)
    if (inverseDctLanes(coef, table, out, stride))
        return;
#endif
    inverseDctReference(coef, table, out, stride);
}

} // namespace feedloom::jpeg
