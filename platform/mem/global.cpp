#include "platform/mem/global.h"

#include "platform/mem/global_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {

struct Block {
    BYTE* data = nullptr; // never null: at least one byte is allocated
    SIZE_T size = 0;
    SIZE_T capacity = 0;
    UINT flags = 0; // GMEM_DISCARDABLE and GMEM_SHARE as given
    UINT locks = 0; // moveable blocks only
    bool moveable = false;
};

using BlockMap = std::map<HGLOBAL, Block>;

struct Registry {
    std::mutex mutex;
    // By handle: the data pointer of a fixed block, a made-up value for a
    // moveable one. std::map so that re-keying a node never allocates.
    BlockMap blocks;
    std::map<const void*, HGLOBAL> moveableByData;
    // Moveable handles are (id << 4) | 8: never 16-byte aligned, so never
    // the data pointer of a fixed block, and never reused.
    UINT_PTR nextId = 0x10000;
};

// Never destroyed, so that blocks freed from other objects' static
// destructors still find it.
Registry& Reg()
{
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry* registry = ::new (storage) Registry();
    return *registry;
}

constexpr UINT kReAllocFlags = GMEM_VALID_FLAGS | GMEM_MODIFY;
// Below this, shrinking keeps the allocation as it is.
constexpr SIZE_T kShrinkFloor = 4096;

HGLOBAL NewMoveableHandle(Registry& r)
{
    return reinterpret_cast<HGLOBAL>((r.nextId++ << 4) | 8u);
}

// Gives a block's data a new address; a fixed block's handle moves with it.
BlockMap::iterator MoveData(Registry& r, BlockMap::iterator it, BYTE* data)
{
    Block& b = it->second;
    if (data == b.data) return it;
    if (b.moveable) {
        auto node = r.moveableByData.extract(b.data);
        node.key() = data;
        r.moveableByData.insert(std::move(node));
        b.data = data;
        return it;
    }
    auto node = r.blocks.extract(it);
    node.key() = data;
    node.mapped().data = data;
    return r.blocks.insert(std::move(node)).position;
}

// Resizes the block at `it` under the lock; `it` follows the block and its
// handle afterwards goes to *handle. Returns the Win32 error, the block
// unchanged on failure.
DWORD Resize(Registry& r, BlockMap::iterator& it, SIZE_T bytes, UINT flags, HGLOBAL* handle)
{
    if (bytes > kGlobalMaxSize) return ERROR_NOT_ENOUGH_MEMORY;
    Block* b = &it->second;
    const bool mayMove = (flags & GMEM_MOVEABLE) || (b->moveable && b->locks == 0);
    if (bytes > b->capacity) {
        if (!mayMove) return ERROR_NOT_ENOUGH_MEMORY;
        // Streams grow a block a little at a time; room to spare keeps that linear.
        SIZE_T capacity = std::max(bytes, std::min(b->capacity + b->capacity / 2, kGlobalMaxSize));
        void* data = std::realloc(b->data, capacity);
        if (!data && capacity > bytes) {
            capacity = bytes;
            data = std::realloc(b->data, capacity);
        }
        if (!data) return ERROR_NOT_ENOUGH_MEMORY;
        it = MoveData(r, it, static_cast<BYTE*>(data));
        b = &it->second;
        b->capacity = capacity;
    } else if (mayMove && b->capacity > kShrinkFloor && bytes < b->capacity / 2) {
        const SIZE_T capacity = std::max<SIZE_T>(bytes, 1);
        if (void* data = std::realloc(b->data, capacity)) {
            it = MoveData(r, it, static_cast<BYTE*>(data));
            b = &it->second;
            b->capacity = capacity;
        }
    }
    if ((flags & GMEM_ZEROINIT) && bytes > b->size) std::memset(b->data + b->size, 0, bytes - b->size);
    b->size = bytes;
    *handle = it->first;
    return NO_ERROR;
}

// The registry, locked, and the live block of a handle in it.
struct LockedBlock {
    explicit LockedBlock(HGLOBAL mem) : r(Reg()), lock(r.mutex), it(r.blocks.find(mem)) {}
    // A stream's handle is read under the lock: a fixed block that another
    // clone moves changes it, and its old value may already name another block.
    explicit LockedBlock(const std::atomic<HGLOBAL>& handle)
        : r(Reg()), lock(r.mutex), it(r.blocks.find(handle.load()))
    {
    }
    explicit operator bool() const { return it != r.blocks.end(); }

    Registry& r;
    std::lock_guard<std::mutex> lock;
    BlockMap::iterator it;
};

// What a Global* call gives for a handle that is not a live block.
template <class T> T InvalidHandle(T result)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return result;
}

// Resizes a stream's block (zero-filled, free to move) and stores its handle.
bool ResizeStreamBlock(LockedBlock& found, SIZE_T bytes, std::atomic<HGLOBAL>& handle)
{
    HGLOBAL moved = nullptr;
    if (Resize(found.r, found.it, bytes, GMEM_MOVEABLE | GMEM_ZEROINIT, &moved) != NO_ERROR) return false;
    handle.store(moved);
    return true;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    if (flags & ~GMEM_VALID_FLAGS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes > kGlobalMaxSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const SIZE_T capacity = std::max<SIZE_T>(bytes, 1);
    void* data = (flags & GMEM_ZEROINIT) ? std::calloc(capacity, 1) : std::malloc(capacity);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block block;
    block.data = static_cast<BYTE*>(data);
    block.size = bytes;
    block.capacity = capacity;
    block.moveable = (flags & GMEM_MOVEABLE) != 0;
    block.flags = flags & (GMEM_DISCARDABLE | GMEM_SHARE);
    if (!block.moveable) block.flags &= ~GMEM_DISCARDABLE;

    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    try {
        HGLOBAL handle = block.moveable ? NewMoveableHandle(r) : data;
        if (block.moveable) r.moveableByData.emplace(data, handle);
        try {
            r.blocks.emplace(handle, block);
        } catch (...) {
            if (block.moveable) r.moveableByData.erase(data);
            throw;
        }
        return handle;
    } catch (const std::bad_alloc&) {
        std::free(data);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags)
{
    LockedBlock found(mem);
    if (!found) return InvalidHandle<HGLOBAL>(nullptr);
    Registry& r = found.r;
    auto& it = found.it;
    if (flags & ~kReAllocFlags) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Block& b = it->second;
    if (flags & GMEM_MODIFY) {
        if ((flags & GMEM_MOVEABLE) && !b.moveable) {
            const HGLOBAL handle = NewMoveableHandle(r);
            try {
                r.moveableByData.emplace(b.data, handle);
            } catch (const std::bad_alloc&) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            b.moveable = true;
            auto node = r.blocks.extract(it);
            node.key() = handle;
            it = r.blocks.insert(std::move(node)).position;
        }
        Block& m = it->second;
        if (m.moveable) m.flags = (m.flags & ~GMEM_DISCARDABLE) | (flags & GMEM_DISCARDABLE);
        return it->first;
    }
    HGLOBAL handle = nullptr;
    if (const DWORD err = Resize(r, it, bytes, flags, &handle)) {
        SetLastError(err);
        return nullptr;
    }
    return handle;
}

HGLOBAL GlobalFree(HGLOBAL mem)
{
    if (!mem) return nullptr;
    void* data = nullptr;
    {
        LockedBlock found(mem);
        if (!found) return InvalidHandle(mem);
        data = found.it->second.data;
        if (found.it->second.moveable) found.r.moveableByData.erase(data);
        found.r.blocks.erase(found.it);
    }
    std::free(data);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL mem)
{
    LockedBlock found(mem);
    if (!found) return InvalidHandle<LPVOID>(nullptr);
    Block& b = found.it->second;
    if (b.moveable && b.locks < 0xFFFFFFFFu) ++b.locks;
    return b.data;
}

BOOL GlobalUnlock(HGLOBAL mem)
{
    LockedBlock found(mem);
    if (!found) return InvalidHandle<BOOL>(FALSE);
    Block& b = found.it->second;
    if (!b.moveable) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    if (b.locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--b.locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem)
{
    LockedBlock found(mem);
    if (!found) return InvalidHandle<SIZE_T>(0);
    return found.it->second.size;
}

UINT GlobalFlags(HGLOBAL mem)
{
    LockedBlock found(mem);
    if (!found) return InvalidHandle<UINT>(GMEM_INVALID_HANDLE);
    const Block& b = found.it->second;
    return std::min<UINT>(b.locks, GMEM_LOCKCOUNT) | (b.flags & GMEM_DISCARDABLE);
}

HGLOBAL GlobalHandle(LPCVOID data)
{
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    HGLOBAL key = const_cast<LPVOID>(data);
    if (r.blocks.count(key)) return key;
    auto it = r.moveableByData.find(data);
    if (it != r.moveableByData.end()) return it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

SIZE_T GlobalLiveBlockCount()
{
    Registry& r = Reg();
    std::lock_guard lock(r.mutex);
    return r.blocks.size();
}

namespace globalmem {

HRESULT BlockSize(const std::atomic<HGLOBAL>& handle, ULONGLONG* size)
{
    LockedBlock found(handle);
    if (!found) return STG_E_INVALIDHANDLE;
    *size = found.it->second.size;
    return S_OK;
}

HRESULT BlockRead(const std::atomic<HGLOBAL>& handle, ULONGLONG offset, void* dst, ULONG cb, ULONG* done)
{
    *done = 0;
    LockedBlock found(handle);
    if (!found) return STG_E_INVALIDHANDLE;
    const Block& b = found.it->second;
    if (offset >= b.size) return S_OK;
    const auto n = static_cast<ULONG>(std::min<ULONGLONG>(cb, b.size - offset));
    if (n) std::memcpy(dst, b.data + offset, n);
    *done = n;
    return S_OK;
}

HRESULT BlockWrite(std::atomic<HGLOBAL>& handle, ULONGLONG offset, const void* src, ULONG cb, ULONG* done)
{
    *done = 0;
    LockedBlock found(handle);
    if (!found) return STG_E_INVALIDHANDLE;
    if (cb == 0) return S_OK;
    if (offset > kGlobalMaxSize || cb > kGlobalMaxSize - offset) return STG_E_MEDIUMFULL;
    const SIZE_T end = static_cast<SIZE_T>(offset) + cb;
    if (end > found.it->second.size && !ResizeStreamBlock(found, end, handle)) return STG_E_MEDIUMFULL;
    std::memcpy(found.it->second.data + offset, src, cb);
    *done = cb;
    return S_OK;
}

HRESULT BlockSetSize(std::atomic<HGLOBAL>& handle, ULONGLONG size)
{
    LockedBlock found(handle);
    if (!found) return STG_E_INVALIDHANDLE;
    if (size > kGlobalMaxSize) return STG_E_MEDIUMFULL;
    if (!ResizeStreamBlock(found, static_cast<SIZE_T>(size), handle)) return E_OUTOFMEMORY;
    return S_OK;
}

} // namespace globalmem
