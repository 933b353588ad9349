// Where the scan that opens the elements at a position has been: the
// parser state and open elements every so many bytes of text it passed.
// A later scan to a position far from every cached page starts from the
// nearest of them instead of from the nearest cached page (paging back, and
// far jumps, would otherwise scan from page 1 each time).
#pragma once

#include "foundation/containers/ByteStream.h"
#include "reader/engine/ElementStack.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

struct ScanCheckpoint {
    // The position of the next token the state reads.
    uint32_t start = 0;
    // The position of the token read before it (the scan's "last").
    uint32_t last = 0;
    foundation::ByteStream parserState;
    ElementStack elements;
};

class ScanCheckpoints {
public:
    // A Page Up begins its walk at one of them: a few pages apart.
    static constexpr uint32_t CAPACITY = 2048;
    static constexpr uint32_t FIRST_SPACING = 4u << 10;

    void clear();
    bool empty() const { return points_.empty(); }
    uint32_t size() const { return static_cast<uint32_t>(points_.size()); }
    uint32_t spacing() const { return spacing_; }
    // The stretch of text a checkpoint after a token at `last` belongs to;
    // one checkpoint is kept per stretch.
    uint32_t stretchOf(uint32_t last) const { return last / spacing_; }
    bool hasStretch(uint32_t stretch) const;
    // The checkpoint with the greatest start at or before the target and
    // after `after`, else null.
    const ScanCheckpoint* nearest(uint32_t target, uint32_t after) const;
    // Keeps it in start order; when full, every other stretch goes and the
    // stretches double.
    void add(std::unique_ptr<ScanCheckpoint> point);

private:
    std::vector<std::unique_ptr<ScanCheckpoint>> points_;
    uint32_t spacing_ = FIRST_SPACING;
};

} // namespace engine
