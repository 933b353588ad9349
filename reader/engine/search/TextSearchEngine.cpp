/*
 * Runs a search in either direction and supplies the byte scanner that range searches can use.
 * find converts the pattern to the document's code page where needed, then calls the virtual
 * searchRange once for a forward search, or lets findBackward call it repeatedly over one block
 * after another. WordScan puts the whole-word rules around a SearchMatcher and offers fast ways to
 * skip text that cannot start a match. Its begin must succeed first, since the tables and the
 * folded pattern used by the other methods are built there.
 */
#include "reader/engine/search/TextSearchEngine.h"

#include "foundation/text/CharTables.h"
#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/search/PatternFind.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

SearchProgress::~SearchProgress() = default;

TextSearchEngine::TextSearchEngine() = default;
TextSearchEngine::~TextSearchEngine() = default;

// Only the pointer is kept, so the document has to outlive the searches made on it.
void TextSearchEngine::attach(DocumentSource* document) { document_ = document; }

bool TextSearchEngine::keepGoing(uint32_t searched) { return !progress_ || progress_->searched(searched); }

uint32_t TextSearchEngine::clampLimit(uint32_t limit)
{
    // With no document the limit becomes 0, which leaves an empty range.
    uint32_t length = document_ ? document_->textLength() : 0;
    return std::min(limit, length);
}

bool TextSearchEngine::find(const foundation::ByteString& typed, uint32_t& start, uint32_t& limit, uint32_t& hit,
                            bool foldCase, bool wholeWords, int32_t& direction)
{
    if (!document_ || typed.isEmpty())
        return false;
    // The pattern comes in the interface's page; a multi-byte document is
    // matched in its own.
    foundation::ByteString converted;
    const int32_t page = document_->codePage();
    if (foundation::kindOfCodePage(page) == foundation::KIND_MULTI_BYTE) {
        foundation::String text;
        text.assign(typed.data(), typed.length(), foundation::ansiCodePage());
        // A pattern that cannot be converted, or converts to nothing, ends the search here;
        // otherwise the empty result would make the line below fall back to the typed bytes.
        if (!text.convertToCodePage(page) || !text.byteLength() ||
            !converted.appendBytes(text.data(), text.byteLength()))
            return false;
    }
    const foundation::ByteString& pattern = converted.isEmpty() ? typed : converted;
    if (isForwardSearch(direction)) {
        uint32_t from = direction == SEARCH_FROM_START ? 0 : start;
        // The range search writes to locals, so a failed search leaves the caller's start, hit and
        // direction untouched.
        uint32_t s = 0, e = 0;
        if (!searchRange(pattern, from, clampLimit(limit), s, e, wholeWords, foldCase))
            return false;
        hit = s;
        // The next forward search goes on behind this hit, so hits do not overlap.
        start = e;
        direction = SEARCH_FORWARD;
        return true;
    }
    if (direction != SEARCH_BACKWARD && direction != SEARCH_FROM_END)
        return false;
    uint32_t before = direction == SEARCH_FROM_END ? SEARCH_NO_LIMIT : limit;
    uint32_t s = 0;
    if (!findBackward(pattern, clampLimit(before), foldCase, wholeWords, s))
        return false;
    hit = s;
    // The hit's start becomes the new limit, so the next backward search finds only matches that
    // start before it.
    limit = s;
    direction = SEARCH_BACKWARD;
    return true;
}

// Block by block from the limit down: each block is searched forward, past
// the limit by the pattern's length so that a match straddling the limit is
// seen, and its last match starting below the limit wins.
bool TextSearchEngine::findBackward(const foundation::ByteString& pattern, uint32_t limit, bool foldCase,
                                    bool wholeWords, uint32_t& hit)
{
    uint32_t length = document_->textLength();
    while (limit > 0) {
        TextBlock block;
        // Only the start of the block holding the last position below the limit is wanted, so the
        // block is released at once.
        if (!document_->readBlock(limit - 1, block, 0))
            return false;
        uint32_t blockStart = block.start;
        document_->releaseBlock(block.key);
        // A block that does not hold the position asked for would loop.
        if (blockStart >= limit)
            return false;
        // Added in 64 bits, as limit plus the pattern's length could wrap in 32.
        uint32_t to = uint32_t(std::min<uint64_t>(length, uint64_t(limit) + pattern.length()));
        uint32_t from = blockStart, s = 0, e = 0;
        bool found = false;
        // With limit 100, a four-byte pattern and a block from 60, the range ends at 104. Matches
        // at 62, 80 and 98 replace each other and 98 is the hit; one at 101 would end the loop
        // without being taken.
        while (from < to && searchRange(pattern, from, to, s, e, wholeWords, foldCase) && s < limit) {
            hit = s;
            found = true;
            // An end that does not move forward would repeat the same search for ever.
            if (e <= from)
                break;
            from = e;
        }
        if (found)
            return true;
        // Strictly smaller than before because of the check above, so the loop comes to an end.
        limit = blockStart;
    }
    return false;
}

bool WordScan::isSeparator(uint8_t byte)
{
    int32_t c = foundation::charLetterClass(byte);
    return c == 3 || c == 4;
}

bool WordScan::begin(const foundation::ByteString& pattern, bool foldCase, bool withPositions, bool wholeWords,
                     bool utf8)
{
    wholeWords_ = wholeWords;
    foldCase_ = foldCase;
    utf8_ = utf8;
    pending_ = false;
    blocked_ = false;
    // Restart is off for whole words: after a mismatch the rest of the word cannot match, and the
    // matcher stays failed until a separator resets it.
    if (!matcher_.init(pattern, foldCase, withPositions, !wholeWords, utf8))
        return false;
    const uint8_t* folded = matcher_.patternBytes();
    first_ = foldCase ? folded[0] : pattern.data()[0];
    pairSearch_ = false;
    if (foldCase && utf8) {
        // The lead bytes of every letter that folds to the pattern's first.
        for (int b = 0; b < 256; ++b)
            startsMatch_[b] = b < 0x80 ? foldLetter(uint32_t(b)) == first_ : b == first_;
        if (isUtf8PairLead(first_) && matcher_.patternLength() >= 2 && isUtf8Trail(folded[1])) {
            const uint32_t letter = uint32_t(first_ & 0x1F) << 6 | uint32_t(folded[1] & 0x3F);
            // A capital may have another lead byte than its small letter. For the pattern D1 80
            // the letter is 0x440; 0x420 folds to it as well, so 0xD0 is marked beside 0xD1.
            for (uint32_t c = 0x80; c < 0x800; ++c) {
                if (foldLetter(c) == letter)
                    startsMatch_[0xC0 | (c >> 6)] = true;
            }
        }
    } else {
        for (int b = 0; b < 256; ++b)
            startsMatch_[b] = (foldCase ? foldByte(uint8_t(b)) : uint8_t(b)) == first_;
    }
    if (foldCase && !utf8 && pattern.length() >= 2) {
        // The bytes that fold to each of the first two, when few.
        auto variants = [](uint8_t folded, uint8_t (*rows)[16]) {
            int count = 0;
            for (int b = 0; b < 256; ++b) {
                if (foldByte(uint8_t(b)) != folded)
                    continue;
                // More variants than rows: the pair search is given up and nextCandidate uses the
                // table alone.
                if (count == PAIR_VARIANTS)
                    return false;
                std::memset(rows[count++], b, 16);
            }
            // Unused rows repeat the first, so the search can compare with all three rows without
            // knowing the count.
            for (int k = count; k < PAIR_VARIANTS; ++k)
                std::memcpy(rows[k], rows[0], 16);
            return count > 0;
        };
        pairSearch_ = variants(first_, firstSplat_) && variants(matcher_.patternBytes()[1], secondSplat_);
    }
    // Only for a first byte no blank or reference can stand for.
    auto plain = [](int b) {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    };
    skipsContent_ = plain(pattern.data()[0]) && plain(first_);
    // For the pattern Cat with folding, c and C are not skippable but x is.
    for (int b = 0; b < 256; ++b)
        skippable_[b] = skipsContent_ && !startsMatch_[b] && b != '<' && b != '&';
    return true;
}

uint32_t WordScan::nextCandidate(const uint8_t* bytes, uint32_t i, uint32_t stop) const
{
    if (i >= stop)
        return stop;
    if (!foldCase_) {
        const void* at = std::memchr(bytes + i, first_, stop - i);
        return at ? uint32_t(static_cast<const uint8_t*>(at) - bytes) : stop;
    }
#if defined(__SSE2__)
    // A byte whose next one (still before stop) cannot follow it in a match
    // cannot start one.
    if (pairSearch_) {
        const __m128i* first = reinterpret_cast<const __m128i*>(firstSplat_);
        const __m128i* second = reinterpret_cast<const __m128i*>(secondSplat_);
        // The second load reads up to bytes[i + 16], which must still lie before stop; the
        // remaining bytes go through the table below.
        while (stop - i > 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 1));
            const __m128i one = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a, first[0]), _mm_cmpeq_epi8(a, first[1])),
                                             _mm_cmpeq_epi8(a, first[2]));
            const __m128i two = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, second[0]), _mm_cmpeq_epi8(b, second[1])),
                                             _mm_cmpeq_epi8(b, second[2]));
            const unsigned hits = unsigned(_mm_movemask_epi8(_mm_and_si128(one, two)));
            // Bit k stands for a fitting pair at i + k, so the lowest set bit is the earliest
            // candidate.
            if (hits)
                return i + unsigned(__builtin_ctz(hits));
            i += 16;
        }
    }
#endif
    while (i < stop && !startsMatch_[bytes[i]])
        ++i;
    return i;
}

uint32_t WordScan::nextStart(const uint8_t* bytes, uint32_t i, uint32_t stop, uint32_t available) const
{
    uint32_t n = matcher_.patternLength();
    const uint8_t* pattern = matcher_.patternBytes();
    // stop must not lie past available: the subtraction is unsigned and would wrap for a larger i.
    if (!foldCase_ && i < stop && n > 1 && available - i >= n) {
        // The whole matches first, then only candidates that run past available.
        const uint8_t* at = findPattern(bytes + i, available - i, pattern, n);
        if (at) {
            uint32_t j = uint32_t(at - bytes);
            return j < stop ? j : stop;
        }
        // Every start with room for the whole pattern is ruled out by now. With 100 bytes
        // available and a pattern of 4, these are the starts up to 96, so the scan goes on at 97.
        return nextCandidate(bytes, std::max(i, available - n + 1), stop);
    }
    for (;; ++i) {
        i = nextCandidate(bytes, i, stop);
        // Too few bytes are left to compare here, so the candidate is returned unchecked and the
        // matcher has to decide as more bytes come.
        if (i == stop || available - i < n)
            return i;
        if (matchesAt(bytes + i))
            return i;
    }
}

bool WordScan::matchesAt(const uint8_t* bytes) const
{
    const uint32_t n = matcher_.patternLength();
    const uint8_t* pattern = matcher_.patternBytes();
    uint32_t k = 0;
    if (foldCase_ && utf8_) {
        while (k < n) {
            uint8_t a = bytes[k];
            if (a < 0x80) {
                if (uint8_t(foldLetter(a)) != pattern[k])
                    return false;
                ++k;
            } else if (isUtf8PairLead(a) && k + 1 < n && isUtf8Trail(bytes[k + 1])) {
                uint8_t b = bytes[k + 1];
                // Folds the local copies, so the text itself is not changed. Both bytes are
                // compared because folding can alter the lead too.
                foldUtf8Pair(a, b);
                if (a != pattern[k] || b != pattern[k + 1])
                    return false;
                k += 2;
            } else {
                // A character that does not fold: as itself, a pair cut by
                // the pattern's end included.
                if (a != pattern[k])
                    return false;
                ++k;
            }
        }
        return true;
    }
    if (foldCase_) {
        while (k < n && foldByte(bytes[k]) == pattern[k])
            ++k;
    } else {
        while (k < n && bytes[k] == pattern[k])
            ++k;
    }
    return k == n;
}

void WordScan::before(uint8_t byte)
{
    if (!wholeWords_)
        return;
    // Each call overwrites the last, so the byte right before the range counts. For a range
    // starting at the c of concat, the n blocks the word and cat is not found.
    blocked_ = !isSeparator(byte);
}

// With whole words, the pattern cat and the text "cats cat ", the first t returns MATCHED, but the
// s drops that match and blocks the word. The second t returns MATCHED with start 5 and the space
// after it returns HIT. HIT does not set start, so the caller has to keep the value it got with
// MATCHED.
WordScan::Result WordScan::feed(uint8_t byte, uint32_t position, uint32_t& start)
{
    if (!wholeWords_)
        return matcher_.feedAt(byte, position, start) ? MATCHED : NONE;
    if (isSeparator(byte)) {
        matcher_.reset();
        blocked_ = false;
        if (pending_) {
            pending_ = false;
            return HIT;
        }
        return NONE;
    }
    if (pending_) {
        // The match is only the head of a longer word.
        pending_ = false;
        // The matcher reset itself on the match and would otherwise begin a new one in the middle
        // of this word.
        blocked_ = true;
    }
    if (blocked_)
        return NONE;
    if (matcher_.feedAt(byte, position, start)) {
        pending_ = true;
        return MATCHED;
    }
    return NONE;
}

} // namespace engine
