// The handhelds' PC software. None of the makers' sync programs, libraries
// or connectivity servers exist on this system, so each kind is a provider
// that counts as installed while its registry entry exists: the key the
// maker's installer would write, or, for the kinds found by their library,
// a key naming that library below "Software\Inkvale\Platform\Handhelds" in
// HKLM. Tests and the install step write these entries.
#pragma once

#include "platform/system/Registry.h"

#include <string>

namespace platform {

enum class HandheldSoftware { WindowsCe, Casio, Psion, Nokia, Palm, Pendra, QuilloxDesktop };

struct HandheldProvider {
    RegistryHive hive;
    std::string key;
};

// Where the provider of a kind keeps its registry entry.
HandheldProvider handheldProvider(HandheldSoftware kind);

// Whether the software of a kind is installed (its key opens).
bool handheldSoftwareInstalled(HandheldSoftware kind);

// The stand-in for loading a maker's library by name ("rapi.dll"): true
// while HKLM "Software\Inkvale\Platform\Handhelds\<name>" exists.
bool handheldLibraryPresent(const std::string& libraryName);

// Writes or removes a kind's registry entry (tests, the install step).
bool installHandheldSoftware(HandheldSoftware kind);
bool removeHandheldSoftware(HandheldSoftware kind);

} // namespace platform
