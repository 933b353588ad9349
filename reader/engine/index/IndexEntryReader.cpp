// Walking the tags of an index entry. The whole layout of the entry is
// worked out once at selection (every varint checked against the record),
// so later reads only look up ranges of the copied bytes.
#include "reader/engine/index/IndexEntryReader.h"

#include <algorithm>
#include <bit>

namespace engine {

namespace {

// Values scanned per bisection step are no longer worth halving below this.
constexpr uint32_t BISECT_MIN_BYTES = 40;

// Moves p past n varints that must end before end.
bool skipVarints(const uint8_t*& p, const uint8_t* end, uint32_t n)
{
    uint32_t v;
    for (uint32_t i = 0; i < n; ++i)
        if (!readForwardVarint(p, end, v))
            return false;
    return true;
}

// Visits the tags in TAGX order with their control byte (an end-flag entry
// moves to the next one) until visit answers false or the bytes run out.
template <class Visit>
void walkTags(const TagxTable& tagx, const uint8_t* controls, Visit visit)
{
    uint32_t control = 0;
    for (const TagxEntry& e : tagx.entries) {
        if (control >= tagx.controlBytes)
            return;
        if (e.endFlag) {
            ++control;
            continue;
        }
        if (!visit(e, controls[control]))
            return;
    }
}

} // namespace

IndexEntryReader::IndexEntryReader(DictionaryIndex& index) : index_(index)
{
    if (index.isOpen()) {
        tagx_ = parseTagxTable(index.master());
        valid_ = tagx_.valid;
    }
}

bool IndexEntryReader::select(const IndexPosition& position)
{
    selected_ = false;
    entry_.clear();
    tags_.clear();
    tagStart_ = read_ = tagEnd_ = 0;
    const uint8_t *key, *after, *end;
    uint32_t keyLength;
    if (!valid_ || !index_.entryBytes(position, key, keyLength, after, end))
        return true;
    if (uint64_t(end - after) < tagx_.controlBytes)
        return true;
    const uint8_t* controls = after;
    const uint8_t* p = after + tagx_.controlBytes;

    // One length varint for each multi-bit field whose bits are all set.
    std::vector<uint32_t> lengths;
    bool damaged = false;
    walkTags(tagx_, controls, [&](const TagxEntry& e, uint8_t control) {
        uint32_t n;
        if (std::popcount(e.mask) < 2 || (control & e.mask) != e.mask)
            return true;
        damaged = !readForwardVarint(p, end, n);
        lengths.push_back(n);
        return !damaged;
    });
    size_t nextLength = 0;
    walkTags(tagx_, controls, [&](const TagxEntry& e, uint8_t control) {
        const uint8_t bits = control & e.mask;
        if (bits == 0 || damaged)
            return !damaged;
        const uint8_t* start = p;
        if (std::popcount(e.mask) == 1) {
            damaged = !skipVarints(p, end, e.valuesPerEntry);
        } else if (bits != e.mask) {
            const uint32_t field = uint32_t(bits) >> std::countr_zero(e.mask);
            damaged = !skipVarints(p, end, field * e.valuesPerEntry);
        } else {
            const uint32_t n = lengths[nextLength++];
            if (n == 0)
                return false;
            damaged = uint64_t(end - p) < n;
            if (!damaged)
                p += n;
        }
        if (!damaged)
            tags_.push_back(TagValues{e.tag, e.valuesPerEntry, uint32_t(start - controls), uint32_t(p - start)});
        return !damaged;
    });
    if (damaged) {
        tags_.clear();
        return true;
    }
    entry_.assign(controls, p);
    selected_ = true;
    return false;
}

bool IndexEntryReader::findTag(uint8_t tag, uint32_t& byteLength, uint32_t& valuesPerEntry)
{
    byteLength = valuesPerEntry = 0;
    if (!selected_)
        return true;
    for (const TagValues& t : tags_) {
        if (t.tag != tag)
            continue;
        byteLength = t.length;
        valuesPerEntry = t.valuesPerEntry;
        tagStart_ = read_ = t.start;
        tagEnd_ = t.start + t.length;
        return false;
    }
    tagStart_ = read_ = tagEnd_ = 0;
    return true;
}

bool IndexEntryReader::readValues(uint32_t* values, uint32_t n)
{
    const uint8_t* p = entry_.data() + read_;
    const uint8_t* end = entry_.data() + tagEnd_;
    for (uint32_t i = 0; i < n; ++i)
        if (!readForwardVarint(p, end, values[i]))
            return true;
    read_ = uint32_t(p - entry_.data());
    return false;
}

uint32_t IndexEntryReader::valueGroups(uint32_t byteLength, uint32_t valuesPerEntry) const
{
    if (valuesPerEntry == 0)
        return 0;
    const uint32_t end = std::min<uint32_t>(tagStart_ + byteLength, tagEnd_);
    uint32_t varints = 0;
    for (uint32_t i = tagStart_; i < end; ++i)
        varints += entry_[i] >> 7;
    return varints / valuesPerEntry;
}

uint32_t IndexEntryReader::readValuesAround(uint32_t key, uint8_t tag, uint32_t* values, uint32_t n, int32_t offset)
{
    uint32_t byteLength, perEntry;
    if (findTag(tag, byteLength, perEntry))
        return 0;
    const uint8_t* const first = entry_.data() + tagStart_;
    const uint8_t* const end = entry_.data() + tagEnd_;
    // [lo, hi) holds the first value >= key, or it is at hi; both lie on
    // varint boundaries.
    const uint8_t* lo = first;
    const uint8_t* hi = end;
    while (hi - lo >= BISECT_MIN_BYTES) {
        const uint8_t* mid = lo + (hi - lo) / 2;
        while (mid < hi && !(*mid & 0x80))
            ++mid;
        if (mid >= hi - 1)
            break;
        const uint8_t* next = mid + 1;
        const uint8_t* after = next;
        uint32_t v;
        if (!readForwardVarint(after, hi, v))
            break;
        if (v >= key)
            hi = next;
        else
            lo = after;
    }
    const uint8_t* at = lo;
    while (at < hi) {
        const uint8_t* p = at;
        uint32_t v;
        if (!readForwardVarint(p, end, v) || v >= key)
            break;
        at = p;
    }
    // Step by whole varints: a byte with the high bit ends one.
    for (int32_t i = 0; i < offset && at < end; ++i)
        if (!skipVarints(at, end, 1))
            at = end;
    for (int32_t i = 0; i > offset && at > first; --i) {
        --at;
        while (at > first && !(at[-1] & 0x80))
            --at;
    }
    read_ = uint32_t(at - entry_.data());
    uint32_t count = 0;
    while (count < n && !readValues(values + count, 1))
        ++count;
    return count;
}

bool IndexEntryReader::followEntryLink(IndexPosition& position, uint8_t tag)
{
    uint32_t byteLength, perEntry, value;
    if (select(position) || findTag(tag, byteLength, perEntry) || readValues(&value, 1) ||
        value >= index_.totalEntries())
        return false;
    const IndexPosition linked = index_.positionOf(int32_t(value));
    if (linked.isNone())
        return false;
    position = linked;
    return true;
}

} // namespace engine
