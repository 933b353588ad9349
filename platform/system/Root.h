// Where the outside world lives. With INKVALE_ROOT set, the registry, the
// user's folders and the runtime folder of named objects all live below it,
// so tests and tools redirect everything with one variable.
#pragma once

#include <optional>
#include <string>

namespace platform {

// INKVALE_ROOT when set and not empty.
std::optional<std::string> inkvaleRoot();

// The per-user runtime folder (mode 0700) of named objects and window
// sockets: $INKVALE_ROOT/run, else $XDG_RUNTIME_DIR/inkvale, else
// inkvale-<uid> in the shared temporary folder ($TMPDIR, else /tmp). When
// that one is not private to this user (another user made it first, or it
// is a link), ~/.cache/inkvale/run is used, said once on stderr. Created
// when missing; empty when it cannot be made private to this user.
std::string runtimeDir();

// Creates a folder and its parents with the given mode; true on success or
// when it exists as a folder.
bool makeDirs(const std::string& path, unsigned mode);

// Creates the folder when missing and makes sure it is private: ours, a
// real folder (not a link), mode 0700. False when it cannot be.
bool makePrivateDir(const std::string& path);

} // namespace platform
