// The hive files: where they live, the folder lock, the cache of parsed
// trees, and the atomic rewrite of a hive.
#include "platform/registry/store.h"

#include "platform/win/file_stamp.h"
#include "platform/win/named_file.h"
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

// A hive as this process last read or wrote it. The file is read again
// only when its stamp changed, or when it had not settled when it was last
// read or written (file_stamp.h): then it is read and compared with the bytes
// the tree came from, and parsed only when they differ. So a writer that
// changes a hive call after call reads its own writes back but parses none.
struct HiveCache {
    bool valid = false; // `exists` and `stamp` describe what `root` (or `corrupt`) came from
    bool exists = false;
    FileStamp stamp;
    bool settled = false;
    std::string bytes;   // while not settled: the bytes `root` came from
    std::string scratch; // the buffer of the next read or write, kept to be used again
    std::unique_ptr<Key> root;
    bool corrupt = false;
    std::string problem;
    FILETIME lastWrite{};
};

std::mutex g_mutex;
std::map<std::string, HiveCache> g_cache; // by hive file path
HiveFileWork g_work;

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

void MarkCorrupt(HiveCache& cache, const FileStamp& stamp, bool settled, std::string problem)
{
    cache.valid = true;
    cache.exists = true;
    cache.stamp = stamp;
    cache.settled = settled;
    cache.bytes.clear();
    cache.root.reset();
    cache.corrupt = true;
    cache.problem = std::move(problem);
}

// Reads at most `limit` bytes; `expected` (the size fstat gave) sizes the
// buffer, which a file that grows meanwhile still cannot push past `limit`.
DWORD ReadWhole(int fd, std::size_t expected, std::size_t limit, std::string& bytes)
{
    bytes.resize(std::min(expected, limit) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > limit) return ERROR_FILE_TOO_LARGE;
            bytes.resize(std::min(2 * got, limit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Win32ErrorFromErrno(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return ERROR_FILE_TOO_LARGE;
    bytes.resize(got);
    ++g_work.reads;
    g_work.readBytes += got;
    return ERROR_SUCCESS;
}

// Brings the cached tree up to date with the file (see HiveCache).
DWORD Refresh(Hive hive, const std::string& path, HiveCache& cache)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return Win32ErrorFromErrno(errno);
        if (!(cache.valid && !cache.exists)) {
            cache.valid = true;
            cache.exists = false;
            cache.stamp = {};
            cache.settled = true;
            cache.bytes.clear();
            cache.root = std::make_unique<Key>();
            cache.corrupt = false;
            cache.problem.clear();
            cache.lastWrite = {};
        }
        return ERROR_SUCCESS;
    }
    if (cache.valid && cache.exists && cache.settled && cache.stamp == FileStamp::Of(st))
        return cache.corrupt ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;

    const std::int64_t readNs = RealTimeNs();
    DWORD openError = ERROR_SUCCESS;
    const int fd = OpenRegularFile(path, O_RDONLY, &openError);
    if (fd < 0) {
        // A FIFO in a hive's place would hold every program at its start.
        const std::string kind = SpecialFileKind(path);
        if (openError != ERROR_ACCESS_DENIED || kind.empty()) return openError;
        const FileStamp stamp = FileStamp::Of(st);
        MarkCorrupt(cache, stamp, FileStampSettled(stamp, readNs), path + ": " + kind + ", not a regular file");
        return ERROR_REGISTRY_CORRUPT;
    }
    std::string& bytes = cache.scratch;
    DWORD result = ::fstat(fd, &st) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
    const FileStamp stamp = FileStamp::Of(st);
    const bool settled = FileStampSettled(stamp, readNs);
    if (result == ERROR_SUCCESS) {
        result = static_cast<std::size_t>(st.st_size) > kMaxHiveFileSize
                     ? ERROR_FILE_TOO_LARGE
                     : ReadWhole(fd, static_cast<std::size_t>(st.st_size), kMaxHiveFileSize, bytes);
    }
    ::close(fd);
    if (result == ERROR_FILE_TOO_LARGE) {
        MarkCorrupt(cache, stamp, settled, path + ": larger than " + std::to_string(kMaxHiveFileSize >> 20) + " MiB");
        return ERROR_REGISTRY_CORRUPT;
    }
    if (result != ERROR_SUCCESS) return result;

    if (cache.valid && cache.exists && !cache.corrupt && !cache.settled && bytes == cache.bytes) {
        // The bytes the tree came from: nothing to parse.
        cache.stamp = stamp;
        cache.settled = settled;
        if (settled) cache.bytes.clear();
        cache.lastWrite = MtimeAsFileTime(st);
        return ERROR_SUCCESS;
    }

    // Each section is applied as it is read: no document of the whole file.
    ++g_work.parses;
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
        MarkCorrupt(cache, stamp, settled,
                    where + ": " + (error.message.empty() ? "a key of another root or a deletion" : error.message));
        return ERROR_REGISTRY_CORRUPT;
    }
    cache.valid = true;
    cache.exists = true;
    cache.stamp = stamp;
    cache.settled = settled;
    if (settled)
        cache.bytes.clear();
    else
        cache.bytes.swap(bytes);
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
// modification time above the old file's (so that a reused inode of the same
// size does not look like the version before), rename, fsync of the folder.
// The cache keeps the bytes written, which the next use compares with the file.
DWORD WriteHiveFile(Hive hive, const std::string& folder, const std::string& hivePath, HiveCache& cache)
{
    std::string& text = cache.scratch;
    text.clear();
    AppendRegText(hive, {}, *cache.root, true, text);
    if (text.size() > kMaxHiveFileSize) return ERROR_FILE_TOO_LARGE;

    // A hive that is a link is written where the link leads, and stays a link.
    std::string path;
    if (const DWORD r = ResolveSaveTarget(hivePath, path)) return r;
    std::string temp = path + ".tmp-XXXXXX"; // HKEY_....reg.tmp-XXXXXX
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Win32ErrorFromErrno(errno);
    DWORD result = WriteAll(fd, text);
    if (result == ERROR_SUCCESS && ::fsync(fd) != 0) result = Win32ErrorFromErrno(errno);

    std::int64_t ns = RealTimeNs();
    if (cache.exists && ns <= cache.stamp.mtimeNs) ns = cache.stamp.mtimeNs + 1;
    const struct timespec time = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const struct timespec times[2] = {time, time};
    if (result == ERROR_SUCCESS && ::futimens(fd, times) != 0) result = Win32ErrorFromErrno(errno);
    if (::close(fd) != 0 && result == ERROR_SUCCESS) result = Win32ErrorFromErrno(errno);
    if (result == ERROR_SUCCESS && ::rename(temp.c_str(), path.c_str()) != 0) result = Win32ErrorFromErrno(errno);
    if (result != ERROR_SUCCESS) {
        ::unlink(temp.c_str());
        return result;
    }
    ++g_work.writes;
    g_work.writtenBytes += text.size();
    // The stamp as it is after the rename, which changes the change time. A
    // stamp that cannot be had matches no file, so the next read compares.
    struct stat st;
    const bool stamped = ::stat(path.c_str(), &st) == 0;
    cache.exists = true;
    cache.stamp = stamped ? FileStamp::Of(st) : FileStamp{};
    cache.settled = false;
    cache.bytes.swap(text);
    cache.lastWrite = stamped ? MtimeAsFileTime(st) : FileTimeFromTimespec(time);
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
        touched_.insert(hive);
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

HiveFileWork HiveWork()
{
    std::lock_guard guard(g_mutex);
    return g_work;
}

std::string HiveProblem(Hive hive)
{
    std::lock_guard guard(g_mutex);
    std::string path;
    if (HiveFilePath(hive, path) != ERROR_SUCCESS) return {};
    const auto it = g_cache.find(path);
    return it == g_cache.end() ? std::string() : it->second.problem;
}

std::string CorruptHiveText(Hive hive)
{
    const std::string problem = HiveProblem(hive);
    if (problem.empty()) return {};
    return Utf16ToUtf8(HiveName(hive)) + ": the hive file is corrupt (" + problem + ")";
}

std::string CorruptHivesText()
{
    std::string text;
    for (Hive hive : kAllHives) {
        if (ReadHive(hive, [](const Key&, const FILETIME&) { return DWORD{ERROR_SUCCESS}; }) != ERROR_REGISTRY_CORRUPT)
            continue;
        const std::string line = CorruptHiveText(hive);
        if (!line.empty()) text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

} // namespace tyx::registry
