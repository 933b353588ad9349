// Event creation, set and reset; waiting is in Wait.cpp.
#include "platform/kernel/Event.h"

#include "platform/LastError.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

using namespace kernel;

Handle createEvent(bool manualReset, bool initialState, const char* name)
{
    auto init = [=](ObjectState& s) {
        s.manualReset = manualReset ? 1 : 0;
        s.signalled = initialState ? 1 : 0;
    };
    switch (checkName(name)) {
    case NameCheck::Invalid:
        setLastError(ERROR_INVALID_NAME);
        return nullptr;
    case NameCheck::Unnamed: {
        RecordPtr r = makePrivate(Kind::Event);
        init(r->priv->state);
        Handle h = addHandle(std::move(r));
        setLastError(ERROR_SUCCESS);
        return h;
    }
    case NameCheck::Valid:
        break;
    }
    return openNamed(name, Kind::Event, true, [&](SharedTable&, ObjectState& s, bool fresh, HandleRecord&) -> uint32_t {
        if (fresh)
            init(s);
        return ERROR_SUCCESS;
    });
}

Handle openEvent(const char* name)
{
    return openNamed(name, Kind::Event, false, [](SharedTable&, ObjectState&, bool, HandleRecord&) -> uint32_t {
        return ERROR_SUCCESS;
    });
}

bool setEvent(Handle event)
{
    return withObject(event, Kind::Event, [](ObjectState& s, Domain& d) -> uint32_t {
        if (!s.signalled) {
            s.signalled = 1;
            d.changed();
        }
        return ERROR_SUCCESS;
    });
}

bool resetEvent(Handle event)
{
    return withObject(event, Kind::Event, [](ObjectState& s, Domain&) -> uint32_t {
        s.signalled = 0;
        return ERROR_SUCCESS;
    });
}

} // namespace platform
