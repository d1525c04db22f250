// The DataItem: a part of the product with its geometry, texts, user
// properties, 3-D model and its normal and emergency light-emitting objects.
#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "platform/stg/stg.h"

namespace luminaire {

namespace {

// Accepts 0 or a single set bit up to 128, that is 1, 2, 4, … 128. v & (v - 1) clears the lowest
// set bit, so for 12 it gives 8 and 12 is refused.
bool IsShape3D(LONG v)
{
    return v == 0 || (v > 0 && v <= 128 && (v & (v - 1)) == 0);
}

// Sets each model's emergency flag before moving it into a new object, so every child matches the
// list it goes into. The models are left moved-from.
std::vector<ComPtr<LightEmittingObj>> MakeLeos(std::vector<LightEmittingObjModel>& models, bool emergency)
{
    std::vector<ComPtr<LightEmittingObj>> leos;
    leos.reserve(models.size());
    for (LightEmittingObjModel& m : models) {
        m.isEmergency = emergency ? 1 : 0;
        ComPtr<LightEmittingObj> leo = LightEmittingObj::Make();
        leo->Assign(std::move(m));
        leos.push_back(std::move(leo));
    }
    return leos;
}

}  // namespace

DataItem::~DataItem()
{
    // Children are reference-counted and can be held from outside, so they are detached here
    // rather than left pointing at a destroyed item.
    for (auto& leo : normal_) leo->parent = nullptr;
    for (auto& leo : emergency_) leo->parent = nullptr;
}

void* DataItem::QueryOtherInterface(REFIID riid) noexcept
{
    // Only kLuminaireObjectIid is answered here; any other id gets null.
    return riid == kLuminaireObjectIid ? GetUnknown() : nullptr;
}

DataItemModel DataItem::Snapshot() const
{
    // m_ holds no light-emitting models after Assign, so the snapshot rebuilds both lists from the
    // current children, normal first and then emergency.
    DataItemModel m = m_;
    m.lightEmitting.reserve(normal_.size());
    for (const auto& leo : normal_) m.lightEmitting.push_back(leo->Snapshot());
    m.emergency.reserve(emergency_.size());
    for (const auto& leo : emergency_) m.emergency.push_back(leo->Snapshot());
    return m;
}

void DataItem::Assign(DataItemModel model)
{
    // The new children are built before any member changes. If building fails, the item keeps its
    // old state.
    std::vector<ComPtr<LightEmittingObj>> normal = MakeLeos(model.lightEmitting, false);
    std::vector<ComPtr<LightEmittingObj>> emergency = MakeLeos(model.emergency, true);
    // The models now live in the children, so m_ keeps empty lists and Snapshot stays the only
    // source of them.
    model.lightEmitting.clear();
    model.emergency.clear();
    for (auto& leo : normal_) leo->parent = nullptr;
    for (auto& leo : emergency_) leo->parent = nullptr;
    m_ = std::move(model);
    normal_ = std::move(normal);
    emergency_ = std::move(emergency);
    // Each child's index is its position in its own list, so the emergency list also starts at 0.
    // Assign does not touch the dirty flag: Replace adds Touch, while Load clears the flag.
    for (auto* list : {&normal_, &emergency_})
        for (size_t i = 0; i < list->size(); ++i) {
            (*list)[i]->parent = this;
            (*list)[i]->index = static_cast<LONG>(i);
        }
}

bool DataItem::AnyDirty() const noexcept
{
    if (dirty_) return true;
    // The item counts as dirty if its own flag is set or any child of either list is dirty.
    for (const auto* list : {&normal_, &emergency_})
        for (const auto& leo : *list)
            if (leo->AnyDirty()) return true;
    return false;
}

void DataItem::ClearDirty() noexcept
{
    dirty_ = false;
    for (auto* list : {&normal_, &emergency_})
        for (auto& leo : *list) leo->ClearDirty();
}

HRESULT DataItem::Replace(DataItemModel model)
{
    // Unlike a bare Assign, which Load and CreateDataItem use, Replace marks the item dirty.
    return Guard([&] {
        Assign(std::move(model));
        Touch();
        return S_OK;
    });
}

// The last argument of each long property is its check on the new value v: Shape3D must pass
// IsShape3D, and Type must be 0 to 6.
TYX_LONG_PROP_(DataItem, Shape3D, shape3D, IsShape3D(v))
TYX_LONG_PROP_(DataItem, Type, type, v >= 0 && v <= 6)
TYX_VECTOR_PROP_(DataItem, Position, position, false)
TYX_VECTOR_PROP_(DataItem, Rotation, rotation, false)
TYX_VECTOR_PROP_(DataItem, Size, size, true)
TYX_TEXT_PROP_(DataItem, ArticleNo, articleNo)
TYX_TEXT_PROP_(DataItem, ArticleName, articleName)
TYX_LONG_PROP_(DataItem, ArticleID, articleID, true)
TYX_STRING_PROP_(DataItem, Manufacturer, manufacturer)
TYX_TEXT_PROP_(DataItem, Description, description)
TYX_TEXT_PROP_(DataItem, OrderNo, orderNo)
TYX_TEXT_PROP_(DataItem, AdvertisementText, advertisementText)
TYX_FLAG_PROP_(DataItem, Rotatable, rotatable)
TYX_FLAG_PROP_(DataItem, IncludedInMeasurement, includedInMeasurement)
TYX_VECTOR_PROP_(DataItem, PositionM3D, positionM3D, false)
TYX_VECTOR_PROP_(DataItem, RotationM3D, rotationM3D, false)
TYX_VECTOR_PROP_(DataItem, SizeM3D, sizeM3D, true)
TYX_STRING_PROP_(DataItem, M3DName, m3dName)

HRESULT DataItem::get_Color(LONG* value)
{
    return Out(static_cast<LONG>(m_.color), value);
}

HRESULT DataItem::put_Color(LONG value)
{
    // The value must fit in 24 bits, so 0x1000000 or any negative value is refused.
    if (value < 0 || value > 0xFFFFFF) return E_INVALIDARG;
    m_.color = static_cast<uint32_t>(value);
    Touch();
    return S_OK;
}

HRESULT DataItem::get_LightEmittingObjCount(LONG* count)
{
    return Out(static_cast<LONG>(normal_.size()), count);
}

HRESULT DataItem::get_EmergencyLightEmittingObjCount(LONG* count)
{
    return Out(static_cast<LONG>(emergency_.size()), count);
}

HRESULT DataItem::GetLeo(LONG index, bool emergency, ILightEmittingObj** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    // *object is cleared before the index check, so a caller never keeps a stale pointer on
    // failure. On success the caller gets its own AddRef'd reference.
    auto& list = emergency ? emergency_ : normal_;
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return E_INVALIDARG;
    *object = list[index].Get();
    (*object)->AddRef();
    return S_OK;
}

HRESULT DataItem::GetLightEmittingObj(LONG index, ILightEmittingObj** object)
{
    return GetLeo(index, false, object);
}

HRESULT DataItem::GetEmergencyLightEmittingObj(LONG index, ILightEmittingObj** object)
{
    return GetLeo(index, true, object);
}

HRESULT DataItem::InsertLeo(LONG index, ILightEmittingObj* object, bool emergency)
{
    auto& list = emergency ? emergency_ : normal_;
    // On success the new child sits at index, so it is flagged to match its list before the item
    // is marked dirty.
    const HRESULT hr = InsertChild<LightEmittingObj>(list, index, object, this);
    if (FAILED(hr)) return hr;
    list[index]->MarkEmergency(emergency);
    Touch();
    return S_OK;
}

HRESULT DataItem::AddLightEmittingObj(ILightEmittingObj* object)
{
    // Adding inserts at the current size, that is, at the end of the list.
    return InsertLeo(static_cast<LONG>(normal_.size()), object, false);
}

HRESULT DataItem::AddEmergencyLightEmittingObj(ILightEmittingObj* object)
{
    return InsertLeo(static_cast<LONG>(emergency_.size()), object, true);
}

HRESULT DataItem::InsertLightEmittingObj(LONG index, ILightEmittingObj* object)
{
    return InsertLeo(index, object, false);
}

HRESULT DataItem::InsertEmergencyLightEmittingObj(LONG index, ILightEmittingObj* object)
{
    return InsertLeo(index, object, true);
}

HRESULT DataItem::RemoveLeo(LONG index, bool emergency)
{
    const HRESULT hr = RemoveChild(emergency ? emergency_ : normal_, index);
    // The item is marked dirty only when a child was actually removed.
    if (SUCCEEDED(hr)) Touch();
    return hr;
}

HRESULT DataItem::RemoveLightEmittingObj(LONG index)
{
    return RemoveLeo(index, false);
}

HRESULT DataItem::RemoveEmergencyLightEmittingObj(LONG index)
{
    return RemoveLeo(index, true);
}

HRESULT DataItem::LoadFromEulumdat(BSTR path)
{
    return Guard([&] {
        const std::u16string file(com::ViewOf(path));
        // An empty path is refused before any file access.
        if (file.empty()) return E_INVALIDARG;
        std::string bytes;
        HRESULT hr = ReadFileBytes(file, bytes, kEulumdatFileLimit);
        if (FAILED(hr)) return hr;
        // Reading starts from a snapshot of the current item, so fields the file does not set keep
        // their values. A failed read is reported with its line and reason and leaves the item
        // unchanged.
        DataItemModel read = Snapshot();
        int line = 0;
        std::u16string why;
        hr = ReadEulumdatDataItem(bytes, read, &line, &why);
        if (FAILED(hr)) return ReportLoadFailure(hr, u"DataItem", file, LoadedFormat::Eulumdat, line, why);
        return Replace(std::move(read));
    });
}

HRESULT DataItem::LoadM3DFile(BSTR path)
{
    return Guard([&] {
        AttachedFile file;
        // m_.model3D is replaced only after the file was read successfully.
        const HRESULT hr = ReadAttachedFile(path, true, file);
        if (FAILED(hr)) return hr;
        m_.model3D = std::move(file);
        Touch();
        return S_OK;
    });
}

HRESULT DataItem::get_HasM3D(LONG* value)
{
    return Out<LONG>(m_.model3D ? 1 : 0, value);
}

HRESULT DataItem::get_Index(LONG* value)
{
    return Out(index, value);
}

HRESULT DataItem::SaveToXml(IXMLDOMDocument2* document, IXMLDOMNode* parentNode, IXMLDOMNode** node)
{
    // Both document and parent must be non-null. The XML is written from a snapshot, so the
    // children are included.
    if (!document || !parentNode) return E_POINTER;
    return Guard([&] { return AppendDataItemXml(document, parentNode, Snapshot(), node); });
}

HRESULT DataItem::SaveToXmlFile(BSTR path)
{
    // An empty path is refused before any work.
    if (com::ViewOf(path).empty()) return E_INVALIDARG;
    return Guard([&] { return SaveXmlFileReporting(u"DataItem", path, Snapshot()); });
}

HRESULT DataItem::SetUserPropertyText(BSTR name, LANGID language, BSTR display, BSTR text)
{
    return Guard([&] {
        // The set, insert and remove calls mark the item dirty only on success; reading a property
        // leaves the flag as it is.
        const HRESULT hr = luminaire::SetUserPropertyText(m_.userProperties, name, language, display, text);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT DataItem::InsertUserPropertyText(LONG index, BSTR name, LANGID language, BSTR display, BSTR text)
{
    return Guard([&] {
        const HRESULT hr = luminaire::InsertUserPropertyText(m_.userProperties, index, name, language, display, text);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT DataItem::RemoveUserPropertyText(BSTR name, LANGID language)
{
    return Guard([&] {
        const HRESULT hr = luminaire::RemoveUserPropertyText(m_.userProperties, name, language);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT DataItem::GetUserPropertyText(BSTR name, LANGID language, BSTR* display, BSTR* text)
{
    return Guard([&] { return luminaire::GetUserPropertyText(m_.userProperties, name, language, display, text); });
}

HRESULT DataItem::GetAxis(int axis, TYX_ROTATION_AXIS* value)
{
    if (!value) return E_POINTER;
    // axis is 0, 1 or 2, as passed by the X, Y and Z wrappers below.
    const RotationAxis& a = m_.rotationAxes[axis];
    value->flag = a.flag;
    for (int i = 0; i < 4; ++i) value->values[i] = a.values[i];
    return S_OK;
}

HRESULT DataItem::PutAxis(int axis, const TYX_ROTATION_AXIS* value)
{
    if (!value) return E_POINTER;
    // All four values are checked before anything is written, so one non-finite value leaves the
    // axis unchanged.
    for (double v : value->values)
        if (!IsFinite(v)) return E_INVALIDARG;
    RotationAxis& a = m_.rotationAxes[axis];
    a.flag = Flag(value->flag);
    for (int i = 0; i < 4; ++i) a.values[i] = value->values[i];
    Touch();
    return S_OK;
}

HRESULT DataItem::get_RotationAxisX(TYX_ROTATION_AXIS* value)
{
    return GetAxis(0, value);
}
HRESULT DataItem::put_RotationAxisX(TYX_ROTATION_AXIS* value)
{
    return PutAxis(0, value);
}
HRESULT DataItem::get_RotationAxisY(TYX_ROTATION_AXIS* value)
{
    return GetAxis(1, value);
}
HRESULT DataItem::put_RotationAxisY(TYX_ROTATION_AXIS* value)
{
    return PutAxis(1, value);
}
HRESULT DataItem::get_RotationAxisZ(TYX_ROTATION_AXIS* value)
{
    return GetAxis(2, value);
}
HRESULT DataItem::put_RotationAxisZ(TYX_ROTATION_AXIS* value)
{
    return PutAxis(2, value);
}

// IPersistStorage

HRESULT DataItem::GetClassID(CLSID* clsid)
{
    return Out(CLSID_DataItem, clsid);
}

HRESULT DataItem::IsDirty()
{
    // Per IPersistStorage, S_OK means there are unsaved changes in the item or any child, and
    // S_FALSE means there are none.
    return AnyDirty() ? S_OK : S_FALSE;
}

HRESULT DataItem::InitNew(IStorage* storage)
{
    return storage_.InitNew(storage);
}

HRESULT DataItem::Load(IStorage* storage)
{
    // storage_ must first allow loading. The data is then read into a fresh model and only
    // assigned on success, after which the item and all children are marked clean.
    if (HRESULT hr = storage_.CanLoad(storage); FAILED(hr)) return hr;
    return Guard([&] {
        DataItemModel read;
        const HRESULT hr = LoadDataItemFromStorage(storage, read);
        if (FAILED(hr)) return hr;
        Assign(std::move(read));
        storage_.Loaded();
        ClearDirty();
        return S_OK;
    });
}

HRESULT DataItem::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (HRESULT hr = storage_.CanSave(storage); FAILED(hr)) return hr;
    return Guard([&] {
        // The class id is written only if the data was saved. The storage is marked saved only if
        // both steps succeed, and the dirty flags are cleared only when sameAsLoad says it is the
        // item's own storage.
        HRESULT hr = SaveDataItemToStorage(storage, Snapshot());
        if (SUCCEEDED(hr)) hr = WriteClassStg(storage, CLSID_DataItem);
        if (FAILED(hr)) return hr;
        storage_.Saved();
        if (sameAsLoad) ClearDirty();
        return S_OK;
    });
}

HRESULT DataItem::SaveCompleted(IStorage* storage)
{
    return storage_.SaveCompleted(storage);
}

HRESULT DataItem::HandsOffStorage()
{
    return storage_.HandsOff();
}

HRESULT CreateDataItem(const DataItemModel& model, REFIID riid, void** object) noexcept
{
    // *object is cleared first so that it is null on any failure. Assign takes its model by value,
    // so the caller's model is copied.
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guard([&] {
        ComPtr<DataItem> p = DataItem::Make();
        p->Assign(model);
        // The local ComPtr releases its reference on return. Only a successful QueryInterface
        // leaves a reference in *object.
        return p->QueryInterface(riid, object);
    });
}

HRESULT SnapshotOf(IUnknown* object, DataItemModel& model) noexcept
{
    // If the object does not give a DataItem implementation, the call returns E_INVALIDARG and
    // leaves model untouched.
    DataItem* p = Implementation<DataItem>(object);
    if (!p) return E_INVALIDARG;
    return Guard([&] {
        model = p->Snapshot();
        return S_OK;
    });
}

}  // namespace luminaire
