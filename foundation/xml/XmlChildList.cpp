// Growth and copies of child lists.
#include "foundation/xml/XmlChildList.h"

#include "foundation/core/Memory.h"
#include "foundation/containers/Storage.h"

#include <cstring>
#include <new>

namespace foundation {

namespace {

// 536870911 slots: the byte size then stays below 2^31 and the count fits the 31 bits of
// capacity_.
constexpr uint32_t MAX_SLOTS = 0x7FFFFFFF / sizeof(int32_t);

int32_t* newSlots(uint32_t slots)
{
    if (slots > MAX_SLOTS || !allocationAllowed(size_t(slots) * sizeof(int32_t)))
        return nullptr;
    return new (std::nothrow) int32_t[slots];
}

} // namespace

XmlChildList& XmlChildList::operator=(const XmlChildList& other)
{
    if (this == &other)
        return *this;
    if (other.count_ == 0) {
        count_ = 0;
        return *this;
    }
    // Lent slots are replaced even when they are large enough, so a list that was assigned to owns
    // its memory.
    if (capacity_ < other.count_ || lent_) {
        // Allocated before the old slots go: on failure the list keeps its former elements, which
        // for a copy under construction means none.
        int32_t* fresh = newSlots(other.count_);
        if (!fresh)
            return *this;
        freeSlots();
        slots_ = fresh;
        capacity_ = other.count_;
    }
    std::memcpy(slots_, other.slots_, size_t(other.count_) * sizeof(int32_t));
    count_ = other.count_;
    return *this;
}

bool XmlChildList::takeSlots(uint32_t slots)
{
    int32_t* fresh = newSlots(slots);
    if (!fresh)
        return false;
    if (count_)
        std::memcpy(fresh, slots_, size_t(count_) * sizeof(int32_t));
    freeSlots();
    slots_ = fresh;
    capacity_ = slots;
    return true;
}

// The sum is done in 64 bits so the limit is checked before the result is narrowed.
bool XmlChildList::grow()
{
    // The steps of the foundation's other arrays (1, 4, 8, 14, ...), less
    // their slot 0, so a list asks for memory as often as before.
    const uint64_t wanted = capacity_ == 0 ? 1 : grownSlots(uint64_t(capacity_) + 1) - 1;
    return wanted <= MAX_SLOTS && takeSlots(uint32_t(wanted));
}

void XmlChildList::removeAt(uint32_t i)
{
    if (i >= count_)
        return;
    // With 5 elements and i = 1, three slots move down; for the last element the size is 0.
    std::memmove(slots_ + i, slots_ + i + 1, size_t(count_ - i - 1) * sizeof(int32_t));
    --count_;
}

bool XmlChildList::reset(uint32_t n)
{
    // Zeroed first, so takeSlots has no old elements to copy; if it fails, the list is empty but
    // keeps its former slots.
    count_ = 0;
    if (n <= capacity_ && !lent_)
        return true;
    return takeSlots(n);
}

void XmlChildList::release()
{
    freeSlots();
    slots_ = nullptr;
    count_ = 0;
    capacity_ = 0;
}

void XmlChildList::lendSlots(int32_t* room, uint32_t slots)
{
    // Room smaller than the present capacity is refused silently and the list stays as it was;
    // slotsLent() tells the caller which happened.
    if (!room || slots < capacity_ || slots == 0 || slots > MAX_SLOTS)
        return;
    if (count_)
        std::memcpy(room, slots_, size_t(count_) * sizeof(int32_t));
    freeSlots();
    slots_ = room;
    capacity_ = slots;
    // Set only after freeSlots, which clears the flag.
    lent_ = 1;
}

void XmlChildList::freeSlots()
{
    // slots_ still holds the old address afterwards, so each caller that goes on using the list
    // must replace it.
    if (!lent_)
        delete[] slots_;
    lent_ = 0;
}

} // namespace foundation
