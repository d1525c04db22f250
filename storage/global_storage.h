// One block of movable global memory, moved between files, streams,
// archives, automation byte arrays and compound files built on it; and the
// standard CRC-32 of its bytes.
#pragma once

#include "platform/com/objidl.h"
#include "platform/com/oleauto.h"
#include "platform/win/types.h"

class CArchiveBase;

// Blocks are GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_SHARE.
inline constexpr UINT kGlobalStorageFlags = 0x2022;

class CGlobalStorage {
public:
    CGlobalStorage() = default;
    virtual ~CGlobalStorage();
    CGlobalStorage(const CGlobalStorage&) = delete;
    CGlobalStorage& operator=(const CGlobalStorage&) = delete;

    // Frees the block when it is owned; holds none afterwards.
    void Free();
    // A block of n bytes when none is held (a held block stays as it is).
    HRESULT Allocate(SIZE_T n);
    // Allocates n bytes when no block is held, then copies the bytes in; a
    // held block must have room for them (E_INVALIDARG otherwise).
    HRESULT SetData(const void* bytes, SIZE_T n);
    // Frees the held block as Free does and takes `block`; ownership stays
    // as it was.
    void Attach(HGLOBAL block);
    // Hands the block out; nothing is freed.
    HGLOBAL Detach();

    HGLOBAL GetHandle() const { return m_block; }
    bool IsOwned() const { return m_owned; }
    LPVOID Lock();
    void Unlock();
    SIZE_T GetSize() const;

    // A stream on the block (an empty block is made when none is held). With
    // handOver the stream frees the block on its release and this storage no
    // longer does.
    HRESULT CreateStream(IStream** stream, BOOL handOver);
    // The compound file in the block, or a new one in an empty block.
    HRESULT CreateStorage(IStorage** storage, BOOL handOver);

    // S_OK or the archive's code (a Win32 code such as 2 for a missing file
    // is positive).
    HRESULT LoadFromFile(LPCWSTR path);
    HRESULT SaveToFile(LPCWSTR path);
    // Reads the stream from its position to its end; on failure no block is
    // held.
    HRESULT LoadFromStream(IStream* stream);
    // The raw bytes, without a count; loading takes the archive's whole
    // remaining length. Throws the archive's exceptions.
    void Serialize(CArchiveBase& archive);

    // A one-dimensional VT_ARRAY | VT_UI1 in, the block out.
    HRESULT FromVariant(const VARIANT* variant);
    HRESULT ToVariant(VARIANT* variant) const;

    // CRC-32 of the block's bytes; 0 without a block.
    DWORD GetCrc32() const;

private:
    HGLOBAL m_block = nullptr;
    bool m_owned = true;
};
