/*
 * Exercises the platform's OLE Automation variant layer: type conversion, clearing, copying,
 * by-reference copying, DATE/SYSTEMTIME conversion and the com::Variant owner. Most conversion
 * tests are tables of Case rows. Src helpers describe a source, Build turns it into a VARIANT, Run
 * converts it into an empty destination, and Describe renders the result as "TYPE value" text that
 * RunTable compares. Counted and Valued are stack COM objects whose reference counts let tests
 * check that AddRef and Release balance. Text is expected in an invariant form, with '.' decimals
 * and ISO dates, even under a German C locale, which that test restores to "C" at its end.
 */
#include "platform/com/oleauto.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/win/text.h"

using com::ViewOf;

namespace {

// An object that counts its references.
class Counted final : public IUnknown {
public:
    // Hands out only IUnknown. Any other IID nulls the out pointer and fails, which is how a
    // conversion of this object to VT_DISPATCH ends in E_NOINTERFACE.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Release never frees, since these objects live on the stack; refs only records the balance
    // that tests compare against 1 or 2.
    ULONG Release() override { return --refs; }
    // Starts at 1 for the stack owner, so a test ending with refs 1 has released every reference
    // it took.
    ULONG refs = 1;
};

// An object whose value property (DISPID_VALUE) is 42.
class Valued final : public IDispatch {
public:
    // Answers both IUnknown and IDispatch and adds a reference each time, so a conversion to
    // VT_UNKNOWN raises refs to 2.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown && riid != IID_IDispatch) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // The type-information and name lookups are not implemented; the conversions under test get by
    // with Invoke alone, as the "BSTR 42" expectation shows.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override
    {
        // Only a property get of DISPID_VALUE succeeds; a method call or any other member gets
        // DISP_E_MEMBERNOTFOUND.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        // The value is the I4 42, which the dispatch-to-BSTR case expects to read as "BSTR 42".
        result->vt = VT_I4;
        result->lVal = 42;
        return S_OK;
    }
    ULONG refs = 1;
};

// The source of a conversion case.
struct Src {
    // Values are grouped by kind: signed integers, booleans, errors and scaled currency go in i,
    // unsigned integers in u, floats and dates in r, and text in text. Build reads only the field
    // its vt needs.
    VARTYPE vt;
    LONGLONG i = 0;
    ULONGLONG u = 0;
    double r = 0;
    std::u16string_view text{};
};

// The helpers rely on aggregate order, so R8 passes zeros for i and u to reach r, and Str passes
// three zeros to reach text.
Src Empty() { return {VT_EMPTY}; }
Src Null() { return {VT_NULL}; }
Src I1(LONGLONG v) { return {VT_I1, v}; }
Src I2(LONGLONG v) { return {VT_I2, v}; }
Src I4(LONGLONG v) { return {VT_I4, v}; }
Src I8(LONGLONG v) { return {VT_I8, v}; }
Src UI4(ULONGLONG v) { return {VT_UI4, 0, v}; }
Src UI8(ULONGLONG v) { return {VT_UI8, 0, v}; }
Src R4(double v) { return {VT_R4, 0, 0, v}; }
Src R8(double v) { return {VT_R8, 0, 0, v}; }
Src Date(double v) { return {VT_DATE, 0, 0, v}; }
// scaled is the currency amount times 10000, as the CY format stores it: Cy(25000) is 2.5.
Src Cy(LONGLONG scaled) { return {VT_CY, scaled}; }
// VARIANT_TRUE is -1, so true is stored as -1, matching the "BOOL -1" expectations.
Src Bool(bool v) { return {VT_BOOL, v ? -1 : 0}; }
Src Str(std::u16string_view t) { return {VT_BSTR, 0, 0, 0, t}; }
Src Err(SCODE e) { return {VT_ERROR, e}; }

// Writes the Src field into the union member for its type; VT_EMPTY, VT_NULL and unlisted types
// set only vt.
void Build(const Src& s, VARIANT* v)
{
    VariantInit(v);
    v->vt = s.vt;
    switch (s.vt) {
    case VT_I1:
        v->cVal = static_cast<CHAR>(s.i);
        break;
    case VT_I2:
    // VT_BOOL shares iVal's 16-bit slot. Below, VT_ERROR shares lVal's slot with scode and VT_CY
    // shares llVal's with cyVal.int64, so one write serves both.
    case VT_BOOL:
        v->iVal = static_cast<SHORT>(s.i);
        break;
    case VT_I4:
    case VT_ERROR:
        v->lVal = static_cast<LONG>(s.i);
        break;
    case VT_I8:
    case VT_CY:
        v->llVal = s.i;
        break;
    case VT_UI4:
        v->ulVal = static_cast<ULONG>(s.u);
        break;
    case VT_UI8:
        v->ullVal = s.u;
        break;
    case VT_R4:
        v->fltVal = static_cast<float>(s.r);
        break;
    case VT_R8:
    case VT_DATE:
        v->dblVal = s.r;
        break;
    case VT_BSTR:
        // Copies exactly size() UTF-16 units into a new BSTR; Run later frees it through
        // VariantClear.
        v->bstrVal = SysAllocStringLen(s.text.data(), static_cast<UINT>(s.text.size()));
        break;
    default:
        break;
    }
}

// to_chars without a format gives the shortest text that round-trips, ignores the locale, and
// picks the shorter of fixed and scientific forms: 2^64 prints as 18446744073709551616, but 1e23
// prints as 1e+23.
std::string Real(double d)
{
    char buf[64];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
}

// "TYPE value", as the expectations below write it.
std::string Describe(const VARIANT& v)
{
    switch (v.vt) {
    case VT_EMPTY:
        return "EMPTY";
    case VT_NULL:
        return "NULL";
    case VT_I1:
        // The cast to signed char makes the value print signed whatever the signedness of CHAR.
        return "I1 " + std::to_string(static_cast<signed char>(v.cVal));
    case VT_UI1:
        return "UI1 " + std::to_string(v.bVal);
    case VT_I2:
        return "I2 " + std::to_string(v.iVal);
    case VT_UI2:
        return "UI2 " + std::to_string(v.uiVal);
    case VT_I4:
        return "I4 " + std::to_string(v.lVal);
    case VT_UI4:
        return "UI4 " + std::to_string(v.ulVal);
    case VT_INT:
        return "INT " + std::to_string(v.intVal);
    case VT_I8:
        return "I8 " + std::to_string(v.llVal);
    case VT_UI8:
        return "UI8 " + std::to_string(v.ullVal);
    case VT_R4:
        return "R4 " + Real(v.fltVal);
    case VT_R8:
        return "R8 " + Real(v.dblVal);
    case VT_DATE:
        return "DATE " + Real(v.date);
    case VT_CY:
        // Currency prints as its raw scaled integer, so 1.5 reads "CY 15000".
        return "CY " + std::to_string(v.cyVal.int64);
    case VT_BOOL:
        return "BOOL " + std::to_string(v.boolVal);
    case VT_BSTR:
        // A null BSTR prints apart from an empty one, which reads "BSTR " with a trailing space,
        // as the EMPTY-to-BSTR case expects.
        return v.bstrVal ? "BSTR " + Utf16ToUtf8(ViewOf(v.bstrVal)) : "BSTR(null)";
    case VT_ERROR:
        return "ERROR " + std::to_string(v.scode);
    case VT_DISPATCH:
        return v.pdispVal ? "DISPATCH" : "DISPATCH null";
    case VT_UNKNOWN:
        return v.punkVal ? "UNKNOWN" : "UNKNOWN null";
    default:
        // Any other type prints its number, so an unexpected result still shows which type
        // arrived.
        return "vt " + std::to_string(v.vt);
    }
}

// One conversion row: source, target type, expected HRESULT, expected Describe text, and
// conversion flags such as VARIANT_ALPHABOOL.
struct Case {
    Src from;
    VARTYPE to;
    HRESULT hr;
    std::string expect;  // for S_OK
    USHORT flags = 0;
};

// Converts into a freshly initialised destination, so a failure leaves it VT_EMPTY. It then
// renders the result and clears both variants, so each row frees its own BSTRs.
std::string Run(const Case& c, HRESULT* hr)
{
    VARIANT src, dst;
    Build(c.from, &src);
    VariantInit(&dst);
    *hr = VariantChangeType(&dst, &src, c.flags, c.to);
    std::string text = Describe(dst);
    // Describe must run before this clear, because the clear resets the destination to VT_EMPTY.
    VariantClear(&dst);
    VariantClear(&src);
    return text;
}

void RunTable(const std::vector<Case>& cases)
{
    // The index k goes into every message, so a failure names its row.
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        HRESULT hr;
        const std::string got = Run(c, &hr);
        EXPECT_EQ(hr, c.hr) << "case " << k << " (to vt " << c.to << ")";
        if (c.hr == S_OK) {
            EXPECT_EQ(got, c.expect) << "case " << k;
        } else {
            EXPECT_EQ(got, "EMPTY") << "case " << k << ": a failed conversion leaves dest alone";
        }
    }
}

// NaN has no integer value; the overflow table expects it refused with DISP_E_OVERFLOW.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(VariantChangeType, OverflowIsRefusedAtEveryWidth)
{
    // Rows come in pairs: the largest value that fits succeeds and one past it overflows. Doubles
    // round half to even before the range check, so 2147483647.5 becomes 2147483648 and overflows,
    // while -2147483648.5 becomes -2147483648 and fits. Currency scales by 10000: 922337203685477
    // gives 9223372036854770000, under the 64-bit maximum, but 922337203685478 gives
    // 9223372036854780000, over it. DATE spans -657434 (0100-01-01) to 2958465 (9999-12-31), so
    // 3e6 and -700000 overflow.
    RunTable({
        {I4(127), VT_I1, S_OK, "I1 127"},
        {I4(128), VT_I1, DISP_E_OVERFLOW, ""},
        {I4(-129), VT_I1, DISP_E_OVERFLOW, ""},
        {I4(255), VT_UI1, S_OK, "UI1 255"},
        {I4(256), VT_UI1, DISP_E_OVERFLOW, ""},
        {I4(-1), VT_UI1, DISP_E_OVERFLOW, ""},
        {I4(-5), VT_UI4, DISP_E_OVERFLOW, ""},
        {I4(40000), VT_I2, DISP_E_OVERFLOW, ""},
        {I2(-32768), VT_UI2, DISP_E_OVERFLOW, ""},
        {I2(-32768), VT_I1, DISP_E_OVERFLOW, ""},
        {I8(2147483648LL), VT_I4, DISP_E_OVERFLOW, ""},
        {I8(-2147483648LL), VT_INT, S_OK, "INT -2147483648"},
        {UI4(4294967295u), VT_I4, DISP_E_OVERFLOW, ""},
        {UI8(18446744073709551615ull), VT_I8, DISP_E_OVERFLOW, ""},
        {UI8(18446744073709551615ull), VT_R8, S_OK, "R8 18446744073709551616"},
        {I8(-1), VT_UI8, DISP_E_OVERFLOW, ""},
        {R8(2147483647.4), VT_I4, S_OK, "I4 2147483647"},
        {R8(2147483647.5), VT_I4, DISP_E_OVERFLOW, ""},
        {R8(-2147483648.5), VT_I4, S_OK, "I4 -2147483648"},
        {R8(1e300), VT_I8, DISP_E_OVERFLOW, ""},
        {R8(kNaN), VT_I4, DISP_E_OVERFLOW, ""},
        {R8(1e300), VT_R4, DISP_E_OVERFLOW, ""},
        {R8(1e10), VT_CY, S_OK, "CY 100000000000000"},
        {R8(1e15), VT_CY, DISP_E_OVERFLOW, ""},
        {I8(922337203685477LL), VT_CY, S_OK, "CY 9223372036854770000"},
        {I8(922337203685478LL), VT_CY, DISP_E_OVERFLOW, ""},
        {Str(u"9223372036854775807"), VT_I8, S_OK, "I8 9223372036854775807"},
        {Str(u"9223372036854775808"), VT_I8, DISP_E_OVERFLOW, ""},
        {Str(u"18446744073709551615"), VT_UI8, S_OK, "UI8 18446744073709551615"},
        {Str(u"99999999999999999999999"), VT_UI8, DISP_E_OVERFLOW, ""},
        {Str(u"99999999999999999999999"), VT_R8, S_OK, "R8 1e+23"},
        {Str(u"256"), VT_UI1, DISP_E_OVERFLOW, ""},
        {Str(u"1e400"), VT_R8, DISP_E_OVERFLOW, ""},
        {R8(3e6), VT_DATE, DISP_E_OVERFLOW, ""},
        {R8(-700000), VT_DATE, DISP_E_OVERFLOW, ""},
    });
}

TEST(VariantChangeType, DoublesRoundHalfToEven)
{
    // Ties go to the even integer: 2.5 and -2.5 give 2 and -2, 3.5 gives 4, and 2.5000001 is past
    // the tie, so it gives 3. Currency follows the same rule after scaling: Cy(25000) is 2.5 and
    // gives 2, Cy(15001) is 1.5001 and gives 2, and 0.12345 times 10000 is 1234.5, which gives
    // 1234. 255.5 rounds to 256 and overflows UI1.
    RunTable({
        {R8(0.5), VT_I4, S_OK, "I4 0"},
        {R8(1.5), VT_I4, S_OK, "I4 2"},
        {R8(2.5), VT_I4, S_OK, "I4 2"},
        {R8(3.5), VT_I4, S_OK, "I4 4"},
        {R8(-0.5), VT_I4, S_OK, "I4 0"},
        {R8(-1.5), VT_I4, S_OK, "I4 -2"},
        {R8(-2.5), VT_I4, S_OK, "I4 -2"},
        {R8(2.5000001), VT_I4, S_OK, "I4 3"},
        {R8(-0.4), VT_UI1, S_OK, "UI1 0"},
        {R8(254.5), VT_UI1, S_OK, "UI1 254"},
        {R8(255.5), VT_UI1, DISP_E_OVERFLOW, ""},
        {R4(3.5), VT_I2, S_OK, "I2 4"},
        {Date(2.5), VT_I4, S_OK, "I4 2"},
        {Cy(25000), VT_I4, S_OK, "I4 2"},
        {Cy(35000), VT_I4, S_OK, "I4 4"},
        {Cy(-25000), VT_I4, S_OK, "I4 -2"},
        {Cy(15001), VT_I4, S_OK, "I4 2"},
        {R8(0.12345), VT_CY, S_OK, "CY 1234"},
        {R8(0.12355), VT_CY, S_OK, "CY 1236"},
        {Str(u"2.5"), VT_I4, S_OK, "I4 2"},
        {Str(u" 3.5 "), VT_I4, S_OK, "I4 4"},
    });
}

TEST(VariantChangeType, NumbersAndTextInTheInvariantForm)
{
    // Numbers format with '.' and the shortest round-tripping digits, so 0.1+0.2 shows 17 digits
    // and -0.0 shows as 0; a float prints as 0.1, not as its widened double. Currency drops
    // trailing zeros: 12345678 is 1234.5678 and 20000 is 2. Parsing allows surrounding whitespace,
    // a sign, a leading or trailing '.', and an exponent. It refuses commas, inner spaces, hex,
    // inf, a bare exponent mark, empty or blank text and digits of other scripts.
    RunTable({
        {R8(1.5), VT_BSTR, S_OK, "BSTR 1.5"},
        {R8(0.1), VT_BSTR, S_OK, "BSTR 0.1"},
        {R8(0.1 + 0.2), VT_BSTR, S_OK, "BSTR 0.30000000000000004"},
        {R8(123456789.125), VT_BSTR, S_OK, "BSTR 123456789.125"},
        {R8(1e21), VT_BSTR, S_OK, "BSTR 1e+21"},
        {R8(-0.0), VT_BSTR, S_OK, "BSTR 0"},
        {R4(0.1), VT_BSTR, S_OK, "BSTR 0.1"},
        {I4(-42), VT_BSTR, S_OK, "BSTR -42"},
        {I1(-7), VT_BSTR, S_OK, "BSTR -7"},
        {UI8(18446744073709551615ull), VT_BSTR, S_OK, "BSTR 18446744073709551615"},
        {Cy(12345678), VT_BSTR, S_OK, "BSTR 1234.5678"},
        {Cy(-15000), VT_BSTR, S_OK, "BSTR -1.5"},
        {Cy(20000), VT_BSTR, S_OK, "BSTR 2"},
        {Str(u"1.5"), VT_R8, S_OK, "R8 1.5"},
        {Str(u" \t-2e3 "), VT_R8, S_OK, "R8 -2000"},
        {Str(u"+.5"), VT_R8, S_OK, "R8 0.5"},
        {Str(u"7."), VT_R8, S_OK, "R8 7"},
        {Str(u"0.30000000000000004"), VT_R8, S_OK, "R8 0.30000000000000004"},
        {Str(u"1e-400"), VT_R8, S_OK, "R8 0"},
        {Str(u"12"), VT_UI1, S_OK, "UI1 12"},
        {Str(u"1.25"), VT_CY, S_OK, "CY 12500"},
        {Str(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Str(u"1.5x"), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Str(u"1 5"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Str(u""), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Str(u"  "), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Str(u"."), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Str(u"0x10"), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Str(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Str(u"1e"), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Str(u"\u0661"), VT_I4, DISP_E_TYPEMISMATCH, ""},  // digits of other scripts are not numbers here
        {Str(u"text"), VT_BSTR, S_OK, "BSTR text"},
    });
}

// Currency and 64-bit integers are exact: their decimal text must not pass
// through a double, which keeps only 15 to 16 digits.
TEST(VariantChangeType, DecimalTextKeepsEveryDigit)
{
    // Text to I8, UI8, CY and I4 is expected to work on the decimal digits themselves.
    // 9007199254740993 is 2^53+1, which a double cannot hold. 1.00005 to currency is 10000.5
    // units, a tie that goes to the even 10000, while 1.000050001 is just past it and gives 10001.
    // The CY limits are the 64-bit integer limits divided by 10000.
    RunTable({
        {Str(u"9007199254740993.0"), VT_I8, S_OK, "I8 9007199254740993"},
        {Str(u"18446744073709551614.5"), VT_UI8, S_OK, "UI8 18446744073709551614"},
        {Str(u"18446744073709551615.5"), VT_UI8, DISP_E_OVERFLOW, ""},
        {Str(u"2.50001"), VT_I4, S_OK, "I4 3"},
        {Str(u"-2.5"), VT_I4, S_OK, "I4 -2"},
        {Str(u"848031651386.7508"), VT_CY, S_OK, "CY 8480316513867508"},
        {Str(u"922337203685477.5807"), VT_CY, S_OK, "CY 9223372036854775807"},
        {Str(u"-922337203685477.5808"), VT_CY, S_OK, "CY -9223372036854775808"},
        {Str(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, ""},
        {Str(u"1.00005"), VT_CY, S_OK, "CY 10000"},
        {Str(u"1.00015"), VT_CY, S_OK, "CY 10002"},
        {Str(u"1.000050001"), VT_CY, S_OK, "CY 10001"},
        {Str(u"-1.00015"), VT_CY, S_OK, "CY -10002"},
        {Str(u" +.5 "), VT_CY, S_OK, "CY 5000"},
        {Str(u"7."), VT_CY, S_OK, "CY 70000"},
        {Str(u"1.5e3"), VT_CY, S_OK, "CY 15000000"},
    });
    // Each currency value, including the 64-bit maximum, must survive the trip to text and back
    // unchanged, which needs every digit in the BSTR. The com::Variant owners clear the three
    // variants on scope exit.
    for (LONGLONG cy : {8480316513867508LL, -1635155404376545207LL, 9223372036854775807LL}) {
        com::Variant v, text, back;
        v.vt = VT_CY;
        v.cyVal.int64 = cy;
        ASSERT_EQ(VariantChangeType(&text, &v, 0, VT_BSTR), S_OK);
        ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_CY), S_OK);
        EXPECT_EQ(back.cyVal.int64, cy);
    }
}

TEST(VariantChangeType, BooleanRules)
{
    // True is -1 in every signed type and -10000 units in currency; in UI1 it is 255 rather than
    // an overflow. Any non-zero number becomes -1. Text to BOOL takes True or false, capitalised
    // or not, with surrounding spaces, the #TRUE#/#FALSE# forms, and numbers. "True" is not a
    // number for I4. VARIANT_ALPHABOOL changes BOOL-to-text from -1/0 to words.
    RunTable({
        {Bool(true), VT_I4, S_OK, "I4 -1"},
        {Bool(true), VT_I2, S_OK, "I2 -1"},
        {Bool(true), VT_UI1, S_OK, "UI1 255"},
        {Bool(false), VT_UI1, S_OK, "UI1 0"},
        {Bool(true), VT_R8, S_OK, "R8 -1"},
        {Bool(true), VT_CY, S_OK, "CY -10000"},
        {Bool(true), VT_BSTR, S_OK, "BSTR -1"},
        {Bool(false), VT_BSTR, S_OK, "BSTR 0"},
        {Bool(true), VT_BSTR, S_OK, "BSTR True", VARIANT_ALPHABOOL},
        {Bool(false), VT_BSTR, S_OK, "BSTR False", VARIANT_ALPHABOOL},
        {I4(2), VT_BOOL, S_OK, "BOOL -1"},
        {I4(0), VT_BOOL, S_OK, "BOOL 0"},
        {R8(0.1), VT_BOOL, S_OK, "BOOL -1"},
        {Cy(1), VT_BOOL, S_OK, "BOOL -1"},
        {Str(u"True"), VT_BOOL, S_OK, "BOOL -1"},
        {Str(u" false "), VT_BOOL, S_OK, "BOOL 0"},
        {Str(u"#TRUE#"), VT_BOOL, S_OK, "BOOL -1"},
        {Str(u"#FALSE#"), VT_BOOL, S_OK, "BOOL 0"},
        {Str(u"-1"), VT_BOOL, S_OK, "BOOL -1"},
        {Str(u"0.0"), VT_BOOL, S_OK, "BOOL 0"},
        {Str(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
        {Str(u"True"), VT_I4, DISP_E_TYPEMISMATCH, ""},
    });
}

TEST(VariantChangeType, NullEmptyAndErrors)
{
    // NULL converts only to NULL or EMPTY. EMPTY becomes zero in each numeric type, an empty BSTR,
    // false or a null dispatch pointer, but not an error code. An error value converts only to
    // VT_ERROR. Any value converts to VT_EMPTY by being dropped. VT_DECIMAL, by-reference and
    // unknown targets are bad types, while an array target is a type mismatch.
    RunTable({
        {Null(), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Null(), VT_BSTR, DISP_E_TYPEMISMATCH, ""},
        {Null(), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
        {Null(), VT_NULL, S_OK, "NULL"},
        {Null(), VT_EMPTY, S_OK, "EMPTY"},
        {Empty(), VT_I4, S_OK, "I4 0"},
        {Empty(), VT_UI8, S_OK, "UI8 0"},
        {Empty(), VT_R8, S_OK, "R8 0"},
        {Empty(), VT_CY, S_OK, "CY 0"},
        {Empty(), VT_DATE, S_OK, "DATE 0"},
        {Empty(), VT_BSTR, S_OK, "BSTR "},
        {Empty(), VT_BOOL, S_OK, "BOOL 0"},
        {Empty(), VT_NULL, S_OK, "NULL"},
        {Empty(), VT_DISPATCH, S_OK, "DISPATCH null"},
        {Empty(), VT_ERROR, DISP_E_TYPEMISMATCH, ""},
        {I4(5), VT_EMPTY, S_OK, "EMPTY"},
        {Err(DISP_E_PARAMNOTFOUND), VT_I4, DISP_E_TYPEMISMATCH, ""},
        {Err(DISP_E_PARAMNOTFOUND), VT_ERROR, S_OK, "ERROR " + std::to_string(DISP_E_PARAMNOTFOUND)},
        {I4(5), VT_ERROR, DISP_E_TYPEMISMATCH, ""},
        {I4(5), VT_DISPATCH, DISP_E_TYPEMISMATCH, ""},
        {Str(u"x"), VT_UNKNOWN, DISP_E_TYPEMISMATCH, ""},
        {I4(5), VT_DECIMAL, DISP_E_BADVARTYPE, ""},
        {I4(5), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, ""},
        {I4(5), VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH, ""},
        {I4(5), 0x7F, DISP_E_BADVARTYPE, ""},
    });
}

TEST(VariantChangeType, DatesInTheIsoForm)
{
    // Text uses ISO dates. A whole day omits the time and a value under one day omits the date, so
    // 36526 is "2000-01-01" and 0.25 is "06:00:00". 45351.99999999 is under a second before
    // midnight and rounds to the next day. Parsing takes a space or 'T' separator, optional
    // seconds, or a time alone, and checks the calendar: Feb 29 of 2023, month 13, hour 24 and
    // years before 100 fail, as do other date orders and bare numbers.
    RunTable({
        {Date(36526.5), VT_BSTR, S_OK, "BSTR 2000-01-01 12:00:00"},
        {Date(36526), VT_BSTR, S_OK, "BSTR 2000-01-01"},
        {Date(0.25), VT_BSTR, S_OK, "BSTR 06:00:00"},
        {Date(0), VT_BSTR, S_OK, "BSTR 00:00:00"},
        {Date(-1.25), VT_BSTR, S_OK, "BSTR 1899-12-29 06:00:00"},
        {Date(45351.99999999), VT_BSTR, S_OK, "BSTR 2024-03-01"},
        {Date(3e6), VT_BSTR, DISP_E_OVERFLOW, ""},
        {Str(u"2000-01-01 12:00"), VT_DATE, S_OK, "DATE 36526.5"},
        {Str(u"2000-01-01T12:00:00"), VT_DATE, S_OK, "DATE 36526.5"},
        {Str(u" 2024-02-29 "), VT_DATE, S_OK, "DATE 45351"},
        {Str(u"1899-12-29 06:00:00"), VT_DATE, S_OK, "DATE -1.25"},
        {Str(u"12:00"), VT_DATE, S_OK, "DATE 0.5"},
        {Str(u"0100-01-01"), VT_DATE, S_OK, "DATE -657434"},
        {Str(u"2023-02-29"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
        {Str(u"2000-13-01"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
        {Str(u"2000-01-01 24:00"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
        {Str(u"0099-12-31"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
        {Str(u"01.02.2003"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
        {Str(u"2.5"), VT_DATE, DISP_E_TYPEMISMATCH, ""},
        {I4(2), VT_DATE, S_OK, "DATE 2"},
        {Date(2.75), VT_R8, S_OK, "R8 2.75"},
    });
}

TEST(VariantChangeType, TextStaysInvariantUnderAGermanLocale)
{
    // Tries several spellings of the German locale, since which one is installed varies by system;
    // if none is found the test is skipped.
    const char* set = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
        if ((set = std::setlocale(LC_ALL, name))) break;
    if (!set) GTEST_SKIP() << "no German locale installed";
    // Confirms the locale really uses a comma, without which the rows below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    RunTable({
        {R8(1.5), VT_BSTR, S_OK, "BSTR 1.5"},
        {R4(2.25), VT_BSTR, S_OK, "BSTR 2.25"},
        {Cy(15000), VT_BSTR, S_OK, "BSTR 1.5"},
        {Str(u"1.5"), VT_R8, S_OK, "R8 1.5"},
        {Str(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, ""},
        {Str(u"2.5"), VT_I4, S_OK, "I4 2"},
    });
    // Returns to the C locale so later tests don't run under German settings.
    std::setlocale(LC_ALL, "C");
}

TEST(VariantChangeType, ByReferenceSourcesAreFollowed)
{
    LONG value = 7;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    // The conversion reads the local LONG through plVal and formats 7.
    ref.plVal = &value;
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(out), "BSTR 7");

    VARIANT inner;
    Build(Str(u"2.5"), &inner);
    VARIANT refVar;
    refVar.vt = VT_BYREF | VT_VARIANT;
    // A reference to a whole VARIANT is followed to its BSTR, which then converts like a direct
    // value.
    refVar.pvarVal = &inner;
    ASSERT_EQ(VariantChangeType(&out, &refVar, 0, VT_R8), S_OK);
    EXPECT_EQ(Describe(out), "R8 2.5");
    // To VT_VARIANT: the value itself, copied.
    ASSERT_EQ(VariantChangeType(&out, &refVar, 0, VT_VARIANT), S_OK);
    EXPECT_EQ(Describe(out), "BSTR 2.5");
    // Distinct pointers show the BSTR was duplicated, so clearing out and inner frees two separate
    // strings.
    EXPECT_NE(out.bstrVal, inner.bstrVal);
    VariantClear(&out);
    VariantClear(&inner);

    VARIANT dangling;
    dangling.vt = VT_BYREF | VT_I4;
    dangling.plVal = nullptr;
    // A null reference pointer is refused with E_INVALIDARG.
    EXPECT_EQ(VariantChangeType(&out, &dangling, 0, VT_I4), E_INVALIDARG);
}

TEST(VariantChangeType, InPlaceAndFailureKeepOwnership)
{
    VARIANT v;
    Build(Str(u"12"), &v);
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);  // frees the text
    EXPECT_EQ(Describe(v), "I4 12");
    // Converted back in place, v owns a new BSTR "12".
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(v), "BSTR 12");

    // A failed conversion changes neither side.
    VARIANT dest;
    Build(Str(u"keep"), &dest);
    VARIANT bad;
    Build(Str(u"x"), &bad);
    EXPECT_EQ(VariantChangeType(&dest, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Describe(dest), "BSTR keep");
    // "12" is not an ISO date, so the in-place conversion fails and the text stays.
    EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_DATE), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Describe(v), "BSTR 12");
    VariantClear(&v);
    VariantClear(&dest);
    VariantClear(&bad);
}

TEST(VariantChangeType, ObjectsGiveTheirValueProperty)
{
    Valued object;
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    VARIANT out;
    VariantInit(&out);
    // The dispatch source is converted by reading its value property, 42, and formatting that.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
    EXPECT_EQ(Describe(out), "BSTR 42");
    VariantClear(&out);
    // VARIANT_NOVALUEPROP forbids that read, so the object cannot become an I4.
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);

    // To VT_UNKNOWN the same object is handed out with one added reference, which the clear below
    // releases.
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&object));
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&out);
    EXPECT_EQ(object.refs, 1u);

    Counted plain;
    VARIANT u;
    u.vt = VT_UNKNOWN;
    u.punkVal = &plain;
    // Counted has no IDispatch, so its QueryInterface failure is returned. It also has no value
    // property, so I4 is a mismatch. refs staying 1 shows neither path kept a reference.
    EXPECT_EQ(VariantChangeType(&out, &u, 0, VT_DISPATCH), E_NOINTERFACE);
    EXPECT_EQ(VariantChangeType(&out, &u, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(plain.refs, 1u);

    v.pdispVal = nullptr;
    // A null dispatch pointer has no value to read.
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(Variant, ClearFreesWhatItOwnsAndNothingByReference)
{
    Counted object;
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = &object;
    // This AddRef stands for the reference the variant owns, which VariantClear must release.
    object.AddRef();
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(object.refs, 1u);

    IUnknown* held = &object;
    v.vt = VT_BYREF | VT_UNKNOWN;
    // By reference the variant owns nothing, so clearing leaves the count alone here, and the
    // caller's BSTR below.
    v.ppunkVal = &held;
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(object.refs, 1u);

    BSTR text = SysAllocString(u"owned by the caller");
    v.vt = VT_BYREF | VT_BSTR;
    v.pbstrVal = &text;
    ASSERT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(ViewOf(text), u"owned by the caller");
    SysFreeString(text);

    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG index = 1;
    BSTR x = SysAllocString(u"x");
    ASSERT_EQ(SafeArrayPutElement(v.parray, &index, x), S_OK);
    // SafeArrayPutElement stored its own copy of the string, so the local one can be freed at
    // once.
    SysFreeString(x);
    EXPECT_EQ(VariantClear(&v), S_OK);  // destroys the array and the string it copied

    v.vt = 0x7F;
    // An unknown type is refused.
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    v.vt = VT_VARIANT;  // only by reference or in arrays
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
}

TEST(Variant, CopyIsDeepForTextAndArraysAndCountsReferences)
{
    VARIANT a, b;
    Build(Str(u"Strahler"), &a);
    VariantInit(&b);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // The copy gets its own BSTR with the same text.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(ViewOf(b.bstrVal), u"Strahler");
    ASSERT_EQ(VariantCopy(&b, &b), S_OK);  // onto itself: unchanged
    EXPECT_EQ(ViewOf(b.bstrVal), u"Strahler");

    // Copying over a variant frees what it held.
    Counted object;
    VARIANT unk;
    unk.vt = VT_UNKNOWN;
    unk.punkVal = &object;
    ASSERT_EQ(VariantCopy(&b, &unk), S_OK);
    // b now holds a second reference, and clearing b brings the count back to 1.
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&b);
    EXPECT_EQ(object.refs, 1u);

    VARIANT arr;
    arr.vt = VT_ARRAY | VT_UI1;
    arr.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
    // A marker byte checks that the array's contents were copied, not only its descriptor.
    static_cast<BYTE*>(arr.parray->pvData)[2] = 0xAB;
    ASSERT_EQ(VariantCopy(&b, &arr), S_OK);
    ASSERT_NE(b.parray, arr.parray);
    EXPECT_EQ(static_cast<BYTE*>(b.parray->pvData)[2], 0xAB);
    VariantClear(&arr);
    VariantClear(&b);

    // By reference: the same reference, owning nothing.
    LONG n = 3;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &n;
    ASSERT_EQ(VariantCopy(&b, &ref), S_OK);
    // b gets the same address as ref, not a copy of n.
    EXPECT_EQ(b.plVal, &n);

    VARIANT bad;
    bad.vt = 0x7F;
    // An unknown source type is refused.
    EXPECT_EQ(VariantCopy(&b, &bad), DISP_E_BADVARTYPE);
    VariantClear(&a);
}

TEST(Variant, CopyIndTakesTheReferencedValue)
{
    BSTR text = SysAllocString(u"Wand");
    VARIANT ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &text;
    VARIANT out;
    VariantInit(&out);
    // CopyInd follows the reference and duplicates the string, so out owns its own BSTR while text
    // stays with the caller.
    ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_NE(out.bstrVal, text);
    EXPECT_EQ(ViewOf(out.bstrVal), u"Wand");
    VariantClear(&out);

    // In place: the reference becomes a value of its own.
    ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
    EXPECT_EQ(ref.vt, VT_BSTR);
    // ref now owns a separate copy, so ref and text are each freed.
    EXPECT_NE(ref.bstrVal, text);
    VariantClear(&ref);
    SysFreeString(text);

    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    VARIANT arrRef;
    arrRef.vt = VT_BYREF | VT_ARRAY | VT_I4;
    arrRef.pparray = &array;
    // An array reached by reference is copied into a new SAFEARRAY.
    ASSERT_EQ(VariantCopyInd(&out, &arrRef), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_I4);
    EXPECT_NE(out.parray, array);
    VariantClear(&out);
    SafeArrayDestroy(array);

    // A reference to a reference is refused.
    LONG n = 1;
    VARIANT inner;
    inner.vt = VT_BYREF | VT_I4;
    inner.plVal = &n;
    VARIANT outer;
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    // Only one level of indirection is followed; a byref variant that holds another reference gets
    // E_INVALIDARG.
    EXPECT_EQ(VariantCopyInd(&out, &outer), E_INVALIDARG);
}

TEST(VariantTime, SystemTimeRoundTripsWithTheNegativeDateRule)
{
    // Expected SYSTEMTIME fields for each DATE. dow counts from Sunday as 0, so 1899-12-30 is 6, a
    // Saturday.
    struct {
        double date;
        WORD y, mo, d, h, mi, s, dow;
    } const cases[] = {
        {0.0, 1899, 12, 30, 0, 0, 0, 6},        {2.5, 1900, 1, 1, 12, 0, 0, 1},
        {36526.0, 2000, 1, 1, 0, 0, 0, 6},      {45351.75, 2024, 2, 29, 18, 0, 0, 4},
        {-1.0, 1899, 12, 29, 0, 0, 0, 5},       {-1.25, 1899, 12, 29, 6, 0, 0, 5},
        {-36522.5, 1800, 1, 1, 12, 0, 0, 3},    {-657434.0, 100, 1, 1, 0, 0, 0, 5},
        {2958465.0, 9999, 12, 31, 0, 0, 0, 5},
    };
    for (const auto& c : cases) {
        SYSTEMTIME st{};
        ASSERT_TRUE(VariantTimeToSystemTime(c.date, &st)) << c.date;
        EXPECT_EQ(st.wYear, c.y) << c.date;
        EXPECT_EQ(st.wMonth, c.mo) << c.date;
        EXPECT_EQ(st.wDay, c.d) << c.date;
        EXPECT_EQ(st.wHour, c.h) << c.date;
        EXPECT_EQ(st.wMinute, c.mi) << c.date;
        EXPECT_EQ(st.wSecond, c.s) << c.date;
        EXPECT_EQ(st.wDayOfWeek, c.dow) << c.date;
        // Preset to a value no case expects, so a call that returned TRUE without writing would
        // fail.
        DATE back = 12345;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &back));
        EXPECT_DOUBLE_EQ(back, c.date);
    }
    // -0.25 is the same moment as 0.25: the fraction always counts forward.
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(-0.25, &st));
    EXPECT_EQ(st.wDay, 30);
    EXPECT_EQ(st.wHour, 6);
}

TEST(VariantTime, RoundsToTheSecondAndRefusesWhatIsOutOfRange)
{
    SYSTEMTIME st{};
    // 23:59:59.9 rounds into the next day.
    ASSERT_TRUE(VariantTimeToSystemTime(1.0 + 86399.9 / 86400.0, &st));
    // Day 1 is 1899-12-31, and 23:59:59.9 rounds up to the next midnight, giving 1900-01-01 00:00.
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wYear, 1900);
    EXPECT_EQ(st.wHour, 0);
    // and on the last day of the range out of it.
    EXPECT_FALSE(VariantTimeToSystemTime(2958465.0 + 86399.9 / 86400.0, &st));
    // One day before -657434, which is 0100-01-01, the first day in range.
    EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
    EXPECT_FALSE(VariantTimeToSystemTime(std::numeric_limits<double>::quiet_NaN(), &st));

    DATE date;
    // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, millisecond; day
    // of week is 0 in these rows. 2023 has no February 29.
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
    bad = {2024, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
    bad = {2024, 1, 0, 1, 24, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
    // Year 99 falls before the range, which starts at year 100.
    bad = {99, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
    SYSTEMTIME withMs{2000, 1, 0, 1, 12, 0, 0, 999};  // milliseconds are ignored
    ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &date));
    EXPECT_DOUBLE_EQ(date, 36526.5);
}

TEST(Variant, OwnerClearsItselfAndMoves)
{
    Counted object;
    {
        com::Variant v;
        v.vt = VT_UNKNOWN;
        v.punkVal = &object;
        object.AddRef();
        // Moving leaves v empty, so only w holds the object.
        com::Variant w = std::move(v);
        EXPECT_EQ(v.vt, VT_EMPTY);
        EXPECT_EQ(w.punkVal, &object);
        VARIANT out;
        // Detach hands the contents to out and empties w. Attach takes them back into v and
        // empties out, so ownership moves without touching the count.
        w.Detach(&out);
        EXPECT_EQ(w.vt, VT_EMPTY);
        v.Attach(&out);
        EXPECT_EQ(out.vt, VT_EMPTY);
        // 2 is the stack owner plus the reference now held by v.
        EXPECT_EQ(object.refs, 2u);
    }
    // Leaving the scope destroyed v, whose destructor released the reference it held.
    EXPECT_EQ(object.refs, 1u);
}
