// Mutex creation and release; waiting is in Wait.cpp.
#include "platform/kernel/Mutex.h"

#include "platform/LastError.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

using namespace kernel;

Handle createMutex(bool initialOwner, const char* name)
{
    auto own = [initialOwner](ObjectState& s) {
        if (initialOwner) {
            s.owner = self();
            s.recursion = 1;
        }
    };
    switch (checkName(name)) {
    case NameCheck::Invalid:
        setLastError(ERROR_INVALID_NAME);
        return nullptr;
    case NameCheck::Unnamed: {
        RecordPtr r = makePrivate(Kind::Mutex);
        own(r->priv->state);
        Handle h = addHandle(std::move(r));
        setLastError(ERROR_SUCCESS);
        return h;
    }
    case NameCheck::Valid:
        break;
    }
    return openNamed(name, Kind::Mutex, true, [&](SharedTable&, ObjectState& s, bool fresh, HandleRecord&) -> uint32_t {
        if (fresh)
            own(s);
        return ERROR_SUCCESS;
    });
}

Handle openMutex(const char* name)
{
    return openNamed(name, Kind::Mutex, false, [](SharedTable&, ObjectState&, bool, HandleRecord&) -> uint32_t {
        return ERROR_SUCCESS;
    });
}

bool releaseMutex(Handle mutex)
{
    return withObject(mutex, Kind::Mutex, [](ObjectState& s, Domain& d) {
        uint32_t error = releaseMutexState(s, self());
        if (error == ERROR_SUCCESS && s.owner.pid == 0)
            d.changed();
        return error;
    });
}

} // namespace platform
