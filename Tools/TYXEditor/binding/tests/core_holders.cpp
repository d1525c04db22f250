/*
 * Implements the three test holder kinds over the luminaire interfaces, plus the logging probe and
 * the document-like owner. Each SetObject queries the object for its interface, fills the holder's
 * cache through the read helpers and, for parents, builds one child holder per child object with
 * its parent link set. Insert and remove check that the holder is of the expected kind, then hand
 * the list, the object's add or remove method and a CTYXChildSteps to the base protocols
 * InsertChildInto and RemoveChildFrom. CoreDocument::Open builds the holder tree and the validator
 * tree and pairs them through the root's Init. The probe and the document both append lines to a
 * shared log.
 */
#include "core_holders.h"

#include "platform/com/oleauto.h"

namespace core_test {

IMPLEMENT_DYNAMIC(CoreLeoHolder, CTYXHolder)
IMPLEMENT_DYNAMIC(CoreDataItemHolder, CTYXHolder)
IMPLEMENT_DYNAMIC(CoreProductHolder, CTYXHolder)

namespace {

// A null object or a failed query answers E_INVALIDARG and leaves `into` as it was; only a
// successful query replaces it.
template <class I> HRESULT Take(IUnknown* object, ComPtr<I>& into)
{
    if (!object) return E_INVALIDARG;
    ComPtr<I> typed;
    if (FAILED(object->QueryInterface(IidOf<I>, typed.ReleaseAndGetVoidAddressOf())) || !typed) return E_INVALIDARG;
    into = typed;
    return S_OK;
}

// Hands out the held pointer with one added reference for the caller to release; with no object
// loaded it writes null and still answers S_OK.
template <class I> HRESULT Hand(const ComPtr<I>& object, IUnknown** out)
{
    if (!out) return E_POINTER;
    *out = object.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
}

// E_FAIL when no object was ever taken; otherwise the path is turned into a BSTR for
// SaveToXmlFile.
template <class I> HRESULT Export(const ComPtr<I>& object, const std::u16string& path)
{
    if (!object) return E_FAIL;
    com::BStr p(path);
    return object->SaveToXmlFile(p.Get());
}

} // namespace

// ---- LightEmittingObj ----

HRESULT CoreLeoHolder::SetObject(IUnknown* object)
{
    // A refused object returns early, so the previous object and cache stay as they were.
    const HRESULT hr = Take(object, object_);
    if (hr != S_OK) return hr;
    ReadString(object_, &ILightEmittingObj::get_Name, name_);
    ReadValue(object_, &ILightEmittingObj::get_DimValue, dim_);
    ReadValue(object_, &ILightEmittingObj::get_IsEmergency, emergency_);
    // The three reads above have their results dropped; only this one decides what SetObject
    // returns.
    return ReadValue(object_, &ILightEmittingObj::get_Position, position_);
}

HRESULT CoreLeoHolder::ExportXml(const std::u16string& path)
{
    return Export(object_, path);
}

HRESULT CoreLeoHolder::GetObject(IUnknown** object) const
{
    return Hand(object_, object);
}

BOOL CoreLeoHolder::IsSameObject(IUnknown* object) const
{
    return object && static_cast<IUnknown*>(object_.Get()) == object;
}

// ---- DataItem ----

HRESULT CoreDataItemHolder::SetObject(IUnknown* object)
{
    HRESULT hr = Take(object, object_);
    if (hr != S_OK) return hr;
    ReadValue(object_, &IDataItem::get_Type, type_);
    ReadString(object_, &IDataItem::get_Manufacturer, manufacturer_);
    // hr starts as the position read's result, but each child load below overwrites it.
    hr = ReadValue(object_, &IDataItem::get_Position, position_);
    // Only languages already in the map (put there by AddLanguage) are read; no other description
    // is looked up.
    for (auto& [language, text] : descriptions_)
        ReadText(object_, &IDataItem::get_Description, language, text);
    // The old child holders are destroyed here, so a reload replaces the children rather than
    // adding to them.
    normal_.clear();
    emergency_.clear();
    // Counts start at 0, so a count call that writes nothing loads no children.
    LONG normal = 0, emergency = 0;
    object_->get_LightEmittingObjCount(&normal);
    object_->get_EmergencyLightEmittingObjCount(&emergency);
    // get is a pointer to an IDataItem fetch method. A fetch that is not S_OK is skipped, so a
    // list can be shorter than its count. hr takes each child's load result: with two normal and
    // one emergency child, the emergency child's result is returned; with no children, the
    // position read's.
    auto load = [&](auto& list, LONG count, auto get) {
        for (LONG i = 0; i < count; ++i) {
            ComPtr<ILightEmittingObj> child;
            if (((*object_).*get)(i, child.ReleaseAndGetAddressOf()) != S_OK) continue;
            auto holder = std::make_unique<CoreLeoHolder>();
            hr = holder->SetObject(child.Get());
            // The parent is set and the holder kept even when its own load failed.
            holder->SetParent(this);
            list.push_back(std::move(holder));
        }
    };
    load(normal_, normal, &IDataItem::GetLightEmittingObj);
    load(emergency_, emergency, &IDataItem::GetEmergencyLightEmittingObj);
    return hr;
}

HRESULT CoreDataItemHolder::ExportXml(const std::u16string& path)
{
    return Export(object_, path);
}

HRESULT CoreDataItemHolder::GetObject(IUnknown** object) const
{
    return Hand(object_, object);
}

BOOL CoreDataItemHolder::IsSameObject(IUnknown* object) const
{
    return object && static_cast<IUnknown*>(object_.Get()) == object;
}

CTYXChildSteps CoreDataItemHolder::Steps() const
{
    // Copies the three functions anew on every call, so a test's change to check, removeAt or
    // repair takes effect on the next insert or remove; unset ones stay empty.
    CTYXChildSteps steps;
    steps.check = check;
    steps.removeAt = removeAt;
    steps.repair = repair;
    return steps;
}

HRESULT CoreDataItemHolder::InsertChildHolder(std::unique_ptr<CTYXHolder>& holder)
{
    // Null or another kind gives E_INVALIDARG before anything moves, and the caller keeps the
    // holder.
    const auto* leo = DYNAMIC_DOWNCAST(CoreLeoHolder, holder.get());
    if (!leo) return E_INVALIDARG;
    // The cached emergency flag alone decides the list and the object method used.
    if (leo->GetIsEmergency())
        return InsertChildInto(emergency_, holder, object_, &IDataItem::AddEmergencyLightEmittingObj, Steps());
    return InsertChildInto(normal_, holder, object_, &IDataItem::AddLightEmittingObj, Steps());
}

HRESULT CoreDataItemHolder::RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out)
{
    const auto* leo = DYNAMIC_DOWNCAST(CoreLeoHolder, holder);
    if (!leo) return E_INVALIDARG;
    if (leo->GetIsEmergency())
        return RemoveChildFrom(emergency_, holder, out, object_, &IDataItem::RemoveEmergencyLightEmittingObj,
                               &ILightEmittingObj::get_Index, Steps());
    return RemoveChildFrom(normal_, holder, out, object_, &IDataItem::RemoveLightEmittingObj,
                           &ILightEmittingObj::get_Index, Steps());
}

std::u16string* CoreDataItemHolder::FindDescription(LANGID language)
{
    const auto it = descriptions_.find(language);
    // Null for a language never added; the tests expect SetDescription to answer E_INVALIDARG then
    // and write nothing.
    return it == descriptions_.end() ? nullptr : &it->second;
}

std::u16string CoreDataItemHolder::GetDescription(LANGID language) const
{
    const auto it = descriptions_.find(language);
    return it == descriptions_.end() ? std::u16string() : it->second;
}

// ---- Product ----

HRESULT CoreProductHolder::SetObject(IUnknown* object)
{
    // Unlike the DataItem, the product ignores its children's load results and answers S_OK once
    // the object is taken.
    const HRESULT hr = Take(object, object_);
    if (hr != S_OK) return hr;
    ReadString(object_, &IProduct::get_Manufacturer, manufacturer_);
    dataItems_.clear();
    LONG count = 0;
    object_->get_DataItemCount(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDataItem> child;
        if (object_->GetDataItem(i, child.ReleaseAndGetAddressOf()) != S_OK) continue;
        auto holder = std::make_unique<CoreDataItemHolder>();
        holder->SetObject(child.Get());
        holder->SetParent(this);
        dataItems_.push_back(std::move(holder));
    }
    return S_OK;
}

HRESULT CoreProductHolder::ExportXml(const std::u16string& path)
{
    return Export(object_, path);
}

HRESULT CoreProductHolder::GetObject(IUnknown** object) const
{
    return Hand(object_, object);
}

BOOL CoreProductHolder::IsSameObject(IUnknown* object) const
{
    return object && static_cast<IUnknown*>(object_.Get()) == object;
}

HRESULT CoreProductHolder::InsertChildHolder(std::unique_ptr<CTYXHolder>& holder)
{
    if (!DYNAMIC_DOWNCAST(CoreDataItemHolder, holder.get())) return E_INVALIDARG;
    CTYXChildSteps steps;
    // With passResult set, the tests expect the object's own failure (E_ACCESSDENIED) to come
    // back, where the DataItem, which leaves it unset, answers E_FAIL.
    steps.passResult = true;
    return InsertChildInto(dataItems_, holder, object_, &IProduct::AddDataItem, steps);
}

HRESULT CoreProductHolder::RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out)
{
    if (!DYNAMIC_DOWNCAST(CoreDataItemHolder, holder)) return E_INVALIDARG;
    CTYXChildSteps steps;
    steps.passResult = true;
    // E_INVALIDARG is the answer chosen for the misplaced case.
    steps.misplaced = E_INVALIDARG;
    return RemoveChildFrom(dataItems_, holder, out, object_, &IProduct::RemoveDataItem, &IDataItem::get_Index, steps);
}

void CoreProductHolder::OnChildChanged(CTYXHolder* sender, CTYXMemberUnit* hint)
{
    // Recorded before the base runs, and the sender is kept as given, so a change that climbs from
    // a leaf is logged with the leaf.
    climbed.push_back(sender);
    CTYXHolder::OnChildChanged(sender, hint);
}

// ---- Observers and the document ----

int CoreProbe::Handle(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
{
    // The hook runs before the line is written, so it sees the log without this call. A code 2
    // with a hint of mask 4 logs "entry:2:4".
    if (onCall) onCall(sender, hint, code);
    std::string line = name_ + ":" + std::to_string(code);
    if (hint) line += ":" + std::to_string(hint->GetMask());
    log_->push_back(line);
    return 0;
}

CoreDocument::~CoreDocument()
{
    // The holders first: they point into the validator tree.
    root_.reset();
    // validator_ is declared after root_ and would by default be destroyed first; these resets
    // reverse that order.
    validator_.reset();
}

HRESULT CoreDocument::Open(IUnknown* product)
{
    // Both trees are built in locals, so any failure returns with root_ and validator_ unchanged.
    auto root = std::make_unique<CoreProductHolder>();
    HRESULT hr = root->SetObject(product);
    if (hr != S_OK) return hr;
    auto validator = std::make_unique<CTYXValidateProduct>();
    // The parent link is set before Init, so the root validator already has a parent when Init
    // runs.
    validator->SetParent(&parentLink_);
    hr = validator->Init(product);
    if (FAILED(hr)) return hr;
    // Pairs the holder tree with the validator tree and gives each holder the container's
    // observer.
    root->Init(&container_, validator.get());
    root_ = std::move(root);
    validator_ = std::move(validator);
    return S_OK;
}

int CoreDocument::OnObservedChange(CTYXHolder* sender, CTYXMemberUnit* hint, ObserverCode code)
{
    if (onChange) onChange(sender, hint, code);
    std::string line = "doc:" + std::to_string(code);
    if (hint) line += ":" + std::to_string(hint->GetMask());
    log_->push_back(line);
    // Same format as the probe, with "doc" as the name, e.g. "doc:2:2".
    return 0;
}

void CoreDocument::Revalidate(int*)
{
    // Only counts and logs; the reserved argument is ignored.
    ++revalidations;
    log_->push_back("doc:revalidate");
}

std::vector<std::string> CoreResults(const CTYXValidateObj* validator, LONG checkId)
{
    std::vector<std::string> lines;
    // An empty list for a null validator or a check with no results; otherwise one "level/message"
    // line per result, e.g. "1/202".
    if (!validator) return lines;
    const auto it = validator->Results().find(checkId);
    if (it == validator->Results().end()) return lines;
    for (int i = 0; i < it->second->GetCount(); ++i) {
        const CTYXValidateResult* r = it->second->GetResultAt(i);
        lines.push_back(std::to_string(r->GetLevel()) + "/" + std::to_string(r->GetMessageId()));
    }
    return lines;
}

} // namespace core_test
