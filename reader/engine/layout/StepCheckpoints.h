// What the token source and the open elements were before each token a
// page reads, in reading order. Lines drop the ones before them from the
// front; the storage of dropped checkpoints (their blocks and element
// stacks) is reused by later ones, as one is taken before every token.
#pragma once

#include "foundation/ByteStream.h"
#include "reader/engine/ElementStack.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

struct StepCheckpoint {
    uint32_t position = 0;
    foundation::ByteStream parserState;
    // The number of its element stack, shared by the checkpoints between
    // two tags (see StepCheckpoints::elementsOf).
    uint64_t elements = 0;
};

class StepCheckpoints {
public:
    StepCheckpoints() = default;
    StepCheckpoints(StepCheckpoints&& other) noexcept { *this = std::move(other); }
    StepCheckpoints& operator=(StepCheckpoints&& other) noexcept;

    // A checkpoint at the back (position 0, an empty parser state at 0)
    // with the open elements: those of the checkpoint before it when
    // shareElements and there is one, else a copy of elements.
    StepCheckpoint& push(const ElementStack& elements, bool shareElements);
    void popBack();
    // Drops the first n.
    void dropFront(size_t n);
    void clear();

    const ElementStack& elementsOf(const StepCheckpoint& c) const { return stacks_[stackFirst_ + (c.elements - firstNumber_)]; }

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
    // Drops the element stacks no checkpoint names any more.
    void dropUnusedStacks();

    std::vector<StepCheckpoint> slots_;
    size_t first_ = 0;
    size_t end_ = 0;
    // The element stacks in the order taken; the first live one has number
    // firstNumber_.
    std::vector<ElementStack> stacks_;
    size_t stackFirst_ = 0;
    size_t stackEnd_ = 0;
    uint64_t firstNumber_ = 0;
};

} // namespace engine
