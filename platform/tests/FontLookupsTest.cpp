/*
 * Builds small layout tables in memory, byte by byte, and checks which glyphs addLookupStarts
 * collects from them. The inner builders make coverages and subtables, and tableOf sets one
 * subtable behind a script list, a feature list and a lookup list. The builders work out offsets
 * from the sizes of the parts, so the parts must be appended in the order their offsets were
 * written. A test hands over the bytes with a list of feature tags and compares the return value
 * and the glyph set. The last test checks GlyphSet::addRange by itself.
 */
#include "platform/gfx/FontLookups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace platform;

// Big-endian bytes.
struct Bytes {
    std::vector<uint8_t> b;
    // Keeps the low 16 bits and drops the rest, which lets u32 pass its upper half straight in.
    // Returning the object lets a table be written as one chain of fields.
    Bytes& u16(uint32_t v)
    {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& add(const Bytes& o)
    {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    size_t size() const { return b.size(); }
};

// Format 1, a plain glyph list: coverage({5, 9}) writes 1, 2, 5, 9, which is 8 bytes. Glyphs are
// written in the order given, so callers pass them ascending.
Bytes coverage(std::vector<uint16_t> glyphs)
{
    Bytes c;
    c.u16(1).u16(uint32_t(glyphs.size()));
    for (uint16_t g : glyphs)
        c.u16(g);
    return c;
}

// Format 2, ranges with both ends included. The third field of a range is the coverage index of
// its first glyph, a running total: 60-66, 128-130 and 200-200 get 0, 7 and 10.
Bytes ranges(std::vector<std::pair<uint16_t, uint16_t>> list)
{
    Bytes c;
    c.u16(2).u16(uint32_t(list.size()));
    uint32_t index = 0;
    for (auto [first, last] : list) {
        c.u16(first).u16(last).u16(index);
        index += last - first + 1u;
    }
    return c;
}

// A subtable whose format is followed by offsets to the coverages.
Bytes withCoverages(uint16_t format, std::vector<Bytes> coverages)
{
    Bytes s;
    s.u16(format);
    // The first coverage follows the format and one 16-bit offset per coverage. With
    // coverage({30}) and coverage({1, 2}) the offsets are 6 and 12, as the first coverage takes 6
    // bytes.
    size_t at = 2 + 2 * coverages.size();
    for (const Bytes& c : coverages) {
        s.u16(uint32_t(at));
        at += c.size();
    }
    for (const Bytes& c : coverages)
        s.add(c);
    return s;
}

// A chaining context of one backtrack and one input glyph coverage.
Bytes chainOf(const Bytes& backtrack, const Bytes& input)
{
    Bytes s;
    // Seven 16-bit fields come before the coverages: the format, a count and an offset for
    // backtrack and for input, then the zero counts of lookahead and of lookups to apply. With
    // coverage({1, 2}) as backtrack the input starts at 14 + 8 = 22.
    const uint32_t head = 14;
    s.u16(3).u16(1).u16(head).u16(1).u16(head + uint32_t(backtrack.size())).u16(0).u16(0);
    return s.add(backtrack).add(input);
}

// An extension wrapping a subtable of type inner.
Bytes extensionOf(uint16_t inner, const Bytes& subtable)
{
    Bytes s;
    // The offset counts from the start of the extension, whose own fields take 2 + 2 + 4 = 8
    // bytes.
    s.u16(1).u16(inner).u32(8);
    return s.add(subtable);
}

// A table with one script, one feature (tag; its language's required
// feature when required) and one lookup of one subtable.
Bytes tableOf(const char (&tag)[5], bool required, uint16_t lookupType, const Bytes& subtable,
              uint32_t version = 0x00010000)
{
    // Version 1.1 has one more 32-bit field in its header, so the three list offsets move on by 4.
    const bool variations = version == 0x00010001;
    const uint32_t base = variations ? 4 : 0;
    Bytes t;
    // The header takes 10 bytes, the script list with its script and language 20, and the feature
    // list with its feature 14, hence 10, 30 and 44. These numbers must change with any field
    // added below.
    t.u32(version).u16(10 + base).u16(30 + base).u16(44 + base);
    if (variations)
        t.u32(1); // an offset to feature variations (not read)
    t.u16(1).u32(fontTag("latn")).u16(8);           // script list
    t.u16(4).u16(0);                                // script: default language
    // 0xFFFF means no required feature. The feature is also listed as index 0 in both cases, so a
    // required one is reachable both ways.
    t.u16(0).u16(required ? 0 : 0xFFFF).u16(1).u16(0); // language
    t.u16(1).u32(fontTag(tag)).u16(8);              // feature list
    t.u16(0).u16(1).u16(0);                         // feature
    t.u16(1).u16(4);                                // lookup list
    t.u16(lookupType).u16(0).u16(1).u16(8);         // lookup
    return t.add(subtable);
}

std::string startsOf(const GlyphSet& set)
{
    std::string out;
    // The counter is wider than a glyph number, since a 16-bit one would wrap to 0 and never reach
    // 65536.
    for (uint32_t g = 0; g < 65536; ++g)
        if (set.has(uint16_t(g)))
            out += (out.empty() ? "" : " ") + std::to_string(g);
    return out;
}

TEST(FontLookups, LookupsStartAtTheirFirstCoverageOnly)
{
    const Bytes single = withCoverages(1, {coverage({5, 9})});
    struct Case {
        const char* what;
        Bytes table;
        bool positioning;
        bool read;
        const char* starts;
    } cases[] = {
        {"ligature", tableOf("liga", false, 4, withCoverages(1, {coverage({70})})), false, true, "70"},
        {"ranges", tableOf("ccmp", false, 1, withCoverages(1, {ranges({{60, 66}, {128, 130}, {200, 200}})})),
         false, true, "60 61 62 63 64 65 66 128 129 130 200"},
        {"a feature not applied", tableOf("smcp", false, 1, single), false, true, ""},
        {"the required feature, whatever its tag", tableOf("smcp", true, 1, single), false, true, "5 9"},
        {"chain: its input, not its backtrack", tableOf("calt", false, 6, chainOf(coverage({1, 2}), coverage({3}))),
         false, true, "3"},
        {"chain by rule sets", tableOf("calt", false, 6, withCoverages(1, {coverage({4})})), false, true, "4"},
        {"context", tableOf("calt", false, 5, Bytes().u16(3).u16(1).u16(0).u16(8).add(coverage({8}))), false, true,
         "8"},
        {"extension", tableOf("liga", false, 7, extensionOf(1, single)), false, true, "5 9"},
        {"pair positioning", tableOf("kern", false, 2, single), true, true, ""},
        {"mark to base: the mark", tableOf("mark", false, 4, withCoverages(1, {coverage({30}), coverage({1, 2})})),
         true, true, "30"},
        {"positioning extension", tableOf("mark", false, 9, extensionOf(6, single)), true, true, "5 9"},
        {"a substitution type unknown", tableOf("liga", false, 9, single), false, false, ""},
        {"an extension in an extension", tableOf("liga", false, 7, extensionOf(7, extensionOf(1, single))), false,
         false, ""},
        {"a coverage format unknown", tableOf("liga", false, 1, withCoverages(1, {Bytes().u16(3).u16(0)})), false,
         false, ""},
        {"features that vary", tableOf("liga", false, 1, single, 0x00010001), false, false, ""},
        {"a version unknown", tableOf("liga", false, 1, single, 0x00020000), false, false, ""},
    };
    for (const Case& c : cases) {
        // "smcp" is left out on purpose: its lookup may count only when the language requires the
        // feature.
        const uint32_t tags[] = {fontTag("liga"), fontTag("ccmp"), fontTag("calt"), fontTag("mark")};
        GlyphSet starts;
        // The positioning flag decides how lookup types are numbered: type 9 is an extension when
        // positioning and unknown when substituting.
        EXPECT_EQ(addLookupStarts(c.table.b.data(), c.table.size(), c.positioning, tags, 4, starts), c.read)
            << c.what;
        if (c.read) {
            EXPECT_EQ(startsOf(starts), c.starts) << c.what;
        }
    }
}

TEST(FontLookups, TablesCutShortAreNotRead)
{
    const Bytes whole = tableOf("liga", false, 6, chainOf(coverage({1}), coverage({2, 3})));
    const uint32_t tags[] = {fontTag("liga")};
    GlyphSet starts;
    ASSERT_TRUE(addLookupStarts(whole.b.data(), whole.size(), false, tags, 1, starts));
    // The table is 84 bytes: 56 up to the subtable, 14 of chain fields, then coverages of 6 and 8.
    // Its last two bytes are glyph 3 of the input, so even a cut of one byte removes something the
    // lookup needs.
    for (size_t size = 1; size < whole.size(); ++size) {
        GlyphSet cut;
        EXPECT_FALSE(addLookupStarts(whole.b.data(), size, false, tags, 1, cut)) << size;
    }
    GlyphSet none;
    // No table at all counts as read and adds nothing, unlike a table that is cut short.
    EXPECT_TRUE(addLookupStarts(nullptr, 0, false, tags, 1, none));
    EXPECT_EQ(startsOf(none), "");
}

TEST(FontLookups, RangesFillEveryGlyphBetweenTheirEnds)
{
    // The ends lie on and beside multiples of 64 and at both limits of the 16-bit glyph range;
    // 60-200 also spans whole blocks of 64.
    const std::pair<uint16_t, uint16_t> cases[] = {{0, 0}, {0, 63}, {1, 64}, {63, 64}, {60, 200}, {65000, 65535}};
    for (auto [first, last] : cases) {
        GlyphSet set;
        set.addRange(first, last);
        uint32_t count = 0;
        for (uint32_t g = 0; g < 65536; ++g)
            count += set.has(uint16_t(g));
        EXPECT_EQ(count, last - first + 1u) << first << "-" << last;
        EXPECT_TRUE(set.has(first) && set.has(last));
        // The tests on first and last keep the neighbour from wrapping round to the other end of
        // the glyph range.
        EXPECT_FALSE(first > 0 && set.has(uint16_t(first - 1)));
        EXPECT_FALSE(last < 65535 && set.has(uint16_t(last + 1)));
    }
}

} // namespace
