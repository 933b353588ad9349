// Creating and opening objects by name, common to mutexes, events,
// semaphores and mappings: name checks, the "already exists" answer, kind
// clashes and the hold on the table entry.
#pragma once

#include "platform/kernel/HandleTable.h"

#include <functional>
#include <string_view>

namespace platform::kernel {

enum class NameCheck { Unnamed, Valid, Invalid };
// Null or empty: unnamed. Too long or holding '/' or '\': invalid.
NameCheck checkName(const char* name);

// Runs under the table lock on the entry's state. `fresh`: the object was
// just made. Answers 0, a last-error code, or kStale when the entry proved
// unusable and must be replaced (create) or reported missing (open).
constexpr uint32_t kStale = 0xFFFFFFFEu;
using Prepare = std::function<uint32_t(SharedTable& table, ObjectState& state, bool fresh, HandleRecord& record)>;

// Create (or, with `create` false, open) the named object of that kind and
// return its handle. Sets ERROR_ALREADY_EXISTS when create found it, else
// ERROR_SUCCESS; on failure null with the error.
Handle openNamed(const char* name, Kind kind, bool create, const Prepare& prepare);

// Mutexes, events and semaphores: an unnamed object, or the named one made
// or opened; `init` fills the record of a new object only.
Handle createSyncObject(const char* name, Kind kind, const std::function<void(ObjectState&)>& init);
Handle openSyncObject(const char* name, Kind kind);

} // namespace platform::kernel
