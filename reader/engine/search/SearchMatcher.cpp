/*
 * Folds letters to lower case and matches a stream of bytes against one pattern. init folds the
 * pattern once, so that afterwards only the text needs folding. feed and feedAt both go through
 * step, which folds the byte, to push, which stores it in the ring and compares. read_, write_ and
 * candidate_ are indexes into that same ring, and reset sets them back to 0 after a match. Until
 * init has succeeded no byte can match.
 */
#include "reader/engine/search/SearchMatcher.h"

#include "foundation/text/CharTables.h"

#include <new>

namespace engine {

uint8_t foldByte(uint8_t byte)
{
    // A lower-case form that does not fit in one byte cannot be stored back, so such a byte stays
    // as it is.
    uint16_t lower = foundation::charToLower(byte);
    return lower < 256 ? uint8_t(lower) : byte;
}

uint32_t foldLetter(uint32_t c)
{
    auto evenUpper = [c](uint32_t first, uint32_t last) { return c >= first && c <= last && (c & 1) == 0; };
    auto oddUpper = [c](uint32_t first, uint32_t last) { return c >= first && c <= last && (c & 1) == 1; };
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c < 0x100)
        return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? c + 0x20 : c;
    // Capitals and small letters alternate here, but the parity of the capitals changes between
    // the runs: 0x100 goes to 0x101, while 0x139 goes to 0x13A.
    if (c < 0x180) {
        // U+0130 lower-cases to ASCII 'i', one byte shorter: it stays.
        if (evenUpper(0x100, 0x12F) || evenUpper(0x132, 0x137) || oddUpper(0x139, 0x148) ||
            evenUpper(0x14A, 0x177) || oddUpper(0x179, 0x17E))
            return c + 1;
        return c == 0x178 ? 0xFF : c;
    }
    if (c < 0x250) {
        switch (c) {
        case 0x182: case 0x184: case 0x187: case 0x18B: case 0x191: case 0x198: case 0x1A0: case 0x1A2:
        case 0x1A4: case 0x1A7: case 0x1AC: case 0x1AF: case 0x1B3: case 0x1B5: case 0x1B8: case 0x1BC:
        case 0x1F4:
            return c + 1;
        // The title-case form in the middle folds like the capital: 0x1C4 and 0x1C5 both give
        // 0x1C6.
        case 0x1C4: case 0x1C5: return 0x1C6;
        case 0x1C7: case 0x1C8: return 0x1C9;
        case 0x1CA: case 0x1CB: return 0x1CC;
        case 0x1F1: case 0x1F2: return 0x1F3;
        default: break;
        }
        if (oddUpper(0x1CD, 0x1DC) || evenUpper(0x1DE, 0x1EF) || evenUpper(0x1F8, 0x21F) ||
            evenUpper(0x222, 0x233) || evenUpper(0x246, 0x24F))
            return c + 1;
        return c;
    }
    if (c >= 0x370 && c < 0x400) {
        if (c == 0x386)
            return 0x3AC;
        if (c >= 0x388 && c <= 0x38A)
            return c + 0x25;
        if (c == 0x38C)
            return 0x3CC;
        if (c == 0x38E || c == 0x38F)
            return c + 0x3F;
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
            return c + 0x20;
        if (c == 0x3C2)
            return 0x3C3;
        return evenUpper(0x3D8, 0x3EF) ? c + 1 : c;
    }
    if (c >= 0x400 && c < 0x530) {
        // The first sixteen capitals have their partners 0x50 further up, the next ones 0x20:
        // 0x401 gives 0x451, but 0x410 gives 0x430.
        if (c < 0x410)
            return c + 0x50;
        if (c < 0x430)
            return c + 0x20;
        if (c == 0x4C0)
            return 0x4CF;
        if (evenUpper(0x460, 0x481) || evenUpper(0x48A, 0x4BF) || oddUpper(0x4C1, 0x4CE) || evenUpper(0x4D0, 0x52F))
            return c + 1;
    }
    return c;
}

void foldUtf8Pair(uint8_t& lead, uint8_t& trail)
{
    if (!isUtf8PairLead(lead) || !isUtf8Trail(trail))
        return;
    // Five bits of the lead and six of the trail make the code point. D0 A0 is 0x420, folds to
    // 0x440 and goes back as D1 80, so the lead can change as well as the trail.
    const uint32_t c = uint32_t(lead & 0x1F) << 6 | uint32_t(trail & 0x3F);
    const uint32_t f = foldLetter(c);
    lead = uint8_t(0xC0 | (f >> 6));
    trail = uint8_t(0x80 | (f & 0x3F));
}

void foldUtf8(uint8_t* bytes, uint32_t length)
{
    // Bytes of longer characters pass both tests untouched; their trails lie below 0xC2 and cannot
    // be taken for the lead of a pair.
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] < 0x80) {
            bytes[i] = uint8_t(foldLetter(bytes[i]));
        } else if (i + 1 < length && isUtf8PairLead(bytes[i]) && isUtf8Trail(bytes[i + 1])) {
            foldUtf8Pair(bytes[i], bytes[i + 1]);
            ++i;
        }
    }
}

SearchMatcher::SearchMatcher() = default;
SearchMatcher::~SearchMatcher() = default;

bool SearchMatcher::init(const foundation::ByteString& pattern, bool foldCase, bool withPositions, bool restart,
                         bool utf8)
{
    // Everything is dropped before the first check, so a failed init leaves length_ at 0 and push
    // refuses the bytes.
    ring_.reset();
    positions_.reset();
    pattern_.release();
    bytes_ = nullptr;
    length_ = size_ = 0;
    reset();
    uint32_t n = pattern.length();
    // The upper bound keeps n + 2 from wrapping.
    if (n == 0 || n > 0xFFFFFFF0u)
        return false;
    foundation::ByteString copy;
    if (!copy.appendBytes(pattern.data(), n))
        return false;
    if (foldCase && utf8) {
        uint8_t* w = nullptr;
        if (!copy.writableRange(&w, 0, n))
            return false;
        foldUtf8(w, n);
    } else if (foldCase && !copy.toLower()) {
        return false;
    }
    std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[n + 2]);
    if (!ring)
        return false;
    std::unique_ptr<uint32_t[]> positions;
    if (withPositions) {
        positions.reset(new (std::nothrow) uint32_t[n + 2]);
        if (!positions)
            return false;
    }
    pattern_ = copy;
    // Taken from the member, because the local copy is gone once init returns.
    bytes_ = pattern_.data();
    ring_ = std::move(ring);
    positions_ = std::move(positions);
    length_ = n;
    size_ = n + 2;
    foldCase_ = foldCase;
    utf8_ = utf8;
    restart_ = restart;
    return true;
}

void SearchMatcher::reset()
{
    read_ = write_ = matched_ = candidate_ = 0;
    failed_ = false;
    holding_ = false;
}

bool SearchMatcher::feed(uint8_t byte) { return step(byte, 0, nullptr); }

bool SearchMatcher::feedAt(uint8_t byte, uint32_t position, uint32_t& start) { return step(byte, position, &start); }

bool SearchMatcher::step(uint8_t byte, uint32_t position, uint32_t* start)
{
    if (!foldCase_ || !utf8_)
        return push(foldCase_ ? foldByte(byte) : byte, position, start);
    bool matched = false;
    uint32_t first = 0;
    // One call may push two bytes but can report only one match, so the first one is kept.
    auto pushOne = [&](uint8_t folded, uint32_t at) {
        uint32_t s = 0;
        if (push(folded, at, &s) && !matched) {
            matched = true;
            first = s;
        }
    };
    if (holding_) {
        holding_ = false;
        uint8_t lead = held_;
        if (isUtf8Trail(byte)) {
            uint8_t trail = byte;
            foldUtf8Pair(lead, trail);
            pushOne(lead, heldAt_);
            pushOne(trail, position);
            if (matched && start)
                *start = first;
            return matched;
        }
        // The held byte got no trail: it goes in unfolded under its own position, and the new byte
        // is then judged afresh and may be held in turn.
        pushOne(lead, heldAt_);
    }
    if (isUtf8PairLead(byte)) {
        holding_ = true;
        held_ = byte;
        heldAt_ = position;
    } else {
        pushOne(byte < 0x80 ? uint8_t(foldLetter(byte)) : byte, position);
    }
    if (matched && start)
        *start = first;
    return matched;
}

bool SearchMatcher::push(uint8_t folded, uint32_t position, uint32_t* start)
{
    if (failed_ || length_ == 0)
        return false;
    // The ring holds at most length_ - 1 matched bytes and this one, so with two spare slots
    // write_ never runs into the candidate, and read_ == write_ means that nothing is left to
    // compare.
    ring_[write_] = folded;
    if (positions_)
        positions_[write_] = position;
    write_ = write_ + 1 == size_ ? 0 : write_ + 1;
    while (read_ != write_) {
        uint8_t b = ring_[read_];
        read_ = read_ + 1 == size_ ? 0 : read_ + 1;
        if (b == bytes_[matched_]) {
            if (++matched_ == length_) {
                // Must be read before reset clears candidate_. Without stored positions the bytes
                // count as contiguous: a three-byte match ending at 7 starts at 5.
                if (start)
                    *start = positions_ ? positions_[candidate_] : position + 1 - length_;
                reset();
                return true;
            }
            continue;
        }
        if (!restart_) {
            failed_ = true;
            return false;
        }
        // Scan the buffered bytes again from the next start.
        matched_ = 0;
        // With pattern aab and text aaab the third a fails against b; the rescan from index 1
        // matches two bytes again, and the b then completes a match starting at 1.
        candidate_ = candidate_ + 1 == size_ ? 0 : candidate_ + 1;
        read_ = candidate_;
    }
    return false;
}

} // namespace engine
