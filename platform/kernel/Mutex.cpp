// Mutex creation and release; waiting is in Wait.cpp.
#include "platform/kernel/Mutex.h"

#include "platform/system/LastError.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

using namespace kernel;

// Maps mutex calls onto the shared create, open and locked-access helpers; an initial owner is
// recorded as the calling thread with recursion 1.
Handle createMutex(bool initialOwner, const char* name)
{
    return createSyncObject(name, Kind::Mutex, [initialOwner](ObjectState& s) {
        if (initialOwner) {
            s.owner = self();
            s.recursion = 1;
        }
    });
}

Handle openMutex(const char* name) { return openSyncObject(name, Kind::Mutex); }

bool releaseMutex(Handle mutex)
{
    return withObject(mutex, Kind::Mutex, [](ObjectState& s, Domain& d) {
        uint32_t error = releaseMutexState(s, self());
        // Going from recursion 2 to 1 keeps the owner, so there is nothing for other threads to
        // take.
        if (error == ERROR_SUCCESS && s.owner.pid == 0)
            d.changed(&s);
        return error;
    });
}

} // namespace platform
