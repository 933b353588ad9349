// Blocks of nodes behind a growable table.
#include "foundation/xml/XmlNodeStore.h"

#include "foundation/containers/BlockCache.h"
#include "foundation/core/Memory.h"

#include <cstring>
#include <new>

namespace foundation {

namespace {

// Whole blocks of a freed tree, their nodes made new, kept for the next
// tree: up to 256 MB, about a million and a half nodes.
BlockCache& wholeBlocks()
{
    static BlockCache* cache = new BlockCache(sizeof(XmlNode) * XmlNodeStore::BLOCK_SIZE, size_t(256) << 20);
    return *cache;
}

} // namespace

XmlNodeStore::~XmlNodeStore()
{
    clear();
    delete[] blocks_;
}

bool XmlNodeStore::growTable(uint32_t slots)
{
    if (slots <= tableSlots_)
        return true;
    if (!allocationAllowed(size_t(slots) * sizeof(XmlNode*)))
        return false;
    XmlNode** fresh = new (std::nothrow) XmlNode*[slots];
    if (!fresh)
        return false;
    for (uint32_t b = 0; b < slots; ++b)
        fresh[b] = b < blockCount_ ? blocks_[b] : nullptr;
    delete[] blocks_;
    blocks_ = fresh;
    tableSlots_ = slots;
    return true;
}

bool XmlNodeStore::reserve(uint32_t n)
{
    // Indexes are 32-bit signed everywhere the tree is used.
    if (uint64_t(n) > uint64_t(INT32_MAX) + 1)
        return false;
    while (blockStart(blockCount_) < n) {
        if (blockCount_ == tableSlots_) {
            // Grown by half: a tree of a million nodes has thousands of blocks.
            uint32_t slots = tableSlots_ + tableSlots_ / 2 > 8 ? tableSlots_ + tableSlots_ / 2 : 8;
            if (!growTable(slots))
                return false;
        }
        const uint32_t size = blockStart(blockCount_ + 1) - blockStart(blockCount_);
        if (!allocationAllowed(sizeof(XmlNode) * size))
            return false;
        XmlNode* block = nullptr;
        if (blockCount_ >= SMALL_BLOCKS)
            block = static_cast<XmlNode*>(wholeBlocks().take());
        if (!block)
            block = new (std::nothrow) XmlNode[size];
        if (!block)
            return false;
        blocks_[blockCount_++] = block;
    }
    return true;
}

XmlNode* XmlNodeStore::at(uint32_t i)
{
    if (i >= count_) {
        if (i >= capacity() && !reserve(i + 1))
            return nullptr;
        count_ = i + 1;
    }
    return slot(i);
}

int32_t XmlNodeStore::append()
{
    if (count_ >= uint32_t(INT32_MAX))
        return -1;
    return at(count_) ? int32_t(count_ - 1) : -1;
}

void XmlNodeStore::truncate(uint32_t n)
{
    while (count_ > n) {
        --count_;
        slot(count_)->clear();
    }
}

void XmlNodeStore::dropBlocksFrom(uint32_t first)
{
    for (uint32_t b = first; b < blockCount_; ++b) {
        XmlNode* block = blocks_[b];
        blocks_[b] = nullptr;
        if (b >= SMALL_BLOCKS) {
            // Nodes past the count are new already.
            const uint32_t start = blockStart(b);
            const uint32_t used = count_ <= start ? 0 : count_ - start < BLOCK_SIZE ? count_ - start : BLOCK_SIZE;
            for (uint32_t i = 0; i < used; ++i)
                block[i].clear();
            if (wholeBlocks().keep(block))
                continue;
        }
        delete[] block;
    }
}

void XmlNodeStore::reuse()
{
    const uint32_t kept = count_ < BLOCK_SIZE ? count_ : BLOCK_SIZE;
    dropBlocksFrom(SMALL_BLOCKS);
    if (blockCount_ > SMALL_BLOCKS)
        blockCount_ = SMALL_BLOCKS;
    count_ = kept;
    truncate(0);
    texts_.reset();
}

void XmlNodeStore::clear()
{
    dropBlocksFrom(0);
    blockCount_ = 0;
    count_ = 0;
    texts_.release();
}

} // namespace foundation
