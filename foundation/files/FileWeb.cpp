// What the web-content program adds to files: copying an open file,
// temporary files that vanish when closed, flushing, and deleting a folder
// with what it holds.
#include "foundation/files/File.h"

#include "foundation/files/FilePath.h"
#include "foundation/files/FileSystem.h"
#include "foundation/core/Memory.h"
#include "platform/system/Files.h"
#include "platform/system/LastError.h"
#include "platform/system/ReplaceWriter.h"

#include <string_view>

namespace foundation {

namespace {

constexpr uint32_t COPY_BLOCK = 4000;

// The copy goes to a file beside the target and is renamed over it only
// when every byte was read and written, so a failed copy leaves an old
// target whole and a new one never appears. The creation flags keep their
// meaning: create-new fails on an existing target, open-existing and
// truncate-existing on a missing one. A failure's last error stays for the
// caller.
bool copyBeside(File& from, const platform::PathArg& target, uint32_t flags)
{
    if (!from.isOpen() || !target.valid())
        return false;
    const uint32_t creation = flags & FILE_CREATION_MASK;
    const bool exists = platform::fileExists(target);
    if (creation == FILE_CREATE_NEW && exists)
        return false;
    if ((creation == FILE_OPEN_EXISTING || creation == FILE_TRUNCATE_EXISTING) && !exists)
        return false;
    uint8_t* block = allocateBytes(COPY_BLOCK);
    if (!block)
        return false;
    platform::ReplaceWriter writer;
    if (!writer.begin(target)) {
        freeBytes(block);
        return false;
    }
    const int64_t size = from.handle().size();
    from.seek(0, FILE_BEGIN);
    int64_t copied = 0;
    bool wrote = true;
    for (;;) {
        const uint32_t got = from.read(block, COPY_BLOCK);
        if (got < COPY_BLOCK && platform::getLastError() != platform::ERROR_SUCCESS) {
            wrote = false;
            break;
        }
        wrote = writer.write(block, got);
        copied += got;
        if (!wrote || got != COPY_BLOCK)
            break;
    }
    freeBytes(block);
    // A read that fails looks like the end of the file: the size tells.
    if (!wrote || copied != size) {
        const uint32_t error = platform::getLastError();
        writer.abort();
        platform::setLastError(error == platform::ERROR_SUCCESS ? platform::ERROR_ACCESS_DENIED : error);
        return false;
    }
    return writer.commit();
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
    return copyBeside(*this, platform::PathArg(std::string_view(path ? path : "")), flags);
}

bool File::copyTo(const char16_t* path, uint32_t flags)
{
    return copyBeside(*this, platform::PathArg(path), flags);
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
