/*
 * Walks the bytes of a glyph substitution or positioning table and collects the glyphs at which
 * its lookups can begin. addLookupStarts marks the features that apply, follows each to its
 * lookups, and hands every subtable to addSubtableStarts, which finds the coverage to read and
 * lets addCoverage put its glyphs into the caller's set. One Reader is passed through the whole
 * walk: its bad flag, once set, stays set, ends the loops and becomes the false result, so the
 * helpers return nothing themselves.
 */
#include "platform/gfx/FontLookups.h"

#include <algorithm>

namespace platform {

// Single bits are set up to the next multiple of 64, then whole words, then the remaining bits.
// For 70..200 that is 70..127 bit by bit, word 2 (128..191) at once, and 192..200 bit by bit.
void GlyphSet::addRange(uint16_t first, uint16_t last)
{
    if (last < first)
        return;
    // The counter is 32 bits wide because a 16-bit one would wrap to 0 after 65535 and never pass
    // a last of 65535.
    for (uint32_t g = first; g <= last && (g & 63) != 0; ++g)
        add(uint16_t(g));
    // Rounds first up to a multiple of 64, where the loop above stopped unless it reached last
    // before that. For 70..75 this gives 128, so neither loop below runs.
    uint32_t g = (uint32_t(first) + 63) & ~63u;
    for (; g + 63 <= last; g += 64)
        words_[g >> 6] = ~uint64_t(0);
    for (; g <= last; ++g)
        add(uint16_t(g));
}

namespace {

// Bounds-checked big-endian reads; a read past the end marks the table bad.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint16_t u16(size_t at)
    {
        // Subtracting only after at is known to be within the size keeps the test from wrapping,
        // as at + 2 could for a huge at.
        if (at > size_ || size_ - at < 2) {
            bad = true;
            return 0;
        }
        return uint16_t(data_[at] << 8 | data_[at + 1]);
    }
    uint32_t u32(size_t at) { return uint32_t(u16(at)) << 16 | u16(at + 2); }
    // The offset stored at "at", from base; bad when it leaves the table.
    size_t offset16(size_t base, size_t at) { return checked(base + u16(at)); }
    size_t offset32(size_t base, size_t at) { return checked(base + u32(at)); }
    // One unit of work; bad once the budget is spent.
    bool spend(size_t units)
    {
        // Emptying the budget makes each later request for one unit or more fail too.
        if (units > budget_) {
            bad = true;
            budget_ = 0;
            return false;
        }
        budget_ -= units;
        return true;
    }
    bool bad = false;

private:
    size_t checked(size_t at)
    {
        if (at >= size_)
            bad = true;
        // Once the table is bad, offsets come back as 0, so a caller that goes on before testing
        // the flag still reads through the bounds check.
        return bad ? 0 : at;
    }
    const uint8_t* data_;
    size_t size_;
    // Coverage entries, records and subtables read: far beyond any real
    // font's tables, small enough that a hostile table costs little.
    size_t budget_ = size_t(1) << 22;
};

void addCoverage(Reader& r, size_t at, GlyphSet& starts)
{
    const uint16_t format = r.u16(at);
    const uint16_t count = r.u16(at + 2);
    // The extra unit charges for the header, so that many empty coverages also use up the budget.
    if (r.bad || !r.spend(count + 1u))
        return;
    if (format == 1) {
        for (uint32_t i = 0; i < count && !r.bad; ++i)
            starts.add(r.u16(at + 4 + 2 * i));
    } else if (format == 2) {
        for (uint32_t i = 0; i < count && !r.bad; ++i) {
            // A range record is 6 bytes: first glyph, last glyph and a coverage index that is not
            // needed here. Record 2 begins at at + 16.
            const size_t range = at + 4 + 6 * size_t(i);
            const uint16_t first = r.u16(range);
            const uint16_t last = r.u16(range + 2);
            if (!r.bad)
                starts.addRange(first, last);
        }
    } else {
        r.bad = true;
    }
}

// A context (chain: with backtrack) subtable's starting glyphs.
void addContextStarts(Reader& r, size_t at, bool chain, GlyphSet& starts)
{
    const uint16_t format = r.u16(at);
    if (format == 1 || format == 2) {
        addCoverage(r, r.offset16(at, at + 2), starts);
    } else if (format == 3 && !chain) {
        // Glyph count, lookup count, then the coverages: the first is where it starts.
        if (r.u16(at + 2) == 0)
            r.bad = true;
        else
            addCoverage(r, r.offset16(at, at + 6), starts);
    } else if (format == 3) {
        // The backtrack coverages come before the input ones and are skipped, because a match
        // begins at the first input glyph. With 2 backtrack offsets the input count is at at + 8
        // and the first input coverage's offset at at + 10.
        const size_t backtrack = r.u16(at + 2);
        const size_t input = at + 4 + 2 * backtrack;
        // A rule with no input glyph has no starting point to record, so the table counts as
        // malformed.
        if (r.u16(input) == 0)
            r.bad = true;
        else
            addCoverage(r, r.offset16(at, input + 2), starts);
    } else {
        r.bad = true;
    }
}

constexpr uint16_t GSUB_CONTEXT = 5, GSUB_CHAIN = 6, GSUB_EXTENSION = 7, GSUB_REVERSE_CHAIN = 8;
constexpr uint16_t GPOS_MARK_TO_MARK = 6, GPOS_CONTEXT = 7, GPOS_CHAIN = 8,
                   GPOS_EXTENSION = 9;

// Lookups that a context calls are not followed: they run after the context has matched, and the
// glyph where that match begins is recorded already.
void addSubtableStarts(Reader& r, size_t at, uint16_t type, bool positioning, bool inExtension, GlyphSet& starts)
{
    if (!r.spend(1))
        return;
    const uint16_t extension = positioning ? GPOS_EXTENSION : GSUB_EXTENSION;
    if (type == extension) {
        // An extension inside an extension is refused, which also bounds the recursion to one
        // further call.
        if (inExtension || r.u16(at) != 1) {
            r.bad = true;
            return;
        }
        const uint16_t inner = r.u16(at + 2);
        // The 32-bit offset counts from the extension subtable itself, not from the lookup.
        addSubtableStarts(r, r.offset32(at, at + 4), inner, positioning, true, starts);
        return;
    }
    if (positioning) {
        // A mark's lookups start at the mark, not at what it attaches to.
        if (type >= 1 && type <= GPOS_MARK_TO_MARK) {
            addCoverage(r, r.offset16(at, at + 2), starts);
        } else if (type == GPOS_CONTEXT || type == GPOS_CHAIN) {
            addContextStarts(r, at, type == GPOS_CHAIN, starts);
        } else {
            r.bad = true;
        }
        return;
    }
    if ((type >= 1 && type < GSUB_CONTEXT) || type == GSUB_REVERSE_CHAIN)
        addCoverage(r, r.offset16(at, at + 2), starts);
    else if (type == GSUB_CONTEXT || type == GSUB_CHAIN)
        addContextStarts(r, at, type == GSUB_CHAIN, starts);
    else
        r.bad = true;
}

} // namespace

bool addLookupStarts(const uint8_t* table, size_t size, bool positioning, const uint32_t* tags, size_t tagCount,
                     GlyphSet& starts)
{
    if (size == 0)
        return true;
    Reader r(table, size);
    const uint32_t version = r.u32(0);
    // The version is read as one number, major in the high half: 1.0 and 1.1 are accepted. In 1.1
    // a 32-bit offset to the feature variations follows the three 16-bit offsets, at byte 10.
    if (version != 0x00010000 && version != 0x00010001)
        return false;
    // Features that vary with the font's axes could bring other lookups.
    if (version == 0x00010001 && r.u32(10) != 0)
        return false;
    const size_t scripts = r.offset16(0, 4);
    const size_t features = r.offset16(0, 6);
    const size_t lookups = r.offset16(0, 8);
    if (r.bad)
        return false;

    const uint16_t featureCount = r.u16(features);
    // Indexed by position in the feature list, because several entries may carry the same tag, one
    // for each script or language.
    std::vector<bool> applied(featureCount, false);
    for (uint32_t i = 0; i < featureCount && !r.bad; ++i) {
        const uint32_t tag = r.u32(features + 2 + 6 * size_t(i));
        applied[i] = std::find(tags, tags + tagCount, tag) != tags + tagCount;
    }
    // Each language's required feature applies whatever is asked.
    auto require = [&](size_t langSys) {
        const uint16_t required = r.u16(langSys + 2);
        if (required == 0xFFFF)
            return;
        // The index comes from the table and must be checked before it is used on the vector.
        if (required >= featureCount)
            r.bad = true;
        else
            applied[required] = true;
    };
    const uint16_t scriptCount = r.u16(scripts);
    for (uint32_t s = 0; s < scriptCount && !r.bad && r.spend(1); ++s) {
        const size_t script = r.offset16(scripts, scripts + 2 + 6 * size_t(s) + 4);
        // Offset 0 means that the script has no default language; followed, it would read the
        // script table itself as a language.
        if (r.u16(script) != 0)
            require(r.offset16(script, script));
        const uint16_t languages = r.u16(script + 2);
        for (uint32_t l = 0; l < languages && !r.bad && r.spend(1); ++l)
            require(r.offset16(script, script + 4 + 6 * size_t(l) + 4));
    }

    const uint16_t lookupCount = r.u16(lookups);
    // Features often share lookups; each lookup is read once, however many features name it.
    std::vector<bool> read(lookupCount, false);
    for (uint32_t f = 0; f < featureCount && !r.bad; ++f) {
        if (!applied[f])
            continue;
        const size_t feature = r.offset16(features, features + 2 + 6 * size_t(f) + 4);
        const uint16_t indexCount = r.u16(feature + 2);
        for (uint32_t k = 0; k < indexCount && !r.bad && r.spend(1); ++k) {
            const uint16_t index = r.u16(feature + 4 + 2 * size_t(k));
            if (index >= lookupCount) {
                r.bad = true;
                break;
            }
            if (read[index])
                continue;
            read[index] = true;
            const size_t lookup = r.offset16(lookups, lookups + 2 + 2 * size_t(index));
            const uint16_t type = r.u16(lookup);
            const uint16_t subtables = r.u16(lookup + 4);
            for (uint32_t t = 0; t < subtables && !r.bad; ++t)
                addSubtableStarts(r, r.offset16(lookup, lookup + 6 + 2 * size_t(t)), type, positioning, false,
                                  starts);
        }
    }
    // When this is false, starts may hold part of the table's glyphs and says nothing about the
    // others.
    return !r.bad;
}

} // namespace platform
