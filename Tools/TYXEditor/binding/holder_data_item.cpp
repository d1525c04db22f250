// The DataItem holder: its cache, the member setters over the common
// protocols, its texts and user properties, and the two lists of
// light-emitting objects with the object's quirks on add and remove.
#include "Tools/TYXEditor/binding/holder_data_item.h"

#include <new>
#include <utility>

#include "Tools/TYXEditor/binding/text_xml.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

IMPLEMENT_DYNAMIC(CTYXHolderDataItem, CTYXHolder)

CTYXHolderDataItem::CTYXHolderDataItem()
    : texts_(std::make_unique<TextMap>(*this, kDataItemTextMembers)),
      userProps_(std::make_unique<CTYXUserProps<IDataItem>>(*this))
{
}

// Children, texts and properties go with their lists; the object with its
// reference.
CTYXHolderDataItem::~CTYXHolderDataItem() = default;

// ---------------------------------------------------------------------------
// Loading

void CTYXHolderDataItem::LoadList(LeoList& list, LONG count, HRESULT (IDataItem::*get)(LONG, ILightEmittingObj**),
                                  std::u16string_view xmlList, HRESULT& last)
{
    // Creates one holder per position reported by the object; a count of zero or less creates
    // none. `last` is overwritten by every child's load, so only the final position's result
    // survives. For example, with three children where child 1 fails and child 2 loads with S_OK,
    // `last` ends as S_OK.
    for (LONG i = 0; i < count; ++i) {
        // A child the object does not hand out still gets its (empty) holder:
        // holder i must stay the partner of the object's child i and of
        // validator i, and its failed load is the answer when it is the last.
        ComPtr<ILightEmittingObj> child;
        // A refused get drops anything the call may have stored, so the holder sees a null child
        // rather than a half-set pointer.
        if ((object_.Get()->*get)(i, child.ReleaseAndGetAddressOf()) != S_OK) child = nullptr;
        // Runs for every position, null children included, with the list's name, the element name,
        // the count and the position.
        binding::XmlLoadScope::AdoptChild(object_.Get(), xmlList, u"LightEmittingObj", count, i, child.Get());
        // The child holder keeps the object through its newest interface.
        ComPtr<ILightEmittingObj2> newest;
        IUnknown* given = child.Get();
        // Without ILightEmittingObj2, `given` stays the ILightEmittingObj pointer, or null.
        // `newest` lives until the end of the iteration, so the interface it holds stays
        // referenced through LoadFromObject.
        if (child && SUCCEEDED(child->QueryInterface(IID_ILightEmittingObj2, newest.ReleaseAndGetVoidAddressOf())) &&
            newest)
            given = newest.Get();
        // There is no try here, so a bad_alloc from this allocation or from push_back reaches
        // SetObject's catch. The local lists being built are then dropped with their holders.
        auto holder = std::make_unique<CTYXHolderLightEmittingObj>();
        last = holder->LoadFromObject(given);
        // Only the parent link is set during the load. Container, validator and observers come
        // later, when Init pairs the children with validators by position.
        holder->SetParent(this);
        list.push_back(std::move(holder));
    }
}

// Builds the cache, both child lists, the texts and the properties. Lists, texts and properties
// are built in locals and moved in only after all of them loaded. The answer is the M3DName read's
// result, replaced by the last child's load whenever the object has at least one child.
HRESULT CTYXHolderDataItem::SetObject(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    // Any interface pointer of an object that answers IDataItem is accepted; anything else gets
    // E_INVALIDARG before any state changes.
    ComPtr<IDataItem> item;
    if (FAILED(object->QueryInterface(IID_IDataItem, item.ReleaseAndGetVoidAddressOf())) || !item)
        return E_INVALIDARG;
    // Catches bad_alloc from the make_unique calls here and from LoadList's allocations alike.
    try {
        // Everything of an earlier object goes: children, texts and
        // properties are made anew for this one.
        auto texts = std::make_unique<TextMap>(*this, kDataItemTextMembers);
        auto props = std::make_unique<CTYXUserProps<IDataItem>>(*this);
        LeoList normal, emergency;

        // Set before the reads, because ReadValue, ReadString and LoadList all reach the object
        // through `object_`.
        object_ = item;
        // The data item writes its XML form once, for itself and its
        // light-emitting objects (or takes its element from the product's).
        binding::XmlLoadScope xml(object_.Get());
        // Both counts start at zero, so a refused count read loads no children of that list.
        LONG normalCount = 0, emergencyCount = 0;
        ReadValue(object_, &IDataItem::get_LightEmittingObjCount, normalCount);
        ReadValue(object_, &IDataItem::get_EmergencyLightEmittingObjCount, emergencyCount);
        // Records the counts as the object reported them during this load.
        loadedNormal_ = normalCount;
        loadedEmergency_ = emergencyCount;
        // ReadValue keeps the earlier cached value when a read is refused, so a refused number or
        // vector read leaves the previous object's value in place. ReadString clears its cache
        // first.
        ReadString(object_, &IDataItem::get_Manufacturer, manufacturer_);
        ReadValue(object_, &IDataItem::get_Shape3D, shape3D_);
        ReadValue(object_, &IDataItem::get_Type, type_);
        ReadValue(object_, &IDataItem::get_Color, color_);
        ReadValue(object_, &IDataItem::get_ArticleID, articleID_);
        ReadValue(object_, &IDataItem::get_Rotatable, rotatable_);
        ReadValue(object_, &IDataItem::get_IncludedInMeasurement, includedInMeasurement_);
        ReadValue(object_, &IDataItem::get_HasM3D, hasM3D_);
        ReadValue(object_, &IDataItem::get_Position, position_);
        ReadValue(object_, &IDataItem::get_Rotation, rotation_);
        ReadValue(object_, &IDataItem::get_Size, size_);
        ReadValue(object_, &IDataItem::get_PositionM3D, positionM3D_);
        ReadValue(object_, &IDataItem::get_RotationM3D, rotationM3D_);
        ReadValue(object_, &IDataItem::get_SizeM3D, sizeM3D_);
        // With no light-emitting objects at all, this read's result is what SetObject answers.
        HRESULT result = ReadString(object_, &IDataItem::get_M3DName, m3dName_);

        // Normal children load before emergency ones, both into `result`. For example, with 2
        // normal and 1 emergency child, the answer is the emergency child's load result.
        LoadList(normal, normalCount, &IDataItem::GetLightEmittingObj, u"LightEmittingObjs", result);
        LoadList(emergency, emergencyCount, &IDataItem::GetEmergencyLightEmittingObj, u"EmergencyLightEmittingObjs",
                 result);
        // The move assignments destroy the previous object's child holders here.
        normal_ = std::move(normal);
        emergency_ = std::move(emergency);

        // The results of both loads are not looked at; SetObject's answer does not depend on them.
        texts->LoadTexts(object_.Get());
        props->LoadUserProps(object_.Get());
        texts_ = std::move(texts);
        userProps_ = std::move(props);
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Hands out the IDataItem pointer as IUnknown, with one AddRef taken for the caller. Before any
// SetObject, `*object` is set to null and the answer is E_FAIL.
HRESULT CTYXHolderDataItem::QueryObject(IUnknown** object) const
{
    if (!object) return E_POINTER;
    *object = object_.Get();
    if (!*object) return E_FAIL;
    (*object)->AddRef();
    return S_OK;
}

HRESULT CTYXHolderDataItem::GetObject(IUnknown** object) const
{
    // Same answer as QueryObject, reference included.
    return QueryObject(object);
}

HRESULT CTYXHolderDataItem::ExportXml(const std::u16string& path)
{
    if (!object_) return E_FAIL;
    const com::BStr file(path);
    // A null BSTR counts as out of memory only when the path had text, so an empty path may reach
    // the object as a null BSTR.
    if (!file.Get() && !path.empty()) return E_OUTOFMEMORY;
    return object_->SaveToXmlFile(file.Get());
}

BOOL CTYXHolderDataItem::IsSameObject(IUnknown* object) const
{
    // Compares raw pointers: only the very pointer held as IDataItem matches. Another interface
    // pointer of the same object does not.
    return object && static_cast<IUnknown*>(object_.Get()) == object;
}

CTYXHolder* CTYXHolderDataItem::FindHolder(IUnknown* object)
{
    // Depth-first search that recurses through each child's FindHolder.
    return FindInTree(object);
}

// ---------------------------------------------------------------------------
// Members

HRESULT CTYXHolderDataItem::SetManufacturer(const std::u16string& text)
{
    // The manufacturer is cached and announced only when the put answers S_OK.
    return PutString(object_, &IDataItem::put_Manufacturer, manufacturer_, std::u16string_view(text),
                     kDataItemManufacturer);
}

// Worked through with a cached type 2 and a requested 5. If the object reads back 5, the new type
// is cached and announced. If it reads back 2, E_FAIL is answered and nothing is put. If it reads
// back 7 or the read fails, 2 is put back and E_FAIL is answered.
HRESULT CTYXHolderDataItem::SetType(LONG type)
{
    if (!object_) return E_FAIL;
    if (const HRESULT hr = object_->put_Type(type); hr != S_OK) return hr;
    // The object may take the put and keep its type: then nothing changed.
    // When it cannot tell, or holds a third type, it gets the cached one back
    // so that the page never shows another type than the object has.
    LONG now = -1;
    const bool read = object_->get_Type(&now) == S_OK;
    if (!read || now != type) {
        // The put-back's own result is ignored; the answer is E_FAIL either way.
        if (!read || now != type_) (void)object_->put_Type(type_);
        return E_FAIL;
    }
    // The cache changes, and observers hear of it, only after the object read back the requested
    // type.
    type_ = type;
    CTYXMemberUnit hint;
    hint.SetMask(kDataItemType);
    NotifyChange(hint);
    return S_OK;
}

HRESULT CTYXHolderDataItem::SetM3DName(const std::u16string& text)
{
    return PutString(object_, &IDataItem::put_M3DName, m3dName_, std::u16string_view(text), kDataItemType);
}

HRESULT CTYXHolderDataItem::SetArticleID(LONG id)
{
    // Like the other number setters, the value is cached and announced only on an S_OK put.
    return PutValue(object_, &IDataItem::put_ArticleID, articleID_, id, kDataItemArticleID);
}

HRESULT CTYXHolderDataItem::SetShape3D(LONG shape)
{
    return PutValue(object_, &IDataItem::put_Shape3D, shape3D_, shape, kDataItemShape3D);
}

HRESULT CTYXHolderDataItem::SetColor(LONG color)
{
    return PutValue(object_, &IDataItem::put_Color, color_, color, kDataItemColor);
}

// The flag is written and cached exactly as given, without being reduced to 0 or 1.
HRESULT CTYXHolderDataItem::SetRotatable(LONG flag)
{
    return PutValue(object_, &IDataItem::put_Rotatable, rotatable_, flag, kDataItemRotatable);
}

HRESULT CTYXHolderDataItem::SetIncludedInMeasurement(LONG flag)
{
    return PutValue(object_, &IDataItem::put_IncludedInMeasurement, includedInMeasurement_, flag,
                    kDataItemIncludedInMeasurement);
}

HRESULT CTYXHolderDataItem::SetM3DFile(const std::u16string& path)
{
    if (!object_) return E_FAIL;
    const com::BStr file(path);
    if (!file.Get() && !path.empty()) return E_OUTOFMEMORY;
    // A refused load leaves `hasM3D_` as it was and notifies nobody.
    if (const HRESULT hr = object_->LoadM3DFile(file.Get()); hr != S_OK) return hr;
    // The load succeeded, so the object has a model unless it says otherwise.
    LONG has = 1;
    if (object_->get_HasM3D(&has) != S_OK) has = 1;
    // Reduces the object's answer to 0 or 1; for example, 5 is cached as 1.
    hasM3D_ = has != 0 ? 1 : 0;
    CTYXMemberUnit hint;
    hint.SetMask(kDataItemM3DFile);
    NotifyChange(hint);
    return S_OK;
}

// Ties each vector member bit to the object's put method and to the holder's cache field.
// FindVector returns the first entry whose bit matches.
const CTYXHolderDataItem::VectorMember CTYXHolderDataItem::kVectorMembers[6] = {
    {kDataItemPosition, &IDataItem::put_Position, &CTYXHolderDataItem::position_},
    {kDataItemRotation, &IDataItem::put_Rotation, &CTYXHolderDataItem::rotation_},
    {kDataItemSize, &IDataItem::put_Size, &CTYXHolderDataItem::size_},
    {kDataItemPositionM3D, &IDataItem::put_PositionM3D, &CTYXHolderDataItem::positionM3D_},
    {kDataItemRotationM3D, &IDataItem::put_RotationM3D, &CTYXHolderDataItem::rotationM3D_},
    {kDataItemSizeM3D, &IDataItem::put_SizeM3D, &CTYXHolderDataItem::sizeM3D_},
};

// Linear search over the six entries; a bit that is not in the table gives null.
const CTYXHolderDataItem::VectorMember* CTYXHolderDataItem::FindVector(MemberBit member)
{
    for (const VectorMember& v : kVectorMembers)
        if (v.bit == member) return &v;
    return nullptr;
}

HRESULT CTYXHolderDataItem::SetVectorComponent(MemberBit member, AxisBit axis, double value)
{
    const VectorMember* v = FindVector(member);
    if (!v) return E_INVALIDARG;
    // `this->*(v->cache)` selects this holder's own cached vector. For example, kDataItemSize on
    // axis Y with value 2.0 and a cached {1,1,1} puts {1,2,1}. The hint carries the member bit
    // with the axis as its value.
    return PutVectorComponent(object_, v->put, this->*(v->cache), axis, value, member);
}

TYX_VECTOR3 CTYXHolderDataItem::GetVector(MemberBit member) const
{
    const VectorMember* v = FindVector(member);
    // A member that is not in the table answers a value-initialised vector.
    return v ? this->*(v->cache) : TYX_VECTOR3{};
}

// ---------------------------------------------------------------------------
// Texts

HRESULT CTYXHolderDataItem::LoadTexts()
{
    // `texts_` is made in the constructor and only ever replaced by a new map, so these calls do
    // not check it. Before SetObject they pass a null object.
    return texts_->LoadTexts(object_.Get());
}

HRESULT CTYXHolderDataItem::ReadTexts(CTextInDataItem& text) const
{
    return texts_->ReadTexts(object_.Get(), text);
}

void CTYXHolderDataItem::GetLanguages(std::vector<LANGID>& ids) const
{
    texts_->GetLanguages(ids);
}

CTextInDataItem* CTYXHolderDataItem::FindText(LANGID language) const
{
    return texts_->FindText(language);
}

HRESULT CTYXHolderDataItem::AddLanguage(std::unique_ptr<CTextInDataItem>& text)
{
    return texts_->AddLanguage(object_.Get(), text);
}

HRESULT CTYXHolderDataItem::SetText(int index, const std::u16string& text, LANGID language)
{
    return texts_->SetText(object_.Get(), index, text, language);
}

HRESULT CTYXHolderDataItem::SetDescription(const std::u16string& text, LANGID language)
{
    // The indices 0 to 4 used by these setters match the getters below.
    return SetText(0, text, language);
}

HRESULT CTYXHolderDataItem::SetArticleName(const std::u16string& text, LANGID language)
{
    return SetText(1, text, language);
}

HRESULT CTYXHolderDataItem::SetArticleNo(const std::u16string& text, LANGID language)
{
    return SetText(2, text, language);
}

HRESULT CTYXHolderDataItem::SetOrderNo(const std::u16string& text, LANGID language)
{
    return SetText(3, text, language);
}

HRESULT CTYXHolderDataItem::SetAdvertisementText(const std::u16string& text, LANGID language)
{
    return SetText(4, text, language);
}

std::u16string CTYXHolderDataItem::GetDescription(LANGID language) const
{
    // The getters answer from the text map's cache; the object is not asked.
    return texts_->GetText(0, language);
}

std::u16string CTYXHolderDataItem::GetArticleName(LANGID language) const
{
    return texts_->GetText(1, language);
}

std::u16string CTYXHolderDataItem::GetArticleNo(LANGID language) const
{
    return texts_->GetText(2, language);
}

std::u16string CTYXHolderDataItem::GetOrderNo(LANGID language) const
{
    return texts_->GetText(3, language);
}

std::u16string CTYXHolderDataItem::GetAdvertisementText(LANGID language) const
{
    return texts_->GetText(4, language);
}

// ---------------------------------------------------------------------------
// User properties

HRESULT CTYXHolderDataItem::LoadUserProps()
{
    // `userProps_` is likewise made in the constructor and only replaced by SetObject, so it is
    // not checked here.
    return userProps_->LoadUserProps(object_.Get());
}

HRESULT CTYXHolderDataItem::WriteUserProp(CUserPropObj* prop, LANGID language)
{
    return userProps_->WriteUserProp(object_.Get(), prop, language);
}

HRESULT CTYXHolderDataItem::WriteUserPropText(CUserPropObj* prop, LANGID language)
{
    return userProps_->WriteUserPropText(object_.Get(), prop, language);
}

BOOL CTYXHolderDataItem::HasUserProp(std::u16string_view name) const
{
    return userProps_->HasUserProp(name);
}

CUserPropObj* CTYXHolderDataItem::FindUserProp(std::u16string_view name) const
{
    return userProps_->FindUserProp(name);
}

int CTYXHolderDataItem::GetUserPropCount() const
{
    return userProps_->GetUserPropCount();
}

CUserPropObj* CTYXHolderDataItem::GetUserProp(int index) const
{
    return userProps_->GetUserProp(index);
}

int CTYXHolderDataItem::FindUserPropIndex(const CUserPropObj* prop) const
{
    return userProps_->FindUserPropIndex(prop);
}

HRESULT CTYXHolderDataItem::AddUserProp(std::unique_ptr<CUserPropObj>& prop, int at)
{
    return userProps_->AddUserProp(object_.Get(), prop, at);
}

HRESULT CTYXHolderDataItem::RemoveUserProp(CUserPropObj* prop, std::unique_ptr<CUserPropObj>* out, int* at)
{
    return userProps_->RemoveUserProp(object_.Get(), prop, out, at);
}

HRESULT CTYXHolderDataItem::AddUserPropText(std::unique_ptr<CTextInUserProp>& text, const std::u16string& name)
{
    return userProps_->AddUserPropText(object_.Get(), text, name);
}

HRESULT CTYXHolderDataItem::RemoveUserPropText(const CTextInUserProp* text, const std::u16string& name,
                                               std::unique_ptr<CTextInUserProp>* out)
{
    return userProps_->RemoveUserPropText(object_.Get(), text, name, out);
}

HRESULT CTYXHolderDataItem::SetUserPropDisplayName(const std::u16string& value, LANGID language,
                                                   const std::u16string& name)
{
    return userProps_->SetUserPropDisplayName(object_.Get(), value, language, name);
}

HRESULT CTYXHolderDataItem::SetUserPropText(const std::u16string& value, LANGID language, const std::u16string& name)
{
    return userProps_->SetUserPropText(object_.Get(), value, language, name);
}

void CTYXHolderDataItem::GetUserPropDisplayName(std::u16string& out, const std::u16string& name,
                                                LANGID language) const
{
    userProps_->GetUserPropDisplayName(out, name, language);
}

void CTYXHolderDataItem::GetUserPropText(std::u16string& out, const std::u16string& name, LANGID language) const
{
    userProps_->GetUserPropText(out, name, language);
}

// ---------------------------------------------------------------------------
// Light-emitting objects

int CTYXHolderDataItem::GetChildCount() const
{
    // Normal children come first, then emergency ones. For example, with 2 normal and 3 emergency
    // children, GetChild(3) is emergency child 1.
    return CountAcross(normal_, emergency_);
}

CTYXHolder* CTYXHolderDataItem::GetChild(int index) const
{
    return ChildAcross(index, normal_, emergency_);
}

CTYXHolderLightEmittingObj* CTYXHolderDataItem::GetLightEmittingObj(int index) const
{
    // The index counts within the normal list only; outside it the answer is null.
    return static_cast<CTYXHolderLightEmittingObj*>(ChildAcross(index, normal_));
}

CTYXHolderLightEmittingObj* CTYXHolderDataItem::GetEmergencyLightEmittingObj(int index) const
{
    return static_cast<CTYXHolderLightEmittingObj*>(ChildAcross(index, emergency_));
}

HRESULT CTYXHolderDataItem::AddChild(IUnknown* object)
{
    // The object must answer ILightEmittingObj2. It loads through the two-step LoadFromObject and
    // goes in through InsertLightEmittingObj without a position.
    return AddChildAs<CTYXHolderLightEmittingObj, ILightEmittingObj2>(
        object, [](CTYXHolderLightEmittingObj& holder, ILightEmittingObj2* child) { return holder.LoadFromObject(child); },
        [this](std::unique_ptr<CTYXHolder>& holder) { return InsertLightEmittingObj(holder); });
}

HRESULT CTYXHolderDataItem::InsertChildHolder(std::unique_ptr<CTYXHolder>& holder)
{
    // A holder of any other kind is refused and stays with the caller.
    if (!DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, holder.get())) return E_INVALIDARG;
    return InsertLightEmittingObj(holder);
}

HRESULT CTYXHolderDataItem::RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out)
{
    if (!DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, holder)) return E_INVALIDARG;
    return RemoveLightEmittingObj(holder, out);
}

void CTYXHolderDataItem::RestoreType(bool haveSaved, LONG saved) const
{
    if (!haveSaved || !object_) return;
    LONG now = saved;
    // A failed read, or a type that already matches, leaves the object alone. The put's result is
    // ignored.
    if (object_->get_Type(&now) == S_OK && now != saved) (void)object_->put_Type(saved);
}

HRESULT CTYXHolderDataItem::InsertLightEmittingObj(std::unique_ptr<CTYXHolder>& holder, LONG at)
{
    const auto* leo = DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, holder.get());
    // The type is read before the add, because the add itself may change it. The repair step, run
    // after the child's Init and before the announcement, puts it back.
    if (!leo || !object_) return E_INVALIDARG;
    // Adding a child may change the object's type; the user did not ask for that.
    LONG saved = -1;
    const bool haveSaved = object_->get_Type(&saved) == S_OK;
    CTYXChildSteps steps;
    steps.repair = [this, haveSaved, saved] { RestoreType(haveSaved, saved); };
    // The holder's own emergency flag picks the list, in the object and in the holder alike.
    const bool emergency = leo->GetIsEmergency() != 0;
    // Runs only for a position inside the list. An object without IDataItemInsert answers
    // E_NOINTERFACE, and InsertChildInto then appends the child with the plain add.
    steps.insertAt = [this, emergency](LONG index, IUnknown* child) {
        return InsertBySide(object_.Get(),
                            emergency ? &IDataItemInsert::InsertEmergencyLightEmittingObj
                                      : &IDataItemInsert::InsertLightEmittingObj,
                            index, child);
    };
    if (emergency)
        return InsertChildInto(emergency_, holder, object_, &IDataItem::AddEmergencyLightEmittingObj, steps, at);
    return InsertChildInto(normal_, holder, object_, &IDataItem::AddLightEmittingObj, steps, at);
}

// Retries a refused normal removal by padding the emergency list. For example, with 3 normal and 1
// emergency child, removing normal 2 first fails. Two temporary emergency objects are added until
// the emergency count reaches 3, normal 2 is removed, and the two extras are taken off again.
HRESULT CTYXHolderDataItem::RemoveNormalAt(LONG index)
{
    IDataItem* item = object_.Get();
    HRESULT hr = item->RemoveLightEmittingObj(index);
    if (hr != kDataItemInvalidIndex) return hr;
    // The object refuses to remove a normal child whose index has no
    // emergency child beside it: lend it temporary emergency objects for the
    // removal and take them back afterwards.
    LONG normal = -1;
    // Only an index inside the normal list is retried; anything else keeps the first answer.
    if (item->get_LightEmittingObjCount(&normal) != S_OK || index >= normal) return hr;
    LONG kept = 0;
    if (item->get_EmergencyLightEmittingObjCount(&kept) != S_OK) return hr;
    LONG count = kept;
    int lent = 0;
    // Stops early when creation or the add fails; the removal is still tried with whatever was
    // lent.
    while (count <= index) {
        ComPtr<ILightEmittingObj> temporary;
        if (FAILED(CoCreateInstance(CLSID_LightEmittingObj, nullptr, kTyxCreateContext, IID_ILightEmittingObj,
                                    temporary.ReleaseAndGetVoidAddressOf())) ||
            !temporary)
            break;
        if (item->AddEmergencyLightEmittingObj(temporary.Get()) != S_OK) break;
        ++lent;
        LONG now = -1;
        // A count that does not grow would keep this loop going for ever.
        if (item->get_EmergencyLightEmittingObjCount(&now) != S_OK || now <= count) break;
        count = now;
    }
    hr = item->RemoveLightEmittingObj(index);
    // Removes from the end of the emergency list, at most as many as were lent, and never below
    // the count the object had before the padding.
    for (int i = 0; i < lent; ++i) {
        LONG now = -1;
        if (item->get_EmergencyLightEmittingObjCount(&now) != S_OK || now <= kept) break;
        if (item->RemoveEmergencyLightEmittingObj(now - 1) != S_OK) break;
    }
    // The answer is the retried removal's, whether or not every temporary object came back out.
    return hr;
}

HRESULT CTYXHolderDataItem::RemoveLightEmittingObj(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at)
{
    const auto* leo = DYNAMIC_DOWNCAST(CTYXHolderLightEmittingObj, holder);
    if (!leo || !out || !object_) return E_INVALIDARG;
    LONG saved = -1;
    const bool haveSaved = object_->get_Type(&saved) == S_OK;
    CTYXChildSteps steps;
    steps.repair = [this, haveSaved, saved] { RestoreType(haveSaved, saved); };
    // Emergency children use the object's plain remove-by-index. `at`, when given, receives the
    // position the child had.
    if (leo->GetIsEmergency())
        return RemoveChildFrom(emergency_, holder, out, object_, &IDataItem::RemoveEmergencyLightEmittingObj,
                               &ILightEmittingObj::get_Index, steps, at);
    // Normal removals go through RemoveNormalAt, so the padding retry also applies to removals
    // made by the remove protocol.
    steps.removeAt = [this](LONG index) { return RemoveNormalAt(index); };
    return RemoveChildFrom(normal_, holder, out, object_, &IDataItem::RemoveLightEmittingObj,
                           &ILightEmittingObj::get_Index, steps, at);
}
