#include "parcelor/folder_packer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/ui/prompt.h"
#include "platform/win/message_text.h"
#include "platform/win/named_file.h"
#include "platform/win/text.h"
#include "platform/win/time.h"
#include "storage/compound_file_helpers.h"
#include "storage/file_archive.h"
#include "platform/stg/stg.h"
#include "storage/ciphering_lock_bytes.h"

namespace {

// Files are copied in pieces of this size, so that a large file never needs
// a buffer of its own size.
constexpr std::size_t kCopyPiece = 1u << 20;

std::string ErrnoText(int error) { return std::strerror(error); }

// The result's code and, where the system has one, its text: a full disk
// names itself.
std::string ResultText(HRESULT hr)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    const auto value = static_cast<std::uint32_t>(hr);
    for (int shift = 28; shift >= 0; shift -= 4)
        text.push_back(digits[(value >> shift) & 0xF]);
    const std::string reason = Utf16ToUtf8(win::SystemMessageText(static_cast<DWORD>(hr), u""));
    return reason.empty() ? text : text + " " + reason;
}

// A stream's size field has 32 bits: a file in a package holds at most
// 4 GiB - 1 bytes.
constexpr std::uint64_t kMaxPackedFileSize = 0xFFFFFFFFu;

std::string TooLargeToPack(const std::string& path, std::uint64_t size)
{
    return path + ": " + std::to_string(size) + " bytes; a file in a package is limited to 4 GiB";
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The mode a newly created file gets (0666 less the umask): the temporary
// file is made private first and opened up just before it becomes the
// package.
mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool BeginsWithLockPrefix(const std::string& name) { return name.size() >= 2 && name[0] == '.' && name[1] == '#'; }

// An existing package that the user may not write (or that has no write
// permission for anyone, which counts as read-only even for the superuser,
// as the attribute does on Windows).
bool IsReadOnlyPackage(const std::string& package)
{
    struct stat st;
    if (::lstat(package.c_str(), &st) != 0) return false;
    if (::access(package.c_str(), W_OK) != 0 && errno != ENOENT) return true;
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// Whether the file at `path` would lie in the folder `folder` or below it:
// the folders that really hold it, up to the root, compared by identity.
bool LiesWithin(const std::string& path, const struct stat& folder)
{
    std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(path.substr(0, std::max<std::size_t>(path.rfind('/'), 1)).c_str(), nullptr), &std::free);
    if (!real) return false;
    std::string at = real.get();
    for (;;) {
        struct stat st;
        if (::stat(at.c_str(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino) return true;
        if (at == "/") return false;
        at.erase(std::max<std::size_t>(at.rfind('/'), 1));
    }
}

}  // namespace

struct FolderPacker::Entry {
    std::string name;
    bool folder = false;
    std::u16string element;
};

FolderPacker::FolderPacker() = default;
FolderPacker::~FolderPacker() = default;

void FolderPacker::OnFolderListed(const std::string&) {}

std::string FolderPacker::NormalFolderPath(const std::string& folder)
{
    if (folder.empty()) return std::string();
    std::string path;
    if (folder.front() != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) return std::string();
        path = cwd.get();
    }
    // Part by part: "." and empty parts go; ".." goes to the parent of what
    // the path so far really names (links resolved, as opening the path
    // would), or drops the last part when that does not exist.
    std::size_t begin = 0;
    while (begin <= folder.size()) {
        std::size_t end = folder.find('/', begin);
        if (end == std::string::npos) end = folder.size();
        const std::string_view part(folder.data() + begin, end - begin);
        begin = end + 1;
        if (part.empty() || part == ".") continue;
        if (part != "..") {
            path += '/';
            path += part;
            continue;
        }
        std::unique_ptr<char, decltype(&std::free)> real(::realpath((path + "/..").c_str(), nullptr), &std::free);
        if (real) {
            path = real.get();
            if (path == "/") path.clear();
        } else {
            path.erase(std::min(path.size(), path.rfind('/')));
        }
    }
    return path.empty() ? std::string("/") : path;
}

std::string FolderPacker::PackagePath(const std::string& folder)
{
    const std::string path = NormalFolderPath(folder);
    if (path.empty() || path == "/") return std::string();
    return path + ".opk";
}

std::string FolderPacker::UpperCaseName(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool FolderPacker::Fail(std::string text)
{
    // The first failure is the cause; later ones only follow from it.
    if (m_failure.empty()) m_failure = std::move(text);
    return false;
}

bool FolderPacker::CreatePackage(const std::string& folder) { return Create(folder, std::string(), false); }

bool FolderPacker::CreateEncryptedPackage(const std::string& folder, const std::string& password)
{
    return Create(folder, password, true);
}

bool FolderPacker::Create(const std::string& folder, const std::string& password, bool encrypted)
{
    try {
        m_folder = folder;
        m_failure.clear();
        m_failureShown = false;
        // The folder is packed by the same path the package's path is made
        // from, so that ".", ".." and "T/." still put the package beside
        // the folder, never inside it.
        const std::string normal = NormalFolderPath(folder);
        const std::string package = PackagePath(normal);
        if (package.empty()) return Fail(folder.empty() ? "no folder to pack" : folder + ": no folder to pack");
        struct stat st;
        // A folder, FIFO or device in the package's place is never replaced;
        // through a link the file it leads to is, and the link stays.
        std::string target;
        if (const DWORD err = ResolveSaveTarget(package, target)) {
            if (err != ERROR_ACCESS_DENIED) return Fail(package + ": " + Utf16ToUtf8(win::SystemMessageText(err)));
            return Fail(package + ": " + SpecialFileKind(package) +
                        " of that name is in the way; the package cannot replace it");
        }
        if (IsReadOnlyPackage(package)) {
            // The box says what; the second line which package.
            AfxMessageBox(Utf8ToUtf16("Package is Read Only!\n" + package).c_str(), MB_OK);
            m_failureShown = true;
            return Fail(package + ": the package is read-only");
        }
        if (::stat(normal.c_str(), &st) != 0) {
            if (errno == ENOENT) return Fail(normal + ": no such folder");
            return Fail(normal + ": " + ErrnoText(errno));
        }
        if (!S_ISDIR(st.st_mode))
            return Fail(normal + (S_ISREG(st.st_mode) ? ": a file, not a folder; choose the folder to pack"
                                                      : ": not a folder"));
        // A folder that is a link to one of the folders above it would hold
        // its own package.
        if (LiesWithin(package, st))
            return Fail(normal + ": a link to a folder above it; its package " + package +
                        " would lie inside the folder it packs");

        // What a killed run left beside the package goes; this run's
        // temporary file is held while it is written, so that no other run
        // takes it for a leftover.
        RemoveLeftoverTempFiles(target);
        std::string temp;
        const int fd = CreateHeldTempFile(target, temp);
        if (fd < 0) return Fail(package + ": no temporary file beside it: " + ErrnoText(errno));
        ::fchmod(fd, 0600);
        // From here on, every way out that is not a success removes it.
        struct TempFile {
            std::string path;
            int fd;
            bool keep = false;
            ~TempFile()
            {
                if (fd >= 0) ::close(fd);
                if (!keep) ::unlink(path.c_str());
            }
        } tempFile{temp, fd};

        std::u16string wideTemp;
        if (!Utf8ToUtf16Strict(temp, wideTemp)) return Fail(temp + ": the path is not UTF-8");
        std::u16string widePassword;
        if (encrypted && !Utf8ToUtf16Strict(password, widePassword)) return Fail("the password is not UTF-8");

        // A ciphered package is ciphered sector by sector as the compound
        // file writes it, and no plain copy lands on disk; plain or
        // ciphered, memory stays about the same whatever the folder's size
        // (what little still grows: platform/stg/compound_file.h). An empty
        // password gives a plain package.
        const bool ciphered = encrypted && !widePassword.empty();
        ComPtr<CCipheringFileLockBytes> cipher;
        ComPtr<IStorage> root;
        HRESULT created = S_OK;
        if (ciphered) {
            // The lock bytes take the file over.
            cipher = CCipheringFileLockBytes::Make(std::exchange(tempFile.fd, -1), widePassword);
            created = StgCreateDocfileOnILockBytes(cipher.Get(), kStgModeCreate, 0, root.ReleaseAndGetAddressOf());
        } else {
            // Written in place: the temporary file is the only one.
            ComPtr<ILockBytes> bytes;
            created = CreateILockBytesOnFile(wideTemp.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                             bytes.ReleaseAndGetAddressOf());
            if (SUCCEEDED(created))
                created = StgCreateDocfileOnILockBytes(bytes.Get(), kStgModeCreate, 0, root.ReleaseAndGetAddressOf());
        }
        if (FAILED(created)) return Fail(package + ": the package cannot be created (" + ResultText(created) + ")");

        bool ok = AddFolder(root.Get(), normal);
        if (ok) {
            const HRESULT committed = root->Commit(STGC_DEFAULT);
            if (FAILED(committed)) ok = Fail(package + ": the package cannot be written (" + ResultText(committed) + ")");
        }
        root.Reset();
        if (!ok) return false;
        if (cipher) {
            const HRESULT hr = cipher->Finish();
            if (FAILED(hr)) return Fail(package + ": the ciphered package cannot be written (" + ResultText(hr) + ")");
        }

        ::chmod(temp.c_str(), NewFileMode());
        if (::rename(temp.c_str(), target.c_str()) != 0) return Fail(package + ": " + ErrnoText(errno));
        tempFile.keep = true;

        // Linux keeps no creation time of its own: the platform keeps it in an
        // extended attribute where the file system has them.
        FILETIME now{};
        if (SUCCEEDED(CoFileTimeNow(&now))) {
            try {
                std::u16string widePackage = Utf8ToUtf16(package);
                CFileArchive archive(widePackage, CArchiveBase::store, false);
                archive.SetCreationTime(now);
                archive.SetLastWriteTime(now);
                archive.SetLastAccessTime(now);
            } catch (const CArchiveBaseException&) {
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        m_failure = "out of memory";
        return false;
    }
}

bool FolderPacker::ListFolder(const std::string& folderPath, std::vector<Entry>& entries)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folderPath.c_str()));
    if (!dir) return Fail(folderPath + ": " + ErrnoText(errno));
    const int dirFd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir.get());
        if (!d) {
            if (errno != 0) return Fail(folderPath + ": " + ErrnoText(errno));
            break;
        }
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        // The listing tells most entries' kind (a file's is checked again
        // when it is opened); only the others are looked at.
        mode_t kind = DTTOIF(d->d_type);
        if (d->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone since the listing saw it: nothing to pack.
                if (errno == ENOENT) continue;
                return Fail(folderPath + "/" + name + ": " + ErrnoText(errno));
            }
            kind = st.st_mode & S_IFMT;
        }
        Entry entry;
        entry.name = name;
        if (S_ISDIR(kind)) {
            entry.folder = true;
        } else if (S_ISLNK(kind)) {
            // A link to a file is read through; links to folders are not
            // followed, dangling links are left out.
            struct stat target;
            if (::fstatat(dirFd, name.c_str(), &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
        } else if (!S_ISREG(kind)) {
            continue;  // devices, pipes, sockets
        }
        if (!entry.folder) {
            // Too large a file is named before anything of the folder is
            // packed (a link is measured by its target).
            struct stat st;
            if (::fstatat(dirFd, name.c_str(), &st, 0) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxPackedFileSize)
                return Fail(TooLargeToPack(folderPath + "/" + name, static_cast<std::uint64_t>(st.st_size)));
        }
        if (m_ignoreCVS) {
            if (entry.folder && UpperCaseName(name) == "CVS") continue;
            if (!entry.folder && BeginsWithLockPrefix(name)) continue;
        }
        const std::string elementName = entry.folder ? UpperCaseName(name) : name;
        if (!Utf8ToUtf16Strict(elementName, entry.element))
            return Fail(folderPath + "/" + name + ": the name is not UTF-8");
        entries.push_back(std::move(entry));
    }
    // The compound file compares names without case: two such names would
    // land in one element.
    std::map<std::u16string, std::size_t> seen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [it, inserted] = seen.emplace(ToUpper16(entries[i].element), i);
        if (inserted) continue;
        // Named in byte order, whatever order the listing had.
        const std::string& first = std::min(entries[it->second].name, entries[i].name);
        const std::string& second = std::max(entries[it->second].name, entries[i].name);
        return Fail(folderPath + ": the names \"" + first + "\" and \"" + second +
                    "\" differ only in letter case; a package cannot hold both");
    }
    return true;
}

bool FolderPacker::AddFolder(IStorage* storage, const std::string& folderPath)
{
    std::vector<Entry> entries;
    if (!ListFolder(folderPath, entries)) return false;
    OnFolderListed(folderPath);
    for (const Entry& entry : entries) {
        if (entry.folder) {
            if (!AddSubFolder(storage, folderPath, entry.name)) return false;
        } else if (!AddFile(storage, folderPath + "/" + entry.name, entry.element)) {
            return false;
        }
    }
    return true;
}

bool FolderPacker::AddSubFolder(IStorage* storage, const std::string& parentPath, const std::string& name)
{
    if (name == "." || name == "..") return true;
    const std::string upper = UpperCaseName(name);
    if (m_ignoreCVS && upper == "CVS") return true;
    const std::string path = parentPath + "/" + name;
    std::u16string element;
    if (!Utf8ToUtf16Strict(upper, element)) return Fail(path + ": the name is not UTF-8");
    ComPtr<IStorage> sub;
    const HRESULT hr = CreateStorageElement(storage, element.c_str(), sub.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        if (hr == STG_E_INVALIDNAME)
            return Fail(path + ": the name cannot name a package element (at most 31 characters, none of / \\ : !)");
        return Fail(path + ": no storage for the folder (" + ResultText(hr) + ")");
    }
    // The real name is walked; only the element is upper-cased.
    return AddFolder(sub.Get(), path);
}

bool FolderPacker::AddFile(IStorage* storage, const std::string& path, const std::u16string& element)
{
    // An entry that became a pipe since the listing cannot stall the open.
    const FileDescriptor file(OpenRegularFile(path, O_RDONLY));
    if (file.Get() < 0) {
        if (errno == EACCES && !SpecialFileKind(path).empty()) return Fail(path + ": no longer a file");
        return Fail(path + ": " + ErrnoText(errno));
    }
    struct stat st;
    if (::fstat(file.Get(), &st) != 0) return Fail(path + ": " + ErrnoText(errno));
    if (static_cast<std::uint64_t>(st.st_size) > kMaxPackedFileSize)
        return Fail(TooLargeToPack(path, static_cast<std::uint64_t>(st.st_size)));

    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamElement(storage, element.c_str(), stream.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        if (hr == STG_E_INVALIDNAME)
            return Fail(path + ": the name cannot name a package element (at most 31 characters, none of / \\ : !)");
        return Fail(path + ": no stream for the file (" + ResultText(hr) + ")");
    }
    // The buffer is kept from file to file.
    const std::size_t wanted = std::min(std::max<std::size_t>(static_cast<std::size_t>(st.st_size), 1), kCopyPiece);
    if (m_buffer.size() < wanted) m_buffer.resize(wanted);
    BYTE* const buffer = m_buffer.data();
    const std::size_t capacity = m_buffer.size();
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, capacity);
        if (got < 0) {
            if (errno == EINTR) continue;
            return Fail(path + ": " + ErrnoText(errno));
        }
        if (got == 0) break;
        // A file that grew while it was read.
        if (total + static_cast<std::uint64_t>(got) > kMaxPackedFileSize)
            return Fail(TooLargeToPack(path, total + static_cast<std::uint64_t>(got)));
        ULONG written = 0;
        hr = stream->Write(buffer, static_cast<ULONG>(got), &written);
        if (FAILED(hr) || written != static_cast<ULONG>(got))
            return Fail(path + ": the package cannot be written (" + ResultText(FAILED(hr) ? hr : STG_E_WRITEFAULT) + ")");
        total += static_cast<std::uint64_t>(got);
        // A short read that ends at the size the file had is its end; no
        // further read is needed to see it.
        if (static_cast<std::size_t>(got) < capacity && total == static_cast<std::uint64_t>(st.st_size)) break;
    }
    return true;
}
