/*
 * Moves one tree object between the clipboard and memory in its IPersistStorage form. Copying asks
 * the holder for its object, saves it as a compound file into a fresh global block (SaveToBlock)
 * and hands that block to the clipboard. Pasting copies the clipboard's block while the clipboard
 * is open (GetClipboardHandle), then loads the object read-only from that copy
 * (LoadFromClipboardHandle). OwnedBlock frees a block on every early return until Release passes
 * it on.
 */
#include "Tools/TYXEditor/shell/clipboard_transfer.h"

#include <cstring>

#include "Tools/TYXEditor/binding/holder.h"
#include "platform/com/objidl.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/stg/stg.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/wnd.h"

namespace {

HWND ClipboardOwner()
{
    // Null when there is no main window; OpenClipboard then ties the clipboard to no window.
    CWnd* main = AfxGetMainWnd();
    return main ? main->GetSafeHwnd() : nullptr;
}

// A block freed unless it was handed over.
class OwnedBlock {
public:
    explicit OwnedBlock(HGLOBAL block = nullptr) : block_(block) {}
    ~OwnedBlock()
    {
        if (block_) GlobalFree(block_);
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
    HGLOBAL Get() const { return block_; }
    void Reset(HGLOBAL block)
    {
        // Resetting to the block already held must not free it.
        if (block_ && block_ != block) GlobalFree(block_);
        block_ = block;
    }
    HGLOBAL Release()
    {
        HGLOBAL b = block_;
        block_ = nullptr;
        return b;
    }

private:
    HGLOBAL block_;
};

// The object's persistent form as a compound file on a new block.
HRESULT SaveToBlock(IUnknown* object, OwnedBlock& block)
{
    ComPtr<IPersistStorage> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf());
    // A success without an interface pointer is answered as E_NOINTERFACE.
    if (FAILED(hr) || !persist) return FAILED(hr) ? hr : E_NOINTERFACE;
    ComPtr<ILockBytes> bytes;
    // The block stays when the lock bytes go; it is ours until the clipboard
    // takes it.
    hr = CreateILockBytesOnHGlobal(nullptr, FALSE, bytes.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    {
        ComPtr<IStorage> storage;
        hr = StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                          storage.ReleaseAndGetAddressOf());
        HGLOBAL made = nullptr;
        // The block is taken before hr is checked, so after a failed docfile creation OwnedBlock
        // still frees it.
        GetHGlobalFromILockBytes(bytes.Get(), &made);
        block.Reset(made);
        if (FAILED(hr)) return hr;
        hr = persist->Save(storage.Get(), TRUE);
        // SaveCompleted with null tells the object that the save on the same storage has ended. It
        // runs only after a successful Save, and Commit runs only after both.
        if (SUCCEEDED(hr)) persist->SaveCompleted(nullptr);
        if (SUCCEEDED(hr)) hr = storage->Commit(STGC_DEFAULT);
        if (FAILED(hr)) return hr;
    }
    // The storage is released: the block holds the whole file.
    HGLOBAL handle = nullptr;
    hr = GetHGlobalFromILockBytes(bytes.Get(), &handle);
    if (FAILED(hr)) return hr;
    // The block handed on must be the one OwnedBlock holds; a different handle answers
    // E_UNEXPECTED.
    return handle == block.Get() ? S_OK : E_UNEXPECTED;
}

}  // namespace

HRESULT CopyObjectToClipboard(CTYXHolder* holder, UINT format)
{
    // Format 0 is refused before any work is done.
    if (!holder || format == 0) return E_INVALIDARG;
    ComPtr<IUnknown> object;
    HRESULT hr = holder->GetObject(object.ReleaseAndGetAddressOf());
    if (FAILED(hr) || !object) return FAILED(hr) ? hr : E_UNEXPECTED;
    OwnedBlock block;
    hr = SaveToBlock(object.Get(), block);
    if (FAILED(hr)) return hr;
    // On any failure from here on, the block is still owned and is freed along with OwnedBlock.
    if (!OpenClipboard(ClipboardOwner())) return E_FAIL;
    if (!EmptyClipboard()) {
        CloseClipboard();
        return E_FAIL;
    }
    if (!SetClipboardData(format, block.Get())) {
        CloseClipboard();
        return E_FAIL;
    }
    // The clipboard owns the block from here on.
    block.Release();
    return CloseClipboard() ? S_OK : E_FAIL;
}

HRESULT GetClipboardHandle(const UINT* format, HGLOBAL* handle)
{
    // The handle is nulled first, so every failure leaves it null. Without a handle, the call only
    // tests whether the format is present.
    if (handle) *handle = nullptr;
    if (!format || *format == 0) return E_FAIL;
    if (!OpenClipboard(ClipboardOwner())) return E_FAIL;
    HRESULT hr = E_FAIL;
    if (HANDLE data = GetClipboardData(*format)) {
        hr = S_OK;
        if (handle) {
            // The clipboard's block may go once it is closed: copy it now.
            const auto source = static_cast<HGLOBAL>(data);
            // GlobalSize may exceed the size asked for at allocation, so the whole block is
            // copied.
            const SIZE_T size = GlobalSize(source);
            HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
            void* to = copy ? GlobalLock(copy) : nullptr;
            // The source is locked only after the copy is. If either lock fails, what was taken is
            // unlocked and freed, and the answer is E_OUTOFMEMORY.
            const void* from = to ? GlobalLock(source) : nullptr;
            if (from) {
                std::memcpy(to, from, size);
                GlobalUnlock(source);
                GlobalUnlock(copy);
                *handle = copy;
            } else {
                if (to) GlobalUnlock(copy);
                if (copy) GlobalFree(copy);
                hr = E_OUTOFMEMORY;
            }
        }
    }
    // Closed on every path that opened it, also when the format is missing.
    CloseClipboard();
    return hr;
}

HRESULT LoadFromClipboardFormat(IUnknown* object, const UINT* format)
{
    if (!object || !format || *format == 0) return E_INVALIDARG;
    HGLOBAL copy = nullptr;
    // Any answer but S_OK, E_OUTOFMEMORY included, becomes E_FAIL.
    if (GetClipboardHandle(format, &copy) != S_OK) return E_FAIL;
    // The copy is freed when this function returns, after the load has run.
    OwnedBlock block(copy);
    return LoadFromClipboardHandle(object, &copy);
}

HRESULT LoadFromClipboardHandle(IUnknown* object, const HGLOBAL* handle)
{
    if (!object || !handle || !*handle) return E_INVALIDARG;
    ComPtr<IPersistStorage> persist;
    HRESULT hr = object->QueryInterface(IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr) || !persist) return FAILED(hr) ? hr : E_NOINTERFACE;
    ComPtr<ILockBytes> bytes;
    // FALSE keeps the caller's block alive when the bytes are released.
    hr = CreateILockBytesOnHGlobal(*handle, FALSE, bytes.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IStorage> storage;
    // Opened read-only and exclusive; the block is never written.
    hr = StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                    storage.ReleaseAndGetAddressOf());
    // Bytes without the signature are answered as Windows answers them
    // ("already exists"); the user is told what it means.
    if (hr == STG_E_FILEALREADYEXISTS) return STG_E_INVALIDHEADER;
    if (FAILED(hr)) return hr;
    // Only an object of the expected class is loaded.
    CLSID stored{};
    CLSID expected{};
    // The class written in the file must equal the object's own class. A file with a different
    // class, or a failure to read either class, is refused as E_INVALIDARG.
    if (FAILED(ReadClassStg(storage.Get(), &stored)) || FAILED(persist->GetClassID(&expected)) ||
        !IsEqualGUID(stored, expected))
        return E_INVALIDARG;
    return persist->Load(storage.Get());
}
