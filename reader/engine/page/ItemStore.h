// A segmented array of records that own something (a shared text buffer, a
// counted reference): blocks of 2^n constructed elements behind a block
// table, each block with its element count in front so it can be destroyed
// element by element. Elements never move when the store grows, and moving
// one is an assignment, so reference counts stay right. Every growth goes
// through the foundation allocator and can fail without changing the
// elements held.
#pragma once

#include "foundation/core/Memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace engine {

template <class T>
class ItemStore {
public:
    explicit ItemStore(uint32_t blockShift = 4) { setShift(blockShift); }
    ~ItemStore() { freeAll(); }
    ItemStore(const ItemStore&) = delete;
    ItemStore& operator=(const ItemStore&) = delete;

    uint32_t count() const { return count_; }
    uint32_t allocated() const { return allocated_; }
    uint32_t blockShift() const { return blockShift_; }

    T& operator[](uint32_t i) { return items(blocks_[i >> blockShift_])[i & blockMask_]; }
    const T& operator[](uint32_t i) const { return items(blocks_[i >> blockShift_])[i & blockMask_]; }

    // Room for n elements in whole blocks; the block table grows first.
    bool reserve(uint32_t n)
    {
        if (n <= allocated_)
            return true;
        const uint64_t needed = (uint64_t(n) + blockMask_) >> blockShift_;
        if (needed > 0x00FFFFFFu || !growBlockTable(uint32_t(needed)))
            return false;
        for (uint32_t b = allocated_ >> blockShift_; b < needed; ++b) {
            Block* block = newBlock();
            if (!block)
                return false;
            blocks_[b] = block;
            allocated_ += blockSize_;
        }
        return true;
    }

    bool append(const T& item)
    {
        if (!reserve(count_ + 1))
            return false;
        (*this)[count_] = item;
        ++count_;
        return true;
    }

    // The same, the room reserved by the caller.
    void appendReserved(const T& item)
    {
        (*this)[count_] = item;
        ++count_;
    }

    // Counts the element after the last, written in place (reserved first).
    void countReserved() { ++count_; }

    // The elements from i up move one place up, last first.
    bool insert(uint32_t i, const T& item)
    {
        if (i > count_ || !reserve(count_ + 1))
            return false;
        for (uint32_t j = count_; j > i; --j)
            (*this)[j] = (*this)[j - 1];
        (*this)[i] = item;
        ++count_;
        return true;
    }

    // Removes n elements at i; the vacated tail lets go of what it held.
    void remove(uint32_t i, uint32_t n)
    {
        if (i >= count_ || n == 0)
            return;
        n = std::min(n, count_ - i);
        for (uint32_t j = i; j + n < count_; ++j)
            (*this)[j] = (*this)[j + n];
        for (uint32_t j = count_ - n; j < count_; ++j)
            (*this)[j] = T();
        count_ -= n;
    }

    // Removes every element, block by block; the blocks stay.
    void releaseAll()
    {
        for (uint32_t b = 0, left = count_; left > 0; ++b) {
            T* elements = items(blocks_[b]);
            const uint32_t n = std::min(left, blockSize_);
            for (uint32_t k = 0; k < n; ++k)
                elements[k] = T();
            left -= n;
        }
        count_ = 0;
    }

    // Appends n elements of another store (reserve first for all-or-nothing).
    bool appendFrom(const ItemStore& other, uint32_t from, uint32_t n)
    {
        if (!reserve(count_ + n))
            return false;
        for (uint32_t k = 0; k < n; ++k)
            (*this)[count_ + k] = other[from + k];
        count_ += n;
        return true;
    }

    // Frees the blocks past the used count (their elements are destroyed).
    void compact()
    {
        const uint32_t keep = count_ == 0 ? 0 : ((count_ - 1) >> blockShift_) + 1;
        for (uint32_t b = keep; b < (allocated_ >> blockShift_); ++b) {
            destroyBlock(blocks_[b]);
            blocks_[b] = nullptr;
        }
        allocated_ = std::min(allocated_, keep << blockShift_);
    }

    void clear()
    {
        freeAll();
        setShift(blockShift_);
    }

    // Takes the other's blocks and layout; the other is left empty.
    void takeFrom(ItemStore& other)
    {
        if (this == &other)
            return;
        freeAll();
        blocks_ = std::exchange(other.blocks_, nullptr);
        blockSlots_ = std::exchange(other.blockSlots_, 0);
        count_ = std::exchange(other.count_, 0);
        allocated_ = std::exchange(other.allocated_, 0);
        setShift(other.blockShift_);
    }

    void swap(ItemStore& other)
    {
        std::swap(blocks_, other.blocks_);
        std::swap(blockSlots_, other.blockSlots_);
        std::swap(count_, other.count_);
        std::swap(allocated_, other.allocated_);
        const uint32_t shift = blockShift_;
        setShift(other.blockShift_);
        other.setShift(shift);
    }

    // An empty store with the other's block size.
    void adoptLayout(const ItemStore& other)
    {
        if (other.blockShift_ != blockShift_) {
            freeAll();
            setShift(other.blockShift_);
        }
    }

private:
    // A block: its element count, then the elements.
    using Block = uint8_t;
    static constexpr size_t HEADER = (sizeof(uint32_t) + alignof(T) - 1) / alignof(T) * alignof(T);
    static T* items(Block* block) { return std::launder(reinterpret_cast<T*>(block + HEADER)); }
    static uint32_t& blockCount(Block* block) { return *reinterpret_cast<uint32_t*>(block); }

    void setShift(uint32_t shift)
    {
        blockShift_ = shift;
        blockSize_ = 1u << shift;
        blockMask_ = blockSize_ - 1;
    }

    Block* newBlock()
    {
        Block* block = foundation::allocateBytes(HEADER + sizeof(T) * blockSize_);
        if (!block)
            return nullptr;
        blockCount(block) = blockSize_;
        for (uint32_t k = 0; k < blockSize_; ++k)
            new (block + HEADER + sizeof(T) * k) T();
        return block;
    }

    static void destroyBlock(Block* block)
    {
        if (!block)
            return;
        T* elements = items(block);
        for (uint32_t k = 0; k < blockCount(block); ++k)
            elements[k].~T();
        foundation::freeBytes(block);
    }

    bool growBlockTable(uint32_t needed)
    {
        if (needed <= blockSlots_)
            return true;
        const uint32_t slots = std::max(needed + 4, 8u);
        Block** table = reinterpret_cast<Block**>(foundation::allocateBytes(sizeof(Block*) * slots));
        if (!table)
            return false;
        for (uint32_t s = 0; s < slots; ++s)
            table[s] = s < blockSlots_ ? blocks_[s] : nullptr;
        foundation::freeBytes(reinterpret_cast<uint8_t*>(blocks_));
        blocks_ = table;
        blockSlots_ = slots;
        return true;
    }

    void freeAll()
    {
        for (uint32_t b = 0; b < blockSlots_; ++b)
            destroyBlock(blocks_[b]);
        foundation::freeBytes(reinterpret_cast<uint8_t*>(blocks_));
        blocks_ = nullptr;
        blockSlots_ = 0;
        count_ = 0;
        allocated_ = 0;
    }

    uint32_t blockSlots_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t blockShift_ = 0;
    uint32_t blockMask_ = 0;
    Block** blocks_ = nullptr;
    uint32_t count_ = 0;
    uint32_t allocated_ = 0;
};

} // namespace engine
