// Code-page conversions. 1252, UTF-8 and UTF-16 are our own code (iconv
// refuses the five bytes 1252 leaves undefined, which Windows maps to the C1
// controls); multi-byte and other pages go through iconv, 52936 (HZ) is
// framed here on top of iconv's GB2312.
#include "platform/system/Text.h"

#include "platform/system/LastError.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iconv.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

// 0x80-0x9F of 1252; every other byte is its own code point.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Both directions of 1252 as tables. A unit finds its byte through the slot
// of its page (slot 0: no 1252 character there); byte 0 means "not in 1252"
// except for U+0000.
struct Table1252 {
    // Byte to unit, filled for all 256 bytes.
    char16_t unitOf[256] = {};
    uint8_t slotOf[256] = {};
    // Row 0 stays all zero, so a unit from a page without a slot reads byte 0. Rows 1 to 5 belong
    // to the five pages 1252 uses.
    uint8_t byteOf[6][256] = {};
};

constexpr Table1252 kTable1252 = [] {
    Table1252 t;
    // The high bytes that occur among the units of 1252. A unit with another high byte in
    // kHigh1252 would land in row 0 and break the "not in 1252" answer for every page without a
    // slot.
    const uint8_t pages[] = {0x00, 0x01, 0x02, 0x20, 0x21};
    for (uint8_t k = 0; k < 5; ++k)
        t.slotOf[pages[k]] = uint8_t(k + 1);
    for (int b = 0; b < 256; ++b) {
        char16_t u = b >= 0x80 && b <= 0x9F ? kHigh1252[b - 0x80] : char16_t(b);
        t.unitOf[b] = u;
        // Byte 0x80 is U+20AC: page 0x20 has slot 4, so byteOf[4][0xAC] becomes 0x80.
        t.byteOf[t.slotOf[u >> 8]][u & 0xFF] = uint8_t(b);
    }
    return t;
}();

constexpr char16_t kReplacement = 0xFFFD;
// Stands for "a pair that did not compose" under WC_DEFAULTCHAR; no page holds it.
constexpr char16_t kNoCharacter = 0xFFFF;

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Counts what a conversion produces and writes it while it fits.
template <typename T>
struct Sink {
    T* dst;
    // 0 asks for the length only: nothing is written, dst may be null, and count still runs.
    int capacity;
    // 64 bits wide, so that a result too long for an int is noticed in finish instead of wrapping.
    int64_t count = 0;

    void put(T v)
    {
        if (count < capacity)
            dst[count] = v;
        // Counted even when it did not fit; finish tells a short buffer by count being above
        // capacity.
        ++count;
    }
    void put(const T* v, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(v[i]);
    }
    // The Windows result: the count, or 0 with the reason.
    int finish() const
    {
        if (count > INT_MAX) {
            setLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // With capacity 0 the count is the wanted answer, not an error.
        if (capacity > 0 && count > capacity) {
            setLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        return static_cast<int>(count);
    }
};

// Decodes one UTF-8 sequence at s[i]. On a bad sequence returns false and
// steps over its longest valid beginning (at least one byte), so that each
// bad sequence gives one replacement.
bool decodeUtf8(const uint8_t* s, size_t n, size_t& i, char32_t& cp)
{
    // The caller guarantees i < n.
    uint8_t b = s[i];
    if (b < 0x80) {
        cp = b;
        ++i;
        return true;
    }
    int trail;
    // The range allowed for the first trail byte. Some lead bytes narrow it to keep out overlong
    // forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
    uint8_t lo = 0x80, hi = 0xBF;
    // 0x80-0xC1 reach the last branch: they are trail bytes without a lead, or leads that could
    // only begin an overlong form.
    if (b >= 0xC2 && b <= 0xDF) {
        trail = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        trail = 2;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0;
        else if (b == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        trail = 3;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F;
    } else {
        ++i;
        return false;
    }
    size_t j = i + 1;
    for (int k = 0; k < trail; ++k, ++j) {
        // i stops at the byte that did not fit, which is then read as a new beginning: E2 82 41
        // gives one failure for E2 82 and then the letter A.
        if (j >= n || s[j] < lo || s[j] > hi) {
            i = j;
            return false;
        }
        // E2 82 AC: 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (s[j] & 0x3F);
        // Only the first trail byte has a narrowed range; the later ones take all of 0x80-0xBF.
        lo = 0x80;
        hi = 0xBF;
    }
    i = j;
    return true;
}

// Hands the one to four bytes of cp to put, one at a time. It checks nothing: a surrogate would
// come out as three bytes that are not valid UTF-8, so callers deal with lone surrogates first.
template <typename Put>
void encodeUtf8(char32_t cp, Put&& put)
{
    if (cp < 0x80) {
        put(static_cast<char>(cp));
    } else if (cp < 0x800) {
        put(static_cast<char>(0xC0 | (cp >> 6)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        put(static_cast<char>(0xE0 | (cp >> 12)));
        put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        put(static_cast<char>(0xF0 | (cp >> 18)));
        put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <typename Put>
void encodeUtf16(char32_t cp, Put&& put)
{
    if (cp < 0x10000) {
        put(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 here: the upper ten bits 0x3D give 0xD83D, the lower ten 0x200
        // give 0xDE00.
        cp -= 0x10000;
        put(static_cast<char16_t>(0xD800 | (cp >> 10)));
        put(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    }
}

// Reads one code point from UTF-16; a lone surrogate is returned as itself
// with ok = false.
char32_t nextUtf16(const char16_t* s, size_t n, size_t& i, bool& ok)
{
    char32_t u = s[i++];
    ok = true;
    // A high surrogate at the very end of the text has no partner to look at and falls through to
    // the lone case. i moves by two units for a pair, else by one.
    if (isHighSurrogate(u) && i < n && isLowSurrogate(s[i]))
        return 0x10000 + ((u - 0xD800) << 10) + (s[i++] - 0xDC00);
    if (isHighSurrogate(u) || isLowSurrogate(u))
        ok = false;
    return u;
}

// ---- how a code page is converted

enum class Method { Cp1252, Utf8, Hz, Iconv, None };

struct PageInfo {
    Method method;
    std::string iconvName; // for Iconv, and GB2312 under HZ
};

// Chooses the converter by number alone. An Iconv name may be one the system does not know; that
// shows only when iconvFor tries to open it.
PageInfo pageInfo(uint32_t codePage)
{
    switch (codePage) {
    case CP_ACP:
    case CP_1252: return {Method::Cp1252, {}};
    case CP_UTF8: return {Method::Utf8, {}};
    case CP_UTF7: return {Method::Iconv, "UTF-7"};
    case 932: return {Method::Iconv, "CP932"};
    case 936: return {Method::Iconv, "CP936"};
    case 949: return {Method::Iconv, "CP949"};
    case 950: return {Method::Iconv, "CP950"};
    case 50220: return {Method::Iconv, "ISO-2022-JP"};
    case 51932: return {Method::Iconv, "EUC-JP"};
    case 52936: return {Method::Hz, "GB2312"};
    // UTF-16 and UTF-32 are not byte pages.
    case 1200: case 1201: case 12000: case 12001: return {Method::None, {}};
    default: break;
    }
    // The ISO pages are numbered in a row: 28605 - 28590 = 15 gives ISO-8859-15.
    if (codePage >= 28591 && codePage <= 28606)
        return {Method::Iconv, "ISO-8859-" + std::to_string(codePage - 28590)};
    if (codePage == 20127)
        return {Method::Iconv, "ASCII"};
    // The other Windows pages that the system converters know by number.
    return {Method::Iconv, "CP" + std::to_string(codePage)};
}

// The byte order is named so that iconv's output can be read directly as char16_t and carries no
// byte order mark, which plain "UTF-16" may add.
constexpr const char* kUtf16Name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// iconv descriptors are costly to open: kept per thread, closed at its end.
class IconvCache {
public:
    ~IconvCache()
    {
        for (auto& e : entries_)
            if (e.cd != invalid())
                iconv_close(e.cd);
    }
    // toUnicode: page -> UTF-16, else UTF-16 -> page. Reset to the initial state.
    iconv_t get(const std::string& name, bool toUnicode)
    {
        for (auto& e : entries_) {
            if (e.toUnicode == toUnicode && e.name == name) {
                // A descriptor keeps the shift state of its last text, and a conversion that
                // failed may have stopped in the middle of one. Without the reset the next text
                // would start in that state.
                if (e.cd != invalid())
                    iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        }
        iconv_t cd = toUnicode ? iconv_open(kUtf16Name, name.c_str()) : iconv_open(name.c_str(), kUtf16Name);
        // A failed open is stored too, so an unknown page costs one attempt per thread and
        // direction; later calls get invalid() at once.
        entries_.push_back({name, toUnicode, cd});
        return cd;
    }
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
    // The cache owns cd: callers use it until the next get for the same name and direction, which
    // resets it, and do not close it.
    struct Entry {
        std::string name;
        bool toUnicode;
        iconv_t cd;
    };
    std::vector<Entry> entries_;
};

iconv_t iconvFor(const std::string& name, bool toUnicode)
{
    // One cache a thread, because the shift state inside a descriptor must not be shared by two
    // conversions running at once.
    thread_local IconvCache cache;
    return cache.get(name, toUnicode);
}

// ---- byte page -> UTF-16

using WideSink = Sink<char16_t>;
using ByteSink = Sink<char>;

// Into a buffer with room for all of it: one unit a byte, no sink. With
// vector registers, 16 bytes are widened at once and only 0x80-0x9F are
// looked up.
void decode1252Into(const uint8_t* s, size_t n, char16_t* dst)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // i never passes n, so the unsigned n - i cannot wrap; what is left below 16 bytes goes to the
    // plain loop.
    for (; n - i >= 16; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Interleaving with zero bytes puts each byte in the low half of a unit, which is already
        // right for all but 0x80-0x9F.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi8(b, zero));
        // The top three bits are 100 exactly for 0x80-0x9F, so masking with 0xE0 and comparing
        // with 0x80 marks those bytes.
        const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(b, _mm_set1_epi8(char(0xE0))), _mm_set1_epi8(char(0x80)));
        // One bit a marked byte; mask &= mask - 1 clears the lowest one, so the loop runs once for
        // each byte that needs the table.
        for (unsigned mask = unsigned(_mm_movemask_epi8(high)); mask; mask &= mask - 1) {
            const unsigned k = unsigned(std::countr_zero(mask));
            dst[i + k] = kTable1252.unitOf[s[i + k]];
        }
    }
#endif
    for (; i < n; ++i)
        dst[i] = kTable1252.unitOf[s[i]];
}

// The way through the sink, for a length query or a buffer shorter than the text. It cannot fail:
// every byte has a unit.
bool decode1252(const uint8_t* s, size_t n, WideSink& out)
{
    for (size_t i = 0; i < n; ++i)
        out.put(cp1252ToUnicode(s[i]));
    return true;
}

bool decodeUtf8To(const uint8_t* s, size_t n, bool failOnInvalid, WideSink& out)
{
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        // decodeUtf8 moves i on by at least one byte even when it fails, so the loop ends on any
        // input.
        if (!decodeUtf8(s, n, i, cp)) {
            if (failOnInvalid)
                return false;
            cp = kReplacement;
        }
        // Above U+FFFF this puts two units, and both are counted.
        encodeUtf16(cp, [&](char16_t u) { out.put(u); });
    }
    return true;
}

// Runs iconv over bytes into UTF-16; a byte that does not start a valid
// character gives '?' (or fails).
bool decodeIconv(iconv_t cd, const uint8_t* s, size_t n, bool failOnInvalid, WideSink& out)
{
    char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
    size_t inLeft = n;
    // iconv writes here and not into the caller's buffer, so that the sink can go on counting
    // after that buffer is full or when there is none.
    char16_t buf[512];
    bool flushing = false;
    while (true) {
        char* o = reinterpret_cast<char*>(buf);
        size_t oLeft = sizeof buf;
        // Once the input is used up, a call without input makes iconv hand out what it still holds
        // back.
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &o, &oLeft) : iconv(cd, &in, &inLeft, &o, &oLeft);
        int err = r == static_cast<size_t>(-1) ? errno : 0;
        // Before the error is looked at: iconv may have converted a good stretch and then stopped,
        // and o already stands behind it.
        out.put(buf, static_cast<size_t>(reinterpret_cast<char16_t*>(o) - buf));
        // Only buf was full; the next round starts with it empty and goes on where in stands.
        if (err == E2BIG)
            continue;
        // EILSEQ is a bad sequence, EINVAL a character cut off by the end of the input. In both
        // cases in stands at its first byte, and just that byte is given up; the next one is tried
        // as a new beginning.
        if (!flushing && (err == EILSEQ || err == EINVAL)) {
            if (failOnInvalid)
                return false;
            out.put(u'?');
            ++in;
            --inLeft;
            continue;
        }
        // Any other error, and any error but a full buffer while flushing, ends the conversion.
        if (err != 0)
            return false;
        if (flushing)
            return true;
        flushing = true;
    }
}

// One GB2312 character (two bytes with the high bit set) -> a unit.
bool gbToUnit(uint8_t b1, uint8_t b2, char16_t& unit)
{
    iconv_t cd = iconvFor("GB2312", true);
    if (cd == IconvCache::invalid())
        return false;
    // HZ carries the pair with the high bits cleared, iconv's GB2312 expects them set: 0x56 0x50
    // becomes 0xD6 0xD0, which is U+4E2D.
    char bytes[2] = {static_cast<char>(b1 | 0x80), static_cast<char>(b2 | 0x80)};
    char* in = bytes;
    size_t inLeft = 2;
    char16_t u[2];
    char* o = reinterpret_cast<char*>(u);
    size_t oLeft = sizeof u;
    // Exactly one unit must have come out; anything else is treated as no character.
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1) || oLeft != sizeof u - 2)
        return false;
    unit = u[0];
    return true;
}

// HZ: ASCII with "~{" ... "~}" around GB2312 pairs (high bits cleared),
// "~~" for a tilde and "~" + newline as a line continuation.
bool decodeHz(const uint8_t* s, size_t n, bool failOnInvalid, WideSink& out)
{
    // True between "~{" and "~}", where bytes are read in pairs.
    bool gb = false;
    size_t i = 0;
    // Steps over width bytes and puts one '?' for them; answers false when the caller has to give
    // up instead.
    auto bad = [&](size_t width) {
        i += width;
        if (failOnInvalid)
            return false;
        out.put(u'?');
        return true;
    };
    while (i < n) {
        uint8_t b = s[i];
        // A tilde as the last byte has nothing to form an escape with and is handled as a bad byte
        // below.
        if (b == '~' && i + 1 < n) {
            uint8_t c = s[i + 1];
            if (!gb && c == '~') {
                out.put(u'~');
                i += 2;
                continue;
            }
            if (!gb && c == '\n') {
                i += 2;
                continue;
            }
            // Only the escape that changes the state counts: "~{" inside a GB run or "~}" outside
            // one is a bad tilde, and the brace after it is read on its own.
            if (c == (gb ? '}' : '{')) {
                gb = !gb;
                i += 2;
                continue;
            }
        }
        // HZ is a 7-bit code, so a byte with the high bit is bad in either state.
        if (b >= 0x80 || b == '~') {
            if (!bad(1))
                return false;
        } else if (!gb || b < 0x21 || b == 0x7F) {
            // Controls, blanks and 0x7F cannot begin a pair, so inside a GB run they pass as
            // themselves and the run goes on after them.
            out.put(b);
            ++i;
        } else {
            char16_t u;
            // The pair is taken whole, so a '~' as its second byte is not mistaken for an escape.
            if (i + 1 >= n || !gbToUnit(b, s[i + 1], u)) {
                // A pair without a character costs both bytes and gives one '?'; a single byte at
                // the end costs itself.
                if (!bad(i + 1 < n ? 2 : 1))
                    return false;
                continue;
            }
            out.put(u);
            i += 2;
        }
    }
    return true;
}

// ---- UTF-16 -> byte page

// Letter + combining mark -> the precomposed letter, for the letters 1252
// holds (which are also the ones a precomposed text of these pages uses).
char16_t compose(char16_t base, char16_t mark)
{
    // bases and results run in parallel: the letter at one index composes to the unit at the same
    // index.
    struct Rule {
        char16_t mark;
        const char* bases;
        const char16_t* results;
    };
    static const Rule rules[] = {
        {0x0300, "AEIOUaeiou", u"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"},
        {0x0301, "AEIOUYaeiouy", u"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"},
        {0x0302, "AEIOUaeiou", u"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB"},
        {0x0303, "ANOano", u"\u00C3\u00D1\u00D5\u00E3\u00F1\u00F5"},
        {0x0308, "AEIOUYaeiouy", u"\u00C4\u00CB\u00CF\u00D6\u00DC\u0178\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF"},
        {0x030A, "Aa", u"\u00C5\u00E5"},
        {0x030C, "SZsz", u"\u0160\u017D\u0161\u017E"},
        {0x0327, "Cc", u"\u00C7\u00E7"},
    };
    // Must come before the cast to char below, which would cut U+0141 down to 'A' and find a wrong
    // letter.
    if (base >= 0x80)
        return 0;
    for (const Rule& r : rules) {
        if (r.mark != mark)
            continue;
        // strchr also finds the terminating NUL, hence the test of base != 0. For 'e' with U+0301
        // the index is 7, and results[7] is U+00E9.
        const char* p = std::strchr(r.bases, static_cast<char>(base));
        return p && base != 0 ? r.results[p - r.bases] : 0;
    }
    return 0;
}

bool isCombiningMark(char16_t u) { return u >= 0x0300 && u <= 0x036F; }

// WC_COMPOSITECHECK: composes what can be composed; a pair that cannot is
// kept apart (WC_SEPCHARS), loses its mark (WC_DISCARDNS) or becomes one
// default character (WC_DEFAULTCHAR).
std::u16string composeText(const char16_t* s, size_t n, uint32_t flags)
{
    std::u16string r;
    r.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // A mark is not taken as a base, so of several marks in a row only the first can join the
        // letter; the others are copied as units of their own.
        if (i + 1 < n && isCombiningMark(s[i + 1]) && !isCombiningMark(s[i])) {
            if (char16_t c = compose(s[i], s[i + 1])) {
                r += c;
                ++i;
                continue;
            }
            // Tested first, so it wins when WC_DEFAULTCHAR is given as well.
            if (flags & WC_DISCARDNS) {
                r += s[i];
                ++i;
                continue;
            }
            if (flags & WC_DEFAULTCHAR) {
                // No page can encode this unit, so the encoder turns it into the default character
                // and reports its use; one unit for the pair gives one character.
                r += kNoCharacter;
                ++i;
                continue;
            }
        }
        // Also the WC_SEPCHARS case: the letter is copied here and its mark in the next round.
        r += s[i];
    }
    return r;
}

// What is written for a character the page lacks, and the caller's flag that is raised when that
// happens.
struct DefaultChar {
    char bytes[2] = {'?', 0};
    size_t length = 1;
    // Null when the caller did not ask, and for UTF-8 and UTF-7, which report no default
    // character.
    bool* used = nullptr;

    void put(ByteSink& out)
    {
        out.put(bytes, length);
        // Raised also when the sink only counts, so a length query already tells whether the text
        // fits the page.
        if (used)
            *used = true;
    }
};

// The way through the sink, for a length query, a short buffer or text that composeText has
// rewritten.
void encode1252(const char16_t* s, size_t n, DefaultChar& def, ByteSink& out)
{
    for (size_t i = 0; i < n; ++i) {
        int b = unicodeToCp1252(s[i]);
        if (b >= 0) {
            out.put(static_cast<char>(b));
        } else {
            // A surrogate pair is one character, so one default character.
            if (isHighSurrogate(s[i]) && i + 1 < n && isLowSurrogate(s[i + 1]))
                ++i;
            def.put(out);
        }
    }
}

// 0 stands for both U+0000 and "not in 1252"; callers look at u to tell them apart.
inline uint8_t byteOf1252(char16_t u) { return kTable1252.byteOf[kTable1252.slotOf[u >> 8]][u & 0xFF]; }

// Into a buffer with room for a byte a unit (1252 never writes more), for
// text that composition leaves as it is: the bytes written, or -1 when a
// combining mark asks for the composing way.
int64_t encode1252Into(const char16_t* s, size_t n, bool composing, char defaultChar, bool* usedDefault, char* dst)
{
    // o falls behind i once a surrogate pair has become one default character, so the bytes
    // written can be fewer than n.
    size_t i = 0, o = 0;
#if defined(__SSE2__)
    // 8 units at once: those below 0x100 outside 0x80-0x9F are their own
    // bytes; the others are looked up, and a chunk with a unit 1252 lacks
    // is left to the loop below.
    const __m128i zero = _mm_setzero_si128();
    for (; n - i >= 8; i += 8, o += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Despite its name, set where the high byte is zero, that is where the unit fits into one
        // byte.
        const __m128i wide = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFF00))), zero);
        const __m128i control = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(short(0xFFE0))), _mm_set1_epi16(0x80));
        // The units that need the table: those above 0xFF and those in 0x80-0x9F.
        const __m128i special = _mm_or_si128(_mm_andnot_si128(wide, _mm_set1_epi8(-1)), control);
        uint8_t b[16];
        // Packing clamps units above 0xFF to a wrong byte; each of them is marked in special and
        // overwritten below.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm_packus_epi16(v, zero));
        bool lacking = false;
        for (unsigned mask = unsigned(_mm_movemask_epi8(_mm_packs_epi16(special, zero))); mask; mask &= mask - 1) {
            const unsigned k = unsigned(std::countr_zero(mask));
            b[k] = byteOf1252(s[i + k]);
            lacking |= b[k] == 0 && s[i + k] != 0;
        }
        if (lacking)
            break;
        // Written only when all 8 units have a byte. After a break nothing of the chunk is in dst,
        // and the loop below starts at its first unit, where surrogate pairs and combining marks
        // are handled.
        std::memcpy(dst + o, b, 8);
    }
#endif
    for (; i < n; ++i) {
        const char16_t u = s[i];
        const uint8_t b = byteOf1252(u);
        if (b != 0 || u == 0) {
            dst[o++] = char(b);
            continue;
        }
        // dst and usedDefault may have been written to by now; the caller throws that away and
        // converts again from the start.
        if (composing && u >= 0x0300 && u <= 0x036F)
            return -1;
        if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(s[i + 1]))
            ++i;
        dst[o++] = defaultChar;
        if (usedDefault)
            *usedDefault = true;
    }
    return int64_t(o);
}

bool encodeUtf8To(const char16_t* s, size_t n, bool failOnInvalid, ByteSink& out)
{
    size_t i = 0;
    while (i < n) {
        bool ok;
        char32_t cp = nextUtf16(s, n, i, ok);
        // A lone surrogate has no valid UTF-8 form: refused when strict, else U+FFFD.
        if (!ok) {
            if (failOnInvalid)
                return false;
            cp = kReplacement;
        }
        encodeUtf8(cp, [&](char c) { out.put(c); });
    }
    return true;
}

// Runs iconv from UTF-16; what the page cannot hold gives the default
// character, written in the page's initial shift state.
bool encodeIconv(iconv_t cd, const char16_t* s, size_t n, DefaultChar& def, ByteSink& out)
{
    // iconv's parameter is not const, but the text is only read.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
    // iconv counts bytes, two for each unit.
    size_t inLeft = n * sizeof(char16_t);
    char buf[1024];
    bool flushing = false;
    while (true) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = flushing ? iconv(cd, nullptr, nullptr, &o, &oLeft) : iconv(cd, &in, &inLeft, &o, &oLeft);
        int err = r == static_cast<size_t>(-1) ? errno : 0;
        // Kept even when iconv stopped at an error: these bytes belong to the text before the bad
        // character.
        out.put(buf, static_cast<size_t>(o - buf));
        if (err == E2BIG)
            continue;
        if (!flushing && (err == EILSEQ || err == EINVAL)) {
            // Back to the initial state, then the default character.
            o = buf;
            oLeft = sizeof buf;
            // In a page with shift states, such as ISO-2022-JP, this writes the sequence back to
            // ASCII. Without it the default character would be read as half of a two-byte
            // character. The descriptor shifts again by itself when the text goes on.
            iconv(cd, nullptr, nullptr, &o, &oLeft);
            out.put(buf, static_cast<size_t>(o - buf));
            def.put(out);
            const char16_t* u = reinterpret_cast<const char16_t*>(in);
            size_t left = inLeft / sizeof(char16_t);
            // A surrogate pair is skipped whole. With one unit skipped, iconv would stop again at
            // the low half and a second default character would follow.
            size_t step = left >= 2 && isHighSurrogate(u[0]) && isLowSurrogate(u[1]) ? 2 : 1;
            in += step * sizeof(char16_t);
            inLeft -= step * sizeof(char16_t);
            continue;
        }
        if (err != 0)
            return false;
        if (flushing)
            return true;
        flushing = true; // all input taken: end in the initial state
    }
}

// A unit -> its GB2312 pair with the high bits cleared, or false.
bool unitToGb(char16_t unit, uint8_t& b1, uint8_t& b2)
{
    iconv_t cd = iconvFor("GB2312", false);
    if (cd == IconvCache::invalid())
        return false;
    char* in = reinterpret_cast<char*>(&unit);
    size_t inLeft = sizeof unit;
    char bytes[4];
    char* o = bytes;
    size_t oLeft = sizeof bytes;
    // Only a two-byte result is a GB2312 pair; a unit that gives a single byte is refused, and
    // encodeHz writes ASCII itself before it asks.
    if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1) || o - bytes != 2)
        return false;
    // U+4E2D comes back as 0xD6 0xD0 and is kept as 0x56 0x50.
    b1 = static_cast<uint8_t>(bytes[0]) & 0x7F;
    b2 = static_cast<uint8_t>(bytes[1]) & 0x7F;
    return true;
}

// Switches state only when the kind of character changes, so neighbouring pairs share one "~{":
// U+4E2D followed by 'A' gives "~{VP~}A".
void encodeHz(const char16_t* s, size_t n, DefaultChar& def, ByteSink& out)
{
    bool gb = false;
    auto toAscii = [&] {
        if (gb) {
            out.put("~}", 2);
            gb = false;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        char16_t u = s[i];
        uint8_t b1, b2;
        if (u < 0x80) {
            toAscii();
            // A tilde begins an escape in HZ, so a real one is written twice.
            if (u == '~')
                out.put('~');
            out.put(static_cast<char>(u));
        } else if (unitToGb(u, b1, b2)) {
            if (!gb) {
                out.put("~{", 2);
                gb = true;
            }
            out.put(static_cast<char>(b1));
            out.put(static_cast<char>(b2));
        } else {
            // The default character is plain ASCII and would be read as part of a pair inside a GB
            // run.
            toAscii();
            if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(s[i + 1]))
                ++i;
            def.put(out);
        }
    }
    // The output ends in the ASCII state, so text appended to it is read correctly.
    toAscii();
}

// Length of a NUL-terminated source including the terminator, or srcLen.
template <typename T>
bool sourceLength(const T* src, int srcLen, size_t& n)
{
    // A length of 0 is refused like a null source; -1 is the only negative length with a meaning.
    if (!src || srcLen == 0 || srcLen < -1)
        return false;
    if (srcLen == -1) {
        n = 0;
        while (src[n] != 0)
            ++n;
        // The terminator is converted as part of the text, so the result is terminated and its
        // count includes it. With an explicit length no terminator is added.
        ++n;
    } else {
        n = static_cast<size_t>(srcLen);
    }
    return true;
}

} // namespace

uint32_t ansiCodePage() { return CP_1252; }

bool isValidCodePage(uint32_t codePage)
{
    PageInfo info = pageInfo(codePage);
    switch (info.method) {
    case Method::Cp1252:
    case Method::Utf8: return true;
    case Method::None: return false;
    case Method::Hz:
    case Method::Iconv:
        // Both directions must open, since a page is of use only if it can be read and written.
        // The descriptors stay in the cache for the conversions that follow.
        return iconvFor(info.iconvName, true) != IconvCache::invalid() &&
               iconvFor(info.iconvName, false) != IconvCache::invalid();
    }
    return false;
}

char16_t cp1252ToUnicode(uint8_t byte)
{
    return byte >= 0x80 && byte <= 0x9F ? kHigh1252[byte - 0x80] : char16_t(byte);
}

int unicodeToCp1252(char16_t unit)
{
    // U+0080-U+009F go through the search: U+0081 is found as byte 0x81, while U+0080 is not
    // found, because byte 0x80 is U+20AC.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (int i = 0; i < 32; ++i)
        if (kHigh1252[i] == unit)
            return 0x80 + i;
    return -1;
}

// Checks its arguments, takes the direct way for 1252 when the buffer is large enough, and
// otherwise runs the page's decoder into a sink whose finish gives the result. With dstLen 0 the
// answer is the length needed. A failure answers 0 with the last error set, and dst may then hold
// the beginning of the text.
int multiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen,
                        char16_t* dst, int dstLen)
{
    size_t n;
    if (!sourceLength(src, srcLen, n) || dstLen < 0 || (dstLen > 0 && !dst)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) {
        setLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(src);
    bool strict = flags & MB_ERR_INVALID_CHARS;
    // A byte gives exactly one unit, so n units of room are enough and no counting is needed.
    // MB_ERR_INVALID_CHARS changes nothing here, as 1252 has no invalid byte.
    if ((codePage == CP_1252 || codePage == CP_ACP) && dst && size_t(dstLen) >= n) {
        decode1252Into(s, n, dst);
        return static_cast<int>(n);
    }
    WideSink out{dst, dstLen};
    PageInfo info = pageInfo(codePage);
    bool ok = false;
    switch (info.method) {
    case Method::Cp1252: ok = decode1252(s, n, out); break;
    case Method::Utf8: ok = decodeUtf8To(s, n, strict, out); break;
    case Method::Hz: ok = decodeHz(s, n, strict, out); break;
    case Method::Iconv: {
        iconv_t cd = iconvFor(info.iconvName, true);
        if (cd == IconvCache::invalid()) {
            setLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        ok = decodeIconv(cd, s, n, strict, out);
        break;
    }
    case Method::None: setLastError(ERROR_INVALID_PARAMETER); return 0;
    }
    // Invalid input under the strict flag, or an iconv error that could not be stepped over.
    if (!ok) {
        setLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return out.finish();
}

// The way back: 1252 with enough room is tried directly, everything else goes through an optional
// composing pass and the page's encoder into a sink. WC_ERR_INVALID_CHARS has an effect for UTF-8
// and UTF-7 only; the other pages write the default character for a lone surrogate.
int wideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, bool* usedDefault)
{
    size_t n;
    if (!sourceLength(src, srcLen, n) || dstLen < 0 || (dstLen > 0 && !dst)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    constexpr uint32_t known = WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_ERR_INVALID_CHARS |
                               WC_COMPOSITECHECK | WC_NO_BEST_FIT_CHARS;
    if (flags & ~known) {
        setLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    PageInfo info = pageInfo(codePage);
    if (info.method == Method::None) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // After the checks of arguments, flags and page, so a call refused by them leaves the flag as
    // it was.
    if (usedDefault)
        *usedDefault = false;
    if (info.method == Method::Cp1252 && dst && size_t(dstLen) >= n) {
        // 1252 takes a single byte; an empty or missing default means '?'.
        const char def = defaultChar && defaultChar[0] ? defaultChar[0] : '?';
        int64_t written = encode1252Into(src, n, flags & WC_COMPOSITECHECK, def, usedDefault, dst);
        if (written >= 0)
            return static_cast<int>(written);
        // The abandoned attempt may have raised it for a character before the combining mark; the
        // second pass decides anew.
        if (usedDefault)
            *usedDefault = false;
    }
    std::u16string composed;
    // UTF-8 and UTF-7 can hold a combining mark as it is, so their text is left alone.
    if ((flags & WC_COMPOSITECHECK) && info.method != Method::Utf8 && codePage != CP_UTF7) {
        composed = composeText(src, n, flags);
        // src now points into composed, which is declared outside this block so that it outlives
        // the encoding.
        src = composed.data();
        n = composed.size();
    }
    DefaultChar def;
    // For UTF-8 and UTF-7 def.used stays null and the caller's default character is ignored, so
    // usedDefault remains false even where U+FFFD was put in.
    if (info.method != Method::Utf8 && codePage != CP_UTF7) {
        def.used = usedDefault;
        if (defaultChar && defaultChar[0]) {
            def.bytes[0] = defaultChar[0];
            def.length = 1;
            // A multi-byte page takes a two-byte default character.
            if (info.method == Method::Iconv && defaultChar[1] && codePage != 50220) {
                def.bytes[1] = defaultChar[1];
                def.length = 2;
            }
        }
    }
    ByteSink out{dst, dstLen};
    bool strict = flags & WC_ERR_INVALID_CHARS;
    bool ok = true;
    switch (info.method) {
    case Method::Cp1252: encode1252(src, n, def, out); break;
    case Method::Utf8: ok = encodeUtf8To(src, n, strict, out); break;
    case Method::Hz: encodeHz(src, n, def, out); break;
    case Method::Iconv: {
        iconv_t cd = iconvFor(info.iconvName, false);
        if (cd == IconvCache::invalid()) {
            setLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (codePage == CP_UTF7) {
            // UTF-7 holds every character; only lone surrogates need mending.
            std::u16string clean(src, n);
            for (size_t i = 0; i < clean.size(); ++i) {
                // Both halves of a good pair are passed over together; otherwise the low half
                // would be taken for a lone one.
                bool pair = isHighSurrogate(clean[i]) && i + 1 < clean.size() && isLowSurrogate(clean[i + 1]);
                if (pair) {
                    ++i;
                } else if (isHighSurrogate(clean[i]) || isLowSurrogate(clean[i])) {
                    if (strict) {
                        ok = false;
                        break;
                    }
                    clean[i] = kReplacement;
                }
            }
            if (ok)
                ok = encodeIconv(cd, clean.data(), clean.size(), def, out);
        } else {
            ok = encodeIconv(cd, src, n, def, out);
        }
        break;
    }
    case Method::None: break;
    }
    if (!ok) {
        setLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return out.finish();
}

std::string ansiToUtf8(std::string_view ansi)
{
    std::string r;
    // A first guess only: a byte of 1252 can need up to three in UTF-8, as 0x80 becomes E2 82 AC.
    r.reserve(ansi.size());
    for (char c : ansi)
        encodeUtf8(cp1252ToUnicode(static_cast<uint8_t>(c)), [&](char b) { r += b; });
    return r;
}

std::string utf8ToAnsi(std::string_view utf8)
{
    std::string r;
    r.reserve(utf8.size());
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
    size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp;
        int b = -1;
        // The bound keeps the cast from cutting a larger code point down to a false match: U+10041
        // would become 'A'. Such a character, like a bad sequence, gives one '?'.
        if (decodeUtf8(s, utf8.size(), i, cp) && cp < 0x10000)
            b = unicodeToCp1252(static_cast<char16_t>(cp));
        r += b >= 0 ? static_cast<char>(b) : '?';
    }
    return r;
}

// Undoes utf8ToUtf16, including the bytes that one could not decode; a lone surrogate of any other
// value becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text)
{
    std::string r;
    r.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool ok;
        char32_t cp = nextUtf16(text.data(), text.size(), i, ok);
        if (!ok) {
            if (cp >= 0xDC80 && cp <= 0xDCFF) {
                r += static_cast<char>(cp - 0xDC00); // a byte that was not UTF-8
                continue;
            }
            cp = kReplacement;
        }
        encodeUtf8(cp, [&](char b) { r += b; });
    }
    return r;
}

// Loses nothing, unlike multiByteToWideChar with its U+FFFD: bytes that are not UTF-8 are kept as
// lone low surrogates, and utf16ToUtf8 turns them back into the same bytes.
std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string r;
    r.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    size_t i = 0;
    while (i < text.size()) {
        // decodeUtf8 moves i past a bad sequence, so its beginning has to be remembered.
        size_t start = i;
        char32_t cp;
        if (decodeUtf8(s, text.size(), i, cp)) {
            encodeUtf16(cp, [&](char16_t u) { r += u; });
        } else {
            // One unit for each byte: E2 82 at the end of the text gives 0xDCE2 0xDC82. A bad
            // sequence holds only bytes from 0x80 up, so the units stay within 0xDC80-0xDCFF, the
            // range utf16ToUtf8 looks for.
            for (size_t k = start; k < i; ++k)
                r += static_cast<char16_t>(0xDC00 + s[k]);
        }
    }
    return r;
}

} // namespace platform
