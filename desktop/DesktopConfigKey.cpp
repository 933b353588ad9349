/*
 * Opens or creates the configuration key once, in the constructor, and fills in missing defaults;
 * the setters then write through the same open key and do nothing if that failed.
 */
#include "desktop/DesktopConfigKey.h"

#include "desktop/TitleStore.h"
#include "platform/system/LastError.h"

namespace desktop {

CKX7Registry::CKX7Registry()
{
    const platform::RegistryKey user(platform::RegistryHive::CurrentUser);
    if (user.openKey(DESKTOP_CONFIG_KEY, key_) != 0 && user.createKey(DESKTOP_CONFIG_KEY, key_) != 0)
        return;
    usable_ = true;
    if (!key_.queryString("Contents Directory"))
        key_.setString("Contents Directory", "");
    // The window place is kept for a later version; only its defaults are
    // written.
    if (!key_.queryDword("cx")) {
        // Only "cx" is tested, so a missing "cx" sets all four values to 0, even if the others
        // exist.
        for (const char* name : {"cx", "cy", "x", "y"})
            key_.setDword(name, 0);
    }
    if (!key_.queryDword("Card Size"))
        key_.setDword("Card Size", 2);
}

void CKX7Registry::SetContentsDirectory(const std::string& folder)
{
    // Just the untranslatable-name error goes on to the link; success and other errors both end
    // here.
    if (!usable_ || key_.setPath("Contents Directory", folder) != platform::ERROR_NO_UNICODE_TRANSLATION)
        return;
    if (const std::optional<std::string> link = LibraryPathOf(folder))
        key_.setString("Contents Directory", *link);
}

void CKX7Registry::SetModel(std::string_view model)
{
    if (usable_)
        key_.setString("Model", model);
}

} // namespace desktop
