// What the host says about its folders, read as the files give it: the
// mount table (/proc/self/mounts) and the XDG user-dirs file. The first
// byte picks the parser, the rest is the file. A mount point found for a
// path holds it, and a documents folder is an absolute path without a
// trailing slash that is not the home itself.
#include "platform/system/Paths.h"
#include "platform/system/Volume.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

void mountTable(std::string_view text)
{
    const auto table = platform::parseMountTable(text);
    for (const platform::MountEntry& e : table) {
        fuzzing::check(!e.mountPoint.empty() && e.mountPoint[0] == '/');
        platform::classifyMount(e, false);
        platform::classifyMount(e, true);
    }
    std::string paths[] = {"/", "/home/user/book.prc", "/media/usb", "/mnt/a b/c", ""};
    if (!table.empty())
        paths[4] = table.back().mountPoint + "/x";
    for (const std::string& path : paths) {
        const platform::MountEntry* m = platform::mountOf(table, path);
        if (!m)
            continue;
        const std::string& point = m->mountPoint;
        fuzzing::check(point == "/" || (path.compare(0, point.size(), point) == 0 &&
                                           (path.size() == point.size() || path[point.size()] == '/')));
    }
}

void userDirs(std::string_view text)
{
    for (const std::string home : {"/home/user", "/", "/home/user/"}) {
        const auto folder = platform::documentsFolderOfUserDirs(text, home);
        if (!folder)
            continue;
        fuzzing::check(!folder->empty() && (*folder)[0] == '/' && *folder != home);
        fuzzing::check(folder->size() == 1 || folder->back() != '/');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 16))
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        userDirs(text);
    else
        mountTable(text);
    return 0;
}
