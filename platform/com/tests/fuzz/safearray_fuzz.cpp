// Safe arrays made from sizes in the input: SafeArrayCreate must refuse what
// overflows and make what fits, and a small program from the rest of the
// input then puts, gets, copies, locks and redims it, checked against a model
// of its cells.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/win/errors.h"

using tyx::fuzz::Input;

namespace {

// Every type here whose ElementSize is 0 is expected to be refused by SafeArrayCreate. The rest
// must be created when they fit.
constexpr VARTYPE kTypes[] = {VT_UI1, VT_I2, VT_I4, VT_R8, VT_I8, VT_CY, VT_BOOL, VT_BSTR, VT_VARIANT,
                              VT_EMPTY, VT_NULL, VT_DECIMAL, VT_RECORD, VT_LPSTR, 0x7FFF};

// Arrays above this are not made, so that a run stays small: the fuzzer
// looks for wrong sizes, not for the memory limit.
constexpr unsigned long long kBudget = 1u << 20;
// The dimension count is drawn from 0 to this value inclusive, and 0 dimensions must be refused.
constexpr unsigned kMaxDims = 40;

// Gives the byte width the fuzzer expects for each accepted type. A result of 0 means creation of
// that type must fail.
unsigned long long ElementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_BOOL:
        return 2;
    case VT_I4:
        return 4;
    case VT_R8:
    case VT_I8:
    case VT_CY:
        return 8;
    case VT_BSTR:
        return sizeof(BSTR);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

// What each cell holds, by its offset; cells not in the map are zero.
using Model = std::map<unsigned long long, long long>;

// `bounds` mirrors what was passed to SafeArrayCreate and SafeArrayRedim. `cells` models the
// contents by linear offset.
struct Array {
    VARTYPE vt = VT_EMPTY;
    std::vector<SAFEARRAYBOUND> bounds;  // in dimension order
    SAFEARRAY* psa = nullptr;
    Model cells;

    // Only called on arrays that were created within the budget, so the product stays small.
    unsigned long long Count() const
    {
        unsigned long long n = 1;
        for (const auto& b : bounds) n *= b.cElements;
        return n;
    }
};

// The cell of indices in dimension order, or false when one is outside.
bool CellOf(const Array& a, const std::vector<LONG>& idx, unsigned long long& cell)
{
    // The first dimension varies fastest. For example, with bounds {3 from 1} and {4 from 0},
    // indices {2,3} give offsets 1 and 3, so the cell is 1 + 3*3 = 10.
    cell = 0;
    unsigned long long stride = 1;
    for (std::size_t k = 0; k < a.bounds.size(); ++k) {
        const long long off = static_cast<long long>(idx[k]) - a.bounds[k].lLbound;
        // An empty dimension has no valid offset, so any index into it is outside.
        if (off < 0 || off >= static_cast<long long>(a.bounds[k].cElements)) return false;
        cell += static_cast<unsigned long long>(off) * stride;
        stride *= a.bounds[k].cElements;
    }
    return true;
}

std::vector<LONG> Indices(const Array& a, Input& in)
{
    std::vector<LONG> idx(a.bounds.size());
    for (std::size_t k = 0; k < idx.size(); ++k) {
        const auto& b = a.bounds[k];
        // Mostly inside, sometimes just outside, sometimes anywhere.
        switch (in.U8() % 4) {
        case 0:
            idx[k] = static_cast<LONG>(in.U32());
            break;
        case 1:
            idx[k] = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements);
            break;
        default:
            idx[k] = static_cast<LONG>(static_cast<long long>(b.lLbound) + (b.cElements ? in.U32() % b.cElements : 0));
            break;
        }
    }
    return idx;
}

// Puts `value` (as the element type) at idx through SafeArrayPutElement.
HRESULT Put(Array& a, std::vector<LONG>& idx, long long value)
{
    switch (a.vt) {
    case VT_BSTR: {
        // A nonzero value puts "v" followed by value&7 copies of 'x'; for example, 13 gives
        // "vxxxxx", which has length 6. Zero puts a null BSTR.
        const std::u16string text = value ? u"v" + std::u16string(static_cast<std::size_t>(value & 7), u'x') : u"";
        BSTR s = value ? SysAllocString(text.c_str()) : nullptr;
        const HRESULT hr = SafeArrayPutElement(a.psa, idx.data(), s);
        // Our own string is freed right after the put, so the model assumes the array keeps a copy
        // of its own.
        SysFreeString(s);
        return hr;
    }
    case VT_VARIANT: {
        com::Variant v;
        v.vt = VT_I8;
        v.llVal = value;
        return SafeArrayPutElement(a.psa, idx.data(), &v);
    }
    default: {
        // The put is handed a full 64-bit value. Stored models how much of it the element keeps.
        long long raw = value;
        return SafeArrayPutElement(a.psa, idx.data(), &raw);
    }
    }
}

// The value a put of `value` leaves, as Get reads it back.
long long Stored(VARTYPE vt, long long value)
{
    // Narrow types keep just their width, with the same casts Get applies. For a BSTR the model
    // keeps 1 + length, matching what Get reads: 13 gives 2 + 5 = 7 = 1 + 6, and a null BSTR gives
    // 0.
    switch (ElementSize(vt)) {
    case 1:
        return static_cast<BYTE>(value);
    case 2:
        return static_cast<SHORT>(value);
    case 4:
        return static_cast<LONG>(value);
    default:
        return vt == VT_BSTR ? (value ? 2 + (value & 7) : 0) : value;
    }
}

long long Get(Array& a, std::vector<LONG>& idx, HRESULT& hr)
{
    switch (a.vt) {
    case VT_BSTR: {
        // The BSTR starts non-null, so a result of 0 can only come from the get writing a null.
        BSTR s = reinterpret_cast<BSTR>(0x1);
        hr = SafeArrayGetElement(a.psa, idx.data(), &s);
        if (FAILED(hr)) return 0;
        // Adding 1 keeps an empty string (1) apart from a null BSTR (0).
        const long long n = s ? 1 + SysStringLen(s) : 0;
        SysFreeString(s);
        return n;
    }
    case VT_VARIANT: {
        VARIANT v;
        hr = SafeArrayGetElement(a.psa, idx.data(), &v);
        if (FAILED(hr)) return 0;
        // Only a cell that was never put (VT_EMPTY) or a cell written by Put (VT_I8) can appear.
        TYX_FUZZ_CHECK(v.vt == VT_EMPTY || v.vt == VT_I8);
        const long long n = v.vt == VT_I8 ? v.llVal : 0;
        VariantClear(&v);
        return n;
    }
    default: {
        // `raw` is zeroed first, so the bytes past the element's width read as 0 before the width
        // cast.
        long long raw = 0;
        hr = SafeArrayGetElement(a.psa, idx.data(), &raw);
        switch (ElementSize(a.vt)) {
        case 1:
            return static_cast<BYTE>(raw);
        case 2:
            return static_cast<SHORT>(raw);
        case 4:
            return static_cast<LONG>(raw);
        default:
            return raw;
        }
    }
    }
}

// Checks the dimension count, element size, vartype and every bound. Dimensions are 1-based, and
// both 0 and one past the last must give DISP_E_BADINDEX. An empty dimension reports its upper
// bound as lLbound - 1.
void CheckShape(Array& a)
{
    TYX_FUZZ_CHECK(SafeArrayGetDim(a.psa) == a.bounds.size());
    TYX_FUZZ_CHECK(SafeArrayGetElemsize(a.psa) == ElementSize(a.vt));
    VARTYPE vt = 0;
    TYX_FUZZ_CHECK(SafeArrayGetVartype(a.psa, &vt) == S_OK && vt == a.vt);
    for (UINT d = 0; d <= a.bounds.size() + 1; ++d) {
        LONG lo = 0, hi = 0;
        const HRESULT h1 = SafeArrayGetLBound(a.psa, d, &lo);
        const HRESULT h2 = SafeArrayGetUBound(a.psa, d, &hi);
        if (d == 0 || d > a.bounds.size()) {
            TYX_FUZZ_CHECK(h1 == DISP_E_BADINDEX && h2 == DISP_E_BADINDEX);
            continue;
        }
        const auto& b = a.bounds[d - 1];
        TYX_FUZZ_CHECK(h1 == S_OK && h2 == S_OK && lo == b.lLbound);
        TYX_FUZZ_CHECK(hi == static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1));
    }
}

// The cells of a against its model, by reading the data block.
void CheckCells(const Array& a, SAFEARRAY* psa)
{
    // Reads the data block directly rather than through the get calls. Only the first 4096 cells
    // are checked, which keeps each run short.
    void* data = nullptr;
    TYX_FUZZ_CHECK(SafeArrayAccessData(psa, &data) == S_OK && data);
    const auto* bytes = static_cast<const BYTE*>(data);
    const unsigned long long size = ElementSize(a.vt);
    for (unsigned long long cell = 0; cell < a.Count() && cell < 4096; ++cell) {
        const auto it = a.cells.find(cell);
        const long long want = it == a.cells.end() ? 0 : it->second;
        long long got = 0;
        if (a.vt == VT_BSTR) {
            BSTR s;
            // The BSTR pointer is copied out of the byte block and counted as 1 + length, the same
            // way Get counts it.
            std::memcpy(&s, bytes + cell * size, sizeof s);
            got = s ? 1 + SysStringLen(s) : 0;
        } else if (a.vt == VT_VARIANT) {
            VARIANT v;
            std::memcpy(&v, bytes + cell * size, sizeof v);
            got = v.vt == VT_I8 ? v.llVal : 0;
        } else {
            // Only `size` bytes go into the zeroed `got`, and Stored then applies the same width
            // cast that the model used.
            std::memcpy(&got, bytes + cell * size, static_cast<std::size_t>(size));
            got = Stored(a.vt, got);
        }
        TYX_FUZZ_CHECK(got == want);
    }
    TYX_FUZZ_CHECK(SafeArrayUnaccessData(psa) == S_OK);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    Array a;
    a.vt = kTypes[in.Below(std::size(kTypes))];
    const unsigned dims = in.Below(kMaxDims + 1);
    a.bounds.resize(dims);
    bool fitsLong = true;
    for (auto& b : a.bounds) {
        b.cElements = static_cast<ULONG>(in.Size(std::numeric_limits<ULONG>::max()));
        b.lLbound = static_cast<LONG>(in.Size(std::numeric_limits<LONG>::max()));
        // An upper index past LONG's maximum must be refused. An empty dimension has no upper
        // index, so it is exempt.
        if (b.cElements && static_cast<long long>(b.lLbound) + b.cElements - 1 > std::numeric_limits<LONG>::max())
            fitsLong = false;
    }
    // The element count (a product over 2^32 is counted as 2^32); one empty
    // dimension makes it zero whatever the others are.
    constexpr unsigned long long kOver = 1ull << 32;
    unsigned long long count = 1;
    // Clamping keeps the product from overflowing 64 bits, since the count stays at most 2^32 and
    // each factor is below 2^32. A zero factor keeps it 0 for good. For example, 2^20 * 2^20
    // clamps to 2^32, and a later empty dimension turns that into 0.
    for (const auto& b : a.bounds) count = std::min(count * b.cElements, kOver);
    const unsigned long long elem = ElementSize(a.vt);
    // For example, VT_I4 with 2^30 elements needs 2^32 bytes and must be refused. With 2^30 - 1
    // elements it is legal but over the budget, so the run stops on the next line.
    const bool refuse = !elem || dims == 0 || !fitsLong || count * elem >= kOver;
    if (!refuse && count * elem > kBudget) return 0;

    // With no dimensions a real bound is still passed, so the refusal comes from dims being 0 and
    // not from a null pointer.
    SAFEARRAYBOUND none{1, 0};
    a.psa = SafeArrayCreate(a.vt, dims, dims ? a.bounds.data() : &none);
    if (refuse) {
        TYX_FUZZ_CHECK(a.psa == nullptr);
        // The vector form must refuse the same single bound.
        if (dims == 1) TYX_FUZZ_CHECK(!SafeArrayCreateVector(a.vt, a.bounds[0].lLbound, a.bounds[0].cElements));
        return 0;
    }
    TYX_FUZZ_CHECK(a.psa != nullptr);
    CheckShape(a);

    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        switch (in.U8() % 8) {
        case 0:
        case 1: {  // put
            std::vector<LONG> idx = Indices(a, in);
            const long long value = static_cast<long long>(in.U64());
            unsigned long long cell;
            // The expected status is taken from the model before the call runs.
            const bool inside = CellOf(a, idx, cell);
            const HRESULT hr = Put(a, idx, value);
            TYX_FUZZ_CHECK(inside ? hr == S_OK : hr == DISP_E_BADINDEX);
            // The model changes only on a successful put, and it stores the value as the element
            // keeps it.
            if (inside) a.cells[cell] = Stored(a.vt, value);
            break;
        }
        case 2:
        case 3: {  // get
            std::vector<LONG> idx = Indices(a, in);
            unsigned long long cell;
            const bool inside = CellOf(a, idx, cell);
            HRESULT hr;
            const long long got = Get(a, idx, hr);
            TYX_FUZZ_CHECK(inside ? hr == S_OK : hr == DISP_E_BADINDEX);
            if (inside) {
                const auto it = a.cells.find(cell);
                // A cell that was never put must read 0.
                TYX_FUZZ_CHECK(got == (it == a.cells.end() ? 0 : it->second));
            }
            break;
        }
        case 4: {  // copy
            SAFEARRAY* copy = nullptr;
            // The copy must hold the same cells as the model.
            TYX_FUZZ_CHECK(SafeArrayCopy(a.psa, &copy) == S_OK && copy);
            CheckCells(a, copy);
            TYX_FUZZ_CHECK(SafeArrayDestroy(copy) == S_OK);
            break;
        }
        case 5: {  // locked: no destroy, no redim
            TYX_FUZZ_CHECK(SafeArrayLock(a.psa) == S_OK);
            // The bound is unchanged, so the redim can only be refused because the array is
            // locked.
            SAFEARRAYBOUND same = a.bounds.back();
            TYX_FUZZ_CHECK(SafeArrayRedim(a.psa, &same) == DISP_E_ARRAYISLOCKED);
            TYX_FUZZ_CHECK(SafeArrayDestroy(a.psa) == DISP_E_ARRAYISLOCKED);
            TYX_FUZZ_CHECK(SafeArrayUnlock(a.psa) == S_OK);
            // The lock count is back to zero, so a second unlock is an error.
            TYX_FUZZ_CHECK(SafeArrayUnlock(a.psa) == E_UNEXPECTED);
            break;
        }
        case 6: {  // redim the last dimension
            SAFEARRAYBOUND nb;
            nb.cElements = static_cast<ULONG>(in.Size(std::numeric_limits<ULONG>::max()));
            nb.lLbound = static_cast<LONG>(in.Size(std::numeric_limits<LONG>::max()));
            // `slice` is the product of all dimensions except the last, and `nonEmptySlice` is the
            // same product with empty dimensions skipped.
            unsigned long long slice = 1, nonEmptySlice = 1;
            for (std::size_t k = 0; k + 1 < a.bounds.size(); ++k) {
                slice = std::min(slice * a.bounds[k].cElements, kOver);
                if (a.bounds[k].cElements) nonEmptySlice = std::min(nonEmptySlice * a.bounds[k].cElements, kOver);
            }
            const unsigned long long newCount = std::min(slice * nb.cElements, kOver);
            // Applies the creation rules to the new last bound: its upper index must fit in a
            // LONG, and the byte size must stay below 2^32.
            const bool fits = !(nb.cElements && static_cast<long long>(nb.lLbound) + nb.cElements - 1 >
                                                    std::numeric_limits<LONG>::max()) &&
                              newCount * elem < kOver;
            // A legal size over the budget is skipped without calling the redim.
            if (fits && newCount * elem > kBudget) break;
            const HRESULT hr = SafeArrayRedim(a.psa, &nb);
            // As for SafeArrayCreate: no elements, but the other sizes overflow.
            if (fits && slice == 0 && nonEmptySlice >= kOver && hr == E_INVALIDARG) break;
            if (!fits) {
                TYX_FUZZ_CHECK(hr == E_INVALIDARG);
                break;
            }
            TYX_FUZZ_CHECK(hr == S_OK);
            // The last dimension has the largest stride, so shrinking it removes exactly the
            // offsets at or above newCount; for example, {3},{4} to {3},{2} drops cells 6 to 11.
            // Cells added by growing it are absent from the model, and absent cells read as 0.
            a.bounds.back() = nb;
            for (auto it = a.cells.begin(); it != a.cells.end();)
                it = it->first >= newCount ? a.cells.erase(it) : std::next(it);
            CheckShape(a);
            break;
        }
        default:
            CheckCells(a, a.psa);
            break;
        }
    }
    // The final check and destroy must both succeed, which also shows that no lock was left held.
    CheckCells(a, a.psa);
    TYX_FUZZ_CHECK(SafeArrayDestroy(a.psa) == S_OK);
    return 0;
}
