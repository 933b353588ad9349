// The characters of one word with their offsets and widths, and the cut
// points the hyphenation rules find in it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>

namespace engine {

// Plain data: a list fills its entries in place without clearing them first.
struct CharMetrics {
    int32_t x;     // left edge, from the start of the word
    int32_t width;
    uint16_t value; // a byte, or lead << 8 | trail
    uint8_t breakAfter;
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
    // measure is any callable taking (bytes, length): the hot loop calls it
    // directly, not through a std::function.
    template <class Measure>
    int32_t of(const char* byte, const Measure& measure)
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

    void clear()
    {
        size_ = 0;
        flagged_ = false;
        ordered_ = true;
    }
    uint32_t size() const { return size_; }
    const CharMetrics& operator[](uint32_t i) const { return entries_[i]; }
    // An entry handed out to be changed may be given a flag, or another
    // width.
    CharMetrics& operator[](uint32_t i)
    {
        flagged_ = true;
        ordered_ = false;
        return entries_[i];
    }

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
    // nor 65001), where nothing can fail; measure as for ByteWidths::of.
    template <class ByteMeasure>
    void addBytes(const char* text, uint32_t length, ByteWidths& widths, const ByteMeasure& measure,
                  int32_t room = INT32_MAX);
    bool isPastRoom(int32_t room) const { return size_ > LOOKAHEAD && entries_[size_ - 1 - LOOKAHEAD].x >= room; }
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
    // How many entries from the first have their right edge below limit
    // (the ones before the first that does not).
    uint32_t countBelow(int64_t limit) const;
    void clearFlags();

    // Empties a list kept for reuse, giving back storage that an unusually
    // long word made it take.
    void clearForReuse();

private:
    // Double-byte characters take the class of their low byte.
    int32_t letterClass(uint32_t i) const;
    uint16_t lower(uint32_t i) const;
    // Room for count more entries, the ones held kept.
    void reserveMore(uint32_t count);
    int32_t endX() const { return size_ ? entries_[size_ - 1].x + entries_[size_ - 1].width : 0; }

    std::unique_ptr<CharMetrics[]> entries_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    // False while no entry can hold a flag: clearing them is then nothing.
    bool flagged_ = false;
    // True while no width is negative: the right edges then only grow, and
    // the ones below a limit are found by halving.
    bool ordered_ = true;
};

template <class ByteMeasure>
void CharMetricsList::addBytes(const char* text, uint32_t length, ByteWidths& widths, const ByteMeasure& measure,
                               int32_t room)
{
    // A block at a time, at most one entry a byte: a long word stops past
    // the room. The test at the top of the loop is isPastRoom.
    uint32_t i = 0;
    while (i < length) {
        const uint32_t block = std::min<uint32_t>(length - i, 2 * LOOKAHEAD);
        reserveMore(block);
        CharMetrics* const at = entries_.get();
        const uint32_t end = size_ + block;
        // The bytes are read through a pointer that the stores cannot
        // change, so they need not be read again after each store.
        const uint8_t* __restrict bytes = reinterpret_cast<const uint8_t*>(text) + i;
        const uint32_t start = size_;
        int32_t x = endX();
        int32_t least = 0;
        auto fill = [&](uint32_t n) {
            const int32_t width = widths.of(reinterpret_cast<const char*>(bytes) + (n - start), measure);
            at[n] = CharMetrics{x, width, bytes[n - start], 0};
            x += width;
            least = std::min(least, width);
        };
        // No list of LOOKAHEAD entries or fewer is past any room.
        uint32_t n = start;
        for (const uint32_t unchecked = std::min(end, LOOKAHEAD + 1); n < unchecked; ++n)
            fill(n);
        for (; n < end && at[n - 1 - LOOKAHEAD].x < room; ++n)
            fill(n);
        if (least < 0)
            ordered_ = false;
        i += n - start;
        size_ = n;
        if (n < end)
            return;
    }
}

} // namespace engine
