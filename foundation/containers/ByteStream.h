// A growable byte sequence with a read position, for the binary blobs the
// reader stores (view state, sketch strokes, panel state): 32-bit words are
// big-endian, byte runs are counted and padded to 4 bytes. Blobs come back
// from stores that may be damaged, so every read is bounds-checked: a short
// read clears the sticky ok flag and reads nothing; callers test ok once
// after a series of operations.
#pragma once

#include "foundation/containers/SegmentedArray.h"

#include <cstdint>
#include <type_traits>

namespace foundation {

class ByteStream {
public:
    // Receives the bytes of readInto one block piece at a time.
    using ByteSink = bool (*)(void* context, uint32_t offset, const uint8_t* data, uint32_t length);

    ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    ByteStream(ByteStream&& other) noexcept : ByteStream() { takeFrom(other); }

    // Position, ok and a deep copy of the bytes.
    bool assign(const ByteStream& other);
    // Moves the bytes, position and ok; the other is left empty, position 0, ok.
    void takeFrom(ByteStream& other);
    // Frees the bytes and sets ok again; the position is kept.
    void clear();
    // The same, keeping the blocks for the bytes written next.
    void clearKeepingBlocks()
    {
        bytes_.truncate(0);
        ok_ = 1;
    }
    void swap(ByteStream& other) noexcept;
    // Growing appends zero bytes; shrinking only lowers the size.
    bool resize(uint32_t n);
    // Appends zero bytes up to a multiple of n (a power of two).
    bool alignTo(uint32_t n);

    // Appends n words as they lie in memory (callers pass big-endian images,
    // see hostToBE32).
    bool writeWords(const uint32_t* words, uint32_t n);
    bool appendWordsRaw(const uint32_t* words, uint32_t n) { return writeWords(words, n); }
    bool writeBytes(const void* bytes, uint32_t n);
    // Big-endian length L, the source's L bytes, zero padding to 4.
    bool writeCountedBytes(const ByteStream& source);

    bool readBytes(void* destination, uint32_t n);
    // n big-endian words, converted to host order.
    bool readWords(uint32_t* destination, uint32_t n);
    // A counted block into destination (emptied first, read from position 0).
    bool readCountedBytes(ByteStream& destination);
    // False (position unchanged, ok kept) when fewer than n bytes remain.
    bool skip(uint32_t n);
    // The fast reads; checked like the others all the same.
    bool readBytesUnchecked(void* destination, uint32_t n) { return readBytes(destination, n); }
    bool readWordsRaw(uint32_t* destination, uint32_t n);
    bool readWordsSwapped(uint32_t* destination, uint32_t n) { return readWords(destination, n); }

    // Passes n bytes from the position to sink(context, offset + k, piece,
    // length) and advances past them. A short stream or a refusing sink
    // clears ok.
    bool readInto(ByteSink sink, void* context, uint32_t offset, uint32_t n);
    // The same into any target with write(offset, data, length), such as a
    // database record; a bool answer of false stops the transfer.
    template <class Target>
    bool readInto(Target& target, uint32_t offset, uint32_t n)
    {
        return readInto(
            [](void* context, uint32_t at, const uint8_t* data, uint32_t length) -> bool {
                auto& t = *static_cast<Target*>(context);
                if constexpr (std::is_void_v<decltype(t.write(at, data, length))>) {
                    t.write(at, data, length);
                    return true;
                } else {
                    return bool(t.write(at, data, length));
                }
            },
            &target, offset, n);
    }

    uint32_t size() const { return bytes_.count(); }
    uint32_t position() const { return position_; }
    void setPosition(uint32_t position) { position_ = position; }
    uint32_t remaining() const { return size() > position_ ? size() - position_ : 0; }
    bool ok() const { return ok_ != 0; }
    // The bytes, for callers that copy them out block by block.
    const SegmentedArray& bytes() const { return bytes_; }

private:
    bool appendZeros(uint32_t n);
    bool fail()
    {
        ok_ = 0;
        return false;
    }

    SegmentedArray bytes_;
    uint32_t position_ = 0;
    uint8_t ok_ = 1;
};

} // namespace foundation
