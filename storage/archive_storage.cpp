// COM objects kept in an archive as the compound-file image they save
// themselves into.
#include "storage/archive.h"

#include "platform/com/objidl.h"
#include "platform/mem/global.h"
#include "platform/mem/hglobal_stream.h"

#include "platform/com/objbase.h"
#include "platform/stg/stg.h"

namespace {

// Turns a failed HRESULT into a CArchiveBaseException carrying the same code; success codes pass.
void Check(HRESULT hr)
{
    if (FAILED(hr)) throw CArchiveBaseException(hr);
}

} // namespace


// Returns E_POINTER for a null argument, and otherwise the first failing code of reading the class
// identifier, creating, loading and querying; *object is cleared first, so it is set only by the
// final QueryInterface.
HRESULT CreateObjectFromStorage(IStorage* storage, IUnknown** object)
{
    if (!storage || !object) return E_POINTER;
    *object = nullptr;
    CLSID clsid{};
    HRESULT hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    // Only classes of this process: the class identifier comes from the data.
    ComPtr<IPersistStorage> persist;
    hr = CoCreateInstanceFromProcessTable(clsid, nullptr, IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    hr = persist->Load(storage);
    if (FAILED(hr)) return hr;
    return persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}

// Builds a compound file in a fresh memory block, has the object save itself into it, then writes
// the whole block through WriteGlobal; each failing step throws its own code.
void CArchiveBase::WriteStorageObject(IUnknown* object)
{
    if (!object) throw CArchiveBaseException(E_INVALIDARG);
    ComPtr<ILockBytes> bytes;
    Check(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes));
    ComPtr<IStorage> storage;
    Check(StgCreateDocfileOnILockBytes(bytes.Get(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                       &storage));
    ComPtr<IPersistStorage> persist;
    Check(object->QueryInterface(IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf()));
    Check(OleSave(persist.Get(), storage.Get(), FALSE));
    // The image must be complete in the block before it is copied out.
    Check(storage->Commit(STGC_DEFAULT));
    Check(bytes->Flush());
    HGLOBAL block = nullptr;
    Check(GetHGlobalFromILockBytes(bytes.Get(), &block));
    WriteGlobal(block);
}

// Reads the block WriteStorageObject wrote, opens it as a compound file and recreates the object;
// the caller gets a reference it must release.
void CArchiveBase::ReadStorageObject(IUnknown** object)
{
    if (!object) throw CArchiveBaseException(E_POINTER);
    HGLOBAL block = nullptr;
    ReadGlobal(block);
    ComPtr<ILockBytes> bytes;
    // With TRUE the lock-bytes object takes the block and frees it on its final release; until
    // that creation succeeds the block is still ours, so it is freed here.
    const HRESULT hr = CreateILockBytesOnHGlobal(block, TRUE, &bytes);
    if (FAILED(hr)) {
        GlobalFree(block);
        throw CArchiveBaseException(hr);
    }
    ComPtr<IStorage> storage;
    Check(StgOpenStorageOnILockBytes(bytes.Get(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr, 0,
                                     &storage));
    IUnknown* made = nullptr;
    Check(CreateObjectFromStorage(storage.Get(), &made));
    *object = made;
}
