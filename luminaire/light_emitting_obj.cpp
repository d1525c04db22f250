// The LightEmittingObj: a light-emitting part of a data item with its lamp
// data and photometric object, and its photometry in Eulumdat terms.
#include <algorithm>
#include <cmath>

#include "luminaire/eulumdat.h"
#include "luminaire/object_io.h"
#include "luminaire/objects.h"
#include "platform/com/taskmem.h"
#include "platform/stg/stg.h"

namespace luminaire {

namespace {

// This is the upper bound on the records put_LampSelectionData accepts in one call.
constexpr LONG kMaxLampSelections = 10000;

bool IsDistributionKind(LONG v)
{
    // Only 0, 1, 2, 4, 8 and 16 are accepted; a combination such as 3 is rejected.
    return v == 0 || v == 1 || v == 2 || v == 4 || v == 8 || v == 16;
}

// The text an Eulumdat line shows of texts per language: the import's
// language, else the first one set.
std::u16string_view EulumdatText(const Texts& texts)
{
    // The import language wins even when its text is empty. Otherwise the first non-empty text in
    // map order is used, and failing that an empty view. The view points into texts and lives only
    // as long as they do.
    if (auto it = texts.find(kEulumdatLanguage); it != texts.end()) return it->second;
    for (const auto& [language, text] : texts)
        if (!text.empty()) return text;
    return {};
}

void FreeSelections(TYX_LAMP_SELECTION* records, size_t count)
{
    // Each record's four strings are freed before the block. SysFreeString ignores null, which
    // matters for records that were zeroed but not yet filled.
    for (size_t i = 0; i < count; ++i) {
        SysFreeString(records[i].text1);
        SysFreeString(records[i].text2);
        SysFreeString(records[i].text3);
        SysFreeString(records[i].text4);
    }
    CoTaskMemFree(records);
}

// Whether the C planes are only those a symmetry needs rather than the
// whole circle: C0 to C180 (2), C270 through C0 to C90 (3), C0 to C90 (4).
// A rotational distribution (1) is whole with any number of planes, and so
// is one without symmetry.
bool HoldsOnlyTheSymmetrysPlanes(int32_t symmetry, const std::vector<double>& c)
{
    // An empty plane list passes every case, because all_of of nothing is true. For example,
    // symmetry 4 with {0, 30, 60, 90} passes, and adding 120 fails.
    auto all = [&](auto inside) { return std::all_of(c.begin(), c.end(), inside); };
    switch (symmetry) {
    case 2: return all([](double a) { return a >= 0 && a <= 180; });
    case 3: return all([](double a) { return (a >= 0 && a <= 90) || (a >= 270 && a < 360); });
    case 4: return all([](double a) { return a >= 0 && a <= 90; });
    default: return false;
    }
}

// The mirror images of plane c (0 <= c < 360) under the symmetry, between
// 0 and 360. C0 is its own image; so is a plane on a mirror line, which the
// caller drops as a repeat.
std::vector<double> MirrorImages(int32_t symmetry, double c)
{
    // add wraps negative angles by 360 and drops 0 and 360, so C0 never gets an image. For
    // example, symmetry 4 with c 30 gives 150, 210 and 330, and symmetry 3 with c 300 gives 240.
    std::vector<double> images;
    auto add = [&](double a) {
        if (a < 0) a += 360;
        if (a > 0 && a < 360) images.push_back(a);
    };
    switch (symmetry) {
    case 2: add(360 - c); break;
    case 3: add(180 - c); break;
    case 4:
        add(180 - c);
        add(180 + c);
        add(360 - c);
        break;
    default: break;
    }
    return images;
}

// The round outlines, whose width an Eulumdat file gives as 0: a vertical
// cylinder (Shape3D) and a circle (Shape2D).
constexpr int32_t kVerticalCylinder = 2;
// The same value 2 names different shapes, because it is read from two different fields.
constexpr int32_t kCircle = 2;

EulumdatOutline LuminaireOutline(const DataItemModel& item)
{
    // The flag tells EulumdatOutlineOf whether the luminaire outline is round.
    return EulumdatOutlineOf(item.size, item.shape3D == kVerticalCylinder);
}

}  // namespace

LightEmittingObj::~LightEmittingObj()
{
    // The children's back pointers are cleared so that children still referenced elsewhere do not
    // point at a destroyed object.
    if (photometric_) photometric_->owner = nullptr;
    for (auto& lamp : lamps_) lamp->parent = nullptr;
}

void* LightEmittingObj::QueryOtherInterface(REFIID riid) noexcept
{
    return riid == kLuminaireObjectIid ? GetUnknown() : nullptr;
}

LightEmittingObjModel LightEmittingObj::Snapshot() const
{
    // The model's child fields are filled from the live children, which may have changed since
    // Assign cleared those fields from m_.
    LightEmittingObjModel m = m_;
    if (photometric_) m.photometric = photometric_->Model();
    m.lampData.reserve(lamps_.size());
    for (const auto& lamp : lamps_) m.lampData.push_back(lamp->Model());
    return m;
}

void LightEmittingObj::Assign(LightEmittingObjModel model)
{
    // All new children are built before current state is touched. If building throws, the object
    // keeps its old model and children.
    std::vector<ComPtr<LampData>> lamps;
    lamps.reserve(model.lampData.size());
    for (LampDataModel& lm : model.lampData) {
        ComPtr<LampData> lamp = LampData::Make();
        lamp->Assign(std::move(lm));
        lamps.push_back(std::move(lamp));
    }
    ComPtr<PhotometricObj> photometric;
    if (model.photometric) {
        photometric = PhotometricObj::Make();
        photometric->Assign(std::move(*model.photometric));
    }
    model.lampData.clear();
    model.photometric.reset();
    // Nothing throws from here on.
    if (photometric_) photometric_->owner = nullptr;
    for (auto& lamp : lamps_) lamp->parent = nullptr;
    m_ = std::move(model);
    lamps_ = std::move(lamps);
    photometric_ = std::move(photometric);
    // The lamps are renumbered so each one's get_Index equals its position in lamps_.
    for (size_t i = 0; i < lamps_.size(); ++i) {
        lamps_[i]->parent = this;
        lamps_[i]->index = static_cast<LONG>(i);
    }
    if (photometric_) photometric_->owner = this;
}

bool LightEmittingObj::AnyDirty() const noexcept
{
    // The object counts as dirty if it or any child is dirty, so a change inside a lamp or the
    // photometric object makes the whole tree save-worthy.
    if (dirty_ || (photometric_ && photometric_->AnyDirty())) return true;
    for (const auto& lamp : lamps_)
        if (lamp->AnyDirty()) return true;
    return false;
}

void LightEmittingObj::ClearDirty() noexcept
{
    // The whole tree is cleared, for use after a load or a save that matches the object's own
    // storage.
    dirty_ = false;
    if (photometric_) photometric_->ClearDirty();
    for (auto& lamp : lamps_) lamp->ClearDirty();
}

HRESULT LightEmittingObj::Replace(LightEmittingObjModel model)
{
    return Guard([&] {
        // Assigning builds new child objects, so children obtained earlier are detached from this
        // object afterwards.
        Assign(std::move(model));
        Touch();
        return S_OK;
    });
}

TYX_STRING_PROP_(LightEmittingObj, Name, name)
TYX_DOUBLE_PROP_(LightEmittingObj, DimValue, dimValue, InRange(v, 0, 100))
TYX_VECTOR_PROP_(LightEmittingObj, Position, position, false)
TYX_VECTOR_PROP_(LightEmittingObj, Rotation, rotation, false)
TYX_VECTOR_PROP_(LightEmittingObj, Size, size, true)
TYX_LONG_PROP_(LightEmittingObj, Shape2D, shape2D, v >= 0 && v <= 2)
TYX_DOUBLE_PROP_(LightEmittingObj, TiltMin, tiltMin, InRange(v, -360, 360))
TYX_DOUBLE_PROP_(LightEmittingObj, TiltMax, tiltMax, InRange(v, -360, 360))
TYX_DOUBLE_PROP_(LightEmittingObj, TiltDist, tiltDist, InRange(v, 0, 360))
TYX_DOUBLE_PROP_(LightEmittingObj, RotMin, rotMin, InRange(v, -360, 360))
TYX_DOUBLE_PROP_(LightEmittingObj, RotMax, rotMax, InRange(v, -360, 360))
TYX_DOUBLE_PROP_(LightEmittingObj, RotDist, rotDist, InRange(v, 0, 360))
TYX_DOUBLE_PROP_(LightEmittingObj, LDCRotation, ldcRotation, InRange(v, -360, 360))
TYX_LONG_PROP_(LightEmittingObj, LumDistType, lumDistType, IsDistributionKind(v))
TYX_DOUBLE_PROP_(LightEmittingObj, HeightC0, heightC0, NonNegative(v))
TYX_DOUBLE_PROP_(LightEmittingObj, HeightC90, heightC90, NonNegative(v))
TYX_DOUBLE_PROP_(LightEmittingObj, HeightC180, heightC180, NonNegative(v))
TYX_DOUBLE_PROP_(LightEmittingObj, HeightC270, heightC270, NonNegative(v))
TYX_TEXT_PROP_(LightEmittingObj, DisplayName, displayName)
TYX_LONG_PROP_(LightEmittingObj, ID, id, true)
TYX_LONG_PROP_(LightEmittingObj, ExtraLong, extraLong, true)
TYX_LONG_PROP_(LightEmittingObj, ExtraLongA, extraLongA, true)
TYX_DOUBLE_PROP_(LightEmittingObj, ExtraDouble, extraDouble, IsFinite(v))
TYX_LONG_PROP_(LightEmittingObj, ExtraLongB, extraLongB, true)

HRESULT LightEmittingObj::get_ExtraFlag(BOOL* value)
{
    return Out<BOOL>(m_.extraFlag, value);
}

HRESULT LightEmittingObj::put_ExtraFlag(BOOL value)
{
    m_.extraFlag = Flag(value);
    Touch();
    return S_OK;
}

HRESULT LightEmittingObj::get_IsEmergency(LONG* value)
{
    return Out<LONG>(m_.isEmergency, value);
}

HRESULT LightEmittingObj::put_IsEmergency(LONG value)
{
    const LONG flag = Flag(value);
    // The data item's two lists follow the flag: it changes only outside them.
    if (parent && flag != m_.isEmergency) return E_UNEXPECTED;
    m_.isEmergency = flag;
    Touch();
    return S_OK;
}

HRESULT LightEmittingObj::get_PhotometricObj(IPhotometricObj** object)
{
    if (!object) return E_POINTER;
    *object = photometric_ ? static_cast<IPhotometricObj*>(photometric_.Get()) : nullptr;
    if (*object) (*object)->AddRef();
    return S_OK;
}

HRESULT LightEmittingObj::put_PhotometricObj(IPhotometricObj* object)
{
    // Passing null detaches the current object. Touch runs only when one was there, so clearing an
    // empty slot does not mark a change.
    if (!object) {
        if (photometric_) {
            photometric_->owner = nullptr;
            photometric_ = nullptr;
            Touch();
        }
        return S_OK;
    }
    // Only a PhotometricObj implemented here is accepted; any other IPhotometricObj gives
    // E_INVALIDARG.
    PhotometricObj* p = Implementation<PhotometricObj>(object);
    if (!p) return E_INVALIDARG;
    // Setting the object already held does nothing and does not mark a change.
    if (p == photometric_.Get()) return S_OK;
    if (p->owner) return E_INVALIDARG;  // it belongs to another object
    // The previous object is released from ownership before the new one is bound, so it can be
    // attached elsewhere.
    if (photometric_) photometric_->owner = nullptr;
    photometric_ = p;
    p->owner = this;
    Touch();
    return S_OK;
}

HRESULT LightEmittingObj::get_LampDataCount(LONG* count)
{
    return Out(static_cast<LONG>(lamps_.size()), count);
}

HRESULT LightEmittingObj::GetLampData(LONG index, ILampData** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    // A negative or too-large index gives E_INVALIDARG with *object left null.
    if (index < 0 || static_cast<size_t>(index) >= lamps_.size()) return E_INVALIDARG;
    *object = lamps_[index].Get();
    (*object)->AddRef();
    return S_OK;
}

HRESULT LightEmittingObj::AddLampData(ILampData* object)
{
    // Adding is an insert at the current end of the list.
    return InsertLampData(static_cast<LONG>(lamps_.size()), object);
}

HRESULT LightEmittingObj::InsertLampData(LONG index, ILampData* object)
{
    const HRESULT hr = InsertChild<LampData>(lamps_, index, object, this);
    // Touch runs only after a successful insert or removal.
    if (SUCCEEDED(hr)) Touch();
    return hr;
}

HRESULT LightEmittingObj::RemoveLampData(LONG index)
{
    const HRESULT hr = RemoveChild(lamps_, index);
    if (SUCCEEDED(hr)) Touch();
    return hr;
}

HRESULT LightEmittingObj::LoadEulumdatBytes(std::string_view bytes)
{
    return Guard([&] {
        // Reading starts from the current snapshot, so values the file does not carry keep their
        // present content. On a read failure, nothing is replaced.
        LightEmittingObjModel read = Snapshot();
        const HRESULT hr = ReadEulumdatLightEmitting(bytes, read);
        if (FAILED(hr)) return hr;
        return Replace(std::move(read));
    });
}

HRESULT LightEmittingObj::LoadFromEulumdat(BSTR path)
{
    return Guard([&] {
        const std::u16string file(com::ViewOf(path));
        // An empty path is rejected before the file is opened.
        if (file.empty()) return E_INVALIDARG;
        std::string bytes;
        // Files larger than kEulumdatFileLimit are refused by the read.
        const HRESULT hr = ReadFileBytes(file, bytes, kEulumdatFileLimit);
        if (FAILED(hr)) return hr;
        return LoadEulumdatBytes(bytes);
    });
}

HRESULT LightEmittingObj::put_PhotometricData(VARIANT data)
{
    VARTYPE vt = data.vt;
    SAFEARRAY* array = nullptr;
    // The method accepts a byte array passed by value or by reference; any other variant type
    // gives E_INVALIDARG.
    if (vt == (VT_ARRAY | VT_UI1))
        array = data.parray;
    else if (vt == (VT_BYREF | VT_ARRAY | VT_UI1) && data.pparray)
        array = *data.pparray;
    else
        return E_INVALIDARG;
    if (!array || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
    LONG lower = 0, upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return E_INVALIDARG;
    // The size is computed in long long so upper - lower + 1 cannot overflow LONG. An empty array,
    // with lower 0 and upper -1, gives 0 and is rejected.
    const long long size = static_cast<long long>(upper) - lower + 1;
    if (size <= 0) return E_INVALIDARG;
    // A byte array larger than a file may be is refused with the same limit used for file reads.
    if (static_cast<unsigned long long>(size) > kEulumdatFileLimit) return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    void* bytes = nullptr;
    if (HRESULT hr = SafeArrayAccessData(array, &bytes); FAILED(hr)) return hr;
    // The bytes are viewed in place while the array is locked; the unlock follows whatever the
    // load returned.
    const HRESULT hr = LoadEulumdatBytes(std::string_view(static_cast<const char*>(bytes), static_cast<size_t>(size)));
    SafeArrayUnaccessData(array);
    return hr;
}

HRESULT LightEmittingObj::get_DataItem(IDataItem** object)
{
    if (!object) return E_POINTER;
    *object = parent ? static_cast<IDataItem*>(parent) : nullptr;
    if (*object) (*object)->AddRef();
    return S_OK;
}

HRESULT LightEmittingObj::get_Index(LONG* value)
{
    return Out(index, value);
}

HRESULT LightEmittingObj::SaveToXml(IXMLDOMDocument2* document, IXMLDOMNode* parentNode, IXMLDOMNode** node)
{
    if (!document || !parentNode) return E_POINTER;
    // Snapshot is used so that the XML includes the current lamp and photometric children.
    return Guard([&] { return AppendLightEmittingXml(document, parentNode, Snapshot(), node); });
}

HRESULT LightEmittingObj::SaveToXmlFile(BSTR path)
{
    if (com::ViewOf(path).empty()) return E_INVALIDARG;
    return Guard([&] { return SaveXmlFileReporting(u"LightEmittingObj", path, Snapshot()); });
}

HRESULT LightEmittingObj::get_MaintenanceIntervals(LONG* count, DOUBLE** values)
{
    return OutOptionalArray(m_.maintenanceIntervals, count, values);
}

HRESULT LightEmittingObj::put_MaintenanceIntervals(LONG count, DOUBLE* values)
{
    return Guard([&] {
        const HRESULT hr = InOptionalArray(count, values, m_.maintenanceIntervals, 0, 1e12);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT LightEmittingObj::get_MaintenanceFactors(LONG environment, LONG* count, DOUBLE** values)
{
    // Four environments, 0 to 3, are held; any other value gives E_INVALIDARG before any output is
    // written.
    if (environment < 0 || environment > 3) return E_INVALIDARG;
    return OutOptionalArray(m_.maintenanceFactors[environment], count, values);
}

HRESULT LightEmittingObj::put_MaintenanceFactors(LONG environment, LONG count, DOUBLE* values)
{
    if (environment < 0 || environment > 3) return E_INVALIDARG;
    return Guard([&] {
        const HRESULT hr = InOptionalArray(count, values, m_.maintenanceFactors[environment], 0, 1);
        if (SUCCEEDED(hr)) Touch();
        return hr;
    });
}

HRESULT LightEmittingObj::get_LampSelectionData(LONG* count, TYX_LAMP_SELECTION** records)
{
    if (!count || !records) return E_POINTER;
    *count = 0;
    *records = nullptr;
    const size_t n = m_.lampSelection.size();
    // With no records, the result is S_OK with a count of 0 and a null array, not a failure.
    if (n == 0) return S_OK;
    auto* r = static_cast<TYX_LAMP_SELECTION*>(CoTaskMemAlloc(n * sizeof(TYX_LAMP_SELECTION)));
    if (!r) return E_OUTOFMEMORY;
    // Every record is zeroed first, so a failure partway through leaves only null strings in
    // unfilled records for FreeSelections to pass over.
    for (size_t i = 0; i < n; ++i) r[i] = TYX_LAMP_SELECTION{};
    for (size_t i = 0; i < n; ++i) {
        const LampSelection& s = m_.lampSelection[i];
        // Every record returned carries flag 1.
        r[i].flag = 1;
        r[i].number = s.number;
        r[i].value1 = s.value1;
        r[i].value2 = s.value2;
        if (FAILED(OutString(s.text1, &r[i].text1)) || FAILED(OutString(s.text2, &r[i].text2)) ||
            FAILED(OutString(s.text3, &r[i].text3)) || FAILED(OutString(s.text4, &r[i].text4))) {
            FreeSelections(r, n);
            return E_OUTOFMEMORY;
        }
    }
    *count = static_cast<LONG>(n);
    *records = r;
    return S_OK;
}

HRESULT LightEmittingObj::put_LampSelectionData(LONG count, TYX_LAMP_SELECTION* records)
{
    if (count < 0 || count > kMaxLampSelections) return E_INVALIDARG;
    if (count > 0 && !records) return E_POINTER;
    return Guard([&] {
        std::vector<LampSelection> v;
        v.reserve(static_cast<size_t>(count));
        for (LONG i = 0; i < count; ++i) {
            const TYX_LAMP_SELECTION& r = records[i];
            // Non-finite values in any record reject the whole call.
            if (!IsFinite(r.value1) || !IsFinite(r.value2)) return E_INVALIDARG;
            LampSelection s;
            for (auto [from, to] : {std::pair{r.text1, &s.text1}, std::pair{r.text2, &s.text2},
                                    std::pair{r.text3, &s.text3}, std::pair{r.text4, &s.text4}})
                if (FAILED(InString(from, *to))) return E_INVALIDARG;
            s.number = r.number;
            s.value1 = r.value1;
            s.value2 = r.value2;
            v.push_back(std::move(s));
        }
        m_.lampSelection = std::move(v);
        Touch();
        return S_OK;
    });
}

// IEulumdatData

const LampDataModel* LightEmittingObj::LampSet(LONG set) const noexcept
{
    if (set < 0 || static_cast<size_t>(set) >= lamps_.size()) return nullptr;
    // The pointer refers into the lamp's model and is null for an index outside the lamp list.
    // Callers check their output pointer before this result, so a null output gives E_POINTER even
    // when the set is bad.
    return &lamps_[set]->Model();
}

HRESULT LightEmittingObj::FullDistribution(std::vector<double>& cAngles, std::vector<double>& intensities) const
{
    cAngles.clear();
    intensities.clear();
    if (!photometric_) return S_OK;
    const PhotometricObjModel& p = photometric_->Model();
    const size_t nG = p.gammaAngles.size();
    std::vector<double> held = p.intensities;
    // The held values are padded with zeros or cut to exactly planes times gammas, so each plane's
    // slice below has nG values.
    held.resize(p.cAngles.size() * nG, 0.0);
    auto asHeld = [&] {
        cAngles = p.cAngles;
        intensities = std::move(held);
        return S_OK;
    };
    // Without gammas, or when the planes already cover the circle or the symmetry is not 2, 3 or
    // 4, the planes are returned as held.
    if (nG == 0 || !HoldsOnlyTheSymmetrysPlanes(p.symmetry, p.cAngles)) return asHeld();

    // Only the planes the symmetry needs are held, but the format lists the
    // whole circle: add each plane's mirror images, which carry its values.
    // No plane is interpolated: the planes are the held ones and their
    // images, evenly spaced or not.
    struct Plane {
        double angle;
        size_t held;
    };
    std::vector<Plane> planes;
    // The held planes are listed before any image, so after the stable sort the held plane leads
    // at any shared angle.
    for (size_t i = 0; i < p.cAngles.size(); ++i) planes.push_back({p.cAngles[i], i});
    for (size_t i = 0; i < p.cAngles.size(); ++i)
        for (double image : MirrorImages(p.symmetry, p.cAngles[i])) planes.push_back({image, i});
    // Of planes at one angle the held one comes first and stays.
    std::stable_sort(planes.begin(), planes.end(), [](const Plane& a, const Plane& b) { return a.angle < b.angle; });
    constexpr double kSameAngle = 1e-9;
    std::vector<Plane> circle;
    for (const Plane& plane : planes)
        if (circle.empty() || plane.angle - circle.back().angle > kSameAngle) circle.push_back(plane);

    // A file mirrors by plane index: the images stand only where a reader
    // of the file puts each plane's values back onto it (which needs C0, an
    // even count and, for C90-C270, as many planes on either side of C0).
    const size_t n = circle.size();
    // An odd number of planes cannot be mirrored by index, so the held planes are returned as they
    // are.
    if (n % 2 != 0) return asHeld();
    for (size_t i = 0; i < n; ++i)
        if (circle[i].held != circle[EulumdatMirrorPlane(p.symmetry, n, i)].held) return asHeld();
    for (const Plane& plane : circle) {
        cAngles.push_back(plane.angle);
        // Each plane in the circle receives a copy of its source plane's nG values.
        intensities.insert(intensities.end(), held.begin() + plane.held * nG, held.begin() + (plane.held + 1) * nG);
    }
    return S_OK;
}

// The Eulumdat values come from the members that hold them, so that the
// file says what the pages show: the luminaire's outline and number from
// the data item, the luminous area from this object (metres there,
// millimetres in the file), the measurement's texts and figures from the
// photometric object. A value no member holds (type indicator, date and
// user, downward flux fraction), and one whose holder is missing, is the
// header's from the import.

const PhotometricObjModel* LightEmittingObj::Photometry() const noexcept
{
    // The pointer refers into the child's model and is null when no photometric object is
    // attached.
    return photometric_ ? &photometric_->Model() : nullptr;
}

const DataItemModel* LightEmittingObj::OwningDataItem() const noexcept
{
    return parent ? &parent->Model() : nullptr;
}

// This macro defines a string getter returning the expression's text through OutString.
#define TYX_EULUMDAT_STRING_(Name, expression)            \
    HRESULT LightEmittingObj::get_##Name(BSTR* value)     \
    {                                                     \
        return OutString(expression, value);              \
    }
#define TYX_EULUMDAT_DOUBLE_(Name, expression)            \
    HRESULT LightEmittingObj::get_##Name(DOUBLE* value)   \
    {                                                     \
        return Out<DOUBLE>(expression, value);            \
    }

// Values come from the photometric object when one is attached; otherwise they come from the
// header stored by the import.
TYX_EULUMDAT_STRING_(CompanyIdentification,
                     Photometry() ? Photometry()->manufacturer : m_.eulumdat.companyIdentification)
TYX_EULUMDAT_STRING_(MeasurementReportNumber,
                     Photometry() ? Photometry()->measureProtocol : m_.eulumdat.measurementReportNumber)
TYX_EULUMDAT_STRING_(LuminaireName, Photometry() ? Photometry()->name : m_.eulumdat.luminaireName)
TYX_EULUMDAT_STRING_(LuminaireNumber,
                     OwningDataItem() ? EulumdatText(OwningDataItem()->articleNo) : m_.eulumdat.luminaireNumber)
TYX_EULUMDAT_STRING_(FileName, Photometry() ? Photometry()->url : m_.eulumdat.fileName)
TYX_EULUMDAT_STRING_(DateUser, m_.eulumdat.dateUser)
TYX_EULUMDAT_DOUBLE_(LuminaireLength,
                     OwningDataItem() ? LuminaireOutline(*OwningDataItem()).length : m_.eulumdat.luminaireLength)
TYX_EULUMDAT_DOUBLE_(LuminaireWidth,
                     OwningDataItem() ? LuminaireOutline(*OwningDataItem()).width : m_.eulumdat.luminaireWidth)
TYX_EULUMDAT_DOUBLE_(LuminaireHeight,
                     OwningDataItem() ? OwningDataItem()->size.z * 1000.0 : m_.eulumdat.luminaireHeight)
TYX_EULUMDAT_DOUBLE_(LuminousAreaLength, EulumdatOutlineOf(m_.size, m_.shape2D == kCircle).length)
TYX_EULUMDAT_DOUBLE_(LuminousAreaWidth, EulumdatOutlineOf(m_.size, m_.shape2D == kCircle).width)
TYX_EULUMDAT_DOUBLE_(LuminousAreaHeightC0, m_.heightC0 * 1000.0)
TYX_EULUMDAT_DOUBLE_(LuminousAreaHeightC90, m_.heightC90 * 1000.0)
TYX_EULUMDAT_DOUBLE_(LuminousAreaHeightC180, m_.heightC180 * 1000.0)
TYX_EULUMDAT_DOUBLE_(LuminousAreaHeightC270, m_.heightC270 * 1000.0)
TYX_EULUMDAT_DOUBLE_(DownwardFluxFraction, m_.eulumdat.downwardFluxFraction)
TYX_EULUMDAT_DOUBLE_(LightOutputRatio, Photometry() ? Photometry()->eta : m_.eulumdat.lightOutputRatio)
TYX_EULUMDAT_DOUBLE_(ConversionFactor, Photometry() ? Photometry()->correctionFactor : m_.eulumdat.conversionFactor)
TYX_EULUMDAT_DOUBLE_(CPlaneDistance, Photometry() ? Photometry()->deltaC : 0.0)
TYX_EULUMDAT_DOUBLE_(GammaDistance, Photometry() ? Photometry()->deltaG : 0.0)
TYX_EULUMDAT_DOUBLE_(MeasurementTilt, Photometry() ? Photometry()->measureTilt : 0.0)
#undef TYX_EULUMDAT_STRING_
#undef TYX_EULUMDAT_DOUBLE_

HRESULT LightEmittingObj::get_TypeIndicator(LONG* value)
{
    return Out<LONG>(m_.eulumdat.typeIndicator, value);
}

HRESULT LightEmittingObj::get_CPlaneCount(LONG* value)
{
    if (!value) return E_POINTER;
    return Guard([&] {
        std::vector<double> c, intensities;
        // The count is that of the completed circle, so it agrees with get_CAngles and
        // get_Intensities rather than with the held planes.
        const HRESULT hr = FullDistribution(c, intensities);
        if (FAILED(hr)) return hr;
        *value = static_cast<LONG>(c.size());
        return S_OK;
    });
}

HRESULT LightEmittingObj::get_GammaCount(LONG* value)
{
    // The gamma count is taken from the held angles, since completing the circle never adds gamma
    // angles.
    return Out(photometric_ ? static_cast<LONG>(photometric_->Model().gammaAngles.size()) : 0, value);
}

HRESULT LightEmittingObj::get_LampSetCount(LONG* value)
{
    return Out(static_cast<LONG>(lamps_.size()), value);
}

HRESULT LightEmittingObj::GetLampCount(LONG set, LONG* value)
{
    const LampDataModel* lamp = LampSet(set);
    if (!value) return E_POINTER;
    if (!lamp) return E_INVALIDARG;
    *value = lamp->noLamps;
    return S_OK;
}

HRESULT LightEmittingObj::GetLampType(LONG set, BSTR* value)
{
    const LampDataModel* lamp = LampSet(set);
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!lamp) return E_INVALIDARG;
    return OutString(EulumdatText(lamp->name), value);
}

HRESULT LightEmittingObj::GetLampFlux(LONG set, DOUBLE* value)
{
    const LampDataModel* lamp = LampSet(set);
    if (!value) return E_POINTER;
    if (!lamp) return E_INVALIDARG;
    *value = lamp->totalFlux;
    return S_OK;
}

HRESULT LightEmittingObj::GetLampColor(LONG set, BSTR* value)
{
    const LampDataModel* lamp = LampSet(set);
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!lamp) return E_INVALIDARG;
    return OutString(EulumdatText(lamp->color), value);
}

HRESULT LightEmittingObj::GetLampColorRendering(LONG set, LONG* value)
{
    const LampDataModel* lamp = LampSet(set);
    if (!value) return E_POINTER;
    if (!lamp) return E_INVALIDARG;
    *value = lamp->colorIndex;
    return S_OK;
}

HRESULT LightEmittingObj::GetLampWattage(LONG set, DOUBLE* value)
{
    const LampDataModel* lamp = LampSet(set);
    if (!value) return E_POINTER;
    if (!lamp) return E_INVALIDARG;
    *value = lamp->totalLoad;
    return S_OK;
}

HRESULT LightEmittingObj::get_DirectRatios(DOUBLE* ratios)
{
    if (!ratios) return E_POINTER;
    // Exactly ten values are written, so the caller's buffer must hold ten; ratios missing from
    // the model read as 0.
    for (size_t i = 0; i < 10; ++i)
        ratios[i] = photometric_ && i < photometric_->Model().directRatios.size()
                        ? photometric_->Model().directRatios[i]
                        : 0.0;
    return S_OK;
}

HRESULT LightEmittingObj::get_CAngles(LONG* count, DOUBLE** values)
{
    if (!count || !values) return E_POINTER;
    if (!photometric_) return OutOptionalArray(std::nullopt, count, values);
    return Guard([&] {
        std::vector<double> c, intensities;
        const HRESULT hr = FullDistribution(c, intensities);
        if (FAILED(hr)) return hr;
        // The angles returned are those of the completed circle, the same ones get_Intensities
        // follows.
        return OutArray<double>(c, count, values);
    });
}

HRESULT LightEmittingObj::get_GammaAngles(LONG* count, DOUBLE** values)
{
    if (!count || !values) return E_POINTER;
    if (!photometric_) return OutOptionalArray(std::nullopt, count, values);
    return OutArray<double>(photometric_->Model().gammaAngles, count, values);
}

HRESULT LightEmittingObj::get_Intensities(LONG* cCount, LONG* gammaCount, DOUBLE** values)
{
    if (!cCount || !gammaCount || !values) return E_POINTER;
    *cCount = 0;
    *gammaCount = 0;
    *values = nullptr;
    // The outputs are zeroed first, so E_FAIL without a photometric object leaves the caller with
    // null and zero counts.
    if (!photometric_) return E_FAIL;
    return Guard([&] {
        std::vector<double> c, intensities;
        HRESULT hr = FullDistribution(c, intensities);
        if (FAILED(hr)) return hr;
        LONG n = 0;
        // The array length is not returned separately, because cCount times gammaCount gives it:
        // FullDistribution writes gammaCount values per plane.
        hr = OutArray<double>(intensities, &n, values);
        if (FAILED(hr)) return hr;
        *cCount = static_cast<LONG>(c.size());
        *gammaCount = static_cast<LONG>(photometric_->Model().gammaAngles.size());
        return S_OK;
    });
}

HRESULT LightEmittingObj::get_MaxIntensity(DOUBLE* value)
{
    if (!value) return E_POINTER;
    return Guard([&] {
        *value = photometric_ ? photometric_->Figures().iMax : 0.0;
        return S_OK;
    });
}

// IPersistStorage

HRESULT LightEmittingObj::GetClassID(CLSID* clsid)
{
    return Out(CLSID_LightEmittingObj, clsid);
}

HRESULT LightEmittingObj::IsDirty()
{
    // Dirtiness covers the whole tree, not just this object's flag.
    return AnyDirty() ? S_OK : S_FALSE;
}

HRESULT LightEmittingObj::InitNew(IStorage* storage)
{
    return storage_.InitNew(storage);
}

HRESULT LightEmittingObj::Load(IStorage* storage)
{
    if (HRESULT hr = storage_.CanLoad(storage); FAILED(hr)) return hr;
    return Guard([&] {
        LightEmittingObjModel read;
        const HRESULT hr = LoadLightEmittingFromStorage(storage, read);
        if (FAILED(hr)) return hr;
        // A pasted object comes without a data item; its flag is what it was.
        Assign(std::move(read));
        storage_.Loaded();
        // Children built by Assign may be marked changed, so the whole tree is cleared after
        // loading.
        ClearDirty();
        return S_OK;
    });
}

HRESULT LightEmittingObj::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (HRESULT hr = storage_.CanSave(storage); FAILED(hr)) return hr;
    return Guard([&] {
        // The snapshot carries the lamp and photometric children into the storage.
        HRESULT hr = SaveLightEmittingToStorage(storage, Snapshot());
        if (SUCCEEDED(hr)) hr = WriteClassStg(storage, CLSID_LightEmittingObj);
        if (FAILED(hr)) return hr;
        storage_.Saved();
        if (sameAsLoad) ClearDirty();
        return S_OK;
    });
}

HRESULT LightEmittingObj::SaveCompleted(IStorage* storage)
{
    return storage_.SaveCompleted(storage);
}

HRESULT LightEmittingObj::HandsOffStorage()
{
    return storage_.HandsOff();
}

HRESULT CreateLightEmittingObj(const LightEmittingObjModel& model, REFIID riid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    return Guard([&] {
        ComPtr<LightEmittingObj> p = LightEmittingObj::Make();
        // Assign takes its model by value, so the caller's model is copied and stays unchanged.
        p->Assign(model);
        return p->QueryInterface(riid, object);
    });
}

HRESULT SnapshotOf(IUnknown* object, LightEmittingObjModel& model) noexcept
{
    LightEmittingObj* p = Implementation<LightEmittingObj>(object);
    if (!p) return E_INVALIDARG;
    return Guard([&] {
        // The copy includes the current state of every child, not just the object's own fields.
        model = p->Snapshot();
        return S_OK;
    });
}

}  // namespace luminaire
