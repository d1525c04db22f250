/*
 * Tests the SAFEARRAY functions on their own: creation with bounds given first dimension first but
 * stored last dimension first, addressing with the first index varying fastest, bounds and
 * overflow checks, lock counting, and how BSTR, IUnknown and VARIANT elements are copied,
 * referenced and freed. Counted is a reference counter on the stack that never frees itself, so a
 * test can read its count after each call. TwoByThree gives several tests the same 2 x 3 LONG
 * array, whose second dimension starts at 10.
 */
#include "platform/com/oleauto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using com::ViewOf;

namespace {

// QueryInterface always fails and Release never frees; the count starts at 1 for the local itself.
class Counted final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// A 2 x 3 array of LONG with the bounds [0..1] x [10..12].
SAFEARRAY* TwoByThree()
{
    // Each bound is a count, then a lower bound: two elements from 0, three from 10.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 10}};
    return SafeArrayCreate(VT_I4, 2, bounds);
}

}  // namespace

TEST(SafeArray, MultiDimensionalIndexingPutsTheFirstIndexFastest)
{
    SAFEARRAY* psa = TwoByThree();
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    // Stored in reverse: rgsabound[0] is the last dimension.
    EXPECT_EQ(psa->rgsabound[0].cElements, 3u);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 10);

    LONG lo, hi;
    ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    ASSERT_EQ(SafeArrayGetLBound(psa, 2, &lo), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 2, &hi), S_OK);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 12);

    // Stores i * 100 + j, so each value names its own place.
    for (LONG j = 10; j <= 12; ++j) {
        for (LONG i = 0; i <= 1; ++i) {
            LONG index[2] = {i, j};
            LONG value = i * 100 + j;
            ASSERT_EQ(SafeArrayPutElement(psa, index, &value), S_OK);
        }
    }
    const auto* data = static_cast<const LONG*>(psa->pvData);
    // The element {i, j} lies at (i - 0) + (j - 10) * 2, so j = 10 fills slots 0 and 1 with 10 and
    // 110.
    EXPECT_EQ(std::vector<LONG>(data, data + 6), (std::vector<LONG>{10, 110, 11, 111, 12, 112}));

    LONG index[2] = {1, 11};
    void* p;
    ASSERT_EQ(SafeArrayPtrOfIndex(psa, index, &p), S_OK);
    // {1, 11} gives 1 + (11 - 10) * 2 = 3.
    EXPECT_EQ(p, data + 3);
    LONG out = 0;
    ASSERT_EQ(SafeArrayGetElement(psa, index, &out), S_OK);
    EXPECT_EQ(out, 111);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, BoundsAreChecked)
{
    SAFEARRAY* psa = TwoByThree();
    LONG v = 0;
    // Each index lies one past a bound: the first dimension runs 0..1 and the second 10..12.
    for (auto index : {std::vector<LONG>{2, 10}, {-1, 10}, {0, 9}, {0, 13}}) {
        EXPECT_EQ(SafeArrayGetElement(psa, index.data(), &v), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(psa, index.data(), &v), DISP_E_BADINDEX);
    }
    LONG bound;
    // Dimensions count from 1, so a 2-D array has no dimension 0 or 3.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 3, &bound), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &bound), E_INVALIDARG);
    // GetDim of null gives 0 rather than an error code.
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    SafeArrayDestroy(psa);

    // A vector with a negative lower bound, and an empty one.
    SAFEARRAY* vec = SafeArrayCreateVector(VT_R8, -5, 3);
    LONG i = -5;
    double d = 2.5;
    EXPECT_EQ(SafeArrayPutElement(vec, &i, &d), S_OK);
    i = -2;
    EXPECT_EQ(SafeArrayPutElement(vec, &i, &d), DISP_E_BADINDEX);
    SafeArrayDestroy(vec);
    SAFEARRAY* none = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(none, nullptr);
    EXPECT_NE(none->pvData, nullptr);  // data access of an empty array still gives a pointer
    ASSERT_EQ(SafeArrayGetUBound(none, 1, &bound), S_OK);
    // Upper bound = lower bound + count - 1 = 0 + 0 - 1.
    EXPECT_EQ(bound, -1);
    i = 0;
    EXPECT_EQ(SafeArrayGetElement(none, &i, &d), DISP_E_BADINDEX);
    SafeArrayDestroy(none);
}

TEST(SafeArray, SizesThatOverflowAreRefused)
{
    SAFEARRAYBOUND huge[3] = {{0x10000, 0}, {0x10000, 0}, {0x10000, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 3, huge), nullptr);  // 2^48 elements
    SAFEARRAYBOUND wide[2] = {{0x80000000u, 0}, {2, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, wide), nullptr);  // 2^32 elements
    // Refused even though this count alone is below 2^32.
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
    // The last index must fit a LONG.
    EXPECT_EQ(SafeArrayCreateVector(VT_UI1, 0x7FFFFFFF, 2), nullptr);
    // Zero dimensions and a null bounds pointer are refused, as are VT_DECIMAL and VT_EMPTY as
    // element types.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_DECIMAL, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);

    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
    SAFEARRAYBOUND tooFar{0xFFFFFFFFu, 0};
    // The failed Redim leaves the array as it was: four elements, upper bound 3.
    EXPECT_EQ(SafeArrayRedim(psa, &tooFar), E_INVALIDARG);
    LONG ub;
    SafeArrayGetUBound(psa, 1, &ub);
    EXPECT_EQ(ub, 3);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, AnEmptyDimensionMakesAnEmptyArrayInAnyOrder)
{
    // One zero count makes the array empty, however large the others are and
    // wherever the zero stands. Resizing the last dimension keeps it empty
    // while the zero is elsewhere, and is refused when it would fill 2^40.
    for (int zeroAt = 0; zeroAt < 3; ++zeroAt) {
        // bounds[2] is the last dimension, the one Redim replaces; when the zero sits there,
        // setting it to 1 would make 2^20 * 2^20 elements.
        SAFEARRAYBOUND bounds[3] = {{0x100000, 0}, {0x100000, 0}, {0x100000, 0}};
        bounds[zeroAt].cElements = 0;
        SAFEARRAY* psa = SafeArrayCreate(VT_I4, 3, bounds);
        ASSERT_NE(psa, nullptr) << zeroAt;
        SAFEARRAYBOUND last{1, 0};
        EXPECT_EQ(SafeArrayRedim(psa, &last), zeroAt == 2 ? E_INVALIDARG : S_OK) << zeroAt;
        SafeArrayDestroy(psa);
    }
}

TEST(SafeArray, LocksGuardDestroyAndRedim)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    void* data;
    // AccessData takes a lock as well, so with the explicit one below the count is 2.
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_EQ(data, psa->pvData);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    EXPECT_EQ(psa->cLocks, 2u);
    // While any lock is held, Destroy, Redim and VariantClear of a VARIANT holding the array all
    // fail, and the array survives for the unlocks below.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND bigger{4, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
    VARIANT v;
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = psa;
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
    ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // Two releases brought the count to 0, so one more Unlock is E_UNEXPECTED.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, ElementsAreCopiedInAndOut)
{
    // Text: the array keeps its own copy; the caller gets a new one.
    SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 1, 2);
    BSTR mine = SysAllocString(u"Leuchtmittel");
    LONG i = 1;
    ASSERT_EQ(SafeArrayPutElement(texts, &i, mine), S_OK);
    // The stored pointer is not mine, so freeing mine next leaves the element intact.
    EXPECT_NE(static_cast<BSTR*>(texts->pvData)[0], mine);
    SysFreeString(mine);
    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(texts, &i, &out), S_OK);
    EXPECT_EQ(ViewOf(out), u"Leuchtmittel");
    SysFreeString(out);
    // Putting a null BSTR frees the stored copy and leaves null in its place.
    ASSERT_EQ(SafeArrayPutElement(texts, &i, nullptr), S_OK);  // replaces and frees
    i = 2;
    ASSERT_EQ(SafeArrayGetElement(texts, &i, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    SafeArrayDestroy(texts);

    // Interfaces: each stored and each fetched pointer holds a reference.
    Counted a, b;
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    i = 0;
    ASSERT_EQ(SafeArrayPutElement(objects, &i, &a), S_OK);
    // 1 for the local, plus 1 for the array.
    EXPECT_EQ(a.refs, 2u);
    IUnknown* got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(objects, &i, &got), S_OK);
    EXPECT_EQ(got, &a);
    EXPECT_EQ(a.refs, 3u);
    got->Release();
    ASSERT_EQ(SafeArrayPutElement(objects, &i, &b), S_OK);
    // Overwriting releases a and adds a reference to b; Destroy then releases b.
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 2u);
    SafeArrayDestroy(objects);
    EXPECT_EQ(b.refs, 1u);

    // Variants: deep copies both ways.
    SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT in;
    in.vt = VT_BSTR;
    in.bstrVal = SysAllocString(u"Wert");
    // The array holds a deep copy, so clearing in frees only the caller's string.
    ASSERT_EQ(SafeArrayPutElement(vars, &i, &in), S_OK);
    VariantClear(&in);
    VARIANT fetched;
    fetched.vt = 0xDEAD;  // taken as uninitialised
    ASSERT_EQ(SafeArrayGetElement(vars, &i, &fetched), S_OK);
    EXPECT_EQ(ViewOf(fetched.bstrVal), u"Wert");
    VariantClear(&fetched);
    SafeArrayDestroy(vars);

    VARTYPE vt;
    SAFEARRAY* flags = SafeArrayCreateVector(VT_BOOL, 0, 1);
    ASSERT_EQ(SafeArrayGetVartype(flags, &vt), S_OK);
    EXPECT_EQ(vt, VT_BOOL);
    // A VARIANT_BOOL element takes 2 bytes.
    EXPECT_EQ(SafeArrayGetElemsize(flags), 2u);
    SafeArrayDestroy(flags);
}

TEST(SafeArray, CopyIsDeepAndUnlocked)
{
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {2, 1}};
    // Both dimensions start at 1, so {2, 1} is slot 1 and {1, 1} is slot 0, which is why a[0]
    // below holds the text.
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    Counted object;
    LONG index[2] = {2, 1};
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    ASSERT_EQ(SafeArrayPutElement(psa, index, &v), S_OK);
    index[0] = 1;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"Spot");
    ASSERT_EQ(SafeArrayPutElement(psa, index, &v), S_OK);
    // v now holds the BSTR; clearing it frees the caller's string, and the object put first was
    // never owned by v.
    VariantClear(&v);
    // The copy is made from a locked array but starts with no locks of its own.
    SafeArrayLock(psa);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    SafeArrayUnlock(psa);
    EXPECT_EQ(copy->cLocks, 0u);
    // 1 for the local, and one each from the original array and from the copy.
    EXPECT_EQ(object.refs, 3u);
    VARTYPE vt;
    ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    LONG lo;
    SafeArrayGetLBound(copy, 2, &lo);
    EXPECT_EQ(lo, 1);
    const auto* a = static_cast<const VARIANT*>(psa->pvData);
    const auto* b = static_cast<const VARIANT*>(copy->pvData);
    EXPECT_NE(a[0].bstrVal, b[0].bstrVal);
    EXPECT_EQ(ViewOf(b[0].bstrVal), u"Spot");
    SafeArrayDestroy(psa);
    EXPECT_EQ(object.refs, 2u);
    SafeArrayDestroy(copy);
    EXPECT_EQ(object.refs, 1u);

    // Preset to non-null to show that copying null succeeds and writes null.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
}

TEST(SafeArray, RedimChangesTheLastDimension)
{
    SAFEARRAY* psa = TwoByThree();
    // Fills the six slots with 1..6 in storage order.
    for (LONG k = 0; k < 6; ++k) static_cast<LONG*>(psa->pvData)[k] = k + 1;
    SAFEARRAYBOUND grown{4, 10};
    ASSERT_EQ(SafeArrayRedim(psa, &grown), S_OK);
    LONG ub;
    SafeArrayGetUBound(psa, 2, &ub);
    EXPECT_EQ(ub, 13);
    const auto* data = static_cast<const LONG*>(psa->pvData);
    // Growing the last dimension from 3 to 4 appends two zeroed slots and keeps 1..6 in place.
    EXPECT_EQ(std::vector<LONG>(data, data + 8), (std::vector<LONG>{1, 2, 3, 4, 5, 6, 0, 0}));
    // One element from -1 keeps slots 0 and 1, and {1, -1} is slot (1 - 0) + (-1 - -1) * 2 = 1,
    // which holds 2.
    SAFEARRAYBOUND moved{1, -1};
    ASSERT_EQ(SafeArrayRedim(psa, &moved), S_OK);
    LONG index[2] = {1, -1};
    LONG v;
    ASSERT_EQ(SafeArrayGetElement(psa, index, &v), S_OK);
    EXPECT_EQ(v, 2);
    SafeArrayDestroy(psa);

    // Elements that fall away are freed.
    Counted a, b;
    SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    LONG i = 0;
    SafeArrayPutElement(objects, &i, &a);
    i = 1;
    SafeArrayPutElement(objects, &i, &b);
    SAFEARRAYBOUND shrunk{1, 0};
    // b at index 1 falls away and is released; a keeps the array's reference until Destroy.
    ASSERT_EQ(SafeArrayRedim(objects, &shrunk), S_OK);
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(b.refs, 1u);
    SafeArrayDestroy(objects);
    EXPECT_EQ(a.refs, 1u);
}

TEST(SafeArray, ByteArraysTravelInVariants)
{
    // As database blobs do: VT_ARRAY | VT_UI1 with one dimension from 0.
    const BYTE bytes[] = {0xD0, 0xCF, 0x11, 0xE0};
    VARIANT blob;
    VariantInit(&blob);
    blob.parray = SafeArrayCreateVector(VT_UI1, 0, sizeof bytes);
    ASSERT_NE(blob.parray, nullptr);
    blob.vt = VT_ARRAY | VT_UI1;
    void* data;
    ASSERT_EQ(SafeArrayAccessData(blob.parray, &data), S_OK);
    std::memcpy(data, bytes, sizeof bytes);
    SafeArrayUnaccessData(blob.parray);

    VARIANT copy;
    VariantInit(&copy);
    // Changing to the same array type copies: a new SAFEARRAY with the same dimension, element
    // type and bytes.
    ASSERT_EQ(VariantChangeType(&copy, &blob, 0, VT_ARRAY | VT_UI1), S_OK);
    EXPECT_NE(copy.parray, blob.parray);
    EXPECT_EQ(SafeArrayGetDim(copy.parray), 1u);
    VARTYPE vt;
    ASSERT_EQ(SafeArrayGetVartype(copy.parray, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);
    EXPECT_EQ(std::memcmp(copy.parray->pvData, bytes, sizeof bytes), 0);
    // The array changes to no other element type, and not to text.
    EXPECT_EQ(VariantChangeType(&copy, &blob, 0, VT_ARRAY | VT_I2), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&copy, &blob, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    VariantClear(&copy);
    VariantClear(&blob);
}
