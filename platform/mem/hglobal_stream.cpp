#include "platform/mem/hglobal_stream.h"

#include "platform/com/comobject.h"
#include "platform/mem/global_block.h"
#include "platform/mem/stream_common.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The block that a stream, its clones, or one lock bytes object work on.
struct SharedBlock {
    SharedBlock(HGLOBAL mem, bool del) : handle(mem), deleteOnRelease(del) {}
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;
    ~SharedBlock()
    {
        if (deleteOnRelease) GlobalFree(handle.load());
    }

    std::atomic<HGLOBAL> handle;
    bool deleteOnRelease;
};

// A new block when mem is null; the shared record that frees it as asked.
// On failure nothing of the caller's is freed.
HRESULT MakeSharedBlock(HGLOBAL mem, BOOL deleteOnRelease, std::shared_ptr<SharedBlock>* out)
{
    bool allocated = false;
    if (!mem) {
        mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_SHARE, 0);
        if (!mem) return E_OUTOFMEMORY;
        allocated = true;
    } else {
        const std::atomic<HGLOBAL> probe(mem);
        ULONGLONG size = 0;
        if (FAILED(globalmem::BlockSize(probe, &size))) return E_HANDLE;
    }
    try {
        *out = std::make_shared<SharedBlock>(mem, deleteOnRelease != FALSE);
        return S_OK;
    } catch (const std::bad_alloc&) {
        if (allocated) GlobalFree(mem);
        return E_OUTOFMEMORY;
    }
}

HRESULT StatBlock(const SharedBlock& block, DWORD type, STATSTG* stat, DWORD flag)
{
    if (const HRESULT hr = memstream::CheckStatArgs(stat, flag); FAILED(hr)) return hr;
    ULONGLONG size = 0;
    if (const HRESULT hr = globalmem::BlockSize(block.handle, &size); FAILED(hr)) return hr;
    std::memset(stat, 0, sizeof *stat);
    stat->type = type;
    stat->cbSize.QuadPart = size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
}

// Reads or writes the block at `at` and moves `at` past what was done; the
// count is reported (when asked for) also on failure.
HRESULT ReadBlock(const SharedBlock& block, ULONGLONG& at, void* pv, ULONG cb, ULONG* pcbRead)
{
    ULONG done = 0;
    const HRESULT hr = pv ? globalmem::BlockRead(block.handle, at, pv, cb, &done) : STG_E_INVALIDPOINTER;
    at += done;
    if (pcbRead) *pcbRead = done;
    return hr;
}
HRESULT WriteBlock(SharedBlock& block, ULONGLONG& at, const void* pv, ULONG cb, ULONG* pcbWritten)
{
    ULONG done = 0;
    const HRESULT hr = pv ? globalmem::BlockWrite(block.handle, at, pv, cb, &done) : STG_E_INVALIDPOINTER;
    at += done;
    if (pcbWritten) *pcbWritten = done;
    return hr;
}

// The position may lie past the end, but not before the start nor beyond the
// largest size a block can have.
constexpr memstream::SeekLimits kSeekLimits{kGlobalMaxSize, STG_E_INVALIDFUNCTION};

// A stream and its clones share the block; each has its own position.
class HGlobalStream final : public com::ComObject<HGlobalStream, IStream, com::Alias<ISequentialStream, IStream>> {
public:
    explicit HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position = 0)
        : block_(std::move(block)), position_(position)
    {
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        std::lock_guard lock(mutex_);
        return ReadBlock(*block_, position_, pv, cb, pcbRead);
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        std::lock_guard lock(mutex_);
        return WriteBlock(*block_, position_, pv, cb, pcbWritten);
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        std::lock_guard lock(mutex_);
        return memstream::Seek(position_, move, origin, newPosition, kSeekLimits,
                               [&](ULONGLONG* size) { return globalmem::BlockSize(block_->handle, size); });
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override
    {
        return globalmem::BlockSetSize(block_->handle, newSize.QuadPart);
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        if (const HRESULT hr = memstream::BeginCopyTo(target, pcbRead, pcbWritten); FAILED(hr)) return hr;
        ULONG chunk = memstream::kChunk;
        ULONGLONG count = cb.QuadPart;
        // A target on the same block could overwrite what is still to be
        // read: then everything there is now is read first, as Read and
        // Write would do it.
        auto* other = dynamic_cast<HGlobalStream*>(target);
        if (other && other->block_->handle.load() == block_->handle.load()) {
            ULONGLONG size = 0;
            if (const HRESULT hr = globalmem::BlockSize(block_->handle, &size); FAILED(hr)) return hr;
            ULONGLONG position = 0;
            {
                std::lock_guard lock(mutex_);
                position = position_;
            }
            const ULONGLONG left = size > position ? size - position : 0;
            count = std::min(count, left);
            chunk = static_cast<ULONG>(std::min<ULONGLONG>(count, kGlobalMaxSize));
        }
        return memstream::CopyRange(this, target, count, chunk, pcbRead, pcbWritten);
    }

    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

    HRESULT Stat(STATSTG* stat, DWORD flag) override { return StatBlock(*block_, STGTY_STREAM, stat, flag); }

    HRESULT Clone(IStream** clone) override
    {
        if (!clone) return STG_E_INVALIDPOINTER;
        std::lock_guard lock(mutex_);
        try {
            *clone = Make(block_, position_).Detach();
            return S_OK;
        } catch (const std::bad_alloc&) {
            *clone = nullptr;
            return E_OUTOFMEMORY;
        }
    }

    HGLOBAL Handle() const { return block_->handle.load(); }

private:
    ~HGlobalStream() override = default;

    std::shared_ptr<SharedBlock> block_;
    std::mutex mutex_;
    ULONGLONG position_;
};

class HGlobalLockBytes final : public com::ComObject<HGlobalLockBytes, ILockBytes> {
public:
    explicit HGlobalLockBytes(std::shared_ptr<SharedBlock> block) : block_(std::move(block)) {}

    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override
    {
        ULONGLONG at = offset.QuadPart;
        return ReadBlock(*block_, at, pv, cb, pcbRead);
    }

    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        ULONGLONG at = offset.QuadPart;
        return WriteBlock(*block_, at, pv, cb, pcbWritten);
    }

    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER cb) override { return globalmem::BlockSetSize(block_->handle, cb.QuadPart); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD flag) override { return StatBlock(*block_, STGTY_LOCKBYTES, stat, flag); }

    HGLOBAL Handle() const { return block_->handle.load(); }

private:
    ~HGlobalLockBytes() override = default;

    std::shared_ptr<SharedBlock> block_;
};

// A new Object on `mem` (or on a new block) for CreateStreamOnHGlobal and
// CreateILockBytesOnHGlobal. The caller's block is left alone when the object
// could not be made.
template <class Object, class Interface> HRESULT CreateOnBlock(HGLOBAL mem, BOOL deleteOnRelease, Interface** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::shared_ptr<SharedBlock> block;
    if (const HRESULT hr = MakeSharedBlock(mem, deleteOnRelease, &block); FAILED(hr)) return hr;
    try {
        *out = Object::Make(block).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        block->deleteOnRelease = mem == nullptr;
        return E_OUTOFMEMORY;
    }
}

// The block under an Object, for GetHGlobalFromStream and
// GetHGlobalFromILockBytes; E_INVALIDARG for any other object.
template <class Object, class Interface> HRESULT BlockOf(Interface* object, HGLOBAL* mem)
{
    if (!mem) return E_INVALIDARG;
    *mem = nullptr;
    auto* o = dynamic_cast<Object*>(object);
    if (!o) return E_INVALIDARG;
    *mem = o->Handle();
    return S_OK;
}

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** stream)
{
    return CreateOnBlock<HGlobalStream>(mem, deleteOnRelease, stream);
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* mem)
{
    return BlockOf<HGlobalStream>(stream, mem);
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, ILockBytes** lockBytes)
{
    return CreateOnBlock<HGlobalLockBytes>(mem, deleteOnRelease, lockBytes);
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* lockBytes, HGLOBAL* mem)
{
    return BlockOf<HGlobalLockBytes>(lockBytes, mem);
}
