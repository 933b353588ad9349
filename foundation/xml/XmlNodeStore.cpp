// Blocks of nodes behind a growable table.
#include "foundation/xml/XmlNodeStore.h"

#include "foundation/Memory.h"

#include <cstring>
#include <new>

namespace foundation {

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
    const uint64_t wanted = (uint64_t(n) + BLOCK_SIZE - 1) >> BLOCK_SHIFT;
    // Indexes are 32-bit signed everywhere the tree is used.
    if ((wanted << BLOCK_SHIFT) > uint64_t(INT32_MAX) + 1)
        return false;
    while (blockCount_ < wanted) {
        if (blockCount_ == tableSlots_) {
            uint32_t slots = tableSlots_ + 4 > 8 ? tableSlots_ + 4 : 8;
            if (!growTable(slots))
                return false;
        }
        if (!allocationAllowed(sizeof(XmlNode) * BLOCK_SIZE))
            return false;
        XmlNode* block = new (std::nothrow) XmlNode[BLOCK_SIZE];
        if (!block)
            return false;
        blocks_[blockCount_++] = block;
    }
    return true;
}

XmlNode* XmlNodeStore::at(uint32_t i)
{
    if (i >= count_) {
        if (uint64_t(i) + 1 > uint64_t(blockCount_) << BLOCK_SHIFT && !reserve(i + 1))
            return nullptr;
        count_ = i + 1;
    }
    return &blocks_[i >> BLOCK_SHIFT][i & (BLOCK_SIZE - 1)];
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
        blocks_[count_ >> BLOCK_SHIFT][count_ & (BLOCK_SIZE - 1)].clear();
    }
}

void XmlNodeStore::clear()
{
    for (uint32_t b = 0; b < blockCount_; ++b) {
        delete[] blocks_[b];
        blocks_[b] = nullptr;
    }
    blockCount_ = 0;
    count_ = 0;
}

} // namespace foundation
