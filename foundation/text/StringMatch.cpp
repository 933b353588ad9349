// The web-content program's text searches: plain and wildcard search from
// the cursor, balanced brackets, and tag stripping. Each works on byte
// offsets and reports its result as the selection, so the cursor is never
// moved; comparisons without regard to case fold only A-Z.
#include "foundation/text/String.h"

#include <cstring>
#include <vector>

namespace foundation {

namespace {

uint32_t foldAscii(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool sameChar(uint32_t a, uint32_t b, bool caseSensitive)
{
    return caseSensitive ? a == b : foldAscii(a) == foldAscii(b);
}

} // namespace

// Knuth-Morris-Pratt over characters: each character of the text is read
// once, so a long marker on a long page costs their sum, not their product.
// The pattern's characters are folded once; folding is a function of the
// value, so comparing folded values is the same test as sameChar.
void String::find(String& pattern, bool caseSensitive)
{
    if (errorCode || pattern.errorCode)
        return;
    const int32_t len = static_cast<int32_t>(length_);
    const int32_t from = cursor_ < 0 ? 0 : cursor_;
    int32_t patternStart, patternEnd;
    pattern.clampedRange(patternStart, patternEnd);
    pattern.clearCodes();
    auto fold = [caseSensitive](uint32_t c) { return caseSensitive ? c : foldAscii(c); };
    std::vector<uint32_t> wanted;
    for (int32_t p = patternStart; p < patternEnd;) {
        int32_t pw = 1;
        wanted.push_back(fold(pattern.charAt(p, pw)));
        p += pw;
    }
    const size_t m = wanted.size();
    if (m > 0 && from < len) {
        // next[k]: the longest proper border of the first k + 1 characters.
        std::vector<uint32_t> next(m, 0);
        for (size_t i = 1, k = 0; i < m; ++i) {
            while (k > 0 && wanted[i] != wanted[k])
                k = next[k - 1];
            if (wanted[i] == wanted[k])
                ++k;
            next[i] = uint32_t(k);
        }
        // Where each of the last m characters began (a ring), for texts
        // whose characters are not all one byte wide.
        const bool bytewise = kind_ != KIND_UTF16 && kind_ != KIND_MULTI_BYTE;
        std::vector<int32_t> starts(bytewise ? 0 : m);
        size_t k = 0, seen = 0;
        for (int32_t t = from; t < len;) {
            if (k == 0 && bytewise && caseSensitive) {
                // Nothing matched yet: jump to the next possible first byte.
                if (wanted[0] > 0xFF)
                    break;
                const void* hit = std::memchr(data_ + t, int(wanted[0]), size_t(len - t));
                if (!hit)
                    break;
                t = int32_t(static_cast<const uint8_t*>(hit) - data_);
            }
            int32_t width = 1;
            const uint32_t c = fold(charAt(t, width));
            while (k > 0 && wanted[k] != c)
                k = next[k - 1];
            if (wanted[k] == c)
                ++k;
            if (!bytewise)
                starts[seen % m] = t;
            ++seen;
            t += width;
            if (k == m) {
                const int32_t start = bytewise ? t - int32_t(m) : starts[(seen - m) % m];
                // A lone last byte of UTF-16 text counts as a whole unit.
                setRange(start, t < len ? t : len);
                return;
            }
        }
    }
    setWarning(STRING_WARNING_END);
    setRange(from, from);
}

namespace {

// Where the matcher may go back to: a text position to retry one character
// later, the pattern element to retry there, and the state at that point.
struct RestartPoint {
    int32_t text;
    int32_t pattern;
    int32_t matchStart; // -1: no element of the match has matched yet
    bool afterStar;
    uint16_t remembered;
};

} // namespace

uint16_t String::matchWildcard(String& pattern, bool caseSensitive)
{
    if (errorCode || pattern.errorCode)
        return 0;
    const int32_t len = static_cast<int32_t>(length_);
    const int32_t from = cursor_ < 0 ? 0 : cursor_;
    int32_t patternStart, patternEnd;
    pattern.clampedRange(patternStart, patternEnd);
    pattern.clearCodes();
    if (from >= len || patternStart >= patternEnd) {
        setRange(0, 0);
        return 0;
    }
    std::vector<RestartPoint> restarts;
    restarts.reserve(6);
    int32_t t = from, p = patternStart, matchStart = -1;
    bool afterStar = false, ranOut = false, matched = false;
    uint16_t remembered = 0;
    for (;;) {
        if (p >= patternEnd) {
            matched = true;
            break;
        }
        int32_t pw = 1;
        uint32_t element = pattern.charAt(p, pw);
        bool literal = true;
        if (element == '\\' && p + pw < patternEnd) {
            int32_t escapedWidth = 1;
            element = pattern.charAt(p + pw, escapedWidth);
            pw += escapedWidth;
        } else if (element == '*' || element == '?' || element == '#') {
            literal = false;
        }
        if (!literal && element == '*') {
            // A leading star fixes the start of the match at the cursor.
            if (matchStart < 0)
                matchStart = t;
            if (p + pw >= patternEnd) {
                // A star that ends the pattern takes exactly one character.
                if (t >= len) {
                    ranOut = true;
                    break;
                }
                int32_t w = 1;
                charAt(t, w);
                t += w;
                p += pw;
                continue;
            }
            afterStar = true;
            p += pw;
            continue;
        }
        if (t >= len) {
            ranOut = true;
            break;
        }
        int32_t w = 1;
        const uint32_t c = charAt(t, w);
        if (!literal || sameChar(c, element, caseSensitive)) {
            if (matchStart < 0) {
                restarts.push_back({t, p, -1, false, remembered});
                matchStart = t;
            } else if (afterStar) {
                restarts.push_back({t, p, matchStart, true, remembered});
                afterStar = false;
            }
            if (!literal && element == '#')
                remembered = static_cast<uint16_t>(caseSensitive ? c : foldAscii(c));
            t += w;
            p += pw;
            continue;
        }
        if (matchStart < 0 || afterStar) {
            // Not started yet: look further for the leftmost start. Right
            // after a star: the character belongs to the star's run.
            t += w;
            continue;
        }
        if (restarts.empty())
            break;
        const RestartPoint back = restarts.back();
        restarts.pop_back();
        int32_t bw = 1;
        charAt(back.text, bw);
        t = back.text + bw;
        p = back.pattern;
        matchStart = back.matchStart;
        afterStar = back.afterStar;
        remembered = back.remembered;
    }
    if (ranOut)
        setWarning(STRING_WARNING_END);
    if (!matched) {
        setRange(from, from);
        return 0;
    }
    setRange(matchStart, t < len ? t : len);
    if (t >= len)
        clearCodes();
    return remembered;
}

bool String::scanBalanced(uint32_t open, uint32_t close)
{
    const int32_t len = static_cast<int32_t>(length_);
    int32_t at = cursor_ < 0 ? 0 : cursor_;
    while (at < len) {
        int32_t w = 1;
        if (!isBlankChar(charAt(at, w)))
            break;
        at += w;
    }
    const int32_t start = at;
    int32_t depth = 1;
    while (at < len) {
        int32_t w = 1;
        const uint32_t c = charAt(at, w);
        if (c == open) {
            ++depth;
        } else if (c == close && --depth == 0) {
            setRange(start, at);
            return false;
        }
        at += w;
    }
    setWarning(STRING_WARNING_END);
    setRange(len, len);
    return true;
}

void String::selectToCursor() { setRange(0, cursor_ < 0 ? 0 : cursor_); }

void stripTags(MarkedString& source, String& target)
{
    const int32_t start = source.rangeStart() < 0 ? 0 : source.rangeStart();
    const int32_t end = source.rangeEnd() > int32_t(source.byteLength()) ? int32_t(source.byteLength()) : source.rangeEnd();
    std::vector<uint8_t> text;
    const uint8_t* bytes = source.data();
    const bool wide = source.kind() == KIND_UTF16;
    int32_t mark = start;
    bool inTag = false;
    for (int32_t at = start; at < end;) {
        // Angle brackets are single units in every encoding used here;
        // a trail byte of a double-byte character is never one.
        const int32_t w = wide ? 2 : 1;
        const uint32_t c = wide && at + 1 < end ? uint32_t(bytes[at] | (bytes[at + 1] << 8)) : bytes[at];
        if (!inTag && c == '<') {
            text.insert(text.end(), bytes + mark, bytes + at);
            inTag = true;
        } else if (inTag && c == '>') {
            inTag = false;
            mark = at + w;
        }
        at += (!wide && source.kind() == KIND_MULTI_BYTE && at + 1 < end && source.isLeadByte(bytes[at])) ? 2 : w;
    }
    if (!inTag && mark < end)
        text.insert(text.end(), bytes + mark, bytes + end);
    target.clear();
    target.assignRaw(text.data(), uint32_t(text.size()), source.kind(), source.codePage());
    target.selectAll();
    if (text.empty())
        source.setRange(start, start);
    source.clearCodes();
}

} // namespace foundation
