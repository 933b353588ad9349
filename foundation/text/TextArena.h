// Room for many short texts that go away together, such as the texts of a
// parsed tree (and plain records beside them, such as its child lists): handed out from large chunks and freed all at once, so that
// making and dropping them costs no allocation each. A String given room
// here (String::assignFrom with an arena) never frees it and moves to a
// buffer of its own before it grows or is moved.
#pragma once

#include <cstdint>

namespace foundation {

class TextArena {
public:
    TextArena() = default;
    ~TextArena() { release(); }
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // n (> 0) bytes at an even address, null when memory runs out.
    uint8_t* take(uint32_t n);
    // The same at an address aligned to 8, for plain records such as the
    // slots of a list.
    uint8_t* takeAligned(uint32_t n);
    // Forgets every text handed out; the first chunk stays for the next.
    void reset();
    // Frees every chunk.
    void release();

private:
    struct Chunk {
        Chunk* next;
        uint32_t size;
    };
    uint8_t* takeFromNewChunk(uint32_t n);
    static void dropChunk(Chunk* chunk);

    Chunk* chunks_ = nullptr; // newest first
    Chunk* first_ = nullptr;  // the first of the usual size, kept by reset
    uint8_t* at_ = nullptr;   // free room in the newest chunk
    uint8_t* end_ = nullptr;
    uint32_t nextSize_ = FIRST_CHUNK;

    static constexpr uint32_t FIRST_CHUNK = 4096;

public:
    static constexpr uint32_t LARGEST_CHUNK = 1u << 20;
};

inline uint8_t* TextArena::take(uint32_t n)
{
    const uint32_t even = (n + 1) & ~1u;
    if (even >= n && uint64_t(end_ - at_) >= even) {
        uint8_t* p = at_;
        at_ += even;
        return p;
    }
    return takeFromNewChunk(n);
}

inline uint8_t* TextArena::takeAligned(uint32_t n)
{
    const uint32_t pad = uint32_t(-reinterpret_cast<uintptr_t>(at_)) & 7u;
    if (at_ && uint64_t(end_ - at_) >= uint64_t(pad) + n + 1) {
        at_ += pad;
        return take(n);
    }
    // A new chunk's room is aligned to 16.
    return takeFromNewChunk(n);
}

} // namespace foundation
