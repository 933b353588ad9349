// Events, unnamed or named between the processes of one user. A manual-reset
// event stays set until reset and releases every waiter; an auto-reset
// event releases one waiter and clears itself.
#pragma once

#include "platform/kernel/Handle.h"

namespace platform {

// Name rules and last errors as for createMutex; opening an existing event
// ignores manualReset and initialState.
Handle createEvent(bool manualReset, bool initialState, const char* name);
Handle openEvent(const char* name);
bool setEvent(Handle event);
bool resetEvent(Handle event);

} // namespace platform
