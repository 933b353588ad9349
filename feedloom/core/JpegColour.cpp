// YCbCr to BGR a row at a time: the plain loop computes each pixel's terms;
// with SSE2, sixteen pixels at a time give the same bytes (the products in
// 32-bit lanes, the sums saturated to 0-255 as the plain clamp does).
#include "feedloom/core/JpegColour.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace feedloom::jpeg {

namespace {

constexpr int32_t CR_RED = 5742, CB_BLUE = 7258, CB_GREEN = 1409, CR_GREEN = 2925;

inline uint8_t clampByte(int32_t v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

inline void convertPixel(int32_t lum, int32_t cb, int32_t cr, uint8_t* out)
{
    cb -= 128;
    cr -= 128;
    out[0] = clampByte(lum + ((cb * CB_BLUE + 2048) >> 12));
    out[1] = clampByte(lum - ((cb * CB_GREEN + cr * CR_GREEN + 2048) >> 12));
    out[2] = clampByte(lum + ((cr * CR_RED + 2048) >> 12));
}

#if defined(__SSE2__)

// The three terms of eight chroma pairs, as 16-bit lanes.
struct Terms {
    __m128i blue, green, red;
};

inline __m128i roundedProducts(__m128i pairsLow, __m128i pairsHigh, __m128i factors)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(pairsLow, factors), 12),
                           _mm_srai_epi32(_mm_madd_epi16(pairsHigh, factors), 12));
}

inline Terms termsOf(__m128i cb8, __m128i cr8)
{
    const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(128);
    const __m128i cb = _mm_sub_epi16(_mm_unpacklo_epi8(cb8, zero), offset);
    const __m128i cr = _mm_sub_epi16(_mm_unpacklo_epi8(cr8, zero), offset);
    // Pairs (chroma, 1) against (factor, 2048) give the rounded product in one step.
    const __m128i one = _mm_set1_epi16(1);
    const __m128i half = _mm_set1_epi32(2048);
    Terms t;
    t.blue =
        roundedProducts(_mm_unpacklo_epi16(cb, one), _mm_unpackhi_epi16(cb, one), _mm_set1_epi32(CB_BLUE | 2048 << 16));
    t.red =
        roundedProducts(_mm_unpacklo_epi16(cr, one), _mm_unpackhi_epi16(cr, one), _mm_set1_epi32(CR_RED | 2048 << 16));
    const __m128i greenFactors = _mm_set1_epi32(CB_GREEN | CR_GREEN << 16);
    t.green = _mm_packs_epi32(
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), greenFactors), half), 12),
        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), greenFactors), half), 12));
    return t;
}

// Four pixels held as B G R 0 in 32-bit lanes, as 12 bytes from the low end.
inline __m128i packPixels(__m128i p)
{
    const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFF), second = _mm_set1_epi64x(0x0000FFFFFF000000);
    const __m128i pairs = _mm_or_si128(_mm_and_si128(p, first), _mm_and_si128(_mm_srli_epi64(p, 8), second));
    const __m128i upper = _mm_and_si128(_mm_srli_si128(pairs, 2), _mm_set_epi32(0, -1, int32_t(0xFFFF0000), 0));
    return _mm_or_si128(_mm_move_epi64(pairs), upper);
}

// Sixteen pixels from their B, G and R bytes into 48 bytes.
inline void storePixels(__m128i b, __m128i g, __m128i r, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
    const __m128i rLow = _mm_unpacklo_epi8(r, zero), rHigh = _mm_unpackhi_epi8(r, zero);
    // Each store but the last runs 4 bytes into the next one's place.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packPixels(_mm_unpacklo_epi16(bgLow, rLow)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), packPixels(_mm_unpackhi_epi16(bgLow, rLow)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), packPixels(_mm_unpacklo_epi16(bgHigh, rHigh)));
    const __m128i last = packPixels(_mm_unpackhi_epi16(bgHigh, rHigh));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 36), last);
    const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(last, 8));
    __builtin_memcpy(out + 44, &tail, 4);
}

inline __m128i load8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Whole groups of sixteen pixels of ROWS rows that share their chroma;
// answers how many pixels of each it converted.
template <int ROWS> uint32_t convertLanes(const uint8_t* const* y, const uint8_t* cb, const uint8_t* cr,
                                          bool halfChroma, uint32_t width, uint8_t* const* out)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Terms low, high;
        if (halfChroma) {
            const Terms t = termsOf(load8(cb + x / 2), load8(cr + x / 2));
            low = {_mm_unpacklo_epi16(t.blue, t.blue), _mm_unpacklo_epi16(t.green, t.green),
                   _mm_unpacklo_epi16(t.red, t.red)};
            high = {_mm_unpackhi_epi16(t.blue, t.blue), _mm_unpackhi_epi16(t.green, t.green),
                    _mm_unpackhi_epi16(t.red, t.red)};
        } else {
            low = termsOf(load8(cb + x), load8(cr + x));
            high = termsOf(load8(cb + x + 8), load8(cr + x + 8));
        }
        for (int row = 0; row < ROWS; ++row) {
            const __m128i lum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y[row] + x));
            const __m128i lumLow = _mm_unpacklo_epi8(lum, zero), lumHigh = _mm_unpackhi_epi8(lum, zero);
            const __m128i b = _mm_packus_epi16(_mm_add_epi16(lumLow, low.blue), _mm_add_epi16(lumHigh, high.blue));
            const __m128i g = _mm_packus_epi16(_mm_sub_epi16(lumLow, low.green), _mm_sub_epi16(lumHigh, high.green));
            const __m128i r = _mm_packus_epi16(_mm_add_epi16(lumLow, low.red), _mm_add_epi16(lumHigh, high.red));
            storePixels(b, g, r, out[row] + size_t(x) * 3);
        }
    }
    return x;
}

#endif

template <int ROWS> void convertRows(const uint8_t* const* y, const uint8_t* cb, const uint8_t* cr, bool halfChroma,
                                     uint32_t width, uint8_t* const* out)
{
    uint32_t start = 0;
#if defined(__SSE2__)
    start = convertLanes<ROWS>(y, cb, cr, halfChroma, width, out);
#endif
    const int shift = halfChroma ? 1 : 0;
    for (int row = 0; row < ROWS; ++row)
        for (uint32_t x = start; x < width; ++x)
            convertPixel(y[row][x], cb[x >> shift], cr[x >> shift], out[row] + size_t(x) * 3);
}

} // namespace

void yccRowToBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, bool halfChroma, uint32_t width, uint8_t* out)
{
    convertRows<1>(&y, cb, cr, halfChroma, width, &out);
}

void yccRowPairToBgr(const uint8_t* y0, const uint8_t* y1, const uint8_t* cb, const uint8_t* cr, bool halfChroma,
                     uint32_t width, uint8_t* out0, uint8_t* out1)
{
    const uint8_t* y[2] = {y0, y1};
    uint8_t* out[2] = {out0, out1};
    convertRows<2>(y, cb, cr, halfChroma, width, out);
}

} // namespace feedloom::jpeg
