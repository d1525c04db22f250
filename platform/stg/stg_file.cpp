// The entry points on files: StgCreateDocfile, StgOpenStorage,
// StgIsStorageFile and CreateILockBytesOnFile.
#include "platform/stg/file_lockbytes.h"
#include "platform/stg/stg.h"
#include "platform/stg/storage_objects.h"
#include "platform/win/file.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A null name is invalid, and so is any conversion failure other than a missing path.
HRESULT PathFromName(LPCOLESTR name, std::string* out)
{
    if (!name) return STG_E_INVALIDNAME;
    switch (PosixPathFromWide(name, *out)) {
    case ERROR_SUCCESS:
        return S_OK;
    case ERROR_PATH_NOT_FOUND:
        return STG_E_PATHNOTFOUND;
    default:
        return STG_E_INVALIDNAME;
    }
}

// Examples: "a/b.doc" gives "a", "/b.doc" gives "/", "b.doc" gives ".".
std::string Folder(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file a path names, through links; for a file that does not exist yet,
// its folder resolved and its own name appended.
std::string Canonical(const std::string& path)
{
    // realpath needs the file to exist. Otherwise the folder is resolved, and if that fails too,
    // the path is used as given. The result is the share key, so two spellings of one file meet in
    // one record.
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    const auto slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (::realpath(Folder(path).c_str(), buffer)) return std::string(buffer) + "/" + base;
    return path;
}

// Windows keeps a read-only file from being written or replaced, even for
// an administrator.
bool ReadOnlyFile(const struct stat& st, const std::string& path)
{
    return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

HRESULT MissingFile(const std::string& path)
{
    return IsFolder(Folder(path)) ? STG_E_FILENOTFOUND : STG_E_PATHNOTFOUND;
}

// Reached for a null name: a file with a unique name from mkostemp in the temporary folder,
// written in place with no commit step. It is unlinked on release only with STGM_DELETEONRELEASE;
// otherwise it stays.
HRESULT CreateScratch(DWORD mode, IStorage** storage)
{
    WCHAR folder[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder)) return STG_E_PATHNOTFOUND;
    std::string base;
    if (PosixPathFromWide(folder, base) != ERROR_SUCCESS) return STG_E_PATHNOTFOUND;
    if (base.empty() || base.back() != '/') base.push_back('/');
    std::string path = base + "~stgXXXXXX";
    // mkostemp rewrites the trailing XXXXXX in place, so it needs a writable NUL-terminated copy,
    // which is read back into path afterwards.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return stg::StgErrorFromErrno(errno, STG_E_ACCESSDENIED);
    path.assign(buffer.data());
    const std::u16string name = Utf8ToUtf16(path);
    ComPtr<ILockBytes> lb;
    if (HRESULT hr = stg::MakeInPlaceLockBytes(fd, true, name, (mode & STGM_DELETEONRELEASE) ? path : std::string(),
                                               &lb, nullptr);
        FAILED(hr))
        return hr;
    std::shared_ptr<stg::CompoundFile> file;
    if (HRESULT hr = stg::CompoundFile::Create(lb.Get(), nullptr, &file); FAILED(hr)) return hr;
    return stg::MakeRootStorage(std::move(file), mode, name, nullptr, storage);
}

} // namespace

HRESULT StgCreateDocfile(LPCOLESTR name, DWORD mode, DWORD reserved, IStorage** storage)
{
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (reserved) return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = stg::CheckRootMode(mode, true); FAILED(hr)) return hr;
    if (!name) return CreateScratch(mode, storage);

    std::string named;
    if (HRESULT hr = PathFromName(name, &named); FAILED(hr)) return hr;
    // Through a link the file it leads to is replaced; a FIFO, device or
    // folder never is.
    std::string path;
    if (const DWORD err = ResolveSaveTarget(named, path); err != ERROR_SUCCESS)
        return err == ERROR_ACCESS_DENIED ? STG_E_ACCESSDENIED : HRESULT_FROM_WIN32(err);
    // The order of the checks picks the error: a missing folder, then a folder as target, then an
    // existing file without STGM_CREATE, then a non-regular or read-only file.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return stg::StgErrorFromErrno(errno, STG_E_PATHNOTFOUND);
    if (!IsFolder(Folder(path))) return STG_E_PATHNOTFOUND;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return STG_E_ACCESSDENIED;
        if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        if (!S_ISREG(st.st_mode) || ReadOnlyFile(st, path)) return STG_E_ACCESSDENIED;
    }
    // The folder must be writable because the temporary file is created beside the target and
    // renamed onto it.
    if (::access(Folder(path).c_str(), W_OK) != 0) return STG_E_ACCESSDENIED;
    try {
        const std::string target = Canonical(path);
        std::shared_ptr<void> share;
        // The share is taken before the file is touched, so a conflict leaves it as it was. The
        // token moves into the root storage and is released with it, or on return if a later step
        // fails.
        if (HRESULT hr = stg::AcquireShare(target, mode, &share); FAILED(hr)) return hr;
        ComPtr<ILockBytes> lb;
        stg::FileBacking* backing = nullptr;
        // A file deleted on release is truncated and written in place, since it is never kept.
        // Otherwise a shadow with no original writes everything to a temporary file that replaces
        // the target on commit.
        if (mode & STGM_DELETEONRELEASE) {
            const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0) return stg::StgErrorFromErrno(errno, STG_E_ACCESSDENIED);
            if (HRESULT hr = stg::MakeInPlaceLockBytes(fd, true, name, target, &lb, nullptr); FAILED(hr)) return hr;
        } else if (HRESULT hr = stg::MakeShadowLockBytes(target, -1, name, &lb, &backing); FAILED(hr)) {
            return hr;
        }
        std::shared_ptr<stg::CompoundFile> file;
        if (HRESULT hr = stg::CompoundFile::Create(lb.Get(), backing, &file); FAILED(hr)) return hr;
        return stg::MakeRootStorage(std::move(file), mode, name, std::move(share), storage);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

// The priority storage and the exclusion list are accepted and ignored.
HRESULT StgOpenStorage(LPCOLESTR name, IStorage*, DWORD mode, SNB, DWORD reserved, IStorage** storage)
{
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (reserved) return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = stg::CheckRootMode(mode, false); FAILED(hr)) return hr;
    std::string path;
    if (HRESULT hr = PathFromName(name, &path); FAILED(hr)) return hr;
    // Access bits other than STGM_READ (STGM_WRITE or STGM_READWRITE) mean writing.
    const bool writable = (mode & 3) != STGM_READ;
    try {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT) return MissingFile(path);
            return stg::StgErrorFromErrno(errno, STG_E_FILENOTFOUND);
        }
        if (!S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
        // Writing also needs a writable folder, for the temporary copy made on the first change.
        if (writable && (ReadOnlyFile(st, path) || ::access(Folder(path).c_str(), W_OK) != 0))
            return STG_E_ACCESSDENIED;
        const std::string target = Canonical(path);
        std::shared_ptr<void> share;
        if (HRESULT hr = stg::AcquireShare(target, mode, &share); FAILED(hr)) return hr;
        // Opened read-only even for writing: a writable storage's changes go to the shadow's
        // temporary copy, never to this descriptor.
        const int fd = OpenRegularFile(target, O_RDONLY);
        if (fd < 0) return stg::StgErrorFromErrno(errno, STG_E_ACCESSDENIED);
        ComPtr<ILockBytes> lb;
        stg::FileBacking* backing = nullptr;
        const HRESULT made = writable ? stg::MakeShadowLockBytes(target, fd, name, &lb, &backing)
                                      : stg::MakeInPlaceLockBytes(fd, false, name, std::string(), &lb, nullptr);
        if (FAILED(made)) return made;
        std::shared_ptr<stg::CompoundFile> file;
        if (HRESULT hr = stg::CompoundFile::Open(lb.Get(), writable, backing, &file); FAILED(hr)) return hr;
        return stg::MakeRootStorage(std::move(file), mode, name, std::move(share), storage);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

HRESULT StgIsStorageFile(LPCOLESTR name)
{
    std::string path;
    if (HRESULT hr = PathFromName(name, &path); FAILED(hr)) return hr;
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return MissingFile(path);
        return stg::StgErrorFromErrno(errno, STG_E_ACCESSDENIED);
    }
    static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    unsigned char head[8] = {};
    ssize_t got = 0;
    do {
        got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    // errno is saved before close can change it.
    const int err = errno;
    ::close(fd);
    if (got < 0) return stg::StgErrorFromErrno(err, STG_E_READFAULT);
    // A file shorter than 8 bytes, or with other first bytes, gives S_FALSE rather than an error.
    return got == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}

HRESULT CreateILockBytesOnFile(LPCOLESTR name, DWORD mode, ILockBytes** lockBytes)
{
    if (!lockBytes) return STG_E_INVALIDPOINTER;
    *lockBytes = nullptr;
    // Access 3 is invalid; only access bits, share bits and STGM_CREATE are accepted. No share
    // record is taken here, so the share bits have no effect.
    if ((mode & 3) == 3 || (mode & ~(3u | 0x70u | STGM_CREATE))) return STG_E_INVALIDFLAG;
    std::string path;
    if (HRESULT hr = PathFromName(name, &path); FAILED(hr)) return hr;
    const bool writable = (mode & 3) != STGM_READ;
    // Creating truncates, which needs write access.
    if ((mode & STGM_CREATE) && !writable) return STG_E_INVALIDFLAG;
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (mode & STGM_CREATE) flags |= O_CREAT | O_TRUNC;
    struct stat st {};
    // A non-regular or read-only existing file is refused before open, which with STGM_CREATE
    // would otherwise truncate it.
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
        if (writable && ReadOnlyFile(st, path)) return STG_E_ACCESSDENIED;
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == ENOENT) return MissingFile(path);
        return stg::StgErrorFromErrno(errno, STG_E_ACCESSDENIED);
    }
    try {
        return stg::MakeInPlaceLockBytes(fd, writable, name, std::string(), lockBytes, nullptr);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}
