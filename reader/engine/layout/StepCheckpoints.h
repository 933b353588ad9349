// What the token source and the open elements were before each token a
// page reads, in reading order. Lines drop the ones before them from the
// front; the storage of dropped checkpoints (their saved states and element
// stacks) is reused by later ones, as one is taken before every token.
// Checkpoints between two tags share one element stack, and one saved
// parser state when the source tells that only the position it resumes at
// moved since that state was saved.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "reader/engine/ElementStack.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

struct StepCheckpoint {
    uint32_t position = 0;
    // The first word of its saved state: where the token source resumes.
    uint32_t resumeAt = 0;
    // The numbers of its saved state and of its element stack, each shared
    // by neighbouring checkpoints (see StepCheckpoints::stateOf, elementsOf).
    uint64_t state = 0;
    uint64_t elements = 0;
    // The source's when that state was saved; 0: the state is its own alone.
    uint64_t stateVersion = 0;
};

class StepCheckpoints {
public:
    StepCheckpoints() = default;
    StepCheckpoints(StepCheckpoints&& other) noexcept { *this = std::move(other); }
    StepCheckpoints& operator=(StepCheckpoints&& other) noexcept;

    // A checkpoint at the back (position 0) with the open elements: those of
    // the checkpoint before it when shareElements and there is one, else a
    // copy of elements. Its parser state is the last one saved when that
    // was saved at the same stateVersion (not 0) of the source: only the
    // position it resumes at, resumeAt, differs; then null. Else the empty
    // stream the caller saves the state into (on failure, popBack).
    foundation::ByteStream* push(const ElementStack& elements, bool shareElements, uint64_t stateVersion,
                                 uint32_t resumeAt)
    {
        if (pushShared(shareElements, stateVersion, resumeAt))
            return nullptr;
        return pushAnew(elements, shareElements, stateVersion, resumeAt);
    }
    // push where the new checkpoint shares both with the one before, in a
    // free slot: most tokens. Null (nothing pushed) where it cannot.
    StepCheckpoint* pushShared(bool shareElements, uint64_t stateVersion, uint32_t resumeAt)
    {
        if (!shareElements || stateVersion == 0 || end_ == first_ || end_ >= room_)
            return nullptr;
        StepCheckpoint* c = slots_.data() + end_;
        const StepCheckpoint& last = c[-1];
        if (last.stateVersion != stateVersion)
            return nullptr;
        *c = StepCheckpoint{0, resumeAt, last.state, last.elements, stateVersion};
        ++end_;
        return c;
    }
    // The rest of push, out of line.
    foundation::ByteStream* pushAnew(const ElementStack& elements, bool shareElements, uint64_t stateVersion,
                                     uint32_t resumeAt);
    void popBack();
    // Drops the first n.
    void dropFront(size_t n);
    void clear();

    const ElementStack& elementsOf(const StepCheckpoint& c) const { return stacks_.at(c.elements); }
    // The parser state saved for c (and where it resumes, its first word).
    bool stateOf(const StepCheckpoint& c, foundation::ByteStream& out) const;
    bool resumePositionOf(const StepCheckpoint& c, uint32_t& position) const;
    // That state resuming at another position instead.
    bool stateResumingAt(const StepCheckpoint& c, uint32_t position, foundation::ByteStream& out) const;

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
    // Items named by rising numbers, live from the first named one; the
    // dropped ones' storage serves the next added.
    template <class T>
    class Numbered {
    public:
        bool empty() const { return end_ == first_; }
        T& at(uint64_t number) { return items_[first_ + size_t(number - firstNumber_)]; }
        const T& at(uint64_t number) const { return items_[first_ + size_t(number - firstNumber_)]; }
        uint64_t lastNumber() const { return firstNumber_ + (end_ - first_) - 1; }
        // A new last one, in reused storage as it was left.
        T& add();
        void dropLast() { --end_; }
        // Drops those before number.
        void dropBefore(uint64_t number);
        void dropAll();
        void swap(Numbered& other) noexcept;

    private:
        std::vector<T> items_;
        size_t first_ = 0;
        size_t end_ = 0;
        uint64_t firstNumber_ = 0;
    };

    // Drops the states and element stacks no checkpoint names any more.
    void dropUnused();

    std::vector<StepCheckpoint> slots_;
    // slots_.size(), asked before every token: set wherever that changes
    // (pushAnew, a move).
    size_t room_ = 0;
    size_t first_ = 0;
    size_t end_ = 0;
    Numbered<foundation::ByteStream> states_;
    Numbered<ElementStack> stacks_;
};

} // namespace engine
