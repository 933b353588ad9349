/*
 * Resolves each server address from an override if one is set, else from a built-in default.
 * loadServerAddressSettings fills the overrides from the registry at program start, and
 * setServerAddress can replace or remove them at any time. One mutex guards them all. Defaults
 * taken from the string table need installResources to have run.
 */
#include "feedloom/app/ServerAddresses.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/UpdateRun.h"
#include "foundation/shell/RegistryString.h"
#include "platform/system/Registry.h"

#include <mutex>
#include <utility>

namespace feedloom {

namespace {

constexpr const char* CONNECTION_PROBE_DEFAULT = "http://www.inkvale.com/";

// The values of ServerAddress, 0 to 3, index the slots, so a new address needs a larger array.
std::mutex settingsLock;
std::optional<std::string> settings[4];

} // namespace

void setServerAddress(ServerAddress which, std::optional<std::string> url)
{
    std::lock_guard<std::mutex> hold(settingsLock);
    settings[int(which)] = std::move(url);
}

foundation::String serverAddress(ServerAddress which)
{
    {
        std::lock_guard<std::mutex> hold(settingsLock);
        // This tests whether an override is set, not whether it has text: an empty one is returned
        // as it is and hides the default.
        if (const auto& set = settings[int(which)])
            return ansiText(*set);
    }
    switch (which) {
    case ServerAddress::UpdateCheck: return loadString(INTERFACE_STRING_UPDATE_CHECK_ADDRESS);
    case ServerAddress::Version2Folder: return loadString(STRING_VERSION2_FOLDER);
    case ServerAddress::ErrorReport: return loadString(STRING_ERROR_REPORT_ADDRESS);
    case ServerAddress::ConnectionProbe: break;
    }
    return ansiText(CONNECTION_PROBE_DEFAULT);
}

void loadServerAddressSettings()
{
    platform::RegistryKey key;
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(SERVER_ADDRESSES_KEY, key) != 0)
        return;
    auto read = [&key](const char* name) -> std::optional<std::string> {
        foundation::String value;
        if (!foundation::readRegistryString(key, name, value))
            return std::nullopt;
        return ansiBytes(value);
    };
    const std::pair<const char*, ServerAddress> values[] = {{"Update check", ServerAddress::UpdateCheck},
        {"Version 2 folder", ServerAddress::Version2Folder}, {"Error report", ServerAddress::ErrorReport},
        {"Connection probe", ServerAddress::ConnectionProbe}};
    // A value that cannot be read leaves its slot unchanged.
    for (const auto& [name, which] : values)
        if (auto url = read(name))
            setServerAddress(which, *url);
}

} // namespace feedloom
