// The PhotometricObj holder: the description read at load, the lists, the
// computed figures and the matrix when first asked, the descriptive members
// written through, the maximum asked each time.
#include "Tools/TYXEditor/binding/holder_photometric_obj.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "platform/com/oleauto.h"
#include "platform/com/taskmem.h"

// Gives the class the runtime class information, with CTYXHolder as its base, that the framework's
// DYNAMIC_DOWNCAST tests use.
IMPLEMENT_DYNAMIC(CTYXHolderPhotometricObj, CTYXHolder)

namespace {

// The most intensity cells the holder takes into its cache; an object that
// claims more (nC * nG beyond it) leaves the intensity list empty rather
// than having the editor allocate whatever it says.
constexpr std::size_t kMaxIntensityCells = std::size_t{1} << 22;

// Appends one angle list of the object. E_FAIL means the object has no such
// list and hands no block; any other answer's block is the holder's to free.
HRESULT AppendList(IPhotometricObj* object, HRESULT (IPhotometricObj::*get)(LONG*, DOUBLE**),
                   std::vector<double>& into)
{
    LONG count = 0;
    DOUBLE* block = nullptr;
    const HRESULT hr = (object->*get)(&count, &block);
    // E_FAIL returns before the free: the object hands no block with it, so there is nothing to
    // release.
    if (hr == E_FAIL) return hr;
    HRESULT result = hr;
    // Only S_OK with a block and a positive count is copied; any other answer, such as S_FALSE or
    // a count of 0, still has its block freed below.
    if (hr == S_OK && block && count > 0) {
        try {
            // Appends after what the vector already holds; the callers pass fresh empty lists, so
            // each list ends with one answer's values.
            into.insert(into.end(), block, block + count);
        } catch (const std::bad_alloc&) {
            result = E_OUTOFMEMORY;
        }
    }
    // Freed on every path past the early return, also after a failed copy, so the object's block
    // does not outlive the call.
    if (block) CoTaskMemFree(block);
    return result;
}

} // namespace

CTYXHolderPhotometricObj::CTYXHolderPhotometricObj() = default;

CTYXHolderPhotometricObj::~CTYXHolderPhotometricObj() = default;

HRESULT CTYXHolderPhotometricObj::SetObject(IUnknown* object)
{
    if (!object) return E_INVALIDARG;
    ComPtr<IPhotometricObj> typed;
    if (FAILED(object->QueryInterface(IID_IPhotometricObj, typed.ReleaseAndGetVoidAddressOf())) || !typed)
        return E_INVALIDARG;
    // The pointer is kept as it was handed over: GetObject gives it back and IsSameObject compares
    // with it, while object_ carries the calls.
    if (given_.Get() != object) given_ = ComPtr<IUnknown>(object);
    object_ = typed;

    // The description is read here; its getters return these copies and afterwards only the
    // setters or another SetObject change them, so values the object changes by itself are not
    // seen.
    ReadString(object_, &IPhotometricObj::get_Manufacturer, manufacturer_);
    ReadString(object_, &IPhotometricObj::get_Name, name_);
    ReadString(object_, &IPhotometricObj::get_MeasureProtocol, measureProtocol_);
    ReadString(object_, &IPhotometricObj::get_URL, url_);
    ReadValue(object_, &IPhotometricObj::get_Eta, eta_);
    ReadValue(object_, &IPhotometricObj::get_EtaA, etaA_);
    ReadValue(object_, &IPhotometricObj::get_Symmetry, symmetry_);
    ReadValue(object_, &IPhotometricObj::get_EtaB, etaB_);
    ReadValue(object_, &IPhotometricObj::get_DeltaC, deltaC_);
    ReadValue(object_, &IPhotometricObj::get_DeltaG, deltaG_);
    ReadValue(object_, &IPhotometricObj::get_CorrectionFactor, correctionFactor_);
    ReadValue(object_, &IPhotometricObj::get_MeasureTilt, measureTilt_);

    // What was read of a first object is forgotten, so a holder given a
    // second one does not carry the first one's values (or twice as many).
    lists_ = GivenLists{};
    figures_ = ComputedFigures{};
    // The matrix belongs to the old angle lists and must go with them; swapping with an empty
    // vector also gives its memory back, which clear would keep.
    intensitiesRead_ = false;
    std::vector<double>().swap(intensities_);
    return S_OK;
}

const CTYXHolderPhotometricObj::GivenLists& CTYXHolderPhotometricObj::Lists() const
{
    // Once read, or before any load, the cached lists are returned as they are, possibly empty,
    // without asking the object.
    if (lists_.read || !object_) return lists_;
    // Without the memory for a list they stay empty and are asked again.
    GivenLists read;
    try {
        // Read into a local first, so a memory failure part way leaves lists_ untouched with read
        // false and the next call starts over.
        read.directRatios.reserve(kDirectRatioCount);
        for (LONG i = 0; i < kDirectRatioCount; ++i) {
            // A refused position keeps its place with 0.
            DOUBLE value = 0;
            // Example: if position 3 is refused, the list still has ten entries and entry 3 is 0,
            // so the positions keep matching the object's.
            if (object_->GetDirectRatio(i, &value) != S_OK) value = 0;
            read.directRatios.push_back(value);
        }
    } catch (const std::bad_alloc&) {
        return lists_;
    }
    // Only running out of memory abandons the read; a missing list (E_FAIL) or any other refusal
    // leaves that list empty and the lists still count as read.
    if (AppendList(object_.Get(), &IPhotometricObj::get_CAngles, read.cAngles) == E_OUTOFMEMORY ||
        AppendList(object_.Get(), &IPhotometricObj::get_GammaAngles, read.gammaAngles) == E_OUTOFMEMORY)
        return lists_;
    read.read = true;
    lists_ = std::move(read);
    return lists_;
}

const CTYXHolderPhotometricObj::ComputedFigures& CTYXHolderPhotometricObj::Figures() const
{
    if (figures_.read || !object_) return figures_;
    ComputedFigures read;
    // The cut-offs are read whatever the half-value list answers; a memory failure on the list
    // discards them too, so all three are asked again together.
    ReadValue(object_, &IPhotometricObj::get_CutoffBelow, read.cutoffBelow);
    ReadValue(object_, &IPhotometricObj::get_CutoffAbove, read.cutoffAbove);
    // Without the memory for the list it stays empty and is asked again.
    if (AppendList(object_.Get(), &IPhotometricObj::get_HalfValueAngles, read.halfValueAngles) == E_OUTOFMEMORY)
        return figures_;
    read.read = true;
    figures_ = std::move(read);
    return figures_;
}

const std::vector<double>& CTYXHolderPhotometricObj::Intensities() const
{
    if (intensitiesRead_ || !object_) return intensities_;
    // The matrix shape comes from the angle lists, so they are read first; if they could not be
    // had, nothing is marked read and the next ask tries again.
    const GivenLists& lists = Lists();
    if (!lists.read) return intensities_;
    const std::size_t nC = lists.cAngles.size(), nG = lists.gammaAngles.size();
    std::vector<double> read;
    // The division keeps nC * nG from overflowing. Example: 360 C planes and 181 gamma angles give
    // 65,160 cells, within kMaxIntensityCells; an empty list or a product past the limit skips the
    // fill, leaving the matrix empty.
    if (nC > 0 && nG > 0 && nC <= kMaxIntensityCells / nG) {
        try {
            read.assign(nC * nG, 0.0);
        } catch (const std::bad_alloc&) {
            return intensities_;  // empty, and asked again
        }
        for (std::size_t c = 0; c < nC; ++c) {
            for (std::size_t g = 0; g < nG; ++g) {
                DOUBLE value = 0;
                // Each index is below a count bounded by kMaxIntensityCells, so the casts to LONG
                // keep their value.
                if (object_->GetIntensity(static_cast<LONG>(c), static_cast<LONG>(g), &value) != S_OK) value = 0;
                // Row by C plane: with nG = 181, plane 2 and gamma index 10 land at 2 * 181 + 10 =
                // 372.
                read[c * nG + g] = value;
            }
        }
    }
    // An empty result (no angles, too many cells) is also marked read, so it is not asked again
    // until the next SetObject.
    intensities_.swap(read);
    intensitiesRead_ = true;
    return intensities_;
}

HRESULT CTYXHolderPhotometricObj::GetObject(IUnknown** object) const
{
    if (!object) return E_POINTER;
    *object = given_.Get();
    if (!*object) return E_FAIL;
    (*object)->AddRef();
    return S_OK;
}

HRESULT CTYXHolderPhotometricObj::ExportXml(const std::u16string& path)
{
    if (!object_) return E_FAIL;
    com::BStr text(path);
    if (!text.Get()) return E_OUTOFMEMORY;
    return object_->SaveToXmlFile(text.Get());
}

BOOL CTYXHolderPhotometricObj::IsSameObject(IUnknown* object) const
{
    if (!object) return FALSE;
    // Only pointer equality with the handed pointer or the IPhotometricObj pointer counts; no
    // IUnknown identity is queried, so another interface pointer of the same object is not
    // matched.
    return object == given_.Get() || object == static_cast<IUnknown*>(object_.Get()) ? TRUE : FALSE;
}

CTYXHolder* CTYXHolderPhotometricObj::FindHolder(IUnknown* object)
{
    return IsSameObject(object) ? this : nullptr;
}

HRESULT CTYXHolderPhotometricObj::AddChild(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderPhotometricObj::RemoveChild(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderPhotometricObj::InsertChildHolder(std::unique_ptr<CTYXHolder>&)
{
    return E_NOTIMPL;
}

HRESULT CTYXHolderPhotometricObj::RemoveChildHolder(CTYXHolder*, std::unique_ptr<CTYXHolder>*)
{
    return E_NOTIMPL;
}

// ---- Setters ----

HRESULT CTYXHolderPhotometricObj::SetManufacturer(const std::u16string& value)
{
    // Each setter hands the object's put method, the cached member and the member's bit to the
    // base helper; the bit is what the change hint carries.
    return PutString(object_, &IPhotometricObj::put_Manufacturer, manufacturer_, std::u16string_view(value),
                     PhotometricObjMemberBit::Manufacturer);
}

HRESULT CTYXHolderPhotometricObj::SetName(const std::u16string& value)
{
    return PutString(object_, &IPhotometricObj::put_Name, name_, std::u16string_view(value),
                     PhotometricObjMemberBit::Name);
}

HRESULT CTYXHolderPhotometricObj::SetMeasureProtocol(const std::u16string& value)
{
    return PutString(object_, &IPhotometricObj::put_MeasureProtocol, measureProtocol_, std::u16string_view(value),
                     PhotometricObjMemberBit::MeasureProtocol);
}

HRESULT CTYXHolderPhotometricObj::SetURL(const std::u16string& value)
{
    return PutString(object_, &IPhotometricObj::put_URL, url_, std::u16string_view(value),
                     PhotometricObjMemberBit::URL);
}

HRESULT CTYXHolderPhotometricObj::SetEta(double value)
{
    return PutValue(object_, &IPhotometricObj::put_Eta, eta_, value, PhotometricObjMemberBit::Eta);
}

HRESULT CTYXHolderPhotometricObj::SetEtaA(double value)
{
    return PutValue(object_, &IPhotometricObj::put_EtaA, etaA_, value, PhotometricObjMemberBit::EtaA);
}

HRESULT CTYXHolderPhotometricObj::SetEtaB(double value)
{
    return PutValue(object_, &IPhotometricObj::put_EtaB, etaB_, value, PhotometricObjMemberBit::EtaB);
}

HRESULT CTYXHolderPhotometricObj::SetSymmetry(LONG value)
{
    return PutValue(object_, &IPhotometricObj::put_Symmetry, symmetry_, value, PhotometricObjMemberBit::Symmetry);
}

HRESULT CTYXHolderPhotometricObj::SetDeltaC(double value)
{
    return PutValue(object_, &IPhotometricObj::put_DeltaC, deltaC_, value, PhotometricObjMemberBit::DeltaC);
}

HRESULT CTYXHolderPhotometricObj::SetDeltaG(double value)
{
    return PutValue(object_, &IPhotometricObj::put_DeltaG, deltaG_, value, PhotometricObjMemberBit::DeltaG);
}

HRESULT CTYXHolderPhotometricObj::SetCorrectionFactor(double value)
{
    return PutValue(object_, &IPhotometricObj::put_CorrectionFactor, correctionFactor_, value,
                    PhotometricObjMemberBit::CorrectionFactor);
}

HRESULT CTYXHolderPhotometricObj::SetMeasureTilt(double value)
{
    return PutValue(object_, &IPhotometricObj::put_MeasureTilt, measureTilt_, value,
                    PhotometricObjMemberBit::MeasureTilt);
}

// ---- Lists and the maximum ----

const double* CTYXHolderPhotometricObj::GetIntensity(int c, int g) const
{
    // The bounds come from the angle lists, not the matrix: when the matrix stayed empty (too many
    // cells), an in-range pair still gets null from GetIntensityAt.
    const std::size_t nC = Lists().cAngles.size(), nG = Lists().gammaAngles.size();
    if (c < 0 || g < 0 || static_cast<std::size_t>(c) >= nC || static_cast<std::size_t>(g) >= nG) return nullptr;
    return GetIntensityAt(c * static_cast<int>(nG) + g);
}

double CTYXHolderPhotometricObj::GetIMax() const
{
    DOUBLE value = -1.0;
    // Without an object the starting -1.0 stands; a refusal may have written the out value, so it
    // is set back to -1.0.
    if (object_ && object_->get_IMax(&value) != S_OK) value = -1.0;
    return value;
}

double CTYXHolderPhotometricObj::AskOfSecond(HRESULT (IPhotometricObj::*get)(DOUBLE*)) const
{
    if (!object_) return -1.0;
    ComPtr<IPhotometricObj2> second;
    // IPhotometricObj2 is queried again on every call, not cached; an object without it gives
    // -1.0.
    if (FAILED(object_->QueryInterface(IID_IPhotometricObj2, second.ReleaseAndGetVoidAddressOf())) || !second)
        return -1.0;
    DOUBLE value = -1.0;
    // The member pointer of IPhotometricObj is called through the IPhotometricObj2 pointer, and
    // any answer but S_OK is reported as -1.0.
    if ((second.Get()->*get)(&value) != S_OK) value = -1.0;
    return value;
}

double CTYXHolderPhotometricObj::GetCIMax() const
{
    return AskOfSecond(&IPhotometricObj::get_CIMax);
}

double CTYXHolderPhotometricObj::GetGIMax() const
{
    return AskOfSecond(&IPhotometricObj::get_GIMax);
}
