// Freed blocks of one size kept for the next user instead of going back to
// the system. A parsed tree of many megabytes is tens of thousands of fresh
// pages, and the faults of touching them again cost more than the parse;
// programs parse one document after another, so the blocks of the last are
// handed to the next. Shared by all threads; the blocks stay the caller's
// kind (the cache never frees one, it only refuses to keep more).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace foundation {

class BlockCache {
public:
    // Keeps at most limitBytes of blocks of blockBytes each.
    BlockCache(size_t blockBytes, size_t limitBytes);
    // Blocks still kept are not freed (the cache does not know their kind):
    // the program's caches live as long as the process.
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The block kept last, null when none is kept.
    void* take();
    // Keeps the block; false when the cache is full, and the caller frees it.
    bool keep(void* block);
    size_t keptCount();

private:
    std::mutex mutex_;
    void** blocks_ = nullptr; // made at the first keep
    size_t count_ = 0;
    const size_t blockBytes_;
    const size_t slots_;
};

} // namespace foundation
