// Handle numbers: (generation << 32) | ((slot + 1) << 2), never 0.
#include "platform/kernel/HandleTable.h"

#include "platform/system/LastError.h"
#include "platform/kernel/SharedTable.h"

#include <mutex>
#include <unistd.h>
#include <vector>

namespace platform::kernel {

namespace {

// The generation goes up each time the slot is emptied, so an old handle does not match the slot's
// next record.
struct Slot {
    RecordPtr record;
    uint32_t generation = 1;
};

// The mutex guards both vectors; `unused` holds the indexes of emptied slots.
struct Table {
    std::mutex mutex;
    std::vector<Slot> slots;
    std::vector<uint32_t> unused;
};

Table& table()
{
    static auto* t = new Table(); // handles may be closed by threads running at exit
    return *t;
}

// Checks the form of the number only; callers compare slot and generation with the table. For
// example, 0x100000004 gives slot 0, generation 1.
bool decode(Handle h, uint32_t* slot, uint32_t* generation)
{
    auto v = reinterpret_cast<uintptr_t>(h);
    if (sizeof(uintptr_t) < 8 || (v & 3) != 0)
        return false;
    uint64_t bits = v;
    uint32_t low = static_cast<uint32_t>(bits);
    // A low half of 0 would wrap to slot 0xFFFFFFFF.
    if (low < 4)
        return false;
    *slot = (low >> 2) - 1;
    *generation = static_cast<uint32_t>(bits >> 32);
    return true;
}

} // namespace

PrivateObject::~PrivateObject()
{
    if (fd >= 0)
        close(fd);
}

// Runs when the last RecordPtr goes, which may be well after closeHandle if a mapped view still
// holds the record.
HandleRecord::~HandleRecord()
{
    if (fd >= 0)
        close(fd);
    if (table && table->lock()) {
        table->dropHolder(index, generation);
        table->unlock();
    }
}

Domain& HandleRecord::domain() const
{
    if (table)
        return *table;
    return PrivateDomain::instance();
}

// Call with the domain's lock held. A named entry counts only while its generation and kind still
// match the record; otherwise the object is gone and the result is null.
ObjectState* HandleRecord::state() const
{
    if (priv)
        return &priv->state;
    if (!table)
        return nullptr;
    TableEntry* e = table->entryIf(index, generation);
    if (!e || static_cast<Kind>(e->state.kind) != kind)
        return nullptr;
    return &e->state;
}

Handle addHandle(RecordPtr record)
{
    Table& t = table();
    std::lock_guard<std::mutex> g(t.mutex);
    uint32_t slot;
    if (!t.unused.empty()) {
        slot = t.unused.back();
        t.unused.pop_back();
    } else {
        slot = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    t.slots[slot].record = std::move(record);
    uint64_t bits = (static_cast<uint64_t>(t.slots[slot].generation) << 32) | ((static_cast<uint64_t>(slot) + 1) << 2);
    return reinterpret_cast<Handle>(static_cast<uintptr_t>(bits));
}

// Returns a shared hold, so the record stays alive for the caller even if another thread closes
// the handle meanwhile.
RecordPtr lookupHandle(Handle handle)
{
    uint32_t slot, generation;
    if (decode(handle, &slot, &generation)) {
        Table& t = table();
        std::lock_guard<std::mutex> g(t.mutex);
        if (slot < t.slots.size() && t.slots[slot].generation == generation && t.slots[slot].record)
            return t.slots[slot].record;
    }
    setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

RecordPtr removeHandle(Handle handle)
{
    uint32_t slot, generation;
    if (decode(handle, &slot, &generation)) {
        Table& t = table();
        std::lock_guard<std::mutex> g(t.mutex);
        if (slot < t.slots.size() && t.slots[slot].generation == generation && t.slots[slot].record) {
            // Moved out to the caller, so that the record is not destroyed under this lock.
            RecordPtr r = std::move(t.slots[slot].record);
            t.slots[slot].record.reset();
            // From here on, copies of the closed handle fail the lookup. A wrap skips 0, since
            // generations start at 1.
            if (++t.slots[slot].generation == 0)
                t.slots[slot].generation = 1;
            t.unused.push_back(slot);
            return r;
        }
    }
    setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// Takes the lock before it looks up the state, so the object can't vanish between the check and
// fn. As fn runs under that lock, it must not lock the same domain again; what it reports through
// changed() is woken by the unlock.
uint32_t withObjectLocked(const HandleRecord& record, uint32_t (*fn)(ObjectState&, Domain&, void*), void* context)
{
    Domain& d = record.domain();
    if (!d.lock())
        return ERROR_INVALID_HANDLE;
    ObjectState* s = record.state();
    uint32_t error = s ? fn(*s, d, context) : ERROR_INVALID_HANDLE;
    d.unlock();
    return error;
}

// No other thread can see the record until addHandle publishes it, so the caller may fill in its
// state without a lock.
RecordPtr makePrivate(Kind kind)
{
    auto r = std::make_shared<HandleRecord>();
    r->kind = kind;
    r->priv = std::make_shared<PrivateObject>();
    r->priv->state.kind = static_cast<uint32_t>(kind);
    return r;
}


} // namespace platform::kernel

namespace platform {

bool closeHandle(Handle handle)
{
    kernel::RecordPtr r = kernel::removeHandle(handle);
    if (!r)
        return false;
    r.reset(); // outside the handle table's lock: a named record locks the shared table
    setLastError(ERROR_SUCCESS);
    return true;
}

} // namespace platform
