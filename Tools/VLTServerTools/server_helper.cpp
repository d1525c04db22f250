// CTYXServerHelper: the methods of ITYXServerHelper.
#include "Tools/VLTServerTools/server_helper.h"

#include <new>

#include "Tools/VLTServerTools/database.h"
#include "Tools/VLTServerTools/product_loader.h"
#include "platform/com/objbase.h"

namespace {

bool IsEmpty(BSTR text)
{
    return !text || SysStringLen(text) == 0;
}

// Hands an object out as IDispatch; the call's result is the method's.
HRESULT HandOut(IUnknown* object, IDispatch** out)
{
    return object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

// A new object of `clsid` into `held` (released first), handed out when
// `out` is given.
template <class I>
HRESULT CreateHeld(REFCLSID clsid, ComPtr<I>& held, IDispatch** out)
{
    held.Reset();
    const HRESULT hr = CoCreateInstance(clsid, nullptr, kTyxCreateContext, IidOf<I>, held.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    return out ? HandOut(held.Get(), out) : S_OK;
}

}  // namespace

CTYXServerHelper::~CTYXServerHelper()
{
    m_lampData.Reset();
    m_photometricObj.Reset();
    m_lightEmittingObj.Reset();
    m_dataItem.Reset();
    m_product.Reset();
}

void CTYXServerHelper::SetUpProduct(IUnknown* product)
{
    // A product without the set-up interface is used as it is.
    ComPtr<IProductSetup> setup;
    if (FAILED(product->QueryInterface(IID_IProductSetup, setup.ReleaseAndGetVoidAddressOf()))) return;
    LONG applied = 0;
    (void)setup->put_SetupFlags(8);
    (void)setup->ApplySetup(&applied);
}

HRESULT CTYXServerHelper::NewProduct()
{
    m_product.Reset();
    return CoCreateInstance(CLSID_Product, nullptr, kTyxCreateContext, IID_IProduct2,
                            m_product.ReleaseAndGetVoidAddressOf());
}

HRESULT CTYXServerHelper::CreateTYXFromDatabase(BSTR bstrConnectionString, LONG ArticleID, BSTR bstrLDCPath,
                                                BSTR bstrPicturePath, BSTR bstrModelPath, IDispatch** pVal)
{
    if (IsEmpty(bstrConnectionString)) return E_INVALIDARG;
    if (!pVal) return E_POINTER;
    try {
        // The loader goes before the database, whose destruction closes
        // the connection.
        CDatabaseBase database;
        HRESULT hr = database.Open(bstrConnectionString, 0);
        if (FAILED(hr)) return hr;
        CDatabaseLoader loader(database);
        if (!IsEmpty(bstrLDCPath)) loader.SetLdcPath(com::ViewOf(bstrLDCPath));
        if (!IsEmpty(bstrPicturePath)) loader.SetPicturePath(com::ViewOf(bstrPicturePath));
        if (!IsEmpty(bstrModelPath)) loader.SetModelPath(com::ViewOf(bstrModelPath));
        ComPtr<IProduct3> product;
        if (FAILED(hr = loader.LoadProductFromDatabase(ArticleID, 0, &product))) return hr;
        SetUpProduct(product.Get());
        return HandOut(product.Get(), pVal);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXServerHelper::CreateFromFile(BSTR bstrFilename, IDispatch** ppRet)
{
    if (IsEmpty(bstrFilename)) return E_INVALIDARG;
    HRESULT hr = NewProduct();
    if (FAILED(hr)) return hr;
    ComPtr<IPersistFile> file;
    if (FAILED(m_product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf()))) return E_FAIL;
    hr = file->Load(bstrFilename, STGM_SHARE_DENY_WRITE);
    if (FAILED(hr)) {
        m_product.Reset();
        if (ppRet) *ppRet = nullptr;
        return hr;
    }
    return ppRet ? HandOut(m_product.Get(), ppRet) : S_OK;
}

HRESULT CTYXServerHelper::CreateProduct(IDispatch** ppRet)
{
    const HRESULT hr = NewProduct();
    if (!ppRet || !m_product) return hr;
    SetUpProduct(m_product.Get());
    return HandOut(m_product.Get(), ppRet);
}

HRESULT CTYXServerHelper::CreateDataItem(IDispatch** ppRet)
{
    return CreateHeld(CLSID_DataItem, m_dataItem, ppRet);
}

HRESULT CTYXServerHelper::CreateLightEmittingObj(IDispatch** ppRet)
{
    return CreateHeld(CLSID_LightEmittingObj, m_lightEmittingObj, ppRet);
}

HRESULT CTYXServerHelper::CreatePhotometricObj(IDispatch** ppRet)
{
    return CreateHeld(CLSID_PhotometricObj, m_photometricObj, ppRet);
}

HRESULT CTYXServerHelper::CreateLampData(IDispatch** ppRet)
{
    return CreateHeld(CLSID_LampData, m_lampData, ppRet);
}

HRESULT CTYXServerHelper::AddDataItem()
{
    if (!m_product || !m_dataItem) return E_INVALIDARG;
    return m_product->AddDataItem(m_dataItem.Get());
}

HRESULT CTYXServerHelper::AddLightEmittingObj()
{
    if (!m_dataItem || !m_lightEmittingObj) return E_INVALIDARG;
    return m_dataItem->AddLightEmittingObj(m_lightEmittingObj.Get());
}

HRESULT CTYXServerHelper::AddEmergencyLightEmittingObj()
{
    if (!m_dataItem || !m_lightEmittingObj) return E_INVALIDARG;
    return m_dataItem->AddEmergencyLightEmittingObj(m_lightEmittingObj.Get());
}

HRESULT CTYXServerHelper::AddPhotometricObj()
{
    if (!m_lightEmittingObj || !m_photometricObj) return E_INVALIDARG;
    return m_lightEmittingObj->put_PhotometricObj(m_photometricObj.Get());
}

HRESULT CTYXServerHelper::AddLampData()
{
    if (!m_lightEmittingObj || !m_lampData) return E_INVALIDARG;
    return m_lightEmittingObj->AddLampData(m_lampData.Get());
}

HRESULT CTYXServerHelper::LoadPhotometricObjFromFile(BSTR bstrFilename)
{
    if (!m_photometricObj) return E_INVALIDARG;
    return m_photometricObj->LoadFromFile(bstrFilename);
}

HRESULT CTYXServerHelper::SaveTYX(BSTR bstrFilename)
{
    if (IsEmpty(bstrFilename) || !m_product) return E_INVALIDARG;
    ComPtr<IPersistFile> file;
    if (FAILED(m_product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf()))) return E_FAIL;
    return file->Save(bstrFilename, FALSE);
}

HRESULT CTYXServerHelper::get_Product(IDispatch** pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!m_product) return E_FAIL;
    return HandOut(m_product.Get(), pVal);
}

HRESULT CTYXServerHelper::put_Product(IDispatch* newVal)
{
    if (!newVal) return E_POINTER;
    m_product.Reset();
    return newVal->QueryInterface(IID_IProduct2, m_product.ReleaseAndGetVoidAddressOf());
}
