/*
 * Holds one global memory block and whether this object must free it. It fills the block from
 * bytes, a file, a stream or a one-dimensional byte SAFEARRAY, and writes it back to a file or a
 * variant. It also hands the block out as an IStream or a compound-file IStorage, and computes its
 * CRC-32. File and stream transfers share Serialize through an archive, and CatchArchiveCode turns
 * a thrown exception into the returned code. ByteArray keeps a SAFEARRAY's data access and
 * destruction balanced within a single call.
 */
#include "storage/global_storage.h"

#include <cstring>

#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"
#include "storage/archive.h"
#include "storage/compound_file_helpers.h"
#include "storage/crc32.h"
#include "storage/file_archive.h"
#include "storage/stream_archive.h"

namespace {

// A one-dimensional byte array owned for the length of a call.
class ByteArray {
public:
    ByteArray() = default;
    ~ByteArray()
    {
        // The array's data access is released before destruction, because SafeArrayDestroy refuses
        // an array that is still locked.
        if (m_data) SafeArrayUnaccessData(m_array);
        if (m_owned && m_array) SafeArrayDestroy(m_array);
    }
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    bool Create(ULONG count)
    {
        // The lower bound is 0 and count is the element count; a count of 0 yields an empty array.
        m_array = SafeArrayCreateVector(VT_UI1, 0, count);
        m_owned = true;
        return m_array != nullptr;
    }
    // Borrows a caller's array.
    void Attach(SAFEARRAY* array) { m_array = array; m_owned = false; }
    SAFEARRAY* Detach()
    {
        // Access is released before handing over, so the receiver gets an unlocked array that it
        // must destroy itself.
        Unaccess();
        SAFEARRAY* array = m_array;
        m_array = nullptr;
        m_owned = false;
        return array;
    }
    UINT Dimensions() const { return m_array ? SafeArrayGetDim(m_array) : 0; }
    // Upper minus lower bound plus one; -1 when the bounds cannot be read.
    LONGLONG Count() const
    {
        LONG lower = 0;
        LONG upper = 0;
        if (FAILED(SafeArrayGetLBound(m_array, 1, &lower)) || FAILED(SafeArrayGetUBound(m_array, 1, &upper)))
            return -1;
        // For example, bounds 0..9 give 10. The sum is taken in 64 bits so that extreme LONG
        // bounds cannot overflow.
        return static_cast<LONGLONG>(upper) - lower + 1;
    }
    HRESULT Access(void** data)
    {
        const HRESULT hr = SafeArrayAccessData(m_array, &m_data);
        *data = SUCCEEDED(hr) ? m_data : nullptr;
        // m_data is cleared on failure so that neither Unaccess nor the destructor unlocks an
        // array that was never locked.
        if (FAILED(hr)) m_data = nullptr;
        return hr;
    }
    void Unaccess()
    {
        if (m_data) SafeArrayUnaccessData(m_array);
        m_data = nullptr;
    }

private:
    SAFEARRAY* m_array = nullptr;
    void* m_data = nullptr;
    bool m_owned = false;
};

}  // namespace

CGlobalStorage::~CGlobalStorage() { Free(); }

void CGlobalStorage::Free()
{
    if (!m_block) return;
    // The block is unlocked once before it is freed. A block that is not owned is only forgotten,
    // never freed.
    GlobalUnlock(m_block);
    if (m_owned) GlobalFree(m_block);
    m_block = nullptr;
}

HRESULT CGlobalStorage::Allocate(SIZE_T n)
{
    // An existing block is kept whatever n is, which is why SetData checks the held block's size.
    if (!m_block) {
        // A block this storage makes is its own to free until handed over.
        m_block = GlobalAlloc(kGlobalStorageFlags, n);
        if (m_block) m_owned = true;
    }
    return m_block ? S_OK : E_OUTOFMEMORY;
}

HRESULT CGlobalStorage::SetData(const void* bytes, SIZE_T n)
{
    // A null pointer is accepted only for n == 0; that case still leaves a zero-size block
    // allocated.
    if (n && !bytes) return E_INVALIDARG;
    const HRESULT hr = Allocate(n);
    if (FAILED(hr)) return hr;
    // A held block too small for the bytes is refused, never overrun.
    if (GlobalSize(m_block) < n) return E_INVALIDARG;
    if (n == 0) return S_OK;
    void* data = GlobalLock(m_block);
    if (!data) return E_OUTOFMEMORY;
    std::memcpy(data, bytes, n);
    GlobalUnlock(m_block);
    return S_OK;
}

void CGlobalStorage::Attach(HGLOBAL block)
{
    // The previous block is released or forgotten, according to its ownership, before the new one
    // is stored.
    Free();
    m_block = block;
}

HGLOBAL CGlobalStorage::Detach()
{
    // The block goes to the caller, and nothing is unlocked or freed.
    HGLOBAL block = m_block;
    m_block = nullptr;
    return block;
}

LPVOID CGlobalStorage::Lock() { return m_block ? GlobalLock(m_block) : nullptr; }

void CGlobalStorage::Unlock()
{
    if (m_block) GlobalUnlock(m_block);
}

SIZE_T CGlobalStorage::GetSize() const { return m_block ? GlobalSize(m_block) : 0; }

HRESULT CGlobalStorage::CreateStream(IStream** stream, BOOL handOver)
{
    if (!stream) return E_POINTER;
    // Allocate(0) supplies an empty block when none is held, so the stream has memory to grow.
    if (FAILED(Allocate(0))) return E_OUTOFMEMORY;
    const HRESULT hr = CreateStreamOnHGlobal(m_block, handOver, stream);
    // With handOver the stream frees the block on its final release. This object keeps the handle
    // but stops owning it, so Free will only forget it.
    if (SUCCEEDED(hr)) m_owned = !handOver;
    return hr;
}

HRESULT CGlobalStorage::CreateStorage(IStorage** storage, BOOL handOver)
{
    if (!storage) return E_POINTER;
    if (FAILED(Allocate(0))) return E_OUTOFMEMORY;
    // The block changes hands only with a storage that will free it.
    const HRESULT hr = OpenStorageOnGlobal(handOver, m_block, storage);
    if (SUCCEEDED(hr)) m_owned = !handOver;
    return hr;
}

HRESULT CGlobalStorage::LoadFromFile(LPCWSTR path)
{
    return CatchArchiveCode([&] {
        CFileArchive archive(path, CArchiveBase::load, false);
        Serialize(archive);
        return S_OK;
    });
}

HRESULT CGlobalStorage::SaveToFile(LPCWSTR path)
{
    return CatchArchiveCode([&] {
        // Truncation makes the file end exactly at the block's bytes.
        CFileArchive archive(path, CArchiveBase::store, true);
        Serialize(archive);
        return S_OK;
    });
}

HRESULT CGlobalStorage::LoadFromStream(IStream* stream)
{
    if (!stream) return E_INVALIDARG;
    const HRESULT hr = CatchArchiveCode([&] {
        CStreamArchive archive(CArchiveBase::load, stream);
        Serialize(archive);
        return S_OK;
    });
    // The test compares against S_OK rather than using FAILED, since archive codes can be positive
    // Win32 errors. Any failed load discards the partial block.
    if (hr != S_OK) Free();
    return hr;
}

void CGlobalStorage::Serialize(CArchiveBase& archive)
{
    if (archive.IsLoading()) {
        // The whole archive length is read. The old block is freed first, so that Allocate makes a
        // new block of exactly n bytes.
        const DWORD n = archive.GetLength();
        Free();
        if (FAILED(Allocate(n))) throw CArchiveBaseException(E_OUTOFMEMORY);
        if (n == 0) return;
        void* data = GlobalLock(m_block);
        if (!data) throw CArchiveBaseException(E_OUTOFMEMORY);
        try {
            archive.Read(data, n);
        } catch (...) {
            GlobalUnlock(m_block);
            throw;
        }
        GlobalUnlock(m_block);
        return;
    }
    // With no block or an empty block nothing is written; a truncating file save then leaves an
    // empty file.
    if (!m_block) return;
    const SIZE_T n = GlobalSize(m_block);
    if (n == 0) return;
    // Archive counts are DWORD, so a block of 4 GiB or more is refused.
    if (n > 0xFFFFFFFFu) throw CArchiveBaseException(STG_E_MEDIUMFULL);
    const void* data = GlobalLock(m_block);
    if (!data) throw CArchiveBaseException(E_OUTOFMEMORY);
    try {
        archive.Write(data, static_cast<DWORD>(n));
    } catch (...) {
        GlobalUnlock(m_block);
        throw;
    }
    GlobalUnlock(m_block);
}

HRESULT CGlobalStorage::FromVariant(const VARIANT* variant)
{
    // Only VT_ARRAY | VT_UI1 with a non-null array is accepted.
    if (!variant || variant->vt != (VT_ARRAY | VT_UI1) || !variant->parray) return E_INVALIDARG;
    ByteArray array;
    // The array is borrowed, so the ByteArray destructor only unlocks it and never destroys the
    // caller's array.
    array.Attach(variant->parray);
    if (array.Dimensions() != 1) return E_INVALIDARG;
    Free();
    const LONGLONG count = array.Count();
    // The count is -1 when the bounds cannot be read.
    if (count < 0) return E_OUTOFMEMORY;
    void* data = nullptr;
    HRESULT hr = array.Access(&data);
    if (FAILED(hr)) {
        Free();
        return hr;
    }
    // After Free, SetData allocates exactly count bytes, so its size check passes; a 10-element
    // array gives a 10-byte block.
    hr = SetData(data, static_cast<SIZE_T>(count));
    if (FAILED(hr)) {
        Free();
        return hr;
    }
    array.Unaccess();
    return S_OK;
}

HRESULT CGlobalStorage::ToVariant(VARIANT* variant) const
{
    if (!variant) return E_POINTER;
    if (!m_block) return E_FAIL;
    const SIZE_T n = GlobalSize(m_block);
    if (n > 0xFFFFFFFFu) return E_FAIL;
    ByteArray array;
    if (!array.Create(static_cast<ULONG>(n))) return E_FAIL;
    if (n > 0) {
        void* target = nullptr;
        // On these early returns the ByteArray destructor destroys the array it created, and the
        // variant is left untouched.
        if (FAILED(array.Access(&target))) return E_FAIL;
        const void* source = GlobalLock(m_block);
        if (!source) return E_FAIL;
        std::memcpy(target, source, n);
        GlobalUnlock(m_block);
        array.Unaccess();
    }
    variant->vt = VT_ARRAY | VT_UI1;
    // The variant's previous contents are overwritten, not cleared, and it takes ownership of the
    // new array.
    variant->parray = array.Detach();
    return S_OK;
}

DWORD CGlobalStorage::GetCrc32() const
{
    // 0 is returned for no block, an empty block or a failed lock alike; it also equals the CRC of
    // no bytes.
    if (!m_block) return 0;
    const SIZE_T n = GlobalSize(m_block);
    if (n == 0) return 0;
    const void* data = GlobalLock(m_block);
    if (!data) return 0;
    const DWORD crc = Crc32(n, data);
    GlobalUnlock(m_block);
    return crc;
}
