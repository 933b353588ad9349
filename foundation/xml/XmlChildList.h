// The child indexes of an XmlNode, in document order: 16 bytes, as a parsed
// tree has one list per node and its nodes are most of the memory a parse
// touches. The slots may be lent by the node store's arena (the parser puts
// short lists there); a list never frees lent slots and copies them into
// slots of its own before it grows past them.
#pragma once

#include <cstdint>

namespace foundation {

class XmlChildList {
public:
    XmlChildList() = default;
    // Copies get slots of their own; a copy that cannot get them is empty.
    XmlChildList(const XmlChildList& other) { *this = other; }
    XmlChildList& operator=(const XmlChildList& other);
    ~XmlChildList() { freeSlots(); }

    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }
    // Element i, null from the count on.
    const int32_t* get(uint32_t i) const { return i < count_ ? &slots_[i] : nullptr; }
    int32_t* at(uint32_t i) { return i < count_ ? &slots_[i] : nullptr; }
    // Adds the value at the end and answers its position; -1 when memory
    // runs out (the list is then unchanged).
    int32_t append(int32_t value)
    {
        if (count_ == capacity_ && !grow())
            return -1;
        slots_[count_] = value;
        return int32_t(count_++);
    }
    // Removes element i and moves the later ones down by one.
    void removeAt(uint32_t i);
    // Drops the elements, keeping room for n; false when memory runs out.
    bool reset(uint32_t n);
    // Drops the elements and the slots.
    void release();
    // Moves the elements into room of at least capacity() slots that the
    // list does not own.
    void lendSlots(int32_t* room, uint32_t slots);
    bool slotsLent() const { return lent_ != 0; }

private:
    bool grow();
    bool takeSlots(uint32_t slots);
    void freeSlots();

    int32_t* slots_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ : 31 = 0;
    uint32_t lent_ : 1 = 0;
};

} // namespace foundation
