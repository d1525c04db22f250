// Below the product: data items with their texts, rotation records and 3-D
// models; their light-emitting objects with photometry, maintenance factors
// and lamp selections; and the lamp data of each object.
//
// Rows are read left to right, so every reader takes its columns in the
// order the database contract gives them, whether or not it uses them.
#include "Tools/VLTServerTools/failure_text.h"
#include "Tools/VLTServerTools/loader_support.h"
#include "Tools/VLTServerTools/product_loader.h"
#include "colour/spectrum_text.h"
#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/win/path.h"
#include "platform/win/text.h"
#include "storage/global_storage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <string>
#include <vector>

namespace {

// Stored query names; the data-item, light-emitting-object and lamp-data families are run through
// RunVersionedFamily with these as base names, the rest as single queries.
constexpr char16_t kDataItems[] = u"Get_Product_DataItems";
constexpr char16_t kDataItemUserProperties[] = u"Get_DataItem_UserProperties";
constexpr char16_t kDataItemRotation[] = u"Get_DataItem_Rotation";
constexpr char16_t kLightEmittingObjs[] = u"Get_DataItem_LightEmittingObjs";
constexpr char16_t kLeoMaintenance[] = u"Get_LightEmittingObj_MaintenanceFactors";
constexpr char16_t kLampSelection[] = u"Get_LightEmittingObj_LampSelectionData";
constexpr char16_t kLampDatas[] = u"Get_LightEmittingObj_LampDatas";
constexpr char16_t kLampTexts[] = u"Get_LampData_Text";
constexpr char16_t kLampMaintenance[] = u"Get_LampData_MaintenanceFactors";

// The highest version number of each family that the readers below know; which columns a row has
// depends on the version that ran.
constexpr LONG kDataItemVersions = 4;
constexpr LONG kLightEmittingObjVersions = 4;
constexpr LONG kLampDataVersions = 5;

// A photometry file name that would leave the photometric folder.
constexpr HRESULT kBadPhotometryName = HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME);

// Three doubles in x, y, z order; the column counter moves on by three.
TYX_VECTOR3 ReadVector(CReadQueryHelperBase& query)
{
    TYX_VECTOR3 v{};
    v.x = query.GetNextDouble();
    v.y = query.GetNextDouble();
    v.z = query.GetNextDouble();
    return v;
}

// Removes every lamp data the object holds, last first; after an import,
// only the database's own lamp rows are to remain.
void RemoveAllLampData(ILightEmittingObj* leo)
{
    // Nothing is removed when the count cannot be read.
    LONG count = 0;
    if (FAILED(leo->get_LampDataCount(&count))) return;
    // Going downward keeps every index still to be removed valid, since only higher ones are gone;
    // each removal's result is ignored.
    for (LONG i = count - 1; i >= 0; --i)
        leo->RemoveLampData(i);
}

// The photometric data text as the object takes it: its bytes in the ANSI
// code page, in a one-dimensional byte array.
HRESULT PhotometricDataVariant(const std::u16string& text, VARIANT* out)
{
    // WideCharToMultiByte takes an int length; the text goes with an explicit length, so no NUL is
    // counted or written.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    // The first call only measures; an empty text measures 0 and gives E_INVALIDARG, so the caller
    // converts only non-empty text.
    const int needed = WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return E_INVALIDARG;
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    const int written = WideCharToMultiByte(CP_ACP, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
    if (written <= 0) return E_INVALIDARG;
    CGlobalStorage block;
    // Only the bytes actually written go into the block that becomes the VARIANT.
    HRESULT hr = block.SetData(bytes.data(), static_cast<SIZE_T>(written));
    if (FAILED(hr)) return hr;
    return block.ToVariant(out);
}

// Sorting keeps each row's values together with its key.
template <std::size_t N> void SortRowsByFirst(std::vector<std::array<double, N>>& rows)
{
    // stable_sort keeps rows with equal keys in the order the database gave them: keys 2000, 1000,
    // 1000 come out as the two 1000 rows in read order, then 2000.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
}

template <std::size_t N>
std::vector<double> ColumnOf(const std::vector<std::array<double, N>>& rows, std::size_t column)
{
    // One column across all rows in row order: rows {1000, 0.9, ...} and {2000, 0.8, ...} give
    // {0.9, 0.8} for column 1.
    std::vector<double> values;
    values.reserve(rows.size());
    for (const auto& r : rows)
        values.push_back(r[column]);
    return values;
}

// Frees the texts of lamp-selection records on every way out.
struct LampSelectionRecords {
    // Each record's four BSTRs are owned here; SysFreeString ignores null, so records whose texts
    // were never set free cleanly. Copying is deleted so no text is freed twice.
    std::vector<TYX_LAMP_SELECTION> records;
    LampSelectionRecords() = default;
    LampSelectionRecords(const LampSelectionRecords&) = delete;
    LampSelectionRecords& operator=(const LampSelectionRecords&) = delete;
    ~LampSelectionRecords()
    {
        for (TYX_LAMP_SELECTION& r : records) {
            SysFreeString(r.text1);
            SysFreeString(r.text2);
            SysFreeString(r.text3);
            SysFreeString(r.text4);
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Data items

HRESULT CDatabaseLoader::LoadDataItems()
{
    // Items are added to the product, so without one nothing is queried.
    if (!m_product) return E_UNEXPECTED;
    try {
        CReadQueryHelperBase query(*m_database);
        const LONG language = m_language;
        LONG version = 0;
        bool row = false;
        // Every version is given the article id; version 1 also takes the language, since its rows
        // carry texts in that one language. version receives the one that ran, row whether a row
        // is current.
        HRESULT hr = vlt::RunVersionedFamily(
            query, kDataItems, kDataItemVersions,
            [this, language](CReadQueryHelperBase& q, LONG v) {
                HRESULT r = q.AddParameter(m_articleId);
                if (SUCCEEDED(r) && v == 1) r = q.AddParameter(language);
                return r;
            },
            &m_articleId, &version, &row);
        if (FAILED(hr)) return hr;

        // Version 1 rows have no language column; their texts go under the language of this load.
        const LANGID textLanguage = vlt::LanguageOf(m_language);
        // The body reads the current row; MoveNext then moves on and resets the column counter.
        for (; row; row = query.MoveNext()) {
            ComPtr<IDataItem2> item;
            // A new data item per row; failing to create one ends the whole load.
            if (FAILED(hr = vlt::CreateLuminaireObject(CLSID_DataItem, item))) return hr;

            // Columns: id, colour, size, rotation, position, type, 3-D shape, model name, then
            // those of the version. The id is kept for the child loads below.
            const LONG id = query.GetNextLong();
            item->put_ArticleID(id);
            item->put_Color(query.GetNextLong());
            TYX_VECTOR3 v = ReadVector(query);
            item->put_Size(&v);
            v = ReadVector(query);
            item->put_Rotation(&v);
            v = ReadVector(query);
            item->put_Position(&v);
            item->put_Type(query.GetNextLong());
            item->put_Shape3D(query.GetNextLong());
            const std::u16string modelName = query.GetNextString();
            std::u16string modelPath;
            // The model file is used only when a name and a model folder are both given and the
            // joined path exists; otherwise the item gets no 3-D model, without a failure.
            if (!modelName.empty() && !m_modelPath.empty()) {
                // A refused name gives an empty path, which never exists.
                std::u16string joined = vlt::JoinFolder(m_modelPath, modelName);
                if (vlt::PathExists(joined)) modelPath = std::move(joined);
            }
            // Version 1 has three texts where later versions have the two flags; the texts of
            // those versions come from LoadDataItemTexts.
            if (version == 1) {
                item->put_ArticleNo(textLanguage, vlt::NextText(query).Get());
                item->put_ArticleName(textLanguage, vlt::NextText(query).Get());
                item->put_Description(textLanguage, vlt::NextText(query).Get());
            } else {
                item->put_Rotatable(query.GetNextLong());
                item->put_IncludedInMeasurement(query.GetNextLong());
            }
            // Versions 3 and up add the placement of the 3-D model, version 4 also its name.
            if (version >= 3) {
                v = ReadVector(query);
                item->put_SizeM3D(&v);
                v = ReadVector(query);
                item->put_RotationM3D(&v);
                v = ReadVector(query);
                item->put_PositionM3D(&v);
            }
            if (version >= 4) item->put_M3DName(vlt::NextText(query).Get());

            // Only the light-emitting objects can fail the load; the results of the other child
            // loads and of LoadM3DFile are not looked at. An item is added to the product only
            // after all its children are in.
            LoadUserProperties(kDataItemUserProperties, item.Get(), id);
            LoadDataItemTexts(item.Get(), id);
            if (FAILED(hr = LoadLightEmittingObjs(item.Get(), id))) return hr;
            if (!modelPath.empty()) item->LoadM3DFile(vlt::ToBStr(modelPath).Get());
            LoadDataItemRotation(item.Get(), id);
            m_product->AddDataItem(item.Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadDataItemTexts(IDataItem2* dataItem, LONG dataItemId)
{
    if (!dataItem) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        int which = -1;
        // The first name that opens wins; index 0 is the newer query with the extra advertisement
        // column.
        HRESULT hr = vlt::OpenFirstOf(query, {u"Get_DataItem_Text2", u"Get_DataItem_Text"}, &which);
        if (FAILED(hr)) return hr;
        const bool newer = which == 0;
        if (FAILED(hr = vlt::ExecuteForOwner(query, dataItemId))) return hr;
        // The first MoveNext after Execute stays on the first row, so the loop sees every row.
        for (bool row = query.MoveNext(); row; row = query.MoveNext()) {
            // Per row: language, article number, article name, order number, description, then the
            // advertisement text in the newer query.
            const LANGID language = vlt::LanguageOf(query.GetNextLong());
            dataItem->put_ArticleNo(language, vlt::NextText(query).Get());
            dataItem->put_ArticleName(language, vlt::NextText(query).Get());
            dataItem->put_OrderNo(language, vlt::NextText(query).Get());
            dataItem->put_Description(language, vlt::NextText(query).Get());
            if (newer) dataItem->put_AdvertisementText(language, vlt::NextText(query).Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadDataItemRotation(IDataItem2* dataItem, LONG dataItemId)
{
    if (!dataItem) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        // Run with the data item id; the caller does not look at this load's result.
        if (const HRESULT hr = vlt::RunForOwner(query, kDataItemRotation, dataItemId); FAILED(hr)) return hr;
        while (query.MoveNext()) {
            const LONG axis = query.GetNextLong();
            // Rows for an unknown axis are skipped with their columns unread; MoveNext resets the
            // counter, so the next row still reads from its first column.
            if (axis < 0 || axis > 2) continue;
            TYX_ROTATION_AXIS record{};
            record.flag = 1;
            // As many doubles as the record holds, in column order.
            for (double& value : record.values)
                value = query.GetNextDouble();
            switch (axis) {
            case 0:
                dataItem->put_RotationAxisX(&record);
                break;
            case 1:
                dataItem->put_RotationAxisY(&record);
                break;
            default:
                dataItem->put_RotationAxisZ(&record);
                break;
            }
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---------------------------------------------------------------------------
// Light-emitting objects

HRESULT CDatabaseLoader::LoadLightEmittingObjs(IDataItem2* dataItem, LONG dataItemId)
{
    if (!dataItem) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        LONG version = 0;
        bool row = false;
        // Every version takes the data item id alone.
        HRESULT hr = vlt::RunVersionedFamily(
            query, kLightEmittingObjs, kLightEmittingObjVersions,
            [dataItemId](CReadQueryHelperBase& q, LONG) { return q.AddParameter(dataItemId); }, nullptr, &version,
            &row);
        if (FAILED(hr)) return hr;

        for (; row; row = query.MoveNext()) {
            ComPtr<ILightEmittingObj4> leo;
            if (FAILED(hr = vlt::CreateLuminaireObject(CLSID_LightEmittingObj, leo))) return hr;

            // The row; the values of step 5 wait until the photometry is in,
            // which would otherwise overwrite them with those of the file.
            const LONG id = query.GetNextLong();
            // With the id above, every version's row opens with these 23 columns; only the extras
            // of versions 3 and 4 are set on the object before the photometry.
            const std::u16string name = query.GetNextString();
            const double ldcRotation = query.GetNextDouble();
            const double rotDist = query.GetNextDouble();
            const double rotMax = query.GetNextDouble();
            const double rotMin = query.GetNextDouble();
            const double tiltDist = query.GetNextDouble();
            const double tiltMax = query.GetNextDouble();
            const double tiltMin = query.GetNextDouble();
            const LONG shape2D = query.GetNextLong();
            TYX_VECTOR3 size = ReadVector(query);
            TYX_VECTOR3 rotation = ReadVector(query);
            TYX_VECTOR3 position = ReadVector(query);
            const double dimValue = query.GetNextDouble();
            const std::u16string photometryName = query.GetNextString();
            const LONG lumDistType = query.GetNextLong();
            const LONG emergency = query.GetNextLong();
            // Version 1 rows lack these; they stay 0 and empty, and the heights are then not
            // applied below.
            double heights[4] = {};
            double measureTilt = 0.0;
            std::u16string photometricData;
            if (version >= 2) {
                for (double& h : heights)
                    h = query.GetNextDouble();
                measureTilt = query.GetNextDouble();
                photometricData = query.GetNextString();
            }
            if (version >= 3) {
                leo->put_ExtraLongA(query.GetNextLong());
                leo->put_ExtraDouble(query.GetNextDouble());
            }
            if (version >= 4) {
                // Any non-zero value becomes TRUE.
                leo->put_ExtraFlag(query.GetNextLong() != 0 ? TRUE : FALSE);
                leo->put_ExtraLongB(query.GetNextLong());
            }

            // Photometry: the text column, else the file.
            ComPtr<IPhotometricObj> photometric;
            // Photometric data in the row wins over the file name, which then only becomes the URL
            // of the photometric object. Lamp data the photometry brought is removed, so only the
            // rows of LoadLampDatas remain.
            if (!photometricData.empty()) {
                com::Variant data;
                // A text that does not convert ends the whole load.
                if (FAILED(hr = PhotometricDataVariant(photometricData, &data))) return hr;
                leo->put_PhotometricData(data);
                RemoveAllLampData(leo.Get());
                leo->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
                if (photometric) photometric->put_URL(vlt::ToBStr(photometryName).Get());
            } else {
                // A failure here ends the load; its error object names the
                // object and the file.
                const std::u16string where = u"the light-emitting object " + Utf8ToUtf16(std::to_string(id)) +
                                             u" (\"" + name + u"\") of the database: ";
                // Without a photometric data folder the file is not read: it
                // is missing, whatever its name.
                if (m_ldcPath.empty() && !photometryName.empty())
                    return vlt::ReportFailure(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
                                              where + u"its photometry file \"" + photometryName +
                                                  u"\" is not read: no photometric data folder was given "
                                                  u"(bstrLDCPath is empty)");
                // An empty path means JoinFolder refused the name, being empty or leaving the
                // folder; it is reported as kBadPhotometryName.
                const std::u16string path = vlt::JoinFolder(m_ldcPath, photometryName);
                if (path.empty())
                    return vlt::ReportFailure(
                        kBadPhotometryName,
                        where + (photometryName.empty() ? u"it has neither photometric data nor a photometry file name"
                                                        : u"its photometry file name \"" + photometryName +
                                                              u"\" names no file inside the photometric data folder"));
                const com::BStr pathText = vlt::ToBStr(path);
                // Clears any older error object, so the one taken after a failed load is the load
                // call's own.
                SetErrorInfo(0, nullptr);
                // XML files load into a separate photometric object; any other file is read by the
                // object itself as Eulumdat.
                if (PathMatchSpecW(path.c_str(), u"*.xml")) {
                    if (FAILED(hr = vlt::CreateLuminaireObject(CLSID_PhotometricObj, photometric))) return hr;
                    hr = photometric->LoadFromFile(pathText.Get());
                } else {
                    hr = leo->LoadFromEulumdat(pathText.Get());
                }
                // Example of the text: the light-emitting object 12 ("Downlight") of the database:
                // the photometry file <path>: no such file.
                if (FAILED(hr))
                    return vlt::ReportFailure(
                        hr, where + vlt::WhyNoPhotometry(m_ldcPath, path, hr, vlt::TakeErrorDescription()));
                // The XML object is attached only once it has loaded; an Eulumdat load brings its
                // own lamp data, removed here, and its photometric object is fetched for the
                // measure tilt below.
                if (PathMatchSpecW(path.c_str(), u"*.xml")) {
                    photometric->put_MeasureTilt(measureTilt);
                    leo->put_PhotometricObj(photometric.Get());
                } else {
                    RemoveAllLampData(leo.Get());
                    leo->get_PhotometricObj(photometric.ReleaseAndGetAddressOf());
                }
            }

            // The row's values now replace whatever the photometry set.
            leo->put_Name(vlt::ToBStr(name).Get());
            leo->put_LDCRotation(ldcRotation);
            leo->put_RotDist(rotDist);
            leo->put_RotMax(rotMax);
            leo->put_RotMin(rotMin);
            leo->put_TiltDist(tiltDist);
            leo->put_TiltMax(tiltMax);
            leo->put_TiltMin(tiltMin);
            leo->put_Shape2D(shape2D);
            leo->put_Size(&size);
            leo->put_Rotation(&rotation);
            leo->put_Position(&position);
            leo->put_DimValue(dimValue);
            leo->put_LumDistType(lumDistType);
            if (version >= 2) {
                leo->put_HeightC0(heights[0]);
                leo->put_HeightC90(heights[1]);
                leo->put_HeightC180(heights[2]);
                leo->put_HeightC270(heights[3]);
                // Null when the object gave no photometric object.
                if (photometric) photometric->put_MeasureTilt(measureTilt);
            }

            // Failing lamp data ends the load; the results of the maintenance factors and the lamp
            // selection are ignored.
            if (FAILED(hr = LoadLampDatas(leo.Get(), id))) return hr;
            LoadLeoMaintenanceFactors(leo.Get(), id);
            LoadLampSelectionData(leo.Get(), id);
            // Emergency objects go in a separate list of the data item.
            if (emergency != 0)
                dataItem->AddEmergencyLightEmittingObj(leo.Get());
            else
                dataItem->AddLightEmittingObj(leo.Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadLeoMaintenanceFactors(ILightEmittingObj4* leo, LONG leoId)
{
    if (!leo) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        // A database without maintenance tables has nothing to add.
        if (FAILED(query.SetQuery(kLeoMaintenance))) return S_OK;
        // Once the query exists, a failed run does end with its result.
        if (const HRESULT hr = vlt::ExecuteForOwner(query, leoId); FAILED(hr)) return hr;
        // interval, then the factors of the environments 0 to 3
        std::vector<std::array<double, 5>> rows;
        for (bool row = query.MoveNext(); row; row = query.MoveNext()) {
            std::array<double, 5> r{};
            for (double& value : r)
                value = query.GetNextDouble();
            rows.push_back(r);
        }
        // With no rows the object's maintenance data is left as it is.
        if (rows.empty()) return S_OK;
        // Sorted by interval, so intervals ascend and each factor stays with its interval.
        SortRowsByFirst(rows);
        const LONG count = static_cast<LONG>(rows.size());
        std::vector<double> values = ColumnOf(rows, 0);
        // Example: rows (2000, 0.9, ...) and (1000, 0.95, ...) give intervals {1000, 2000} and
        // factors {0.95, 0.9} for environment 0; every environment gets the same count.
        leo->put_MaintenanceIntervals(count, values.data());
        for (LONG environment = 0; environment < 4; ++environment) {
            values = ColumnOf(rows, static_cast<std::size_t>(environment) + 1);
            leo->put_MaintenanceFactors(environment, count, values.data());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadLampSelectionData(ILightEmittingObj4* leo, LONG leoId)
{
    if (!leo) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        // Without a lamp-selection query there is nothing to set and the load goes on.
        if (FAILED(query.SetQuery(kLampSelection))) return S_OK;
        HRESULT hr = vlt::ExecuteForOwner(query, leoId);
        if (FAILED(hr)) return hr;
        LampSelectionRecords selection;
        for (bool row = query.MoveNext(); row; row = query.MoveNext()) {
            // Each text is owned by the list from the moment it is read.
            TYX_LAMP_SELECTION& r = selection.records.emplace_back(TYX_LAMP_SELECTION{});
            r.flag = 1;
            r.text1 = vlt::NextText(query).Detach();
            r.number = query.GetNextLong();
            r.text2 = vlt::NextText(query).Detach();
            r.text3 = vlt::NextText(query).Detach();
            r.text4 = vlt::NextText(query).Detach();
            r.value1 = query.GetNextDouble();
            r.value2 = query.GetNextDouble();
        }
        // Passed even with no rows, as a count of 0; the texts are freed when `selection` leaves
        // scope after the call.
        leo->put_LampSelectionData(static_cast<LONG>(selection.records.size()), selection.records.data());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---------------------------------------------------------------------------
// Lamp data

HRESULT CDatabaseLoader::LoadLampDatas(ILightEmittingObj4* leo, LONG leoId)
{
    if (!leo) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        const LONG language = m_language;
        LONG version = 0;
        bool row = false;
        HRESULT hr = vlt::RunVersionedFamily(
            query, kLampDatas, kLampDataVersions,
            [leoId, language](CReadQueryHelperBase& q, LONG v) {
                HRESULT r = q.AddParameter(leoId);
                if (FAILED(r)) return r;
                if (v == 1) return q.AddParameter(language);
                if (v <= 3) return q.AddParameter(u"*");
                return r;
            },
            &leoId, &version, &row);
        if (FAILED(hr)) return hr;

        const LANGID textLanguage = vlt::LanguageOf(m_language);
        for (; row; row = query.MoveNext()) {
            ComPtr<ILampData3> lamp;
            if (FAILED(hr = vlt::CreateLuminaireObject(CLSID_LampData, lamp))) return hr;

            // Kept for the flux: a row of 2 lamps with 1200 per lamp gives a total flux of 2400.
            const LONG noLamps = query.GetNextLong();
            lamp->put_NoLamps(noLamps);
            lamp->put_TotalLoad(query.GetNextDouble());
            // Versions up to 3 carry name and colour in the load's language between the numeric
            // columns; later versions do not have them in the row.
            if (version <= 3) lamp->put_Name(textLanguage, vlt::NextText(query).Get());
            lamp->put_LampLoad(query.GetNextDouble());
            lamp->put_TotalFlux(static_cast<double>(noLamps) * query.GetNextDouble());
            if (version <= 3) lamp->put_Color(textLanguage, vlt::NextText(query).Get());
            const std::u16string colorRendering = query.GetNextString();
            // An empty text gives 0; anything else goes through ColorRenderingGroupToRa.
            lamp->put_ColorIndex(colorRendering.empty() ? 0 : ColorRenderingGroupToRa(Utf16ToAnsi(colorRendering)));
            lamp->put_CorrectionFactor(query.GetNextDouble());
            lamp->put_ExtraLongC(3);
            if (version >= 2) {
                // The lamp id is read at its column place; LoadLampTexts runs its own query, so
                // this row's column counter is not disturbed, and its result is ignored.
                const LONG lampId = query.GetNextLong();
                LoadLampTexts(lamp.Get(), lampId);
                if (version >= 3) {
                    // Versions 3 and up add lifetime, two extras and the lamp's maintenance
                    // factors.
                    lamp->put_Lifetime(query.GetNextDouble());
                    lamp->put_ExtraLong(query.GetNextLong());
                    lamp->put_ExtraDouble(query.GetNextDouble());
                    LoadLampMaintenanceFactors(lamp.Get(), lampId);
                }
            }
            if (version >= 5) {
                const std::u16string label = query.GetNextString();
                const std::u16string spectrum = query.GetNextString();
                std::vector<LONG> wavelengths;
                std::vector<double> values;
                // The label is set only when the spectrum text parses, put_Spectrum takes it and
                // the object has ILampDataSpectrum; an empty spectrum leaves both unset.
                if (!spectrum.empty() && ParseSpectrumText(spectrum, wavelengths, values) &&
                    SUCCEEDED(
                        lamp->put_Spectrum(static_cast<LONG>(wavelengths.size()), wavelengths.data(), values.data()))) {
                    ComPtr<ILampDataSpectrum> side;
                    if (SUCCEEDED(lamp->QueryInterface(IID_ILampDataSpectrum, side.ReleaseAndGetVoidAddressOf())) &&
                        side)
                        side->put_SpectrumLabel(vlt::ToBStr(label).Get());
                }
            }
            leo->AddLampData(lamp.Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadLampTexts(ILampData3* lamp, LONG lampId)
{
    if (!lamp) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        // The caller does not look at this load's result.
        if (const HRESULT hr = vlt::RunForOwner(query, kLampTexts, lampId); FAILED(hr)) return hr;
        // Per row: language, name, colour.
        while (query.MoveNext()) {
            const LANGID language = vlt::LanguageOf(query.GetNextLong());
            lamp->put_Name(language, vlt::NextText(query).Get());
            lamp->put_Color(language, vlt::NextText(query).Get());
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CDatabaseLoader::LoadLampMaintenanceFactors(ILampData3* lamp, LONG lampId)
{
    if (!lamp) return E_POINTER;
    try {
        CReadQueryHelperBase query(*m_database);
        if (const HRESULT hr = vlt::RunForOwner(query, kLampMaintenance, lampId); FAILED(hr)) return hr;
        // burning time, lamp lumen maintenance factor, lamp survival factor
        std::vector<std::array<double, 3>> rows;
        while (query.MoveNext()) {
            std::array<double, 3> r{};
            for (double& value : r)
                value = query.GetNextDouble();
            rows.push_back(r);
        }
        // With no rows all three lists are still set, each with a count of 0.
        SortRowsByFirst(rows);
        const LONG count = static_cast<LONG>(rows.size());
        std::vector<double> values = ColumnOf(rows, 0);
        lamp->put_BurningTimes(count, values.data());
        values = ColumnOf(rows, 1);
        lamp->put_LampLumenMaintenanceFactors(count, values.data());
        values = ColumnOf(rows, 2);
        lamp->put_LampSurvivalFactors(count, values.data());
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---------------------------------------------------------------------------

LONG CDatabaseLoader::ColorRenderingGroupToRa(std::string_view text)
{
    // Quotes at either end are removed first, so a quoted 1A compares as 1A.
    while (!text.empty() && text.front() == '"')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '"')
        text.remove_suffix(1);

    // A leading decimal integer, read as strtol reads one (saturating).
    std::size_t i = 0;
    // The C-locale whitespace: space, and tab through carriage return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long number = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        number = number * 10 + (text[i] - '0');
        // Capped at INT32_MAX + 1 so "-2147483648" still negates to INT32_MIN, while larger
        // magnitudes clamp: "99999999999" gives INT32_MAX.
        if (number > static_cast<long long>(INT32_MAX) + 1) number = static_cast<long long>(INT32_MAX) + 1;
    }
    if (negative) number = -number;
    number = std::clamp<long long>(number, INT32_MIN, INT32_MAX);
    // A number of 20 or more is the Ra value itself: "85" gives 85, and so does "85 (warm)".
    if (number >= 20) return static_cast<LONG>(number);

    // The groups are tested before the switch, so "1A" gives 90 rather than the 80 of its leading
    // 1; the whole text must match, so " 1A" does not.
    if (text == "1A") return 90;
    if (text == "1B") return 80;
    if (text == "2A") return 70;
    if (text == "2B") return 60;

    // Bare group numbers: "3" gives 40 and "2C" gives 60 by its leading 2; no number, zero,
    // negatives and 5 to 19 give 0.
    switch (number) {
    case 1:
        return 80;
    case 2:
        return 60;
    case 3:
        return 40;
    case 4:
        return 20;
    default:
        return 0;
    }
}
