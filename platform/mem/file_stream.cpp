/*
 * Gives an IStream over a POSIX file descriptor in the manner of the shell's SHCreateStreamOnFile
 * functions. SHCreateStreamOnFileEx checks the mode flags, turns the wide path into the system's
 * form and refuses read-only files that would be written or replaced. It then opens the file
 * without blocking, refuses anything but a regular file, clears O_NONBLOCK and hands the
 * descriptor to a FileStream, which closes it when destroyed. FileStream keeps its own position
 * under a mutex and reads and writes with pread and pwrite, so the descriptor's offset plays no
 * part. The W and A variants forward to the Ex function with no attributes and create FALSE.
 */
#include "platform/mem/file_stream.h"

#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "platform/mem/stream_common.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The low two bits hold the access mode; a value of 3 in them, both bits set, is refused when the
// stream is opened.
constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
constexpr DWORD kAllowedModes = kAccessMask | kShareMask | STGM_CREATE;
constexpr DWORD kReadOnlyAttribute = 0x1;
// Positions and sizes are ULONGLONG and are kept at or below this value, so the casts to off_t
// never turn negative.
constexpr ULONGLONG kMaxOffset = static_cast<ULONGLONG>(std::numeric_limits<off_t>::max());

HRESULT HrFromErrno(int err)
{
    return HRESULT_FROM_WIN32(Win32ErrorFromErrno(err));
}

// Tells a missing folder from a missing file after ENOENT. A name with no slash lives in the
// current folder and counts as present. "a/b/c.txt" tests "a/b", and "/x" tests "/".
bool FolderExists(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return true;
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FILETIME ToFileTime(const struct statx_timestamp& t)
{
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    return FileTimeFromTimespec(ts);
}

// A seek may not go before the start of a file, nor beyond what off_t counts.
constexpr memstream::SeekLimits kSeekLimits{kMaxOffset, HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK)};

// Owns the descriptor it is given.
class FileStream final : public com::ComObject<FileStream, IStream, com::Alias<ISequentialStream, IStream>> {
public:
    // Takes ownership of fd; the position starts at 0.
    FileStream(int fd, DWORD mode, std::u16string name) noexcept : fd_(fd), mode_(mode), name_(std::move(name)) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        if ((mode_ & kAccessMask) == STGM_WRITE) return E_ACCESSDENIED;
        std::lock_guard lock(mutex_);
        ULONG done = 0;
        HRESULT hr = S_OK;
        // The loop ends when cb bytes are read, at end of file (n == 0) or at kMaxOffset. A short
        // read at the end is S_OK. On an error, the bytes already read are still counted and the
        // position still moves.
        while (done < cb && position_ + done < kMaxOffset) {
            const ssize_t n =
                ::pread(fd_, static_cast<BYTE*>(pv) + done, cb - done, static_cast<off_t>(position_ + done));
            if (n < 0) {
                // A read cut short by a signal is retried.
                if (errno == EINTR) continue;
                hr = HrFromErrno(errno);
                break;
            }
            if (n == 0) break;
            done += static_cast<ULONG>(n);
        }
        position_ += done;
        if (pcbRead) *pcbRead = done;
        return hr;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        if ((mode_ & kAccessMask) == STGM_READ) return E_ACCESSDENIED;
        std::lock_guard lock(mutex_);
        // The whole write is refused before any byte goes out if it would pass kMaxOffset. At
        // position kMaxOffset - 10 with cb 20, the result is STG_E_MEDIUMFULL and nothing is
        // written.
        if (position_ > kMaxOffset || cb > kMaxOffset - position_) return STG_E_MEDIUMFULL;
        ULONG done = 0;
        HRESULT hr = S_OK;
        while (done < cb) {
            const ssize_t n =
                ::pwrite(fd_, static_cast<const BYTE*>(pv) + done, cb - done, static_cast<off_t>(position_ + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                hr = HrFromErrno(errno);
                break;
            }
            // pwrite returning 0 is taken as a full device; without this the loop would spin
            // forever.
            if (n == 0) {
                hr = HrFromErrno(ENOSPC);
                break;
            }
            done += static_cast<ULONG>(n);
        }
        position_ += done;
        if (pcbWritten) *pcbWritten = done;
        return hr;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        std::lock_guard lock(mutex_);
        // The callback gives memstream::Seek the current file size from fstat whenever it asks for
        // it.
        return memstream::Seek(position_, move, origin, newPosition, kSeekLimits, [&](ULONGLONG* size) {
            struct stat st {};
            if (::fstat(fd_, &st) != 0) return HrFromErrno(errno);
            *size = static_cast<ULONGLONG>(st.st_size);
            return S_OK;
        });
    }

    // Takes no lock and leaves position_ as it is. After shrinking, the position may lie past the
    // end, and Read there gives 0 bytes with S_OK.
    HRESULT SetSize(ULARGE_INTEGER newSize) override
    {
        if ((mode_ & kAccessMask) == STGM_READ) return E_ACCESSDENIED;
        if (newSize.QuadPart > kMaxOffset) return STG_E_MEDIUMFULL;
        while (::ftruncate(fd_, static_cast<off_t>(newSize.QuadPart)) != 0) {
            if (errno != EINTR) return HrFromErrno(errno);
        }
        return S_OK;
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        if (const HRESULT hr = memstream::BeginCopyTo(target, pcbRead, pcbWritten); FAILED(hr)) return hr;
        return memstream::CopyRange(this, target, cb.QuadPart, memstream::kChunk, pcbRead, pcbWritten);
    }

    HRESULT Commit(DWORD) override
    {
        // With EINVAL, EROFS or ENOTSUP the file cannot be synced, and Commit still returns S_OK.
        if (::fsync(fd_) == 0) return S_OK;
        // Files that cannot be synchronised have nothing to write back.
        if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return S_OK;
        return HrFromErrno(errno);
    }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, DWORD flag) override
    {
        if (const HRESULT hr = memstream::CheckStatArgs(stat, flag); FAILED(hr)) return hr;
        struct statx stx {};
        // An empty path with AT_EMPTY_PATH asks about the open descriptor itself, so a rename
        // after opening does not change the result. stx_mask shows whether the file system
        // supplied a birth time.
        if (::statx(fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return HrFromErrno(errno);
        std::memset(stat, 0, sizeof *stat);
        if (!(flag & STATFLAG_NONAME)) {
            // The name is copied into task memory for the caller to free. If that copy fails, the
            // memset has already zeroed every other field.
            stat->pwcsName = CoTaskMemStrDup(name_.data(), name_.size());
            if (!stat->pwcsName) return E_OUTOFMEMORY;
        }
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = stx.stx_size;
        stat->mtime = ToFileTime(stx.stx_mtime);
        stat->atime = ToFileTime(stx.stx_atime);
        // Windows' ctime is the creation time; without a birth time the last
        // change is the best there is.
        stat->ctime = ToFileTime((stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime);
        stat->grfMode = mode_;
        return S_OK;
    }

    HRESULT Clone(IStream** clone) override
    {
        if (clone) *clone = nullptr;
        return E_NOTIMPL;
    }

private:
    // Closes the owned descriptor. The destructor is private, so the object cannot be deleted
    // directly.
    ~FileStream() override { ::close(fd_); }

    const int fd_;
    const DWORD mode_;
    const std::u16string name_;
    // Guards position_ across Read, Write and Seek.
    std::mutex mutex_;
    ULONGLONG position_ = 0;
};

} // namespace

HRESULT SHCreateStreamOnFileEx(LPCWSTR file, DWORD mode, DWORD attributes, BOOL create, IStream*, IStream** stream)
{
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (!file) return E_INVALIDARG;
    // Refuses any flag other than access, share and STGM_CREATE. It also refuses access value 3
    // and any share value above STGM_SHARE_DENY_NONE.
    if ((mode & ~kAllowedModes) || (mode & kAccessMask) == kAccessMask || (mode & kShareMask) > STGM_SHARE_DENY_NONE)
        return E_INVALIDARG;
    if (!*file) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);

    std::u16string path16;
    std::string path;
    try {
        path16 = file;
        // Backslashes become slashes before the path is converted, so "dir\\a.txt" is read as
        // "dir/a.txt".
        std::replace(path16.begin(), path16.end(), u'\\', u'/');
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The system's form of the path, refused when it has none (an unpaired
    // surrogate, a drive, a name beyond the system's limits).
    if (const DWORD e = PosixPathFromWide(path16, path))
        return e == ERROR_NOT_ENOUGH_MEMORY ? E_OUTOFMEMORY : HRESULT_FROM_WIN32(e);

    // O_NOCTTY keeps a terminal from becoming the controlling terminal. O_NONBLOCK stays set only
    // until the file is known to be regular.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    switch (mode & kAccessMask) {
    case STGM_WRITE:
        flags |= O_WRONLY;
        break;
    case STGM_READWRITE:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    // STGM_CREATE creates the file or truncates it. Without it, create TRUE demands a new file
    // through O_EXCL. Without either, a missing file fails at open.
    if (mode & STGM_CREATE)
        flags |= O_CREAT | O_TRUNC;
    else if (create)
        flags |= O_CREAT | O_EXCL;
    const mode_t permissions = (attributes & kReadOnlyAttribute) ? 0444 : 0666;

    // A read-only file is neither written nor replaced, as on Windows, even
    // for root (as CreateFile keeps it). A file that must be new fails below.
    const bool replaces = (mode & STGM_CREATE) != 0;
    // The check runs only when the stream would write or replace the file, and not under O_EXCL,
    // where an existing file fails at open anyway. STGM_READ with create TRUE skips it; STGM_WRITE
    // with create FALSE runs it.
    if (((mode & kAccessMask) != STGM_READ || replaces) && (replaces || !create)) {
        struct stat existing {};
        if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }

    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        // ENOENT with a missing folder gives ERROR_PATH_NOT_FOUND; every other errno goes through
        // the common mapping.
        if (err == ENOENT && !FolderExists(path)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        return HrFromErrno(err);
    }
    // Opened without blocking so that a FIFO cannot hang us; only regular
    // files are streams.
    struct stat st {};
    // Directories, FIFOs and devices are closed and refused with access denied.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    try {
        // The stream's name is the last path component, so "dir/a.txt" gives "a.txt".
        const auto slash = path16.rfind(u'/');
        *stream = FileStream::Make(fd, mode, path16.substr(slash == std::u16string::npos ? 0 : slash + 1)).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
}

HRESULT SHCreateStreamOnFileW(LPCWSTR file, DWORD mode, IStream** stream)
{
    // With attributes 0 and create FALSE, the file must already exist unless STGM_CREATE is given.
    return SHCreateStreamOnFileEx(file, mode, 0, FALSE, nullptr, stream);
}

HRESULT SHCreateStreamOnFileA(LPCSTR file, DWORD mode, IStream** stream)
{
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    if (!file) return E_INVALIDARG;
    std::u16string wide;
    try {
        // The ANSI path is widened first, then checked like any other path.
        wide = AnsiToUtf16(file);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return SHCreateStreamOnFileEx(wide.c_str(), mode, 0, FALSE, nullptr, stream);
}
