#include "feedloom/app/ServerAddresses.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/UpdateRun.h"
#include "feedloom/core/WebConnector.h"
#include "foundation/RegistryString.h"
#include "foundation/ResourceStrings.h"
#include "platform/system/Registry.h"

#include <mutex>

namespace feedloom {

namespace {

std::mutex settingsLock;
std::optional<std::string> settings[2];

uint32_t defaultStringOf(ServerAddress which)
{
    return which == ServerAddress::UpdateCheck ? uint32_t(INTERFACE_STRING_UPDATE_CHECK_ADDRESS)
                                               : uint32_t(STRING_VERSION2_FOLDER);
}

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
        if (const auto& set = settings[int(which)])
            return ansiText(*set);
    }
    foundation::String out;
    foundation::loadResourceString(nullptr, defaultStringOf(which), out);
    out.selectAll();
    return out;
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
    if (auto url = read("Update check"))
        setServerAddress(ServerAddress::UpdateCheck, *url);
    if (auto url = read("Version 2 folder"))
        setServerAddress(ServerAddress::Version2Folder, *url);
    if (auto url = read("Error report"))
        setErrorReportAddress(*url);
    if (auto url = read("Connection probe"))
        setProxyProbeAddress(*url);
}

} // namespace feedloom
