// The LampData: the lamps of a light-emitting object, their maintenance
// table and spectrum.
#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "platform/com/taskmem.h"
#include "platform/stg/stg.h"

namespace luminaire {

void* LampData::QueryOtherInterface(REFIID riid) noexcept
{
    return riid == kLuminaireObjectIid ? GetUnknown() : nullptr;
}

TYX_TEXT_PROP_(LampData, Name, name)
TYX_TEXT_PROP_(LampData, Color, color)
TYX_LONG_PROP_(LampData, NoLamps, noLamps, v >= -100000 && v <= 100000)
TYX_DOUBLE_PROP_(LampData, TotalFlux, totalFlux, NonNegative(v))
TYX_DOUBLE_PROP_(LampData, CorrectionFactor, correctionFactor, NonNegative(v))
TYX_DOUBLE_PROP_(LampData, TotalLoad, totalLoad, NonNegative(v))
TYX_DOUBLE_PROP_(LampData, LampLoad, lampLoad, NonNegative(v))
TYX_LONG_PROP_(LampData, ColorIndex, colorIndex, v >= 0 && v <= 100)
TYX_FLAG_PROP_(LampData, Dimmable, dimmable)
TYX_DOUBLE_PROP_(LampData, Lifetime, lifetime, NonNegative(v))
TYX_DOUBLE_PROP_(LampData, ExtraDouble, extraDouble, IsFinite(v))
TYX_LONG_PROP_(LampData, ExtraLong, extraLong, true)
TYX_LONG_PROP_(LampData, ExtraLongC, extraLongC, true)
TYX_LONG_PROP_(LampData, ColorTemperature, colorTemperature, v >= 0 && v <= 100000)
TYX_STRING_PROP_(LampData, SpectrumLabel, spectrumLabel)

HRESULT LampData::get_Index(LONG* value)
{
    return Out(index, value);
}

HRESULT LampData::SaveToXml(IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    // The pointer checks come before Guard, so a missing document or parent returns E_POINTER
    // before any XML is built.
    if (!document || !parent) return E_POINTER;
    // Writes the lamp's own model m_; a LampData has no child objects to gather first.
    return Guard([&] { return AppendLampDataXml(document, parent, m_, node); });
}

HRESULT LampData::SaveToXmlFile(BSTR path)
{
    // An empty path is rejected before any file work starts.
    if (com::ViewOf(path).empty()) return E_INVALIDARG;
    return Guard([&] { return SaveXmlFileReporting(u"LampData", path, m_); });
}

HRESULT LampData::get_LampLumenMaintenanceFactors(LONG* count, DOUBLE** values)
{
    return OutOptionalArray(m_.lumenMaintenanceFactors, count, values);
}

HRESULT LampData::put_LampLumenMaintenanceFactors(LONG count, DOUBLE* values)
{
    return Guard([&] {
        // The maintenance factors are stored with the range 0 to 1; the burning times below use 0
        // to 1e12 instead.
        const HRESULT hr = InOptionalArray(count, values, m_.lumenMaintenanceFactors, 0, 1);
        // Touch runs only after a successful store, so a rejected array does not mark the object
        // changed.
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT LampData::get_LampSurvivalFactors(LONG* count, DOUBLE** values)
{
    return OutOptionalArray(m_.survivalFactors, count, values);
}

HRESULT LampData::put_LampSurvivalFactors(LONG count, DOUBLE* values)
{
    return Guard([&] {
        const HRESULT hr = InOptionalArray(count, values, m_.survivalFactors, 0, 1);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT LampData::get_BurningTimes(LONG* count, DOUBLE** values)
{
    return OutOptionalArray(m_.burningTimes, count, values);
}

HRESULT LampData::put_BurningTimes(LONG count, DOUBLE* values)
{
    return Guard([&] {
        // Burning times may reach 1e12, unlike the two factor tables, which are bounded by 1.
        const HRESULT hr = InOptionalArray(count, values, m_.burningTimes, 0, 1e12);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT LampData::get_Spectrum(LONG* count, LONG** wavelengths, DOUBLE** values)
{
    // The outputs are cleared before the spectrum check, so on E_FAIL the caller gets a count of 0
    // and two null arrays.
    if (!count || !wavelengths || !values) return E_POINTER;
    *count = 0;
    *wavelengths = nullptr;
    *values = nullptr;
    // With no spectrum set, the result is E_FAIL, not an empty array. put_Spectrum with a count of
    // 0 resets the spectrum, so this is how a cleared spectrum reads back.
    if (!m_.spectrum) return E_FAIL;
    const size_t n = m_.spectrum->size();
    auto* w = static_cast<LONG*>(CoTaskMemAlloc(n * sizeof(LONG)));
    auto* v = static_cast<DOUBLE*>(CoTaskMemAlloc(n * sizeof(DOUBLE)));
    // Either allocation can fail on its own, so both blocks are freed; CoTaskMemFree ignores null.
    // The caller receives neither array.
    if (!w || !v) {
        CoTaskMemFree(w);
        CoTaskMemFree(v);
        return E_OUTOFMEMORY;
    }
    // The points are split into two parallel arrays of equal length. The caller owns both and
    // frees each with CoTaskMemFree.
    for (size_t i = 0; i < n; ++i) {
        w[i] = (*m_.spectrum)[i].wavelength;
        v[i] = (*m_.spectrum)[i].value;
    }
    *count = static_cast<LONG>(n);
    *wavelengths = w;
    *values = v;
    return S_OK;
}

HRESULT LampData::put_Spectrum(LONG count, LONG* wavelengths, DOUBLE* values)
{
    // The count is checked against kMaxArrayCount before any element is read.
    if (count < 0 || count > kMaxArrayCount) return E_INVALIDARG;
    // Null arrays are allowed only for a count of 0, which clears the spectrum.
    if (count > 0 && (!wavelengths || !values)) return E_POINTER;
    return Guard([&] {
        std::vector<SpectrumPoint> points;
        points.reserve(static_cast<size_t>(count));
        for (LONG i = 0; i < count; ++i) {
            // Each wavelength must lie in 1..100000 and each value must be non-negative. Any bad
            // point returns before m_ is touched, so partial input never replaces the stored
            // spectrum.
            if (wavelengths[i] < 1 || wavelengths[i] > 100000 || !NonNegative(values[i])) return E_INVALIDARG;
            // Wavelengths must rise strictly. For example, 380, 385, 385 is rejected at the third
            // point.
            if (i > 0 && wavelengths[i] <= wavelengths[i - 1]) return E_INVALIDARG;
            points.push_back({wavelengths[i], values[i]});
        }
        // An empty input removes the spectrum entirely rather than storing an empty vector;
        // get_Spectrum then reports E_FAIL.
        if (points.empty())
            m_.spectrum.reset();
        else
            m_.spectrum = std::move(points);
        Touch();
        return S_OK;
    });
}

// IPersistStorage

HRESULT LampData::GetClassID(CLSID* clsid)
{
    return Out(CLSID_LampData, clsid);
}

HRESULT LampData::IsDirty()
{
    // Only the object's own flag counts here, because a lamp holds no children.
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT LampData::InitNew(IStorage* storage)
{
    return storage_.InitNew(storage);
}

HRESULT LampData::Load(IStorage* storage)
{
    // storage_ checks that a load fits the current storage state before anything is read.
    if (HRESULT hr = storage_.CanLoad(storage); FAILED(hr)) return hr;
    return Guard([&] {
        // The data is read into a local model, and m_ is replaced only after the whole read
        // succeeds, so a failed load leaves the current data in place.
        LampDataModel read;
        const HRESULT hr = LoadLampDataFromStorage(storage, read);
        if (FAILED(hr)) return hr;
        m_ = std::move(read);
        storage_.Loaded();
        // Freshly loaded data matches its storage, so the object starts clean.
        dirty_ = false;
        return S_OK;
    });
}

HRESULT LampData::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (HRESULT hr = storage_.CanSave(storage); FAILED(hr)) return hr;
    return Guard([&] {
        HRESULT hr = SaveLampDataToStorage(storage, m_);
        // The class id is written only after the data. If either write fails, the method returns
        // before storage_.Saved, so the storage state does not advance.
        if (SUCCEEDED(hr)) hr = WriteClassStg(storage, CLSID_LampData);
        if (FAILED(hr)) return hr;
        storage_.Saved();
        // When saving to storage other than the one loaded from, the object stays dirty with
        // respect to its own storage.
        if (sameAsLoad) dirty_ = false;
        return S_OK;
    });
}

HRESULT LampData::SaveCompleted(IStorage* storage)
{
    return storage_.SaveCompleted(storage);
}

HRESULT LampData::HandsOffStorage()
{
    return storage_.HandsOff();
}

HRESULT CreateLampData(const LampDataModel& model, REFIID riid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guard([&] {
        // The new object is built and filled before the interface is requested. If QueryInterface
        // fails, the ComPtr's release on return leaves no object behind, and *object stays null.
        ComPtr<LampData> p = LampData::Make();
        p->Assign(model);
        return p->QueryInterface(riid, object);
    });
}

HRESULT SnapshotOf(IUnknown* object, LampDataModel& model) noexcept
{
    LampData* p = Implementation<LampData>(object);
    // When no LampData is found behind object, the call fails with E_INVALIDARG and model is left
    // unchanged.
    if (!p) return E_INVALIDARG;
    return Guard([&] {
        model = p->Model();
        return S_OK;
    });
}

}  // namespace luminaire
