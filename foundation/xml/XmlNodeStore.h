// The node store of an XmlParser: nodes in blocks constructed in place
// behind a table of block pointers, so a node's address and index stay
// valid while the store grows (nodes hold Strings and lists, which must not
// be moved as plain bytes). The first blocks are small (16, 16, 32, 64 and
// 128 nodes) so a parser of a small text never makes 256 nodes; from node
// 256 on every block holds 256; those are kept for the next store when
// this one is cleared (touching fresh pages again costs more than the
// parse). The texts the parser gives its nodes lie in the store's arena and
// go with the nodes.
#pragma once

#include "foundation/text/TextArena.h"
#include "foundation/xml/XmlNode.h"

#include <cstdint>

namespace foundation {

class XmlNodeStore {
public:
    static constexpr uint32_t BLOCK_SHIFT = 8;
    static constexpr uint32_t BLOCK_SIZE = 1u << BLOCK_SHIFT;
    // Blocks 0-4 hold the first BLOCK_SIZE nodes.
    static constexpr uint32_t SMALL_BLOCKS = 5;
    static constexpr uint32_t FIRST_BLOCK = 16;

    XmlNodeStore() = default;
    ~XmlNodeStore();
    XmlNodeStore(const XmlNodeStore&) = delete;
    XmlNodeStore& operator=(const XmlNodeStore&) = delete;

    // Room for n nodes in all; false when memory runs out.
    bool reserve(uint32_t n);
    // Node i, raising the count past it (blocks are added as needed); null
    // when memory runs out.
    XmlNode* at(uint32_t i);
    // Node i when i is below the count, else null.
    XmlNode* get(uint32_t i) const { return i < count_ ? slot(i) : nullptr; }
    // Index of a new node at the end, -1 when memory runs out.
    int32_t append();
    uint32_t count() const { return count_; }
    // Lowers the count; the nodes behind it become new nodes again.
    void truncate(uint32_t n);
    // Destroys every block; the block table is kept.
    void clear();
    // Empties the store for a new text, keeping the small blocks (their
    // nodes made new again) and destroying the others.
    void reuse();
    // Room for node texts that live until the store is cleared or reused.
    TextArena& texts() { return texts_; }
    // Nodes the blocks made so far can hold.
    uint32_t capacity() const { return blockStart(blockCount_); }

    static uint32_t blockStart(uint32_t b)
    {
        return b == 0 ? 0 : b < SMALL_BLOCKS ? FIRST_BLOCK << (b - 1) : (b - SMALL_BLOCKS + 1) << BLOCK_SHIFT;
    }

private:
    bool growTable(uint32_t slots);
    // Drops the blocks from first on: whole ones, their nodes made new, go
    // to the cache of the process, the others are destroyed.
    void dropBlocksFrom(uint32_t first);
    static uint32_t blockOf(uint32_t i)
    {
        if (i < FIRST_BLOCK)
            return 0;
        if (i < BLOCK_SIZE)
            return uint32_t(31 - __builtin_clz(i)) - 3;
        return (i >> BLOCK_SHIFT) + SMALL_BLOCKS - 1;
    }
    XmlNode* slot(uint32_t i) const
    {
        const uint32_t b = blockOf(i);
        return &blocks_[b][i - blockStart(b)];
    }

    TextArena texts_;
    XmlNode** blocks_ = nullptr;
    uint32_t tableSlots_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t count_ = 0;
};

} // namespace foundation
