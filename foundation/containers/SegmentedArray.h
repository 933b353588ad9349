// A growable array of fixed-size plain elements kept in blocks of 2^n
// elements behind a table of block pointers: index arithmetic is a shift and
// a mask, and growing never moves an element, so addresses stay valid while
// the array grows and large arrays need no large contiguous block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace foundation {

class SegmentedArray {
public:
    explicit SegmentedArray(uint32_t elementSize = 1, uint32_t blockShift = 4);
    ~SegmentedArray();
    SegmentedArray(const SegmentedArray&) = delete;
    SegmentedArray& operator=(const SegmentedArray&) = delete;
    SegmentedArray(SegmentedArray&& other) noexcept;
    SegmentedArray& operator=(SegmentedArray&& other) noexcept;

    // Empties the array with a new layout; when reserveCount is not 0 the
    // table grows to tableSlots and reserveCount elements are reserved.
    bool init(uint32_t elementSize, uint32_t blockShift, uint32_t tableSlots, uint32_t reserveCount);
    // A new layout; the elements held so far are dropped first.
    void setLayout(uint32_t elementSize, uint32_t blockShift);
    // Forgets table, counts and element size without freeing (the memory
    // was handed over elsewhere).
    void resetFields();

    bool growBlockTable(uint32_t n);
    // (The common cases inline: small streams write a few bytes at a time.)
    bool reserve(uint32_t n) { return allocated_ >= n || reserveMore(n); }

    // Address of element i, raising count to i + 1. Never allocates: null
    // (count unchanged) when i lies beyond the reserved elements.
    uint8_t* at(uint32_t i);
    // Address of a reserved element without touching count; null beyond.
    // (Inline: list walks call it for every entry.)
    uint8_t* elementAt(uint32_t i) const { return i < allocated_ ? address(i) : nullptr; }
    // Address of element i and how many elements follow it in the same block
    // up to count; null and 0 at or beyond count.
    uint8_t* contiguousAt(uint32_t i, uint32_t* n) const;

    // Index of the appended element, -1 when memory is short.
    int32_t append(const void* element);
    // The reserved element after the last, with count raised past it; null
    // (nothing changed) when none is reserved. For appends of known size.
    uint8_t* appendSlot()
    {
        if (count_ >= allocated_ || count_ >= 0x7FFFFFFFu)
            return nullptr;
        return address(count_++);
    }
    // The same without the test, the room reserved by the caller.
    uint8_t* appendReservedSlot() { return address(count_++); }
    // Copies n elements from flat memory; false (nothing written) when the
    // range is not reserved.
    bool writeRange(uint32_t index, const void* source, uint32_t n)
    {
        if (n == 0 || uint64_t(index) + n > allocated_ || (index & blockMask_) + n > blockSize_)
            return writeAcrossBlocks(index, source, n);
        std::memcpy(address(index), source, size_t(n) * elementSize_);
        if (index + n > count_)
            count_ = index + n;
        return true;
    }
    // Copies n elements out; false when the range passes count.
    bool readRange(uint32_t index, void* destination, uint32_t n) const;
    bool insertRange(uint32_t index, const void* source, uint32_t n);
    // One element of size bytes (the element size) at index. Inline: the
    // common case, a free slot after the last element in the block that
    // holds index, is one move within that block.
    bool insertOne(uint32_t index, const void* source, size_t size)
    {
        if (index > count_ || count_ >= allocated_ || count_ >= 0x7FFFFFFFu ||
            (index >> blockShift_) != (count_ >> blockShift_))
            return insertRange(index, source, 1);
        uint8_t* at = address(index);
        if (index < count_)
            std::memmove(at + size, at, size_t(count_ - index) * size);
        std::memcpy(at, source, size);
        ++count_;
        return true;
    }
    bool removeRange(uint32_t index, uint32_t n);
    // The element at index, of size bytes (the element size). Inline: the
    // common case, the elements after it all in its block, is one move.
    bool removeOne(uint32_t index, size_t size)
    {
        if (index >= count_ || (index >> blockShift_) != ((count_ - 1) >> blockShift_))
            return removeRange(index, 1);
        uint8_t* at = address(index);
        std::memmove(at, at + size, size_t(count_ - 1 - index) * size);
        --count_;
        return true;
    }
    // Moves n elements from one index to a higher one, last element first,
    // so overlapping ranges are safe; the target range must be reserved.
    bool moveUp(uint32_t from, uint32_t to, uint32_t n);
    // Forward copy from another array (or this one); element sizes must match.
    bool copyElements(const SegmentedArray& source, uint32_t sourceIndex, uint32_t destinationIndex, uint32_t n);
    bool copyRange(uint32_t destinationIndex, uint32_t n, const SegmentedArray& source, uint32_t sourceIndex);
    bool copyFrom(const SegmentedArray& other);
    void takeFrom(SegmentedArray& other);
    void swap(SegmentedArray& other) noexcept;

    void clear();
    void freeUnusedBlocks();

    uint32_t count() const { return count_; }
    uint32_t allocated() const { return allocated_; }
    uint32_t elementSize() const { return elementSize_; }
    uint32_t blockSize() const { return blockSize_; }
    uint32_t blockShift() const { return blockShift_; }
    uint32_t blockSlots() const { return blockSlots_; }
    // Lowers (never raises) count; for owners that trim their contents.
    void truncate(uint32_t n)
    {
        if (n < count_)
            count_ = n;
    }

private:
    uint8_t* address(uint32_t i) const
    {
        return blocks_[i >> blockShift_] + size_t(i & blockMask_) * elementSize_;
    }
    void freeAll();
    bool reserveMore(uint32_t n);
    bool writeAcrossBlocks(uint32_t index, const void* source, uint32_t n);

    uint32_t blockSlots_ = 0;
    uint32_t blockSize_ = 0;
    uint32_t blockShift_ = 0;
    uint32_t blockMask_ = 0;
    uint8_t** blocks_ = nullptr;
    uint32_t count_ = 0;
    uint32_t allocated_ = 0;
    uint32_t elementSize_ = 0;
};

// The same array seen as elements of one plain type.
template <class T>
class SegmentedArrayOf : public SegmentedArray {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as plain bytes");

public:
    explicit SegmentedArrayOf(uint32_t blockShift = 4) : SegmentedArray(sizeof(T), blockShift) {}

    T* at(uint32_t i) { return reinterpret_cast<T*>(SegmentedArray::at(i)); }
    T* elementAt(uint32_t i) const { return reinterpret_cast<T*>(SegmentedArray::elementAt(i)); }
    bool insert(uint32_t i, const T& element) { return insertOne(i, &element, sizeof(T)); }
    bool remove(uint32_t i) { return removeOne(i, sizeof(T)); }
    // After the last, the room reserved by the caller.
    void appendReserved(const T& element) { std::memcpy(appendReservedSlot(), &element, sizeof(T)); }
    int32_t append(const T& element)
    {
        const uint32_t i = count();
        if (uint8_t* slot = appendSlot()) {
            std::memcpy(slot, &element, sizeof(T));
            return int32_t(i);
        }
        return SegmentedArray::append(&element);
    }
};

} // namespace foundation
