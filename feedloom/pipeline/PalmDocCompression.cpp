// PalmDOC encoding in two passes: the first writes one code per literal or
// match (escaped literals as 0x01 + byte), the second merges neighbouring
// escapes into counted runs. Matches are looked up through chains of
// positions that share a hash of their first three bytes, walked oldest
// first, which yields the same earliest longest match as scanning the whole
// window byte by byte.
#include "feedloom/pipeline/PalmDocCompression.h"

#include <algorithm>

namespace feedloom {

namespace {

constexpr uint32_t WINDOW = 2047;
constexpr uint32_t MAX_MATCH = 10;
constexpr uint32_t MIN_MATCH = 3;
constexpr uint32_t HASH_SIZE = 1u << 12;
// Room of the decoder's output: the size the writer's records never pass,
// or what the input can give at most (a 2-byte copy gives 10 bytes).
constexpr uint64_t DECODE_ROOM = 6000;

class MatchFinder {
public:
    MatchFinder(const uint8_t* s, uint32_t n) : s_(s), n_(n), head_(HASH_SIZE, -1), tail_(HASH_SIZE, -1), next_(n, -1) {}

    // Adds every position below p to the chains.
    void insertBelow(uint32_t p)
    {
        for (; inserted_ < p; ++inserted_) {
            const uint32_t i = inserted_;
            if (i + 2 >= n_)
                continue;
            const uint32_t h = hash(i);
            if (tail_[h] < 0)
                head_[h] = int32_t(i);
            else
                next_[uint32_t(tail_[h])] = int32_t(i);
            tail_[h] = int32_t(i);
        }
    }

    // The longest match of at most cap bytes (cap >= MIN_MATCH) at p that
    // starts in [windowStart, p), and its distance for the earliest start;
    // 0 when none reaches MIN_MATCH.
    uint32_t find(uint32_t p, uint32_t windowStart, uint32_t cap, uint32_t& distance)
    {
        const uint32_t h = hash(p);
        int32_t q = head_[h];
        // Positions behind the window never come back into it.
        while (q >= 0 && uint32_t(q) < windowStart)
            q = next_[uint32_t(q)];
        head_[h] = q;
        if (q < 0)
            tail_[h] = -1;
        uint32_t best = 0, bestAt = 0;
        for (; q >= 0 && uint32_t(q) < p; q = next_[uint32_t(q)]) {
            const uint8_t* a = s_ + q;
            const uint8_t* b = s_ + p;
            uint32_t k = 0;
            while (k < cap && a[k] == b[k])
                ++k;
            if (k > best) {
                best = k;
                bestAt = uint32_t(q);
                if (k == cap)
                    break;
            }
        }
        if (best < MIN_MATCH)
            return 0;
        distance = p - bestAt;
        return best;
    }

private:
    uint32_t hash(uint32_t i) const { return ((uint32_t(s_[i]) << 7) ^ (uint32_t(s_[i + 1]) << 4) ^ s_[i + 2]) & (HASH_SIZE - 1); }

    const uint8_t* s_;
    uint32_t n_;
    uint32_t inserted_ = 0;
    std::vector<int32_t> head_, tail_, next_;
};

bool needsEscape(uint8_t c) { return (c >= 0x01 && c <= 0x08) || c >= 0x80; }

// First pass: one code per literal or copy, a space held back to pair with
// the next byte.
void encodeCodes(const uint8_t* s, uint32_t n, std::vector<uint8_t>& out)
{
    // A literal can take two bytes; the slack covers the final space.
    out.clear();
    out.reserve(size_t(n) * 2 + 16);
    MatchFinder finder(s, n);
    bool spacePending = false;
    auto writeLiteral = [&](uint8_t c) {
        if (needsEscape(c))
            out.push_back(0x01);
        out.push_back(c);
    };
    uint32_t p = 0;
    while (p < n) {
        // A match never takes in the last byte of the input.
        const uint32_t cap = std::min<uint32_t>(MAX_MATCH, n - p - 1);
        uint32_t distance = 0, length = 0;
        if (cap >= MIN_MATCH) {
            finder.insertBelow(p);
            length = finder.find(p, p > WINDOW ? p - WINDOW : 0, cap, distance);
        }
        if (length >= MIN_MATCH) {
            if (spacePending) {
                out.push_back(0x20);
                spacePending = false;
            }
            const uint32_t code = (distance << 3) | (length - MIN_MATCH);
            out.push_back(uint8_t(0x80 | (code >> 8)));
            out.push_back(uint8_t(code & 0xFF));
            p += length;
            continue;
        }
        const uint8_t c = s[p++];
        if (!spacePending) {
            if (c == 0x20)
                spacePending = true;
            else
                writeLiteral(c);
        } else if (c >= 0x40 && c <= 0x7F) {
            out.push_back(uint8_t(c ^ 0x80));
            spacePending = false;
        } else {
            // The byte after a lone space goes out at once, a space too, so
            // a second space never waits behind the first.
            out.push_back(0x20);
            spacePending = false;
            writeLiteral(c);
        }
    }
    if (spacePending)
        out.push_back(0x20);
}

// Second pass, in place: escaped bytes in a row become runs of up to 8.
size_t mergeEscapes(std::vector<uint8_t>& codes)
{
    const size_t n = codes.size();
    size_t r = 0, w = 0;
    while (r < n) {
        const uint8_t b = codes[r];
        if (b >= 0x80 && b <= 0xBF) {
            codes[w++] = b;
            codes[w++] = codes[r + 1];
            r += 2;
        } else if (b == 0x01) {
            const size_t countAt = w;
            codes[w++] = 1;
            codes[w++] = codes[r + 1];
            r += 2;
            while (r < n && codes[r] == 0x01 && codes[countAt] < 8) {
                codes[w++] = codes[r + 1];
                ++codes[countAt];
                r += 2;
            }
        } else {
            codes[w++] = codes[r++];
        }
    }
    return w;
}

} // namespace

uint32_t palmDocCompress(RecordBuffer& buffer)
{
    std::vector<uint8_t> codes;
    encodeCodes(buffer.data(), buffer.length(), codes);
    codes.resize(mergeEscapes(codes));
    codes.shrink_to_fit();
    buffer.bytes.swap(codes);
    return buffer.length();
}

uint32_t palmDocExpand(RecordBuffer& buffer)
{
    const uint8_t* in = buffer.data();
    const size_t n = buffer.length();
    const size_t room = size_t(std::max<uint64_t>(DECODE_ROOM, uint64_t(n) * 5));
    std::vector<uint8_t> out(room);
    size_t i = 0, w = 0;
    while (i < n) {
        const uint8_t c = in[i++];
        if (c >= 0x01 && c <= 0x08) {
            if (c > n - i || c > room - w)
                break;
            std::copy(in + i, in + i + c, out.begin() + long(w));
            i += c;
            w += c;
        } else if (c < 0x80) {
            if (w >= room)
                break;
            out[w++] = c;
        } else if (c >= 0xC0) {
            if (room - w < 2)
                break;
            out[w++] = 0x20;
            out[w++] = uint8_t(c ^ 0x80);
        } else {
            if (i >= n)
                break;
            const uint32_t v = (uint32_t(c) << 8) | in[i++];
            const size_t distance = (v >> 3) & 0x7FF;
            const size_t length = (v & 7) + 3;
            if (distance == 0 || distance > w || length > room - w)
                break;
            // Byte by byte: a distance below the length repeats the bytes.
            for (size_t k = 0; k < length; ++k, ++w)
                out[w] = out[w - distance];
        }
    }
    out.resize(w);
    buffer.bytes.swap(out);
    return buffer.length();
}

uint32_t expandLineEnds(RecordBuffer& buffer)
{
    std::vector<uint8_t> out;
    out.reserve(size_t(buffer.length()) * 2);
    for (uint8_t c : buffer.bytes) {
        if (c == 0x0A)
            out.push_back(0x0D);
        out.push_back(c);
    }
    buffer.bytes.swap(out);
    return buffer.length();
}

} // namespace feedloom
