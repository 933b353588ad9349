// Chunks grow from 4 KB to 1 MB, so a small tree costs one small block and
// a reset keeps only that first one; a text longer than a quarter chunk
// gets a chunk of its own behind the newest, whose free room stays in use.
#include "foundation/TextArena.h"

#include "foundation/Memory.h"

namespace foundation {

namespace {

constexpr uint32_t HEADER = 16; // keeps the room after it aligned

} // namespace

uint8_t* TextArena::takeFromNewChunk(uint32_t n)
{
    const uint64_t even = (uint64_t(n) + 1) & ~uint64_t(1);
    const bool alone = even > nextSize_ / 4;
    const uint64_t size = alone ? even : nextSize_;
    if (size + HEADER > kMaxAllocation)
        return nullptr;
    uint8_t* block = allocateBytes(size_t(size + HEADER));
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
            freeBytes(reinterpret_cast<uint8_t*>(c));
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
        freeBytes(reinterpret_cast<uint8_t*>(c));
        c = next;
    }
    chunks_ = first_ = nullptr;
    at_ = end_ = nullptr;
    nextSize_ = FIRST_CHUNK;
}

} // namespace foundation
