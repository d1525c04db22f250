#include "storage/lock_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/mem/file_stream.h"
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
    // A link keeps pointing at the file: the file it names is the one replaced.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    if (::stat(target.c_str(), &st) == 0) {
        // Never a folder, device or pipe; a read-only file stays, as Windows keeps it.
        if (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    } else if (errno != ENOENT) {
        return FromErrno(errno);
    }
    std::string temp = target + ".XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return errno == ENOENT ? HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) : FromErrno(errno);
    temp.assign(name.data());

    HRESULT hr = S_OK;
    {
        ComPtr<IStream> out;
        hr = SHCreateStreamOnFileW(Utf8ToUtf16(temp).c_str(), STGM_WRITE | STGM_SHARE_EXCLUSIVE,
                                   out.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) hr = write(out.Get());
    }
    if (SUCCEEDED(hr)) {
        // A file that is replaced keeps its permissions; a new one gets the
        // usual ones.
        struct stat old {};
        if (::stat(target.c_str(), &old) == 0) {
            ::fchmod(fd, old.st_mode & 07777);
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ::fchmod(fd, 0666 & ~mask);
        }
        if (::fsync(fd) != 0) hr = FromErrno(errno);
    }
    if (::close(fd) != 0 && SUCCEEDED(hr)) hr = FromErrno(errno);
    if (SUCCEEDED(hr) && ::rename(temp.c_str(), target.c_str()) != 0) hr = FromErrno(errno);
    if (FAILED(hr)) {
        ::unlink(temp.c_str());
        return hr;
    }
    const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return S_OK;
}

}  // namespace storage_detail
