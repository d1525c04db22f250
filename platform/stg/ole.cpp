// Class identifiers in storages and streams, and objects saved into and
// recreated from them.
#include "platform/com/objbase.h"
#include "platform/stg/stg.h"

#include <cstring>

namespace {

// Writes the 16-byte stored form: Data1, Data2 and Data3 least significant byte first, Data4 as
// is; Data1 0x11223344 becomes bytes 44 33 22 11.
void GuidToBytes(const GUID& g, BYTE* p)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(g.Data1 >> (8 * i));
    p[4] = static_cast<BYTE>(g.Data2);
    p[5] = static_cast<BYTE>(g.Data2 >> 8);
    p[6] = static_cast<BYTE>(g.Data3);
    p[7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(p + 8, g.Data4, 8);
}

// Inverse of GuidToBytes; p must hold 16 bytes.
GUID GuidFromBytes(const BYTE* p)
{
    GUID g{};
    g.Data1 = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
              (static_cast<DWORD>(p[3]) << 24);
    g.Data2 = static_cast<WORD>(p[4] | (p[5] << 8));
    g.Data3 = static_cast<WORD>(p[6] | (p[7] << 8));
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

} // namespace

HRESULT ReadClassStg(IStorage* storage, CLSID* clsid)
{
    if (!storage || !clsid) return E_INVALIDARG;
    STATSTG st{};
    // STATSTG carries the class; STATFLAG_NONAME avoids allocating a name that would then have to
    // be freed.
    if (HRESULT hr = storage->Stat(&st, STATFLAG_NONAME); FAILED(hr)) return hr;
    *clsid = st.clsid;
    return S_OK;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid)
{
    if (!storage) return E_INVALIDARG;
    return storage->SetClass(clsid);
}

HRESULT ReadClassStm(IStream* stream, CLSID* clsid)
{
    if (!stream || !clsid) return E_INVALIDARG;
    BYTE bytes[16];
    ULONG got = 0;
    if (HRESULT hr = stream->Read(bytes, sizeof bytes, &got); FAILED(hr)) return hr;
    // Fewer than 16 bytes, as at the end of the stream, is a read fault rather than a partial
    // class.
    if (got != sizeof bytes) return STG_E_READFAULT;
    *clsid = GuidFromBytes(bytes);
    return S_OK;
}

HRESULT WriteClassStm(IStream* stream, REFCLSID clsid)
{
    if (!stream) return E_INVALIDARG;
    BYTE bytes[16];
    GuidToBytes(clsid, bytes);
    ULONG put = 0;
    if (HRESULT hr = stream->Write(bytes, sizeof bytes, &put); FAILED(hr)) return hr;
    // A short write reports the medium as full.
    return put == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
}

// The class is written before the object saves, and the storage is committed only when both
// succeeded.
HRESULT OleSave(IPersistStorage* object, IStorage* storage, BOOL sameAsLoad)
{
    if (!object || !storage) return E_INVALIDARG;
    CLSID clsid{};
    if (HRESULT hr = object->GetClassID(&clsid); FAILED(hr)) return hr;
    if (HRESULT hr = WriteClassStg(storage, clsid); FAILED(hr)) return hr;
    if (HRESULT hr = object->Save(storage, sameAsLoad); FAILED(hr)) return hr;
    return storage->Commit(STGC_DEFAULT);
}

HRESULT OleLoad(IStorage* storage, REFIID riid, IUnknown*, LPVOID* object)
{
    // *object is cleared first so that every later failure leaves it null.
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!storage) return E_INVALIDARG;
    CLSID clsid{};
    if (HRESULT hr = ReadClassStg(storage, &clsid); FAILED(hr)) return hr;
    ComPtr<IPersistStorage> persist;
    if (HRESULT hr = CoCreateInstanceFromProcessTable(clsid, nullptr, IID_IPersistStorage,
                                                      persist.ReleaseAndGetVoidAddressOf());
        FAILED(hr))
        return hr;
    // Load reads the same storage the class came from; on failure the ComPtr releases the new
    // object.
    if (HRESULT hr = persist->Load(storage); FAILED(hr)) return hr;
    return persist->QueryInterface(riid, object);
}

HRESULT OleSaveToStream(IPersistStream* object, IStream* stream)
{
    if (!stream) return E_INVALIDARG;
    // No object: its place holds the null class, as Windows writes it.
    if (!object) return WriteClassStm(stream, CLSID_NULL);
    CLSID clsid{};
    if (HRESULT hr = object->GetClassID(&clsid); FAILED(hr)) return hr;
    if (HRESULT hr = WriteClassStm(stream, clsid); FAILED(hr)) return hr;
    // The object's data follows the class identifier directly at the stream's position; TRUE asks
    // the object to clear its dirty state.
    return object->Save(stream, TRUE);
}

HRESULT OleLoadFromStream(IStream* stream, REFIID riid, LPVOID* object)
{
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!stream) return E_INVALIDARG;
    CLSID clsid{};
    if (HRESULT hr = ReadClassStm(stream, &clsid); FAILED(hr)) return hr;
    ComPtr<IPersistStream> persist;
    if (HRESULT hr = CoCreateInstanceFromProcessTable(clsid, nullptr, IID_IPersistStream,
                                                      persist.ReleaseAndGetVoidAddressOf());
        FAILED(hr))
        return hr;
    // Load continues at the position just after the 16 class bytes.
    if (HRESULT hr = persist->Load(stream); FAILED(hr)) return hr;
    return persist->QueryInterface(riid, object);
}
