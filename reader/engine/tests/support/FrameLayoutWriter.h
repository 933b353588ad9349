// The tests' writer of frame layouts: one frameset record holding frame
// trees (12-byte entries, a group {count, length in words} after each entry
// with children, a pool of names), and frame-map records whose pairs map
// text positions to a map of a tree: the tree's location, then one id word
// per node in depth-first order (a node with children: the count of its
// subtree's id words; a leaf: its frame id). Record 0 of the frame map
// carries one key per record, the last position that record covers.
#pragma once

#include "reader/engine/tests/support/BookBuilder.h"

#include "foundation/core/Endian.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace engine::testing {

struct FrameNode {
    uint16_t flags = 0; // bit 0 is set here for nodes with children
    uint16_t unit = 0;
    uint32_t size = 0;
    std::string name; // empty: no name
    uint32_t id = 0;  // leaves only
    std::vector<FrameNode> children;
};

inline FrameNode frameLeaf(uint32_t id, uint16_t unit, uint32_t size, std::string name = std::string())
{
    FrameNode n;
    n.id = id;
    n.unit = unit;
    n.size = size;
    n.name = std::move(name);
    return n;
}

inline FrameNode frameGroup(uint16_t flags, uint16_t unit, uint32_t size, std::vector<FrameNode> children)
{
    FrameNode n;
    n.flags = flags;
    n.unit = unit;
    n.size = size;
    n.children = std::move(children);
    return n;
}

struct FrameMapRecordSpec {
    uint32_t key = 0;                                 // the last position the record covers
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // {position, frameset index}, sorted
};

struct FrameLayoutSpec {
    uint32_t shift = 16;
    std::vector<FrameNode> framesets;
    std::vector<FrameMapRecordSpec> records;
};

struct FrameLayoutRecords {
    std::vector<Bytes> maps;
    Bytes framesets;
    std::vector<uint32_t> treeOffsets; // of each tree's top entry
    // Per frame-map record: the offset of its pairs and of its map of each
    // frameset it names.
    std::vector<uint32_t> pairOffsets;
    std::vector<std::map<uint32_t, uint32_t>> mapOffsets;
};

namespace frames_detail {

inline uint32_t subtreeWords(const FrameNode& n)
{
    uint32_t words = 3;
    if (!n.children.empty()) {
        words += 1;
        for (const FrameNode& c : n.children)
            words += subtreeWords(c);
    }
    return words;
}

inline uint32_t subtreeIds(const FrameNode& n)
{
    uint32_t ids = 0;
    for (const FrameNode& c : n.children)
        ids += 1 + subtreeIds(c);
    return ids;
}

struct NameFix {
    size_t at;
    std::string name;
};

inline void writeTree(Bytes& r, const FrameNode& n, std::vector<NameFix>& names)
{
    const bool group = !n.children.empty();
    putU16BE(r, uint16_t(group ? n.flags | 1 : n.flags & ~1));
    putU16BE(r, n.unit);
    putU32BE(r, n.size);
    if (!n.name.empty())
        names.push_back({r.size(), n.name});
    putU32BE(r, 0xFFFFFFFF);
    if (!group)
        return;
    putU16BE(r, uint16_t(n.children.size()));
    putU16BE(r, uint16_t(subtreeWords(n) - 4));
    for (const FrameNode& c : n.children)
        writeTree(r, c, names);
}

inline void writeIds(Bytes& r, const FrameNode& n)
{
    if (n.children.empty()) {
        putU32BE(r, n.id);
        return;
    }
    putU32BE(r, subtreeIds(n));
    for (const FrameNode& c : n.children)
        writeIds(r, c);
}

} // namespace frames_detail

inline FrameLayoutRecords writeFrameLayout(const FrameLayoutSpec& spec)
{
    FrameLayoutRecords out;
    Bytes& flis = out.framesets;
    flis = {'F', 'L', 'I', 'S'};
    putU32BE(flis, 8);
    std::vector<frames_detail::NameFix> names;
    for (const FrameNode& tree : spec.framesets) {
        out.treeOffsets.push_back(uint32_t(flis.size()));
        frames_detail::writeTree(flis, tree, names);
    }
    std::map<std::string, uint32_t> pool;
    for (const auto& fix : names) {
        auto it = pool.find(fix.name);
        if (it == pool.end()) {
            it = pool.emplace(fix.name, uint32_t(flis.size())).first;
            putU16BE(flis, uint16_t(fix.name.size()));
            flis.insert(flis.end(), fix.name.begin(), fix.name.end());
        }
        foundation::writeU32BE(flis.data() + fix.at, it->second);
    }
    while (flis.size() % 4)
        flis.push_back(0);

    const uint32_t count = uint32_t(spec.records.size());
    for (uint32_t k = 0; k < count; ++k) {
        const FrameMapRecordSpec& rs = spec.records[k];
        Bytes r = {'F', 'C', 'I', 'S'};
        putU32BE(r, 16);
        putU32BE(r, spec.shift);
        putU32BE(r, uint32_t(rs.pairs.size()));
        if (k == 0)
            for (const FrameMapRecordSpec& other : spec.records)
                putU32BE(r, other.key);
        out.pairOffsets.push_back(uint32_t(r.size()));
        const size_t pairsAt = r.size();
        r.resize(r.size() + 8 * rs.pairs.size());
        std::map<uint32_t, uint32_t> maps;
        for (size_t i = 0; i < rs.pairs.size(); ++i) {
            const uint32_t f = rs.pairs[i].second;
            auto it = maps.find(f);
            if (it == maps.end()) {
                it = maps.emplace(f, uint32_t(r.size())).first;
                putU32BE(r, out.treeOffsets.at(f)); // frameset record 0
                frames_detail::writeIds(r, spec.framesets.at(f));
            }
            foundation::writeU32BE(r.data() + pairsAt + 8 * i, rs.pairs[i].first);
            foundation::writeU32BE(r.data() + pairsAt + 8 * i + 4, (k << spec.shift) | it->second);
        }
        out.mapOffsets.push_back(std::move(maps));
        out.maps.push_back(std::move(r));
    }
    return out;
}

// Puts the records after the book's own and names them in record 0.
inline void addFrameLayout(BookSpec& book, const FrameLayoutRecords& records)
{
    const uint32_t first = uint32_t(book.extraRecords.size());
    for (const Bytes& r : records.maps)
        book.extraRecords.push_back(r);
    book.extraRecords.push_back(records.framesets);
    book.frameMapRecord = extraRecord(first);
    book.frameMapCount = uint32_t(records.maps.size());
    book.framesetRecord = extraRecord(first + uint32_t(records.maps.size()));
}

} // namespace engine::testing
