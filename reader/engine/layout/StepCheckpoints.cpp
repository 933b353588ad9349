/*
 * Keeps the checkpoints in a sliding range of slots, while the parser states and element stacks
 * they name live in two numbered ranges of their own. A push either names the last state or stack
 * again or adds a new one, and dropping checkpoints at either end releases what no remaining one
 * names. Numbers never fall from front to back, so the front checkpoint names the oldest live
 * items and the back one the newest; all the drops rest on that order.
 */
#include "reader/engine/layout/StepCheckpoints.h"

#include "foundation/core/Endian.h"

namespace engine {

namespace {

void swapItems(StepCheckpoint& a, StepCheckpoint& b) { std::swap(a, b); }
void swapItems(ElementStack& a, ElementStack& b) { std::swap(a, b); }
void swapItems(foundation::ByteStream& a, foundation::ByteStream& b) { a.swap(b); }

// Makes room for one more at end: the live range [first, end) moves to the
// front when it fills at most half of the slots, so that the dropped ones
// behind it keep their storage for the next pushes; else the slots grow.
template <class T>
void makeRoom(std::vector<T>& slots, size_t& first, size_t& end)
{
    if (end < slots.size())
        return;
    // With 8 slots and a live range of [5, 8), the 3 live items swap with slots 0 to 2 and slots 3
    // to 7 become free. At most half being live keeps the two ranges from overlapping.
    const size_t live = end - first;
    if (first > 0 && live <= slots.size() / 2) {
        for (size_t i = 0; i < live; ++i)
            swapItems(slots[i], slots[first + i]);
        first = 0;
        end = live;
    } else {
        slots.emplace_back();
    }
}

} // namespace

template <class T>
T& StepCheckpoints::Numbered<T>::add()
{
    makeRoom(items_, first_, end_);
    return items_[end_++];
}

template <class T>
void StepCheckpoints::Numbered<T>::dropBefore(uint64_t number)
{
    // Items are found by their distance from firstNumber_, so both fields move together: dropping
    // before 7 when the first is 4 advances first_ by 3.
    first_ += size_t(number - firstNumber_);
    firstNumber_ = number;
}

template <class T>
void StepCheckpoints::Numbered<T>::dropAll()
{
    // The slots start over at 0 but the numbers go on rising.
    firstNumber_ += end_ - first_;
    first_ = end_ = 0;
}

template <class T>
void StepCheckpoints::Numbered<T>::swap(Numbered& other) noexcept
{
    items_.swap(other.items_);
    std::swap(first_, other.first_);
    std::swap(end_, other.end_);
    std::swap(firstNumber_, other.firstNumber_);
}

StepCheckpoints& StepCheckpoints::operator=(StepCheckpoints&& other) noexcept
{
    if (this == &other)
        return *this;
    slots_ = std::move(other.slots_);
    first_ = other.first_;
    end_ = other.end_;
    other.slots_.clear();
    other.first_ = other.end_ = 0;
    room_ = slots_.size();
    other.room_ = other.slots_.size();
    // Fresh ranges swapped in leave the other object empty and usable.
    states_ = Numbered<foundation::ByteStream>();
    stacks_ = Numbered<ElementStack>();
    states_.swap(other.states_);
    stacks_.swap(other.stacks_);
    return *this;
}

foundation::ByteStream* StepCheckpoints::pushAnew(const ElementStack& elements, bool shareElements,
                                                  uint64_t stateVersion, uint32_t resumeAt)
{
    uint64_t stack = 0;
    if (shareElements && !empty()) {
        stack = back().elements;
    } else {
        stacks_.add().copyFrom(elements);
        stack = stacks_.lastNumber();
    }
    foundation::ByteStream* fill = nullptr;
    uint64_t state = 0;
    if (stateVersion != 0 && !empty() && back().stateVersion == stateVersion) {
        state = back().state;
    } else {
        // The stream still holds what an earlier checkpoint left in it, so it is emptied before
        // use. The pointer lasts only until another state is added, which may move the vector's
        // items.
        fill = &states_.add();
        fill->clearKeepingBlocks();
        fill->setPosition(0);
        state = states_.lastNumber();
    }
    makeRoom(slots_, first_, end_);
    room_ = slots_.size();
    StepCheckpoint& c = slots_[end_++];
    c.position = 0;
    c.resumeAt = resumeAt;
    c.state = state;
    c.elements = stack;
    c.stateVersion = stateVersion;
    return fill;
}

void StepCheckpoints::popBack()
{
    // With stacks 4, 4, 5 from front to back, the first pop drops stack 5; the second keeps 4,
    // which the new back still names.
    const StepCheckpoint c = back();
    --end_;
    // The newest state and stack go with the last checkpoint that named them.
    if ((empty() || back().elements != c.elements) && !stacks_.empty() && c.elements == stacks_.lastNumber())
        stacks_.dropLast();
    if ((empty() || back().state != c.state) && !states_.empty() && c.state == states_.lastNumber())
        states_.dropLast();
}

void StepCheckpoints::dropFront(size_t n)
{
    // n must not exceed size(); it is not checked here.
    first_ += n;
    dropUnused();
}

void StepCheckpoints::clear()
{
    first_ = end_ = 0;
    dropUnused();
}

void StepCheckpoints::dropUnused()
{
    if (empty()) {
        states_.dropAll();
        stacks_.dropAll();
        return;
    }
    states_.dropBefore((*this)[0].state);
    stacks_.dropBefore((*this)[0].elements);
}

bool StepCheckpoints::stateOf(const StepCheckpoint& c, foundation::ByteStream& out) const
{
    // A shared state begins with the position of the checkpoint that saved it, so for a nonzero
    // version the word is replaced by this checkpoint's own.
    if (c.stateVersion == 0)
        return out.assign(states_.at(c.state));
    return stateResumingAt(c, c.resumeAt, out);
}

bool StepCheckpoints::stateResumingAt(const StepCheckpoint& c, uint32_t position, foundation::ByteStream& out) const
{
    const foundation::ByteStream& saved = states_.at(c.state);
    const uint32_t n = saved.size();
    std::vector<uint8_t> bytes(n);
    // A state too short for the first word, or unreadable, fails before out is touched.
    if (n < 4 || !saved.bytes().readRange(0, bytes.data(), n))
        return false;
    // Position 300 is written as the bytes 00 00 01 2C; the rest of the state is copied unchanged.
    foundation::writeU32BE(bytes.data(), position);
    out.clear();
    out.setPosition(0);
    return out.writeBytes(bytes.data(), n);
}

bool StepCheckpoints::resumePositionOf(const StepCheckpoint& c, uint32_t& position) const
{
    if (c.stateVersion != 0) {
        position = c.resumeAt;
        return true;
    }
    const foundation::ByteStream& saved = states_.at(c.state);
    uint8_t word[4];
    if (saved.size() < 4 || !saved.bytes().readRange(0, word, 4))
        return false;
    position = foundation::readU32BE(word);
    return true;
}

} // namespace engine
