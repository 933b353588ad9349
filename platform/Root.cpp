/*
 * Picks the runtime folder from the environment and makes it private. runtimeDir chooses a path,
 * then makePrivateDir creates it through makeDirs and checks type, owner and permissions. Failure
 * comes back as nullopt, false or an empty string, so callers must test the result.
 */
#include "platform/Root.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<std::string> inkvaleRoot()
{
    const char* r = std::getenv("INKVALE_ROOT");
    if (!r || !*r)
        return std::nullopt;
    return std::string(r);
}

bool makeDirs(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(path.substr(0, slash), 0755 | mode))
        return false;
    if (mkdir(path.c_str(), mode) == 0)
        return true;
    // Another process may create the folder between stat and mkdir, so EEXIST still succeeds if a
    // folder is there now.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateDir(const std::string& path)
{
    if (!makeDirs(path, 0700))
        return false;
    // Only a folder that belongs to us and that nobody else can enter is used.
    struct stat st {};
    // lstat does not follow a symbolic link in the last component, so a link to a folder is
    // refused here.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return (st.st_mode & 0077) == 0 || chmod(path.c_str(), 0700) == 0;
}

std::string runtimeDir()
{
    std::string dir;
    if (auto root = inkvaleRoot()) {
        dir = *root + "/run";
    } else if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        dir = std::string(x) + "/inkvale";
    } else {
        dir = "/tmp/inkvale-" + std::to_string(getuid());
    }
    return makePrivateDir(dir) ? dir : std::string();
}

} // namespace platform
