// What the web-content program adds to files: copying an open file,
// temporary files that vanish when closed, flushing, and deleting a folder
// with what it holds.
#include "foundation/File.h"

#include "foundation/FilePath.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "platform/Files.h"
#include "platform/LastError.h"

#include <string>
#include <string_view>

namespace foundation {

namespace {

constexpr uint32_t COPY_BLOCK = 4000;

// The block is had before the target is opened, so a copy that cannot
// start leaves an existing target alone. A read or a write that fails
// removes the target: a partial copy would pass for the whole file. The
// failure's last error stays for the caller.
template <class Open>
bool copyInto(File& from, Open openTarget, File& to)
{
    uint8_t* block = allocateBytes(COPY_BLOCK);
    if (!block)
        return false;
    if (!openTarget()) {
        freeBytes(block);
        return false;
    }
    from.seek(0, FILE_BEGIN);
    bool tookAll = true;
    for (;;) {
        const uint32_t got = from.read(block, COPY_BLOCK);
        if (got < COPY_BLOCK && platform::getLastError() != platform::ERROR_SUCCESS) {
            tookAll = false;
            break;
        }
        tookAll = to.write(block, got) == got;
        if (!tookAll || got != COPY_BLOCK)
            break;
    }
    freeBytes(block);
    if (!tookAll) {
        const uint32_t error = platform::getLastError();
        const std::string target = to.handle().osPath();
        to.close();
        platform::deleteFile(platform::PathArg::native(target));
        platform::setLastError(error);
    }
    return tookAll;
}

// Read and write, create always, not shared, deleted when closed.
constexpr uint32_t TEMPORARY_FLAGS = FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS | FILE_DELETE_ON_CLOSE;

bool deleteTreeAt(const platform::PathArg& folder, bool recurse)
{
    platform::FileFinder finder;
    platform::FindData found;
    const std::string pattern = folder.os() + "/*";
    for (bool more = finder.first(platform::PathArg::native(pattern), found); more; more = finder.next(found)) {
        const platform::PathArg entry = platform::PathArg::native(folder.os() + "/" + found.osName);
        bool done;
        if (found.attributes & platform::FILE_ATTRIBUTE_REPARSE_POINT)
            done = platform::deleteTree(entry); // the link only
        else if (found.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
            done = recurse && deleteTreeAt(entry, recurse);
        else
            done = platform::deleteFile(entry);
        if (!done)
            return false;
    }
    return platform::removeDirectory(folder);
}

} // namespace

bool File::copyTo(const char* path, uint32_t flags)
{
    File target;
    return isOpen() && copyInto(*this, [&] { return target.open(path, flags | FILE_ACCESS_WRITE, FILE_ATTRIBUTES_NONE); }, target);
}

bool File::copyTo(const char16_t* path, uint32_t flags)
{
    File target;
    return isOpen() &&
           copyInto(*this, [&] { return target.openWide(path, flags | FILE_ACCESS_WRITE, FILE_ATTRIBUTES_NONE); }, target);
}

bool File::openTemporary()
{
    close();
    const auto name = platform::makeTempFile("zqv");
    if (!name)
        return false;
    if (!file_.open(platform::PathArg::native(*name), TEMPORARY_FLAGS, 0)) {
        platform::deleteFile(platform::PathArg::native(*name));
        return false;
    }
    return true;
}

bool File::flush() { return file_.isOpen() && file_.flush(); }

bool deleteDirectoryTree(const char* path, bool recurse)
{
    const platform::PathArg folder(std::string_view(path ? path : ""));
    return folder.valid() && deleteTreeAt(folder, recurse);
}

bool deleteDirectoryTree(const String& path, bool recurse)
{
    const platform::PathArg folder = toPathArg(path);
    return folder.valid() && deleteTreeAt(folder, recurse);
}

} // namespace foundation
