/*
 * Finds the folder this user's runtime objects live in and creates it on demand. runtimeDir picks
 * a candidate from the environment and hands it to makePrivateDir, which lets makeDirs create what
 * is missing and then checks owner and mode itself. Nothing is cached: the environment is read and
 * the folder checked on every call. The only shared state is the flag that keeps the message to
 * one print.
 */
#include "platform/system/Root.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
    // Parents get at least 0755, so a private 0700 applies to the last folder only.
    if (slash != std::string::npos && slash > 0 && !makeDirs(path.substr(0, slash), 0755 | mode))
        return false;
    if (mkdir(path.c_str(), mode) == 0)
        return true;
    // Another process may have made the folder since the stat above; that counts as success.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateDir(const std::string& path)
{
    if (!makeDirs(path, 0700))
        return false;
    // Only a folder that belongs to us and that nobody else can enter is used.
    struct stat st {};
    // lstat, not stat: a link must be seen as a link and refused, even when it points to a folder
    // of ours.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return false;
    return (st.st_mode & 0077) == 0 || chmod(path.c_str(), 0700) == 0;
}

namespace {

std::string homeDir()
{
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        return h;
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

} // namespace

std::string runtimeDir()
{
    if (auto root = inkvaleRoot()) {
        std::string dir = *root + "/run";
        // A folder named by the environment is final: when it cannot be made private the answer is
        // empty, with no fallback.
        return makePrivateDir(dir) ? dir : std::string();
    }
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        std::string dir = std::string(x) + "/inkvale";
        return makePrivateDir(dir) ? dir : std::string();
    }
    const char* t = std::getenv("TMPDIR");
    const std::string shared = std::string(t && *t == '/' ? t : "/tmp") + "/inkvale-" + std::to_string(getuid());
    if (makePrivateDir(shared))
        return shared;
    // Anyone may make that name in the shared folder first; a private folder
    // in the home keeps this user's named objects and pipes working.
    const std::string home = homeDir();
    if (home.empty())
        return std::string();
    const std::string own = home + "/.cache/inkvale/run";
    if (!makePrivateDir(own))
        return std::string();
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        std::fprintf(stderr, "inkvale: %s is not private to this user; using %s instead\n", shared.c_str(),
                     own.c_str());
    return own;
}

} // namespace platform
