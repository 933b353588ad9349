// A stack of kept blocks under one lock. Under AddressSanitizer a kept
// block is poisoned, so a pointer into a tree that was freed still faults
// when it is used.
#include "foundation/containers/BlockCache.h"

#include "foundation/core/AddressSanitizer.h"

#include <new>

#ifdef INKVALE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace foundation {

namespace {

void poison(void* block, size_t bytes, bool on)
{
#ifdef INKVALE_ASAN
    if (on)
        ASAN_POISON_MEMORY_REGION(block, bytes);
    else
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
    (void)block;
    (void)bytes;
    (void)on;
#endif
}

} // namespace

BlockCache::BlockCache(size_t blockBytes, size_t limitBytes)
    : blockBytes_(blockBytes), slots_(blockBytes == 0 ? 0 : limitBytes / blockBytes)
{
}

BlockCache::~BlockCache()
{
    delete[] blocks_;
}

void* BlockCache::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ == 0)
        return nullptr;
    void* block = blocks_[--count_];
    poison(block, blockBytes_, false);
    return block;
}

bool BlockCache::keep(void* block)
{
    if (!block)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (count_ >= slots_)
        return false;
    if (!blocks_) {
        blocks_ = new (std::nothrow) void*[slots_];
        if (!blocks_)
            return false;
    }
    poison(block, blockBytes_, true);
    blocks_[count_++] = block;
    return true;
}

size_t BlockCache::keptCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

} // namespace foundation
