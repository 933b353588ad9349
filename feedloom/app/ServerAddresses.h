// The addresses of the program's own servers: the update check, the folder
// of the version-2 subscription files, the page that receives the names of
// failed subscriptions and the page the proxy probe fetches. Each is a
// setting with a built-in default; tests point them at 127.0.0.1.
#pragma once

#include "foundation/text/String.h"

#include <optional>
#include <string>

namespace feedloom {

enum class ServerAddress { UpdateCheck, Version2Folder, ErrorReport, ConnectionProbe };

// nullopt goes back to the default; an empty text means none.
void setServerAddress(ServerAddress which, std::optional<std::string> url);
// The address in the ANSI page, all of it selected; empty when none.
foundation::String serverAddress(ServerAddress which);

// The key whose values, when present, replace the built-in addresses of a
// started program: "Update check", "Version 2 folder", "Error report" and
// "Connection probe". Tests that start the program point them at 127.0.0.1.
inline constexpr const char* SERVER_ADDRESSES_KEY = "SOFTWARE\\Inkvale\\Feedloom\\Server addresses";
void loadServerAddressSettings();

} // namespace feedloom
