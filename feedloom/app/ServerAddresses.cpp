#include "feedloom/app/ServerAddresses.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/Resources.h"
#include "foundation/ResourceStrings.h"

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

} // namespace feedloom
