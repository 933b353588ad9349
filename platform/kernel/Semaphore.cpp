// Semaphore creation and release; waiting is in Wait.cpp.
#include "platform/kernel/Semaphore.h"

#include "platform/system/LastError.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

using namespace kernel;

// Checks the counts and maps semaphore calls onto the shared create, open and locked-access
// helpers. The limits are tested before the name is looked at, and the initial values are written
// only to a new object.
Handle createSemaphore(int32_t initialCount, int32_t maximumCount, const char* name)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createSyncObject(name, Kind::Semaphore, [=](ObjectState& s) {
        s.count = initialCount;
        s.maximum = maximumCount;
    });
}

Handle openSemaphore(const char* name) { return openSyncObject(name, Kind::Semaphore); }

bool releaseSemaphore(Handle semaphore, int32_t count, int32_t* previous)
{
    return withObject(semaphore, Kind::Semaphore, [=](ObjectState& s, Domain& d) {
        uint32_t error = releaseSemaphoreState(s, count, previous);
        // A refused release leaves the state untouched, so waiters have nothing to recheck.
        if (error == ERROR_SUCCESS)
            d.changed(&s);
        return error;
    });
}

} // namespace platform
