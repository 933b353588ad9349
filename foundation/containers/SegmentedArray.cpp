// Block-table array: blocks are allocated in index order and freed only by
// clear, freeUnusedBlocks or destruction, never moved.
#include "foundation/containers/SegmentedArray.h"

#include "foundation/core/Memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace foundation {

namespace {
// Caps a block at 2^24 = 16777216 elements, which also keeps the shift that computes the block
// size well inside 32 bits.
constexpr uint32_t kMaxBlockShift = 24;
constexpr uint64_t kMaxElements = 0x80000000u; // indices stay within i32
}

SegmentedArray::SegmentedArray(uint32_t elementSize, uint32_t blockShift)
{
    setLayout(elementSize, blockShift);
}

SegmentedArray::~SegmentedArray()
{
    freeAll();
}

SegmentedArray::SegmentedArray(SegmentedArray&& other) noexcept
{
    setLayout(other.elementSize_, other.blockShift_);
    takeFrom(other);
}

SegmentedArray& SegmentedArray::operator=(SegmentedArray&& other) noexcept
{
    if (this != &other)
        takeFrom(other);
    return *this;
}

// Frees the blocks first and the table last, because clear finds the blocks through the table. The
// layout fields stay, so the array can grow again afterwards.
void SegmentedArray::freeAll()
{
    clear();
    freeBytes(reinterpret_cast<uint8_t*>(blocks_));
    blocks_ = nullptr;
    blockSlots_ = 0;
}

// Unlike setLayout alone, this also gives up the block table. On false the array keeps the new
// layout and whatever was reserved before the failure. A tableSlots too small for reserveCount
// does no harm, since reserve grows the table again.
bool SegmentedArray::init(uint32_t elementSize, uint32_t blockShift, uint32_t tableSlots, uint32_t reserveCount)
{
    freeAll();
    setLayout(elementSize, blockShift);
    if (reserveCount == 0)
        return true;
    return growBlockTable(tableSlots) && reserve(reserveCount);
}

void SegmentedArray::setLayout(uint32_t elementSize, uint32_t blockShift)
{
    // Blocks sized for the old layout cannot serve the new one.
    if (elementSize != elementSize_ || blockShift != blockShift_)
        clear();
    blockShift_ = std::min(blockShift, kMaxBlockShift);
    // With shift 4 a block holds 16 elements and the mask is 15, so index 37 lies in block 37 >> 4
    // = 2 at offset 37 & 15 = 5.
    blockSize_ = 1u << blockShift_;
    blockMask_ = blockSize_ - 1;
    elementSize_ = elementSize == 0 ? 1 : elementSize;
}

// With the table pointer gone, the destructor frees no blocks. Shift, block size and mask stay,
// but the element size is 0, so setLayout or init has to run before elements are stored again.
void SegmentedArray::resetFields()
{
    blocks_ = nullptr;
    blockSlots_ = 0;
    count_ = 0;
    allocated_ = 0;
    elementSize_ = 0;
}

bool SegmentedArray::growBlockTable(uint32_t n)
{
    if (blockSlots_ >= n)
        return true;
    // Leaves four spare slots, with a minimum of eight: n = 3 gives 8 slots, n = 10 gives 14.
    uint64_t slots = std::max<uint64_t>(uint64_t(n) + 4, 8);
    if (slots > kMaxAllocation / sizeof(uint8_t*))
        return false;
    uint8_t** table = reinterpret_cast<uint8_t**>(allocateBytes(size_t(slots) * sizeof(uint8_t*)));
    if (!table)
        return false;
    // Slots past the old ones must be null, because clear stops at the first null slot.
    for (uint32_t s = 0; s < slots; ++s)
        table[s] = s < blockSlots_ ? blocks_[s] : nullptr;
    // Only the old table is freed. The blocks stay where they are, which keeps element addresses
    // valid.
    freeBytes(reinterpret_cast<uint8_t*>(blocks_));
    blocks_ = table;
    blockSlots_ = uint32_t(slots);
    return true;
}

bool SegmentedArray::reserveMore(uint32_t n)
{
    if (allocated_ >= n)
        return true;
    // Rounds up to whole blocks: with 16 elements to a block, n = 17 gives (17 + 15) >> 4 = 2. The
    // sum is taken in 64 bits so that a large n cannot wrap, and the limit is tested on the
    // rounded total.
    uint64_t blocksNeeded = (uint64_t(n) + blockMask_) >> blockShift_;
    if ((blocksNeeded << blockShift_) > kMaxElements)
        return false;
    if (!growBlockTable(uint32_t(blocksNeeded)))
        return false;
    size_t blockBytes = size_t(blockSize_) * elementSize_;
    for (uint32_t b = allocated_ >> blockShift_; b < blocksNeeded; ++b) {
        uint8_t* block = allocateBytes(blockBytes);
        if (!block)
            return false;
        blocks_[b] = block;
        // Counted block by block, so that a failure halfway leaves allocated_ matching the blocks
        // really held. They stay usable, and a later call continues from there.
        allocated_ += blockSize_;
    }
    return true;
}

uint8_t* SegmentedArray::at(uint32_t i)
{
    if (i >= allocated_)
        return nullptr;
    // Reaching past the end counts the skipped elements too: with count 5, at(20) makes the count
    // 21, although nothing here writes elements 5 to 19.
    if (i >= count_)
        count_ = i + 1;
    return address(i);
}

uint8_t* SegmentedArray::contiguousAt(uint32_t i, uint32_t* n) const
{
    if (i >= count_) {
        if (n)
            *n = 0;
        return nullptr;
    }
    // The number includes element i itself. With blocks of 16 and count 40, i = 20 gives min(16 -
    // 4, 40 - 20) = 12.
    if (n)
        *n = std::min(blockSize_ - (i & blockMask_), count_ - i);
    return address(i);
}

int32_t SegmentedArray::append(const void* element)
{
    // Keeps the count at or below 0x7FFFFFFF, so the index returned is never negative on success
    // and -1 stays free to mean failure.
    if (uint64_t(count_) + 1 > kMaxElements - 1 || !reserve(count_ + 1))
        return -1;
    uint32_t index = count_;
    std::memcpy(address(index), element, elementSize_);
    count_ = index + 1;
    return int32_t(index);
}

bool SegmentedArray::writeAcrossBlocks(uint32_t index, const void* source, uint32_t n)
{
    if (uint64_t(index) + n > allocated_)
        return false;
    const uint8_t* from = static_cast<const uint8_t*>(source);
    uint32_t i = index;
    uint32_t left = n;
    while (left > 0) {
        // Each piece ends at a block boundary: 20 elements from index 14 in blocks of 16 go as 2,
        // 16 and 2.
        uint32_t piece = std::min(blockSize_ - (i & blockMask_), left);
        std::memcpy(address(i), from, size_t(piece) * elementSize_);
        from += size_t(piece) * elementSize_;
        i += piece;
        left -= piece;
    }
    count_ = std::max(count_, index + n);
    return true;
}

bool SegmentedArray::readRange(uint32_t index, void* destination, uint32_t n) const
{
    // Added in 64 bits, since index 1 with n = 0xFFFFFFFF would wrap to 0 and pass the test.
    if (uint64_t(index) + n > count_)
        return false;
    uint8_t* to = static_cast<uint8_t*>(destination);
    uint32_t i = index;
    uint32_t left = n;
    while (left > 0) {
        uint32_t piece = std::min(blockSize_ - (i & blockMask_), left);
        std::memcpy(to, address(i), size_t(piece) * elementSize_);
        to += size_t(piece) * elementSize_;
        i += piece;
        left -= piece;
    }
    return true;
}

bool SegmentedArray::insertRange(uint32_t index, const void* source, uint32_t n)
{
    if (index > count_)
        return false;
    if (n == 0)
        return true;
    uint64_t newCount = uint64_t(count_) + n;
    if (newCount >= kMaxElements || !reserve(uint32_t(newCount)))
        return false;
    // The gap opens before the count rises and the new elements fill it last. The reserve above
    // covers the target range moveUp checks for.
    moveUp(index, index + n, count_ - index);
    count_ = uint32_t(newCount);
    return writeRange(index, source, n);
}

bool SegmentedArray::removeRange(uint32_t index, uint32_t n)
{
    if (uint64_t(index) + n > count_)
        return false;
    uint32_t tail = count_ - index - n;
    // Copies downwards, so the forward copy reads each element before overwriting it. Removing 3
    // at index 2 of 10 moves elements 5 to 9 onto 2 to 6. The count drops only afterwards, because
    // copyElements checks the source range against it.
    if (tail > 0)
        copyElements(*this, index + n, index, tail);
    count_ -= n;
    return true;
}

bool SegmentedArray::moveUp(uint32_t from, uint32_t to, uint32_t n)
{
    if (to < from || uint64_t(to) + n > allocated_)
        return false;
    uint32_t left = n;
    while (left > 0) {
        uint32_t sourceEnd = from + left;
        uint32_t targetEnd = to + left;
        // The piece reaches back to the nearer block start of source and target. Moving 8 elements
        // from 10 to 13 in blocks of 16 takes pieces of 2, 3 and 3. Source and target of a piece
        // can overlap, hence memmove.
        uint32_t piece = std::min({left, ((sourceEnd - 1) & blockMask_) + 1, ((targetEnd - 1) & blockMask_) + 1});
        std::memmove(address(targetEnd - piece), address(sourceEnd - piece), size_t(piece) * elementSize_);
        left -= piece;
    }
    return true;
}

// The source range must lie within its count, but the target only within the reserved elements.
// The count stays as it is; copyRange raises it.
bool SegmentedArray::copyElements(const SegmentedArray& source, uint32_t sourceIndex, uint32_t destinationIndex,
                                  uint32_t n)
{
    if (source.elementSize_ != elementSize_ || uint64_t(sourceIndex) + n > source.count_ ||
        uint64_t(destinationIndex) + n > allocated_)
        return false;
    // A forward copy onto a later part of the same range would overwrite its
    // own source; that case runs backwards instead.
    if (&source == this && destinationIndex > sourceIndex && destinationIndex < sourceIndex + n)
        return moveUp(sourceIndex, destinationIndex, n);
    uint32_t s = sourceIndex;
    uint32_t d = destinationIndex;
    uint32_t left = n;
    while (left > 0) {
        // The two arrays may have different block sizes, so a piece stops at whichever block ends
        // first.
        uint32_t piece = std::min({left, source.blockSize_ - (s & source.blockMask_), blockSize_ - (d & blockMask_)});
        std::memmove(address(d), source.address(s), size_t(piece) * elementSize_);
        s += piece;
        d += piece;
        left -= piece;
    }
    return true;
}

bool SegmentedArray::copyRange(uint32_t destinationIndex, uint32_t n, const SegmentedArray& source,
                               uint32_t sourceIndex)
{
    if (!copyElements(source, sourceIndex, destinationIndex, n))
        return false;
    count_ = std::max(count_, destinationIndex + n);
    return true;
}

bool SegmentedArray::copyFrom(const SegmentedArray& other)
{
    if (this == &other)
        return true;
    if (other.blockShift_ != blockShift_ || other.elementSize_ != elementSize_) {
        clear();
        setLayout(other.elementSize_, other.blockShift_);
    }
    if (!reserve(other.count_))
        return false;
    // copyRange only raises the count, so copying 10 elements over 40 would otherwise leave 40.
    // Zeroed after reserve, so that with an equal layout a failed reserve keeps the old elements.
    count_ = 0;
    return copyRange(0, other.count_, other, 0);
}

void SegmentedArray::takeFrom(SegmentedArray& other)
{
    if (this == &other)
        return;
    freeAll();
    blocks_ = other.blocks_;
    blockSlots_ = other.blockSlots_;
    count_ = other.count_;
    allocated_ = other.allocated_;
    elementSize_ = other.elementSize_;
    // The layout moves with the blocks, which can only be indexed with the shift and mask they
    // were filled under. The other array keeps its own layout and is left empty, able to grow
    // again.
    blockShift_ = other.blockShift_;
    blockSize_ = other.blockSize_;
    blockMask_ = other.blockMask_;
    other.blocks_ = nullptr;
    other.blockSlots_ = 0;
    other.count_ = 0;
    other.allocated_ = 0;
}

void SegmentedArray::swap(SegmentedArray& other) noexcept
{
    std::swap(blockSlots_, other.blockSlots_);
    std::swap(blockSize_, other.blockSize_);
    std::swap(blockShift_, other.blockShift_);
    std::swap(blockMask_, other.blockMask_);
    std::swap(blocks_, other.blocks_);
    std::swap(count_, other.count_);
    std::swap(allocated_, other.allocated_);
    std::swap(elementSize_, other.elementSize_);
}

void SegmentedArray::clear()
{
    // Blocks fill the table from the front without gaps, so the first null slot ends the walk. The
    // table itself is kept for reuse.
    for (uint32_t b = 0; b < blockSlots_ && blocks_[b]; ++b) {
        freeBytes(blocks_[b]);
        blocks_[b] = nullptr;
    }
    count_ = 0;
    allocated_ = 0;
}

void SegmentedArray::freeUnusedBlocks()
{
    // The block of the last element, plus one: count 16 keeps one block of 16, count 17 keeps two.
    // Count 0 is handled apart because count_ - 1 would wrap.
    uint32_t keep = count_ == 0 ? 0 : ((count_ - 1) >> blockShift_) + 1;
    uint32_t held = allocated_ >> blockShift_;
    for (uint32_t b = keep; b < held; ++b) {
        freeBytes(blocks_[b]);
        blocks_[b] = nullptr;
    }
    // Lowered to match the blocks kept, so that a later reserve allocates the freed ones again
    // instead of using null slots.
    allocated_ = std::min(allocated_, keep << blockShift_);
}

} // namespace foundation
