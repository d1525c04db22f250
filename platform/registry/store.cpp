// The hive files: where they live, the folder lock, the cache of parsed
// trees, and the atomic rewrite of a hive.
#include "platform/registry/store.h"

#include "platform/win/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tyx::registry {

namespace {

constexpr char kLockName[] = "registry.lock";
constexpr char kTempMarker[] = ".reg.tmp-";

// What identifies one version of a hive file, so that readers skip reading
// an unchanged file. Every rewrite gets an mtime above that of the file it
// replaces, so a reused inode with the same size never looks like the version
// read before (where the file system keeps nanoseconds; writers do not rely
// on it).
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;

    static FileIdentity Of(const struct stat& st)
    {
        return {true, st.st_dev, st.st_ino, st.st_size,
                static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    bool operator==(const FileIdentity&) const = default;
};

struct HiveCache {
    bool valid = false; // `identity` describes what `root` (or `corrupt`) came from
    FileIdentity identity;
    std::unique_ptr<Key> root;
    bool corrupt = false;
    std::string problem;
    FILETIME lastWrite{};
};

std::mutex g_mutex;
std::map<std::string, HiveCache> g_cache; // by hive file path

class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock()
    {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }

    // A fresh descriptor per operation: a lock held on a descriptor shared
    // with a forked child would be the child's as well.
    DWORD Exclusive(const std::string& folder)
    {
        fd_ = ::open((folder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return Win32ErrorFromErrno(errno);
        return Lock(LOCK_EX);
    }

    // Readers lock when they can; a read-only folder is read without a lock,
    // which is safe since writers replace files whole.
    DWORD Shared(const std::string& folder)
    {
        const std::string path = folder + "/" + kLockName;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return ERROR_SUCCESS;
        return Lock(LOCK_SH);
    }

private:
    DWORD Lock(int operation)
    {
        while (::flock(fd_, operation) != 0) {
            if (errno != EINTR) return Win32ErrorFromErrno(errno);
        }
        return ERROR_SUCCESS;
    }

    int fd_ = -1;
};

DWORD MakeFolders(const std::string& folder)
{
    for (std::size_t pos = 1;; ++pos) {
        pos = folder.find('/', pos);
        const std::string part = folder.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Win32ErrorFromErrno(errno);
        if (pos == std::string::npos) break;
    }
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) return Win32ErrorFromErrno(errno);
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
}

FILETIME MtimeAsFileTime(const struct stat& st)
{
    return FileTimeFromTimespec(st.st_mtim);
}

void MarkCorrupt(HiveCache& cache, const FileIdentity& identity, std::string problem)
{
    cache.valid = true;
    cache.identity = identity;
    cache.root.reset();
    cache.corrupt = true;
    cache.problem = std::move(problem);
}

DWORD ReadWhole(int fd, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Win32ErrorFromErrno(errno);
        }
        if (n == 0) return ERROR_SUCCESS;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return ERROR_FILE_TOO_LARGE;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Brings the cached tree up to date with the file, reading it only when it
// changed since it was last read.
DWORD Refresh(Hive hive, const std::string& path, HiveCache& cache)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Win32ErrorFromErrno(errno);
        if (!(cache.valid && !cache.identity.exists)) {
            cache.valid = true;
            cache.identity = {};
            cache.root = std::make_unique<Key>();
            cache.corrupt = false;
            cache.problem.clear();
            cache.lastWrite = {};
        }
        return ERROR_SUCCESS;
    }
    if (cache.valid && cache.identity == FileIdentity::Of(st))
        return cache.corrupt ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Win32ErrorFromErrno(errno);
    std::string bytes;
    DWORD result = ::fstat(fd, &st) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    const FileIdentity identity = FileIdentity::Of(st);
    if (result == ERROR_SUCCESS) {
        if (!S_ISREG(st.st_mode)) {
            ::close(fd);
            MarkCorrupt(cache, identity, path + ": not a regular file");
            return ERROR_REGISTRY_CORRUPT;
        }
        result = static_cast<std::size_t>(st.st_size) > kMaxHiveFileSize ? ERROR_FILE_TOO_LARGE
                                                                         : ReadWhole(fd, kMaxHiveFileSize, bytes);
    }
    ::close(fd);
    if (result == ERROR_FILE_TOO_LARGE) {
        MarkCorrupt(cache, identity, path + ": larger than " + std::to_string(kMaxHiveFileSize >> 20) + " MiB");
        return ERROR_REGISTRY_CORRUPT;
    }
    if (result != ERROR_SUCCESS) return result;

    // Each section is applied as it is read: no document of the whole file.
    auto root = std::make_unique<Key>();
    RegParseError error;
    const bool read = ParseRegText(
        bytes,
        [&](RegSection& section) {
            // A hive file is a snapshot of its own root, with nothing deleted.
            if (section.hive != hive || section.remove ||
                std::any_of(section.values.begin(), section.values.end(), [](const auto& v) { return v.remove; }))
                return false;
            ApplyRegSection(*root, std::move(section));
            return true;
        },
        error);
    if (!read) {
        std::string where = path;
        if (error.line) where += ":" + std::to_string(error.line);
        MarkCorrupt(cache, identity,
                    where + ": " + (error.message.empty() ? "a key of another root or a deletion" : error.message));
        return ERROR_REGISTRY_CORRUPT;
    }
    cache.valid = true;
    cache.identity = identity;
    cache.root = std::move(root);
    cache.corrupt = false;
    cache.problem.clear();
    cache.lastWrite = MtimeAsFileTime(st);
    return ERROR_SUCCESS;
}

DWORD WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Win32ErrorFromErrno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ERROR_SUCCESS;
}

// Temporary files left by a writer that died: under the exclusive lock no
// other writer can be between creating and renaming one.
void RemoveLeftovers(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with("HKEY_") && name.find(kTempMarker) != name.npos)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

DWORD SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Win32ErrorFromErrno(errno);
    const DWORD result = ::fsync(fd) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    ::close(fd);
    return result;
}

// Writes the cached tree as the new hive file: temporary file, fsync, a
// modification time above the old file's, rename, fsync of the folder.
DWORD WriteHiveFile(Hive hive, const std::string& folder, const std::string& path, HiveCache& cache)
{
    const std::string text = WriteRegText(hive, {}, *cache.root, true);
    if (text.size() > kMaxHiveFileSize) return ERROR_FILE_TOO_LARGE;

    std::string temp = path + ".tmp-XXXXXX"; // HKEY_....reg.tmp-XXXXXX
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Win32ErrorFromErrno(errno);
    DWORD result = WriteAll(fd, text);
    if (result == ERROR_SUCCESS && ::fsync(fd) != 0) result = Win32ErrorFromErrno(errno);

    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (cache.identity.exists && ns <= cache.identity.mtimeNs) ns = cache.identity.mtimeNs + 1;
    const struct timespec times[2] = {{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)},
                                      {static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)}};
    if (result == ERROR_SUCCESS && ::futimens(fd, times) != 0) result = Win32ErrorFromErrno(errno);
    struct stat st;
    if (result == ERROR_SUCCESS && ::fstat(fd, &st) != 0) result = Win32ErrorFromErrno(errno);
    if (::close(fd) != 0 && result == ERROR_SUCCESS) result = Win32ErrorFromErrno(errno);
    if (result == ERROR_SUCCESS && ::rename(temp.c_str(), path.c_str()) != 0) result = Win32ErrorFromErrno(errno);
    if (result != ERROR_SUCCESS) {
        ::unlink(temp.c_str());
        return result;
    }
    cache.identity = FileIdentity::Of(st);
    cache.lastWrite = MtimeAsFileTime(st);
    // The new file is in place; a failed folder sync only weakens durability.
    SyncFolder(folder);
    return ERROR_SUCCESS;
}

class Transaction final : public HiveTransaction {
public:
    explicit Transaction(std::string folder) : folder_(std::move(folder)) {}

    DWORD Root(Hive hive, Key*& root) override
    {
        root = nullptr;
        std::string path;
        if (const DWORD r = HiveFilePath(hive, path)) return r;
        HiveCache& cache = g_cache[path];
        // A writer reads the file again, once per transaction, whatever its
        // identity says: on a file system with coarse times a rewrite could
        // look like the version in the cache, and a change made from that
        // stale tree would drop another process's writes.
        if (touched_.insert(hive).second) cache.valid = false;
        if (const DWORD r = Refresh(hive, path, cache)) return r;
        root = cache.root.get();
        return ERROR_SUCCESS;
    }

    void Changed(Hive hive) override { changed_.insert(hive); }

    DWORD Commit()
    {
        if (changed_.empty()) return ERROR_SUCCESS;
        RemoveLeftovers(folder_);
        for (Hive hive : changed_) {
            std::string path;
            DWORD r = HiveFilePath(hive, path);
            if (r == ERROR_SUCCESS) r = WriteHiveFile(hive, folder_, path, g_cache[path]);
            if (r != ERROR_SUCCESS) return r;
            written_.insert(hive);
        }
        return ERROR_SUCCESS;
    }

    // Trees changed in memory but not written are dropped; the next use
    // reads the file again.
    void Discard()
    {
        for (Hive hive : touched_) {
            if (written_.count(hive)) continue;
            std::string path;
            if (HiveFilePath(hive, path) == ERROR_SUCCESS) g_cache[path].valid = false;
        }
    }

private:
    std::string folder_;
    std::set<Hive> touched_, changed_, written_;
};

const Key& EmptyKey()
{
    static const Key empty;
    return empty;
}

} // namespace

DWORD StoreDirectory(std::string& folder)
{
    folder.clear();
    if (const char* dir = std::getenv("TYX_REGISTRY_DIR"); dir && *dir) {
        folder = dir;
        return ERROR_SUCCESS;
    }
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        folder = std::string(config) + "/tyx-tools/registry";
        return ERROR_SUCCESS;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!home || !*home) return ERROR_PATH_NOT_FOUND;
    folder = std::string(home) + "/.config/tyx-tools/registry";
    return ERROR_SUCCESS;
}

DWORD HiveFilePath(Hive hive, std::string& path)
{
    std::string folder;
    if (const DWORD r = StoreDirectory(folder)) return r;
    path = folder + "/" + Utf16ToUtf8(HiveName(hive)) + ".reg";
    return ERROR_SUCCESS;
}

DWORD ReadHive(Hive hive, const HiveReader& read)
{
    try {
        std::lock_guard guard(g_mutex);
        std::string folder, path;
        if (const DWORD r = StoreDirectory(folder)) return r;
        if (const DWORD r = HiveFilePath(hive, path)) return r;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0) {
            if (errno == ENOENT) return read(EmptyKey(), FILETIME{});
            return Win32ErrorFromErrno(errno);
        }
        FolderLock lock;
        if (const DWORD r = lock.Shared(folder)) return r;
        HiveCache& cache = g_cache[path];
        if (const DWORD r = Refresh(hive, path, cache)) return r;
        return read(*cache.root, cache.lastWrite);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD ChangeHives(const HiveChange& change)
{
    std::lock_guard guard(g_mutex);
    std::string folder;
    if (const DWORD r = StoreDirectory(folder)) return r;
    Transaction transaction(folder);
    try {
        if (const DWORD r = MakeFolders(folder)) return r;
        FolderLock lock;
        if (const DWORD r = lock.Exclusive(folder)) return r;
        DWORD result = change(transaction);
        if (result == ERROR_SUCCESS) result = transaction.Commit();
        if (result != ERROR_SUCCESS) transaction.Discard();
        return result;
    } catch (const std::bad_alloc&) {
        transaction.Discard();
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

std::string HiveProblem(Hive hive)
{
    std::lock_guard guard(g_mutex);
    std::string path;
    if (HiveFilePath(hive, path) != ERROR_SUCCESS) return {};
    const auto it = g_cache.find(path);
    return it == g_cache.end() ? std::string() : it->second.problem;
}

} // namespace tyx::registry
