/*
 * Maps errno values to Windows error numbers and stores them as the last error. The two fail
 * functions return false, so a caller can report and leave in one return statement.
 */
#include "platform/system/ErrnoError.h"

#include "platform/system/LastError.h"

#include <cerrno>

namespace platform {

uint32_t windowsErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
    case EILSEQ: return ERROR_INVALID_NAME;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EAGAIN: return ERROR_SHARING_VIOLATION;
    // An errno without a case, EINVAL among them, ends here, so a caller that needs a finer answer
    // must test errno first.
    default: return ERROR_INVALID_PARAMETER;
    }
}

bool failWithErrno(int err)
{
    setLastError(windowsErrorFromErrno(err));
    return false;
}

bool failWith(uint32_t windowsError)
{
    setLastError(windowsError);
    return false;
}

} // namespace platform
