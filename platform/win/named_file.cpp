/*
 * Holds the POSIX side of whole-file reads and saves: it turns errno into Win32 codes for a path,
 * opens only regular files, follows links to the file a save replaces, and makes and sweeps the
 * temporary files of saves. The flock that CreateHeldTempFile takes is what
 * RemoveLeftoverTempFiles tests to tell a temporary file still being written from one a killed
 * save left. Both check that the name still leads to the descriptor's inode before acting on it.
 */
#include "platform/win/named_file.h"

#include "platform/win/errors.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The most links followed before a chain counts as a loop, as the kernel
// counts them.
constexpr int kMaxLinks = 40;
// The most characters of the target's name that go into a temporary name,
// so that the name stays within the file system's 255.
constexpr std::size_t kTempNameStem = 200;
// Twelve hex digits carry the low 48 bits of the unique value that CreateHeldTempFile writes and
// IsTempName checks.
constexpr std::size_t kTempUniqueDigits = 12;

std::string NameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>." of the temporary files of `target`.
std::string TempPrefix(const std::string& target)
{
    return "." + NameOf(target).substr(0, kTempNameStem) + ".";
}

bool IsTempName(const std::string& name, const std::string& prefix)
{
    // A temporary name must be the prefix, then exactly 12 lowercase hex digits, then '~'. For
    // target "a.txt" that is ".a.txt." plus "00ab12cd34ef~", 20 characters.
    if (name.size() != prefix.size() + kTempUniqueDigits + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.back() != '~')
        return false;
    for (std::size_t i = prefix.size(); i < name.size() - 1; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

const char* KindOf(mode_t mode)
{
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

} // namespace

std::string FolderOfPath(const std::string& path)
{
    std::string p = path;
    // Trailing slashes are dropped first, keeping a lone "/". So "a/b//" gives "a", "/x" gives
    // "/", and "x" gives ".".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

DWORD Win32ErrorForPath(int err, const std::string& path)
{
    if (err == ENOENT) {
        struct stat st {};
        // A path ending in a slash asks for a folder. A missing "/d/x/" is therefore
        // ERROR_PATH_NOT_FOUND even when /d exists, while a missing "/d/x" there is
        // ERROR_FILE_NOT_FOUND.
        if (::stat(FolderOfPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !(path.size() > 1 && path.back() == '/'))
            return ERROR_FILE_NOT_FOUND;
        return ERROR_PATH_NOT_FOUND;
    }
    return Win32ErrorFromErrno(err);
}

std::string SpecialFileKind(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return KindOf(st.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, DWORD* error)
{
    // Non-blocking, so that a FIFO's open returns at once; the type is looked
    // at on what was opened, so that nothing can be swapped in between.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A socket will not open, nor a folder for writing: refused alike.
        const int err = errno == ENOENT || SpecialFileKind(path).empty() ? errno : EACCES;
        if (error) *error = err == EACCES ? ERROR_ACCESS_DENIED : Win32ErrorForPath(err, path);
        errno = err;
        return -1;
    }
    struct stat st {};
    const int refused = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EACCES : 0;
    if (refused) {
        ::close(fd);
        if (error) *error = refused == EACCES ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(refused);
        errno = refused;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (error) *error = ERROR_SUCCESS;
    return fd;
}

DWORD ResolveSaveTarget(const std::string& path, std::string& target)
{
    std::string at = path;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno != ENOENT) return Win32ErrorForPath(errno, at);
            target = std::move(at);
            return ERROR_SUCCESS;
        }
        if (S_ISREG(st.st_mode)) {
            target = std::move(at);
            return ERROR_SUCCESS;
        }
        if (!S_ISLNK(st.st_mode)) return ERROR_ACCESS_DENIED;
        // The buffer is one byte more than the link's recorded size, so a target that grew since
        // lstat fills it and is caught below. A recorded size of 0 reads with 255.
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size());
        if (n < 0) return Win32ErrorForPath(errno, at);
        if (static_cast<std::size_t>(n) >= buffer.size() || n == 0) return ERROR_PATH_NOT_FOUND; // changed meanwhile
        std::string named(buffer.data(), static_cast<std::size_t>(n));
        // A relative link target is read against the folder of the link, not the current folder.
        at = named.front() == '/' ? named : FolderOfPath(at) + "/" + named;
    }
    return ERROR_PATH_NOT_FOUND;
}

int CreateHeldTempFile(const std::string& target, std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const std::string stem = FolderOfPath(target) + "/" + TempPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto stamp =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        // Time, process id and a per-process counter times a constant are mixed so that saves in
        // one process or in several seldom pick the same name. A clash is caught by O_EXCL and
        // retried, up to 100 times.
        const unsigned long long unique = stamp ^ (static_cast<unsigned long long>(::getpid()) << 32) ^
                                          (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%012llx~", unique & 0xFFFFFFFFFFFFull);
        std::string candidate = stem + suffix;
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // The lock is held until the descriptor closes; the sweep skips any file it cannot lock at
        // once.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        // A leftover sweep of another save may have taken the file between
        // its making and its lock: then the name is no longer ours.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && ::lstat(candidate.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev) {
            path = std::move(candidate);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void RemoveLeftoverTempFiles(const std::string& target)
{
    const std::string folder = FolderOfPath(target);
    const std::string prefix = TempPrefix(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dfd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsTempName(name, prefix)) continue;
        // O_NOFOLLOW and O_NONBLOCK keep a link or FIFO that bears a temporary name from being
        // followed or waited on.
        const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // Only a regular file that no writer holds, and still the one at that name.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev)
            ::unlinkat(dfd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(dir);
}
