// The test for the desktop manager: its configuration key, which the manager
// writes at its first start, tells that it is installed.
#include "foundation/palm/Destination.h"

#include "platform/system/Registry.h"

namespace foundation {

bool detectQuilloxDesktop(Destination& destination)
{
    destination.displayName.assign("QUILLOX", 7, ansiCodePage());
    destination.platformId = PLATFORM_QUILLOX;
    platform::RegistryKey key;
    const bool found = platform::RegistryKey(platform::RegistryHive::CurrentUser)
                           .openKey("Software\\Corvane\\QUILLOX Desktop\\1.0\\Config", key) == 0;
    key.close();
    return found;
}

} // namespace foundation
