// File and folder operations over the platform's file calls. Names found by
// a pattern are deleted by the system's own spelling of them, so a name that
// the ANSI page cannot hold is still the file that matched.
#include "foundation/files/FileSystem.h"

#include "foundation/files/FilePath.h"
#include "platform/system/Files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace foundation {

namespace {

platform::PathArg narrowPath(const char* path)
{
    return platform::PathArg(std::string_view(path ? path : ""));
}

bool sizeOf(const platform::PathArg& path, uint32_t& size)
{
    if (platform::getFileAttributes(path) & platform::FILE_ATTRIBUTE_DIRECTORY)
        return false; // also INVALID_FILE_ATTRIBUTES: missing
    auto n = platform::fileSize(path);
    if (!n)
        return false;
    size = static_cast<uint32_t>(*n);
    return *n <= 0xFFFFFFFFull;
}

// folder and pattern in the system's form; lengths counted in the caller's
// characters (ANSI bytes or UTF-16 units).
void deleteMatching(const platform::PathArg& folder, size_t folderChars, const platform::PathArg& pattern)
{
    constexpr size_t MAX_FOLDER = 518, MAX_FULL = 519;
    if (folderChars > MAX_FOLDER || !folder.valid() || !pattern.valid())
        return;
    platform::FileFinder finder;
    platform::FindData found;
    const std::string full = platform::joinPath(folder.os(), pattern.os());
    // Matches are named relative to the folder the pattern's last part is in.
    const std::string base(platform::parentOf(full));
    for (bool more = finder.first(platform::PathArg::native(full), found); more;
         more = finder.next(found)) {
        if (found.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::string path = platform::joinPath(base, found.osName);
        // A path cut to the limit would name another file: skip it instead.
        if (platform::osTextToWide(path).size() > MAX_FULL)
            continue;
        platform::deleteFile(platform::PathArg::native(path));
    }
    finder.close();
}

size_t charsOf(const String& s)
{
    String copy(s);
    copy.setQuiet();
    return static_cast<size_t>(copy.charCount());
}

} // namespace

bool createDirectory(const char* path) { return platform::createDirectory(narrowPath(path)); }
bool createDirectory(const String& path) { return platform::createDirectory(toPathArg(path)); }
bool deleteFile(const char* path) { return platform::deleteFile(narrowPath(path)); }
bool deleteFile(const String& path) { return platform::deleteFile(toPathArg(path)); }

bool getFileSize(const char* path, uint32_t& size) { return sizeOf(narrowPath(path), size); }
bool getFileSize(const String& path, uint32_t& size) { return sizeOf(toPathArg(path), size); }
bool isRegularFile(const String& path) { return platform::isRegularFile(toPathArg(path)); }
bool isFileReadOnly(const char* path) { return platform::isFileReadOnly(narrowPath(path)); }
bool isFileReadOnly(const String& path) { return platform::isFileReadOnly(toPathArg(path)); }

void deleteMatchingFiles(const char* folder, const char* pattern)
{
    if (!folder || !pattern)
        return;
    deleteMatching(narrowPath(folder), std::strlen(folder), narrowPath(pattern));
}

void deleteMatchingFilesIn(const String& folder, const String& pattern)
{
    deleteMatching(toPathArg(folder), charsOf(folder), toPathArg(pattern));
}

bool isAbsolutePath(const char* text, uint32_t length)
{
    if (!text)
        return false;
    const void* nul = std::memchr(text, 0, length);
    const size_t n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "\\server", any character + ":\" (either separator), or the native
    // root "/". A lone "\" names a folder of the current drive there: relative.
    if (n >= 2 && separator(text[0]) && separator(text[1]))
        return true;
    if (n > 2 && text[1] == ':' && separator(text[2]))
        return true;
    return n >= 1 && text[0] == '/';
}

uint32_t volumeKindOf(uint32_t systemDriveType)
{
    switch (systemDriveType) {
    case platform::DRIVE_CDROM: return VOLUME_CDROM;
    case platform::DRIVE_REMOVABLE: return VOLUME_REMOVABLE;
    case platform::DRIVE_FIXED: return VOLUME_FIXED;
    case platform::DRIVE_RAMDISK: return VOLUME_RAMDISK;
    case platform::DRIVE_REMOTE: return VOLUME_REMOTE;
    default: return 0;
    }
}

bool getVolumeId(const String& path, char* text, int32_t size, uint32_t& driveType)
{
    if (!text || size < 12)
        return false;
    platform::PathArg arg = toPathArg(path);
    if (!arg.valid() || !platform::isAbsolutePath(arg.os()))
        return false;
    // A volume here is a mount, not a drive root: ask for the path itself,
    // or for its nearest existing folder when the file is not there (yet).
    std::string at = arg.os();
    uint32_t serial = 0, type = platform::DRIVE_NO_ROOT_DIR;
    while (!platform::volumeInfo(platform::PathArg::native(at), serial, type)) {
        std::string parent(platform::parentOf(at));
        if (parent.empty() || parent == at)
            return false;
        at = parent;
    }
    const uint32_t kind = volumeKindOf(type);
    if (kind == 0)
        return false;
    std::snprintf(text, static_cast<size_t>(size), "%04X-%04X", serial >> 16, serial & 0xFFFF);
    driveType = kind;
    return true;
}

bool moveFileToFolder(const String& path, const String& folder)
{
    if (folder.isRangeEmpty())
        return false;
    platform::PathArg from = toPathArg(path), to = toPathArg(folder);
    if (!from.valid() || !to.valid())
        return false;
    std::string_view name = platform::fileNameOf(from.os());
    if (name.empty())
        return false;
    return platform::moveFile(from, platform::PathArg::native(platform::joinPath(to.os(), name)));
}

} // namespace foundation
