// Byte stream over 32-byte blocks: appends never move bytes already written.
// Appends reserve for themselves, so a caller that forgot to reserve gets
// its bytes stored (or ok cleared), never a write past the blocks.
#include "foundation/containers/ByteStream.h"

#include "foundation/core/Endian.h"

#include <cstring>
#include <utility>

namespace foundation {

namespace {
constexpr uint32_t kBlockShift = 5;
const uint8_t kZeros[32] = {};
} // namespace

// The table comes with the first bytes: many streams stay empty.
ByteStream::ByteStream() : bytes_(1, kBlockShift) {}

void ByteStream::swap(ByteStream& other) noexcept
{
    bytes_.swap(other.bytes_);
    std::swap(position_, other.position_);
    std::swap(ok_, other.ok_);
}

bool ByteStream::assign(const ByteStream& other)
{
    if (this == &other)
        return true;
    if (!bytes_.copyFrom(other.bytes_))
        return fail();
    position_ = other.position_;
    ok_ = other.ok_;
    return true;
}

void ByteStream::takeFrom(ByteStream& other)
{
    if (this == &other)
        return;
    bytes_.takeFrom(other.bytes_);
    position_ = other.position_;
    ok_ = other.ok_;
    other.bytes_.setLayout(1, kBlockShift);
    other.position_ = 0;
    other.ok_ = 1;
}

void ByteStream::clear()
{
    bytes_.clear();
    ok_ = 1;
}

bool ByteStream::appendZeros(uint32_t n)
{
    uint64_t end = uint64_t(size()) + n;
    if (end > UINT32_MAX || !bytes_.reserve(uint32_t(end)))
        return fail();
    while (n > 0) {
        uint32_t piece = n < sizeof kZeros ? n : uint32_t(sizeof kZeros);
        bytes_.writeRange(size(), kZeros, piece);
        n -= piece;
    }
    return true;
}

bool ByteStream::resize(uint32_t n)
{
    if (n <= size()) {
        bytes_.truncate(n);
        return true;
    }
    // Every new byte is zeroed, not only the last: the stream is stored
    // as it stands, and stale heap bytes must not end up in a file.
    return appendZeros(n - size());
}

bool ByteStream::alignTo(uint32_t n)
{
    if (n == 0 || (n & (n - 1)) != 0)
        return fail();
    uint32_t over = size() & (n - 1);
    return over == 0 || appendZeros(n - over);
}

bool ByteStream::writeBytes(const void* bytes, uint32_t n)
{
    if (n == 0)
        return true;
    uint64_t end = uint64_t(size()) + n;
    if (end > UINT32_MAX || !bytes_.reserve(uint32_t(end)))
        return fail();
    return bytes_.writeRange(size(), bytes, n) || fail();
}

bool ByteStream::writeWords(const uint32_t* words, uint32_t n)
{
    if (uint64_t(n) * 4 > UINT32_MAX)
        return fail();
    return writeBytes(words, n * 4);
}

bool ByteStream::writeCountedBytes(const ByteStream& source)
{
    uint32_t length = source.size();
    uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
    uint64_t end = uint64_t(size()) + 4 + padded;
    if (end > UINT32_MAX || !bytes_.reserve(uint32_t(end)))
        return fail();
    uint8_t head[4];
    writeU32BE(head, length);
    writeBytes(head, 4);
    // Read the source by pieces of its blocks; when it is this stream, the
    // pieces lie before the bytes being appended and do not move.
    uint32_t at = 0;
    while (at < length) {
        uint32_t piece = 0;
        const uint8_t* p = source.bytes_.contiguousAt(at, &piece);
        if (!p || piece == 0)
            return fail();
        if (piece > length - at)
            piece = length - at;
        writeBytes(p, piece);
        at += piece;
    }
    return appendZeros(uint32_t(padded - length));
}

bool ByteStream::readBytes(void* destination, uint32_t n)
{
    if (n > remaining())
        return fail();
    if (n > 0)
        bytes_.readRange(position_, destination, n);
    position_ += n;
    return true;
}

bool ByteStream::readWordsRaw(uint32_t* destination, uint32_t n)
{
    if (uint64_t(n) * 4 > remaining())
        return fail();
    return readBytes(destination, n * 4);
}

bool ByteStream::readWords(uint32_t* destination, uint32_t n)
{
    if (!readWordsRaw(destination, n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        destination[i] = be32ToHost(destination[i]);
    return true;
}

bool ByteStream::readCountedBytes(ByteStream& destination)
{
    if (&destination == this)
        return fail();
    uint32_t start = position_;
    uint32_t length = 0;
    if (!readWords(&length, 1))
        return false;
    // Check the length itself before rounding it: near 2^32 the rounded
    // value would wrap to a small number and pass the check.
    uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
    if (length > remaining() || padded > remaining()) {
        position_ = start;
        return fail();
    }
    destination.clear();
    destination.position_ = 0;
    if (!destination.bytes_.reserve(length)) {
        destination.ok_ = 0;
        position_ = start;
        return fail();
    }
    uint32_t at = position_;
    uint32_t left = length;
    while (left > 0) {
        uint32_t piece = 0;
        const uint8_t* p = bytes_.contiguousAt(at, &piece);
        if (piece > left)
            piece = left;
        destination.bytes_.writeRange(destination.size(), p, piece);
        at += piece;
        left -= piece;
    }
    position_ += uint32_t(padded);
    return true;
}

bool ByteStream::skip(uint32_t n)
{
    if (n > remaining())
        return false;
    position_ += n;
    return true;
}

bool ByteStream::readInto(ByteSink sink, void* context, uint32_t offset, uint32_t n)
{
    if (n > remaining() || uint64_t(offset) + n > UINT32_MAX)
        return fail();
    uint32_t done = 0;
    while (done < n) {
        uint32_t piece = 0;
        const uint8_t* p = bytes_.contiguousAt(position_, &piece);
        if (piece > n - done)
            piece = n - done;
        if (!sink(context, offset + done, p, piece))
            return fail();
        position_ += piece;
        done += piece;
    }
    return true;
}

} // namespace foundation
