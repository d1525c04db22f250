// The LampData holder: plain members cached, texts per language, and the
// maintenance table, lifetime, spectrum and colour temperature asked of the
// object at each request.
#include "Tools/TYXEditor/binding/holder_lamp_data.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "colour/colorimetry.h"
#include "colour/spectrum.h"
#include "colour/spectrum_text.h"
#include "platform/com/oleauto.h"
#include "platform/com/taskmem.h"

// Binds one ILampData object to the editor and keeps part of its state. SetObject and
// LoadFromObject query ILampData and clear the cache when the object is a different COM identity.
// They then read the plain members and the per-language texts into the holder. Setters for plain
// members write through PutValue with the cached field and a member bit. Lifetime, colour
// temperature, the maintenance (LLMF) table and the spectrum are never cached: each call queries
// ILampData2 or ILampData3 again. Table edits read the whole table, change a copy, write it back
// whole, and send a change hint. The holder takes no children.
IMPLEMENT_DYNAMIC(CTYXHolderLampData, CTYXHolder)

namespace {

// A block of task memory handed out by the object.
template <class T> struct TaskBlock {
    // Owned task-memory block; the destructor frees it with CoTaskMemFree, which does nothing when
    // the pointer is still null.
    T* p = nullptr;
    TaskBlock() = default;
    // Copying is deleted so each block is freed exactly once.
    TaskBlock(const TaskBlock&) = delete;
    TaskBlock& operator=(const TaskBlock&) = delete;
    ~TaskBlock() { CoTaskMemFree(p); }
};

// An array read as (count, block): the block is freed whatever the answer.
// A negative count, or a positive one without a block, is no array.
template <class O, class I, class T>
HRESULT ReadArray(O* object, HRESULT (I::*get)(LONG*, T**), std::vector<T>& values)
{
    // The block is freed by TaskBlock on every return, including the early error returns below.
    LONG count = 0;
    TaskBlock<T> block;
    const HRESULT hr = (object->*get)(&count, &block.p);
    if (FAILED(hr)) return hr;
    // A count of zero with a null block is valid and gives an empty vector, since assign then gets
    // an empty range.
    if (count < 0 || (count > 0 && !block.p)) return E_UNEXPECTED;
    values.assign(block.p, block.p + count);
    return S_OK;
}

// Compares two interface pointers by COM identity, so two different interfaces of one object count
// as the same.
template <class I> bool SameObject(I* held, IUnknown* object)
{
    if (!held || !object) return false;
    // Fast path: equal pointers need no QueryInterface round trips.
    if (static_cast<IUnknown*>(held) == object) return true;
    ComPtr<IUnknown> a, b;
    // Both sides are queried for IUnknown, because only the IUnknown pointer is stable for one
    // object.
    if (FAILED(held->QueryInterface(IID_IUnknown, a.ReleaseAndGetVoidAddressOf())) || !a) return false;
    if (FAILED(object->QueryInterface(IID_IUnknown, b.ReleaseAndGetVoidAddressOf())) || !b) return false;
    return a.Get() == b.Get();
}

} // namespace

CTYXHolderLampData::CTYXHolderLampData()
{
    // The text map is bound to this holder and to kLampDataTextMembers. SetName and SetColorText
    // address that table by index 0 and 1.
    texts_.emplace(*this, kLampDataTextMembers);
}

CTYXHolderLampData::~CTYXHolderLampData() = default;

// ---- Loading ----

HRESULT CTYXHolderLampData::SetObject(IUnknown* object)
{
    // A null pointer, or an object without ILampData, is refused before any cached state is
    // touched.
    if (!object) return E_INVALIDARG;
    ComPtr<ILampData> typed;
    if (FAILED(object->QueryInterface(IID_ILampData, typed.ReleaseAndGetVoidAddressOf())) || !typed)
        return E_INVALIDARG;
    return LoadFromObject(typed.Get());
}

// Loads the holder from an object given as any interface. SetObject routes through here after its
// own ILampData check.
HRESULT CTYXHolderLampData::LoadFromObject(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    ComPtr<ILampData> typed;
    if (FAILED(object->QueryInterface(IID_ILampData, typed.ReleaseAndGetVoidAddressOf())) || !typed)
        return E_INVALIDARG;
    // What the cache knew of another object is not this one's.
    if (!SameObject(object_.Get(), typed.Get())) ResetCache();
    object_ = typed;
    const HRESULT hr = ReadValues();
    // Any result other than S_OK stops before LoadChildren, including success codes such as
    // S_FALSE. The result is the one ReadValues returns.
    if (hr != S_OK) return hr;
    return LoadChildren();
}

void CTYXHolderLampData::ResetCache()
{
    // Destroys and rebuilds the text map, so no language text of the previous object survives.
    texts_.reset();
    texts_.emplace(*this, kLampDataTextMembers);
    noLamps_ = 0;
    totalFlux_ = 0;
    correctionFactor_ = 0;
    totalLoad_ = 0;
    lampLoad_ = 0;
    colorIndex_ = 0;
    dimmable_ = 0;
}

HRESULT CTYXHolderLampData::ReadValues()
{
    if (!object_) return E_FAIL;
    // The results of the first six reads are dropped, so one failing getter does not stop the
    // rest. Only the Dimmable read decides the returned result.
    ReadValue(object_, &ILampData::get_NoLamps, noLamps_);
    ReadValue(object_, &ILampData::get_TotalFlux, totalFlux_);
    ReadValue(object_, &ILampData::get_CorrectionFactor, correctionFactor_);
    ReadValue(object_, &ILampData::get_TotalLoad, totalLoad_);
    ReadValue(object_, &ILampData::get_LampLoad, lampLoad_);
    ReadValue(object_, &ILampData::get_ColorIndex, colorIndex_);
    const HRESULT hr = ReadValue(object_, &ILampData::get_Dimmable, dimmable_);
    // Texts are loaded whatever the value reads gave, and their own result is not returned.
    LoadTexts();
    return hr;
}

HRESULT CTYXHolderLampData::LoadChildren()
{
    // Lamp data has no child holders to load.
    return S_OK;
}

HRESULT CTYXHolderLampData::QueryObject(IUnknown** object) const
{
    // The caller receives an AddRef'd pointer and must release it. With no object bound, the
    // result is S_OK and *object is null.
    if (!object) return E_POINTER;
    *object = object_.Get();
    if (*object) (*object)->AddRef();
    return S_OK;
}

HRESULT CTYXHolderLampData::GetObject(IUnknown** object) const
{
    return QueryObject(object);
}

HRESULT CTYXHolderLampData::ExportXml(const std::u16string& path)
{
    if (!object_) return E_FAIL;
    com::BStr p(path);
    // A null BSTR after conversion is taken as a failed allocation.
    if (!p.Get()) return E_OUTOFMEMORY;
    return object_->SaveToXmlFile(p.Get());
}

BOOL CTYXHolderLampData::IsSameObject(IUnknown* object) const
{
    return SameObject(object_.Get(), object) ? TRUE : FALSE;
}

CTYXHolder* CTYXHolderLampData::FindHolder(IUnknown* object)
{
    // Only this holder can match, since it has no children to search.
    return IsSameObject(object) ? this : nullptr;
}

HRESULT CTYXHolderLampData::AddChild(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderLampData::RemoveChild(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderLampData::InsertChildHolder(std::unique_ptr<CTYXHolder>&)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderLampData::RemoveChildHolder(CTYXHolder*, std::unique_ptr<CTYXHolder>*)
{
    return E_NOTIMPL;
}

// ---- Plain members ----

HRESULT CTYXHolderLampData::SetNoLamps(LONG value)
{
    // Each setter hands the put method, the cached field, the new value and its member bit to
    // PutValue.
    return PutValue(object_, &ILampData::put_NoLamps, noLamps_, value, LampDataMemberBit::NoLamps);
}

HRESULT CTYXHolderLampData::SetTotalFlux(double value)
{
    return PutValue(object_, &ILampData::put_TotalFlux, totalFlux_, value, LampDataMemberBit::TotalFlux);
}

HRESULT CTYXHolderLampData::SetCorrectionFactor(double value)
{
    return PutValue(object_, &ILampData::put_CorrectionFactor, correctionFactor_, value,
                    LampDataMemberBit::CorrectionFactor);
}

HRESULT CTYXHolderLampData::SetTotalLoad(double value)
{
    return PutValue(object_, &ILampData::put_TotalLoad, totalLoad_, value, LampDataMemberBit::TotalLoad);
}

HRESULT CTYXHolderLampData::SetLampLoad(double value)
{
    return PutValue(object_, &ILampData::put_LampLoad, lampLoad_, value, LampDataMemberBit::LampLoad);
}

HRESULT CTYXHolderLampData::SetColorIndex(LONG value)
{
    return PutValue(object_, &ILampData::put_ColorIndex, colorIndex_, value, LampDataMemberBit::ColorIndex);
}

HRESULT CTYXHolderLampData::SetDimmable(LONG value)
{
    return PutValue(object_, &ILampData::put_Dimmable, dimmable_, value, LampDataMemberBit::Dimmable);
}

// ---- Through the extensions ----

template <class I> HRESULT CTYXHolderLampData::Extension(ComPtr<I>& out) const
{
    // Without a bound object no extension can be asked for.
    if (!object_) return E_FAIL;
    const HRESULT hr = object_->QueryInterface(IidOf<I>, out.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr)) return hr;
    // A success answer with a null pointer becomes E_NOINTERFACE. As a result, callers that test
    // for S_OK always get a usable pointer.
    return out ? S_OK : E_NOINTERFACE;
}

HRESULT CTYXHolderLampData::SetLifetime(double value)
{
    ComPtr<ILampData2> ext;
    // The lifetime needs ILampData2; an object without it returns that query's error and nothing
    // is written.
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    CTYXMemberUnit hint;
    hint.SetMask(LampDataMemberBit::Lifetime);
    // The second callable is empty because the lifetime has no cached field to update.
    return WriteThrough([&] { return ext->put_Lifetime(value); }, [] {}, hint);
}

HRESULT CTYXHolderLampData::SetColorTemperature(LONG value)
{
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    CTYXMemberUnit hint;
    hint.SetMask(LampDataMemberBit::ColorTemperature);
    return WriteThrough([&] { return ext->put_ColorTemperature(value); }, [] {}, hint);
}

double CTYXHolderLampData::GetLifetime() const
{
    ComPtr<ILampData2> ext;
    // -1 means the extension is missing or the read did not return S_OK. A stored lifetime of -1
    // reads the same way.
    if (Extension(ext) != S_OK) return -1;
    double value = 0;
    return ext->get_Lifetime(&value) == S_OK ? value : -1;
}

LONG CTYXHolderLampData::GetColorTemperature() const
{
    ComPtr<ILampData3> ext;
    if (Extension(ext) != S_OK) return -1;
    LONG value = 0;
    // As with the lifetime, -1 covers both a missing ILampData3 and a failed read.
    return ext->get_ColorTemperature(&value) == S_OK ? value : -1;
}

// ---- Texts ----

HRESULT CTYXHolderLampData::LoadTexts()
{
    return texts_->LoadTexts(object_.Get());
}

HRESULT CTYXHolderLampData::ReadTexts(CTextInLampData& text) const
{
    return texts_->ReadTexts(object_.Get(), text);
}

HRESULT CTYXHolderLampData::AddLanguage(std::unique_ptr<CTextInLampData>& text)
{
    return texts_->AddLanguage(object_.Get(), text);
}

HRESULT CTYXHolderLampData::SetName(const std::u16string& text, LANGID language)
{
    // Index 0 of kLampDataTextMembers; the colour text below uses index 1.
    return texts_->SetText(object_.Get(), 0, text, language);
}

HRESULT CTYXHolderLampData::SetColorText(const std::u16string& text, LANGID language)
{
    return texts_->SetText(object_.Get(), 1, text, language);
}

// ---- Reading and writing the tables ----

HRESULT CTYXHolderLampData::ReadLLMF(ILampData2* object, TYXLLMFMap& map)
{
    // Reads the three LLMF columns and joins them into rows keyed by burning time. The map is
    // replaced only when every step succeeds.
    try {
        std::vector<double> times, lumen, survival;
        // Burning times are required. A failure here, E_FAIL included, fails the whole read, which
        // ReadLLMFForEdit treats as no table yet.
        if (const HRESULT hr = ReadArray(object, &ILampData::get_BurningTimes, times); FAILED(hr)) return hr;
        // A factor column the object has not got (E_FAIL) is empty; one it
        // could not hand out is refused with the table.
        if (const HRESULT hr = ReadArray(object, &ILampData::get_LampLumenMaintenanceFactors, lumen);
            FAILED(hr) && hr != E_FAIL)
            return hr;
        if (const HRESULT hr = ReadArray(object, &ILampData::get_LampSurvivalFactors, survival);
            FAILED(hr) && hr != E_FAIL)
            return hr;
        TYXLLMFMap rows;
        TYX_LLMF previous;
        for (std::size_t i = 0; i < times.size(); ++i) {
            // A NaN or infinite time is refused because it would break the map's ordering.
            if (!std::isfinite(times[i])) return E_UNEXPECTED;
            TYX_LLMF row;
            row.burningTime = times[i];
            // A missing or short factor column repeats the previous row's value, and the first row
            // uses a default TYX_LLMF's. Example: times {0, 1000, 2000} with lumen {1.0, 0.9} give
            // a third lumen value of 0.9.
            row.lumenMaintenance = i < lumen.size() ? lumen[i] : previous.lumenMaintenance;
            row.survival = i < survival.size() ? survival[i] : previous.survival;
            // Duplicate burning times keep the later row.
            rows.insert_or_assign(row.burningTime, row);
            previous = row;
        }
        map.swap(rows);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CTYXHolderLampData::ReadSpectrum(ILampData3* object, TYXSpectrumMap& map)
{
    try {
        LONG count = 0;
        TaskBlock<LONG> wavelengths;
        TaskBlock<DOUBLE> values;
        const HRESULT hr = object->get_Spectrum(&count, &wavelengths.p, &values.p);
        if (FAILED(hr)) return hr;
        // Same shape rules as ReadArray, checked for both parallel blocks.
        if (count < 0 || (count > 0 && (!wavelengths.p || !values.p))) return E_UNEXPECTED;
        TYXSpectrumMap points;
        for (LONG i = 0; i < count; ++i)
            points.insert_or_assign(wavelengths.p[i], TYX_SPECTRUM_VALUE{wavelengths.p[i], values.p[i]});
        map.swap(points);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The maps hold their rows in key order, which is the order the columns are
// written in.
HRESULT CTYXHolderLampData::PutLLMF(ILampData2* object, const TYXLLMFMap& map)
{
    // Capacity is reserved inside the try, so the push_back calls below cannot throw.
    std::vector<double> times, lumen, survival;
    try {
        times.reserve(map.size());
        lumen.reserve(map.size());
        survival.reserve(map.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const auto& [time, row] : map) {
        times.push_back(time);
        lumen.push_back(row.lumenMaintenance);
        survival.push_back(row.survival);
    }
    const auto n = static_cast<LONG>(map.size());
    // Columns are written in order, and a failing one stops the rest. CommitEdit then writes the
    // original table whole to undo a partial write.
    if (const HRESULT hr = object->put_BurningTimes(n, times.data()); FAILED(hr)) return hr;
    if (const HRESULT hr = object->put_LampLumenMaintenanceFactors(n, lumen.data()); FAILED(hr)) return hr;
    if (const HRESULT hr = object->put_LampSurvivalFactors(n, survival.data()); FAILED(hr)) return hr;
    return S_OK;
}

HRESULT CTYXHolderLampData::PutSpectrum(ILampData3* object, const TYXSpectrumMap& map)
{
    std::vector<LONG> wavelengths;
    std::vector<double> values;
    try {
        wavelengths.reserve(map.size());
        values.reserve(map.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const auto& [wavelength, point] : map) {
        wavelengths.push_back(wavelength);
        values.push_back(point.intensity);
    }
    // Success codes other than S_OK are folded into S_OK.
    const HRESULT hr = object->put_Spectrum(static_cast<LONG>(map.size()), wavelengths.data(), values.data());
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CTYXHolderLampData::GetLLMFMap(TYXLLMFMap& map) const
{
    // A non-empty map is refused so the result holds only the object's rows.
    if (!map.empty()) return E_INVALIDARG;
    ComPtr<ILampData2> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    return ReadLLMF(ext.Get(), map);
}

HRESULT CTYXHolderLampData::GetLLMFArray(std::vector<TYX_LLMF>& rows) const
{
    if (!rows.empty()) return E_INVALIDARG;
    TYXLLMFMap map;
    if (const HRESULT hr = GetLLMFMap(map); hr != S_OK) return hr;
    try {
        rows.reserve(map.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Rows come out in ascending burning time, which is the map's key order.
    for (const auto& entry : map)
        rows.push_back(entry.second);
    return S_OK;
}

// Looks up one row by exact burning time, reading the whole table on every call. For example,
// 1000.0 finds a row keyed 1000.0, but 999.9999 does not.
BOOL CTYXHolderLampData::GetLLMF(double burningTime, TYX_LLMF& row) const
{
    if (!std::isfinite(burningTime)) return FALSE;
    TYXLLMFMap map;
    if (GetLLMFMap(map) != S_OK) return FALSE;
    const auto it = map.find(burningTime);
    if (it == map.end()) return FALSE;
    row = it->second;
    return TRUE;
}

HRESULT CTYXHolderLampData::WriteLLMFMap(const TYXLLMFMap& map)
{
    ComPtr<ILampData2> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    return PutLLMF(ext.Get(), map);
}

HRESULT CTYXHolderLampData::GetSpectrumMap(TYXSpectrumMap& map) const
{
    if (!map.empty()) return E_INVALIDARG;
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    return ReadSpectrum(ext.Get(), map);
}

HRESULT CTYXHolderLampData::GetSpectrumArray(std::vector<TYX_SPECTRUM_VALUE>& points) const
{
    if (!points.empty()) return E_INVALIDARG;
    TYXSpectrumMap map;
    if (const HRESULT hr = GetSpectrumMap(map); hr != S_OK) return hr;
    try {
        points.reserve(map.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const auto& entry : map)
        points.push_back(entry.second);
    return S_OK;
}

// Exact wavelength lookup over a freshly read spectrum; FALSE covers both a failed read and a
// missing wavelength.
BOOL CTYXHolderLampData::GetSpectrumValue(LONG wavelength, TYX_SPECTRUM_VALUE& point) const
{
    TYXSpectrumMap map;
    if (GetSpectrumMap(map) != S_OK) return FALSE;
    const auto it = map.find(wavelength);
    if (it == map.end()) return FALSE;
    point = it->second;
    return TRUE;
}

HRESULT CTYXHolderLampData::WriteSpectrumMap(const TYXSpectrumMap& map)
{
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    return PutSpectrum(ext.Get(), map);
}

// ---- Table edits ----
//
// An edit reads the whole table, changes the copy and writes it whole. A
// read that fails leaves the object alone: writing the edited copy of a
// table never read would replace the stored rows. A refused write is undone
// with the table as read, so the object never keeps half of an edit.

HRESULT CTYXHolderLampData::ReadLLMFForEdit(ILampData2* object, TYXLLMFMap& map) const
{
    const HRESULT hr = ReadLLMF(object, map);
    // ReadLLMF gives E_FAIL when the object has no burning times. An edit then starts from an
    // empty table instead of failing.
    if (hr == E_FAIL) { // no table yet
        map.clear();
        return S_OK;
    }
    return hr;
}

HRESULT CTYXHolderLampData::ReadSpectrumForEdit(ILampData3* object, TYXSpectrumMap& map) const
{
    const HRESULT hr = ReadSpectrum(object, map);
    if (hr == E_FAIL) {
        map.clear();
        return S_OK;
    }
    return hr;
}

template <class Map, class Put>
HRESULT CTYXHolderLampData::CommitEdit(Put put, const Map& edited, const Map& original, CTYXMemberUnit& hint)
{
    // Only an S_OK write counts as done; any other answer rolls the table back to the original.
    if (put(edited) == S_OK) {
        NotifyChange(hint);
        return S_OK;
    }
    const HRESULT restored = put(original);
    // Rollback worked: the object is unchanged, so no hint is sent and the edit reports E_FAIL.
    if (restored == S_OK) return E_FAIL;
    // The object holds neither table for sure: let the pages read it again.
    NotifyChange(hint);
    return restored;
}

HRESULT CTYXHolderLampData::AddLLMF(double burningTime, double lumenMaintenance, double survival)
{
    // A non-finite key would break the map's ordering, so it is refused before any read.
    if (!std::isfinite(burningTime)) return E_INVALIDARG;
    ComPtr<ILampData2> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    try {
        TYXLLMFMap original;
        if (const HRESULT hr = ReadLLMFForEdit(ext.Get(), original); hr != S_OK) return hr;
        // Adding a burning time already present is refused; ChangeLLMF edits existing rows.
        if (original.contains(burningTime)) return E_INVALIDARG;
        TYXLLMFMap edited = original;
        edited.emplace(burningTime, TYX_LLMF{burningTime, lumenMaintenance, survival});
        CTYXMemberLLMF hint;
        hint.SetMask(LampDataMemberBit::LLMF);
        hint.SetKey(burningTime);
        // The hint carries the new row's key and its survival value.
        hint.SetValue(survival);
        return CommitEdit([&](const TYXLLMFMap& m) { return PutLLMF(ext.Get(), m); }, edited, original, hint);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXHolderLampData::ChangeLLMF(const TYX_LLMF& row, double oldBurningTime)
{
    if (!std::isfinite(row.burningTime) || !std::isfinite(oldBurningTime)) return E_INVALIDARG;
    ComPtr<ILampData2> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    try {
        TYXLLMFMap original;
        if (const HRESULT hr = ReadLLMFForEdit(ext.Get(), original); hr != S_OK) return hr;
        // The row to change must exist; keeping the same burning time rewrites that row in place.
        if (!original.contains(oldBurningTime)) return E_INVALIDARG;
        // Moving a row onto another one's burning time would drop that row
        // for good (no undo brings it back).
        if (row.burningTime != oldBurningTime && original.contains(row.burningTime)) return E_INVALIDARG;
        TYXLLMFMap edited = original;
        // Example: rows at 0, 1000 and 2000. Changing 1000 to 1500 erases 1000 and inserts 1500.
        // Changing 1000 to 2000 was refused above.
        edited.erase(oldBurningTime);
        edited.emplace(row.burningTime, row);
        CTYXMemberLLMF hint;
        hint.SetMask(LampDataMemberBit::LLMF);
        hint.SetKey(row.burningTime);
        return CommitEdit([&](const TYXLLMFMap& m) { return PutLLMF(ext.Get(), m); }, edited, original, hint);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXHolderLampData::RemoveLLMF(double burningTime)
{
    if (!std::isfinite(burningTime)) return E_INVALIDARG;
    ComPtr<ILampData2> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    try {
        TYXLLMFMap original;
        // Plain ReadLLMF is used here, so an object without a table returns E_FAIL instead of
        // E_INVALIDARG.
        if (const HRESULT hr = ReadLLMF(ext.Get(), original); hr != S_OK) return hr;
        if (!original.contains(burningTime)) return E_INVALIDARG;
        TYXLLMFMap edited = original;
        edited.erase(burningTime);
        CTYXMemberLLMF hint;
        hint.SetMask(LampDataMemberBit::LLMF);
        hint.SetKey(burningTime);
        return CommitEdit([&](const TYXLLMFMap& m) { return PutLLMF(ext.Get(), m); }, edited, original, hint);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Wavelengths are integers, so no finiteness check is needed, unlike the LLMF edits.
HRESULT CTYXHolderLampData::AddSpectrumValue(LONG wavelength, double intensity)
{
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    try {
        TYXSpectrumMap original;
        if (const HRESULT hr = ReadSpectrumForEdit(ext.Get(), original); hr != S_OK) return hr;
        // An existing wavelength is refused; ChangeSpectrumValue moves or rewrites one.
        if (original.contains(wavelength)) return E_INVALIDARG;
        TYXSpectrumMap edited = original;
        edited.emplace(wavelength, TYX_SPECTRUM_VALUE{wavelength, intensity});
        CTYXMemberSpectrum hint;
        hint.SetMask(LampDataMemberBit::Spectrum);
        hint.SetKey(wavelength);
        hint.SetValue(intensity);
        return CommitEdit([&](const TYXSpectrumMap& m) { return PutSpectrum(ext.Get(), m); }, edited, original,
                          hint);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXHolderLampData::ChangeSpectrumValue(const TYX_SPECTRUM_VALUE& point, LONG oldWavelength)
{
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    try {
        TYXSpectrumMap original;
        if (const HRESULT hr = ReadSpectrumForEdit(ext.Get(), original); hr != S_OK) return hr;
        if (!original.contains(oldWavelength)) return E_INVALIDARG;
        // Moving a point onto another point's wavelength is refused, so no point is silently
        // dropped.
        if (point.wavelength != oldWavelength && original.contains(point.wavelength)) return E_INVALIDARG;
        TYXSpectrumMap edited = original;
        edited.erase(oldWavelength);
        edited.emplace(point.wavelength, point);
        CTYXMemberSpectrum hint;
        hint.SetMask(LampDataMemberBit::Spectrum);
        hint.SetKey(point.wavelength);
        return CommitEdit([&](const TYXSpectrumMap& m) { return PutSpectrum(ext.Get(), m); }, edited, original,
                          hint);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXHolderLampData::RemoveSpectrumValue(LONG wavelength)
{
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    try {
        TYXSpectrumMap original;
        // As in RemoveLLMF, a missing spectrum returns the read's error instead of an empty table.
        if (const HRESULT hr = ReadSpectrum(ext.Get(), original); hr != S_OK) return hr;
        if (!original.contains(wavelength)) return E_INVALIDARG;
        TYXSpectrumMap edited = original;
        edited.erase(wavelength);
        CTYXMemberSpectrum hint;
        hint.SetMask(LampDataMemberBit::Spectrum);
        hint.SetKey(wavelength);
        return CommitEdit([&](const TYXSpectrumMap& m) { return PutSpectrum(ext.Get(), m); }, edited, original,
                          hint);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---- Spectrum text ----

std::optional<LONG> SpectrumColorTemperature(const std::vector<LONG>& wavelengths, const std::vector<double>& values)
{
    // Fewer than three samples, or columns of unequal length, give no temperature.
    if (wavelengths.size() < 3 || wavelengths.size() != values.size()) return std::nullopt;
    CSpectralDistribution spectrum;
    spectrum.SetSamples(static_cast<int>(wavelengths.size()), wavelengths.data(), values.data());
    // The correlated colour temperature is rounded to an integer by ColourTemperatureToInt and
    // capped at kMaxLampColorTemperature.
    const LONG kelvin = std::min<LONG>(ColourTemperatureToInt(spectrum.GetCct()), kMaxLampColorTemperature);
    // A zero or negative result counts as no temperature.
    if (kelvin <= 0) return std::nullopt;
    return kelvin;
}

HRESULT CTYXHolderLampData::SetSpectrumText(const std::u16string& text)
{
    try {
        std::vector<LONG> wavelengths;
        std::vector<double> values;
        // A text that does not parse, or yields fewer than three samples, fails before the object
        // is touched. This happens even when the object lacks ILampData3.
        if (!ParseSpectrumText(text, wavelengths, values) || wavelengths.size() < 3) return E_FAIL;
        ComPtr<ILampData3> ext;
        if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
        const auto count = static_cast<LONG>(wavelengths.size());
        // The parsed spectrum replaces the stored one whole.
        const HRESULT r = ext->put_Spectrum(count, wavelengths.data(), values.data());
        if (FAILED(r)) return r;
        // The new spectrum's temperature replaces the one of the spectrum
        // before; a spectrum that gives none leaves the lamp's own.
        if (const std::optional<LONG> cct = SpectrumColorTemperature(wavelengths, values))
            (void)ext->put_ColorTemperature(*cct);
        CTYXMemberUnit hint;
        // One hint covers both the spectrum text and the colour temperature, since either may have
        // changed.
        hint.SetMask(LampDataMemberBit::SpectrumText | LampDataMemberBit::ColorTemperature);
        NotifyChange(hint);
        // The result is the spectrum write's; the temperature write's answer is ignored.
        return r;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CTYXHolderLampData::GetSpectrumText(std::u16string& text) const
{
    // Cleared first, so every failure leaves the text empty.
    text.clear();
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    LONG count = 0;
    TaskBlock<LONG> wavelengths;
    TaskBlock<DOUBLE> values;
    const HRESULT hr = ext->get_Spectrum(&count, &wavelengths.p, &values.p);
    if (FAILED(hr)) return hr;
    // The shape check matches ReadSpectrum's; both blocks are freed by TaskBlock on every path.
    if (count < 0 || (count > 0 && (!wavelengths.p || !values.p))) return E_UNEXPECTED;
    try {
        SpectrumToText(static_cast<int>(count), wavelengths.p, values.p, text);
    } catch (const std::bad_alloc&) {
        text.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CTYXHolderLampData::ClearSpectrum(LONG colorTemperature)
{
    ComPtr<ILampData3> ext;
    if (const HRESULT hr = Extension(ext); hr != S_OK) return hr;
    // A count of zero with null arrays empties the spectrum.
    const HRESULT r = ext->put_Spectrum(0, nullptr, nullptr);
    if (FAILED(r)) return r;
    (void)ext->put_ColorTemperature(colorTemperature);
    CTYXMemberUnit hint;
    hint.SetMask(LampDataMemberBit::SpectrumText | LampDataMemberBit::ColorTemperature);
    NotifyChange(hint);
    return r;
}
