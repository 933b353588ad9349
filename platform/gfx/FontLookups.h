// Which glyphs a font's substitution or positioning table (the bytes of a
// GSUB or GPOS table) may act on. Every lookup starts at a glyph of its
// first coverage, so a text none of whose glyphs starts a lookup of the
// features applied is shaped to the glyphs and advances of its characters
// one by one: its width is the sum of theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// One bit per glyph id.
class GlyphSet {
public:
    GlyphSet() : words_(WORDS, 0) {}
    bool has(uint16_t glyph) const { return (words_[glyph >> 6] >> (glyph & 63)) & 1; }
    void add(uint16_t glyph) { words_[glyph >> 6] |= uint64_t(1) << (glyph & 63); }
    // first..last, both included (nothing when last < first).
    void addRange(uint16_t first, uint16_t last);

private:
    static constexpr size_t WORDS = 65536 / 64;
    std::vector<uint64_t> words_;
};

// OpenType feature tags as 32-bit numbers, first letter highest.
constexpr uint32_t fontTag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// Adds to starts every glyph at which a lookup of the table may begin: the
// lookups of the features whose tags are given (in any script and
// language) and of every language's required feature. positioning tells a
// GPOS table from a GSUB one. False when the table is malformed, of a kind
// not known here, varies its features, or is too large to read in bounded
// time: then any glyph may be acted on. An empty table acts on nothing.
bool addLookupStarts(const uint8_t* table, size_t size, bool positioning, const uint32_t* tags, size_t tagCount,
                     GlyphSet& starts);

} // namespace platform
