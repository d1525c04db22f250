/*
 * Implements direct-mode IStorage, IStream and IEnumSTATSTG objects over a shared CompoundFile
 * engine, plus the lock-bytes functions that create, open or recognise a root storage. Each COM
 * object holds a shared OpenNode that names an engine entry, its mode, its parent node and the
 * file. Methods that touch the engine take the file's mutex and check that the node is still live
 * before acting. Storage methods validate names and modes, find entries with Find, refuse elements
 * that are already open, and after a change call AutoFlush through Flushed. Releasing the root
 * closes the file, and releasing any storage reverts what was opened beneath it.
 */
#include "platform/com/comobject.h"
#include "platform/com/taskmem.h"
#include "platform/mem/stream_common.h"
#include "platform/stg/stg.h"
#include "platform/stg/storage_objects.h"
#include "platform/win/text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace stg {

namespace {

// Access bits of a mode; both bits set together is rejected by CheckElementMode and CheckRootMode
// alike.
constexpr DWORD kAccessMask = 0x3;
// Share bits of a mode; CheckRootMode compares them numerically, accepting only values up to
// STGM_SHARE_DENY_NONE.
constexpr DWORD kShareMask = 0x70;
// One MiB: the largest buffer CopyStreamOut allocates and the chunk Stream::CopyTo passes to
// CopyRange.
constexpr ULONG kCopyChunk = 1u << 20;

// The order of the tests decides which error a bad mode gets: both access bits give
// STG_E_INVALIDFLAG before delete-on-release can give STG_E_INVALIDFUNCTION. For example,
// STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE passes, while STGM_READ |
// STGM_SHARE_DENY_WRITE passes the bit test but fails the share test.
HRESULT CheckElementMode(DWORD mode)
{
    if ((mode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
    if (mode & STGM_DELETEONRELEASE) return STG_E_INVALIDFUNCTION;
    // Any bit outside access, share and STGM_CREATE is rejected, so transacted or priority opens
    // of elements fail here.
    if (mode & ~(kAccessMask | kShareMask | STGM_CREATE)) return STG_E_INVALIDFLAG;
    // Elements of a direct-mode storage are always opened exclusively.
    if ((mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    return S_OK;
}

// Write-only and read-write both count; OpenElement uses this to demand a writable parent.
bool WantsWrite(DWORD mode)
{
    return (mode & kAccessMask) != STGM_READ;
}

// The copy is task memory that the receiver frees with CoTaskMemFree; a null result is reported as
// STG_E_INSUFFICIENTMEMORY.
HRESULT DupName(std::u16string_view name, LPOLESTR* out)
{
    *out = CoTaskMemStrDup(name.data(), name.size());
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
}

// STATSTG of an element as enumeration and Stat report it.
HRESULT FillStat(const DirEntry& e, std::u16string_view name, STATSTG* stat, DWORD flag)
{
    // Zeroing first leaves fields the type does not use (times for streams, size for storages) at
    // zero and pwcsName null when no name is asked for.
    std::memset(stat, 0, sizeof *stat);
    stat->type = e.type == EntryType::Stream ? STGTY_STREAM : STGTY_STORAGE;
    if (e.type == EntryType::Stream) stat->cbSize.QuadPart = e.size;
    if (e.type != EntryType::Stream) {
        stat->mtime = e.mtime;
        stat->ctime = e.ctime;
        stat->clsid = e.clsid;
        stat->grfStateBits = e.stateBits;
    }
    // The name is duplicated last, so when this fails nothing else in the STATSTG needs freeing.
    if (!(flag & STATFLAG_NONAME)) return DupName(name, &stat->pwcsName);
    return S_OK;
}

// Copies a stream's bytes from the engine into any stream.
HRESULT CopyStreamOut(CompoundFile& f, std::uint32_t id, IStream* out)
{
    std::vector<std::uint8_t> buffer;
    const std::uint64_t size = f.Entry(id).size;
    // The buffer is the smaller of the stream size and kCopyChunk: a 3 MiB stream gets a 1 MiB
    // buffer and three passes, a 100-byte stream a 100-byte buffer and one pass.
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyChunk)));
    HRESULT hr = S_OK;
    for (std::uint64_t pos = 0; pos < size && SUCCEEDED(hr);) {
        ULONG got = 0;
        const auto want = static_cast<ULONG>(std::min<std::uint64_t>(size - pos, buffer.size()));
        hr = f.ReadStream(id, pos, buffer.data(), want, &got);
        if (FAILED(hr)) break;
        // A read that returns nothing ends the loop even if pos has not reached size, so the loop
        // cannot spin.
        if (got == 0) break;
        ULONG put = 0;
        hr = out->Write(buffer.data(), got, &put);
        // A write that succeeds but takes fewer bytes than offered becomes STG_E_MEDIUMFULL, which
        // the loop condition then stops on.
        if (SUCCEEDED(hr) && put < got) hr = STG_E_MEDIUMFULL;
        pos += got;
    }
    // Reached on every path out of the loop, after success or failure alike.
    f.NodeClosed(id);
    return hr;
}

class Storage;

// What Storage::CopyTo skips; CopyContents applies it only to direct children of the source. names
// is a null-terminated array of strings matched without regard to case.
struct Exclusions {
    bool streams = false;
    bool storages = false;
    SNB names = nullptr;
    bool Excluded(std::u16string_view name) const
    {
        if (!names) return false;
        for (LPOLESTR* n = names; *n; ++n)
            if (EqualNoCase16(*n, name)) return true;
        return false;
    }
};

// The contents of storage `from` (and its class and state bits) into `dest`:
// streams replace those of the same name, storages merge.
HRESULT CopyContents(CompoundFile& f, std::uint32_t from, IStorage* dest, const Exclusions& top)
{
    // Depth first, so that only the storages on the current path are open
    // (releasing a storage would revert those below it).
    struct Frame {
        // Destination storage for this level, held open while its children are copied.
        ComPtr<IStorage> dest;
        // Child entry ids taken when the level is entered; the frame walks this list rather than
        // the engine's map.
        std::vector<std::uint32_t> children;
        // Index of the next child in children to copy.
        std::size_t next = 0;
    };
    // Explicit stack; back() is the deepest storage being copied, and each frame's dest stays open
    // until its frame is popped.
    std::vector<Frame> path;
    // Loads the children of entry id, copies its class and all 32 state bits (mask all ones) onto
    // the destination, then pushes a frame listing the child ids.
    auto enter = [&](std::uint32_t id, ComPtr<IStorage> d) -> HRESULT {
        if (HRESULT hr = f.LoadChildren(id); FAILED(hr)) return hr;
        if (HRESULT hr = d->SetClass(f.Entry(id).clsid); FAILED(hr)) return hr;
        if (HRESULT hr = d->SetStateBits(f.Entry(id).stateBits, 0xFFFFFFFFu); FAILED(hr)) return hr;
        Frame frame;
        frame.dest = std::move(d);
        for (const auto& [key, child] : f.Entry(id).children) frame.children.push_back(child);
        path.push_back(std::move(frame));
        return S_OK;
    };
    if (HRESULT hr = enter(from, ComPtr<IStorage>(dest)); FAILED(hr)) return hr;
    while (!path.empty()) {
        // This reference is not used after enter pushes a frame, since push_back can move the
        // vector's elements.
        Frame& frame = path.back();
        if (frame.next == frame.children.size()) {
            path.pop_back();
            continue;
        }
        // Exclusions hold only at the first level; everything deeper is copied whole.
        const bool atTop = path.size() == 1;
        const std::uint32_t id = frame.children[frame.next++];
        const std::u16string name = f.Entry(id).name;
        const bool isStream = f.Entry(id).type == EntryType::Stream;
        if (atTop && (top.Excluded(name) || (isStream ? top.streams : top.storages))) continue;
        if (isStream) {
            ComPtr<IStream> out;
            HRESULT hr =
                frame.dest->CreateStream(name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &out);
            if (FAILED(hr)) return hr;
            if (hr = CopyStreamOut(f, id, out.Get()); FAILED(hr)) return hr;
        } else {
            ComPtr<IStorage> sub;
            HRESULT hr = frame.dest->OpenStorage(name.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr,
                                                 0, &sub);
            // An existing destination storage is opened and merged into; only when it is missing
            // is a new one created.
            if (hr == STG_E_FILENOTFOUND)
                hr = frame.dest->CreateStorage(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                               0, &sub);
            if (FAILED(hr)) return hr;
            // The new frame goes on top, so the next pass copies this storage's children before
            // its remaining siblings.
            if (hr = enter(id, std::move(sub)); FAILED(hr)) return hr;
        }
    }
    return S_OK;
}

// An open stream element. The node is shared, but position_ belongs to each object, so a clone
// moves independently of its source.
class Stream final : public com::ComObject<Stream, IStream, com::Alias<ISequentialStream, IStream>> {
public:
    Stream(std::shared_ptr<OpenNode> node, ULONGLONG position) : node_(std::move(node)), position_(position) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        // The count is zeroed first so that every early error reports zero bytes.
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanRead()) return STG_E_ACCESSDENIED;
        ULONG done = 0;
        const HRESULT hr = File().ReadStream(node_->entry, position_, pv, cb, &done);
        // The position advances by the bytes actually moved, even when hr reports a failure.
        position_ += done;
        if (pcbRead) *pcbRead = done;
        return hr;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        ULONG done = 0;
        const HRESULT hr = File().WriteStream(node_->entry, position_, pv, cb, &done);
        position_ += done;
        if (pcbWritten) *pcbWritten = done;
        return hr;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        // Seeks past the engine's maximum stream size fail with STG_E_INVALIDFUNCTION; the
        // callback gives the current size for end-relative seeks.
        const memstream::SeekLimits limits{File().MaxStreamSize(), STG_E_INVALIDFUNCTION};
        return memstream::Seek(position_, move, origin, newPosition, limits, [&](ULONGLONG* size) {
            *size = File().Entry(node_->entry).size;
            return S_OK;
        });
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override
    {
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        // The seek position is left where it was, even if it now lies past the new end.
        return File().SetStreamSize(node_->entry, newSize.QuadPart);
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        if (const HRESULT hr = memstream::BeginCopyTo(target, pcbRead, pcbWritten); FAILED(hr)) return hr;
        {
            // The lock covers only the liveness check and is dropped before CopyRange, whose reads
            // go through this object's Read, which takes the lock again.
            std::lock_guard lock(File().Mutex());
            if (!node_->Live()) return STG_E_REVERTED;
        }
        return memstream::CopyRange(this, target, cb.QuadPart, kCopyChunk, pcbRead, pcbWritten);
    }

    // Direct mode keeps nothing pending, so Commit and Revert only report whether the node is
    // still live.
    HRESULT Commit(DWORD) override
    {
        std::lock_guard lock(File().Mutex());
        return node_->Live() ? S_OK : STG_E_REVERTED;
    }
    HRESULT Revert() override { return Commit(0); }
    // Region locking is not supported; both calls fail with STG_E_INVALIDFUNCTION.
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, DWORD flag) override
    {
        if (const HRESULT hr = memstream::CheckStatArgs(stat, flag); FAILED(hr)) return hr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        const DirEntry& e = File().Entry(node_->entry);
        if (const HRESULT hr = FillStat(e, e.name, stat, flag); FAILED(hr)) return hr;
        // The mode reported is the node's, from which MakeChild has removed STGM_CREATE.
        stat->grfMode = node_->mode;
        return S_OK;
    }

    HRESULT Clone(IStream** clone) override
    {
        if (!clone) return STG_E_INVALIDPOINTER;
        *clone = nullptr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        try {
            *clone = Make(node_, position_).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    ~Stream() override
    {
        // The node's last owner closes the element under the engine's lock.
        std::shared_ptr<CompoundFile> file = node_->file;
        std::lock_guard lock(file->Mutex());
        node_.reset();
    }
    CompoundFile& File() const { return *node_->file; }

    std::shared_ptr<OpenNode> node_;
    ULONGLONG position_;
};

// Enumerates the children of one storage without holding an engine iterator: last_ keeps the
// NameKey of the last element returned, and NextChild finds the child after it. While started_ is
// false the walk begins at the first child, so a clone copies both values to resume at the same
// point.
class Enumerator final : public com::ComObject<Enumerator, IEnumSTATSTG> {
public:
    Enumerator(std::shared_ptr<OpenNode> storage, bool started, std::u16string last)
        : storage_(std::move(storage)), started_(started), last_(std::move(last))
    {
    }

    HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override
    {
        if (fetched) *fetched = 0;
        if (!rgelt) return STG_E_INVALIDPOINTER;
        // More than one element can only be asked for with a place to report how many came back.
        if (celt > 1 && !fetched) return STG_E_INVALIDPARAMETER;
        std::lock_guard lock(File().Mutex());
        if (!storage_->Live()) return STG_E_REVERTED;
        ULONG n = 0;
        while (n < celt) {
            std::uint32_t id = 0;
            if (!File().NextChild(storage_->entry, started_ ? &last_ : nullptr, &id)) break;
            const DirEntry& e = File().Entry(id);
            if (FAILED(FillStat(e, e.name, &rgelt[n], STATFLAG_DEFAULT))) {
                // The names already returned by this call are freed; entry n has none, since
                // FillStat duplicates the name last.
                for (ULONG k = 0; k < n; ++k) CoTaskMemFree(rgelt[k].pwcsName);
                return STG_E_INSUFFICIENTMEMORY;
            }
            try {
                last_ = NameKey(e.name);
            } catch (const std::bad_alloc&) {
                // Here entry n already holds its name, so k runs up to and including n.
                for (ULONG k = 0; k <= n; ++k) CoTaskMemFree(rgelt[k].pwcsName);
                return STG_E_INSUFFICIENTMEMORY;
            }
            started_ = true;
            ++n;
        }
        if (fetched) *fetched = n;
        // Fewer elements than asked gives S_FALSE: with celt 5 and three children left, fetched is
        // 3.
        return n == celt ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG celt) override
    {
        std::lock_guard lock(File().Mutex());
        if (!storage_->Live()) return STG_E_REVERTED;
        for (ULONG n = 0; n < celt; ++n) {
            std::uint32_t id = 0;
            // Running out before celt is reached gives S_FALSE, with the cursor left after the
            // last child.
            if (!File().NextChild(storage_->entry, started_ ? &last_ : nullptr, &id)) return S_FALSE;
            last_ = NameKey(File().Entry(id).name);
            started_ = true;
        }
        return S_OK;
    }

    HRESULT Reset() override
    {
        std::lock_guard lock(File().Mutex());
        // Reset needs no live node; only the cursor is cleared.
        started_ = false;
        last_.clear();
        return S_OK;
    }

    HRESULT Clone(IEnumSTATSTG** clone) override
    {
        if (!clone) return STG_E_INVALIDPOINTER;
        *clone = nullptr;
        std::lock_guard lock(File().Mutex());
        if (!storage_->Live()) return STG_E_REVERTED;
        try {
            *clone = Make(storage_, started_, last_).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

private:
    ~Enumerator() override
    {
        std::shared_ptr<CompoundFile> file = storage_->file;
        std::lock_guard lock(file->Mutex());
        storage_.reset();
    }
    CompoundFile& File() const { return *storage_->file; }

    std::shared_ptr<OpenNode> storage_;
    bool started_;
    std::u16string last_;
};

// A storage element, or the root when its node is entry 0 with no parent. rootName_ is used only
// by Stat of the root; keepAlive_ is only stored, so whatever it owns lives as long as this
// object.
class Storage final : public com::ComObject<Storage, IStorage> {
public:
    Storage(std::shared_ptr<OpenNode> node, std::u16string rootName, std::shared_ptr<void> keepAlive)
        : node_(std::move(node)), rootName_(std::move(rootName)), keepAlive_(std::move(keepAlive))
    {
    }

    HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) override
    {
        // Any nonzero reserved value leads CreateElement to return STG_E_INVALIDPARAMETER.
        return CreateElement(name, mode, reserved1 || reserved2, EntryType::Stream, reinterpret_cast<void**>(stream));
    }

    HRESULT OpenStream(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) override
    {
        return OpenElement(name, mode, reserved1 || reserved2, EntryType::Stream, reinterpret_cast<void**>(stream));
    }

    HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) override
    {
        return CreateElement(name, mode, reserved1 || reserved2, EntryType::Storage,
                             reinterpret_cast<void**>(storage));
    }

    // The priority storage and the exclusion list are ignored.
    HRESULT OpenStorage(LPCOLESTR name, IStorage*, DWORD mode, SNB, DWORD reserved, IStorage** storage) override
    {
        return OpenElement(name, mode, reserved != 0, EntryType::Storage, reinterpret_cast<void**>(storage));
    }

    // IIDs other than IID_IStream and IID_IStorage in the list have no effect.
    HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) override
    {
        if (!dest) return STG_E_INVALIDPOINTER;
        if (ciidExclude && !rgiidExclude) return STG_E_INVALIDPOINTER;
        Exclusions ex;
        ex.names = snbExclude;
        for (DWORD i = 0; i < ciidExclude; ++i) {
            if (rgiidExclude[i] == IID_IStream) ex.streams = true;
            if (rgiidExclude[i] == IID_IStorage) ex.storages = true;
        }
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        // Refused when the engine reports the destination's entry within this one in the same
        // file, which would copy a storage into itself.
        if (InsideMe(dest)) return STG_E_ACCESSDENIED;
        try {
            // AutoFlush runs once after the whole copy, not after each element.
            return Flushed(CopyContents(File(), node_->entry, dest, ex));
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
    }

    // Copies the element to dest and, for STGMOVE_MOVE only, then removes the source. If the copy
    // fails the source stays.
    HRESULT MoveElementTo(LPCOLESTR name, IStorage* dest, LPCOLESTR newName, DWORD flags) override
    {
        if (!name || !newName || !dest) return STG_E_INVALIDPOINTER;
        if (flags != STGMOVE_MOVE && flags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
        if (HRESULT hr = CheckElementName(name); FAILED(hr)) return hr;
        if (HRESULT hr = CheckElementName(newName); FAILED(hr)) return hr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        std::uint32_t id = 0;
        if (HRESULT hr = File().Find(node_->entry, name, &id); FAILED(hr)) return hr;
        // Copying only reads this storage, so only a move needs write access.
        if (flags == STGMOVE_MOVE && !node_->CanWrite()) return STG_E_ACCESSDENIED;
        // An open element can be neither moved nor copied.
        if (File().IsOpen(id)) return STG_E_ACCESSDENIED;
        try {
            if (File().Entry(id).type == EntryType::Stream) {
                ComPtr<IStream> out;
                // Without STGM_CREATE, an existing stream named newName makes the destination's
                // CreateStream fail.
                HRESULT hr = dest->CreateStream(newName, STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &out);
                if (FAILED(hr)) return hr;
                if (hr = CopyStreamOut(File(), id, out.Get()); FAILED(hr)) return hr;
            } else {
                // Only a destination that is one of these Storage objects on the same file can be
                // recognised as lying inside the storage being moved.
                auto* mine = dynamic_cast<Storage*>(dest);
                if (mine && mine->node_->file == node_->file && File().IsWithin(mine->node_->entry, id))
                    return STG_E_ACCESSDENIED;
                ComPtr<IStorage> sub;
                HRESULT hr = dest->CreateStorage(newName, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub);
                if (FAILED(hr)) return hr;
                if (hr = CopyContents(File(), id, sub.Get(), Exclusions{}); FAILED(hr)) return hr;
            }
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
        // The source is removed only after the copy has succeeded.
        if (flags == STGMOVE_MOVE) return Flushed(File().Remove(id));
        return Flushed(S_OK);
    }

    HRESULT Commit(DWORD) override
    {
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        // A read-only file has nothing to write, so commit succeeds at once.
        if (!File().Writable()) return S_OK;
        // Below the root, in direct mode, the changes are the parent's
        // already: the image is flushed as after any change. A file written
        // through a copy shows nothing before the root's commit, so a product
        // that commits each of its storages pays no write for it.
        return node_->entry == 0 ? File().Commit() : File().AutoFlush();
    }

    // Direct mode: what was written stays written.
    HRESULT Revert() override
    {
        std::lock_guard lock(File().Mutex());
        return node_->Live() ? S_OK : STG_E_REVERTED;
    }

    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** e) override
    {
        if (!e) return STG_E_INVALIDPOINTER;
        *e = nullptr;
        if (reserved1 || reserved2 || reserved3) return STG_E_INVALIDPARAMETER;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        try {
            *e = Enumerator::Make(node_, false, std::u16string()).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT DestroyElement(LPCOLESTR name) override
    {
        if (!name) return STG_E_INVALIDPOINTER;
        if (HRESULT hr = CheckElementName(name); FAILED(hr)) return hr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        std::uint32_t id = 0;
        if (HRESULT hr = File().Find(node_->entry, name, &id); FAILED(hr)) return hr;
        return Flushed(File().Remove(id));
    }

    HRESULT RenameElement(LPCOLESTR oldName, LPCOLESTR newName) override
    {
        if (!oldName || !newName) return STG_E_INVALIDPOINTER;
        if (HRESULT hr = CheckElementName(oldName); FAILED(hr)) return hr;
        if (HRESULT hr = CheckElementName(newName); FAILED(hr)) return hr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        std::uint32_t id = 0;
        if (HRESULT hr = File().Find(node_->entry, oldName, &id); FAILED(hr)) return hr;
        // An open element cannot be renamed.
        if (File().IsOpen(id)) return STG_E_ACCESSDENIED;
        return Flushed(File().Rename(id, newName));
    }

    // The access time is ignored, and a null name sets the times of this storage itself.
    HRESULT SetElementTimes(LPCOLESTR name, const FILETIME* ctime, const FILETIME*, const FILETIME* mtime) override
    {
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        std::uint32_t id = node_->entry;
        if (name) {
            if (HRESULT hr = CheckElementName(name); FAILED(hr)) return hr;
            if (HRESULT hr = File().Find(node_->entry, name, &id); FAILED(hr)) return hr;
        }
        // The format keeps no times for streams.
        if (File().Entry(id).type == EntryType::Stream) return Flushed(S_OK);
        // Null ctime or mtime pointers are passed through to the engine.
        return Flushed(File().SetTimes(id, ctime, mtime));
    }

    HRESULT SetClass(REFCLSID clsid) override
    {
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        return Flushed(File().SetClass(node_->entry, clsid));
    }

    HRESULT SetStateBits(DWORD stateBits, DWORD mask) override
    {
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        // mask chooses which state bits change to their values in stateBits.
        return Flushed(File().SetStateBits(node_->entry, stateBits, mask));
    }

    HRESULT Stat(STATSTG* stat, DWORD flag) override
    {
        if (const HRESULT hr = memstream::CheckStatArgs(stat, flag); FAILED(hr)) return hr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        const DirEntry& e = File().Entry(node_->entry);
        // The root reports the name given when it was made, such as u"Root Entry" from the
        // lock-bytes functions; other storages report their entry name.
        const std::u16string_view name = node_->entry == 0 ? std::u16string_view(rootName_) : e.name;
        if (const HRESULT hr = FillStat(e, name, stat, flag); FAILED(hr)) return hr;
        stat->grfMode = node_->mode;
        return S_OK;
    }

private:
    ~Storage() override
    {
        // The file is copied into a local so that it and its mutex outlive node_.reset().
        std::shared_ptr<CompoundFile> file = node_->file;
        std::lock_guard lock(file->Mutex());
        // Releasing a storage reverts what is open below it; the root's
        // final release is its commit.
        if (node_->entry == 0 && !node_->parent) file->Close();
        node_->Revert();
        node_.reset();
    }

    CompoundFile& File() const { return *node_->file; }

    // A change made: on the caller's lock bytes the image is whole again.
    HRESULT Flushed(HRESULT hr)
    {
        // A failed change is returned as is, with no flush.
        if (FAILED(hr)) return hr;
        return File().AutoFlush();
    }

    bool InsideMe(IStorage* dest) const
    {
        // Storages from other implementations give a null cast and are never taken as lying inside
        // this one.
        auto* other = dynamic_cast<Storage*>(dest);
        return other && other->node_->file == node_->file && File().IsWithin(other->node_->entry, node_->entry);
    }

    HRESULT MakeChild(std::uint32_t id, DWORD mode, EntryType type, void** out)
    {
        try {
            // The child node keeps this node and the file; STGM_CREATE is removed so Stat reports
            // only access and share bits.
            auto child = std::make_shared<OpenNode>(node_->file, node_, id, mode & ~STGM_CREATE);
            // The node is registered before the COM object is made, so IsOpen then refuses a
            // second open of this element.
            if (HRESULT hr = File().RegisterOpen(child); FAILED(hr)) return hr;
            // A new stream starts at position 0; a child storage gets no root name and no
            // keep-alive.
            if (type == EntryType::Stream) *out = static_cast<IStream*>(Stream::Make(std::move(child), 0).Detach());
            else *out = static_cast<IStorage*>(Make(std::move(child), std::u16string(), nullptr).Detach());
            return S_OK;
        } catch (const std::bad_alloc&) {
            return STG_E_INSUFFICIENTMEMORY;
        }
    }

    HRESULT CreateElement(LPCOLESTR name, DWORD mode, bool reserved, EntryType type, void** out)
    {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name) return STG_E_INVALIDPOINTER;
        if (reserved) return STG_E_INVALIDPARAMETER;
        if (HRESULT hr = CheckElementMode(mode); FAILED(hr)) return hr;
        if (HRESULT hr = CheckElementName(name); FAILED(hr)) return hr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        if (!node_->CanWrite()) return STG_E_ACCESSDENIED;
        std::uint32_t id = 0;
        // With STGM_CREATE an existing element is removed and a new one added, so an element can
        // be replaced by one of the other type.
        if (SUCCEEDED(File().Find(node_->entry, name, &id))) {
            if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
            // An open element cannot be replaced.
            if (File().IsOpen(id)) return STG_E_ACCESSDENIED;
            if (HRESULT hr = File().Remove(id); FAILED(hr)) return hr;
        }
        if (HRESULT hr = File().Add(node_->entry, name, type, &id); FAILED(hr)) return hr;
        return MakeChild(id, mode, type, out);
    }

    HRESULT OpenElement(LPCOLESTR name, DWORD mode, bool reserved, EntryType type, void** out)
    {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = nullptr;
        if (!name) return STG_E_INVALIDPOINTER;
        if (reserved) return STG_E_INVALIDPARAMETER;
        if (HRESULT hr = CheckElementMode(mode); FAILED(hr)) return hr;
        if (HRESULT hr = CheckElementName(name); FAILED(hr)) return hr;
        std::lock_guard lock(File().Mutex());
        if (!node_->Live()) return STG_E_REVERTED;
        std::uint32_t id = 0;
        if (HRESULT hr = File().Find(node_->entry, name, &id); FAILED(hr)) return hr;
        // A name of the other type is reported as not found, for example OpenStream on a storage
        // name.
        if (File().Entry(id).type != type) return STG_E_FILENOTFOUND;
        // A read-only open is allowed below a read-only parent; any write access needs a writable
        // parent.
        if (WantsWrite(mode) && !node_->CanWrite()) return STG_E_ACCESSDENIED;
        if (File().IsOpen(id)) return STG_E_ACCESSDENIED;
        return MakeChild(id, mode, type, out);
    }

    std::shared_ptr<OpenNode> node_;
    std::u16string rootName_;
    std::shared_ptr<void> keepAlive_;
};

} // namespace

// Mode test for a root. For example, create with STGM_READWRITE | STGM_SHARE_EXCLUSIVE |
// STGM_CREATE passes, open with STGM_READ | STGM_SHARE_DENY_WRITE passes, and open with
// STGM_READWRITE | STGM_SHARE_DENY_WRITE fails at the last test, since any write access must be
// exclusive.
HRESULT CheckRootMode(DWORD mode, bool create)
{
    const DWORD access = mode & kAccessMask;
    if (access == kAccessMask) return STG_E_INVALIDFLAG;
    if (mode & ~(kAccessMask | kShareMask | STGM_CREATE | STGM_DELETEONRELEASE | STGM_NOSCRATCH | STGM_NOSNAPSHOT))
        return STG_E_INVALIDFLAG;
    if ((mode & kShareMask) > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
    // A new file cannot be opened read-only.
    if (create && access == STGM_READ) return STG_E_INVALIDFLAG;
    // Create and delete-on-release are only meaningful when creating.
    if (!create && (mode & (STGM_CREATE | STGM_DELETEONRELEASE))) return STG_E_INVALIDFLAG;
    if (access != STGM_READ && (mode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    return S_OK;
}

HRESULT MakeRootStorage(std::shared_ptr<CompoundFile> file, DWORD mode, std::u16string name,
                        std::shared_ptr<void> keepAlive, IStorage** out)
{
    try {
        // The root node has entry 0 and no parent; create and delete-on-release are stripped from
        // the mode it keeps.
        auto node = std::make_shared<OpenNode>(file, nullptr, 0, mode & ~(STGM_CREATE | STGM_DELETEONRELEASE));
        std::lock_guard lock(file->Mutex());
        // Registration is done under the file's lock.
        if (HRESULT hr = file->RegisterOpen(node); FAILED(hr)) return hr;
        *out = Storage::Make(std::move(node), std::move(name), std::move(keepAlive)).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        std::lock_guard lock(file->Mutex());
        file->Close();
        return STG_E_INSUFFICIENTMEMORY;
    }
}

} // namespace stg

// ---------------------------------------------------------------- lock bytes

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD mode, DWORD reserved, IStorage** storage)
{
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!lockBytes) return STG_E_INVALIDPOINTER;
    if (reserved) return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = stg::CheckRootMode(mode, true); FAILED(hr)) return hr;
    // Delete-on-release passes CheckRootMode for a create but is refused on lock bytes.
    if (mode & STGM_DELETEONRELEASE) return STG_E_INVALIDFLAG;
    // Without STGM_CREATE, lock bytes that report a nonzero size are refused; a failed Stat or a
    // size of zero lets the create go ahead.
    if (!(mode & STGM_CREATE)) {
        STATSTG st{};
        if (SUCCEEDED(lockBytes->Stat(&st, STATFLAG_NONAME)) && st.cbSize.QuadPart > 0)
            return STG_E_FILEALREADYEXISTS;
    }
    std::shared_ptr<stg::CompoundFile> file;
    if (HRESULT hr = stg::CompoundFile::Create(lockBytes, nullptr, &file); FAILED(hr)) return hr;
    // The root is named u"Root Entry" and holds no keep-alive object.
    return stg::MakeRootStorage(std::move(file), mode, u"Root Entry", nullptr, storage);
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* lockBytes, IStorage*, DWORD mode, SNB, DWORD reserved,
                                   IStorage** storage)
{
    if (!storage) return STG_E_INVALIDPOINTER;
    *storage = nullptr;
    if (!lockBytes) return STG_E_INVALIDPOINTER;
    if (reserved) return STG_E_INVALIDPARAMETER;
    if (HRESULT hr = stg::CheckRootMode(mode, false); FAILED(hr)) return hr;
    std::shared_ptr<stg::CompoundFile> file;
    // The same access bits as kAccessMask: anything but read-only opens the file writable.
    const bool writable = (mode & 3) != STGM_READ;
    if (HRESULT hr = stg::CompoundFile::Open(lockBytes, writable, nullptr, &file); FAILED(hr)) return hr;
    return stg::MakeRootStorage(std::move(file), mode, u"Root Entry", nullptr, storage);
}

HRESULT StgIsStorageILockBytes(ILockBytes* lockBytes)
{
    if (!lockBytes) return STG_E_INVALIDPOINTER;
    // The eight bytes expected at offset 0.
    static constexpr BYTE kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    BYTE head[8] = {};
    ULONG got = 0;
    if (HRESULT hr = lockBytes->ReadAt(ToULargeInteger(0), head, sizeof head, &got); FAILED(hr)) return hr;
    // Fewer than eight bytes read gives S_FALSE, not an error.
    return got == sizeof head && std::memcmp(head, kSignature, sizeof head) == 0 ? S_OK : S_FALSE;
}
