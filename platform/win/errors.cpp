/*
 * Keeps a Win32-style last-error code for each thread and maps POSIX errno values onto Win32 error
 * codes. SetLastErrorFromErrno reads errno, maps it and stores the result in one step, so
 * POSIX-based code can report failures the way Win32 callers expect.
 */
#include "platform/win/errors.h"

#include <cerrno>

namespace {
// Each thread has its own code, starting at ERROR_SUCCESS, so a failure on one thread never shows
// through GetLastError on another.
thread_local DWORD g_lastError = ERROR_SUCCESS;
}

DWORD GetLastError() { return g_lastError; }

void SetLastError(DWORD code) { g_lastError = code; }

DWORD Win32ErrorFromErrno(int err)
{
    // Several errno values fold into one code (ENOENT, ENODEV and ENXIO all give
    // ERROR_FILE_NOT_FOUND), errno 0 gives ERROR_SUCCESS, and any value not listed gives
    // ERROR_GEN_FAILURE.
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT:
    case ENODEV:
    case ENXIO: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ESPIPE: return ERROR_SEEK;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECANCELED: return ERROR_CANCELLED;
    case EOVERFLOW: return ERROR_ARITHMETIC_OVERFLOW;
    case EFAULT: return ERROR_NOACCESS;
    default: return ERROR_GEN_FAILURE;
    }
}

DWORD SetLastErrorFromErrno()
{
    // errno is read first, before anything else can change it.
    DWORD code = Win32ErrorFromErrno(errno);
    SetLastError(code);
    return code;
}
