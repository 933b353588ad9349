/*
 * Folds letters to lower case for the alphabet of code page 1252 and builds comparison and
 * wildcard matching on that. Byte texts are folded and compared in place, one byte at a time.
 * UTF-8 texts are first decoded and folded into vectors of code points, which the equality test
 * and the pattern matcher then work on. Nothing is kept between calls.
 */
#include "platform/system/CaseFold.h"

#include <vector>

namespace platform {

uint8_t foldAnsi(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return uint8_t(c + 32);
    // Accented capitals lie 32 below their small forms, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign and must stay, or it would equal the division sign 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return uint8_t(c + 32);
    switch (c) {
    case 0x8A: return 0x9A; // S caron
    case 0x8C: return 0x9C; // OE
    case 0x8E: return 0x9E; // Z caron
    case 0x9F: return 0xFF; // Y diaeresis
    default: return c;
    }
}

char32_t foldCodePoint(char32_t c)
{
    if (c < 0x80)
        return foldAnsi(uint8_t(c));
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    switch (c) {
    case 0x160: return 0x161;
    case 0x152: return 0x153;
    case 0x17D: return 0x17E;
    case 0x178: return 0xFF;
    default: return c;
    }
}

int compareNoCaseAnsi(std::string_view a, std::string_view b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        int d = int(foldAnsi(uint8_t(a[i]))) - int(foldAnsi(uint8_t(b[i])));
        if (d != 0)
            return d;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// One code point from UTF-8; a malformed byte is taken alone, as itself
// offset beyond the Unicode range so it never equals a real character.
char32_t nextCodePoint(std::string_view s, size_t& i)
{
    uint8_t c = uint8_t(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Stepping over just one byte keeps the caller's loop moving and lets decoding resume at the
    // very next byte.
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0x110000 + c;
    }
    if (len == 1) {
        ++i;
        return c;
    }
    // The mask keeps the lead byte's payload bits: for C3 89 it is 0x1F, giving 3, and then 3 << 6
    // | 9 = 0xC9.
    char32_t cp = c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        uint8_t cc = uint8_t(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0x110000 + c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += len;
    return cp;
}

std::vector<char32_t> foldedCodePoints(std::string_view s)
{
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        out.push_back(foldCodePoint(nextCodePoint(s, i)));
    return out;
}

} // namespace

bool equalsNoCaseUtf8(std::string_view a, std::string_view b)
{
    return foldedCodePoints(a) == foldedCodePoints(b);
}

bool matchesPatternNoCase(std::string_view pattern, std::string_view name)
{
    if (pattern == "*.*")
        return true;
    std::vector<char32_t> p = foldedCodePoints(pattern);
    std::vector<char32_t> n = foldedCodePoints(name);
    // Greedy match with one backtrack point: linear in practice, never
    // exponential however many stars the pattern holds.
    size_t pi = 0, ni = 0, starP = size_t(-1), starN = 0;
    // On a mismatch the last star swallows one more character and matching restarts just after it:
    // "*.prc" on "a.b.prc" fails at b, then succeeds from the second dot.
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == U'*') {
            starP = pi++;
            starN = ni;
        } else if (starP != size_t(-1)) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

} // namespace platform
