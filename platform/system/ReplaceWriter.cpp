#include "platform/system/ReplaceWriter.h"

#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// The process's file mode mask, read without changing it (setting it to
// read it would race with other threads creating files).
mode_t currentUmask()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

void syncFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

} // namespace

namespace {

// The file a write of target replaces: a link's destination, else target.
std::string replacedPath(const std::string& target)
{
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(target.c_str(), nullptr)) {
            std::string path = real;
            free(real);
            return path;
        }
    }
    return target;
}

// Hidden, and short enough that a long target name still leaves room.
std::string temporaryPrefix(const std::string& name)
{
    return "." + name.substr(0, 200) + ".";
}

constexpr size_t TEMPORARY_SUFFIX = 6; // mkstemp's XXXXXX

} // namespace

int removeStaleReplaceFiles(const PathArg& target, int olderThanSeconds)
{
    if (!target.valid())
        return 0;
    const std::string path = replacedPath(target.os());
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return 0;
    const std::string prefix = temporaryPrefix(name);
    DIR* folder = opendir(folderOf(path).c_str());
    if (!folder)
        return 0;
    const time_t now = time(nullptr);
    int removed = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string found = entry->d_name;
        if (found.size() != prefix.size() + TEMPORARY_SUFFIX || found.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool suffix = true;
        for (size_t i = prefix.size(); i < found.size(); ++i)
            suffix = suffix && std::isalnum(static_cast<unsigned char>(found[i]));
        struct stat st {};
        if (!suffix || fstatat(dirfd(folder), found.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != getuid() || now - st.st_mtime <= olderThanSeconds)
            continue;
        if (unlinkat(dirfd(folder), found.c_str(), 0) == 0)
            ++removed;
    }
    closedir(folder);
    return removed;
}

bool ReplaceWriter::begin(const PathArg& target, NewFileMode newMode)
{
    abort();
    if (!target.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    // Kills during earlier writes left their temporaries; the next write
    // of the file clears them, not only the stores' opens.
    removeStaleReplaceFiles(target);
    std::string path = replacedPath(target.os());
    struct stat st {};
    mode_ = (newMode == NewFileMode::Private ? 0600 : 0666) & ~currentUmask();
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
            return failWith(ERROR_ACCESS_DENIED);
        mode_ = st.st_mode & 07777;
    }
    // The hidden mark (see File) lives on the inode, so the new file must
    // get it again or a hidden store turns visible at its first write.
    char mark[256];
    const ssize_t markSize = getxattr(path.c_str(), "user.hidden", mark, sizeof mark);
    hidden_ = markSize >= 0;
    hiddenValue_.assign(mark, markSize > 0 ? size_t(markSize) : 0);
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return failWith(ERROR_ACCESS_DENIED);
    std::string temp = folderOf(path) + "/" + temporaryPrefix(name) + "XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        return failWith(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : windowsErrorFromErrno(err));
    }
    ::close(fd);
    // Reopened through File so that writes, seeks and errors are the same
    // as everywhere else; the name is ours alone (mode 0600 from mkstemp).
    if (!file_.open(PathArg::native(temp), FILE_FLAG_READ | FILE_FLAG_WRITE | FILE_FLAG_OPEN_EXISTING)) {
        uint32_t err = getLastError();
        unlink(temp.c_str());
        return failWith(err);
    }
    target_ = path;
    temp_ = temp;
    failed_ = false;
    error_ = ERROR_SUCCESS;
    return true;
}

bool ReplaceWriter::write(const void* data, size_t n)
{
    if (!file_.isOpen())
        return failWith(ERROR_INVALID_HANDLE);
    if (failed_)
        return failWith(error_);
    if (file_.write(data, n) != n) {
        failed_ = true;
        error_ = getLastError() ? getLastError() : ERROR_DISK_FULL;
        return failWith(error_);
    }
    return true;
}

int64_t ReplaceWriter::seek(int64_t distance, SeekOrigin origin)
{
    int64_t r = file_.seek(distance, origin);
    if (r < 0 && file_.isOpen()) {
        failed_ = true;
        error_ = getLastError();
    }
    return r;
}

bool ReplaceWriter::commit()
{
    if (!file_.isOpen())
        return failWith(ERROR_INVALID_HANDLE);
    uint32_t error = failed_ ? error_ : ERROR_SUCCESS;
    if (!error && hidden_)
        fsetxattr(file_.descriptor(), "user.hidden", hiddenValue_.data(), hiddenValue_.size(), 0); // a mark only
    if (!error && fsync(file_.descriptor()) != 0 && errno != EINVAL)
        error = windowsErrorFromErrno(errno);
    if (!error && rename(temp_.c_str(), target_.c_str()) != 0)
        error = windowsErrorFromErrno(errno);
    if (error) {
        abort();
        return failWith(error);
    }
    // The mode only now, on the file already in place: a kill before this
    // leaves the new file 0600, never a readable temporary. The contents
    // are safe, so a refused mode is not a failed write.
    if (mode_ != 0600)
        fchmod(file_.descriptor(), mode_t(mode_));
    file_.close();
    syncFolder(folderOf(target_));
    temp_.clear();
    target_.clear();
    setLastError(ERROR_SUCCESS);
    return true;
}

void ReplaceWriter::abort()
{
    file_.close();
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_.clear();
    target_.clear();
    failed_ = false;
}

bool replaceFileContents(const PathArg& target, const void* data, size_t n, NewFileMode newMode)
{
    ReplaceWriter w;
    return w.begin(target, newMode) && w.write(data, n) && w.commit();
}

} // namespace platform
