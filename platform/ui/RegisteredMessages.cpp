// Registered message numbers are shared by every process of the user: the
// names live one a line in a file of the private runtime folder, and a
// name's number is 0xC000 plus its line. The file only grows while the
// folder lasts, so a number once given never changes meaning.
#include "platform/system/CaseFold.h"
#include "platform/system/LastError.h"
#include "platform/Message.h"
#include "platform/ui/WindowService.h"
#include "platform/ui/WindowSystem.h"
#include "platform/system/Root.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr UINT FIRST_REGISTERED_MESSAGE = 0xC000;
constexpr size_t MAX_REGISTERED_MESSAGES = 0x4000;
constexpr size_t MAX_NAME_BYTES = 255;

struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return compareNoCaseAnsi(a, b) < 0; }
};

std::mutex g_lock;
// Numbers already had, per runtime folder (tests move the root).
std::map<std::string, std::map<std::string, UINT, NoCase>>& known()
{
    static auto* names = new std::map<std::string, std::map<std::string, UINT, NoCase>>;
    return *names;
}

// The number of name in the shared table, appending it when it is new; 0
// when the table cannot be read or written or is full.
UINT numberInTable(const std::string& dir, const std::string& name)
{
    const int fd = ::open((dir + "/window-messages").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    UINT number = 0;
    struct stat st {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        st.st_size <= off_t(MAX_REGISTERED_MESSAGES * (MAX_NAME_BYTES + 1))) {
        std::string text(size_t(st.st_size), '\0');
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, off_t(got));
            if (n <= 0)
                break;
            got += size_t(n);
        }
        text.resize(got);
        size_t line = 0, start = 0;
        bool found = false;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                break; // a torn last line is written again below
            if (equalsNoCaseAnsi(std::string_view(text).substr(start, end - start), name)) {
                found = true;
                break;
            }
            ++line;
            start = end + 1;
        }
        if (found) {
            number = FIRST_REGISTERED_MESSAGE + UINT(line);
        } else if (line < MAX_REGISTERED_MESSAGES) {
            const std::string row = name + "\n";
            if (::pwrite(fd, row.data(), row.size(), off_t(start)) == ssize_t(row.size()) &&
                ::ftruncate(fd, off_t(start + row.size())) == 0)
                number = FIRST_REGISTERED_MESSAGE + UINT(line);
        }
    }
    ::close(fd); // also lets the lock go
    return number;
}

} // namespace

UINT registerWindowMessage(const char* name)
{
    if (!name || !*name || std::strlen(name) > MAX_NAME_BYTES || std::strchr(name, '\n')) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string dir = runtimeDir();
    std::lock_guard<std::mutex> hold(g_lock);
    auto& names = known()[dir];
    if (auto it = names.find(name); it != names.end())
        return it->second;
    const UINT number = dir.empty() ? 0 : numberInTable(dir, name);
    if (number == 0) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    names.emplace(name, number);
    return number;
}

bool broadcastMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message < FIRST_REGISTERED_MESSAGE || message > 0xFFFF) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    for (HWND h : ui::localTopLevelWindows())
        postMessage(h, message, wParam, lParam);
    ui::WindowService::instance().broadcastRemote(message, wParam, lParam);
    return true;
}

} // namespace platform
