// Reading a text value of an open registry key into a String (ANSI page).
#pragma once

#include "foundation/String.h"
#include "platform/Registry.h"

namespace foundation {

// True when the value was read and the String is ok. The String gets the
// stored bytes less their terminator.
bool readRegistryString(const platform::RegistryKey& key, const char* valueName, String& out);

} // namespace foundation
