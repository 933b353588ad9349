// Event creation, set and reset; waiting is in Wait.cpp.
#include "platform/kernel/Event.h"

#include "platform/system/LastError.h"
#include "platform/kernel/NamedObjects.h"

namespace platform {

using namespace kernel;

Handle createEvent(bool manualReset, bool initialState, const char* name)
{
    return createSyncObject(name, Kind::Event, [=](ObjectState& s) {
        s.manualReset = manualReset ? 1 : 0;
        s.signalled = initialState ? 1 : 0;
    });
}

Handle openEvent(const char* name) { return openSyncObject(name, Kind::Event); }

// Only the step from clear to set is reported as a change, so setting an event twice before a wait
// counts once. Sleepers are woken when the domain's guard is released.
bool setEvent(Handle event)
{
    return withObject(event, Kind::Event, [](ObjectState& s, Domain& d) -> uint32_t {
        if (!s.signalled) {
            s.signalled = 1;
            d.changed(&s);
        }
        return ERROR_SUCCESS;
    });
}

// Reports no change, because clearing an event can't satisfy a waiter.
bool resetEvent(Handle event)
{
    return withObject(event, Kind::Event, [](ObjectState& s, Domain&) -> uint32_t {
        s.signalled = 0;
        return ERROR_SUCCESS;
    });
}

} // namespace platform
