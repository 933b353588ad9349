// The search's pass over content between tokens. Every item passed over is
// one the token loop would read without effect: its bytes cannot start a
// match and no match is under way, so only the stack of open elements must
// come out as the tokens would leave it.
#include "reader/engine/markup/MarkupParser.h"

#include "reader/engine/markup/CharacterReference.h"
#include "reader/engine/markup/TagTable.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

bool isBlankByte(uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }

// The stops of the pass, found for 64 bytes at once and then taken one by
// one from the mask, so that the bytes after an item need no second look.
class StopFinder {
public:
    StopFinder(const ScanRun& stops, const bool* pass, const uint8_t* bytes, uint32_t end)
        : stops_(stops), pass_(pass), bytes_(bytes), end_(end)
    {
    }

    // The first byte at or after `at` that may not be passed over, or end.
    uint32_t next(uint32_t at)
    {
#if defined(__SSE2__)
        if (stops_.count) {
            for (;;) {
                if (at - base_ < 64 && at >= base_) {
                    const uint64_t left = mask_ >> (at - base_);
                    if (left)
                        return at + uint32_t(__builtin_ctzll(left));
                    at = base_ + 64;
                }
                if (end_ - at < 64)
                    break;
                base_ = at;
                mask_ = stopsAt(bytes_ + at);
            }
        }
#endif
        while (at < end_ && pass_[bytes_[at]])
            ++at;
        return at;
    }

private:
#if defined(__SSE2__)
    uint64_t stopsAt(const uint8_t* p) const
    {
        const __m128i* splat = reinterpret_cast<const __m128i*>(stops_.splat);
        uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, splat[0]), _mm_cmpeq_epi8(v, splat[1])),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, splat[2]), _mm_cmpeq_epi8(v, splat[3])));
            hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, splat[4]), _mm_cmpeq_epi8(v, splat[5])));
            mask |= uint64_t(uint32_t(_mm_movemask_epi8(hit))) << (16 * k);
        }
        return mask;
    }
#endif

    const ScanRun& stops_;
    const bool* pass_;
    const uint8_t* bytes_;
    uint32_t end_;
    uint32_t base_ = 0xFFFFFFFFu; // no window yet
    uint64_t mask_ = 0;
};

} // namespace

uint32_t MarkupParser::skipContent(const ContentSkip& skip)
{
    if (resumeMode_ != 0 || pending_ || queueRead_ < queue_.size() || !stream_.canReadInChunk())
        return 0;
    ++stateVersion_;
    const uint8_t* bytes = stream_.chunkBytes();
    const uint32_t n = stream_.chunkLength();
    uint32_t at = stream_.offsetInChunk();
    uint32_t items = 0;
    // The chunk's last byte is left to the scanner, which joins a token
    // there to the next chunk.
    StopFinder stops(skip.stops, skip.pass, bytes, n > 0 ? n - 1 : 0);
    while (at + 1 < n && !scriptOnTop()) {
        at = stops.next(at);
        if (at + 1 >= n)
            break;
        const uint8_t b = bytes[at];
        uint32_t next = at;
        if (b == '<')
            next = shownTagEnd(skip, at);
        else if (b == '&')
            next = referenceEnd(skip, at);
        else if (skip.starts[b])
            next = mismatchEnd(skip, at);
        if (next == at)
            break;
        items += b == '<' || b == '&';
        at = next;
    }
    stream_.moveInChunk(at);
    return items;
}

namespace {

// The bytes at `at` up to the first `last` after the first, when they are
// at most 8 and end before the chunk's last byte: their length, and in
// `key` as a word. 0 otherwise. Inlined, so that the key, which the memo
// look-up waits for, stays in a register.
[[gnu::always_inline]] inline uint32_t shortItem(const uint8_t* bytes, uint32_t n, uint32_t at, uint8_t last,
                                                 uint64_t& key)
{
    if (uint64_t(at) + 8 >= n)
        return 0;
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    // The lowest byte equal to `last` (the first byte never is).
    static_assert(std::endian::native == std::endian::little);
    constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
    const uint64_t x = word ^ (ONES * last);
    const uint64_t found = (x - ONES) & ~x & HIGHS;
    if (!found)
        return 0;
    const uint32_t length = uint32_t(__builtin_ctzll(found)) / 8 + 1;
    key = length == 8 ? word : word & ((uint64_t(1) << (8 * length)) - 1);
    return length;
}

uint32_t memoSlot(uint64_t key) { return uint32_t((key * 0x9E3779B97F4A7C15ull) >> 60); }

} // namespace

// A tag taken whole as quickTag takes it (a known name, no attributes, its
// end in the chunk) that is not a script, nor the start of a hidden element.
uint32_t MarkupParser::shownTagEnd(const ContentSkip& skip, uint32_t at)
{
    uint64_t key = 0;
    const uint32_t length = shortItem(stream_.chunkBytes(), stream_.chunkLength(), at, '>', key);
    const uint32_t slot = memoSlot(key);
    RawTag tag;
    uint32_t tagEnd = 0;
    if (length && tagMemo_.length[slot] == length && tagMemo_.key[slot] == key) {
        tag = tagMemo_.tag[slot];
        tagEnd = at + length;
    } else {
        uint32_t from = 0, nameEnd = 0;
        const int8_t open = stream_.peekInChunk(scanTables_[COND_CONTENT], at, from);
        if (open != ACT_START_TAG_OPEN && open != ACT_END_TAG_OPEN)
            return at;
        const bool isEnd = open == ACT_END_TAG_OPEN;
        if (stream_.peekInChunk(scanTables_[COND_TAG_NAME], from, nameEnd) != ACT_NAME)
            return at;
        const int8_t close =
            stream_.peekInChunk(scanTables_[isEnd ? COND_SKIP_TO_TAG_END : COND_ATTRIBUTES], nameEnd, tagEnd);
        if (isEnd ? close != ACT_TAG_END : close != ACT_CLOSE && close != ACT_SELF_CLOSING_END)
            return at;
        const uint16_t id = lookupTagName(stream_.viewInChunk(from, nameEnd));
        if (!(tagFlags(id) & TAG_FLAG_ELEMENT))
            return at;
        tag = RawTag{id, uint8_t(isEnd), uint8_t(close == ACT_SELF_CLOSING_END)};
        if (length && tagEnd == at + length) {
            tagMemo_.key[slot] = key;
            tagMemo_.length[slot] = uint8_t(length);
            tagMemo_.tag[slot] = tag;
        }
    }
    if (tag.id == TAG_SCRIPT || (!tag.isEnd && skip.hidden(tag.id)))
        return at;
    attributes_.clear();
    switch (place(tag, stream_.chunkStart() + at)) {
    case PLACE_DROP:
        return tagEnd;
    case PLACE_QUEUED:
        // The end tags the queue would deliver, then the tag itself.
        for (size_t i = 0; i < queue_.size() && !open_.empty(); ++i)
            open_.pop_back();
        queue_.clear();
        queueRead_ = 0;
        break;
    case PLACE_KEEP:
        break;
    }
    if (tag.isEnd) {
        if (!open_.empty())
            open_.pop_back();
    } else if (!tag.selfClosing) {
        open_.push_back(uint8_t(tag.id));
    }
    return tagEnd;
}

// A reference in the chunk that decodes to nothing or to bytes none of
// which may start a match.
uint32_t MarkupParser::referenceEnd(const ContentSkip& skip, uint32_t at)
{
    uint64_t key = 0;
    const uint32_t length = shortItem(stream_.chunkBytes(), stream_.chunkLength(), at, ';', key);
    const uint32_t slot = memoSlot(key);
    uint8_t out[REFERENCE_BYTES] = {};
    uint8_t count = 0;
    ReferenceResult result;
    uint32_t end = 0;
    if (length && referenceMemo_.length[slot] == length && referenceMemo_.key[slot] == key) {
        result = ReferenceResult(referenceMemo_.result[slot]);
        count = referenceMemo_.count[slot];
        std::memcpy(out, referenceMemo_.bytes[slot], REFERENCE_BYTES);
        end = at + length;
    } else {
        if (stream_.peekInChunk(scanTables_[COND_CONTENT], at, end) != ACT_REFERENCE)
            return at;
        result = decodeReference(stream_.chunkBytes() + at, end - at, out, count, stream_.utf8());
        if (length && end == at + length) {
            referenceMemo_.key[slot] = key;
            referenceMemo_.length[slot] = uint8_t(length);
            referenceMemo_.result[slot] = uint8_t(result);
            referenceMemo_.count[slot] = count;
            std::memcpy(referenceMemo_.bytes[slot], out, REFERENCE_BYTES);
        }
    }
    switch (result) {
    case ReferenceResult::Nothing:
        return end;
    case ReferenceResult::Bytes:
        for (uint8_t i = 0; i < count && i < REFERENCE_BYTES; ++i)
            if (skip.starts[out[i]])
                return at;
        return end;
    case ReferenceResult::Undecodable:
        break;
    }
    return at;
}

// A candidate whose text differs from the pattern in plain text bytes (each
// read as itself) or at a blank (read as one " ") before any reference or
// tag: the candidate byte is passed over.
uint32_t MarkupParser::mismatchEnd(const ContentSkip& skip, uint32_t at) const
{
    const uint8_t* bytes = stream_.chunkBytes();
    const uint32_t n = stream_.chunkLength();
    for (uint32_t k = 0; k < skip.length; ++k) {
        if (at + k >= n)
            return at;
        const uint8_t b = bytes[at + k];
        if (b == '<' || b == '&' || b >= skip.undecidedFrom)
            return at;
        const uint8_t c = isBlankByte(b) ? uint8_t(' ') : skip.compared[b];
        if (c != skip.pattern[k])
            return at + 1;
        if (c == ' ')
            return at; // a run of blanks reads as one: undecided
    }
    return at; // the pattern is here
}

} // namespace engine
