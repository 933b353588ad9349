#include "reader/engine/search/SearchMatcher.h"

#include "foundation/CharTables.h"

#include <new>

namespace engine {

uint8_t foldByte(uint8_t byte)
{
    uint16_t lower = foundation::charToLower(byte);
    return lower < 256 ? uint8_t(lower) : byte;
}

SearchMatcher::SearchMatcher() = default;
SearchMatcher::~SearchMatcher() = default;

bool SearchMatcher::init(const foundation::ByteString& pattern, bool foldCase, bool withPositions, bool restart)
{
    ring_.reset();
    positions_.reset();
    pattern_.release();
    bytes_ = nullptr;
    length_ = size_ = 0;
    reset();
    uint32_t n = pattern.length();
    if (n == 0 || n > 0xFFFFFFF0u)
        return false;
    foundation::ByteString copy;
    if (!copy.appendBytes(pattern.data(), n))
        return false;
    if (foldCase && !copy.toLower())
        return false;
    std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[n + 2]);
    if (!ring)
        return false;
    std::unique_ptr<uint32_t[]> positions;
    if (withPositions) {
        positions.reset(new (std::nothrow) uint32_t[n + 2]);
        if (!positions)
            return false;
    }
    pattern_ = copy;
    bytes_ = pattern_.data();
    ring_ = std::move(ring);
    positions_ = std::move(positions);
    length_ = n;
    size_ = n + 2;
    foldCase_ = foldCase;
    restart_ = restart;
    return true;
}

void SearchMatcher::reset()
{
    read_ = write_ = matched_ = candidate_ = 0;
    failed_ = false;
}

bool SearchMatcher::feed(uint8_t byte) { return step(byte, 0, nullptr); }

bool SearchMatcher::feedAt(uint8_t byte, uint32_t position, uint32_t& start) { return step(byte, position, &start); }

bool SearchMatcher::step(uint8_t byte, uint32_t position, uint32_t* start)
{
    if (failed_ || length_ == 0)
        return false;
    ring_[write_] = foldCase_ ? foldByte(byte) : byte;
    if (positions_)
        positions_[write_] = position;
    write_ = write_ + 1 == size_ ? 0 : write_ + 1;
    while (read_ != write_) {
        uint8_t b = ring_[read_];
        read_ = read_ + 1 == size_ ? 0 : read_ + 1;
        if (b == bytes_[matched_]) {
            if (++matched_ == length_) {
                if (start)
                    *start = positions_ ? positions_[candidate_] : position + 1 - length_;
                reset();
                return true;
            }
            continue;
        }
        if (!restart_) {
            failed_ = true;
            return false;
        }
        // Scan the buffered bytes again from the next start.
        matched_ = 0;
        candidate_ = candidate_ + 1 == size_ ? 0 : candidate_ + 1;
        read_ = candidate_;
    }
    return false;
}

} // namespace engine
