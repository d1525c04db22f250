/*
 * Mirrors one light-emitting object for the editor. It caches the object's plain members and
 * texts, owns one holder per LampData index plus at most one PhotometricObj holder, and edits the
 * luminaire maintenance table through ILightEmittingObj3. LoadFromObject stores the object, then
 * ReadValues fills the cache and texts, then LoadChildren rebuilds the child holders; the children
 * are loaded only after the values read S_OK. The maintenance table is never cached. Each access
 * reads its columns from the object and builds a map keyed by interval. An edit changes that map
 * and writes every column back whole; when that write is refused, the table as first read is
 * written back.
 */
#include "Tools/TYXEditor/binding/holder_light_emitting_obj.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "Tools/TYXEditor/binding/text_xml.h"
#include "Tools/TYXEditor/binding/validate.h"
#include "platform/com/oleauto.h"
#include "platform/com/taskmem.h"

IMPLEMENT_DYNAMIC(CTYXHolderLightEmittingObj, CTYXHolder)

namespace {

namespace bits = LightEmittingObjMemberBit;

// The number of environment columns in the maintenance table. Indices 0 to 3 reach veryClean,
// clean, normal and dirty through FactorOf, and every read and write loop runs over exactly these
// indices.
constexpr LONG kEnvironments = 4;

// Gives the interface or null. Both a null object and a refused query give null, so callers only
// test the pointer.
template <class I> ComPtr<I> Ask(IUnknown* object)
{
    ComPtr<I> p;
    // Clears p on a failed query, so the result is null whatever the call left in it.
    if (!object || FAILED(object->QueryInterface(IidOf<I>, p.ReleaseAndGetVoidAddressOf()))) p = nullptr;
    return p;
}

// Two pointers to the same COM object, also through different interfaces.
bool SameIdentity(IUnknown* a, IUnknown* b)
{
    if (!a || !b) return false;
    if (a == b) return true;
    // Asking for IUnknown gives one pointer for every interface of one COM object, so comparing
    // these two results tells identity. The a == b test before it saves the two queries.
    ComPtr<IUnknown> ua = Ask<IUnknown>(a);
    ComPtr<IUnknown> ub = Ask<IUnknown>(b);
    // When both queries fail, both pointers are null and compare equal; the ua test keeps that
    // case false.
    return ua && ua == ub;
}

// Gives a reference to the row's factor for an environment, so callers can both read and write it.
// Any index other than 0, 1 or 2, negatives included, reaches dirty.
double& FactorOf(TYX_LMF& row, LONG environment)
{
    switch (environment) {
    case 0:
        return row.veryClean;
    case 1:
        return row.clean;
    case 2:
        return row.normal;
    default:
        return row.dirty;
    }
}

// The exchange sort of the table's writers: passes over adjacent pairs
// until one swaps nothing.
void SortByInterval(std::vector<TYX_LMF>& rows)
{
    // Moves a row back only when its interval is strictly smaller, so rows with equal intervals
    // keep their order, and a NaN never moves because every comparison with it is false. Example:
    // {3,1,2} becomes {1,3,2} and then {1,2,3} on the first pass; the second pass swaps nothing
    // and ends the loop.
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].interval < rows[i - 1].interval) {
                std::swap(rows[i], rows[i - 1]);
                swapped = true;
            }
        }
    }
}

// A block of doubles from the object, copied and freed. A count the block
// cannot hold is refused.
HRESULT TakeBlock(LONG count, DOUBLE* block, std::vector<double>& into)
{
    // The block is freed on every path, errors included, so the caller must not free it after this
    // call. A count of 0 with a null block is accepted and gives an empty vector; assign replaces
    // whatever the vector held before.
    HRESULT hr = S_OK;
    if (count < 0 || (count > 0 && !block)) {
        hr = E_UNEXPECTED;
    } else {
        try {
            into.assign(block, block + count);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    if (block) CoTaskMemFree(block);
    return hr;
}

} // namespace

// The maintenance table as the object answered it: the intervals and, per
// environment, its factors or none.
struct CTYXHolderLightEmittingObj::LMFTable {
    // The interval column, in the object's order; entries may repeat.
    std::vector<double> intervals;
    // nullopt when the object answered E_FAIL for that environment. This keeps "no list" apart
    // from an empty list; a write sends nullopt as an empty list.
    std::array<std::optional<std::vector<double>>, kEnvironments> factors;

    // One row per interval; a factor list that ends early leaves 0.
    void ToRows(LMFMap& rows) const
    {
        // Merges into rows without clearing them. A repeated interval keeps its later row.
        // Example: intervals {1000,2000} with veryClean {0.9} give row 1000 with veryClean 0.9 and
        // row 2000 with veryClean 0.
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            // A NaN key would break the map's order; the objects never
            // hold one.
            if (std::isnan(intervals[i])) continue;
            TYX_LMF row{intervals[i], 0, 0, 0, 0};
            for (LONG e = 0; e < kEnvironments; ++e) {
                const auto& list = factors[static_cast<std::size_t>(e)];
                if (list && i < list->size()) FactorOf(row, e) = (*list)[i];
            }
            rows.insert_or_assign(row.interval, row);
        }
    }
};

CTYXHolderLightEmittingObj::CTYXHolderLightEmittingObj() = default;

// The members go in reverse order: texts, the PhotometricObj and LampData
// holders, then the object.
CTYXHolderLightEmittingObj::~CTYXHolderLightEmittingObj() = default;

// ---------------------------------------------------------------------------
// Object and tree

HRESULT CTYXHolderLightEmittingObj::SetObject(IUnknown* object)
{
    // A null object and one without ILightEmittingObj2 both answer E_INVALIDARG before anything
    // changes. LoadFromObject checks the typed pointer again.
    if (!object) return E_INVALIDARG;
    ComPtr<ILightEmittingObj2> typed = Ask<ILightEmittingObj2>(object);
    if (!typed) return E_INVALIDARG;
    return LoadFromObject(typed.Get());
}

HRESULT CTYXHolderLightEmittingObj::LoadFromObject(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    ComPtr<ILightEmittingObj2> typed = Ask<ILightEmittingObj2>(object);
    if (!typed) return E_INVALIDARG;
    // The object is stored before any read, so the holder keeps this object even when the reads or
    // the child loads that follow fail.
    object_ = typed;
    // The object writes its XML form once, for itself and its lamps (or takes
    // its element from the data item's).
    binding::XmlLoadScope xml(object_.Get());
    // Only an exact S_OK goes on to the children. Any other answer, S_FALSE included, is returned
    // with the children left as they were.
    const HRESULT hr = ReadValues();
    if (hr != S_OK) return hr;
    return LoadChildren();
}

HRESULT CTYXHolderLightEmittingObj::ReadValues()
{
    // Only get_Size's answer becomes the result; the answers of the earlier reads and of LoadTexts
    // are dropped.
    if (!object_) return E_FAIL;
    const auto& o = object_;
    ReadString(o, &ILightEmittingObj::get_Name, name_);
    ReadValue(o, &ILightEmittingObj::get_DimValue, dimValue_);
    ReadValue(o, &ILightEmittingObj::get_Shape2D, shape2D_);
    ReadValue(o, &ILightEmittingObj::get_TiltMin, tiltMin_);
    ReadValue(o, &ILightEmittingObj::get_TiltMax, tiltMax_);
    ReadValue(o, &ILightEmittingObj::get_TiltDist, tiltDist_);
    ReadValue(o, &ILightEmittingObj::get_RotMin, rotMin_);
    ReadValue(o, &ILightEmittingObj::get_RotMax, rotMax_);
    ReadValue(o, &ILightEmittingObj::get_RotDist, rotDist_);
    ReadValue(o, &ILightEmittingObj::get_LDCRotation, ldcRotation_);
    ReadValue(o, &ILightEmittingObj::get_LumDistType, lumDistType_);
    ReadValue(o, &ILightEmittingObj::get_HeightC0, heightC0_);
    ReadValue(o, &ILightEmittingObj::get_HeightC90, heightC90_);
    ReadValue(o, &ILightEmittingObj::get_HeightC180, heightC180_);
    ReadValue(o, &ILightEmittingObj::get_HeightC270, heightC270_);
    ReadValue(o, &ILightEmittingObj::get_IsEmergency, isEmergency_);
    ReadValue(o, &ILightEmittingObj::get_Position, position_);
    ReadValue(o, &ILightEmittingObj::get_Rotation, rotation_);
    const HRESULT hr = ReadValue(o, &ILightEmittingObj::get_Size, size_);
    LoadTexts();
    return hr;
}

HRESULT CTYXHolderLightEmittingObj::LoadChildren()
{
    if (!object_) return E_FAIL;
    try {
        // The old lamp holders are destroyed before the count is read, so a failed count leaves no
        // lamp children.
        lampData_.clear();
        LONG count = 0;
        HRESULT hr = object_->get_LampDataCount(&count);
        // Any answer other than S_OK counts as no lamps.
        if (hr != S_OK) count = 0;
        lampDataCount_ = count;
        // Every index gets its holder, so that positions stay the objects'
        // indices (and the validators' positions) even when a read fails.
        for (LONG i = 0; i < count; ++i) {
            auto holder = std::make_unique<CTYXHolderLampData>();
            ComPtr<ILampData> lamp;
            // A lamp that cannot be fetched still gets a holder, loaded from null. The header says
            // the LampData holder answers E_INVALIDARG for that, so the index keeps an empty
            // holder.
            if (object_->GetLampData(i, lamp.ReleaseAndGetAddressOf()) != S_OK) lamp = nullptr;
            binding::XmlLoadScope::AdoptChild(object_.Get(), u"LampDataList", u"LampData", count, i, lamp.Get());
            hr = holder->LoadFromObject(lamp.Get());
            lampData_.push_back(std::move(holder));
        }
        // The PhotometricObj holder is rebuilt too. A read without S_OK, or a null object, leaves
        // none.
        photometric_.reset();
        ComPtr<IPhotometricObj> photometric;
        if (object_->get_PhotometricObj(photometric.ReleaseAndGetAddressOf()) == S_OK && photometric) {
            photometric_ = std::make_unique<CTYXHolderPhotometricObj>();
            hr = photometric_->SetObject(photometric.Get());
        }
        // Answers the last load made. That is the PhotometricObj holder's SetObject when there is
        // one, else the last lamp's LoadFromObject, else get_LampDataCount's own answer.
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXHolderLightEmittingObj::QueryObject(IUnknown** object) const
{
    return GetObject(object);
}

HRESULT CTYXHolderLightEmittingObj::GetObject(IUnknown** object) const
{
    // On success the pointer is AddRef'd for the caller to release. Without an object, *object is
    // set to null and E_FAIL is answered.
    if (!object) return E_POINTER;
    *object = object_.Get();
    if (!*object) return E_FAIL;
    (*object)->AddRef();
    return S_OK;
}

HRESULT CTYXHolderLightEmittingObj::ExportXml(const std::u16string& path)
{
    if (!object_) return E_FAIL;
    com::BStr p(path);
    // A null BSTR for a non-empty path means the copy failed. For an empty path a null BSTR is not
    // treated as a failure.
    if (!p.Get() && !path.empty()) return E_OUTOFMEMORY;
    return object_->SaveToXmlFile(p.Get());
}

BOOL CTYXHolderLightEmittingObj::IsSameObject(IUnknown* object) const
{
    return SameIdentity(object_.Get(), object) ? TRUE : FALSE;
}

CTYXHolder* CTYXHolderLightEmittingObj::FindHolder(IUnknown* object)
{
    return FindInTree(object);
}

int CTYXHolderLightEmittingObj::GetChildCount() const
{
    // The lamps come first, by index; the PhotometricObj holder, when there is one, adds one child
    // after them.
    return GetLampDataCount() + (photometric_ ? 1 : 0);
}

CTYXHolder* CTYXHolderLightEmittingObj::GetChild(int index) const
{
    if (index < 0) return nullptr;
    if (index < GetLampDataCount()) return lampData_[static_cast<std::size_t>(index)].get();
    // Any index from the lamp count on gives the PhotometricObj holder, or null. With two lamps,
    // index 2 gives it.
    return photometric_.get();
}

CTYXHolderLampData* CTYXHolderLightEmittingObj::GetLampData(int index) const
{
    if (index < 0 || index >= GetLampDataCount()) return nullptr;
    return lampData_[static_cast<std::size_t>(index)].get();
}

LONG CTYXHolderLightEmittingObj::GetIsEmergency() const
{
    return isEmergency_;
}

// ---------------------------------------------------------------------------
// Children

HRESULT CTYXHolderLightEmittingObj::AddChild(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    // ILampData is tried first, so an object that exposes both interfaces is added as a lamp.
    if (ComPtr<ILampData> lamp = Ask<ILampData>(object)) return AddLampDataObject(lamp.Get());
    if (ComPtr<IPhotometricObj> photometric = Ask<IPhotometricObj>(object))
        return AddPhotometricObjObject(photometric.Get());
    return E_INVALIDARG;
}

HRESULT CTYXHolderLightEmittingObj::AddLampDataObject(ILampData* object)
{
    // The new lamp holder is loaded from the object first, then placed through InsertLampData.
    return AddChildAs<CTYXHolderLampData, ILampData>(
        object, [](CTYXHolderLampData& holder, ILampData* lamp) { return holder.LoadFromObject(lamp); },
        [this](std::unique_ptr<CTYXHolder>& holder) { return InsertLampData(holder); });
}

HRESULT CTYXHolderLightEmittingObj::AddPhotometricObjObject(IPhotometricObj* object)
{
    // The new holder takes the object through SetObject and then replaces the current
    // PhotometricObj through ReplacePhotometricObj.
    return AddChildAs<CTYXHolderPhotometricObj, IPhotometricObj>(
        object, [](CTYXHolderPhotometricObj& holder, IPhotometricObj* p) { return holder.SetObject(p); },
        [this](std::unique_ptr<CTYXHolder>& holder) { return ReplacePhotometricObj(holder); });
}

HRESULT CTYXHolderLightEmittingObj::InsertChildHolder(std::unique_ptr<CTYXHolder>& holder)
{
    if (!holder) return E_INVALIDARG;
    // The choice goes by the holder's runtime class; any other holder class is refused with
    // E_INVALIDARG.
    if (DYNAMIC_DOWNCAST(CTYXHolderLampData, holder.get())) return InsertLampData(holder);
    if (DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, holder.get())) return ReplacePhotometricObj(holder);
    return E_INVALIDARG;
}

HRESULT CTYXHolderLightEmittingObj::RemoveChildHolder(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out)
{
    if (!holder) return E_INVALIDARG;
    if (DYNAMIC_DOWNCAST(CTYXHolderLampData, holder)) return RemoveLampData(holder, out);
    if (DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, holder)) return RemovePhotometricObj(holder, out);
    return E_INVALIDARG;
}

HRESULT CTYXHolderLightEmittingObj::InsertLampData(std::unique_ptr<CTYXHolder>& holder, LONG at)
{
    if (!holder) return E_INVALIDARG;
    // The child's own answer when it has no object to give.
    ComPtr<IUnknown> childObject;
    // The child must give its object with exactly S_OK; any other answer, S_FALSE included, is
    // returned unchanged and nothing is inserted.
    if (const HRESULT hr = holder->QueryObject(childObject.ReleaseAndGetAddressOf()); hr != S_OK) return hr;
    CTYXChildSteps steps;
    steps.setParent = false;
    steps.passResult = true;
    // A position is inserted through the object's ILightEmittingObjInsert side, while AddLampData
    // in the call below serves the plain add.
    steps.insertAt = [this](LONG index, IUnknown* child) {
        return InsertBySide(object_.Get(), &ILightEmittingObjInsert::InsertLampData, index, child);
    };
    return InsertChildInto(lampData_, holder, object_, &ILightEmittingObj::AddLampData, steps, at);
}

HRESULT CTYXHolderLightEmittingObj::RemoveLampData(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out, LONG* at)
{
    CTYXChildSteps steps;
    steps.setParent = false;
    steps.passResult = true;
    steps.misplaced = E_FAIL;
    // The object's get_Index is passed to find the lamp's position, and misplaced is set to
    // E_FAIL.
    return RemoveChildFrom(lampData_, holder, out, object_, &ILightEmittingObj::RemoveLampData,
                           &ILampData::get_Index, steps, at);
}

HRESULT CTYXHolderLightEmittingObj::ReplacePhotometricObj(std::unique_ptr<CTYXHolder>& holder)
{
    if (!holder) return E_INVALIDARG;
    auto* typed = DYNAMIC_DOWNCAST(CTYXHolderPhotometricObj, holder.get());
    if (!typed) return E_INVALIDARG;
    // The checks come before the object is touched, so a refusal below leaves both the object and
    // the tree unchanged.
    if (!object_) return E_FAIL;
    ComPtr<IUnknown> childObject;
    if (const HRESULT hr = holder->QueryObject(childObject.ReleaseAndGetAddressOf()); hr != S_OK) return hr;
    ComPtr<IPhotometricObj> photometric = Ask<IPhotometricObj>(childObject.Get());
    if (!photometric) return E_INVALIDARG;
    // The object must take the new PhotometricObj before the tree changes; a refused put leaves
    // the old holder in place.
    if (const HRESULT hr = object_->put_PhotometricObj(photometric.Get()); hr != S_OK) return hr;

    // Nothing below can fail: the object holds the new PhotometricObj.
    std::unique_ptr<CTYXHolderPhotometricObj> previous = std::move(photometric_);
    // The pointer is released before typed is adopted, so the new holder is owned by exactly one
    // unique_ptr.
    holder.release();
    photometric_.reset(typed);
    if (previous) {
        // Its validator goes with the replacement; the command that keeps
        // it must find no link into the tree.
        previous->Init(nullptr, nullptr);
    }
    // The caller's pointer now holds the replaced holder, or is empty when there was none.
    holder = std::move(previous);
    CTYXChildSteps steps;
    steps.setParent = false;
    EnterChild(*typed, childObject.Get(), steps);
    return S_OK;
}

HRESULT CTYXHolderLightEmittingObj::RemovePhotometricObj(CTYXHolder* holder, std::unique_ptr<CTYXHolder>* out)
{
    if (!holder || !out) return E_INVALIDARG;
    // Only the holder currently in the tree can be removed; any other holder, or a missing object,
    // answers E_FAIL.
    if (!object_ || holder != photometric_.get()) return E_FAIL;
    ComPtr<IUnknown> childObject;
    if (const HRESULT hr = holder->QueryObject(childObject.ReleaseAndGetAddressOf()); hr != S_OK) return hr;
    ComPtr<IPhotometricObj> current;
    // A failed read of the object's current PhotometricObj is answered, and the holder stays in
    // the tree.
    if (const HRESULT hr = object_->get_PhotometricObj(current.ReleaseAndGetAddressOf()); hr != S_OK) return hr;
    // Still in the object: the holder stays in the tree, attached.
    if (current && SameIdentity(current.Get(), childObject.Get())) return E_FAIL;
    // The holder leaves the tree only after the object no longer holds it; its ownership goes to
    // out.
    std::unique_ptr<CTYXHolder> taken = std::move(photometric_);
    CTYXChildSteps steps;
    steps.setParent = false;
    LeaveChild(*taken, childObject.Get(), steps);
    *out = std::move(taken);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Members

HRESULT CTYXHolderLightEmittingObj::SetName(const std::u16string& name)
{
    // Each setter passes the put method, the cache field and its member bit to the shared helpers.
    return PutString(object_, &ILightEmittingObj::put_Name, name_, std::u16string_view(name), bits::kName);
}

HRESULT CTYXHolderLightEmittingObj::SetDimValue(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_DimValue, dimValue_, value, bits::kDimValue);
}

HRESULT CTYXHolderLightEmittingObj::SetShape2D(LONG value)
{
    return PutValue(object_, &ILightEmittingObj::put_Shape2D, shape2D_, value, bits::kShape2D);
}

HRESULT CTYXHolderLightEmittingObj::SetTiltMin(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_TiltMin, tiltMin_, value, bits::kTiltMin);
}

HRESULT CTYXHolderLightEmittingObj::SetTiltMax(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_TiltMax, tiltMax_, value, bits::kTiltMax);
}

HRESULT CTYXHolderLightEmittingObj::SetTiltDist(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_TiltDist, tiltDist_, value, bits::kTiltDist);
}

HRESULT CTYXHolderLightEmittingObj::SetRotMin(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_RotMin, rotMin_, value, bits::kRotMin);
}

HRESULT CTYXHolderLightEmittingObj::SetRotMax(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_RotMax, rotMax_, value, bits::kRotMax);
}

HRESULT CTYXHolderLightEmittingObj::SetRotDist(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_RotDist, rotDist_, value, bits::kRotDist);
}

HRESULT CTYXHolderLightEmittingObj::SetLDCRotation(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_LDCRotation, ldcRotation_, value, bits::kLDCRotation);
}

HRESULT CTYXHolderLightEmittingObj::SetLumDistType(LONG value)
{
    return PutValue(object_, &ILightEmittingObj::put_LumDistType, lumDistType_, value, bits::kLumDistType);
}

HRESULT CTYXHolderLightEmittingObj::SetHeightC0(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_HeightC0, heightC0_, value, bits::kHeightC0);
}

HRESULT CTYXHolderLightEmittingObj::SetHeightC90(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_HeightC90, heightC90_, value, bits::kHeightC90);
}

HRESULT CTYXHolderLightEmittingObj::SetHeightC180(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_HeightC180, heightC180_, value, bits::kHeightC180);
}

HRESULT CTYXHolderLightEmittingObj::SetHeightC270(double value)
{
    return PutValue(object_, &ILightEmittingObj::put_HeightC270, heightC270_, value, bits::kHeightC270);
}

HRESULT CTYXHolderLightEmittingObj::SetExtraLong(LONG value)
{
    return PutValue(object_, &ILightEmittingObj::put_ExtraLong, extraLong_, value, bits::kExtraLong);
}

// WriteThrough gets the put to the object, the cache update for id_ and a hint that carries the
// new value.
HRESULT CTYXHolderLightEmittingObj::SetID(LONG value)
{
    if (!object_) return E_FAIL;
    CTYXMemberLong hint;
    hint.SetMask(bits::kID);
    hint.SetValue(value);
    return WriteThrough([&] { return object_->put_ID(value); }, [&] { id_ = value; }, hint);
}

LONG CTYXHolderLightEmittingObj::GetID() const
{
    // Reads the live value from the object. The cached id_ is answered when there is no object or
    // the read does not give S_OK.
    LONG id = id_;
    if (!object_ || object_->get_ID(&id) != S_OK) return id_;
    return id;
}

HRESULT CTYXHolderLightEmittingObj::PutVector(HRESULT (ILightEmittingObj::*put)(TYX_VECTOR3*), TYX_VECTOR3& cache,
                                              AxisBit axis, double value, MemberBit bit)
{
    return PutVectorComponent(object_, put, cache, axis, value, bit);
}

HRESULT CTYXHolderLightEmittingObj::SetPositionX(double value)
{
    // All three setters of one vector share one member bit, so a hint names the vector but not the
    // axis.
    return PutVector(&ILightEmittingObj::put_Position, position_, kAxisX, value, bits::kPosition);
}

HRESULT CTYXHolderLightEmittingObj::SetPositionY(double value)
{
    return PutVector(&ILightEmittingObj::put_Position, position_, kAxisY, value, bits::kPosition);
}

HRESULT CTYXHolderLightEmittingObj::SetPositionZ(double value)
{
    return PutVector(&ILightEmittingObj::put_Position, position_, kAxisZ, value, bits::kPosition);
}

HRESULT CTYXHolderLightEmittingObj::SetRotationX(double value)
{
    return PutVector(&ILightEmittingObj::put_Rotation, rotation_, kAxisX, value, bits::kRotation);
}

HRESULT CTYXHolderLightEmittingObj::SetRotationY(double value)
{
    return PutVector(&ILightEmittingObj::put_Rotation, rotation_, kAxisY, value, bits::kRotation);
}

HRESULT CTYXHolderLightEmittingObj::SetRotationZ(double value)
{
    return PutVector(&ILightEmittingObj::put_Rotation, rotation_, kAxisZ, value, bits::kRotation);
}

HRESULT CTYXHolderLightEmittingObj::SetSizeX(double value)
{
    return PutVector(&ILightEmittingObj::put_Size, size_, kAxisX, value, bits::kSize);
}

HRESULT CTYXHolderLightEmittingObj::SetSizeY(double value)
{
    return PutVector(&ILightEmittingObj::put_Size, size_, kAxisY, value, bits::kSize);
}

HRESULT CTYXHolderLightEmittingObj::SetSizeZ(double value)
{
    return PutVector(&ILightEmittingObj::put_Size, size_, kAxisZ, value, bits::kSize);
}

void CTYXHolderLightEmittingObj::GetPosition(TYX_VECTOR3* out) const
{
    // A null out is ignored. The value comes from the cache, not from the object.
    if (out) *out = position_;
}

void CTYXHolderLightEmittingObj::GetRotation(TYX_VECTOR3* out) const
{
    if (out) *out = rotation_;
}

void CTYXHolderLightEmittingObj::GetSize(TYX_VECTOR3* out) const
{
    if (out) *out = size_;
}

// ---------------------------------------------------------------------------
// Texts

HRESULT CTYXHolderLightEmittingObj::LoadTexts()
{
    // The texts go through the text map with the object's pointer. Index 0 is the display name.
    return texts_.LoadTexts(object_.Get());
}

HRESULT CTYXHolderLightEmittingObj::ReadTexts(CTextInLightEmittingObj* record)
{
    if (!record) return E_INVALIDARG;
    return texts_.ReadTexts(object_.Get(), *record);
}

CTextInLightEmittingObj* CTYXHolderLightEmittingObj::FindText(LANGID language) const
{
    return texts_.FindText(language);
}

void CTYXHolderLightEmittingObj::GetDisplayNameText(std::u16string* out, LANGID language) const
{
    // A null out is ignored.
    if (out) *out = texts_.GetText(0, language);
}

std::u16string CTYXHolderLightEmittingObj::GetDisplayNameText(LANGID language) const
{
    return texts_.GetText(0, language);
}

void CTYXHolderLightEmittingObj::GetLanguages(std::vector<LANGID>& languages) const
{
    texts_.GetLanguages(languages);
}

HRESULT CTYXHolderLightEmittingObj::AddLanguage(std::unique_ptr<CTextInLightEmittingObj>& record)
{
    return texts_.AddLanguage(object_.Get(), record);
}

HRESULT CTYXHolderLightEmittingObj::SetDisplayName(const std::u16string& text, LANGID language)
{
    return texts_.SetText(object_.Get(), 0, text, language);
}

// ---------------------------------------------------------------------------
// The luminaire maintenance table

HRESULT CTYXHolderLightEmittingObj::ReadLMFTable(LMFTable& table) const
{
    if (!object_) return E_FAIL;
    ComPtr<ILightEmittingObj3> object;
    // A query that succeeds but gives null is answered as E_NOINTERFACE.
    if (const HRESULT hr = object_->QueryInterface(IidOf<ILightEmittingObj3>, object.ReleaseAndGetVoidAddressOf());
        FAILED(hr) || !object)
        return FAILED(hr) ? hr : E_NOINTERFACE;

    LONG count = 0;
    DOUBLE* block = nullptr;
    HRESULT hr = object->get_MaintenanceIntervals(&count, &block);
    // On failure the block is freed here, since TakeBlock is never reached.
    if (hr != S_OK) {
        if (block) CoTaskMemFree(block);
        return hr; // E_FAIL: the object has no table
    }
    // On failure the table may be partly filled; every caller drops it.
    if (hr = TakeBlock(count, block, table.intervals); hr != S_OK) return hr;

    for (LONG e = 0; e < kEnvironments; ++e) {
        count = 0;
        block = nullptr;
        hr = object->get_MaintenanceFactors(e, &count, &block);
        auto& list = table.factors[static_cast<std::size_t>(e)];
        // E_FAIL marks an absent list for this environment, which is kept apart from an empty
        // list.
        if (hr == E_FAIL) {
            // No factors for this environment.
            if (block) CoTaskMemFree(block);
            list.reset();
            continue;
        }
        if (hr != S_OK) {
            // Any other failure: the table is not known, so nobody may
            // write it back.
            if (block) CoTaskMemFree(block);
            return hr;
        }
        // When emplace throws, the block is still unowned, so it is freed here.
        try {
            list.emplace();
        } catch (const std::bad_alloc&) {
            CoTaskMemFree(block);
            return E_OUTOFMEMORY;
        }
        if (hr = TakeBlock(count, block, *list); hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT CTYXHolderLightEmittingObj::GetLMFMap(LMFMap& rows) const
{
    // The map must start empty because ToRows merges into it rather than replacing it.
    if (!rows.empty()) return E_INVALIDARG;
    try {
        LMFTable table;
        if (const HRESULT hr = ReadLMFTable(table); hr != S_OK) return hr;
        table.ToRows(rows);
    } catch (const std::bad_alloc&) {
        // A partly filled map is cleared, so the caller never gets half a table.
        rows.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CTYXHolderLightEmittingObj::GetLMFArray(std::vector<TYX_LMF>& rows) const
{
    if (!rows.empty()) return E_INVALIDARG;
    try {
        LMFMap map;
        if (const HRESULT hr = GetLMFMap(map); hr != S_OK) return hr;
        // The map already gives ascending intervals, so the sort keeps this order.
        rows.reserve(map.size());
        for (const auto& [interval, row] : map)
            rows.push_back(row);
        SortByInterval(rows);
    } catch (const std::bad_alloc&) {
        rows.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Reads the whole table on each call. With a null row, only presence is answered.
BOOL CTYXHolderLightEmittingObj::GetLMF(double interval, TYX_LMF* row) const
{
    // A NaN is equivalent to every key of the map: it matches no row.
    if (std::isnan(interval)) return FALSE;
    LMFMap map;
    if (GetLMFMap(map) != S_OK) return FALSE;
    const auto it = map.find(interval);
    if (it == map.end()) return FALSE;
    if (row) *row = it->second;
    return TRUE;
}

HRESULT CTYXHolderLightEmittingObj::WriteLMFArrays(ILightEmittingObj3* object, const LMFTable& table)
{
    // A count must fit the LONG that the object takes.
    if (table.intervals.size() > static_cast<std::size_t>(INT32_MAX)) return E_INVALIDARG;
    std::vector<double> intervals = table.intervals; // the object takes a non-const block
    // The intervals are written first, then each environment in turn. The first refusal stops the
    // write with the earlier columns already written, which is why EditLMFTable writes the old
    // table back.
    HRESULT hr = object->put_MaintenanceIntervals(static_cast<LONG>(intervals.size()), intervals.data());
    if (hr != S_OK) return hr;
    for (LONG e = 0; e < kEnvironments; ++e) {
        std::vector<double> factors;
        // An absent list is written as an empty one.
        if (const auto& list = table.factors[static_cast<std::size_t>(e)]) factors = *list;
        if (factors.size() > static_cast<std::size_t>(INT32_MAX)) return E_INVALIDARG;
        hr = object->put_MaintenanceFactors(e, static_cast<LONG>(factors.size()), factors.data());
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT CTYXHolderLightEmittingObj::WriteLMFTable(const LMFMap& rows)
{
    if (!object_) return E_FAIL;
    ComPtr<ILightEmittingObj3> object;
    if (const HRESULT hr = object_->QueryInterface(IidOf<ILightEmittingObj3>, object.ReleaseAndGetVoidAddressOf());
        FAILED(hr) || !object)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    try {
        // The map gives the rows ascending by interval.
        std::vector<TYX_LMF> sorted;
        sorted.reserve(rows.size());
        for (const auto& [interval, row] : rows)
            sorted.push_back(row);
        SortByInterval(sorted);
        LMFTable table;
        table.intervals.reserve(sorted.size());
        // Every environment gets a full list, so after a write all lists match the interval column
        // in length and none is absent.
        for (LONG e = 0; e < kEnvironments; ++e)
            table.factors[static_cast<std::size_t>(e)].emplace().reserve(sorted.size());
        // Each row is copied because FactorOf takes a non-const reference.
        for (TYX_LMF row : sorted) {
            table.intervals.push_back(row.interval);
            for (LONG e = 0; e < kEnvironments; ++e)
                table.factors[static_cast<std::size_t>(e)]->push_back(FactorOf(row, e));
        }
        return WriteLMFArrays(object.Get(), table);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Reads, edits the map, writes, and notifies. param goes into the hint: AddLMF passes 0, the
// others -1. readMustSucceed makes an absent table an error rather than an empty start; RemoveLMF
// sets it.
template <class Edit>
HRESULT CTYXHolderLightEmittingObj::EditLMFTable(Edit&& edit, double key, int param, bool readMustSucceed)
{
    if (!object_) return E_FAIL;
    LMFTable read;
    LMFMap working;
    try {
        const HRESULT hr = ReadLMFTable(read);
        // E_FAIL from the read: no table yet, so the edit starts empty.
        if (hr != S_OK && (readMustSucceed || hr != E_FAIL)) return hr;
        // Drops what a failed read left, so an edit and any write-back start from a truly empty
        // table.
        if (hr != S_OK) read = LMFTable{};
        read.ToRows(working);
        // A refused edit is answered with nothing written and no hint sent.
        if (const HRESULT refused = edit(working); refused != S_OK) return refused;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    // Three outcomes follow. On success the hint goes out with S_OK. When the write fails and the
    // old table is written back, E_FAIL is answered without a hint. When even that fails, the hint
    // goes out and the write-back's failure is answered.
    HRESULT hr = WriteLMFTable(working);
    if (hr != S_OK) {
        // Part of the table may be written: put back the table as it was.
        ComPtr<ILightEmittingObj3> object = Ask<ILightEmittingObj3>(object_.Get());
        // Without the extension the write-back cannot run, and E_NOINTERFACE is answered.
        hr = object ? WriteLMFArrays(object.Get(), read) : E_NOINTERFACE;
        if (hr == S_OK) return E_FAIL;
        // The table's state is unknown: the pages must read it again.
    }
    CTYXMemberLMF hint;
    hint.SetMask(bits::kLMFTable);
    hint.SetKey(key);
    hint.SetParam(param);
    NotifyChange(hint);
    return hr;
}

HRESULT CTYXHolderLightEmittingObj::AddLMF(double interval, double veryClean, double clean, double normal,
                                           double dirty)
{
    return EditLMFTable(
        [&](LMFMap& rows) {
            // A NaN key would break the map's order.
            if (std::isnan(interval) || rows.count(interval)) return E_INVALIDARG;
            rows.emplace(interval, TYX_LMF{interval, veryClean, clean, normal, dirty});
            return S_OK;
        },
        interval, 0, false);
}

HRESULT CTYXHolderLightEmittingObj::ChangeLMF(const TYX_LMF& row, double oldInterval)
{
    return EditLMFTable(
        [&](LMFMap& rows) {
            // erase(NaN) would take out every row of the table.
            if (std::isnan(row.interval) || std::isnan(oldInterval)) return E_INVALIDARG;
            // A missing old interval erases nothing and the row is simply added. A new interval
            // that another row has replaces that row. Example: rows {1000,2000}, changing 1000 to
            // 2000, leave one row at 2000 with the new factors.
            rows.erase(oldInterval);
            rows.insert_or_assign(row.interval, row);
            return S_OK;
        },
        row.interval, -1, false);
}

HRESULT CTYXHolderLightEmittingObj::RemoveLMF(double interval)
{
    return EditLMFTable(
        [&](LMFMap& rows) {
            // An interval not in the table erases nothing and is refused. Because readMustSucceed
            // is true, a lamp without a table gets the read's own failure instead.
            if (std::isnan(interval) || rows.erase(interval) == 0) return E_INVALIDARG;
            return S_OK;
        },
        interval, -1, true);
}
