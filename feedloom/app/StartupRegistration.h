// What the program registers at each start: its own registry values, the
// ".gazzel" file type and its HotSync conduit for the creator "ZEVO"
// (through the Palm desktop's conduit manager, else in that desktop's
// registry key). Also the first start's import of the subscriptions of the
// program's version 2, and whether the device desktop manager is there.
#pragma once

#include <cstdint>

namespace feedloom {

class FeedloomApp;

// The book creator of the conduit, "ZEVO" read as a big-endian number.
inline constexpr uint32_t CONDUIT_CREATOR = 0x5A45564F;
inline constexpr const char* CONDUIT_LIBRARY = "zevopalmsync.dll";
inline constexpr const char* CONDUIT_TITLE = "Inkvale";
inline constexpr uint32_t CONDUIT_PRIORITY = 2;
inline constexpr const char* PALM_DESKTOP_KEY = "Software\\U.S. Robotics\\Pilot Desktop";

// All of the below in order; failures are not reported. The value that
// would let a web browser open subscriptions without asking is not written.
void registerAtStartup();
// "Installation path" (no trailing separator) and "Feedloom Exe" of the
// running program, after an earlier installation elsewhere was ended and
// its "config.xml" copied over (only when this folder has none); "Random
// ID" once.
void registerProgramPaths();
// The ".gazzel" type in HKCR, opened by "feedloom -gazzel "%1"".
void registerGazzelFileType();
// True when the conduit is registered, or there is no Palm desktop; false
// when the conduit manager cannot be used (the registry fallback then).
bool registerHotSyncConduit();
// The conduit's values in the subkey "Application<n>" of the Palm desktop's
// key that has the creator, else in a new one after the highest number.
void registerConduitInRegistry();
// Stops and starts HotSync so it sees the conduit; skipped without it.
void restartHotSync();

// Imports the version-2 subscriptions into the catalogue. False with the
// catalogue's error 117 when there is nothing to import or the user says
// no, 118 when the program's texts for it (the server, the extension) are
// missing.
bool importVersion2Settings(FeedloomApp& app);
// The device desktop manager's configuration key exists.
bool isDeviceDesktopInstalled();

} // namespace feedloom
