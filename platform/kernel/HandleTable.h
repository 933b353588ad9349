// What a handle stands for inside this process, and the table that turns
// handle numbers into those records. A handle number carries a generation,
// so a closed or forged handle is refused instead of reaching freed state.
#pragma once

#include "platform/system/LastError.h"
#include "platform/kernel/Domain.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/ObjectState.h"

#include <memory>

namespace platform::kernel {

class SharedTable;

// An unnamed object: its record, and the memory file of an unnamed mapping.
struct PrivateObject {
    ObjectState state {};
    int fd = -1;
    uint32_t threadId = 0; // published by a starting thread
    ~PrivateObject();
};

struct HandleRecord {
    Kind kind = Kind::Free;
    std::shared_ptr<PrivateObject> priv;  // unnamed
    SharedTable* table = nullptr;         // named: slot and generation in the table
    uint32_t index = 0;
    uint64_t generation = 0;
    int fd = -1;                          // named mapping: the backing file
    uint64_t mapSize = 0;
    bool writable = true;

    HandleRecord() = default;
    HandleRecord(const HandleRecord&) = delete;
    HandleRecord& operator=(const HandleRecord&) = delete;
    // A named record gives up its hold on the entry.
    ~HandleRecord();

    Domain& domain() const;
    // Under the domain's lock; null when the named object is gone.
    ObjectState* state() const;
};

using RecordPtr = std::shared_ptr<HandleRecord>;

Handle addHandle(RecordPtr record);
// Null with ERROR_INVALID_HANDLE when the handle is not open.
RecordPtr lookupHandle(Handle handle);
RecordPtr removeHandle(Handle handle);

// The record of an unnamed object of that kind.
RecordPtr makePrivate(Kind kind);

// Runs fn(state, domain) -> last-error code under the lock of the object's
// domain. False with ERROR_INVALID_HANDLE when the handle is not open, not
// of that kind, or its named object is gone.
uint32_t withObjectLocked(const HandleRecord& record, uint32_t (*fn)(ObjectState&, Domain&, void*), void* context);

template <class F> bool withObject(Handle handle, Kind kind, F&& fn)
{
    RecordPtr r = lookupHandle(handle);
    if (!r)
        return false;
    uint32_t error = ERROR_INVALID_HANDLE;
    if (r->kind == kind) {
        error = withObjectLocked(
            *r,
            [](ObjectState& s, Domain& d, void* c) -> uint32_t { return (*static_cast<F*>(c))(s, d); },
            &fn);
    }
    setLastError(error);
    return error == 0;
}

} // namespace platform::kernel
