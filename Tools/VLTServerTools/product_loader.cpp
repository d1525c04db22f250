// The choice between the stored and the built product, and the stored path.
#include "Tools/VLTServerTools/product_loader.h"

#include <new>

#include "luminaire/tyx_file.h"
#include "platform/com/objbase.h"
#include "platform/stg/stg.h"
#include "storage/global_storage.h"

namespace {

constexpr HRESULT kNoSuchRow = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);  // 0x80070490

}  // namespace

CDatabaseLoader::CDatabaseLoader(CDatabaseBase& database) : m_database(&database) {}

CDatabaseLoader::~CDatabaseLoader() = default;

void CDatabaseLoader::SetPicturePath(std::u16string_view path)
{
    m_picturePath.assign(path);
}

void CDatabaseLoader::SetLdcPath(std::u16string_view path)
{
    m_ldcPath.assign(path);
}

void CDatabaseLoader::SetModelPath(std::u16string_view path)
{
    m_modelPath.assign(path);
}

HRESULT CDatabaseLoader::LoadProductFromDatabase(LONG article, LONG language, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    bool stored = false;
    {
        ComPtr<_Command> command;
        stored = SUCCEEDED(m_database->GetStoredQuery(u"Get_TYX", &command));
    }
    return stored ? LoadStoredTYX(article, product) : BuildProduct(article, language, product);
}

HRESULT CDatabaseLoader::LoadStoredTYX(LONG article, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    try {
        CReadQueryHelperBase query(*m_database);
        HRESULT hr = query.SetQuery(u"Get_TYX");
        if (FAILED(hr)) return hr;
        if (FAILED(hr = query.AddParameter(article))) return hr;
        if (FAILED(hr = query.Execute())) return hr;
        if (!query.MoveNext()) return kNoSuchRow;
        com::Variant blob;
        if (FAILED(hr = query.GetField(0, &blob))) return hr;

        // The block outlives the compound file on it.
        CGlobalStorage block;
        if (FAILED(hr = block.FromVariant(&blob))) return hr;
        ComPtr<IStorage> storage;
        if (FAILED(hr = block.CreateStorage(&storage, FALSE))) return hr;
        return LoadProductFromStorage(storage.Get(), product);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadProductFromStorage(IStorage* storage, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    if (!storage) return E_INVALIDARG;
    CLSID clsid{};
    HRESULT hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    // The class comes from the data: only the kind asked for, and only from
    // the classes this process holds itself.
    if (clsid != CLSID_Product) return luminaire::kTyxForeignClass;
    ComPtr<IPersistStorage> persist;
    hr = CoCreateInstanceFromProcessTable(clsid, nullptr, IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    if (FAILED(hr = persist->Load(storage))) return hr;
    return persist->QueryInterface(IID_IProduct3, reinterpret_cast<void**>(product));
}

HRESULT CDatabaseLoader::BuildProduct(LONG, LONG, IProduct3** product)
{
    if (!product) return E_POINTER;
    *product = nullptr;
    // The product queries are read by the relational loader, which is not
    // part of this server yet.
    return E_NOTIMPL;
}
