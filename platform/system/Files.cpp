/*
 * Creates, deletes, copies, moves and queries files and folders with POSIX calls, reporting
 * failures through the last-error code. Most functions first refuse an invalid path, then make the
 * system call and translate errno, often with a special case for a missing folder. Copying and
 * cross-volume moves share one block loop and one routine that writes a new target and removes it
 * on failure. The size and type queries resolve names without regard to case, while the calls that
 * change the disk use the path as given.
 */
#include "platform/system/Files.h"

#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace platform {

namespace {

std::string withoutTrailingSlashes(std::string p)
{
    // A lone "/" is kept. The slashes must go because lstat on "link/" would follow the link and
    // describe its target.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

// Deep trees are removed with one open folder per level; past this depth
// the rest is left (and reported) instead of running out of descriptors.
constexpr int MAX_TREE_DEPTH = 200;

bool removeBelow(int dirFd, const char* name, int depth)
{
    struct stat st {};
    // Something already gone counts as removed, so another program deleting in the same tree does
    // not make the call fail.
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    if (depth > MAX_TREE_DEPTH)
        return false;
    // O_NOFOLLOW: if the folder was swapped for a link since fstatat, the
    // open fails instead of entering the link's target.
    int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // From here dir owns fd: closedir closes it, and the recursion below may use fd only until
    // then.
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = readdir(dir)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        // The recursive call stands before ok so that it still runs after a failure; swapped, the
        // first failure would leave all later siblings in place.
        ok = removeBelow(fd, e->d_name, depth + 1) && ok;
    }
    closedir(dir);
    // Tried even when a child remained: rmdir then fails and leaves the ENOTEMPTY that deleteTree
    // reads to choose its error.
    return (unlinkat(dirFd, name, AT_REMOVEDIR) == 0 && ok) || (ok && errno == ENOENT);
}

} // namespace

bool createDirectory(const PathArg& path)
{
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    if (mkdir(path.c_str(), 0777) == 0)
        return true;
    // For mkdir, ENOENT means that a parent is missing, hence path not found instead of the usual
    // file not found.
    return failWith(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : windowsErrorFromErrno(errno));
}

bool removeDirectory(const PathArg& path)
{
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    if (rmdir(withoutTrailingSlashes(path.os()).c_str()) == 0)
        return true;
    return failWith(errno == ENOTDIR ? ERROR_DIRECTORY : windowsErrorFromErrno(errno));
}

bool deleteFile(const PathArg& path)
{
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return failWith(errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : windowsErrorFromErrno(errno));
    // unlink looks at the folder's permissions, not the file's, so the read-only rule has to be
    // enforced here. A link is neither case and is itself removed, whatever it points to.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)))
        return failWith(ERROR_ACCESS_DENIED);
    return unlink(path.c_str()) == 0 || failWithErrno(errno);
}

bool deleteTree(const PathArg& path)
{
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    std::string p = withoutTrailingSlashes(path.os());
    struct stat st {};
    // removeBelow treats a missing name as success, so a missing root has to be reported before it
    // is called.
    if (lstat(p.c_str(), &st) != 0)
        return failWithErrno(errno);
    if (!removeBelow(AT_FDCWD, p.c_str(), 0))
        return failWith(errno == ENOTEMPTY ? ERROR_DIR_NOT_EMPTY : ERROR_ACCESS_DENIED);
    return true;
}

namespace {

bool copyBytes(File& from, const std::function<bool(const void*, size_t)>& put)
{
    std::vector<char> buf(1 << 16);
    for (;;) {
        size_t n = from.read(buf.data(), buf.size());
        // read returns 0 both at the end and on failure; only the last error, which it sets to
        // success at the end, tells them apart.
        if (n == 0)
            return getLastError() == ERROR_SUCCESS;
        if (!put(buf.data(), n))
            return false;
    }
}

// Copies into a target that must not exist yet; a partial target is
// removed again.
bool copyToNew(File& src, const std::string& to, mode_t mode)
{
    File dst;
    if (!dst.open(PathArg::native(to), FILE_FLAG_WRITE | FILE_FLAG_CREATE_NEW))
        return false;
    // The flush is part of success because moveFile deletes the source afterwards; a late disk
    // error must surface while the source still exists.
    bool ok = copyBytes(src, [&](const void* d, size_t n) { return dst.write(d, n) == n; }) && dst.flush();
    uint32_t err = getLastError();
    // Sets the exact bits, which the umask would have trimmed at creation. It needs the
    // descriptor, so it comes before the close.
    if (ok)
        fchmod(dst.descriptor(), mode & 07777);
    dst.close();
    if (!ok) {
        unlink(to.c_str());
        return failWith(err ? err : ERROR_DISK_FULL);
    }
    return true;
}

} // namespace

bool copyFile(const PathArg& from, const PathArg& to, bool failIfExists)
{
    if (!from.valid() || !to.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    File src;
    // Other readers are allowed, but without the share-write flag the open fails while another
    // File handle has the source open for writing.
    if (!src.open(from, FILE_FLAG_READ | FILE_FLAG_OPEN_EXISTING | FILE_FLAG_SHARE_READ))
        return false;
    struct stat st {};
    fstat(src.descriptor(), &st);
    if (failIfExists)
        return copyToNew(src, to.os(), st.st_mode);
    ReplaceWriter w;
    if (!w.begin(to))
        return false;
    if (!copyBytes(src, [&](const void* d, size_t n) { return w.write(d, n); })) {
        // Read before abort, so that nothing done there can replace the error the caller gets.
        uint32_t err = getLastError();
        w.abort();
        return failWith(err);
    }
    if (!w.commit())
        return false;
    // The copy takes the source's mode (a read-only source gives a
    // read-only copy), as it does when the target is new.
    chmod(to.c_str(), st.st_mode & 07777);
    return true;
}

bool moveFile(const PathArg& from, const PathArg& to)
{
    if (!from.valid() || !to.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    std::string src = withoutTrailingSlashes(from.os());
    std::string dst = withoutTrailingSlashes(to.os());
    // The no-replace flag makes the check for an existing target and the rename one atomic step.
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL) {
        // A file system without the no-replace rename: check, then rename.
        struct stat st {};
        if (lstat(dst.c_str(), &st) == 0)
            return failWith(ERROR_ALREADY_EXISTS);
        if (rename(src.c_str(), dst.c_str()) == 0)
            return true;
    }
    // errno comes from renameat2 or, after the fallback, from rename. Only EXDEV, a move between
    // file systems, goes on to the copy below.
    if (errno == EEXIST)
        return failWith(ERROR_ALREADY_EXISTS);
    if (errno != EXDEV)
        return failWith(errno == ENOENT ? ERROR_FILE_NOT_FOUND : windowsErrorFromErrno(errno));

    struct stat st {};
    if (lstat(src.c_str(), &st) != 0)
        return failWithErrno(errno);
    if (!S_ISREG(st.st_mode))
        return failWith(ERROR_NOT_SAME_DEVICE); // folders move only within a volume
    File in;
    if (!in.open(PathArg::native(src), FILE_FLAG_READ | FILE_FLAG_OPEN_EXISTING))
        return false;
    // copyToNew reports an existing target as 80, while the rename path reports 183; this makes
    // both paths answer alike.
    if (!copyToNew(in, dst, st.st_mode))
        return getLastError() == ERROR_FILE_EXISTS ? failWith(ERROR_ALREADY_EXISTS) : false;
    in.close();
    if (unlink(src.c_str()) != 0) {
        int err = errno;
        unlink(dst.c_str()); // the move did not happen: keep one copy
        return failWithErrno(err);
    }
    return true;
}

std::optional<uint64_t> fileSize(const PathArg& path)
{
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND), std::nullopt;
    auto found = resolveNoCase(path.os());
    struct stat st {};
    if (!found || stat(found->c_str(), &st) != 0)
        return failWith(ERROR_FILE_NOT_FOUND), std::nullopt;
    // A folder has size 0. stat follows links, so a link gives the size of its target, and a
    // dangling one fails above.
    return S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
}

bool isRegularFile(const PathArg& path)
{
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND), false;
    auto found = resolveNoCase(path.os());
    struct stat st {};
    if (!found || stat(found->c_str(), &st) != 0)
        return failWith(ERROR_FILE_NOT_FOUND), false;
    if (!S_ISREG(st.st_mode))
        return failWith(ERROR_ACCESS_DENIED), false;
    return true;
}

bool fileExists(const PathArg& path)
{
    // True for folders too, and for a dangling link, since the attributes then describe the link
    // itself.
    return getFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool isFileReadOnly(const PathArg& path)
{
    uint32_t a = getFileAttributes(path);
    // The invalid value has all bits set, the read-only bit included, so without the first test a
    // missing file would count as read-only.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

namespace {

std::optional<std::string> linkTarget(const std::string& link)
{
    std::vector<char> buf(4096);
    const ssize_t n = readlink(link.c_str(), buf.data(), buf.size());
    // readlink cuts a long target silently and adds no terminator, so a completely filled buffer
    // is taken as cut off and refused.
    if (n < 0 || size_t(n) >= buf.size())
        return std::nullopt;
    return std::string(buf.data(), size_t(n));
}

} // namespace

// Gives an ANSI path that leads to the folder. When its own path has no exact ANSI form, a
// symbolic link called linkName is made in the AppData folder or, failing that, in Temp, and the
// link's path is returned.
std::optional<std::string> ansiNameOfFolder(const std::string& osFolder, std::string_view linkName)
{
    if (auto own = exactAnsiOf(osFolder))
        return own;
    for (SpecialFolder where : {SpecialFolder::AppData, SpecialFolder::Temp}) {
        const std::optional<std::string> dir = specialFolderOs(where);
        const std::optional<std::string> link = dir ? exactAnsiOf(*dir + "/" + ansiToOsText(linkName)) : std::nullopt;
        if (!link)
            continue;
        const std::string os = ansiToOsText(*link);
        // A link of that name is ours to renew; anything else stays.
        for (int attempt = 0; attempt < 2; ++attempt) {
            struct stat st {};
            if (lstat(os.c_str(), &st) == 0) {
                if (!S_ISLNK(st.st_mode))
                    break;
                if (linkTarget(os) == osFolder)
                    return link;
                if (unlink(os.c_str()) != 0 && errno != ENOENT)
                    break;
            }
            // EEXIST means that another process made the name after the check above; the second
            // round inspects that entry and reuses it if it points to the same folder.
            if (symlink(osFolder.c_str(), os.c_str()) == 0)
                return link;
            if (errno != EEXIST)
                break;
        }
    }
    setLastError(ERROR_NO_UNICODE_TRANSLATION);
    return std::nullopt;
}

std::optional<std::string> makeTempFile(std::string_view prefix)
{
    // Only a bare name part: a prefix must not lead out of the folder.
    prefix = prefix.substr(0, 3);
    // The explicit length 3 makes the zero byte part of the set. The cut comes first, so "abc/x"
    // passes as "abc" while "ab/x" is refused.
    if (prefix.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos || prefix.find("..") != prefix.npos)
        return failWith(ERROR_INVALID_NAME), std::nullopt;
    auto folder = specialFolderOs(SpecialFolder::Temp);
    if (!folder)
        return failWith(ERROR_PATH_NOT_FOUND), std::nullopt;
    std::string name = *folder + "/" + ansiToOsText(prefix) + "XXXXXX.tmp";
    // The 4 is the length of ".tmp". The X characters are replaced inside name itself, and the
    // file is created empty and left on disk, which reserves the name; removing it is up to the
    // caller.
    int fd = mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0)
        return failWithErrno(errno), std::nullopt;
    ::close(fd);
    setLastError(ERROR_SUCCESS);
    return name;
}

bool setCurrentDirectory(const PathArg& path)
{
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    if (::chdir(path.c_str()) == 0)
        return true;
    if (errno == ENOTDIR)
        return failWith(ERROR_DIRECTORY);
    return failWith(errno == ENOENT ? ERROR_PATH_NOT_FOUND : windowsErrorFromErrno(errno));
}

std::optional<std::string> currentDirectory()
{
    std::string buffer(4096, '\0');
    if (!::getcwd(buffer.data(), buffer.size()))
        return failWithErrno(errno), std::nullopt;
    // Trims the buffer to the text before its terminator; otherwise the zero padding would be
    // passed on as part of the path.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    std::optional<std::string> ansi = exactAnsiOf(buffer);
    if (!ansi)
        failWith(ERROR_NO_UNICODE_TRANSLATION);
    return ansi;
}

} // namespace platform
