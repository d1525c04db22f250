// The loader of one article of a luminaire database into a Product: from the
// product the database stores whole (the stored query "Get_TYX"), else built
// from the database's product queries.
#pragma once

#include <string>
#include <string_view>

#include "Tools/VLTServerTools/database.h"
#include "luminaire/interfaces.h"
#include "platform/com/objidl.h"

class CDatabaseLoader {
public:
    // The database is not owned and must outlive the loader.
    explicit CDatabaseLoader(CDatabaseBase& database);
    virtual ~CDatabaseLoader();
    CDatabaseLoader(const CDatabaseLoader&) = delete;
    CDatabaseLoader& operator=(const CDatabaseLoader&) = delete;

    // The folders that file names from the database are joined to.
    void SetPicturePath(std::u16string_view path);
    void SetLdcPath(std::u16string_view path);
    void SetModelPath(std::u16string_view path);
    const std::u16string& GetPicturePath() const { return m_picturePath; }
    const std::u16string& GetLdcPath() const { return m_ldcPath; }
    const std::u16string& GetModelPath() const { return m_modelPath; }

    // The stored product when the database has "Get_TYX", else the built one.
    // One reference for the caller in *product on success.
    HRESULT LoadProductFromDatabase(LONG article, LONG language, IProduct3** product);
    // Column 0 of the first "Get_TYX" row for the article, a compound file
    // as a byte array. 0x80070490 when there is no row, E_INVALIDARG when
    // the value is no byte array; these, and a value that is no compound
    // file or no product, leave an error object that says so.
    HRESULT LoadStoredTYX(LONG article, IProduct3** product);
    // The product stored in `storage`. Only a Product of this process's own
    // class table is recreated; another class gives luminaire::kTyxForeignClass.
    HRESULT LoadProductFromStorage(IStorage* storage, IProduct3** product);
    // The product from the database's product queries.
    HRESULT BuildProduct(LONG article, LONG language, IProduct3** product);

    // ---- The product level (product_loader.cpp) ----
    // Each reader runs one query family for the loader's product and answers
    // S_OK after the last row, or the first failure of finding the query,
    // binding its parameter or executing it.
    HRESULT LoadMountingTypes();
    HRESULT LoadPictures();
    HRESULT LoadUserPictures();
    HRESULT LoadProductTexts();
    // For a product ("Get_Product_UserProperties", the article) and for a
    // data item ("Get_DataItem_UserProperties", its identifier).
    HRESULT LoadUserProperties(LPCOLESTR queryName, IUnknown* object, LONG ownerId);

    // ---- Below the product (item_loader.cpp) ----
    HRESULT LoadDataItems();
    HRESULT LoadDataItemTexts(IDataItem2* dataItem, LONG dataItemId);
    HRESULT LoadDataItemRotation(IDataItem2* dataItem, LONG dataItemId);
    HRESULT LoadLightEmittingObjs(IDataItem2* dataItem, LONG dataItemId);
    HRESULT LoadLeoMaintenanceFactors(ILightEmittingObj4* leo, LONG leoId);
    HRESULT LoadLampSelectionData(ILightEmittingObj4* leo, LONG leoId);
    HRESULT LoadLampDatas(ILightEmittingObj4* leo, LONG leoId);
    HRESULT LoadLampTexts(ILampData3* lamp, LONG lampId);
    HRESULT LoadLampMaintenanceFactors(ILampData3* lamp, LONG lampId);
    // The colour rendering index a lamp row's colour rendering column stands
    // for: a number of 20 or more, a group ("1A" 90, "1B" 80, "2A" 70, "2B"
    // 60), or a group digit (1 80, 2 60, 3 40, 4 20); else 0.
    static LONG ColorRenderingGroupToRa(std::string_view text);

protected:
    // 0x80070490, with an error object naming the query that gave no row.
    HRESULT NoRow(std::u16string_view query, LONG article) const;

    CDatabaseBase* m_database;
    ComPtr<IProduct3> m_product;  // the product being built
    LONG m_articleId = 0;
    LONG m_language = 0;
    std::u16string m_picturePath;
    std::u16string m_ldcPath;
    std::u16string m_modelPath;
};
