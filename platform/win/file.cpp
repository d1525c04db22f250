/*
 * Emulates the Win32 file, folder-listing and path calls on top of POSIX. A handle is a number in
 * one process-wide table that maps it to a shared HandleObject (an open file or a folder listing)
 * and the access rights granted to that handle. Each name-taking call converts its wide or ANSI
 * name to a POSIX path, does the work with open, rename, statx and similar calls, and reports the
 * outcome through SetLastError with Win32 codes. Creation times live in an extended attribute,
 * with fallbacks to the birth, change and modification times. Copies and cross-device moves write
 * a temporary file beside the target and rename it into place.
 */
#include "platform/win/file.h"

#include "platform/win/errors.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <type_traits>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Only these two bits are kept in a handle's access; NormalizeAccess folds GENERIC_ALL into both
// and drops every other bit.
constexpr DWORD kAccessRead = GENERIC_READ;
constexpr DWORD kAccessWrite = GENERIC_WRITE;
// Holds the creation time as 8 little-endian bytes of FILETIME ticks, written by StoreCreation and
// read by DecodeCreation.
constexpr const char* kCreationAttr = "user.tyx.creation";
// ReadFile and WriteFile hand at most 1 GiB to one read or write call, so a DWORD count near 4 GiB
// becomes several calls.
constexpr std::size_t kIoChunk = 1u << 30;

// For example GENERIC_ALL gives read and write, and GENERIC_READ combined with any other bit gives
// just GENERIC_READ.
DWORD NormalizeAccess(DWORD access)
{
    DWORD out = access & (kAccessRead | kAccessWrite);
    if (access & GENERIC_ALL) out |= kAccessRead | kAccessWrite;
    return out;
}

// Runs f and turns a std::bad_alloc into ERROR_NOT_ENOUGH_MEMORY plus the caller's failure value;
// any other exception passes through.
template <class R, class F> R Guarded(R failure, F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return failure;
    }
}

// Returns FALSE so call sites can write "return Fail(code);"; with the comma operator it also
// serves functions that return 0 or INVALID_HANDLE_VALUE.
BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// ---- the handle table

struct Slot {
    // Shared, so a duplicated handle or a reference held by a call still running keeps the object
    // alive after one handle is closed.
    std::shared_ptr<HandleObject> object;
    // The rights of this one handle, checked by ReadFile, WriteFile and the other calls that
    // change a file; listings are stored with 0.
    DWORD access;
};

// One mutex guards both the map and the counter; callers copy or move the shared_ptr out under the
// lock and use or destroy the object after releasing it.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, Slot> slots;
    // Handle values count up and are never given twice.
    std::uintptr_t next = 0x1000;
};

HandleTable& Table()
{
    // Built in place and never destroyed: objects that outlive main may still
    // close their handles.
    alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
    // A static local, so the construction runs once and is thread-safe; no destructor is ever run
    // on the table.
    static HandleTable* const table = std::construct_at(reinterpret_cast<HandleTable*>(storage));
    return *table;
}

// Removes the entry and hands its object back to the caller, who decides when it dies; an unknown
// handle gives null and sets no error.
std::shared_ptr<HandleObject> TakeHandle(HANDLE handle)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.slots.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.slots.end()) return nullptr;
    auto object = std::move(it->second.object);
    t.slots.erase(it);
    return object;
}

// The descriptor is closed and the delete-on-close path unlinked only when the last shared
// reference goes, whether that is the last handle or a call still using the object.
struct FileObject final : HandleObject {
    int fd = -1;
    std::string deleteOnClose; // absolute path, or empty
    ~FileObject() override
    {
        if (fd >= 0) ::close(fd);
        if (!deleteOnClose.empty()) ::unlink(deleteOnClose.c_str());
    }
};

// One listing row, captured when FindFirstFile runs; later FindNextFile calls report these stored
// values, not fresh status.
struct FindEntry {
    std::string name;
    DWORD attributes;
    // Copied to dwReserved0: IO_REPARSE_TAG_SYMLINK for a symbolic link, else 0.
    DWORD reserved0;
    FILETIME creation, access, write;
    ULONGLONG size;
};

// The mutex lets FindNextFile be called on one handle from several threads; next is the index of
// the entry to report next.
struct FindObject final : HandleObject {
    std::mutex mutex;
    std::vector<FindEntry> entries;
    std::size_t next = 0;
};

// Only a handle to an open file passes; a listing handle or an unknown value gives null with
// ERROR_INVALID_HANDLE, and access receives the handle's rights only on success.
std::shared_ptr<FileObject> FileFromHandle(HANDLE handle, DWORD* access = nullptr)
{
    auto f = std::dynamic_pointer_cast<FileObject>(ReferenceHandle(handle, access));
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

// ---- paths and errors

bool SystemPath(LPCWSTR name, std::string& out)
{
    // A null name fails with ERROR_INVALID_PARAMETER; otherwise the conversion's own error code is
    // stored when it fails.
    if (!name) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD e = PosixPathFromWide(name, out);
    // On success Fail is not reached, so the last error is left as it was.
    return e == ERROR_SUCCESS || Fail(e);
}

bool SystemPath(LPCSTR name, std::string& out)
{
    if (!name) return Fail(ERROR_INVALID_PARAMETER);
    const DWORD e = PosixPathFromAnsi(name, out);
    return e == ERROR_SUCCESS || Fail(e);
}

// Win32ErrorForPath chooses the code from both errno and the path; the result is stored and FALSE
// returned.
BOOL FailPath(int err, const std::string& path)
{
    return Fail(Win32ErrorForPath(err, path));
}

// Read-only in the Windows sense means no write bit for anyone: 0444 and 0555 qualify, 0644 and
// 0200 do not.
bool IsReadOnlyMode(mode_t mode)
{
    return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// A relative path is joined to getcwd, whose buffer doubles on ERANGE; any other getcwd failure
// returns the path unchanged.
std::string AbsolutePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return path;
    std::string cwd(256, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    return cwd + "/" + path;
}

// Returns 0 or an errno value, never -1; RENAME_NOREPLACE makes the kernel refuse atomically when
// the target exists.
int RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // EINVAL or ENOSYS means the flag or the call itself is not available; every other error,
    // EEXIST included, is the answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: check, then rename.
    struct stat st {};
    // lstat, so a dangling link at the target also counts as taken.
    if (::lstat(to, &st) == 0) return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

// An fsync on the folder makes a rename or unlink in it reach storage; a folder that will not
// open, or a failed fsync, is ignored.
void SyncFolderOf(const std::string& path)
{
    const int dfd = ::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    ::fsync(dfd);
    ::close(dfd);
}

// ---- status and times

struct Info {
    mode_t mode = 0;
    ULONGLONG size = 0;
    struct timespec atime {
    }, mtime{}, ctime{}, btime{};
    // Set only when statx reports a birth time; the fstatat fallback leaves it false.
    bool hasBirth = false;
};

// statx_timestamp has its own field types, so each field is cast into a timespec.
struct timespec FromStatx(const struct statx_timestamp& t)
{
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    return ts;
}

// statx comes first because only it can give a birth time; AT_STATX_SYNC_AS_STAT keeps stat's
// freshness. Only ENOSYS falls back to fstatat; any other failure returns false with errno set.
bool StatAt(int dirfd, const char* path, int flags, Info& info)
{
    struct statx sx {};
    if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        info.mode = sx.stx_mode;
        info.size = sx.stx_size;
        info.atime = FromStatx(sx.stx_atime);
        info.mtime = FromStatx(sx.stx_mtime);
        info.ctime = FromStatx(sx.stx_ctime);
        info.hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
        if (info.hasBirth) info.btime = FromStatx(sx.stx_btime);
        return true;
    }
    if (errno != ENOSYS) return false;
    struct stat st {};
    if (::fstatat(dirfd, path, &st, flags) != 0) return false;
    info.mode = st.st_mode;
    info.size = static_cast<ULONGLONG>(st.st_size);
    info.atime = st.st_atim;
    info.mtime = st.st_mtim;
    info.ctime = st.st_ctim;
    return true;
}

bool StatFd(int fd, Info& info)
{
    // AT_EMPTY_PATH with an empty path makes statx or fstatat describe the descriptor itself.
    return StatAt(fd, "", AT_EMPTY_PATH, info);
}

// Strictly earlier: equal times give false, so CreationFrom then takes mtime.
bool Earlier(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Accepts exactly 8 bytes, so a missing attribute (n is -1) is rejected; bytes[7] is the most
// significant, so 01 followed by seven zero bytes gives ticks 1.
bool DecodeCreation(const unsigned char* bytes, ssize_t n, FILETIME& out)
{
    if (n != 8) return false;
    ULONGLONG ticks = 0;
    for (int i = 7; i >= 0; --i)
        ticks = (ticks << 8) | bytes[i];
    out = TicksToFileTime(ticks);
    return true;
}

// Preference: the stored attribute, then the birth time, then the earlier of change and
// modification time; for example ctime 100 s and mtime 90 s with no birth time give 90 s.
FILETIME CreationFrom(const Info& info, const unsigned char* attr, ssize_t attrSize)
{
    FILETIME ft{};
    if (DecodeCreation(attr, attrSize, ft)) return ft;
    if (info.hasBirth) return FileTimeFromTimespec(info.btime);
    return FileTimeFromTimespec(Earlier(info.ctime, info.mtime) ? info.ctime : info.mtime);
}

FILETIME CreationOfFd(int fd, const Info& info)
{
    unsigned char buf[8];
    // fgetxattr returns -1 when the attribute is absent or unsupported, which sends CreationFrom
    // to its fallbacks.
    const ssize_t n = ::fgetxattr(fd, kCreationAttr, buf, sizeof buf);
    return CreationFrom(info, buf, n);
}

FILETIME CreationOfPath(const std::string& path, const Info& info)
{
    unsigned char buf[8];
    // getxattr follows links, so a link is not asked at all and its own status decides instead of
    // its target's attribute.
    const ssize_t n = S_ISLNK(info.mode) ? -1 : ::getxattr(path.c_str(), kCreationAttr, buf, sizeof buf);
    return CreationFrom(info, buf, n);
}

// The ticks are written least significant byte first, the order DecodeCreation reads back.
bool StoreCreation(int fd, const FILETIME& ft)
{
    unsigned char buf[8];
    ULONGLONG ticks = FileTimeToTicks(ft);
    for (auto& b : buf) {
        b = static_cast<unsigned char>(ticks & 0xFF);
        ticks >>= 8;
    }
    // Flags 0 create the attribute or replace an existing one.
    if (::fsetxattr(fd, kCreationAttr, buf, sizeof buf, 0) == 0) return true;
    // Without extended attributes there is nowhere to keep it.
    return errno == ENOTSUP || errno == EOPNOTSUPP;
}

// Null, all-zero and all-ones FILETIMEs all mean that SetFileTime leaves that time as it is.
bool IsOmitted(const FILETIME* ft)
{
    return !ft || (ft->dwLowDateTime == 0 && ft->dwHighDateTime == 0) ||
           (ft->dwLowDateTime == 0xFFFFFFFFu && ft->dwHighDateTime == 0xFFFFFFFFu);
}

// The attributes of an entry seen by lstat; `follow` is the status of a
// link's target when it has one.
DWORD AttributesOf(mode_t mode, const Info* follow)
{
    DWORD a = 0;
    if (S_ISLNK(mode)) {
        a |= FILE_ATTRIBUTE_REPARSE_POINT;
        // A link to a folder reports DIRECTORY as well; a dangling link, with no follow status,
        // reports only REPARSE_POINT.
        if (follow && S_ISDIR(follow->mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(mode)) {
        a |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(mode)) {
        // Only regular files can be READONLY; a folder without write bits is not marked.
        if (IsReadOnlyMode(mode)) a |= FILE_ATTRIBUTE_READONLY;
    } else {
        // FIFOs, sockets and character or block devices all report DEVICE.
        a |= FILE_ATTRIBUTE_DEVICE;
    }
    // A writable regular file sets no bit, so for example mode 0644 reports FILE_ATTRIBUTE_NORMAL.
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// ---- output buffers

template <class Ch> DWORD CopyResult(const std::basic_string<Ch>& s, DWORD size, Ch* buffer)
{
    // The Win32 buffer rule: when the text and its terminator fit, copy and return the length
    // without the terminator; otherwise, or with no buffer, return the size needed including it.
    // "abc" with size 4 copies and returns 3; with size 3 it returns 4 and leaves the buffer
    // untouched.
    if (buffer && s.size() < size) {
        std::copy(s.begin(), s.end(), buffer);
        buffer[s.size()] = Ch(0);
        return static_cast<DWORD>(s.size());
    }
    return static_cast<DWORD>(s.size() + 1);
}

// Chosen by the type of the tag argument, so the templates convert for wide or ANSI callers by
// passing Ch().
std::u16string Reported(const std::string& s, char16_t)
{
    return WidePathFromPosix(s);
}
std::string Reported(const std::string& s, char)
{
    return AnsiPathFromPosix(s);
}

// ---- files

struct OpenResult {
    int fd = -1;
    // Whether the file was there before the call; CreateFileImpl needs it to report
    // ERROR_ALREADY_EXISTS.
    bool existed = false;
    DWORD error = ERROR_SUCCESS;
};

OpenResult OpenFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags, bool inherit)
{
    const bool wantRead = (access & kAccessRead) != 0;
    const bool wantWrite = (access & kAccessWrite) != 0;
    // Access with neither bit still opens read-only so the descriptor is usable for status and
    // times; ReadFile still refuses such a handle by its stored access.
    int base = wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
    base |= O_NOCTTY;
    // The descriptor reaches child processes only when the security attributes ask for
    // inheritance.
    if (!inherit) base |= O_CLOEXEC;
    // O_DSYNC makes each write reach storage before it returns.
    if (flags & FILE_FLAG_WRITE_THROUGH) base |= O_DSYNC;
    // FILE_ATTRIBUTE_READONLY gives a new file mode 0444 (before the umask), so later opens for
    // writing fail as read-only.
    const mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // CREATE_ALWAYS and TRUNCATE_EXISTING both empty a file that exists.
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;

    // Reading and replacing take regular files only, and never wait on a
    // FIFO or device to open; a write-only open of one that exists is how a
    // program writes to a pipe, and waits for its reader as it would.
    const bool regularOnly = wantRead || truncate;

    // A file may come or go between the look and the open; try again then.
    int lastErr = 0;
    // Up to eight rounds: a file that vanishes between stat and open goes round again as missing,
    // and one that appears before the O_EXCL create goes round again as existing.
    for (int attempt = 0; attempt < 8; ++attempt) {
        struct stat st {};
        // stat follows links, so a link to a file opens its target.
        if (::stat(path.c_str(), &st) == 0) {
            // CREATE_NEW fails for any existing entry, folders included.
            if (disposition == CREATE_NEW) return {-1, true, ERROR_FILE_EXISTS};
            if (S_ISDIR(st.st_mode)) return {-1, true, ERROR_ACCESS_DENIED};
            if (regularOnly && !S_ISREG(st.st_mode)) return {-1, true, ERROR_ACCESS_DENIED};
            // A read-only file refuses write access and truncation; read-only access with
            // OPEN_EXISTING still opens it.
            if ((wantWrite || truncate) && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))
                return {-1, true, ERROR_ACCESS_DENIED};
            if (regularOnly) {
                DWORD error = ERROR_SUCCESS;
                // A not-found result from OpenRegularFile means the file went after the stat, so
                // the loop tries again.
                const int fd = OpenRegularFile(path, base | (truncate ? O_TRUNC : 0), &error);
                if (fd < 0 && error == ERROR_FILE_NOT_FOUND) continue;
                if (fd < 0) return {-1, true, error};
                // Clears close-on-exec so an inheritable handle's descriptor reaches child
                // processes whatever flags the open used.
                if (inherit) ::fcntl(fd, F_SETFD, 0);
                return {fd, true, ERROR_SUCCESS};
            }
            const int fd = ::open(path.c_str(), base);
            if (fd >= 0) return {fd, true, ERROR_SUCCESS};
            lastErr = errno;
            if (lastErr == ENOENT) continue;
            return {-1, true, Win32ErrorForPath(lastErr, path)};
        }
        // A stat failure other than ENOENT, such as ENOTDIR or EACCES, ends the call with that
        // error.
        if (errno != ENOENT) return {-1, false, Win32ErrorForPath(errno, path)};
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)
            return {-1, false, Win32ErrorForPath(ENOENT, path)};
        // O_EXCL, so a file someone else creates meanwhile is not taken as new; EEXIST goes round
        // again to the existing-file path.
        const int fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, mode);
        if (fd >= 0) return {fd, false, ERROR_SUCCESS};
        lastErr = errno;
        if (lastErr == EEXIST) continue;
        return {-1, false, Win32ErrorForPath(lastErr, path)};
    }
    // After eight lost races the last errno recorded decides the error.
    return {-1, false, Win32ErrorForPath(lastErr, path)};
}

HANDLE CreateFileImpl(const std::string& path, DWORD access, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                      DWORD flags)
{
    // The range check relies on the five dispositions being consecutive values from CREATE_NEW to
    // TRUNCATE_EXISTING.
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    access = NormalizeAccess(access);
    // Truncating needs write access, checked after GENERIC_ALL has been folded in.
    if (disposition == TRUNCATE_EXISTING && !(access & kAccessWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>();  // first, so that nothing can fail with the file open
    const OpenResult r = OpenFile(path, access, disposition, flags, security && security->bInheritHandle);
    if (r.fd < 0) {
        SetLastError(r.error);
        return INVALID_HANDLE_VALUE;
    }
    file->fd = r.fd;
    struct stat st {};
    // OpenFile already refuses folders by path; this checks the descriptor actually opened.
    // Returning here drops file, whose destructor closes it.
    if (::fstat(r.fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Made absolute now because the unlink happens at close, possibly after the current folder has
    // changed.
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) file->deleteOnClose = AbsolutePath(path);
    HANDLE h = InsertHandle(file, access);
    if (!h) {
        // Cleared so a handle that never existed does not delete the file; the descriptor still
        // closes when file goes.
        file->deleteOnClose.clear();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    // A successful CREATE_ALWAYS or OPEN_ALWAYS over an existing file sets ERROR_ALREADY_EXISTS;
    // every other success sets ERROR_SUCCESS.
    SetLastError(r.existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                           : ERROR_SUCCESS);
    return h;
}

template <class Ch>
HANDLE CreateFileT(const Ch* name, DWORD access, LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags)
{
    // The whole conversion and open run inside Guarded, so running out of memory returns
    // INVALID_HANDLE_VALUE with ERROR_NOT_ENOUGH_MEMORY.
    return Guarded(INVALID_HANDLE_VALUE, [&] {
        std::string path;
        if (!SystemPath(name, path)) return INVALID_HANDLE_VALUE;
        return CreateFileImpl(path, access, security, disposition, flags);
    });
}

// False, with errno set, when lseek fails.
bool MoveTo(int fd, LONGLONG pos)
{
    return ::lseek(fd, static_cast<off_t>(pos), SEEK_SET) >= 0;
}

// Copies an open file into a new temporary file beside `target`, then puts it
// in place: the target is whole or untouched.
DWORD CopyInto(int srcFd, const Info& src, const std::string& target, bool replace, bool keepTimes, bool sync)
{
    // Everything that may throw comes before the temporary file exists.
    std::vector<char> buf(1u << 16);
    // The temporary file sits in the target's folder so the final rename stays on one file system;
    // mkostemp rewrites the XXXXXX in tmp with a unique suffix.
    std::string tmp = FolderOfPath(target) + "/.tyx-copy-XXXXXX";
    const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) return Win32ErrorForPath(errno, target);
    DWORD error = ERROR_SUCCESS;
    off_t offset = 0;
    for (;;) {
        // pread with its own offset leaves the source descriptor's position untouched.
        const ssize_t n = ::pread(srcFd, buf.data(), buf.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = Win32ErrorFromErrno(errno);
            break;
        }
        if (n == 0) break;
        offset += n;
        // write may take fewer bytes than offered, so the rest is written in further calls; EINTR
        // retries.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = Win32ErrorFromErrno(errno);
                break;
            }
            done += w;
        }
        // The inner break only left the write loop; this leaves the read loop as well.
        if (error) break;
    }
    if (!error) {
        // Moves (keepTimes) carry the creation and access times over; copies get access time now;
        // both keep the modification time.
        if (keepTimes) {
            unsigned char attr[8];
            const ssize_t n = ::fgetxattr(srcFd, kCreationAttr, attr, sizeof attr);
            StoreCreation(out, CreationFrom(src, attr, n));
        }
        struct timespec times[2];
        times[0] = keepTimes ? src.atime : timespec{0, UTIME_NOW};
        times[1] = src.mtime;
        // Permission bits are copied masked with 0777, so setuid, setgid and sticky bits are
        // dropped.
        if (::futimens(out, times) != 0 || ::fchmod(out, src.mode & 0777) != 0) error = Win32ErrorFromErrno(errno);
    }
    // Only MOVEFILE_WRITE_THROUGH asks for sync; fsync comes before the rename so the renamed file
    // already holds its data.
    if (!error && sync && ::fsync(out) != 0) error = Win32ErrorFromErrno(errno);
    // A file system may report a failed write only when the file is closed.
    if (::close(out) != 0 && !error) error = Win32ErrorFromErrno(errno);
    if (!error) {
        // With replace, rename(2) swaps the target atomically; otherwise RenameNoReplace refuses
        // an existing one, reported as ERROR_FILE_EXISTS.
        const int err = replace ? (::rename(tmp.c_str(), target.c_str()) == 0 ? 0 : errno)
                                : RenameNoReplace(tmp.c_str(), target.c_str());
        if (err == EEXIST)
            error = ERROR_FILE_EXISTS;
        else if (err)
            error = Win32ErrorForPath(err, target);
    }
    // On any failure the temporary file is removed and the target is left as it was.
    if (error)
        ::unlink(tmp.c_str());
    else if (sync)
        SyncFolderOf(target);
    return error;
}

// What stands in the way of writing over `target`: an existing folder,
// FIFO, socket or device, or a read-only file. A link is replaced itself.
DWORD CheckReplaceable(const std::string& target, bool replace, DWORD existsError)
{
    struct stat st {};
    // When lstat fails for any reason there is nothing in the way; the later rename reports a real
    // error.
    if (::lstat(target.c_str(), &st) != 0) return ERROR_SUCCESS;
    // Without replace, anything existing blocks, with the caller's code: ERROR_ALREADY_EXISTS for
    // moves, ERROR_FILE_EXISTS for copies.
    if (!replace) return existsError;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

BOOL MoveImpl(const std::string& from, const std::string& to, DWORD flags)
{
    // Any flag bit besides these three is rejected before the file system is touched.
    if (flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return Fail(ERROR_INVALID_PARAMETER);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    const bool sync = (flags & MOVEFILE_WRITE_THROUGH) != 0;
    struct stat src {};
    // lstat, so a link is moved itself, not its target.
    if (::lstat(from.c_str(), &src) != 0) return FailPath(errno, from);
    if (const DWORD e = CheckReplaceable(to, replace, ERROR_ALREADY_EXISTS)) return Fail(e);
    struct stat dst {};
    // A folder is never moved over an existing entry, even with MOVEFILE_REPLACE_EXISTING.
    if (S_ISDIR(src.st_mode) && ::lstat(to.c_str(), &dst) == 0) return Fail(ERROR_ACCESS_DENIED);

    const int err =
        replace ? (::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno) : RenameNoReplace(from.c_str(), to.c_str());
    if (err == 0) {
        if (sync) SyncFolderOf(to);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    // Only EXDEV (source and target on different file systems) leads to the copy fallback.
    if (err != EXDEV) return FailPath(err, to);
    // The fallback covers regular files only, and only with MOVEFILE_COPY_ALLOWED; folders and
    // links across devices fail.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(src.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);

    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return FailPath(errno, from);
    Info info;
    DWORD e = StatFd(fd, info) ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    // keepTimes is true, so the moved file keeps its creation and access times.
    if (!e) e = CopyInto(fd, info, to, replace, true, sync);
    ::close(fd);
    // ERROR_FILE_EXISTS from CopyInto becomes ERROR_ALREADY_EXISTS, the code the rename path
    // gives.
    if (e) return Fail(e == ERROR_FILE_EXISTS ? ERROR_ALREADY_EXISTS : e);
    // The copy is in place; a source that will not go leaves both, and says so.
    if (::unlink(from.c_str()) != 0) return Fail(Win32ErrorFromErrno(errno));
    // With write-through the source's folder is synced too, so the removal is durable.
    if (sync) SyncFolderOf(from);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CopyImpl(const std::string& from, const std::string& to, bool failIfExists)
{
    DWORD e = ERROR_SUCCESS;
    // The source is opened read-only through OpenRegularFile, whose error code is used as it
    // comes.
    const int fd = OpenRegularFile(from, O_RDONLY, &e);
    if (fd < 0) return Fail(e);
    Info info;
    if (!StatFd(fd, info)) e = Win32ErrorFromErrno(errno);
    // Checked before any data is copied: an existing target with failIfExists gives
    // ERROR_FILE_EXISTS, and a read-only or non-regular one gives ERROR_ACCESS_DENIED.
    if (!e) e = CheckReplaceable(to, !failIfExists, ERROR_FILE_EXISTS);
    // A copy keeps only the modification time and permission bits, and is not synced.
    if (!e) e = CopyInto(fd, info, to, !failIfExists, false, false);
    ::close(fd);
    if (e) return Fail(e);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeleteImpl(const std::string& path)
{
    struct stat st {};
    // lstat, so a link is deleted itself; folders and read-only files are refused with
    // ERROR_ACCESS_DENIED.
    if (::lstat(path.c_str(), &st) != 0) return FailPath(errno, path);
    if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0) return FailPath(errno, path);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL CreateDirectoryImpl(const std::string& path)
{
    // Mode 0777 less the umask.
    if (::mkdir(path.c_str(), 0777) == 0) {
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    // EEXIST covers any existing entry, file or folder; ENOENT means a missing parent folder.
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return FailPath(errno, path);
}

BOOL RemoveDirectoryImpl(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return FailPath(errno, path);
    // A link to a folder is not a folder here and gives ERROR_DIRECTORY.
    if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
    if (::rmdir(path.c_str()) != 0) {
        // A non-empty folder may be reported by either errno; both give ERROR_DIR_NOT_EMPTY.
        if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
        return FailPath(errno, path);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD AttributesImpl(const std::string& path)
{
    Info info;
    // The entry itself is looked at first, so a dangling link still succeeds.
    if (!StatAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, info)) {
        SetLastError(Win32ErrorForPath(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    Info target;
    // A second, following stat only decides whether a link gets DIRECTORY.
    const bool followed = S_ISLNK(info.mode) && StatAt(AT_FDCWD, path.c_str(), 0, target);
    SetLastError(ERROR_SUCCESS);
    return AttributesOf(info.mode, followed ? &target : nullptr);
}

std::string TempFolder()
{
    const char* env = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is taken; the result always ends in '/', for example "/tmp/".
    std::string dir = env && env[0] == '/' ? env : "/tmp";
    if (dir.back() != '/') dir.push_back('/');
    return dir;
}

std::atomic<unsigned> g_tempCounter{0};

unsigned TempStart()
{
    // Seeded once per process; when std::random_device throws, a value derived from the process id
    // is used instead.
    static const unsigned seed = [] {
        try {
            std::random_device rd;
            return static_cast<unsigned>(rd());
        } catch (...) {
            return static_cast<unsigned>(::getpid()) * 2654435761u;
        }
    }();
    // The counter makes each call start at a different candidate even with the same seed.
    return seed + g_tempCounter.fetch_add(1);
}

std::u16string HexUpper(unsigned v)
{
    char buf[16];
    // to_chars writes lower-case digits without padding; they are upper-cased, so 0x2A gives "2A"
    // and 0 gives "0".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::u16string out;
    for (const char* p = buf; p != r.ptr; ++p)
        out.push_back(static_cast<char16_t>(*p >= 'a' && *p <= 'f' ? *p - 'a' + 'A' : *p));
    return out;
}

UINT TempFileNameImpl(std::u16string_view folder, std::u16string_view prefix, UINT unique, std::u16string& name)
{
    std::u16string base(folder);
    // The separator added matches the folder's last one, so "C:\tmp" gets '\' while "tmp", with
    // none, gets '/'.
    if (!base.empty() && base.back() != u'\\' && base.back() != u'/') {
        const auto sep = base.find_last_of(u"\\/");
        base.push_back(sep == std::u16string::npos ? u'/' : base[sep]);
    }
    // At most three characters of the prefix are used.
    base.append(prefix.substr(0, 3));
    auto make = [&](unsigned n) { return base + HexUpper(n) + u".tmp"; };

    // A nonzero unique builds the name from its low 16 bits without creating a file or checking
    // the folder, and returns unique unmasked: 0x12345 names "2345.tmp" and returns 0x12345.
    if (unique != 0) {
        name = make(unique & 0xFFFFu);
        // The name must be shorter than MAX_PATH to fit with its terminator; the comma operator
        // returns 0 after Fail.
        if (name.size() >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW), 0;
        SetLastError(ERROR_SUCCESS);
        return unique;
    }
    std::string dir;
    // An empty folder means the current one.
    if (const DWORD e = PosixPathFromWide(folder.empty() ? u"." : folder, dir)) return Fail(e), 0;
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY), 0;
    // The longest name, for 0xFFFF, must fit before any file is tried.
    if (make(0xFFFF).size() >= MAX_PATH) return Fail(ERROR_BUFFER_OVERFLOW), 0;

    const unsigned start = TempStart();
    for (unsigned i = 0; i < 0xFFFFu; ++i) {
        // n runs through 1 to 0xFFFF and is never 0: a start of 0xFFFE gives 0xFFFF at i 0, then 1
        // at i 1.
        const unsigned n = (start + i) % 0xFFFFu + 1;
        const std::u16string candidate = make(n);
        std::string path;
        if (const DWORD e = PosixPathFromWide(candidate, path)) return Fail(e), 0;
        // O_EXCL makes creating the empty file claim the name; EEXIST tries the next number and
        // any other error ends the search.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            ::close(fd);
            name = candidate;
            SetLastError(ERROR_SUCCESS);
            return n;
        }
        if (errno != EEXIST) return Fail(Win32ErrorForPath(errno, path)), 0;
    }
    // All 65535 names were taken.
    return Fail(ERROR_FILE_EXISTS), 0;
}

// ---- folder listings

void SplitPattern(std::u16string_view pattern, std::u16string& dir, std::u16string& mask)
{
    const auto sep = pattern.find_last_of(u"\\/");
    if (sep == std::u16string_view::npos) {
        dir = u".";
        mask = std::u16string(pattern);
    } else {
        dir = std::u16string(pattern.substr(0, sep == 0 ? 1 : sep));
        mask = std::u16string(pattern.substr(sep + 1));
    }
}

bool IsDots(const std::string& n)
{
    return n == "." || n == "..";
}

HANDLE FindFirstImpl(std::u16string_view pattern, FindEntry& first)
{
    std::u16string dirName, mask;
    SplitPattern(pattern, dirName, mask);
    std::string dir;
    if (const DWORD e = PosixPathFromWide(dirName, dir)) {
        SetLastError(e);
        return INVALID_HANDLE_VALUE;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        const int err = errno;
        // A missing folder reports ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
        SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err));
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    // Entries are looked up relative to the open folder, so each stat names only the entry.
    const int dfd = ::dirfd(d);
    try {
        for (;;) {
            errno = 0;  // readdir ends a listing and fails alike, with NULL
            const struct dirent* e = ::readdir(d);
            if (!e) {
                if (errno) {
                    const DWORD error = Win32ErrorFromErrno(errno);
                    ::closedir(d);
                    SetLastError(error);
                    return INVALID_HANDLE_VALUE;
                }
                break;
            }
            const std::string name = e->d_name;
            // Every entry, "." and ".." included, is matched in its wide form; an empty mask
            // matches nothing, ending in ERROR_FILE_NOT_FOUND.
            if (mask.empty() || !MatchFileSpec(mask, WidePathFromPosix(name))) continue;
            Info info;
            if (!StatAt(dfd, name.c_str(), AT_SYMLINK_NOFOLLOW, info)) continue; // gone meanwhile
            Info target;
            const bool followed = S_ISLNK(info.mode) && StatAt(dfd, name.c_str(), 0, target);
            FindEntry entry;
            entry.name = name;
            entry.attributes = AttributesOf(info.mode, followed ? &target : nullptr);
            entry.reserved0 = S_ISLNK(info.mode) ? IO_REPARSE_TAG_SYMLINK : 0;
            // The creation time is read by full path, and a link's comes from its own status.
            entry.creation = CreationOfPath(dir + "/" + name, info);
            entry.access = FileTimeFromTimespec(info.atime);
            entry.write = FileTimeFromTimespec(info.mtime);
            // Only regular files report a size; folders, links and devices report 0.
            entry.size = S_ISREG(info.mode) ? info.size : 0;
            find->entries.push_back(std::move(entry));
        }
    } catch (...) {
        ::closedir(d);
        // The folder stream is closed before the exception goes on to the caller's Guarded.
        throw;
    }
    ::closedir(d);
    // No matching entry gives ERROR_FILE_NOT_FOUND and no handle.
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // NTFS order: the dot entries, then by upper-cased name.
    std::vector<std::pair<std::u16string, std::size_t>> keys;
    for (std::size_t i = 0; i < find->entries.size(); ++i)
        keys.emplace_back(ToUpper16(WidePathFromPosix(find->entries[i].name)), i);
    // Keys are upper-cased once; "." and ".." come first; equal keys fall back to the raw names,
    // so "A.TXT" comes before "a.txt" and the order is the same every time.
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const auto& na = find->entries[a.second].name;
        const auto& nb = find->entries[b.second].name;
        if (IsDots(na) != IsDots(nb)) return IsDots(na);
        if (a.first != b.first) return a.first < b.first;
        return na < nb;
    });
    std::vector<FindEntry> sorted;
    sorted.reserve(keys.size());
    for (const auto& k : keys)
        sorted.push_back(std::move(find->entries[k.second]));
    find->entries = std::move(sorted);
    // The first entry is copied out for the caller, so the handle starts at entry 1.
    first = find->entries[0];
    find->next = 1;
    // Stored with access 0; CloseHandle refuses this handle and FindClose ends it.
    HANDLE h = InsertHandle(find, 0);
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_SUCCESS);
    return h;
}

template <class Data> void FillFindData(const FindEntry& e, Data& data)
{
    using Ch = std::remove_reference_t<decltype(data.cFileName[0])>;
    // Zeroing first leaves every field not set below empty.
    std::memset(&data, 0, sizeof data);
    data.dwFileAttributes = e.attributes;
    data.ftCreationTime = e.creation;
    data.ftLastAccessTime = e.access;
    data.ftLastWriteTime = e.write;
    // The 64-bit size is split into its two 32-bit halves.
    data.nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(e.size & 0xFFFFFFFFu);
    data.dwReserved0 = e.reserved0;
    const auto name = Reported(e.name, Ch());
    // The name is cut to MAX_PATH - 1 units so the terminator still fits in cFileName.
    const std::size_t n = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), data.cFileName);
    data.cFileName[n] = Ch(0);
}

template <class Data> BOOL FindNextT(HANDLE handle, Data* data)
{
    return Guarded(FALSE, [&]() -> BOOL {
        // A file handle fails the cast and gives ERROR_INVALID_HANDLE, like an unknown one.
        auto find = std::dynamic_pointer_cast<FindObject>(ReferenceHandle(handle));
        if (!find) return Fail(ERROR_INVALID_HANDLE);
        if (!data) return Fail(ERROR_INVALID_PARAMETER);
        std::lock_guard lock(find->mutex);
        // Past the last entry gives ERROR_NO_MORE_FILES; the handle stays open until FindClose.
        if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
        FillFindData(find->entries[find->next++], *data);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    });
}

// ---- current and full paths

bool CurrentDirectory(std::string& out)
{
    std::string cwd(256, '\0');
    while (!::getcwd(cwd.data(), cwd.size())) {
        // A getcwd failure other than ERANGE is stored as the last error.
        if (errno != ERANGE) return Fail(Win32ErrorFromErrno(errno));
        cwd.resize(cwd.size() * 2);
    }
    cwd.resize(std::strlen(cwd.c_str()));
    out = std::move(cwd);
    return true;
}

bool FullPath(const std::string& path, std::string& out)
{
    std::string joined;
    // The path is resolved as text only: empty and "." parts are dropped, ".." removes the part
    // before it, links are not followed and nothing is checked on disk. With the current folder
    // /home/u, "a/./b/../c/" gives "/home/u/a/c/", and "/.." gives "/".
    if (path[0] == '/') {
        joined = path;
    } else {
        if (!CurrentDirectory(joined)) return false;
        joined += "/" + path;
    }
    const bool trailing = path.back() == '/';
    std::vector<std::string_view> parts;
    std::string_view rest(joined);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    out = "/";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '/';
        out += parts[i];
    }
    // A trailing slash is kept, except when the result is the root alone.
    if (trailing && !parts.empty()) out += '/';
    return true;
}

template <class Ch> DWORD FullPathT(const Ch* name, DWORD size, Ch* buffer, Ch** filePart)
{
    return Guarded(DWORD{0}, [&]() -> DWORD {
        std::string path, full;
        if (!SystemPath(name, path)) return 0;
        if (!FullPath(path, full)) return 0;
        const auto reported = Reported(full, Ch());
        const DWORD n = CopyResult(reported, size, buffer);
        // filePart is set only when the path was copied: it points after the last '/' in the
        // buffer, or is null when the path ends in '/'; "/tmp/a.txt" gives "a.txt".
        if (buffer && n < size && filePart) {
            const auto slash = reported.find_last_of(Ch('/'));
            *filePart = reported.back() == Ch('/') ? nullptr : buffer + slash + 1;
        }
        SetLastError(ERROR_SUCCESS);
        return n;
    });
}

template <class Ch> DWORD CurrentDirectoryT(DWORD size, Ch* buffer)
{
    return Guarded(DWORD{0}, [&]() -> DWORD {
        std::string cwd;
        if (!CurrentDirectory(cwd)) return 0;
        SetLastError(ERROR_SUCCESS);
        // Follows CopyResult: the length copied, or the size needed with its terminator.
        return CopyResult(Reported(cwd, Ch()), size, buffer);
    });
}

template <class Ch> DWORD TempPathT(DWORD size, Ch* buffer)
{
    return Guarded(DWORD{0}, [&]() -> DWORD {
        SetLastError(ERROR_SUCCESS);
        // TempFolder only reads the environment, so success is recorded before it runs.
        return CopyResult(Reported(TempFolder(), Ch()), size, buffer);
    });
}

} // namespace

// ---- handles

HANDLE InsertHandle(std::shared_ptr<HandleObject> object, DWORD access)
{
    // A null object gives a null handle without setting an error; callers store
    // ERROR_NOT_ENOUGH_MEMORY.
    if (!object) return nullptr;
    try {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        const std::uintptr_t id = t.next;
        t.slots.emplace(id, Slot{std::move(object), access});
        // Values step by 4 from 0x1000 (0x1000, 0x1004, ...), so every handle is a multiple of 4
        // and none is reused.
        t.next += 4;
        return reinterpret_cast<HANDLE>(id);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<HandleObject> ReferenceHandle(HANDLE handle, DWORD* access)
{
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.slots.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.slots.end()) return nullptr;
    if (access) *access = it->second.access;
    // A shared reference keeps the object alive while the caller uses it, even if another thread
    // closes the handle meanwhile.
    return it->second.object;
}

BOOL CloseHandle(HANDLE handle)
{
    auto& t = Table();
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.slots.find(reinterpret_cast<std::uintptr_t>(handle));
        // Listings close with FindClose, as on Windows.
        if (it == t.slots.end() || dynamic_cast<FindObject*>(it->second.object.get()))
            return Fail(ERROR_INVALID_HANDLE);
        object = std::move(it->second.object);
        t.slots.erase(it);
    }
    object.reset(); // the last handle of a file closes it here, outside the lock
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE GetCurrentProcess()
{
    // DuplicateHandle accepts only this value as the source or target process.
    return INVALID_HANDLE_VALUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL /*inherit*/, DWORD options)
{
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
    if (!target) return Fail(ERROR_INVALID_PARAMETER);
    *target = nullptr;
    DWORD have = 0;
    auto object = ReferenceHandle(source, &have);
    // Listings cannot be duplicated.
    if (!object || dynamic_cast<FindObject*>(object.get())) return Fail(ERROR_INVALID_HANDLE);
    // With DUPLICATE_CLOSE_SOURCE the source is removed at once, even if a later step fails; the
    // local reference keeps the object alive for the new handle.
    if (options & DUPLICATE_CLOSE_SOURCE) TakeHandle(source);
    // DUPLICATE_SAME_ACCESS copies the rights; otherwise the requested rights must be a subset, so
    // asking a read-only handle for write gives ERROR_ACCESS_DENIED.
    const DWORD want = (options & DUPLICATE_SAME_ACCESS) ? have : NormalizeAccess(access);
    if (want & ~have) return Fail(ERROR_ACCESS_DENIED);
    HANDLE h = InsertHandle(std::move(object), want);
    if (!h) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    *target = h;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- files

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/)
{
    // The share mode and template file are ignored.
    return CreateFileT(name, access, security, disposition, flagsAndAttributes);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE /*templateFile*/)
{
    return CreateFileT(name, access, security, disposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (read) *read = 0;
    DWORD access = 0;
    auto f = FileFromHandle(file, &access);
    if (!f) return FALSE;
    if (!(access & kAccessRead)) return Fail(ERROR_ACCESS_DENIED);
    if (!buffer && toRead) return Fail(ERROR_INVALID_PARAMETER);
    // OVERLAPPED only supplies an offset; the read still completes before returning.
    const bool positioned = overlapped != nullptr;
    off_t offset = positioned
                       ? static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset)
                       : 0;
    auto* out = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < toRead) {
        const std::size_t chunk = std::min<std::size_t>(toRead - done, kIoChunk);
        // A positioned read uses pread at offset + done; otherwise read advances the descriptor's
        // position.
        const ssize_t n =
            positioned ? ::pread(f->fd, out + done, chunk, offset + done) : ::read(f->fd, out + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (read) *read = done;
            return Fail(Win32ErrorFromErrno(errno));
        }
        // End of file stops the loop, and the call succeeds with fewer bytes than asked.
        if (n == 0) break;
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    if (positioned) {
        // After a positioned read the file position moves just past the bytes read.
        MoveTo(f->fd, offset + done);
        // A positioned read at or past the end with nothing read fails with ERROR_HANDLE_EOF,
        // while a plain read there succeeds with 0.
        if (done == 0 && toRead > 0) return Fail(ERROR_HANDLE_EOF);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (written) *written = 0;
    DWORD access = 0;
    auto f = FileFromHandle(file, &access);
    if (!f) return FALSE;
    if (!(access & kAccessWrite)) return Fail(ERROR_ACCESS_DENIED);
    if (!buffer && toWrite) return Fail(ERROR_INVALID_PARAMETER);
    const bool positioned = overlapped != nullptr;
    const off_t offset =
        positioned ? static_cast<off_t>((static_cast<ULONGLONG>(overlapped->OffsetHigh) << 32) | overlapped->Offset)
                   : 0;
    const auto* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < toWrite) {
        const std::size_t chunk = std::min<std::size_t>(toWrite - done, kIoChunk);
        const ssize_t n =
            positioned ? ::pwrite(f->fd, in + done, chunk, offset + done) : ::write(f->fd, in + done, chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (written) *written = done;
            return Fail(Win32ErrorFromErrno(errno));
        }
        // A write that takes no bytes is reported as a full disk, with the count written so far.
        if (n == 0) {
            if (written) *written = done;
            return Fail(ERROR_DISK_FULL);
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    // As with reads, a positioned write leaves the file position just past the data.
    if (positioned) MoveTo(f->fd, offset + done);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace {

// The new position, or an error code.
DWORD Seek(FileObject& f, LONGLONG distance, DWORD method, LONGLONG& position)
{
    // FILE_BEGIN counts from 0; the position is only computed here, and the caller moves the
    // descriptor.
    LONGLONG base = 0;
    switch (method) {
    case FILE_BEGIN:
        break;
    case FILE_CURRENT: {
        const off_t cur = ::lseek(f.fd, 0, SEEK_CUR);
        if (cur < 0) return Win32ErrorFromErrno(errno);
        base = cur;
        break;
    }
    case FILE_END: {
        struct stat st {};
        if (::fstat(f.fd, &st) != 0) return Win32ErrorFromErrno(errno);
        base = st.st_size;
        break;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
    LONGLONG pos = 0;
    // An overflowing sum with a negative distance is a seek before the start; with a positive one
    // it is an invalid parameter.
    if (__builtin_add_overflow(base, distance, &pos))
        return distance < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER;
    if (pos < 0) return ERROR_NEGATIVE_SEEK;
    position = pos;
    return ERROR_SUCCESS;
}

} // namespace

DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distanceHigh, DWORD method)
{
    auto f = FileFromHandle(file);
    if (!f) return INVALID_SET_FILE_POINTER;
    // With a high part the two halves form 64 bits, so high 1 and low 0 mean 4 GiB; without one
    // the distance is sign-extended, so -1 moves back one byte.
    const LONGLONG move =
        distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                             static_cast<DWORD>(distance))
                     : static_cast<LONGLONG>(distance);
    LONGLONG pos = 0;
    if (const DWORD e = Seek(*f, move, method, pos)) return Fail(e), INVALID_SET_FILE_POINTER;
    // Without a high part the position must stay below 0xFFFFFFFF, since that value is
    // INVALID_SET_FILE_POINTER.
    if (!distanceHigh && pos > 0xFFFFFFFELL) return Fail(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER;
    if (!MoveTo(f->fd, pos)) return Fail(Win32ErrorFromErrno(errno)), INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(pos) >> 32);
    SetLastError(ERROR_SUCCESS);
    // Only the low half is returned; with a high part a result of 0xFFFFFFFF is a success when the
    // last error is ERROR_SUCCESS.
    return static_cast<DWORD>(static_cast<ULONGLONG>(pos) & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method)
{
    auto f = FileFromHandle(file);
    if (!f) return FALSE;
    LONGLONG pos = 0;
    if (const DWORD e = Seek(*f, distance.QuadPart, method, pos)) return Fail(e);
    if (!MoveTo(f->fd, pos)) return Fail(Win32ErrorFromErrno(errno));
    if (newPosition) newPosition->QuadPart = pos;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetEndOfFile(HANDLE file)
{
    DWORD access = 0;
    auto f = FileFromHandle(file, &access);
    if (!f) return FALSE;
    if (!(access & kAccessWrite)) return Fail(ERROR_ACCESS_DENIED);
    // The file is cut or extended to the current position.
    const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0) return Fail(Win32ErrorFromErrno(errno));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD high)
{
    LARGE_INTEGER size{};
    // On failure the error comes from GetFileSizeEx; high, when given, receives the upper 32 bits.
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (high) *high = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    return static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    auto f = FileFromHandle(file);
    if (!f) return FALSE;
    if (!size) return Fail(ERROR_INVALID_PARAMETER);
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return Fail(Win32ErrorFromErrno(errno));
    size->QuadPart = st.st_size;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    auto f = FileFromHandle(file);
    if (!f) return FALSE;
    Info info;
    if (!StatFd(f->fd, info)) return Fail(Win32ErrorFromErrno(errno));
    // The creation time follows the attribute, birth-time and change-or-modification fallbacks.
    if (creation) *creation = CreationOfFd(f->fd, info);
    if (lastAccess) *lastAccess = FileTimeFromTimespec(info.atime);
    if (lastWrite) *lastWrite = FileTimeFromTimespec(info.mtime);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite)
{
    DWORD access = 0;
    auto f = FileFromHandle(file, &access);
    if (!f) return FALSE;
    if (!(access & kAccessWrite)) return Fail(ERROR_ACCESS_DENIED);
    // The creation time is stored first, so a later futimens failure leaves it already changed.
    if (!IsOmitted(creation) && !StoreCreation(f->fd, *creation)) return Fail(Win32ErrorFromErrno(errno));
    struct timespec times[2];
    // UTIME_OMIT leaves an omitted time as it is.
    times[0] = IsOmitted(lastAccess) ? timespec{0, UTIME_OMIT} : TimespecFromFileTime(*lastAccess);
    times[1] = IsOmitted(lastWrite) ? timespec{0, UTIME_OMIT} : TimespecFromFileTime(*lastWrite);
    if (::futimens(f->fd, times) != 0) return Fail(Win32ErrorFromErrno(errno));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    DWORD access = 0;
    auto f = FileFromHandle(file, &access);
    if (!f) return FALSE;
    // Flushing needs write access, as the other calls that change a file do.
    if (!(access & kAccessWrite)) return Fail(ERROR_ACCESS_DENIED);
    if (::fsync(f->fd) != 0) return Fail(Win32ErrorFromErrno(errno));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- names

namespace {

template <class Ch, class F> BOOL OnPath(const Ch* name, F&& f)
{
    // A null or unconvertible name fails before f runs.
    return Guarded(FALSE, [&]() -> BOOL {
        std::string path;
        if (!SystemPath(name, path)) return FALSE;
        return f(path);
    });
}

template <class Ch, class F> BOOL OnTwoPaths(const Ch* a, const Ch* b, F&& f)
{
    return Guarded(FALSE, [&]() -> BOOL {
        std::string pa, pb;
        // Both names are converted before any work, so a bad second name changes nothing.
        if (!SystemPath(a, pa) || !SystemPath(b, pb)) return FALSE;
        return f(pa, pb);
    });
}

} // namespace

BOOL DeleteFileW(LPCWSTR name)
{
    return OnPath(name, DeleteImpl);
}
BOOL DeleteFileA(LPCSTR name)
{
    return OnPath(name, DeleteImpl);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags)
{
    return OnTwoPaths(existing, target,
                      [&](const std::string& a, const std::string& b) { return MoveImpl(a, b, flags); });
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags)
{
    return OnTwoPaths(existing, target,
                      [&](const std::string& a, const std::string& b) { return MoveImpl(a, b, flags); });
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists)
{
    return OnTwoPaths(existing, target,
                      [&](const std::string& a, const std::string& b) { return CopyImpl(a, b, failIfExists != 0); });
}

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists)
{
    return OnTwoPaths(existing, target,
                      [&](const std::string& a, const std::string& b) { return CopyImpl(a, b, failIfExists != 0); });
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES)
{
    return OnPath(name, CreateDirectoryImpl);
}
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES)
{
    return OnPath(name, CreateDirectoryImpl);
}
BOOL RemoveDirectoryW(LPCWSTR name)
{
    return OnPath(name, RemoveDirectoryImpl);
}
BOOL RemoveDirectoryA(LPCSTR name)
{
    return OnPath(name, RemoveDirectoryImpl);
}

DWORD GetFileAttributesW(LPCWSTR name)
{
    return Guarded(INVALID_FILE_ATTRIBUTES, [&] {
        std::string path;
        return SystemPath(name, path) ? AttributesImpl(path) : INVALID_FILE_ATTRIBUTES;
    });
}

DWORD GetFileAttributesA(LPCSTR name)
{
    return Guarded(INVALID_FILE_ATTRIBUTES, [&] {
        std::string path;
        return SystemPath(name, path) ? AttributesImpl(path) : INVALID_FILE_ATTRIBUTES;
    });
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    return TempPathT(size, buffer);
}
DWORD GetTempPathA(DWORD size, LPSTR buffer)
{
    return TempPathT(size, buffer);
}

UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name)
{
    // Null folder or output buffer is refused before anything else.
    if (!folder || !name) return Fail(ERROR_INVALID_PARAMETER), 0;
    return Guarded(UINT{0}, [&]() -> UINT {
        std::u16string result;
        const UINT n = TempFileNameImpl(folder, View16(prefix), unique, result);
        // The name fits because TempFileNameImpl already kept it shorter than MAX_PATH.
        if (n) StrCopy16(name, MAX_PATH, result);
        return n;
    });
}

UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name)
{
    if (!folder || !name) return Fail(ERROR_INVALID_PARAMETER), 0;
    return Guarded(UINT{0}, [&]() -> UINT {
        std::u16string result;
        const std::string_view p = ViewA(prefix);
        // The ANSI prefix is cut to three characters before conversion, and TempFileNameImpl cuts
        // the result to three UTF-16 units again.
        const UINT n = TempFileNameImpl(AnsiToUtf16(folder), AnsiToUtf16(p.substr(0, 3)), unique, result);
        if (n) StrCopyA(name, MAX_PATH, Utf16ToAnsi(result));
        return n;
    });
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    // Null pattern or data is refused before the folder is read.
    if (!pattern || !data) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    return Guarded(INVALID_HANDLE_VALUE, [&] {
        FindEntry first;
        HANDLE h = FindFirstImpl(pattern, first);
        // The data is filled only when a handle was made.
        if (h != INVALID_HANDLE_VALUE) FillFindData(first, *data);
        return h;
    });
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    if (!pattern || !data) return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    return Guarded(INVALID_HANDLE_VALUE, [&] {
        FindEntry first;
        HANDLE h = FindFirstImpl(AnsiToUtf16(pattern), first);
        if (h != INVALID_HANDLE_VALUE) FillFindData(first, *data);
        return h;
    });
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    return FindNextT(find, data);
}
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data)
{
    return FindNextT(find, data);
}

BOOL FindClose(HANDLE find)
{
    auto& t = Table();
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard lock(t.mutex);
        auto it = t.slots.find(reinterpret_cast<std::uintptr_t>(find));
        // Only listing handles end here; a file handle gives ERROR_INVALID_HANDLE.
        if (it == t.slots.end() || !dynamic_cast<FindObject*>(it->second.object.get()))
            return Fail(ERROR_INVALID_HANDLE);
        object = std::move(it->second.object);
        t.slots.erase(it);
    }
    // The listing is freed when object goes at the end of the call, after the lock is released.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    return CurrentDirectoryT(size, buffer);
}
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    return CurrentDirectoryT(size, buffer);
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart)
{
    return FullPathT(name, size, buffer, filePart);
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart)
{
    return FullPathT(name, size, buffer, filePart);
}
