#include "storage/lock_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/mem/file_stream.h"
#include "platform/win/named_file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace storage_detail {

namespace {

HRESULT FromErrno(int error) { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)); }

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The temporary file of one write: closed and removed unless it took the
// target's place, whatever way the write ends.
class TemporaryFile {
public:
    TemporaryFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TemporaryFile()
    {
        if (fd_ >= 0) ::close(fd_);
        if (!kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Closes the file; the error of the close, or 0.
    int Close()
    {
        const int result = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        return result;
    }
    void Keep() { kept_ = true; }

private:
    int fd_;
    std::string path_;
    bool kept_ = false;
};

}  // namespace

HRESULT ReadWholeFileStream(const std::u16string& path, BOOL readOnly, IStream** stream)
{
    return SHCreateStreamOnFileW(path.c_str(), readOnly ? 0x10 : 0x12, stream);
}

HRESULT WriteFileAtomically(const std::u16string& path, const std::function<HRESULT(IStream* out)>& write)
{
    if (!write || path.empty()) return E_INVALIDARG;
    // The path as every file call of the platform reads it (a backslash is a separator).
    std::string target;
    if (const DWORD err = PosixPathFromWide(path, target)) return HRESULT_FROM_WIN32(err);
    // A link keeps pointing at the file: the file it names is the one replaced
    // (or made, for a link whose file is missing). Never a folder, device or
    // pipe.
    const std::string named = std::move(target);
    if (const DWORD err = ResolveSaveTarget(named, target)) return HRESULT_FROM_WIN32(err);
    // A read-only file stays, as Windows keeps it.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    std::string pattern = target + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return errno == ENOENT ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : FromErrno(errno);
    TemporaryFile temp(fd, name.data());
    try {
        HRESULT hr = S_OK;
        {
            ComPtr<IStream> out;
            hr = SHCreateStreamOnFileW(Utf8ToUtf16(temp.Path()).c_str(), STGM_WRITE | STGM_SHARE_EXCLUSIVE,
                                       out.ReleaseAndGetAddressOf());
            if (SUCCEEDED(hr)) hr = write(out.Get());
        }
        if (FAILED(hr)) return hr;
        // A file that is replaced keeps its permissions; a new one gets the
        // usual ones.
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0) {
            ::fchmod(temp.Fd(), old.st_mode & 07777);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(temp.Fd(), 0666 & ~mask);
        }
        if (::fsync(temp.Fd()) != 0) return FromErrno(errno);
        if (const int err = temp.Close()) return FromErrno(err);
        if (::rename(temp.Path().c_str(), target.c_str()) != 0) return FromErrno(errno);
        temp.Keep();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
    const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return S_OK;
}

}  // namespace storage_detail
