// Text values of open registry keys as Strings (ANSI page).
#pragma once

#include "foundation/text/String.h"
#include "platform/system/Registry.h"

namespace foundation {

// True when the value was read and the String is ok. The String gets the
// stored bytes less their terminator.
bool readRegistryString(const platform::RegistryKey& key, const char* valueName, String& out);

// Writes the text, converted to the ANSI page, as REG_SZ with its
// terminating zero. True when written.
bool writeRegistryString(const platform::RegistryKey& key, const char* valueName, const String& text);

} // namespace foundation
