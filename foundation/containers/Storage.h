// The growable array of the foundation. Slot 0 is never an element: element i
// lives in slot i + 1, and slot 0 holds a default element that is handed out
// when growing fails (error 12 in the array's ErrorState), so callers that do
// not check still write somewhere harmless.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/core/Memory.h"

#include <cstdint>
#include <new>
#include <utility>

namespace foundation {

constexpr int32_t kErrorStorageAllocation = 12;
constexpr int32_t kWarningStorageEmpty = 4;

// Selects the Storage constructor that allocates nothing until the first
// element, for arrays that often stay empty.
struct StorageStartsEmpty {};

// The slots an array of the foundation grows to from `slots` (slot 0
// counted): half as many again and two more.
constexpr uint64_t grownSlots(uint64_t slots) { return slots + slots / 2 + 2; }

template <class T>
class Storage {
public:
    ErrorState errors;

    Storage() { allocateInitial(kInitialSlots); }
    explicit Storage(StorageStartsEmpty) {}

    Storage(const Storage& other) : Storage() { *this = other; }

    ~Storage() { delete[] slots_; }

    // Copies capacity, counters and every slot; on a memory shortage records
    // error 12 and keeps this array as it was.
    Storage& operator=(const Storage& other)
    {
        if (this == &other)
            return *this;
        if (other.capacity_ == 0) {
            release();
            return *this;
        }
        T* fresh = allocateSlots(other.capacity_);
        if (!fresh) {
            errors.setError(kErrorStorageAllocation);
            return *this;
        }
        for (uint32_t s = 0; s < other.capacity_; ++s)
            fresh[s] = other.slots_[s];
        delete[] slots_;
        slots_ = fresh;
        capacity_ = other.capacity_;
        pushPosition_ = other.pushPosition_;
        usedSlots_ = other.usedSlots_;
        return *this;
    }

    // Address of element i; grows to i + i/2 + 2 slots when i reaches
    // capacity - 1. On failure: error 12 and the slot-0 element.
    T* at(uint32_t i)
    {
        if (uint64_t(i) + 1 >= capacity_) {
            uint64_t wanted = uint64_t(i) + i / 2 + 2;
            if (!growTo(wanted)) {
                errors.setError(kErrorStorageAllocation);
                return failedSlot();
            }
        }
        if (usedSlots_ < i + 2)
            usedSlots_ = i + 2;
        return &slots_[i + 1];
    }

    // Read access that never grows: null past the used elements.
    const T* get(uint32_t i) const { return uint64_t(i) + 1 < usedSlots_ ? &slots_[i + 1] : nullptr; }

    // Removes element i and moves the later ones down by one.
    void removeAt(uint32_t i)
    {
        uint64_t slot = uint64_t(i) + 1;
        if (slot >= usedSlots_)
            return;
        for (uint32_t s = uint32_t(slot); s + 1 < usedSlots_; ++s)
            slots_[s] = std::move(slots_[s + 1]);
        slots_[usedSlots_ - 1] = T();
        --usedSlots_;
        if (slot < uint64_t(pushPosition_))
            --pushPosition_;
    }

    // Stores the value at the push position and answers its element index;
    // on failure error 12, the value goes to slot 0 and the answer is -1.
    int32_t append(const T& value)
    {
        uint32_t slot = uint32_t(pushPosition_);
        if (slot >= capacity_) {
            // The value may be one of this array's elements: copy it before
            // growing moves and frees them.
            T copy(value);
            uint64_t wanted = grownSlots(capacity_);
            if (wanted <= slot)
                wanted = uint64_t(slot) + 1;
            if (!growTo(wanted)) {
                errors.setError(kErrorStorageAllocation);
                *failedSlot() = std::move(copy);
                return -1;
            }
            slots_[slot] = std::move(copy);
        } else {
            slots_[slot] = value;
        }
        ++pushPosition_;
        if (usedSlots_ < uint32_t(pushPosition_))
            usedSlots_ = uint32_t(pushPosition_);
        return int32_t(slot - 1);
    }

    // Takes the last pushed element; warning 4 when nothing was pushed.
    bool pop(T* out)
    {
        if (pushPosition_ <= 1) {
            errors.setWarning(kWarningStorageEmpty);
            return false;
        }
        --pushPosition_;
        if (out)
            *out = std::move(slots_[pushPosition_]);
        slots_[pushPosition_] = T();
        if (usedSlots_ == uint32_t(pushPosition_) + 1)
            usedSlots_ = uint32_t(pushPosition_);
        return true;
    }

    // Drops the elements and reallocates n + 1 slots (1 when n is 0).
    bool reset(uint32_t n)
    {
        T* fresh = allocateSlots(n == 0 ? 1 : uint64_t(n) + 1);
        if (!fresh) {
            errors.setError(kErrorStorageAllocation);
            return false;
        }
        delete[] slots_;
        slots_ = fresh;
        capacity_ = n == 0 ? 1 : n + 1;
        pushPosition_ = 1;
        usedSlots_ = 1;
        return true;
    }

    // Drops the elements and the slots, as a Storage that starts empty.
    void release()
    {
        delete[] slots_;
        slots_ = nullptr;
        capacity_ = 0;
        pushPosition_ = 1;
        usedSlots_ = 1;
    }

    uint32_t count() const { return usedSlots_ - 1; }
    uint32_t capacity() const { return capacity_; }
    uint32_t usedSlots() const { return usedSlots_; }
    int32_t pushPosition() const { return pushPosition_; }

private:
    static constexpr uint32_t kInitialSlots = 6;

    static T* allocateSlots(uint64_t n)
    {
        if (n > kMaxAllocation / sizeof(T) || !allocationAllowed(size_t(n) * sizeof(T)))
            return nullptr;
        // Value-initialised: growing moves every slot, also those never
        // written, and a trivial type must not be read uninitialised.
        return new (std::nothrow) T[size_t(n)]();
    }

    void allocateInitial(uint32_t n)
    {
        slots_ = allocateSlots(n);
        if (!slots_) {
            // Even the first slots failed: keep one slot so that at() can
            // still answer slot 0.
            slots_ = new (std::nothrow) T[1]();
            capacity_ = slots_ ? 1 : 0;
            errors.setError(kErrorStorageAllocation);
            return;
        }
        capacity_ = n;
    }

    // Slot 0, or while there are no slots a spare element of the thread.
    T* failedSlot()
    {
        if (slots_)
            return &slots_[0];
        static thread_local T spare;
        spare = T();
        return &spare;
    }

    bool growTo(uint64_t n)
    {
        if (n > UINT32_MAX)
            return false;
        T* fresh = allocateSlots(n);
        if (!fresh)
            return false;
        for (uint32_t s = 0; s < capacity_; ++s)
            fresh[s] = std::move(slots_[s]);
        delete[] slots_;
        slots_ = fresh;
        capacity_ = uint32_t(n);
        return true;
    }

    uint32_t capacity_ = 0;
    int32_t pushPosition_ = 1;
    uint32_t usedSlots_ = 1;
    T* slots_ = nullptr;
};

} // namespace foundation
