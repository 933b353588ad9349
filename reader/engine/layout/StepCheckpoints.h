// What the token source and the open elements were before each token a
// page reads, in reading order. Lines drop the ones before them from the
// front; the storage of dropped checkpoints (their blocks and element
// stacks) is reused by later ones, as one is taken before every token.
#pragma once

#include "foundation/ByteStream.h"
#include "reader/engine/ElementStack.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

struct StepCheckpoint {
    uint32_t position = 0;
    foundation::ByteStream parserState;
    // Shared by the checkpoints between two tags.
    std::shared_ptr<ElementStack> elements;
};

class StepCheckpoints {
public:
    StepCheckpoints() = default;
    StepCheckpoints(StepCheckpoints&& other) noexcept { *this = std::move(other); }
    StepCheckpoints& operator=(StepCheckpoints&& other) noexcept
    {
        if (this == &other)
            return *this;
        slots_ = std::move(other.slots_);
        first_ = other.first_;
        end_ = other.end_;
        other.slots_.clear();
        other.first_ = other.end_ = 0;
        return *this;
    }

    // A checkpoint at the back: position 0, an empty parser state at 0,
    // elements as a dropped one left them (null when new).
    StepCheckpoint& push();
    void popBack() { --end_; }
    // Drops the first n.
    void dropFront(size_t n) { first_ += n; }
    void clear() { first_ = end_ = 0; }

    size_t size() const { return end_ - first_; }
    bool empty() const { return end_ == first_; }
    StepCheckpoint& operator[](size_t i) { return slots_[first_ + i]; }
    const StepCheckpoint& operator[](size_t i) const { return slots_[first_ + i]; }
    StepCheckpoint& back() { return slots_[end_ - 1]; }
    const StepCheckpoint& back() const { return slots_[end_ - 1]; }
    StepCheckpoint* begin() { return slots_.data() + first_; }
    StepCheckpoint* end() { return slots_.data() + end_; }
    const StepCheckpoint* begin() const { return slots_.data() + first_; }
    const StepCheckpoint* end() const { return slots_.data() + end_; }

private:
    std::vector<StepCheckpoint> slots_;
    size_t first_ = 0;
    size_t end_ = 0;
};

} // namespace engine
