// The automation object of the server: builds luminaire products from a
// database, from a file or piece by piece, and saves them as TYX files.
#pragma once

#include "Tools/VLTServerTools/type_library.h"
#include "luminaire/interfaces.h"
#include "platform/com/comobject.h"
#include "platform/com/typelib.h"

// IDispatch is served from the type library; QueryInterface answers
// IUnknown, IDispatch and ITYXServerHelper only. Not aggregatable.
class CTYXServerHelper final
    : public com::ComObject<CTYXServerHelper, com::TypeInfoDispatchImpl<ITYXServerHelper, kVLTServerToolsTypeLib>,
                            com::Alias<IDispatch, ITYXServerHelper>> {
public:
    CTYXServerHelper() = default;

    HRESULT CreateTYXFromDatabase(BSTR bstrConnectionString, LONG ArticleID, BSTR bstrLDCPath, BSTR bstrPicturePath,
                                  BSTR bstrModelPath, IDispatch** pVal) override;
    HRESULT CreateFromFile(BSTR bstrFilename, IDispatch** ppRet) override;
    HRESULT CreateProduct(IDispatch** ppRet) override;
    HRESULT CreateDataItem(IDispatch** ppRet) override;
    HRESULT CreateLightEmittingObj(IDispatch** ppRet) override;
    HRESULT CreatePhotometricObj(IDispatch** ppRet) override;
    HRESULT CreateLampData(IDispatch** ppRet) override;
    HRESULT AddDataItem() override;
    HRESULT AddLightEmittingObj() override;
    HRESULT AddEmergencyLightEmittingObj() override;
    HRESULT AddPhotometricObj() override;
    HRESULT AddLampData() override;
    HRESULT LoadPhotometricObjFromFile(BSTR bstrFilename) override;
    HRESULT SaveTYX(BSTR bstrFilename) override;
    HRESULT get_Product(IDispatch** pVal) override;
    HRESULT put_Product(IDispatch* newVal) override;

private:
    ~CTYXServerHelper() override;

    // Replaces the held product by a new one.
    HRESULT NewProduct();
    // The server's set-up of a new product (flags 8, then apply).
    static void SetUpProduct(IUnknown* product);

    ComPtr<IProduct2> m_product;
    ComPtr<IDataItem3> m_dataItem;
    ComPtr<ILightEmittingObj3> m_lightEmittingObj;
    ComPtr<IPhotometricObj> m_photometricObj;
    ComPtr<ILampData> m_lampData;
};
