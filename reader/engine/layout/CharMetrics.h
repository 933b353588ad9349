// The characters of one word with their offsets and widths, and the cut
// points the hyphenation rules find in it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace engine {

struct CharMetrics {
    int32_t x = 0;     // left edge, from the start of the word
    int32_t width = 0;
    uint16_t value = 0; // a byte, or lead << 8 | trail
    uint8_t breakAfter = 0;
};

// Hyphenation modes 1 and 2 cut at syllables; mode 3 cuts without drawing
// a hyphen.
constexpr int32_t HYPHENATE_NO_MARK = 3;

// The character at bytes in the code page: its byte count and its value for
// the letter tables (a byte; lead << 8 | trail in the double-byte pages; in
// 65001 the 1252 byte of the character, '?' for one 1252 lacks). An
// unfinished or broken 65001 sequence counts as one byte. False when a
// double-byte lead byte lacks its trail byte.
bool nextCharacter(int32_t codePage, const uint8_t* bytes, uint32_t available, int32_t& width, uint32_t& value);

// The width of one character given as its bytes.
using CharMeasure = std::function<int32_t(const char* bytes, uint32_t length)>;

// The widths of single bytes in one font, each measured when first met: a
// word's characters repeat, and a long word is measured one by one.
class ByteWidths {
public:
    ByteWidths() { forget(); }
    void forget() { std::fill(std::begin(width_), std::end(width_), -1); }
    int32_t of(const char* byte, const CharMeasure& measure)
    {
        int32_t& width = width_[static_cast<uint8_t>(*byte)];
        if (width < 0)
            width = measure(byte, 1);
        return width;
    }

private:
    int32_t width_[256];
};

class CharMetricsList {
public:
    using Measure = CharMeasure;

    void clear() { entries_.clear(); }
    uint32_t size() const { return static_cast<uint32_t>(entries_.size()); }
    const CharMetrics& operator[](uint32_t i) const { return entries_[i]; }
    CharMetrics& operator[](uint32_t i) { return entries_[i]; }

    // A cut lies within the room of the line, so of a word wider than that
    // only this many characters past the room are kept: cutting a long word
    // line by line stays linear in its length.
    static constexpr uint32_t LOOKAHEAD = 256;

    // Appends the characters of a run of text, decoded through the code
    // page, until LOOKAHEAD of them lie past room; false when a lead byte
    // lacks its trail byte.
    bool addText(const char* text, uint32_t length, int32_t codePage, const Measure& measure,
                 int32_t room = INT32_MAX);
    // The same in a code page of one byte a character (neither double-byte
    // nor 65001), where nothing can fail.
    void addBytes(const char* text, uint32_t length, ByteWidths& widths, const Measure& measure,
                  int32_t room = INT32_MAX);
    bool isPastRoom(int32_t room) const
    {
        return entries_.size() > LOOKAHEAD && entries_[entries_.size() - 1 - LOOKAHEAD].x >= room;
    }
    void add(int32_t width, uint16_t value);

    // The cut after the first hyphen (not the word's first character) that
    // lies below width; -1 when there is none.
    int32_t findExplicitHyphen(int32_t width);
    // Flags the cuts between syllables; false when none remains.
    bool markSyllables(int32_t mode);
    // The syllable boundary before end (a cut before the returned index);
    // false when no vowel lies before end.
    bool previousBoundary(uint32_t end, bool mark, uint32_t& boundary);
    // The last flagged entry whose right edge plus the hyphen stays below
    // width; -1 when there is none.
    int32_t lastCutWithin(int32_t width, int32_t hyphenWidth) const;
    void clearFlags();

private:
    int32_t letterClass(uint32_t i) const;
    uint16_t lower(uint32_t i) const;

    std::vector<CharMetrics> entries_;
};

} // namespace engine
