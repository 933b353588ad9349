// The streaming matcher of the text search: bytes go in one at a time and
// it says when the last one completes the pattern. A small ring keeps the
// bytes of the current candidate so that a mismatch can rescan them from the
// next start; with positions each buffered byte keeps its text position, for
// texts whose bytes are not contiguous in the document. Folding UTF-8 text
// folds whole characters: the lead byte of a two-byte character waits for
// its trail.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>
#include <memory>

namespace engine {

class SearchMatcher {
public:
    SearchMatcher();
    ~SearchMatcher();
    SearchMatcher(const SearchMatcher&) = delete;
    SearchMatcher& operator=(const SearchMatcher&) = delete;

    // False for an empty pattern or when the buffers cannot be had; the
    // matcher then keeps nothing and matches nothing. Without restart a
    // mismatch fails the matcher until the next reset.
    bool init(const foundation::ByteString& pattern, bool foldCase, bool withPositions, bool restart,
              bool utf8 = false);
    bool feed(uint8_t byte);
    // On a match, start is the position stored with the match's first byte.
    bool feedAt(uint8_t byte, uint32_t position, uint32_t& start);
    void reset();

    uint32_t patternLength() const { return length_; }
    // The pattern as compared: folded when folding.
    const uint8_t* patternBytes() const { return bytes_; }
    bool hasPositions() const { return positions_ != nullptr; }
    bool failed() const { return failed_; }
    // Bytes of the candidate matched so far.
    uint32_t matchedLength() const { return matched_; }
    // A lead byte waits for its trail.
    bool holding() const { return holding_; }

private:
    bool step(uint8_t byte, uint32_t position, uint32_t* start);
    bool push(uint8_t folded, uint32_t position, uint32_t* start);

    bool foldCase_ = false;
    bool restart_ = true;
    foundation::ByteString pattern_;
    const uint8_t* bytes_ = nullptr;
    std::unique_ptr<uint8_t[]> ring_;
    std::unique_ptr<uint32_t[]> positions_;
    uint32_t length_ = 0;
    uint32_t size_ = 0; // pattern length + 2
    uint32_t read_ = 0;
    uint32_t write_ = 0;
    uint32_t matched_ = 0;
    uint32_t candidate_ = 0;
    bool failed_ = false;
    bool utf8_ = false;
    bool holding_ = false;
    uint8_t held_ = 0;
    uint32_t heldAt_ = 0;
};

// The byte lower-cased by the ANSI table.
uint8_t foldByte(uint8_t byte);

// The lower-case partner of a Latin, Greek or Cyrillic capital (final sigma
// folds to sigma), for UTF-8 text: only partners whose UTF-8 form is as long
// as the letter's, so that folded text keeps its positions.
uint32_t foldLetter(uint32_t codePoint);

// A two-byte UTF-8 character folded in place; other pairs stay.
void foldUtf8Pair(uint8_t& lead, uint8_t& trail);

inline bool isUtf8PairLead(uint8_t byte) { return byte >= 0xC2 && byte <= 0xDF; }
inline bool isUtf8Trail(uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

// UTF-8 text folded character by character: ASCII letters and the
// two-byte letters of foldLetter.
void foldUtf8(uint8_t* bytes, uint32_t length);

} // namespace engine
