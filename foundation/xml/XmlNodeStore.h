// The node store of an XmlParser: nodes in blocks of 256 constructed in
// place behind a table of block pointers, so a node's address and index stay
// valid while the store grows (nodes hold Strings and lists, which must not
// be moved as plain bytes).
#pragma once

#include "foundation/xml/XmlNode.h"

#include <cstdint>

namespace foundation {

class XmlNodeStore {
public:
    static constexpr uint32_t BLOCK_SHIFT = 8;
    static constexpr uint32_t BLOCK_SIZE = 1u << BLOCK_SHIFT;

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
    XmlNode* get(uint32_t i) const
    {
        return i < count_ ? &blocks_[i >> BLOCK_SHIFT][i & (BLOCK_SIZE - 1)] : nullptr;
    }
    // Index of a new node at the end, -1 when memory runs out.
    int32_t append();
    uint32_t count() const { return count_; }
    // Lowers the count; the nodes behind it become new nodes again.
    void truncate(uint32_t n);
    // Destroys every block; the block table is kept.
    void clear();

private:
    bool growTable(uint32_t slots);

    XmlNode** blocks_ = nullptr;
    uint32_t tableSlots_ = 0;
    uint32_t blockCount_ = 0;
    uint32_t count_ = 0;
};

} // namespace foundation
