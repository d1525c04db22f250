// Lock bytes that keep a whole file's contents in global memory and store
// them in the file in a processed form: ciphered (CIDEAProcessor) or
// compressed (CLzhProcessor). A compound file built on them works on the
// plain image in memory; the file on disk holds only the processed form.
//
// Opening reads and decodes the file at once. The file is written when the
// last reference goes, and only when something was written to the image
// since it was opened or created; it is written to a temporary file in the
// same folder and renamed over the target, so a failed save leaves the
// earlier file whole. Flush writes no file. The outcome of that final save
// can be followed through a LockBytesOutcome.
//
// Each object makes its processor when it is created or opened, so a
// ciphered object keeps the key of the password that was current then.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/objidl.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/win/errors.h"
#include "storage/idea.h"
#include "storage/lzh.h"

// What became of the file when the lock bytes went: S_FALSE while they
// live (or when there was nothing to write), else the save's result.
struct LockBytesOutcome {
    HRESULT result = S_FALSE;
    bool written = false;
};

namespace storage_detail {

// The file side, shared by both kinds (and by the editor's exports): the
// bytes land in the target through a temporary file beside it. `write` fills
// the stream on the temporary file; only when it and every file step succeed
// does the file take the target's place. A link is followed to the file it
// names; a folder, device, pipe or read-only file is never replaced
// (ERROR_ACCESS_DENIED); a missing folder gives ERROR_PATH_NOT_FOUND.
HRESULT ReadWholeFileStream(const std::u16string& path, BOOL readOnly, IStream** stream);
HRESULT WriteFileAtomically(const std::u16string& path, const std::function<HRESULT(IStream* out)>& write);

}  // namespace storage_detail

// Forwards the seven ILockBytes methods to an inner lock bytes object and
// notes whether anything was written through it.
class CForwardingLockBytes : public ILockBytes {
public:
    HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) override
    {
        return m_inner ? m_inner->ReadAt(offset, buffer, count, read) : E_UNEXPECTED;
    }
    HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) override
    {
        if (!m_inner) return E_UNEXPECTED;
        const HRESULT hr = m_inner->WriteAt(offset, buffer, count, written);
        if (SUCCEEDED(hr)) m_changed = true;
        return hr;
    }
    HRESULT Flush() override { return m_inner ? m_inner->Flush() : E_UNEXPECTED; }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        if (!m_inner) return E_UNEXPECTED;
        const HRESULT hr = m_inner->SetSize(size);
        if (SUCCEEDED(hr)) m_changed = true;
        return hr;
    }
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override
    {
        return m_inner ? m_inner->LockRegion(offset, count, type) : E_UNEXPECTED;
    }
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) override
    {
        return m_inner ? m_inner->UnlockRegion(offset, count, type) : E_UNEXPECTED;
    }
    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        return m_inner ? m_inner->Stat(stat, flags) : E_UNEXPECTED;
    }

protected:
    ComPtr<ILockBytes> m_inner;
    bool m_changed = false;
};

// The forwarding part of the processed lock bytes.
template <class P> class ILockBytesImpl : public CForwardingLockBytes {
};

template <class P> class CLockBytesImpl final : public com::ComObject<CLockBytesImpl<P>, ILockBytesImpl<P>> {
public:
    CLockBytesImpl() { com::ModuleLock(); }
    ~CLockBytesImpl() override
    {
        const HRESULT hr = SaveToFile();
        if (m_outcome) {
            m_outcome->result = hr;
            m_outcome->written = hr == S_OK;
        }
        this->m_inner.Reset();
        com::ModuleUnlock();
    }

    // A new object, held by *out.
    static HRESULT CreateInstance(ComPtr<CLockBytesImpl>& out)
    {
        try {
            out = CLockBytesImpl::Make();
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // An empty image for a new file at `path`.
    HRESULT InitNew(LPCWSTR path)
    {
        if (!path) return E_INVALIDARG;
        ComPtr<ILockBytes> inner;
        const HRESULT hr = CreateILockBytesOnHGlobal(nullptr, TRUE, inner.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        try {
            m_processor = std::make_unique<P>();
            m_path = path;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        this->m_inner = std::move(inner);
        m_readOnly = false;
        // A new file is written even when nothing reaches it.
        this->m_changed = true;
        return S_OK;
    }

    // Reads and decodes the file; the file is not held open afterwards.
    HRESULT Open(LPCWSTR path, BOOL readOnly)
    {
        if (!path) return E_INVALIDARG;
        try {
            auto processor = std::make_unique<P>();
            ComPtr<IStream> file;
            HRESULT hr = storage_detail::ReadWholeFileStream(path, readOnly, file.ReleaseAndGetAddressOf());
            if (FAILED(hr)) return hr;
            ComPtr<IStream> memory;
            hr = CreateStreamOnHGlobal(nullptr, FALSE, memory.ReleaseAndGetAddressOf());
            if (FAILED(hr)) return hr;
            hr = processor->Decode(file.Get(), memory.Get());
            file.Reset();
            HGLOBAL block = nullptr;
            const HRESULT blockHr = GetHGlobalFromStream(memory.Get(), &block);
            memory.Reset();
            if (FAILED(hr) || FAILED(blockHr)) {
                if (block) GlobalFree(block);
                return FAILED(hr) ? hr : blockHr;
            }
            ComPtr<ILockBytes> inner;
            hr = CreateILockBytesOnHGlobal(block, TRUE, inner.ReleaseAndGetAddressOf());
            if (FAILED(hr)) {
                GlobalFree(block);
                return hr;
            }
            m_processor = std::move(processor);
            m_path = path;
            this->m_inner = std::move(inner);
            m_readOnly = readOnly != FALSE;
            this->m_changed = false;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // Writes the processed image now when something changed (S_FALSE when
    // nothing had to be written). Run by the destructor.
    HRESULT SaveToFile()
    {
        if (m_readOnly || m_discarded || !this->m_changed || !this->m_inner || !m_processor) return S_FALSE;
        HGLOBAL block = nullptr;
        HRESULT hr = GetHGlobalFromILockBytes(this->m_inner.Get(), &block);
        if (FAILED(hr)) return hr;
        ComPtr<IStream> plain;
        hr = CreateStreamOnHGlobal(block, FALSE, plain.ReleaseAndGetAddressOf());
        if (FAILED(hr)) return hr;
        // The stream on the block is as long as the image (the block's size).
        // The image is encoded straight into the file: a second image in
        // memory would double what a large file costs.
        hr = storage_detail::WriteFileAtomically(
            m_path, [&](IStream* out) { return m_processor->Encode(plain.Get(), out); });
        if (SUCCEEDED(hr)) this->m_changed = false;
        return hr;
    }

    // The file is not written, whatever happened to the image (a create
    // that failed half-way).
    void Discard() { m_discarded = true; }
    // Follows the final save.
    void SetOutcome(std::shared_ptr<LockBytesOutcome> outcome) { m_outcome = std::move(outcome); }
    bool IsReadOnly() const { return m_readOnly; }
    const std::u16string& GetPath() const { return m_path; }

private:
    std::unique_ptr<P> m_processor;
    std::u16string m_path;
    bool m_readOnly = false;
    bool m_discarded = false;
    std::shared_ptr<LockBytesOutcome> m_outcome;
};

using CIdeaLockBytes = CLockBytesImpl<CIDEAProcessor>;
using CLzhLockBytes = CLockBytesImpl<CLzhProcessor>;
