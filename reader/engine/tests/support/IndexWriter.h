// The tests' writer of dictionary indexes, from the record layout alone: a
// master INDX record (header, TAGX, one entry per sub-index record holding
// its last key and entry count, IDXT, optional ORDT and LIGT), the
// sub-index records with the entries, and data records of strings. Entries
// are written in the order given; the tests sort them. Independent of the
// reader: nothing here includes it.
#pragma once

#include "reader/engine/tests/support/HuffCdicWriter.h"

#include "foundation/core/Endian.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace engine::testing {

// Forward varint: 7-bit groups, most significant first, the last byte
// marked with the high bit.
inline void putForwardVarint(Bytes& b, uint32_t v)
{
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    for (int i = n - 1; i >= 0; --i)
        b.push_back(uint8_t(groups[i] | (i == 0 ? 0x80 : 0)));
}

inline Bytes forwardVarints(const std::vector<uint32_t>& values)
{
    Bytes b;
    for (uint32_t v : values)
        putForwardVarint(b, v);
    return b;
}

// One tag of a control byte: its bit mask and values per entry.
struct IndexTag {
    uint8_t tag;
    uint8_t valuesPerEntry;
    uint8_t mask;
};

struct IndexEntry {
    std::string key;
    std::map<uint8_t, std::vector<uint32_t>> tags;
};

// Strings packed into data records; add answers the reference
// (record << 16 | offset).
class IndexData {
public:
    explicit IndexData(uint32_t recordLimit = 4096) : limit_(recordLimit) {}
    uint32_t add(const std::string& text)
    {
        if (records_.empty() || records_.back().size() + text.size() > limit_)
            records_.emplace_back();
        Bytes& r = records_.back();
        const uint32_t ref = (uint32_t(records_.size() - 1) << 16) | uint32_t(r.size());
        r.insert(r.end(), text.begin(), text.end());
        return ref;
    }
    const std::vector<Bytes>& records() const { return records_; }

private:
    uint32_t limit_;
    std::vector<Bytes> records_;
};

struct IndexSpec {
    uint32_t type = 0;                          // 2 ending rules, 3 16-bit key lengths
    std::vector<std::vector<IndexTag>> controlBytes; // the TAGX, one list per control byte
    std::vector<IndexEntry> entries;
    uint32_t entriesPerRecord = 64;             // when split is empty
    std::vector<uint32_t> split;                // entries of each sub-index record
    std::vector<uint8_t> ordt;                  // 256 weights, or empty
    bool ordtInSubRecords = false;
    std::vector<std::array<uint8_t, 4>> ligt;   // {display 1, display 2, index 1, index 2}
    std::vector<Bytes> dataRecords;
    uint32_t headerLength = 192;
    // Master entry counts written instead of the true ones (empty: true).
    std::vector<uint32_t> masterCounts;
    uint32_t totalOverride = 0xFFFFFFFF;
};

inline void putKey(Bytes& b, uint32_t type, const std::string& key)
{
    if (type == 3)
        putU16BE(b, uint16_t(key.size()));
    else
        b.push_back(uint8_t(key.size()));
    b.insert(b.end(), key.begin(), key.end());
}

inline uint32_t lowestBit(uint8_t mask)
{
    uint32_t s = 0;
    while (s < 8 && !(mask & (1u << s)))
        ++s;
    return s;
}

inline uint32_t bitCount(uint8_t mask)
{
    uint32_t n = 0;
    for (uint32_t s = 0; s < 8; ++s)
        n += (mask >> s) & 1;
    return n;
}

// Control bytes, length varints and values of one entry.
inline Bytes entryBody(const IndexSpec& spec, const IndexEntry& e)
{
    Bytes controls, lengths, values;
    for (const auto& byte : spec.controlBytes) {
        uint8_t c = 0;
        for (const IndexTag& t : byte) {
            auto it = e.tags.find(t.tag);
            if (it == e.tags.end() || it->second.empty())
                continue;
            const Bytes v = forwardVarints(it->second);
            const uint32_t shift = lowestBit(t.mask);
            if (bitCount(t.mask) == 1) {
                c |= t.mask;
            } else {
                const uint32_t allOnes = uint32_t(t.mask) >> shift;
                const uint32_t groups = t.valuesPerEntry ? uint32_t(it->second.size()) / t.valuesPerEntry : 0;
                if (groups < allOnes) {
                    c |= uint8_t(groups << shift);
                } else {
                    c |= t.mask;
                    putForwardVarint(lengths, uint32_t(v.size()));
                }
            }
            values.insert(values.end(), v.begin(), v.end());
        }
        controls.push_back(c);
    }
    Bytes out = controls;
    out.insert(out.end(), lengths.begin(), lengths.end());
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

inline Bytes tagxSection(const IndexSpec& spec)
{
    Bytes t = {'T', 'A', 'G', 'X'};
    uint32_t n = 0;
    for (const auto& byte : spec.controlBytes)
        n += uint32_t(byte.size()) + 1;
    putU32BE(t, 12 + 4 * n);
    putU32BE(t, uint32_t(spec.controlBytes.size()));
    for (const auto& byte : spec.controlBytes) {
        for (const IndexTag& tag : byte) {
            t.push_back(tag.tag);
            t.push_back(tag.valuesPerEntry);
            t.push_back(tag.mask);
            t.push_back(0);
        }
        putU32BE(t, 1); // closes the control byte
    }
    return t;
}

// Header fields, padded to the header length; the offsets are set later.
inline Bytes indexHeader(const IndexSpec& spec, uint32_t kind)
{
    Bytes h(spec.headerLength, 0);
    std::memcpy(h.data(), "INDX", 4);
    foundation::writeU32BE(h.data() + 4, spec.headerLength);
    foundation::writeU32BE(h.data() + 8, spec.type);
    foundation::writeU32BE(h.data() + 12, kind);
    return h;
}

inline void setField(Bytes& r, uint32_t offset, uint32_t value)
{
    if (offset + 4 <= r.size())
        foundation::writeU32BE(r.data() + offset, value);
}

// IDXT (after padding to an even offset), then the optional tables.
inline void finishRecord(Bytes& r, const std::vector<uint32_t>& offsets, const IndexSpec& spec, bool tables)
{
    if (r.size() & 1)
        r.push_back(0);
    setField(r, 20, uint32_t(r.size()));
    setField(r, 24, uint32_t(offsets.size()));
    r.insert(r.end(), {'I', 'D', 'X', 'T'});
    for (uint32_t o : offsets)
        putU16BE(r, uint16_t(o));
    if (tables && spec.ordt.size() == 256) {
        setField(r, 40, uint32_t(r.size()));
        r.insert(r.end(), {'O', 'R', 'D', 'T'});
        r.insert(r.end(), spec.ordt.begin(), spec.ordt.end());
    }
    if (tables && !spec.ligt.empty()) {
        setField(r, 44, uint32_t(r.size()));
        setField(r, 48, uint32_t(spec.ligt.size()));
        r.insert(r.end(), {'L', 'I', 'G', 'T'});
        for (const auto& l : spec.ligt)
            r.insert(r.end(), l.begin(), l.end());
    }
}

// Master, sub-index records, data records: the records as they follow each
// other in the book.
inline std::vector<Bytes> buildIndex(const IndexSpec& spec)
{
    std::vector<uint32_t> sizes = spec.split;
    if (sizes.empty())
        for (size_t at = 0; at < spec.entries.size(); at += spec.entriesPerRecord)
            sizes.push_back(uint32_t(std::min<size_t>(spec.entriesPerRecord, spec.entries.size() - at)));
    std::vector<Bytes> subs;
    std::vector<std::string> lastKeys;
    size_t next = 0;
    for (uint32_t n : sizes) {
        Bytes r = indexHeader(spec, 1);
        std::vector<uint32_t> offsets;
        for (uint32_t i = 0; i < n && next < spec.entries.size(); ++i, ++next) {
            offsets.push_back(uint32_t(r.size()));
            putKey(r, spec.type, spec.entries[next].key);
            const Bytes body = entryBody(spec, spec.entries[next]);
            r.insert(r.end(), body.begin(), body.end());
        }
        lastKeys.push_back(next ? spec.entries[next - 1].key : std::string());
        finishRecord(r, offsets, spec, spec.ordtInSubRecords);
        subs.push_back(std::move(r));
    }

    Bytes m = indexHeader(spec, 0);
    const Bytes tagx = tagxSection(spec);
    m.insert(m.end(), tagx.begin(), tagx.end());
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < sizes.size(); ++i) {
        offsets.push_back(uint32_t(m.size()));
        putKey(m, spec.type, lastKeys[i]);
        putU16BE(m, uint16_t(i < spec.masterCounts.size() ? spec.masterCounts[i] : sizes[i]));
    }
    finishRecord(m, offsets, spec, true);
    setField(m, 36, spec.totalOverride != 0xFFFFFFFF ? spec.totalOverride : uint32_t(spec.entries.size()));
    setField(m, 52, uint32_t(spec.dataRecords.size()));

    std::vector<Bytes> out;
    out.push_back(std::move(m));
    for (auto& s : subs)
        out.push_back(std::move(s));
    for (const auto& d : spec.dataRecords)
        out.push_back(d);
    return out;
}

} // namespace engine::testing
