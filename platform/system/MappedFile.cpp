/*
 * Opens a file and maps the whole of it shared, holding the handle as long as the view. Since
 * isOpen asks the handle, each failure after opening closes it again.
 */
#include "platform/system/MappedFile.h"

#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>

namespace platform {

bool MappedFile::open(const PathArg& path, uint32_t flags, uint32_t attributes)
{
    close();
    if (!file_.open(path, flags, attributes))
        return false;
    int64_t size = file_.size();
    if (size < 0) {
        file_.close();
        return failWith(ERROR_INVALID_HANDLE);
    }
    // mmap refuses a length of 0, so an empty file stays open without a view.
    if (size == 0)
        return true;
    if (uint64_t(size) > SIZE_MAX) {
        file_.close();
        return failWith(ERROR_NOT_ENOUGH_MEMORY);
    }
    writable_ = file_.access() & FILE_FLAG_WRITE;
    int prot = PROT_READ | (writable_ ? PROT_WRITE : 0);
    void* view = mmap(nullptr, size_t(size), prot, MAP_SHARED, file_.descriptor(), 0);
    if (view == MAP_FAILED) {
        // Saved first, because closing the file may change errno.
        int err = errno;
        file_.close();
        writable_ = false;
        return failWithErrno(err);
    }
    view_ = view;
    size_ = uint64_t(size);
    return true;
}

void MappedFile::close()
{
    if (view_)
        munmap(view_, size_t(size_));
    view_ = nullptr;
    size_ = 0;
    writable_ = false;
    file_.close();
}

} // namespace platform
