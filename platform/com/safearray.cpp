// SAFEARRAY: a descriptor with its bounds, and a block of elements.
//
// The descriptor sits 16 bytes into its task-memory block; the element type
// is kept in the four bytes just before it, where SafeArrayGetVartype looks
// when FADF_HAVEVARTYPE is set. The element block is never null for arrays
// made here, not even with no elements.
#include "platform/com/oleauto.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/com/taskmem.h"
#include "platform/com/vartype.h"

namespace {

// The descriptor's offset within its allocation; the header bytes before it include the stored
// element type.
constexpr std::size_t kHeader = 16;
// Refused beyond these, so that no size or offset can wrap.
constexpr ULONGLONG kMaxElements = std::numeric_limits<ULONG>::max();
// For example, 2^28 elements of eight bytes make 2^31 bytes, one more than allowed.
constexpr ULONGLONG kMaxBytes = 0x7FFFFFFFu;
// Arrays whose blocks this code does not own: Destroy clears their elements but frees nothing,
// Redim refuses them, and a copy drops these flags.
constexpr USHORT kNotOwned = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Bound k is stored in the reverse of the callers' order: stored [0] is the caller's last
// dimension.
SAFEARRAYBOUND* Bounds(SAFEARRAY* psa)
{
    return reinterpret_cast<SAFEARRAYBOUND*>(reinterpret_cast<BYTE*>(psa) + offsetof(SAFEARRAY, rgsabound));
}

DWORD* StoredVt(SAFEARRAY* psa) { return reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(psa) - sizeof(DWORD)); }

// Every vartype gets FADF_HAVEVARTYPE; the four kinds with owned elements also get the flag that
// DestroyElements and CopyElements dispatch on.
USHORT FeaturesOf(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR:
        return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_HAVEVARTYPE | FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_HAVEVARTYPE | FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_HAVEVARTYPE | FADF_VARIANT;
    default:
        return FADF_HAVEVARTYPE;
    }
}

// The element count of bounds given in dimension order, or false when a
// bound's last index does not fit a LONG or the product is too large.
// The product of `n` element counts; one zero count makes it zero whatever the
// others are, and a product beyond kMaxElements stops at kMaxElements + 1.
template <class CountAt>
ULONGLONG ElementProduct(UINT n, CountAt countAt)
{
    ULONGLONG product = 1;
    bool tooLarge = false;
    for (UINT k = 0; k < n; ++k) {
        const ULONG c = countAt(k);
        // Returning at a zero count means that even the counts after it are never multiplied.
        if (c == 0) return 0;
        if (!tooLarge) {
            product *= c;  // both factors are below 2^32
            if (product > kMaxElements) tooLarge = true;
        }
    }
    // For example, two counts of 65536 make 2^32, one above kMaxElements, so the result is
    // kMaxElements + 1.
    return tooLarge ? kMaxElements + 1 : product;
}

// Bounds here are in the caller's order. A zero-count dimension is exempt from the last-index
// check, because its last index would be lLbound - 1.
bool CountElements(const SAFEARRAYBOUND* bounds, UINT cDims, ULONG elemSize, ULONGLONG& count)
{
    for (UINT k = 0; k < cDims; ++k) {
        const SAFEARRAYBOUND& b = bounds[k];
        if (b.cElements && static_cast<LONGLONG>(b.lLbound) + b.cElements - 1 > std::numeric_limits<LONG>::max())
            return false;
    }
    count = ElementProduct(cDims, [&](UINT k) { return bounds[k].cElements; });
    // The first test short-circuits, so the byte product is only formed for counts within
    // kMaxElements.
    return count <= kMaxElements && count * elemSize <= kMaxBytes;
}

// The product of all stored counts, with no limit check; any zero count gives zero.
ULONGLONG TotalElements(SAFEARRAY* psa)
{
    ULONGLONG count = 1;
    for (UINT k = 0; k < psa->cDims; ++k) count *= Bounds(psa)[k].cElements;
    return count;
}

SAFEARRAY* AllocDescriptor(UINT cDims)
{
    // The SAFEARRAY struct already holds one bound, so only cDims - 1 more are added; callers pass
    // cDims of at least 1.
    const std::size_t size = kHeader + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block) return nullptr;
    // Zeroing leaves cLocks, the features and the stored vartype at 0 until the caller fills them
    // in.
    std::memset(block, 0, size);
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHeader);
    psa->cDims = static_cast<USHORT>(cDims);
    return psa;
}

// Must receive a descriptor from AllocDescriptor, whose block starts kHeader bytes earlier.
void FreeDescriptor(SAFEARRAY* psa) { CoTaskMemFree(reinterpret_cast<BYTE*>(psa) - kHeader); }

// Each slot is left empty (null, or VT_EMPTY after VariantClear), so clearing the same slots again
// does no harm. Types with no owned parts need nothing done.
void DestroyElements(SAFEARRAY* psa, BYTE* first, ULONGLONG count)
{
    const USHORT f = psa->fFeatures;
    if (f & FADF_BSTR) {
        auto* p = reinterpret_cast<BSTR*>(first);
        for (ULONGLONG k = 0; k < count; ++k) {
            SysFreeString(p[k]);
            p[k] = nullptr;
        }
    } else if (f & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = reinterpret_cast<IUnknown**>(first);
        for (ULONGLONG k = 0; k < count; ++k) {
            if (p[k]) p[k]->Release();
            p[k] = nullptr;
        }
    } else if (f & FADF_VARIANT) {
        auto* p = reinterpret_cast<VARIANT*>(first);
        for (ULONGLONG k = 0; k < count; ++k) VariantClear(&p[k]);
    }
}

// Deep copies `count` elements into zeroed memory; on failure the copies
// made so far are freed again.
HRESULT CopyElements(SAFEARRAY* psa, const BYTE* from, BYTE* to, ULONGLONG count)
{
    const USHORT f = psa->fFeatures;
    if (f & FADF_BSTR) {
        auto* src = reinterpret_cast<const BSTR*>(from);
        auto* dst = reinterpret_cast<BSTR*>(to);
        for (ULONGLONG k = 0; k < count; ++k) {
            // The destination is zeroed, so a null source string simply stays null.
            if (!src[k]) continue;
            dst[k] = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src[k]), SysStringByteLen(src[k]));
            if (!dst[k]) {
                // Only the first k slots hold copies; slots from k on are still zero.
                DestroyElements(psa, to, k);
                return E_OUTOFMEMORY;
            }
        }
    } else if (f & (FADF_UNKNOWN | FADF_DISPATCH)) {
        // Pointers are copied bitwise, and each non-null one then gains a reference for the new
        // array.
        std::memcpy(to, from, count * sizeof(IUnknown*));
        auto* p = reinterpret_cast<IUnknown**>(to);
        for (ULONGLONG k = 0; k < count; ++k)
            if (p[k]) p[k]->AddRef();
    } else if (f & FADF_VARIANT) {
        auto* src = reinterpret_cast<const VARIANT*>(from);
        auto* dst = reinterpret_cast<VARIANT*>(to);
        for (ULONGLONG k = 0; k < count; ++k) {
            VariantInit(&dst[k]);
            const HRESULT hr = VariantCopy(&dst[k], &src[k]);
            if (FAILED(hr)) {
                DestroyElements(psa, to, k);
                return hr;
            }
        }
    } else {
        std::memcpy(to, from, count * psa->cbElements);
    }
    return S_OK;
}

// A zeroed element block; never null unless memory runs out.
BYTE* AllocData(ULONGLONG bytes)
{
    // A zero-byte request still gets a 1-byte block, so pvData is not null and the non-null checks
    // elsewhere pass for empty arrays.
    const std::size_t size = bytes ? static_cast<std::size_t>(bytes) : 1;
    auto* data = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (data) std::memset(data, 0, size);
    return data;
}

// The element offset of indices given in dimension order.
HRESULT CellOf(SAFEARRAY* psa, const LONG* indices, ULONGLONG& cell)
{
    cell = 0;
    ULONGLONG stride = 1;
    for (UINT k = 0; k < psa->cDims; ++k) {
        // indices[k] belongs to the caller's dimension k, stored at cDims - 1 - k, and the first
        // index varies fastest. For example, with counts 3 and 4 and lower bounds 0 and 1, the
        // indices {2, 3} give cell 2 + 2 * 3 = 8.
        const SAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - 1 - k];
        const LONGLONG offset = static_cast<LONGLONG>(indices[k]) - b.lLbound;
        if (offset < 0 || offset >= static_cast<LONGLONG>(b.cElements)) return DISP_E_BADINDEX;
        cell += static_cast<ULONGLONG>(offset) * stride;
        stride *= b.cElements;
    }
    return S_OK;
}

// A descriptor with no dimensions or zero-sized elements cannot be indexed.
bool Valid(SAFEARRAY* psa) { return psa && psa->cDims > 0 && psa->cbElements > 0; }

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    const auto elemSize = static_cast<ULONG>(com::detail::ValueSize(vt));
    // A zero element size means ValueSize knows no size for vt. cDims must also fit the USHORT
    // cDims field.
    if (!rgsabound || cDims == 0 || cDims > std::numeric_limits<USHORT>::max() || !elemSize) return nullptr;
    ULONGLONG count;
    if (!CountElements(rgsabound, cDims, elemSize, count)) return nullptr;
    SAFEARRAY* psa = AllocDescriptor(cDims);
    if (!psa) return nullptr;
    // count * elemSize cannot overflow, because CountElements held it to kMaxBytes.
    BYTE* data = AllocData(count * elemSize);
    if (!data) {
        FreeDescriptor(psa);
        return nullptr;
    }
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = elemSize;
    psa->pvData = data;
    *StoredVt(psa) = vt;
    // The bounds are reversed here; the getters and CellOf undo this.
    for (UINT k = 0; k < cDims; ++k) Bounds(psa)[cDims - 1 - k] = rgsabound[k];
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    // The SAFEARRAYBOUND field order is count first, then lower bound.
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (!psa) return S_OK;
    // Locked arrays, including those opened with SafeArrayAccessData, are neither cleared nor
    // freed.
    if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
    if (psa->pvData) DestroyElements(psa, static_cast<BYTE*>(psa->pvData), TotalElements(psa));
    // Not-owned arrays have had their elements cleared, but their descriptor and data stay where
    // their owner put them.
    if (psa->fFeatures & kNotOwned) return S_OK;
    CoTaskMemFree(psa->pvData);
    FreeDescriptor(psa);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (!psa || !plLbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *plLbound = Bounds(psa)[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (!psa || !plUbound) return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = Bounds(psa)[psa->cDims - nDim];
    *plUbound = static_cast<LONG>(static_cast<LONGLONG>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (!psa || !pvt) return E_INVALIDARG;
    const USHORT f = psa->fFeatures;
    // Arrays made here always take the first branch; the flag-based guesses serve descriptors
    // built elsewhere.
    if (f & FADF_HAVEVARTYPE)
        *pvt = static_cast<VARTYPE>(*StoredVt(psa));
    else if (f & FADF_BSTR)
        *pvt = VT_BSTR;
    else if (f & FADF_UNKNOWN)
        *pvt = VT_UNKNOWN;
    else if (f & FADF_DISPATCH)
        *pvt = VT_DISPATCH;
    else if (f & FADF_VARIANT)
        *pvt = VT_VARIANT;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa)
{
    if (!psa) return E_INVALIDARG;
    // The lock count refuses to wrap rather than silently dropping to 0.
    if (psa->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa)
{
    if (!psa) return E_INVALIDARG;
    // An unlock without a matching lock is refused, so cLocks never goes below 0.
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

// Holds a lock until SafeArrayUnaccessData, so that Destroy and Redim refuse while the caller
// keeps the pointer.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (!psa || !ppvData) return E_INVALIDARG;
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr)) return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData)
{
    if (!Valid(psa) || !rgIndices || !ppvData || !psa->pvData) return E_INVALIDARG;
    ULONGLONG cell;
    const HRESULT hr = CellOf(psa, rgIndices, cell);
    if (FAILED(hr)) return hr;
    *ppvData = static_cast<BYTE*>(psa->pvData) + cell * psa->cbElements;
    return S_OK;
}

// The element is copied out, and the caller owns the copy: a new BSTR, an AddRef'd pointer or a
// VariantCopy result. A VARIANT at pv is initialised without being cleared first.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (!pv) return E_INVALIDARG;
    void* element;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
    if (FAILED(hr)) return hr;
    const USHORT f = psa->fFeatures;
    if (f & FADF_BSTR) {
        const BSTR src = *static_cast<BSTR*>(element);
        BSTR copy = nullptr;
        if (src) {
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
            if (!copy) return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(pv) = copy;
    } else if (f & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* p = *static_cast<IUnknown**>(element);
        if (p) p->AddRef();
        *static_cast<IUnknown**>(pv) = p;
    } else if (f & FADF_VARIANT) {
        auto* out = static_cast<VARIANT*>(pv);
        VariantInit(out);
        hr = VariantCopy(out, static_cast<VARIANT*>(element));
        if (FAILED(hr)) return hr;
    } else {
        std::memcpy(pv, element, psa->cbElements);
    }
    return S_OK;
}

// pv is the BSTR or the interface pointer itself for those types, and points to the value for the
// others.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    void* element;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
    if (FAILED(hr)) return hr;
    const USHORT f = psa->fFeatures;
    if (f & FADF_BSTR) {
        const auto src = static_cast<BSTR>(pv);
        BSTR copy = nullptr;
        if (src) {
            copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
            // The new copy is made before the old string is freed, so an allocation failure leaves
            // the slot as it was.
            if (!copy) return E_OUTOFMEMORY;
        }
        auto* slot = static_cast<BSTR*>(element);
        SysFreeString(*slot);
        *slot = copy;
    } else if (f & (FADF_UNKNOWN | FADF_DISPATCH)) {
        auto* p = static_cast<IUnknown*>(pv);
        // AddRef comes before Release, so storing the same pointer that the slot already holds
        // cannot free it.
        if (p) p->AddRef();
        auto* slot = static_cast<IUnknown**>(element);
        if (*slot) (*slot)->Release();
        *slot = p;
    } else if (f & FADF_VARIANT) {
        if (!pv) return E_INVALIDARG;
        VARIANT copy;
        VariantInit(&copy);
        hr = VariantCopy(&copy, static_cast<VARIANT*>(pv));
        if (FAILED(hr)) return hr;
        auto* slot = static_cast<VARIANT*>(element);
        // If the old value cannot be cleared, the new copy is released and the slot keeps its old
        // value.
        hr = VariantClear(slot);
        if (FAILED(hr)) {
            VariantClear(&copy);
            return hr;
        }
        *slot = copy;
    } else {
        if (!pv) return E_INVALIDARG;
        // memmove, so a pv that overlaps the element is still handled.
        std::memmove(element, pv, psa->cbElements);
    }
    return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (!ppsaOut) return E_INVALIDARG;
    *ppsaOut = nullptr;
    // Copying a null array succeeds and gives a null copy.
    if (!psa) return S_OK;
    if (!Valid(psa) || !psa->pvData || (psa->fFeatures & (FADF_RECORD | FADF_HAVEIID))) return E_INVALIDARG;
    const ULONGLONG count = TotalElements(psa);
    SAFEARRAY* copy = AllocDescriptor(psa->cDims);
    if (!copy) return E_OUTOFMEMORY;
    BYTE* data = AllocData(count * psa->cbElements);
    if (!data) {
        FreeDescriptor(copy);
        return E_OUTOFMEMORY;
    }
    // The copy owns its blocks and may be resized, so these flags are dropped; the lock count
    // starts at 0.
    copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~(kNotOwned | FADF_FIXEDSIZE));
    copy->cbElements = psa->cbElements;
    copy->pvData = data;
    if (psa->fFeatures & FADF_HAVEVARTYPE) *StoredVt(copy) = *StoredVt(psa);
    std::memcpy(Bounds(copy), Bounds(psa), psa->cDims * sizeof(SAFEARRAYBOUND));
    // On failure CopyElements has already freed its partial copies, so only the two blocks remain
    // to free.
    const HRESULT hr = CopyElements(copy, static_cast<const BYTE*>(psa->pvData), data, count);
    if (FAILED(hr)) {
        CoTaskMemFree(data);
        FreeDescriptor(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

// Only the caller's last dimension, stored at Bounds[0], can change; its slices are contiguous
// because the first index varies fastest.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew)
{
    if (!Valid(psa) || !psaboundNew || !psa->pvData) return E_INVALIDARG;
    if (psa->cLocks || (psa->fFeatures & FADF_FIXEDSIZE)) return DISP_E_ARRAYISLOCKED;
    if (psa->fFeatures & kNotOwned) return E_INVALIDARG;
    SAFEARRAYBOUND& last = Bounds(psa)[0];
    // The count of one slice of the last dimension.
    const ULONGLONG slice = ElementProduct(psa->cDims - 1, [&](UINT k) { return Bounds(psa)[k + 1].cElements; });
    // slice is the element count of every other dimension together.
    const SAFEARRAYBOUND& nb = *psaboundNew;
    if (nb.cElements && static_cast<LONGLONG>(nb.lLbound) + nb.cElements - 1 > std::numeric_limits<LONG>::max())
        return E_INVALIDARG;
    // For example, counts 3 and 4 resized to 3 and 6: slice 3, oldCount 12 and newCount 18, so 12
    // elements are moved and 6 start zeroed; a resize to 2 destroys elements 6 to 11.
    const ULONGLONG newCount = nb.cElements ? slice * nb.cElements : 0;
    if (newCount > kMaxElements || newCount * psa->cbElements > kMaxBytes) return E_INVALIDARG;
    const ULONGLONG oldCount = slice * last.cElements;
    BYTE* data = AllocData(newCount * psa->cbElements);
    if (!data) return E_OUTOFMEMORY;
    auto* old = static_cast<BYTE*>(psa->pvData);
    const ULONGLONG keep = oldCount < newCount ? oldCount : newCount;
    // The kept elements are moved bitwise, so their ownership passes to the new block and the old
    // block is freed without clearing them.
    std::memcpy(data, old, keep * psa->cbElements);
    DestroyElements(psa, old + keep * psa->cbElements, oldCount - keep);
    CoTaskMemFree(old);
    psa->pvData = data;
    // The lower bound is replaced too, not just the count.
    last = *psaboundNew;
    return S_OK;
}
