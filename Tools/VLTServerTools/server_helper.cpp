// CTYXServerHelper: the methods of ITYXServerHelper.
#include "Tools/VLTServerTools/server_helper.h"

#include <new>

#include "Tools/VLTServerTools/database.h"
#include "Tools/VLTServerTools/failure_text.h"
#include "Tools/VLTServerTools/product_loader.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"

namespace {

using vlt::ReportFailure;

// A null BSTR counts as empty, the same as a zero-length one.
bool IsEmpty(BSTR text)
{
    return !text || SysStringLen(text) == 0;
}

// A held object an Add method needs: what it is and which methods make it.
struct Held {
    const char16_t* what;
    const char16_t* maker;
};
// Each constant names a held object and the methods that make one, for Lacking's message.
constexpr Held kProduct{u"product", u"CreateProduct or CreateFromFile"};
constexpr Held kDataItem{u"data item", u"CreateDataItem"};
constexpr Held kLightEmittingObj{u"light-emitting object", u"CreateLightEmittingObj"};
constexpr Held kPhotometricObj{u"photometric object", u"CreatePhotometricObj"};
constexpr Held kLampData{u"lamp data", u"CreateLampData"};

// E_INVALIDARG, telling which of its two held objects the method lacks.
HRESULT Lacking(const char16_t* method, const Held& first, const IUnknown* firstHeld, const Held& second,
                const IUnknown* secondHeld)
{
    try {
        std::u16string text = std::u16string(method) + u" needs the helper's " + first.what + u" and " + second.what;
        // The glue starts as "; it holds no " and becomes " and no " after the first missing
        // object. For example, AddDataItem with neither object gives "...; it holds no product yet
        // (CreateProduct or CreateFromFile makes one) and no data item yet (CreateDataItem makes
        // one)".
        const char16_t* glue = u"; it holds no ";
        for (const auto& [held, object] : {std::pair(first, firstHeld), std::pair(second, secondHeld)}) {
            // Objects the helper already holds are not mentioned.
            if (object) continue;
            text += std::u16string(glue) + held.what + u" yet (" + held.maker + u" makes one)";
            glue = u" and no ";
        }
        return ReportFailure(E_INVALIDARG, text);
    } catch (const std::bad_alloc&) {
        // If the text cannot be built, the caller still gets E_INVALIDARG, only without an error
        // object.
        return E_INVALIDARG;
    }
}

// Shared by SaveTYX and get_Product.
constexpr char16_t kNoProduct[] =
    u"the helper holds no product yet (CreateProduct or CreateFromFile makes one, a put of Product sets one)";

// Hands an object out as IDispatch; the call's result is the method's.
HRESULT HandOut(IUnknown* object, IDispatch** out)
{
    // A successful QueryInterface gives the caller its own reference; the helper keeps its
    // reference.
    return object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
}

// A new object of `clsid` into `held` (released first), handed out when
// `out` is given.
template <class I>
HRESULT CreateHeld(REFCLSID clsid, ComPtr<I>& held, IDispatch** out)
{
    // The slot is emptied before creation, so a failed creation leaves no object rather than the
    // old one.
    held.Reset();
    const HRESULT hr = CoCreateInstance(clsid, nullptr, kTyxCreateContext, IidOf<I>, held.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    // With no out pointer, the new object is only held.
    return out ? HandOut(held.Get(), out) : S_OK;
}

}  // namespace

CTYXServerHelper::~CTYXServerHelper()
{
    // Releases the held objects from the lowest level up to the product.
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
    // A product without IProductSetup is left as it is.
    if (FAILED(product->QueryInterface(IID_IProductSetup, setup.ReleaseAndGetVoidAddressOf()))) return;
    // The results of put_SetupFlags and ApplySetup are ignored, and `applied` is never read.
    LONG applied = 0;
    (void)setup->put_SetupFlags(8);
    (void)setup->ApplySetup(&applied);
}

HRESULT CTYXServerHelper::NewProduct()
{
    // After a failed creation the helper holds no product.
    m_product.Reset();
    return CoCreateInstance(CLSID_Product, nullptr, kTyxCreateContext, IID_IProduct2,
                            m_product.ReleaseAndGetVoidAddressOf());
}

HRESULT CTYXServerHelper::CreateTYXFromDatabase(BSTR bstrConnectionString, LONG ArticleID, BSTR bstrLDCPath,
                                                BSTR bstrPicturePath, BSTR bstrModelPath, IDispatch** pVal)
{
    // The connection string is checked before pVal, so an empty string with a null pVal gives
    // E_INVALIDARG.
    if (IsEmpty(bstrConnectionString))
        return ReportFailure(E_INVALIDARG, u"CreateTYXFromDatabase: bstrConnectionString is empty");
    if (!pVal) return E_POINTER;
    try {
        // The loader goes before the database, whose destruction closes
        // the connection.
        CDatabaseBase database;
        HRESULT hr = database.Open(bstrConnectionString, 0);
        if (FAILED(hr)) return ReportFailure(hr, vlt::WhyNoDatabase(com::ViewOf(bstrConnectionString), hr));
        CDatabaseLoader loader(database);
        // An empty path leaves that folder at the loader's default.
        if (!IsEmpty(bstrLDCPath)) loader.SetLdcPath(com::ViewOf(bstrLDCPath));
        if (!IsEmpty(bstrPicturePath)) loader.SetPicturePath(com::ViewOf(bstrPicturePath));
        if (!IsEmpty(bstrModelPath)) loader.SetModelPath(com::ViewOf(bstrModelPath));
        ComPtr<IProduct3> product;
        // The language is always 0.
        if (FAILED(hr = loader.LoadProductFromDatabase(ArticleID, 0, &product))) {
            const std::u16string why = vlt::WhyNotLoaded(database, hr);
            // When WhyNotLoaded has no text, hr is returned without a new error object, so
            // whatever error object the loader left stays in place.
            return why.empty() ? hr : ReportFailure(hr, why);
        }
        // The loaded product is handed out only; the helper's m_product is left unchanged.
        SetUpProduct(product.Get());
        return HandOut(product.Get(), pVal);
    } catch (const std::bad_alloc&) {
        // Unwinding destroys the loader and then the database, which closes the connection.
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXServerHelper::CreateFromFile(BSTR bstrFilename, IDispatch** ppRet)
{
    if (IsEmpty(bstrFilename)) return ReportFailure(E_INVALIDARG, u"CreateFromFile: bstrFilename is empty");
    // The previous product is released even when the load below fails.
    HRESULT hr = NewProduct();
    if (FAILED(hr)) return hr;
    ComPtr<IPersistFile> file;
    // This failure returns E_FAIL without an error object, and the new empty product stays held.
    if (FAILED(m_product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf()))) return E_FAIL;
    hr = file->Load(bstrFilename, STGM_SHARE_DENY_WRITE);
    if (FAILED(hr)) {
        // After a failed load the helper holds no product.
        m_product.Reset();
        if (ppRet) *ppRet = nullptr;
        return ReportFailure(hr, vlt::WhyNotATyxFile(com::ViewOf(bstrFilename), hr));
    }
    // Unlike CreateProduct and CreateTYXFromDatabase, a loaded file gets no SetUpProduct.
    return ppRet ? HandOut(m_product.Get(), ppRet) : S_OK;
}

HRESULT CTYXServerHelper::CreateProduct(IDispatch** ppRet)
{
    const HRESULT hr = NewProduct();
    // Without ppRet, the new product is held but not set up. A failed creation returns its own
    // result.
    if (!ppRet || !m_product) return hr;
    SetUpProduct(m_product.Get());
    return HandOut(m_product.Get(), ppRet);
}

HRESULT CTYXServerHelper::CreateDataItem(IDispatch** ppRet)
{
    // Each Create method replaces its slot. An Add does not clear a slot, so a held object stays
    // available for later Add calls.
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
    if (!m_product || !m_dataItem)
        return Lacking(u"AddDataItem", kProduct, m_product.Get(), kDataItem, m_dataItem.Get());
    return m_product->AddDataItem(m_dataItem.Get());
}

HRESULT CTYXServerHelper::AddLightEmittingObj()
{
    if (!m_dataItem || !m_lightEmittingObj)
        return Lacking(u"AddLightEmittingObj", kDataItem, m_dataItem.Get(), kLightEmittingObj,
                       m_lightEmittingObj.Get());
    return m_dataItem->AddLightEmittingObj(m_lightEmittingObj.Get());
}

HRESULT CTYXServerHelper::AddEmergencyLightEmittingObj()
{
    if (!m_dataItem || !m_lightEmittingObj)
        return Lacking(u"AddEmergencyLightEmittingObj", kDataItem, m_dataItem.Get(), kLightEmittingObj,
                       m_lightEmittingObj.Get());
    return m_dataItem->AddEmergencyLightEmittingObj(m_lightEmittingObj.Get());
}

HRESULT CTYXServerHelper::AddPhotometricObj()
{
    if (!m_lightEmittingObj || !m_photometricObj)
        return Lacking(u"AddPhotometricObj", kLightEmittingObj, m_lightEmittingObj.Get(), kPhotometricObj,
                       m_photometricObj.Get());
    // The photometric object is set as a property, so each call replaces the previous one rather
    // than adding another.
    return m_lightEmittingObj->put_PhotometricObj(m_photometricObj.Get());
}

HRESULT CTYXServerHelper::AddLampData()
{
    if (!m_lightEmittingObj || !m_lampData)
        return Lacking(u"AddLampData", kLightEmittingObj, m_lightEmittingObj.Get(), kLampData, m_lampData.Get());
    return m_lightEmittingObj->AddLampData(m_lampData.Get());
}

HRESULT CTYXServerHelper::LoadPhotometricObjFromFile(BSTR bstrFilename)
{
    if (!m_photometricObj)
        return ReportFailure(E_INVALIDARG, u"LoadPhotometricObjFromFile needs the helper's photometric object; it "
                                           u"holds none yet (CreatePhotometricObj makes one)");
    // The object's own error object says what is wrong with the file.
    return m_photometricObj->LoadFromFile(bstrFilename);
}

HRESULT CTYXServerHelper::SaveTYX(BSTR bstrFilename)
{
    if (IsEmpty(bstrFilename)) return ReportFailure(E_INVALIDARG, u"SaveTYX: bstrFilename is empty");
    if (!m_product) return ReportFailure(E_INVALIDARG, kNoProduct);
    ComPtr<IPersistFile> file;
    if (FAILED(m_product->QueryInterface(IID_IPersistFile, file.ReleaseAndGetVoidAddressOf()))) return E_FAIL;
    // FALSE keeps the product from taking bstrFilename as its current file.
    const HRESULT hr = file->Save(bstrFilename, FALSE);
    // On success, the Save result itself is returned.
    return FAILED(hr) ? ReportFailure(hr, vlt::WhyNotWritten(com::ViewOf(bstrFilename), hr)) : hr;
}

HRESULT CTYXServerHelper::get_Product(IDispatch** pVal)
{
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    if (!m_product) return ReportFailure(E_FAIL, kNoProduct);
    return HandOut(m_product.Get(), pVal);
}

HRESULT CTYXServerHelper::put_Product(IDispatch* newVal)
{
    // A null value is rejected before the held product is touched, so that product survives.
    if (!newVal) return ReportFailure(E_POINTER, u"Product: the value is no object");
    // The old product is released before the query, so an object without IProduct2 leaves the
    // helper holding no product.
    m_product.Reset();
    const HRESULT hr = newVal->QueryInterface(IID_IProduct2, m_product.ReleaseAndGetVoidAddressOf());
    return FAILED(hr) ? ReportFailure(hr, u"Product: the object is no product") : hr;
}
