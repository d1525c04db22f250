// The validator kinds: objects, child lists, names and the way each kind
// passes a change on. The checks themselves are in validate_rules.cpp.
#include "Tools/TYXEditor/binding/validate_kinds.h"

#include <charconv>
#include <utility>

#include "platform/ui/resources.h"
#include "platform/win/errors.h"

namespace {

// The same COM object, whatever interface each pointer is.
bool SameIdentity(IUnknown* a, IUnknown* b)
{
    // A null on either side never matches, so a validator that holds no object is never the same
    // as any child.
    if (!a || !b) return false;
    if (a == b) return true;
    ComPtr<IUnknown> ua;
    ComPtr<IUnknown> ub;
    // Both sides are asked for IUnknown and those pointers are compared, as COM identity requires;
    // a failed query on either side counts as two different objects.
    if (FAILED(a->QueryInterface(IID_IUnknown, ua.ReleaseAndGetVoidAddressOf())) ||
        FAILED(b->QueryInterface(IID_IUnknown, ub.ReleaseAndGetVoidAddressOf())))
        return false;
    return ua && ua == ub;
}

// Gives null for a null object or for one without I, so callers test the pointer rather than an
// HRESULT.
template <class I>
ComPtr<I> Ask(IUnknown* object)
{
    ComPtr<I> p;
    if (object && FAILED(object->QueryInterface(IidOf<I>, p.ReleaseAndGetVoidAddressOf()))) p = nullptr;
    return p;
}

// A count the object cannot tell counts as none.
template <class Object, class Getter>
LONG CountOf(Object* object, Getter getter)
{
    LONG count = 0;
    // `getter` is a member pointer such as &IProduct2::get_DataItemCount; a failed call or a
    // negative count gives 0, so the loops over it run zero times.
    if (!object || FAILED((object->*getter)(&count)) || count < 0) return 0;
    return count;
}

template <class Object>
LONG IndexOf(Object* object)
{
    // -1 means no place: DropAt ignores it and Enter appends at the end.
    LONG index = -1;
    if (!object || FAILED(object->get_Index(&index))) return -1;
    return index;
}

// Index 3 gives the loaded string followed by "(3)"; an unreadable index gives "(-1)".
void NameWithIndex(UINT id, LONG index, std::u16string& name)
{
    name = ui::LoadStringResource(id);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    name += u'(';
    // to_chars writes ASCII digits and a minus sign, so each char widens to char16_t unchanged.
    for (const char* c = digits; c != end; ++c) name += static_cast<char16_t>(*c);
    name += u')';
}

// The entry at `index` leaves the list when it wraps `child`.
void DropAt(CTYXValidatorList& list, LONG index, IUnknown* child)
{
    // An index out of range, -1 included, leaves the list as it is.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return;
    // When the entry at the index wraps another object, nothing is removed.
    if (list[static_cast<std::size_t>(index)]->IsSameObject(child))
        list.erase(list.begin() + index);
}

// The pointer does not own the validator; the list keeps it. Null for any index outside the list,
// which the GetChildAt methods pass on.
CTYXValidateObj* At(const CTYXValidatorList& list, int index)
{
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[static_cast<std::size_t>(index)].get()
                                                                        : nullptr;
}

// The validator of a child that entered its list at `index` (an undone
// removal puts it back in its place), else at the end.
CTYXValidateObj* Enter(CTYXValidatorList& list, LONG index, std::unique_ptr<CTYXValidateObj> validator)
{
    // The raw pointer is taken before the move empties `validator`; it stays valid while the list
    // holds the entry.
    CTYXValidateObj* raw = validator.get();
    // In a list of 2, index 1 inserts between the two entries, while index 2 or -1 appends.
    const bool inside = index >= 0 && static_cast<std::size_t>(index) < list.size();
    list.insert(inside ? list.begin() + index : list.end(), std::move(validator));
    return raw;
}

// A child validator that reports to `parent`, given its object.
template <class Kind, class I>
std::unique_ptr<Kind> MakeChild(CTYXValidateParent* parent, I* object)
{
    auto child = std::make_unique<Kind>();
    // The parent is set before SetObject, so the checks that SetObject runs already have it.
    child->SetParent(parent);
    (void)child->SetObject(object);
    return child;
}

std::unique_ptr<CTYXValidateLEO> MakeLightEmittingObj(CTYXValidateParent* parent, ILightEmittingObj* object,
                                                      bool emergency)
{
    // Without ILightEmittingObj2 the pointer is null and the validator is made without an object.
    ComPtr<ILightEmittingObj2> leo = Ask<ILightEmittingObj2>(object);
    auto child = MakeChild<CTYXValidateLEO>(parent, leo.Get());
    // The mark is set after SetObject, so the checks SetObject ran saw an unmarked validator.
    if (emergency) child->SetEmergency();
    return child;
}

// The hint a child's level change reruns the children check with.
void RerunChildrenCheck(CTYXValidateObj& validator)
{
    // Only the child-list bit is set, so OnObjectChanged reruns ChildrenCheck alone; no holder
    // sent this, hence the null sender and code 0.
    CTYXMemberUnit unit;
    unit.SetMask(kMemberChildList);
    validator.OnObjectChanged(nullptr, &unit, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// What the kinds share

template <class I>
CTYXValidateKindBase<I>::~CTYXValidateKindBase()
{
    ReleaseResults();
}

template <class I>
HRESULT CTYXValidateKindBase<I>::AttachObject(IUnknown* object)
{
    ComPtr<I> p = Ask<I>(object);
    // KeepObject is virtual, so a DataItem validator also rereads its cached type here.
    if (!p) return E_INVALIDARG;
    KeepObject(p.Get());
    return S_OK;
}

template <class I>
HRESULT CTYXValidateKindBase<I>::GetObject(IUnknown** object) const
{
    // The caller owns the added reference and must release it; a validator without an object
    // answers S_OK with null.
    if (!object) return E_POINTER;
    *object = object_.Get();
    if (*object) (*object)->AddRef();
    return S_OK;
}

template <class I>
BOOL CTYXValidateKindBase<I>::IsSameObject(IUnknown* object) const
{
    return SameIdentity(object_.Get(), object) ? TRUE : FALSE;
}

template <class I>
HRESULT CTYXValidateKindBase<I>::Init(IUnknown* object)
{
    ComPtr<I> p = Ask<I>(object);
    if (!p) return E_INVALIDARG;
    return SetObject(p.Get());
}

template <class I>
HRESULT CTYXValidateKindBase<I>::SetObject(I* object)
{
    // The object is kept first, because RebuildChildren and the checks read object_.
    if (!object) return E_INVALIDARG;
    KeepObject(object);
    RebuildChildren();
    return RunAllChecks();
}

template <class I>
void CTYXValidateKindBase<I>::KeepObject(I* object)
{
    // Assigning to the ComPtr adds a reference to the new object and releases the old one.
    object_ = object;
}

template <class I>
void CTYXValidateKindBase<I>::AnnounceChange()
{
    // A result of 1 means the level moved; only then is the parent told as well.
    if (RecomputeLevel() == 1) {
        NotifyObservers(nullptr, nullptr, kCodeLevelChanged);
        TellParent();
    } else {
        NotifyObservers(nullptr, nullptr, kCodeResultsChanged);
    }
}

template <class I>
void CTYXValidateKindBase<I>::TellParent()
{
    // The overrides in this file ignore the value behind this pointer.
    int reserved = 0;
    if (CTYXValidateParent* parent = GetParent()) parent->OnChildLevelChanged(&reserved);
}

// Together with the extern declarations in the header, these explicit instantiations compile the
// member definitions in this file only.
template class CTYXValidateKindBase<IProduct2>;
template class CTYXValidateKindBase<IDataItem3>;
template class CTYXValidateKindBase<ILightEmittingObj2>;
template class CTYXValidateKindBase<ILampData>;
template class CTYXValidateKindBase<IPhotometricObj>;
template class CTYXValidateKindBase<IUserDataItem>;

// ---------------------------------------------------------------------------
// Product

IMPLEMENT_DYNAMIC(CTYXValidateProduct, CTYXValidateObj)

CTYXValidateProduct::~CTYXValidateProduct()
{
    ReleaseResults();
    dataItems_.clear();
    userDataItems_.clear();
}

void CTYXValidateProduct::OnChildLevelChanged(int*)
{
    // A level change in any child reruns this product's children check.
    RerunChildrenCheck(*this);
}

void CTYXValidateProduct::GetValidateName(std::u16string& name) const
{
    name = ui::LoadStringResource(kIdsKindProduct);
}

CTYXValidateObj* CTYXValidateProduct::OnChildAddedRemoved(IUnknown* child)
{
    // A DataItem is tried first, then a UserDataItem; any other child gets null.
    if (ComPtr<IDataItem> item = Ask<IDataItem>(child)) return OnDataItemAddedRemoved(item.Get());
    if (ComPtr<IUserDataItem> item = Ask<IUserDataItem>(child)) return OnUserDataItemAddedRemoved(item.Get());
    return nullptr;
}

CTYXValidateObj* CTYXValidateProduct::OnDataItemAddedRemoved(IDataItem* child)
{
    if (!child || !object_) return nullptr;
    const LONG count = CountOf(object_.Get(), &IProduct2::get_DataItemCount);
    // A list shorter than the object's count means the child was just added; otherwise the call is
    // a removal.
    if (static_cast<LONG>(dataItems_.size()) < count) {
        const LONG index = IndexOf(child);
        ComPtr<IDataItem> listed;
        // An added DataItem is taken only when the product lists it at the index it reports; for
        // example, a child at index 2 must be the product's DataItem 2, or no validator is made.
        if (index < 0 || FAILED(object_->GetDataItem(index, listed.ReleaseAndGetAddressOf())) ||
            !SameIdentity(listed.Get(), child))
            return nullptr;
        auto validator = std::make_unique<CTYXValidateDataItem>();
        validator->SetParent(GetParentLink());
        (void)validator->Init(child);
        return Enter(dataItems_, index, std::move(validator));
    }
    // A removal drops the entry at the child's index, and only when that entry wraps the child.
    DropAt(dataItems_, IndexOf(child), child);
    return nullptr;
}

CTYXValidateObj* CTYXValidateProduct::OnUserDataItemAddedRemoved(IUserDataItem* child)
{
    if (!child || !object_) return nullptr;
    const LONG count = CountOf(object_.Get(), &IProduct2::get_UserDataItemCount);
    if (static_cast<LONG>(userDataItems_.size()) < count)
        return Enter(userDataItems_, IndexOf(child), MakeChild<CTYXValidateUserDataItem>(GetParentLink(), child));
    // A removal is found by identity rather than by index; only the first match leaves.
    for (auto it = userDataItems_.begin(); it != userDataItems_.end(); ++it) {
        if ((*it)->IsSameObject(child)) {
            userDataItems_.erase(it);
            break;
        }
    }
    return nullptr;
}

int CTYXValidateProduct::OwnCheck()
{
    // The result of NameCheck is not used; OwnCheck answers 1 either way.
    NameCheck();
    return 1;
}

int CTYXValidateProduct::GetChildCount() const
{
    // The child index space lists DataItems first, then UserDataItems.
    return GetDataItemCount() + GetUserDataItemCount();
}

CTYXValidateObj* CTYXValidateProduct::GetChildAt(int index) const
{
    // With 3 DataItems and 2 UserDataItems, index 4 gives UserDataItem 1 and index 5 gives null; a
    // negative index goes to GetDataItemAt and gives null.
    if (index < GetDataItemCount()) return GetDataItemAt(index);
    return GetUserDataItemAt(index - GetDataItemCount());
}

CTYXValidateObj* CTYXValidateProduct::GetDataItemAt(int index) const
{
    return At(dataItems_, index);
}

CTYXValidateObj* CTYXValidateProduct::GetUserDataItemAt(int index) const
{
    return At(userDataItems_, index);
}

int CTYXValidateProduct::OnObjectChanged(CTYXHolder*, CTYXMemberUnit* hint, ObserverCode)
{
    // Without a hint nothing is rechecked and 0 is answered.
    if (!hint) return 0;
    const MemberBit mask = hint->GetMask();
    bool changed = false;
    // Both checks run when a hint names both members.
    if ((mask & kValidateMaskManufacturer) && NameCheck()) changed = true;
    if ((mask & kMemberChildList) && ChildrenCheck()) changed = true;
    if (!changed) return 0;
    // The level is recomputed only when a check changed results.
    if (RecomputeLevel() == 1) {
        NotifyObservers(nullptr, nullptr, kCodeLevelChanged);
        TellParent();
    }
    // The validation view refills once per edit, from the root.
    NotifyObservers(nullptr, nullptr, kCodeResultsChanged);
    return 1;
}

void CTYXValidateProduct::RebuildChildren()
{
    dataItems_.clear();
    userDataItems_.clear();
    if (!object_) return;
    // Every child gets a validator, one that cannot be read too, so that
    // child validator i stays the partner of child holder i.
    for (LONG i = 0, n = CountOf(object_.Get(), &IProduct2::get_DataItemCount); i < n; ++i) {
        ComPtr<IDataItem> item;
        // A failed fetch leaves `item` null; Init then fails, and the validator stays without an
        // object at slot i.
        if (FAILED(object_->GetDataItem(i, item.ReleaseAndGetAddressOf()))) item = nullptr;
        auto validator = std::make_unique<CTYXValidateDataItem>();
        validator->SetParent(GetParentLink());
        (void)validator->Init(item.Get());
        dataItems_.push_back(std::move(validator));
    }
    // UserDataItems are rebuilt the same way, after all DataItems, to match the order GetChildAt
    // uses.
    for (LONG i = 0, n = CountOf(object_.Get(), &IProduct2::get_UserDataItemCount); i < n; ++i) {
        ComPtr<IUserDataItem> item;
        if (FAILED(object_->GetUserDataItem(i, item.ReleaseAndGetAddressOf()))) item = nullptr;
        userDataItems_.push_back(MakeChild<CTYXValidateUserDataItem>(GetParentLink(), item.Get()));
    }
}

// ---------------------------------------------------------------------------
// DataItem

IMPLEMENT_DYNAMIC(CTYXValidateDataItem, CTYXValidateObj)

CTYXValidateDataItem::~CTYXValidateDataItem()
{
    ReleaseResults();
    normal_.clear();
    emergency_.clear();
}

void CTYXValidateDataItem::OnChildLevelChanged(int*)
{
    RerunChildrenCheck(*this);
}

void CTYXValidateDataItem::GetValidateName(std::u16string& name) const
{
    // The name uses the object's own index, so it follows the object's current place.
    NameWithIndex(kIdsKindDataItem, IndexOf(object_.Get()), name);
}

CTYXValidateObj* CTYXValidateDataItem::OnChildAddedRemoved(IUnknown* child)
{
    // Only LightEmittingObjs are children here; any other child gets null.
    ComPtr<ILightEmittingObj> leo = Ask<ILightEmittingObj>(child);
    return leo ? OnLightEmittingObjAddedRemoved(leo.Get()) : nullptr;
}

CTYXValidateObj* CTYXValidateDataItem::OnLightEmittingObjAddedRemoved(ILightEmittingObj* child)
{
    if (!child || !object_) return nullptr;
    LONG flag = 0;
    // A flag that cannot be read counts as not emergency.
    if (FAILED(child->get_IsEmergency(&flag))) flag = 0;
    const bool emergency = flag != 0;
    CTYXValidatorList& list = emergency ? emergency_ : normal_;
    const LONG count = emergency ? CountOf(object_.Get(), &IDataItem3::get_EmergencyLightEmittingObjCount)
                                 : CountOf(object_.Get(), &IDataItem3::get_LightEmittingObjCount);
    // The count is read from the list the flag chose, so a normal child is compared with the
    // normal count and an emergency child with the emergency count.
    if (static_cast<LONG>(list.size()) < count)
        return Enter(list, IndexOf(child), MakeLightEmittingObj(GetParentLink(), child, emergency));
    DropAt(list, IndexOf(child), child);
    return nullptr;
}

int CTYXValidateDataItem::OwnCheck()
{
    // The result of TypeCheck is not used; OwnCheck answers 1.
    TypeCheck();
    return 1;
}

int CTYXValidateDataItem::GetChildCount() const
{
    return GetLightEmittingObjCount() + GetEmergencyLightEmittingObjCount();
}

CTYXValidateObj* CTYXValidateDataItem::GetChildAt(int index) const
{
    // Normal LightEmittingObjs come first; the emergency index starts after them.
    if (index < GetLightEmittingObjCount()) return GetLightEmittingObjAt(index);
    return GetEmergencyLightEmittingObjAt(index - GetLightEmittingObjCount());
}

CTYXValidateObj* CTYXValidateDataItem::GetLightEmittingObjAt(int index) const
{
    return At(normal_, index);
}

CTYXValidateObj* CTYXValidateDataItem::GetEmergencyLightEmittingObjAt(int index) const
{
    return At(emergency_, index);
}

int CTYXValidateDataItem::OnObjectChanged(CTYXHolder*, CTYXMemberUnit* hint, ObserverCode)
{
    if (!hint) return 0;
    const MemberBit mask = hint->GetMask();
    // The children check runs first when the hint names the child list.
    bool changed = (mask & kMemberChildList) && ChildrenCheck();
    bool flip = false;
    if (mask & kValidateMaskType) {
        if (TypeCheck()) changed = true;
        LONG type = -1;
        // An unreadable type is kept as -1, which is not Luminaire.
        if (!object_ || FAILED(object_->get_Type(&type))) type = -1;
        // Entering or leaving Luminaire changes what the children must be,
        // here and at the product.
        flip = (type_ == kDataItemTypeLuminaire) != (type == kDataItemTypeLuminaire);
        // type_ is updated even without a flip, so the next comparison starts from this read.
        type_ = type;
        // When the hint names the child list too, ChildrenCheck has already run above and is not
        // run again.
        if (flip && !(mask & kMemberChildList) && ChildrenCheck()) changed = true;
    }
    // When the level moved, the level code goes out and the parent is told.
    if (changed && RecomputeLevel() == 1) {
        NotifyObservers(nullptr, nullptr, kCodeLevelChanged);
        TellParent();
    } else if (changed) {
        // When results changed with a flip, only the parent is told and no results code is sent.
        if (flip)
            TellParent();
        else
            NotifyObservers(nullptr, nullptr, kCodeResultsChanged);
    } else if (flip) {
        // With no change here, a flip still tells the parent, so the product can recheck its
        // children.
        TellParent();
    }
    // The parent may have been told even when this answers 0.
    return changed ? 1 : 0;
}

void CTYXValidateDataItem::KeepObject(IDataItem3* object)
{
    CTYXValidateKindBase::KeepObject(object);
    // The type is read after the object is kept; -1 when the object is null or the read fails.
    LONG type = -1;
    if (!object_ || FAILED(object_->get_Type(&type))) type = -1;
    type_ = type;
}

void CTYXValidateDataItem::RebuildChildren()
{
    normal_.clear();
    emergency_.clear();
    if (!object_) return;
    for (LONG i = 0, n = CountOf(object_.Get(), &IDataItem3::get_LightEmittingObjCount); i < n; ++i) {
        ComPtr<ILightEmittingObj> leo;
        // A failed fetch gives a validator without an object, so slot i still matches child i.
        if (FAILED(object_->GetLightEmittingObj(i, leo.ReleaseAndGetAddressOf()))) leo = nullptr;
        normal_.push_back(MakeLightEmittingObj(GetParentLink(), leo.Get(), false));
    }
    for (LONG i = 0, n = CountOf(object_.Get(), &IDataItem3::get_EmergencyLightEmittingObjCount); i < n; ++i) {
        ComPtr<ILightEmittingObj> leo;
        if (FAILED(object_->GetEmergencyLightEmittingObj(i, leo.ReleaseAndGetAddressOf()))) leo = nullptr;
        // Emergency validators are marked so their names use the emergency string.
        emergency_.push_back(MakeLightEmittingObj(GetParentLink(), leo.Get(), true));
    }
}

// ---------------------------------------------------------------------------
// LightEmittingObj

IMPLEMENT_DYNAMIC(CTYXValidateLEO, CTYXValidateObj)

CTYXValidateLEO::~CTYXValidateLEO()
{
    ReleaseResults();
    lampData_.clear();
    photometric_.reset();
}

void CTYXValidateLEO::OnChildLevelChanged(int*)
{
    RerunChildrenCheck(*this);
}

void CTYXValidateLEO::GetValidateName(std::u16string& name) const
{
    // The emergency flag chooses the string; the index is the object's own.
    NameWithIndex(emergency_ ? kIdsKindEmergencyLightEmittingObj : kIdsKindLightEmittingObj, IndexOf(object_.Get()),
                  name);
}

CTYXValidateObj* CTYXValidateLEO::OnChildAddedRemoved(IUnknown* child)
{
    // LampData is tried before PhotometricObj; any other child gets null.
    if (ComPtr<ILampData> lamp = Ask<ILampData>(child)) return OnLampDataAddedRemoved(lamp.Get());
    if (ComPtr<IPhotometricObj> photometric = Ask<IPhotometricObj>(child))
        return OnPhotometricObjAddedRemoved(photometric.Get());
    return nullptr;
}

CTYXValidateObj* CTYXValidateLEO::OnLampDataAddedRemoved(ILampData* child)
{
    if (!child || !object_) return nullptr;
    const LONG count = CountOf(object_.Get(), &ILightEmittingObj2::get_LampDataCount);
    const auto size = static_cast<LONG>(lampData_.size());
    // When size and count are equal, nothing changes and null is answered.
    if (size < count)
        return Enter(lampData_, IndexOf(child), MakeChild<CTYXValidateLampData>(GetParentLink(), child));
    if (size > count) DropAt(lampData_, IndexOf(child), child);
    return nullptr;
}

CTYXValidateObj* CTYXValidateLEO::OnPhotometricObjAddedRemoved(IPhotometricObj* child)
{
    if (!child || !object_) return nullptr;
    ComPtr<IPhotometricObj> current;
    // A PhotometricObj that cannot be read counts as none.
    if (FAILED(object_->get_PhotometricObj(current.ReleaseAndGetAddressOf()))) current = nullptr;
    if (!current) {
        // With no PhotometricObj on the object, the validator goes whatever `child` is.
        photometric_.reset();
        return nullptr;
    }
    // The holder pairs its PhotometricObj holder with what this answers, so
    // a validator that stays is answered too.
    if (photometric_ && photometric_->IsSameObject(child)) return photometric_.get();
    // The old validator is destroyed before its replacement is made.
    photometric_.reset();
    photometric_ = MakeChild<CTYXValidatePhotometricObj>(GetParentLink(), child);
    return photometric_.get();
}

int CTYXValidateLEO::GetChildCount() const
{
    // The PhotometricObj counts as one child only while its validator exists.
    return GetLampDataCount() + (photometric_ ? 1 : 0);
}

CTYXValidateObj* CTYXValidateLEO::GetChildAt(int index) const
{
    // Any index past the LampData validators gives the PhotometricObj validator, or null when
    // there is none.
    if (index < GetLampDataCount()) return GetLampDataAt(index);
    return photometric_.get();
}

CTYXValidateObj* CTYXValidateLEO::GetLampDataAt(int index) const
{
    return At(lampData_, index);
}

int CTYXValidateLEO::OnObjectChanged(CTYXHolder*, CTYXMemberUnit* hint, ObserverCode)
{
    // Only a child-list hint is acted on, and only when ChildrenCheck changed results.
    if (!hint || !(hint->GetMask() & kMemberChildList) || !ChildrenCheck()) return 0;
    AnnounceChange();
    return 1;
}

void CTYXValidateLEO::RebuildChildren()
{
    lampData_.clear();
    photometric_.reset();
    if (!object_) return;
    for (LONG i = 0, n = CountOf(object_.Get(), &ILightEmittingObj2::get_LampDataCount); i < n; ++i) {
        ComPtr<ILampData> lamp;
        if (FAILED(object_->GetLampData(i, lamp.ReleaseAndGetAddressOf()))) lamp = nullptr;
        lampData_.push_back(MakeChild<CTYXValidateLampData>(GetParentLink(), lamp.Get()));
    }
    ComPtr<IPhotometricObj> photometric;
    // No validator is made when the read fails or gives null, so GetChildCount leaves it out.
    if (SUCCEEDED(object_->get_PhotometricObj(photometric.ReleaseAndGetAddressOf())) && photometric)
        photometric_ = MakeChild<CTYXValidatePhotometricObj>(GetParentLink(), photometric.Get());
}

// ---------------------------------------------------------------------------
// Leaves

IMPLEMENT_DYNAMIC(CTYXValidateLampData, CTYXValidateObj)
IMPLEMENT_DYNAMIC(CTYXValidatePhotometricObj, CTYXValidateObj)
IMPLEMENT_DYNAMIC(CTYXValidateUserDataItem, CTYXValidateObj)

void CTYXValidateLampData::GetValidateName(std::u16string& name) const
{
    // The name uses the LampData's own index; -1 when it cannot be read.
    NameWithIndex(kIdsKindLampData, IndexOf(object_.Get()), name);
}

void CTYXValidatePhotometricObj::GetValidateName(std::u16string& name) const
{
    // There is at most one PhotometricObj, so its name carries no index.
    name = ui::LoadStringResource(kIdsKindPhotometricObj);
}

void CTYXValidateUserDataItem::GetValidateName(std::u16string& name) const
{
    NameWithIndex(kIdsKindUserDataItem, IndexOf(object_.Get()), name);
}
