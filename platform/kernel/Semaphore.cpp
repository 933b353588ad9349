// Semaphore creation and release; waiting is in Wait.cpp.
#include "platform/kernel/Semaphore.h"

#include "platform/LastError.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

using namespace kernel;

Handle createSemaphore(int32_t initialCount, int32_t maximumCount, const char* name)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto init = [=](ObjectState& s) {
        s.count = initialCount;
        s.maximum = maximumCount;
    };
    switch (checkName(name)) {
    case NameCheck::Invalid:
        setLastError(ERROR_INVALID_NAME);
        return nullptr;
    case NameCheck::Unnamed: {
        RecordPtr r = makePrivate(Kind::Semaphore);
        init(r->priv->state);
        Handle h = addHandle(std::move(r));
        setLastError(ERROR_SUCCESS);
        return h;
    }
    case NameCheck::Valid:
        break;
    }
    return openNamed(name, Kind::Semaphore, true,
        [&](SharedTable&, ObjectState& s, bool fresh, HandleRecord&) -> uint32_t {
            if (fresh)
                init(s);
            return ERROR_SUCCESS;
        });
}

Handle openSemaphore(const char* name)
{
    return openNamed(name, Kind::Semaphore, false, [](SharedTable&, ObjectState&, bool, HandleRecord&) -> uint32_t {
        return ERROR_SUCCESS;
    });
}

bool releaseSemaphore(Handle semaphore, int32_t count, int32_t* previous)
{
    return withObject(semaphore, Kind::Semaphore, [=](ObjectState& s, Domain& d) {
        uint32_t error = releaseSemaphoreState(s, count, previous);
        if (error == ERROR_SUCCESS)
            d.changed();
        return error;
    });
}

} // namespace platform
