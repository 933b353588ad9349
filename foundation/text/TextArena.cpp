// Chunks grow from 4 KB to 1 MB, so a small tree costs one small block and
// a reset keeps only that first one; a text longer than a quarter chunk
// gets a chunk of its own behind the newest, whose free room stays in use.
// Freed chunks of the largest size are kept for the next arena.
#include "foundation/text/TextArena.h"

#include "foundation/containers/BlockCache.h"
#include "foundation/core/Memory.h"

#include <new>

namespace foundation {

namespace {

constexpr uint32_t HEADER = 16; // keeps the room after it aligned

// Chunks of the largest size of freed arenas, kept for the next: up to 64 MB.
BlockCache& wholeChunks()
{
    static BlockCache* cache = new BlockCache(size_t(TextArena::LARGEST_CHUNK) + HEADER, size_t(64) << 20);
    return *cache;
}

uint8_t* newChunk(uint64_t bytes)
{
    if (bytes != uint64_t(TextArena::LARGEST_CHUNK) + HEADER)
        return allocateBytes(size_t(bytes));
    if (!allocationAllowed(size_t(bytes)))
        return nullptr;
    if (void* kept = wholeChunks().take())
        return static_cast<uint8_t*>(kept);
    return new (std::nothrow) uint8_t[size_t(bytes)];
}

} // namespace

void TextArena::dropChunk(Chunk* chunk)
{
    if (chunk->size == LARGEST_CHUNK && wholeChunks().keep(chunk))
        return;
    freeBytes(reinterpret_cast<uint8_t*>(chunk));
}

uint8_t* TextArena::takeFromNewChunk(uint32_t n)
{
    const uint64_t even = (uint64_t(n) + 1) & ~uint64_t(1);
    const bool alone = even > nextSize_ / 4;
    const uint64_t size = alone ? even : nextSize_;
    if (size + HEADER > kMaxAllocation)
        return nullptr;
    uint8_t* block = newChunk(size + HEADER);
    if (!block)
        return nullptr;
    auto* chunk = reinterpret_cast<Chunk*>(block);
    chunk->size = uint32_t(size);
    uint8_t* room = block + HEADER;
    if (alone && chunks_) {
        chunk->next = chunks_->next;
        chunks_->next = chunk;
        return room;
    }
    chunk->next = chunks_;
    chunks_ = chunk;
    if (!first_ && !alone)
        first_ = chunk;
    at_ = room + even;
    end_ = room + size;
    if (!alone && nextSize_ < LARGEST_CHUNK)
        nextSize_ *= 2;
    return room;
}

void TextArena::reset()
{
    if (!first_) {
        release();
        return;
    }
    for (Chunk* c = chunks_; c;) {
        Chunk* next = c->next;
        if (c != first_)
            dropChunk(c);
        c = next;
    }
    first_->next = nullptr;
    chunks_ = first_;
    at_ = reinterpret_cast<uint8_t*>(first_) + HEADER;
    end_ = at_ + first_->size;
    nextSize_ = first_->size * 2;
}

void TextArena::release()
{
    for (Chunk* c = chunks_; c;) {
        Chunk* next = c->next;
        dropChunk(c);
        c = next;
    }
    chunks_ = first_ = nullptr;
    at_ = end_ = nullptr;
    nextSize_ = FIRST_CHUNK;
}

} // namespace foundation
