// Ending another process is allowed only for an instance of this program
// that runs as this user: the executable behind /proc/<pid>/exe must be
// ours, so a window name taken by some other program cannot get it killed.
#include "platform/system/LastError.h"
#include "platform/Window.h"

#include <climits>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string exeOf(const std::string& proc)
{
    char buf[PATH_MAX];
    ssize_t n = readlink((proc + "/exe").c_str(), buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

} // namespace

bool isSameProgram(uint32_t pid)
{
    if (pid == 0)
        return false;
    std::string proc = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (stat(proc.c_str(), &st) != 0 || st.st_uid != geteuid())
        return false;
    std::string theirs = exeOf(proc), ours = exeOf("/proc/self");
    if (theirs.empty() || ours.empty())
        return false;
    // Also compare the files themselves: a replaced executable shows as
    // "path (deleted)" but is still the same program file.
    struct stat a {}, b {};
    if (stat((proc + "/exe").c_str(), &a) == 0 && stat("/proc/self/exe", &b) == 0)
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return theirs == ours;
}

bool terminateWindowProcess(HWND hwnd, uint32_t)
{
    uint32_t pid = 0;
    if (!getWindowThreadProcessId(hwnd, &pid) || pid == 0) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (pid == static_cast<uint32_t>(getpid()) || !isSameProgram(pid)) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // A signal cannot carry the exit code; the process ends as killed.
    if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

} // namespace platform
