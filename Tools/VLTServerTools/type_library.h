// The type library of the server, VLTSERVERTOOLSLib: the automation
// interface ITYXServerHelper with its dispatch identifiers, and the co-class
// TYXServerHelper.
#pragma once

#include "platform/com/oleauto.h"
#include "platform/com/typelib.h"

// {29350D7C-95BE-406D-950E-11F098FC47CA}
inline constexpr GUID LIBID_VLTSERVERTOOLSLib{
    0x29350D7C, 0x95BE, 0x406D, {0x95, 0x0E, 0x11, 0xF0, 0x98, 0xFC, 0x47, 0xCA}};
inline constexpr char16_t kVLTServerToolsLibId[] = u"{29350D7C-95BE-406D-950E-11F098FC47CA}";
inline constexpr WORD kVLTServerToolsLibMajor = 1;
inline constexpr WORD kVLTServerToolsLibMinor = 0;
inline constexpr LCID kVLTServerToolsLibLcid = 0x0409;

// {A672EAE0-5C10-428D-B179-3CEC78E5FCAF}
inline constexpr CLSID CLSID_TYXServerHelper{
    0xA672EAE0, 0x5C10, 0x428D, {0xB1, 0x79, 0x3C, 0xEC, 0x78, 0xE5, 0xFC, 0xAF}};

// The dual automation interface; its methods follow IDispatch's in the order
// of their DISPIDs 1 to 15.
struct ITYXServerHelper : IDispatch {
    // {3220AA2E-8992-4E59-8C0E-FEF65428716C}
    static constexpr IID kIid{0x3220AA2E, 0x8992, 0x4E59, {0x8C, 0x0E, 0xFE, 0xF6, 0x54, 0x28, 0x71, 0x6C}};

    virtual HRESULT CreateTYXFromDatabase(BSTR bstrConnectionString, LONG ArticleID, BSTR bstrLDCPath,
                                          BSTR bstrPicturePath, BSTR bstrModelPath, IDispatch** pVal) = 0;
    virtual HRESULT CreateFromFile(BSTR bstrFilename, IDispatch** ppRet) = 0;
    virtual HRESULT CreateProduct(IDispatch** ppRet) = 0;
    virtual HRESULT CreateDataItem(IDispatch** ppRet) = 0;
    virtual HRESULT CreateLightEmittingObj(IDispatch** ppRet) = 0;
    virtual HRESULT CreatePhotometricObj(IDispatch** ppRet) = 0;
    virtual HRESULT CreateLampData(IDispatch** ppRet) = 0;
    virtual HRESULT AddDataItem() = 0;
    virtual HRESULT AddLightEmittingObj() = 0;
    virtual HRESULT AddEmergencyLightEmittingObj() = 0;
    virtual HRESULT AddPhotometricObj() = 0;
    virtual HRESULT AddLampData() = 0;
    virtual HRESULT LoadPhotometricObjFromFile(BSTR bstrFilename) = 0;
    virtual HRESULT SaveTYX(BSTR bstrFilename) = 0;
    virtual HRESULT get_Product(IDispatch** pVal) = 0;
    virtual HRESULT put_Product(IDispatch* newVal) = 0;

protected:
    ~ITYXServerHelper() = default;
};
inline constexpr const IID& IID_ITYXServerHelper = ITYXServerHelper::kIid;

// The library's description (the module exports it for LoadTypeLib).
extern const com::TypeLibDescription kVLTServerToolsTypeLib;
