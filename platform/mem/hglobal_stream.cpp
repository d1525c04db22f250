#include "platform/mem/hglobal_stream.h"

#include "platform/mem/global_block.h"
#include "platform/mem/stream_copy.h"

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
    if (!stat) return STG_E_INVALIDPOINTER;
    if (flag & ~(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    ULONGLONG size = 0;
    if (const HRESULT hr = globalmem::BlockSize(block.handle, &size); FAILED(hr)) return hr;
    std::memset(stat, 0, sizeof *stat);
    stat->type = type;
    stat->cbSize.QuadPart = size;
    stat->grfMode = STGM_READWRITE;
    return S_OK;
}

class HGlobalStream final : public IStream {
public:
    HGlobalStream(std::shared_ptr<SharedBlock> block, ULONGLONG position)
        : block_(std::move(block)), position_(position)
    {
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        ULONG done = 0;
        HRESULT hr = STG_E_INVALIDPOINTER;
        if (pv) {
            std::lock_guard lock(mutex_);
            hr = globalmem::BlockRead(block_->handle, position_, pv, cb, &done);
            position_ += done;
        }
        if (pcbRead) *pcbRead = done;
        return hr;
    }

    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        ULONG done = 0;
        HRESULT hr = STG_E_INVALIDPOINTER;
        if (pv) {
            std::lock_guard lock(mutex_);
            hr = globalmem::BlockWrite(block_->handle, position_, pv, cb, &done);
            position_ += done;
        }
        if (pcbWritten) *pcbWritten = done;
        return hr;
    }

    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        std::lock_guard lock(mutex_);
        ULONGLONG base = 0;
        switch (origin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            base = position_;
            break;
        case STREAM_SEEK_END:
            if (const HRESULT hr = globalmem::BlockSize(block_->handle, &base); FAILED(hr)) return hr;
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // The position may lie past the end, but not before the start nor
        // beyond the largest size a block can have.
        const LONGLONG delta = move.QuadPart;
        ULONGLONG target = 0;
        if (delta >= 0) {
            if (static_cast<ULONGLONG>(delta) > kGlobalMaxSize - base) return STG_E_INVALIDFUNCTION;
            target = base + static_cast<ULONGLONG>(delta);
        } else {
            const ULONGLONG back = 0 - static_cast<ULONGLONG>(delta);
            if (back > base) return STG_E_INVALIDFUNCTION;
            target = base - back;
        }
        position_ = target;
        if (newPosition) newPosition->QuadPart = target;
        return S_OK;
    }

    HRESULT SetSize(ULARGE_INTEGER newSize) override
    {
        return globalmem::BlockSetSize(block_->handle, newSize.QuadPart);
    }

    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        if (pcbRead) pcbRead->QuadPart = 0;
        if (pcbWritten) pcbWritten->QuadPart = 0;
        if (!target) return STG_E_INVALIDPOINTER;
        ULONG chunk = streamcopy::kChunk;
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
        return streamcopy::CopyRange(this, target, count, chunk, pcbRead, pcbWritten);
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
        *clone = new (std::nothrow) HGlobalStream(block_, position_);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

    HGLOBAL Handle() const { return block_->handle.load(); }

private:
    ~HGlobalStream() = default;

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<SharedBlock> block_;
    std::mutex mutex_;
    ULONGLONG position_;
};

class HGlobalLockBytes final : public ILockBytes {
public:
    explicit HGlobalLockBytes(std::shared_ptr<SharedBlock> block) : block_(std::move(block)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ILockBytes) {
            *ppv = static_cast<ILockBytes*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) override
    {
        ULONG done = 0;
        const HRESULT hr =
            pv ? globalmem::BlockRead(block_->handle, offset.QuadPart, pv, cb, &done) : STG_E_INVALIDPOINTER;
        if (pcbRead) *pcbRead = done;
        return hr;
    }

    HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        ULONG done = 0;
        const HRESULT hr =
            pv ? globalmem::BlockWrite(block_->handle, offset.QuadPart, pv, cb, &done) : STG_E_INVALIDPOINTER;
        if (pcbWritten) *pcbWritten = done;
        return hr;
    }

    HRESULT Flush() override { return S_OK; }
    HRESULT SetSize(ULARGE_INTEGER cb) override { return globalmem::BlockSetSize(block_->handle, cb.QuadPart); }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* stat, DWORD flag) override { return StatBlock(*block_, STGTY_LOCKBYTES, stat, flag); }

    HGLOBAL Handle() const { return block_->handle.load(); }

private:
    ~HGlobalLockBytes() = default;

    std::atomic<ULONG> refs_{1};
    std::shared_ptr<SharedBlock> block_;
};

// Leaves the caller's block alone when the object could not be made.
void Abandon(std::shared_ptr<SharedBlock>& block, bool callerBlock)
{
    block->deleteOnRelease = !callerBlock;
    block.reset();
}

} // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** stream)
{
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    std::shared_ptr<SharedBlock> block;
    if (const HRESULT hr = MakeSharedBlock(mem, deleteOnRelease, &block); FAILED(hr)) return hr;
    auto* s = new (std::nothrow) HGlobalStream(block, 0);
    if (!s) {
        Abandon(block, mem != nullptr);
        return E_OUTOFMEMORY;
    }
    *stream = s;
    return S_OK;
}

HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* mem)
{
    if (!mem) return E_INVALIDARG;
    *mem = nullptr;
    auto* s = dynamic_cast<HGlobalStream*>(stream);
    if (!s) return E_INVALIDARG;
    *mem = s->Handle();
    return S_OK;
}

HRESULT CreateILockBytesOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, ILockBytes** lockBytes)
{
    if (!lockBytes) return E_INVALIDARG;
    *lockBytes = nullptr;
    std::shared_ptr<SharedBlock> block;
    if (const HRESULT hr = MakeSharedBlock(mem, deleteOnRelease, &block); FAILED(hr)) return hr;
    auto* l = new (std::nothrow) HGlobalLockBytes(block);
    if (!l) {
        Abandon(block, mem != nullptr);
        return E_OUTOFMEMORY;
    }
    *lockBytes = l;
    return S_OK;
}

HRESULT GetHGlobalFromILockBytes(ILockBytes* lockBytes, HGLOBAL* mem)
{
    if (!mem) return E_INVALIDARG;
    *mem = nullptr;
    auto* l = dynamic_cast<HGlobalLockBytes*>(lockBytes);
    if (!l) return E_INVALIDARG;
    *mem = l->Handle();
    return S_OK;
}
