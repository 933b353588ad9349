#include "reader/engine/layout/StepCheckpoints.h"

namespace engine {

namespace {

// Makes room for one more at end: the live range [first, end) moves to the
// front when it fills at most half of the slots, so that the dropped ones
// behind it keep their storage for the next pushes; else the slots grow.
template <class T, class Swap>
void makeRoom(std::vector<T>& slots, size_t& first, size_t& end, Swap swap)
{
    if (end < slots.size())
        return;
    const size_t live = end - first;
    if (first > 0 && live <= slots.size() / 2) {
        for (size_t i = 0; i < live; ++i)
            swap(slots[i], slots[first + i]);
        first = 0;
        end = live;
    } else {
        slots.emplace_back();
    }
}

} // namespace

StepCheckpoints& StepCheckpoints::operator=(StepCheckpoints&& other) noexcept
{
    if (this == &other)
        return *this;
    slots_ = std::move(other.slots_);
    stacks_ = std::move(other.stacks_);
    first_ = other.first_;
    end_ = other.end_;
    stackFirst_ = other.stackFirst_;
    stackEnd_ = other.stackEnd_;
    firstNumber_ = other.firstNumber_;
    other.slots_.clear();
    other.stacks_.clear();
    other.first_ = other.end_ = other.stackFirst_ = other.stackEnd_ = 0;
    other.firstNumber_ = 0;
    return *this;
}

StepCheckpoint& StepCheckpoints::push(const ElementStack& elements, bool shareElements)
{
    uint64_t number = 0;
    if (shareElements && !empty()) {
        number = back().elements;
    } else {
        makeRoom(stacks_, stackFirst_, stackEnd_, [](ElementStack& a, ElementStack& b) { std::swap(a, b); });
        stacks_[stackEnd_].copyFrom(elements);
        number = firstNumber_ + (stackEnd_ - stackFirst_);
        ++stackEnd_;
    }
    makeRoom(slots_, first_, end_, [](StepCheckpoint& a, StepCheckpoint& b) {
        std::swap(a.position, b.position);
        a.parserState.swap(b.parserState);
        std::swap(a.elements, b.elements);
    });
    StepCheckpoint& c = slots_[end_++];
    c.position = 0;
    c.parserState.clearKeepingBlocks();
    c.parserState.setPosition(0);
    c.elements = number;
    return c;
}

void StepCheckpoints::popBack()
{
    const uint64_t number = back().elements;
    --end_;
    // The newest stack goes with the last checkpoint that named it.
    if ((empty() || back().elements != number) && stackEnd_ > stackFirst_ &&
        number == firstNumber_ + (stackEnd_ - stackFirst_) - 1)
        --stackEnd_;
}

void StepCheckpoints::dropFront(size_t n)
{
    first_ += n;
    dropUnusedStacks();
}

void StepCheckpoints::clear()
{
    first_ = end_ = 0;
    dropUnusedStacks();
}

void StepCheckpoints::dropUnusedStacks()
{
    if (empty()) {
        firstNumber_ += stackEnd_ - stackFirst_;
        stackFirst_ = stackEnd_ = 0;
        return;
    }
    const uint64_t keep = (*this)[0].elements;
    stackFirst_ += size_t(keep - firstNumber_);
    firstNumber_ = keep;
}

} // namespace engine
