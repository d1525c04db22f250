/*
 * Provides ILockBytes objects over one POSIX descriptor, and an in-process table of open files and
 * their STGM sharing modes. An in-place object reads and writes the descriptor directly. A shadow
 * object reads the caller's file until the first change, when PrepareWrite copies it to a
 * temporary file and switches the descriptor; CommitFile then syncs that file and renames it over
 * the target. AcquireShare records a holder under the table's mutex and returns a token whose
 * destruction removes that holder.
 */
#include "platform/stg/file_lockbytes.h"

#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "platform/mem/stream_common.h"
#include "platform/stg/early_writeback.h"
#include "platform/win/named_file.h"
#include "platform/win/time.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace stg {

// Errno values a file operation commonly sets map to the nearest STG_E_ code; any other value,
// such as EIO, yields the caller's fallback, so a read can report STG_E_READFAULT and a write
// STG_E_WRITEFAULT.
HRESULT StgErrorFromErrno(int err, HRESULT fallback)
{
    switch (err) {
    case ENOENT:
        return STG_E_FILENOTFOUND;
    case ENOTDIR:
        return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return STG_E_MEDIUMFULL;
    case EMFILE:
    case ENFILE:
        return STG_E_TOOMANYOPENFILES;
    case ENOMEM:
        return STG_E_INSUFFICIENTMEMORY;
    case EEXIST:
        return STG_E_FILEALREADYEXISTS;
    case ENAMETOOLONG:
        return STG_E_INVALIDNAME;
    default:
        return fallback;
    }
}

namespace {

// Makes `to` an exact copy of `from` starting at offset zero, whatever either file position is,
// because both offsets are kept in `in` and `out`.
HRESULT CopyFileData(int from, int to)
{
    if (::ftruncate(to, 0) != 0) return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
    off_t in = 0, out = 0;
    for (;;) {
        // The kernel copy moves up to 1 GiB per call and returns 0 at the end of `from`; any error
        // other than EINTR falls through to the buffered copy.
        const ssize_t n = ::copy_file_range(from, &in, to, &out, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return S_OK;
        if (errno == EINTR) continue;
        break;
    }
    // No kernel copy between these files: through a buffer.
    std::vector<char> buffer(1 << 20);
    in = out = 0;
    // The kernel copy may have written part of the data before failing, so `to` is emptied again
    // and both offsets restart at zero.
    if (::ftruncate(to, 0) != 0) return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), in);
        if (n < 0) {
            if (errno == EINTR) continue;
            return StgErrorFromErrno(errno, STG_E_READFAULT);
        }
        if (n == 0) return S_OK;
        // pwrite may write fewer bytes than asked, so the rest of the chunk is written until all n
        // bytes are out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, buffer.data() + done, static_cast<std::size_t>(n - done), out);
            if (w < 0) {
                if (errno == EINTR) continue;
                return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
            }
            done += w;
            out += w;
        }
        in += n;
    }
}

// For Shadow, fd_ is the read-only original, or -1, until PrepareWrite; after that it is the
// temporary file at tempPath_.
class FileLockBytes final : public com::ComObject<FileLockBytes, ILockBytes>, public FileBacking {
public:
    FileLockBytes(FileKind kind, int fd, bool writable, std::u16string name)
        : kind_(kind), fd_(fd), writable_(writable), name_(std::move(name))
    {
    }

    // Reads until cb bytes are in or the file ends; a read past the end is not an error. Example:
    // a 100-byte file read at offset 80 for 64 bytes gets 20 bytes, then pread returns 0, so
    // *pcbRead is 20 and the result is S_OK. On an error, the count read so far is still reported.
    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return STG_E_READFAULT;
        auto* p = static_cast<char*>(pv);
        ULONG done = 0;
        while (done < cb) {
            const ssize_t n = ::pread(fd_, p + done, cb - done, static_cast<off_t>(offset.QuadPart + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                if (pcbRead) *pcbRead = done;
                return StgErrorFromErrno(errno, STG_E_READFAULT);
            }
            if (n == 0) break;
            done += static_cast<ULONG>(n);
        }
        if (pcbRead) *pcbRead = done;
        return S_OK;
    }

    // PrepareWrite runs first so that a shadow's first write moves it to its temporary copy before
    // any byte is written.
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        if (HRESULT hr = PrepareWrite(); FAILED(hr)) return hr;
        const auto* p = static_cast<const char*>(pv);
        ULONG done = 0;
        while (done < cb) {
            const ssize_t n = ::pwrite(fd_, p + done, cb - done, static_cast<off_t>(offset.QuadPart + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                if (pcbWritten) *pcbWritten = done;
                return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
            }
            done += static_cast<ULONG>(n);
        }
        if (pcbWritten) *pcbWritten = done;
        // The temporary file is synced whole before it replaces the
        // caller's, a file written in place when it is committed: their disk
        // writing starts as they are written. A scratch file is not synced.
        if ((kind_ == FileKind::Shadow && shadowing_) || (kind_ == FileKind::InPlace && deletePath_.empty()))
            writeback_.Wrote(fd_, done);
        return S_OK;
    }

    // A shadow not yet written holds only the untouched original, so there is nothing to sync.
    HRESULT Flush() override
    {
        std::lock_guard lock(mutex_);
        if (!writable_ || fd_ < 0) return S_OK;
        if (kind_ == FileKind::Shadow && !shadowing_) return S_OK;
        return ::fsync(fd_) == 0 ? S_OK : StgErrorFromErrno(errno, STG_E_WRITEFAULT);
    }

    // Like a write, this first moves a shadow to its temporary copy, so the original keeps its
    // size.
    HRESULT SetSize(ULARGE_INTEGER cb) override
    {
        std::lock_guard lock(mutex_);
        if (HRESULT hr = PrepareWrite(); FAILED(hr)) return hr;
        if (::ftruncate(fd_, static_cast<off_t>(cb.QuadPart)) != 0) return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
        return S_OK;
    }

    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    // With no descriptor open, the size and times stay zero. The name is a task-memory copy that
    // the caller frees.
    HRESULT Stat(STATSTG* stat, DWORD flag) override
    {
        if (HRESULT hr = memstream::CheckStatArgs(stat, flag); FAILED(hr)) return hr;
        std::lock_guard lock(mutex_);
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_LOCKBYTES;
        if (fd_ >= 0) {
            struct stat st {};
            if (::fstat(fd_, &st) != 0) return StgErrorFromErrno(errno, STG_E_READFAULT);
            stat->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
            stat->mtime = FileTimeFromTimespec(st.st_mtim);
            stat->atime = FileTimeFromTimespec(st.st_atim);
            stat->ctime = FileTimeFromTimespec(st.st_ctim);
        }
        stat->grfMode = writable_ ? STGM_READWRITE : STGM_READ;
        if (!(flag & STATFLAG_NONAME)) {
            stat->pwcsName = CoTaskMemStrDup(name_.data(), name_.size());
            if (!stat->pwcsName) return STG_E_INSUFFICIENTMEMORY;
        }
        return S_OK;
    }

    // The temporary file replaces the caller's file in one rename: whoever
    // looks, and a process that dies at any moment, finds the old file or
    // the new one. The data reaches the disk before the rename, so that a
    // power loss, too, leaves one of the two whole.
    HRESULT CommitFile() override
    {
        std::lock_guard lock(mutex_);
        if (kind_ != FileKind::Shadow || !shadowing_) return S_OK;
        // The permission bits come from the replaced file, with the file-type bits masked off; the
        // result of fchmod does not stop the commit.
        if (keepMode_) ::fchmod(fd_, originalMode_ & 07777);
        if (::fsync(fd_) != 0) return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
        if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
        // Clearing tempPath_ keeps the destructor from deleting the file now at the target.
        // Because fd_ stays open on the committed file, shadowing_ false makes the next write
        // start a fresh temporary copy of it.
        tempPath_.clear();
        shadowing_ = false;
        return S_OK;
    }

    // This takes no lock; it is called before the object is handed out. Permissions come from the
    // open original or, when creating, from an existing file at target that will be replaced; with
    // neither, keepMode_ stays false.
    void SetShadow(std::string target, bool creating)
    {
        target_ = std::move(target);
        shadowing_ = false;
        if (fd_ >= 0) {
            struct stat st {};
            if (::fstat(fd_, &st) == 0) {
                originalMode_ = st.st_mode;
                keepMode_ = true;
            }
        } else if (creating) {
            struct stat st {};
            if (::stat(target_.c_str(), &st) == 0) {
                originalMode_ = st.st_mode;
                keepMode_ = true;
            }
        }
    }

    HRESULT StartShadow()
    {
        std::lock_guard lock(mutex_);
        return PrepareWrite();
    }

    void SetDeletePath(std::string path) { deletePath_ = std::move(path); }

private:
    ~FileLockBytes() override
    {
        if (fd_ >= 0) ::close(fd_);
        // A temporary file that never replaced anything goes.
        if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
        if (!deletePath_.empty()) ::unlink(deletePath_.c_str());
    }

    // The caller holds mutex_. The temporary file is filled before the original is closed and fd_
    // switched, so a failed copy leaves the object reading the original as before.
    HRESULT PrepareWrite()
    {
        if (!writable_) return STG_E_ACCESSDENIED;
        if (kind_ != FileKind::Shadow || shadowing_) return fd_ >= 0 ? S_OK : STG_E_WRITEFAULT;
        // What a killed save of the same file left goes first.
        RemoveLeftoverTempFiles(target_);
        std::string path;
        const int temp = CreateHeldTempFile(target_, path);
        if (temp < 0) return StgErrorFromErrno(errno, STG_E_WRITEFAULT);
        if (fd_ >= 0) {
            if (HRESULT hr = CopyFileData(fd_, temp); FAILED(hr)) {
                ::close(temp);
                ::unlink(path.c_str());
                return hr;
            }
            ::close(fd_);
        }
        fd_ = temp;
        tempPath_ = std::move(path);
        shadowing_ = true;
        return S_OK;
    }

    std::mutex mutex_;
    FileKind kind_;
    int fd_;
    bool writable_;
    std::u16string name_;
    std::string target_;
    std::string tempPath_;
    std::string deletePath_;
    // True while fd_ is the temporary file, from PrepareWrite until CommitFile.
    bool shadowing_ = false;
    bool keepMode_ = false;
    mode_t originalMode_ = 0;
    EarlyWriteback writeback_;
};

// ---- sharing

struct Holder {
    std::uint64_t id;
    DWORD mode;
};

struct ShareTable {
    std::mutex mutex;
    std::map<std::string, std::list<Holder>> files;
    std::uint64_t next = 1;
};

ShareTable& Shares()
{
    static ShareTable* table = new ShareTable; // lives as long as any storage may
    return *table;
}

// The low two bits are the access: STGM_READ 0, STGM_WRITE 1, STGM_READWRITE 2. Only write-only
// does not read, and only read-only does not write.
bool Reads(DWORD mode) { return (mode & 3) != STGM_WRITE; }
bool Writes(DWORD mode) { return (mode & 3) != STGM_READ; }
// Bits 0x70 hold the share mode; any value other than exclusive or deny-read denies no reading.
bool DeniesRead(DWORD mode)
{
    const DWORD share = mode & 0x70;
    return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_READ;
}
bool DeniesWrite(DWORD mode)
{
    const DWORD share = mode & 0x70;
    return share == STGM_SHARE_EXCLUSIVE || share == STGM_SHARE_DENY_WRITE;
}
// The check is symmetric: there is a conflict if either side uses an access the other denies.
// Example: a holder with STGM_READWRITE | STGM_SHARE_DENY_WRITE passes a STGM_READ |
// STGM_SHARE_DENY_NONE request, but refuses a STGM_READWRITE one, which writes.
bool Conflict(DWORD a, DWORD b)
{
    return (Reads(a) && DeniesRead(b)) || (Writes(a) && DeniesWrite(b)) || (Reads(b) && DeniesRead(a)) ||
           (Writes(b) && DeniesWrite(a));
}

struct ShareToken {
    std::string key;
    std::uint64_t id;
    // The holder is removed by id, so only this token's entry goes even when others have the same
    // mode; a key with no holders left is erased.
    ~ShareToken()
    {
        ShareTable& t = Shares();
        std::lock_guard lock(t.mutex);
        auto it = t.files.find(key);
        if (it == t.files.end()) return;
        it->second.remove_if([&](const Holder& h) { return h.id == id; });
        if (it->second.empty()) t.files.erase(it);
    }
};

} // namespace

// The request is checked against every current holder of key; operator[] inserts an empty list for
// a new key. The share lasts until the token's last copy is dropped.
HRESULT AcquireShare(const std::string& key, DWORD mode, std::shared_ptr<void>* token)
{
    try {
        ShareTable& t = Shares();
        std::lock_guard lock(t.mutex);
        auto& holders = t.files[key];
        for (const Holder& h : holders)
            if (Conflict(h.mode, mode)) {
                if (holders.empty()) t.files.erase(key);
                return STG_E_SHAREVIOLATION;
            }
        const std::uint64_t id = t.next++;
        holders.push_back(Holder{id, mode});
        auto made = std::make_shared<ShareToken>();
        made->key = key;
        made->id = id;
        *token = std::move(made);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

// The object owns fd at once: on allocation failure, fd is closed and deletePath removed here.
// In-place bytes have no commit step, so *backing is null.
HRESULT MakeInPlaceLockBytes(int fd, bool writable, std::u16string name, std::string deletePath, ILockBytes** out,
                             FileBacking** backing)
{
    try {
        auto lb = FileLockBytes::Make(FileKind::InPlace, fd, writable, std::move(name));
        lb->SetDeletePath(std::move(deletePath));
        if (backing) *backing = nullptr;
        *out = lb.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        ::close(fd);
        if (!deletePath.empty()) ::unlink(deletePath.c_str());
        return STG_E_INSUFFICIENTMEMORY;
    }
}

// With fd -1, the temporary file is created now and the object is dropped if that fails. *backing
// points into the object whose reference goes to *out.
HRESULT MakeShadowLockBytes(std::string target, int fd, std::u16string name, ILockBytes** out,
                            FileBacking** backing)
{
    try {
        auto lb = FileLockBytes::Make(FileKind::Shadow, fd, true, std::move(name));
        lb->SetShadow(std::move(target), fd < 0);
        if (fd < 0) {
            if (HRESULT hr = lb->StartShadow(); FAILED(hr)) return hr;
        }
        if (backing) *backing = lb.Get();
        *out = lb.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        if (fd >= 0) ::close(fd);
        return STG_E_INSUFFICIENTMEMORY;
    }
}

} // namespace stg
