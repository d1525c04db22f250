// The PhotometricObj: a measured intensity distribution with its description.
#include <algorithm>

#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "platform/stg/stg.h"

namespace luminaire {

namespace {

// True only for strictly increasing values: sorted and with no two equal neighbours, so {0, 15,
// 15} fails while an empty or one-element list passes.
bool Ascending(const std::vector<double>& v)
{
    return std::is_sorted(v.begin(), v.end()) && std::adjacent_find(v.begin(), v.end()) == v.end();
}

// The intensity matrix of the angle lists' size (a short one padded with 0).
std::vector<double> SizedIntensities(const PhotometricObjModel& m)
{
    // Works on a copy, so m_.intensities itself is never changed here.
    std::vector<double> v = m.intensities;
    // Truncates or zero-pads to nC * nG. For 3 C angles and 4 gamma angles the size is 12: 10
    // stored values gain two zeros, and 14 lose their last two.
    v.resize(m.cAngles.size() * m.gammaAngles.size(), 0.0);
    return v;
}

}  // namespace

void* PhotometricObj::QueryOtherInterface(REFIID riid) noexcept
{
    // Gives the object's own IUnknown for kLuminaireObjectIid and nullptr for any other id.
    return riid == kLuminaireObjectIid ? GetUnknown() : nullptr;
}

void PhotometricObj::Assign(PhotometricObjModel model)
{
    // After Assign there are always exactly ten direct ratios: a short list is padded with 0 and a
    // long one is cut. SetDirectRatio writes by index without a size check, so it relies on this.
    model.directRatios.resize(10, 0.0);
    m_ = std::move(model);
    // Drops the cached figures so that the next Figures() call computes them from the new model.
    figures_.reset();
}

const PhotometryFigures& PhotometricObj::Figures()
{
    // Computed only on first use after an Assign, then served from figures_.
    if (!figures_) figures_ = ComputeFigures(m_);
    return *figures_;
}

HRESULT PhotometricObj::Replace(PhotometricObjModel model)
{
    // Assign followed by Touch. LoadFromFile uses this to install a model only after it has been
    // read successfully.
    return Guard([&] {
        Assign(std::move(model));
        Touch();
        return S_OK;
    });
}

// The last argument of the value properties is the condition on the new value v, for example
// 0..100 for the efficiencies, 0..4 for Symmetry and -90..90 for the tilt.
TYX_STRING_PROP_(PhotometricObj, Manufacturer, manufacturer)
TYX_STRING_PROP_(PhotometricObj, Name, name)
TYX_STRING_PROP_(PhotometricObj, MeasureProtocol, measureProtocol)
TYX_STRING_PROP_(PhotometricObj, URL, url)
TYX_DOUBLE_PROP_(PhotometricObj, Eta, eta, InRange(v, 0, 100))
TYX_DOUBLE_PROP_(PhotometricObj, EtaA, etaA, InRange(v, 0, 100))
TYX_DOUBLE_PROP_(PhotometricObj, EtaB, etaB, InRange(v, 0, 100))
TYX_LONG_PROP_(PhotometricObj, Symmetry, symmetry, v >= 0 && v <= 4)
TYX_DOUBLE_PROP_(PhotometricObj, DeltaC, deltaC, InRange(v, 0, 360))
TYX_DOUBLE_PROP_(PhotometricObj, DeltaG, deltaG, InRange(v, 0, 180))
TYX_DOUBLE_PROP_(PhotometricObj, CorrectionFactor, correctionFactor, NonNegative(v))
TYX_DOUBLE_PROP_(PhotometricObj, MeasureTilt, measureTilt, InRange(v, -90, 90))

HRESULT PhotometricObj::GetDirectRatio(LONG index, DOUBLE* value)
{
    if (!value) return E_POINTER;
    // Indexes 0 to 9 are valid. The size test below answers 0 for an index the vector does not
    // hold.
    if (index < 0 || index >= 10) return E_INVALIDARG;
    *value = static_cast<size_t>(index) < m_.directRatios.size() ? m_.directRatios[index] : 0.0;
    return S_OK;
}

HRESULT PhotometricObj::SetDirectRatio(LONG index, DOUBLE value)
{
    // The index range matches the ten entries that Assign guarantees.
    if (index < 0 || index >= 10 || !NonNegative(value)) return E_INVALIDARG;
    m_.directRatios[index] = value;
    Touch();
    return S_OK;
}

HRESULT PhotometricObj::GetIntensity(LONG c, LONG g, DOUBLE* value)
{
    if (!value) return E_POINTER;
    const size_t nC = m_.cAngles.size(), nG = m_.gammaAngles.size();
    // Both indexes must lie within the current angle lists; a stored matrix of another size does
    // not widen the range.
    if (c < 0 || g < 0 || static_cast<size_t>(c) >= nC || static_cast<size_t>(g) >= nG) return E_INVALIDARG;
    // The matrix is stored row by row with one row per C plane. With nG = 5, c = 2 and g = 3, at =
    // 2 * 5 + 3 = 13. A position past the stored values reads as 0.
    const size_t at = static_cast<size_t>(c) * nG + static_cast<size_t>(g);
    *value = at < m_.intensities.size() ? m_.intensities[at] : 0.0;
    return S_OK;
}

HRESULT PhotometricObj::GetInterpolatedIntensity(DOUBLE c, DOUBLE gamma, DOUBLE* value)
{
    if (!value) return E_POINTER;
    // Infinite or NaN angles are refused here, before they reach the interpolation.
    if (!IsFinite(c) || !IsFinite(gamma)) return E_INVALIDARG;
    // An empty matrix is reported as a failure, not as an answer of 0.
    if (m_.intensities.empty()) return E_FAIL;
    *value = luminaire::GetIntensity(m_, c, gamma);
    return S_OK;
}

HRESULT PhotometricObj::LoadFromFile(BSTR path)
{
    return Guard([&] {
        const std::u16string file(com::ViewOf(path));
        if (file.empty()) return E_INVALIDARG;
        // The read starts from a copy of the current model. m_ itself is changed only by the
        // Replace at the end.
        PhotometricObjModel read = m_;
        HRESULT hr;
        int line = 0;
        std::u16string why;
        // The format is chosen by the file extension alone: every name without an XML extension is
        // read as Eulumdat bytes, up to kEulumdatFileLimit.
        const bool xml = HasXmlExtension(file);
        if (xml) {
            hr = LoadPhotometricXmlFile(file, read, &line, &why);
        } else {
            std::string bytes;
            hr = ReadFileBytes(file, bytes, kEulumdatFileLimit);
            if (SUCCEEDED(hr)) hr = ReadEulumdatPhotometry(bytes, read, &line, &why);
        }
        // On failure m_ is untouched. The line number and reason filled in by the reader go into
        // the report.
        if (FAILED(hr))
            return ReportLoadFailure(hr, u"PhotometricObj", file, xml ? LoadedFormat::Xml : LoadedFormat::Eulumdat,
                                     line, why);
        return Replace(std::move(read));
    });
}

HRESULT PhotometricObj::get_CAngles(LONG* count, DOUBLE** values)
{
    return OutArray<double>(m_.cAngles, count, values);
}

HRESULT PhotometricObj::put_CAngles(LONG count, DOUBLE* values)
{
    return Guard([&] {
        std::vector<double> v;
        // Each C angle must lie in 0..360.
        HRESULT hr = InArray(count, values, v, [](double x) { return InRange(x, 0, 360); });
        if (FAILED(hr)) return hr;
        // Interpolation bisects the angle lists, so they must be strictly ascending.
        if (!Ascending(v)) return E_INVALIDARG;
        // A change in count resets the matrix to zeros of the new size: 4 to 5 C angles with 10
        // gamma angles gives 50 zeros. With the same count the old intensities are kept.
        if (v.size() != m_.cAngles.size()) m_.intensities.assign(v.size() * m_.gammaAngles.size(), 0.0);
        m_.cAngles = std::move(v);
        Touch();
        return S_OK;
    });
}

HRESULT PhotometricObj::get_GammaAngles(LONG* count, DOUBLE** values)
{
    return OutArray<double>(m_.gammaAngles, count, values);
}

HRESULT PhotometricObj::put_GammaAngles(LONG count, DOUBLE* values)
{
    return Guard([&] {
        std::vector<double> v;
        // Each gamma angle must lie in 0..180.
        HRESULT hr = InArray(count, values, v, [](double x) { return InRange(x, 0, 180); });
        if (FAILED(hr)) return hr;
        if (!Ascending(v)) return E_INVALIDARG;
        // As for the C angles: a new count zeroes the matrix at nC * new count, and the same count
        // keeps it.
        if (v.size() != m_.gammaAngles.size()) m_.intensities.assign(m_.cAngles.size() * v.size(), 0.0);
        m_.gammaAngles = std::move(v);
        Touch();
        return S_OK;
    });
}

HRESULT PhotometricObj::get_Intensities(LONG* cCount, LONG* gammaCount, DOUBLE** values)
{
    if (!cCount || !gammaCount || !values) return E_POINTER;
    return Guard([&] {
        // Sized copy, so the array handed out always has nC * nG entries whatever the stored
        // length.
        const std::vector<double> v = SizedIntensities(m_);
        LONG n = 0;
        const HRESULT hr = OutArray<double>(v, &n, values);
        // The counts are written only after the array has been produced.
        if (FAILED(hr)) return hr;
        *cCount = static_cast<LONG>(m_.cAngles.size());
        *gammaCount = static_cast<LONG>(m_.gammaAngles.size());
        return S_OK;
    });
}

HRESULT PhotometricObj::put_Intensities(LONG cCount, LONG gammaCount, DOUBLE* values)
{
    // The counts must equal the current angle lists, so callers set both angle lists before the
    // intensities.
    if (cCount < 0 || gammaCount < 0 || static_cast<size_t>(cCount) != m_.cAngles.size() ||
        static_cast<size_t>(gammaCount) != m_.gammaAngles.size())
        return E_INVALIDARG;
    // The product is formed in long long so that two large LONG counts cannot overflow before the
    // limit check.
    const long long n = static_cast<long long>(cCount) * gammaCount;
    if (n > kMaxArrayCount) return E_INVALIDARG;
    return Guard([&] {
        std::vector<double> v;
        // Every value must pass NonNegative. A failed read leaves the old matrix in place.
        const HRESULT hr = InArray(static_cast<LONG>(n), values, v, NonNegative);
        if (FAILED(hr)) return hr;
        m_.intensities = std::move(v);
        Touch();
        return S_OK;
    });
}

HRESULT PhotometricObj::get_HalfValueAngles(LONG* count, DOUBLE** values)
{
    if (!count || !values) return E_POINTER;
    return Guard([&] {
        const PhotometryFigures& f = Figures();
        // ComputeFigures leaves this list empty only for an inconsistent model (no angles, or a
        // matrix of the wrong size); otherwise it holds four angles. The empty case reports E_FAIL
        // with a null array.
        if (f.halfValueAngles.empty()) {
            *count = 0;
            *values = nullptr;
            return E_FAIL;
        }
        return OutArray<double>(f.halfValueAngles, count, values);
    });
}

HRESULT PhotometricObj::get_CutoffBelow(DOUBLE* value)
{
    // Each figure getter reads the lazily computed cache through Figures().
    return Guard([&] { return Out(Figures().cutoffBelow, value); });
}

HRESULT PhotometricObj::get_CutoffAbove(DOUBLE* value)
{
    return Guard([&] { return Out(Figures().cutoffAbove, value); });
}

HRESULT PhotometricObj::get_IMax(DOUBLE* value)
{
    return Guard([&] { return Out(Figures().iMax, value); });
}

HRESULT PhotometricObj::get_CIMax(DOUBLE* value)
{
    // Both angle figures are -1 when the model is inconsistent.
    return Guard([&] { return Out(Figures().cIMax, value); });
}

HRESULT PhotometricObj::get_GIMax(DOUBLE* value)
{
    return Guard([&] { return Out(Figures().gIMax, value); });
}

HRESULT PhotometricObj::GetLDCPicture(IPicture** picture)
{
    if (!picture) return E_POINTER;
    *picture = nullptr;
    return Guard([&] {
        const std::string svg = DrawLdcSvg(m_);
        // An empty drawing is reported as E_FAIL, and the out pointer stays null.
        if (svg.empty()) return E_FAIL;
        return com::CreatePictureFromBytes(reinterpret_cast<const std::uint8_t*>(svg.data()), svg.size(),
                                           IID_IPicture, reinterpret_cast<void**>(picture));
    });
}

HRESULT PhotometricObj::SaveToXml(IXMLDOMDocument2* document, IXMLDOMNode* parent, IXMLDOMNode** node)
{
    // The document and the parent node are required. Whether node may be null is left to
    // AppendPhotometricXml.
    if (!document || !parent) return E_POINTER;
    return Guard([&] { return AppendPhotometricXml(document, parent, m_, node); });
}

HRESULT PhotometricObj::SaveToXmlFile(BSTR path)
{
    // An empty path is refused before any work is done.
    if (com::ViewOf(path).empty()) return E_INVALIDARG;
    return Guard([&] { return SaveXmlFileReporting(u"PhotometricObj", path, m_); });
}

// IPersistStorage

HRESULT PhotometricObj::GetClassID(CLSID* clsid)
{
    return Out(CLSID_PhotometricObj, clsid);
}

HRESULT PhotometricObj::IsDirty()
{
    // Follows the IsDirty convention: S_OK when there are changes and S_FALSE when there are none.
    return dirty_ ? S_OK : S_FALSE;
}

HRESULT PhotometricObj::InitNew(IStorage* storage)
{
    return storage_.InitNew(storage);
}

HRESULT PhotometricObj::Load(IStorage* storage)
{
    // storage_ checks first whether a load is allowed in its current state; a refusal is returned
    // unchanged.
    if (HRESULT hr = storage_.CanLoad(storage); FAILED(hr)) return hr;
    return Guard([&] {
        PhotometricObjModel read;
        const HRESULT hr = LoadPhotometricFromStorage(storage, read);
        if (FAILED(hr)) return hr;
        // Assign, not Replace, so no Touch. The loaded state then counts as clean.
        Assign(std::move(read));
        storage_.Loaded();
        dirty_ = false;
        return S_OK;
    });
}

HRESULT PhotometricObj::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (HRESULT hr = storage_.CanSave(storage); FAILED(hr)) return hr;
    return Guard([&] {
        HRESULT hr = SavePhotometricToStorage(storage, m_);
        // The class id is written only after the data were saved without error.
        if (SUCCEEDED(hr)) hr = WriteClassStg(storage, CLSID_PhotometricObj);
        if (FAILED(hr)) return hr;
        storage_.Saved();
        // Only a save to the storage the object was loaded from clears dirty_.
        if (sameAsLoad) dirty_ = false;
        return S_OK;
    });
}

HRESULT PhotometricObj::SaveCompleted(IStorage* storage)
{
    return storage_.SaveCompleted(storage);
}

HRESULT PhotometricObj::HandsOffStorage()
{
    return storage_.HandsOff();
}

HRESULT CreatePhotometricObj(const PhotometricObjModel& model, REFIID riid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guard([&] {
        ComPtr<PhotometricObj> p = PhotometricObj::Make();
        // Assign takes its model by value, so the caller's model is copied.
        p->Assign(model);
        return p->QueryInterface(riid, object);
    });
}

HRESULT SnapshotOf(IUnknown* object, PhotometricObjModel& model) noexcept
{
    // A null from Implementation, which covers any object that is not a PhotometricObj here,
    // becomes E_INVALIDARG.
    PhotometricObj* p = Implementation<PhotometricObj>(object);
    if (!p) return E_INVALIDARG;
    return Guard([&] {
        model = p->Model();
        return S_OK;
    });
}

}  // namespace luminaire
