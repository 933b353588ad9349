#include "platform/system/FileHandle.h"

#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// Share modes between handles and processes: each handle holds shared
// open-file-description locks on bytes far past any data, one byte per
// fact it announces (it reads, it writes, it refuses other readers, it
// refuses other writers). A handle announces first and checks second, so
// two racing opens can both fail but never both succeed.
constexpr off_t SHARE_SLOT_BASE = off_t(0x7FFFFFFF00000000LL);
enum ShareSlot { HAS_READ = 0, HAS_WRITE = 1, DENIES_READ = 2, DENIES_WRITE = 3 };

struct flock slotRange(short type, ShareSlot slot)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = SHARE_SLOT_BASE + slot;
    fl.l_len = 1;
    return fl;
}

bool lockSlot(int fd, ShareSlot slot)
{
    struct flock fl = slotRange(F_RDLCK, slot);
    return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another handle holds the slot.
bool slotHeldByOther(int fd, ShareSlot slot)
{
    struct flock fl = slotRange(F_WRLCK, slot);
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// False on a sharing conflict. A file system without locks enforces
// nothing (as a network share without locking would).
bool claimShare(int fd, uint32_t access, uint32_t flags)
{
    if ((access & FILE_FLAG_ACCESS_MASK) == 0)
        return true; // a handle without data access neither checks nor blocks
    bool shareRead = flags & FILE_FLAG_SHARE_READ;
    bool shareWrite = flags & FILE_FLAG_SHARE_WRITE;
    struct Want { bool on; ShareSlot slot; };
    const Want announce[] = {
        {bool(access & FILE_FLAG_READ), HAS_READ},
        {bool(access & FILE_FLAG_WRITE), HAS_WRITE},
        {!shareRead, DENIES_READ},
        {!shareWrite, DENIES_WRITE},
    };
    for (const Want& w : announce) {
        if (w.on && !lockSlot(fd, w.slot)) {
            if (errno == EINVAL || errno == ENOLCK || errno == EBADF)
                return true;
            return false;
        }
    }
    if ((access & FILE_FLAG_READ) && slotHeldByOther(fd, DENIES_READ))
        return false;
    if ((access & FILE_FLAG_WRITE) && slotHeldByOther(fd, DENIES_WRITE))
        return false;
    if (!shareRead && slotHeldByOther(fd, HAS_READ))
        return false;
    if (!shareWrite && slotHeldByOther(fd, HAS_WRITE))
        return false;
    return true;
}

// errno of a failed open, told apart as Windows does: a missing folder on
// the way is "path not found", a missing last component "file not found".
uint32_t openError(int err, const std::string& path)
{
    if (err == ENOENT) {
        auto slash = path.rfind('/');
        std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        struct stat st {};
        if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return ERROR_PATH_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    }
    return windowsErrorFromErrno(err);
}

void markHidden(int fd)
{
    // Only a marker for tools that know it; failure (no xattr support) is
    // not an error, there is no hidden attribute to fail to set.
    fsetxattr(fd, "user.hidden", "1", 1, 0);
}

} // namespace

File::File(File&& other) noexcept
    : fd_(other.fd_), access_(other.access_), deleteOnClose_(other.deleteOnClose_), path_(std::move(other.path_))
{
    other.fd_ = -1;
    other.deleteOnClose_ = false;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        access_ = other.access_;
        deleteOnClose_ = other.deleteOnClose_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.deleteOnClose_ = false;
    }
    return *this;
}

bool File::open(const PathArg& path, uint32_t flags, uint32_t attributes)
{
    close();
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    const uint32_t creation = flags & FILE_FLAG_CREATION_MASK;
    const uint32_t access = flags & FILE_FLAG_ACCESS_MASK;
    if (creation == 0 || creation == 24 || creation == 28)
        return failWith(ERROR_INVALID_PARAMETER);
    if (creation == FILE_FLAG_TRUNCATE_EXISTING && !(access & FILE_FLAG_WRITE))
        return failWith(ERROR_INVALID_PARAMETER);

    std::string osPath = path.os();
    const bool readOnly = !(access & FILE_FLAG_WRITE);
    if (readOnly && (creation == FILE_FLAG_OPEN_EXISTING || creation == FILE_FLAG_OPEN_ALWAYS)) {
        struct stat st {};
        if (lstat(osPath.c_str(), &st) != 0 && errno == ENOENT) {
            if (auto found = resolveNoCase(osPath))
                osPath = *found;
        }
    }

    // O_NONBLOCK: a pipe named in a book or a link must not hang the open;
    // it is refused below, and the flag is cleared for what is kept.
    int mode = O_CLOEXEC | O_NONBLOCK | (readOnly ? O_RDONLY : O_RDWR);
    const mode_t createMode = ((attributes & FILE_ATTRWORD_READONLY) ? 0444 : 0666) &
                              ((flags & FILE_FLAG_PRIVATE) ? 0700 : 0777);
    bool created = false;
    int fd = -1;
    auto openPlain = [&] {
        int f = ::open(osPath.c_str(), mode);
        if (f < 0 && errno == EACCES && !readOnly)
            f = ::open(osPath.c_str(), (mode & ~O_RDWR) | O_WRONLY); // a write-only file
        return f;
    };
    switch (creation) {
    case FILE_FLAG_CREATE_NEW:
        fd = ::open(osPath.c_str(), mode | O_CREAT | O_EXCL, createMode);
        if (fd < 0)
            return failWith(errno == EEXIST ? ERROR_FILE_EXISTS : openError(errno, osPath));
        created = true;
        break;
    case FILE_FLAG_OPEN_EXISTING:
    case FILE_FLAG_TRUNCATE_EXISTING:
        fd = openPlain();
        if (fd < 0)
            return failWith(openError(errno, osPath));
        break;
    default: // open always, create always
        // Never O_TRUNC here: the share check must come before any byte is
        // lost, and a refused open must leave the file as it was.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = ::open(osPath.c_str(), mode | O_CREAT | O_EXCL, createMode);
            if (fd >= 0) {
                created = true;
                break;
            }
            if (errno != EEXIST)
                return failWith(openError(errno, osPath));
            fd = openPlain();
            if (fd < 0 && errno != ENOENT)
                return failWith(openError(errno, osPath));
        }
        if (fd < 0)
            return failWith(ERROR_ACCESS_DENIED);
        break;
    }

    auto refuse = [&](uint32_t error) {
        if (created)
            unlink(osPath.c_str());
        ::close(fd);
        return failWith(error);
    };
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return refuse(ERROR_ACCESS_DENIED);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The read-only attribute holds for every user, as it does on Windows,
    // also for root, who may write any file here.
    if (!created && !readOnly && !(st.st_mode & S_IWUSR))
        return refuse(ERROR_ACCESS_DENIED);
    if (!claimShare(fd, access, flags))
        return refuse(ERROR_SHARING_VIOLATION);
    if (!created && (creation == FILE_FLAG_TRUNCATE_EXISTING || creation == FILE_FLAG_CREATE_ALWAYS)) {
        if (ftruncate(fd, 0) != 0)
            return refuse(windowsErrorFromErrno(errno));
        if (creation == FILE_FLAG_CREATE_ALWAYS && (attributes & FILE_ATTRWORD_READONLY))
            fchmod(fd, st.st_mode & 07555);
    }
    if ((flags & FILE_FLAG_HIDDEN) && (created || creation == FILE_FLAG_CREATE_ALWAYS))
        markHidden(fd);

    fd_ = fd;
    access_ = access;
    deleteOnClose_ = flags & FILE_FLAG_DELETE_ON_CLOSE;
    path_ = osPath;
    setLastError(!created && (creation == FILE_FLAG_OPEN_ALWAYS || creation == FILE_FLAG_CREATE_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return true;
}

void File::close()
{
    if (fd_ < 0)
        return;
    if (deleteOnClose_) {
        // Remove the name only while it still names our file: another
        // program may have replaced it since.
        struct stat mine {}, named {};
        if (fstat(fd_, &mine) == 0 && lstat(path_.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
            mine.st_ino == named.st_ino)
            unlink(path_.c_str());
    }
    ::close(fd_);
    fd_ = -1;
    access_ = 0;
    deleteOnClose_ = false;
    path_.clear();
}

size_t File::read(void* buffer, size_t n)
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE), 0;
    if (!(access_ & FILE_FLAG_READ))
        return failWith(ERROR_ACCESS_DENIED), 0;
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd_, static_cast<char*>(buffer) + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return failWithErrno(errno), done;
        if (r == 0)
            break;
        done += size_t(r);
    }
    setLastError(ERROR_SUCCESS);
    return done;
}

size_t File::write(const void* buffer, size_t n)
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE), 0;
    if (!(access_ & FILE_FLAG_WRITE))
        return failWith(ERROR_ACCESS_DENIED), 0;
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, static_cast<const char*>(buffer) + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return failWithErrno(w < 0 ? errno : ENOSPC), done;
        done += size_t(w);
    }
    setLastError(ERROR_SUCCESS);
    return done;
}

int64_t File::seek(int64_t distance, SeekOrigin origin)
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE), -1;
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    off_t r = lseek(fd_, off_t(distance), whence);
    if (r < 0)
        return failWith(errno == EINVAL ? ERROR_NEGATIVE_SEEK : windowsErrorFromErrno(errno)), -1;
    return int64_t(r);
}

int64_t File::position() const
{
    return fd_ < 0 ? -1 : int64_t(lseek(fd_, 0, SEEK_CUR));
}

int64_t File::size() const
{
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool File::truncate(uint64_t size)
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    if (!(access_ & FILE_FLAG_WRITE))
        return failWith(ERROR_ACCESS_DENIED);
    if (size > uint64_t(INT64_MAX))
        return failWith(ERROR_INVALID_PARAMETER);
    if (ftruncate(fd_, off_t(size)) != 0)
        return failWithErrno(errno);
    return true;
}

bool File::flush()
{
    if (fd_ < 0)
        return failWith(ERROR_INVALID_HANDLE);
    return fsync(fd_) == 0 || errno == EINVAL || failWithErrno(errno);
}

} // namespace platform
