/*
 * Tests a table-driven IDispatch for the dual interface ICalc. kCalcMembers lists each member's
 * name, DISPID, kind, parameters and result type, and DispatchImpl uses it to answer GetIDsOfNames
 * and Invoke, converting the VARIANT arguments to the declared types before calling Calc's C++
 * member. The Dispatch fixture reaches one Calc object both directly and through IDispatch. Its
 * Call helper builds DISPPARAMS the way a script engine does: arguments reversed, and a put's
 * value named DISPID_PROPERTYPUT. The tests cover coercion, name lookup, named and optional
 * arguments, by-reference write-back, object reference counts, error codes with their argument
 * index, EXCEPINFO and the absent type information.
 */
#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/comobject.h"

using com::BStr;
using com::ViewOf;

namespace {

// A dual interface: its members are called directly and through IDispatch.
struct ICalc : IDispatch {
    static constexpr IID kIid{0x6C1D3A52, 0x0B7E, 0x4F4B, {0x9A, 0x61, 0x3E, 0x0D, 0x52, 0x8A, 0x11, 0x07}};
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;
    virtual HRESULT get_Name(BSTR* name) = 0;
    virtual HRESULT put_Name(BSTR name) = 0;
    virtual HRESULT Scale(DOUBLE x, VARIANT factor, DOUBLE* result) = 0;
    virtual HRESULT Swap(BSTR* first, BSTR* second) = 0;
    virtual HRESULT Fail(LONG code) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* on) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL on) = 0;
    virtual HRESULT get_Partner(IDispatch** partner) = 0;
    virtual HRESULT putref_Partner(IDispatch* partner) = 0;
    virtual HRESULT Count(SAFEARRAY* bytes, LONG* count) = 0;
    // Read by the tests to count calls to Increment, the hand-written member, which gets only the
    // object pointer.
    LONG increments = 0;

protected:
    ~ICalc() = default;
};

// A member written by hand: in/out value, optional step (0 when missing).
HRESULT Increment(void* object, VARIANT* args, VARIANT*)
{
    // Gets its arguments in declaration order, already converted: args[0] is the by-reference
    // value and args[1] the step, so 41 with no step becomes 42, and 42 with step 8 becomes 50.
    static_cast<ICalc*>(object)->increments++;
    LONG* value = args[0].plVal;
    // A step of 0, whether given or missing, counts as 1.
    const LONG step = args[1].lVal ? args[1].lVal : 1;
    *value += step;
    return S_OK;
}

constexpr com::DispParam kAddParams[] = {{u"a", VT_I4}, {u"b", VT_I4}};
// The third field marks Factor optional; when it is left out, Scale sees a VT_ERROR variant.
constexpr com::DispParam kScaleParams[] = {{u"x", VT_R8}, {u"Factor", VT_VARIANT, true}};
// By-reference BSTR parameters: the member gets pointers to the caller's strings.
constexpr com::DispParam kSwapParams[] = {{u"first", VT_BYREF | VT_BSTR}, {u"second", VT_BYREF | VT_BSTR}};
constexpr com::DispParam kFailParams[] = {{u"code", VT_I4}};
constexpr com::DispParam kEnabledParams[] = {{u"", VT_BOOL}};
constexpr com::DispParam kCountParams[] = {{u"bytes", VT_ARRAY | VT_UI1}};
// value is by reference so the result is written back, and step is optional.
constexpr com::DispParam kIncrementParams[] = {{u"value", VT_BYREF | VT_I4}, {u"step", VT_I4, true}};

// The helpers derive parameters and result from the member's signature unless they are given, as
// the static_asserts check; Value shares get_Name under DISPID_VALUE, and Increment is an entry
// written out in full with its own call function.
constexpr com::DispMember kCalcMembers[] = {
    com::DispMethod<&ICalc::Add>(u"Add", 1, kAddParams),
    com::DispPropertyGet<&ICalc::get_Name>(u"Name", 2),
    com::DispPropertyPut<&ICalc::put_Name>(u"Name", 2),
    com::DispPropertyGet<&ICalc::get_Name>(u"Value", DISPID_VALUE),
    com::DispMethod<&ICalc::Scale>(u"Scale", 3, kScaleParams),
    com::DispMethod<&ICalc::Swap>(u"Swap", 4, kSwapParams),
    com::DispMethod<&ICalc::Fail>(u"Fail", 5, kFailParams),
    com::DispPropertyGet<&ICalc::get_Enabled>(u"Enabled", 6, {}, VT_BOOL),
    com::DispPropertyPut<&ICalc::put_Enabled>(u"Enabled", 6, kEnabledParams),
    com::DispPropertyGet<&ICalc::get_Partner>(u"Partner", 7),
    com::DispPropertyPutRef<&ICalc::putref_Partner>(u"Partner", 7),
    com::DispMethod<&ICalc::Count>(u"Count", 8, kCountParams),
    com::DispPropertyPut<&ICalc::putref_Partner>(u"Friend", 10),  // put only, taking an object
    {u"Increment", 9, com::DispKind::Method, kIncrementParams, VT_EMPTY, &Increment},
};

// With no result given, Add comes out as VT_I4, put_Name's single parameter as VT_BSTR and
// get_Partner as VT_DISPATCH; Enabled's VT_BOOL is given in its entry.
static_assert(kCalcMembers[0].result == VT_I4);
static_assert(kCalcMembers[2].params.size() == 1 && kCalcMembers[2].params[0].vt == VT_BSTR);
static_assert(kCalcMembers[7].result == VT_BOOL);
static_assert(kCalcMembers[9].result == VT_DISPATCH);

// The alias answers IDispatch with the ICalc pointer, as the last test checks.
class Calc final
    : public com::ComObject<Calc, com::DispatchImpl<ICalc, kCalcMembers>, com::Alias<IDispatch, ICalc>> {
public:
    HRESULT Add(LONG a, LONG b, LONG* sum) override
    {
        *sum = a + b;
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override { return name_.CopyTo(name); }
    // The text is copied into name_, so the caller keeps its BSTR.
    HRESULT put_Name(BSTR name) override { return name_.Assign(ViewOf(name)); }
    HRESULT Scale(DOUBLE x, VARIANT factor, DOUBLE* result) override
    {
        double f = 10;
        // VT_ERROR marks a missing optional argument, and the factor then stays 10: Scale(2) gives
        // 20 and Scale(2, 3) gives 6.
        if (factor.vt != VT_ERROR) {
            VARIANT r;
            VariantInit(&r);
            // Any convertible factor, such as a VT_I4 3, becomes a double; a failed conversion is
            // returned.
            const HRESULT hr = VariantChangeType(&r, &factor, 0, VT_R8);
            if (FAILED(hr)) return hr;
            f = r.dblVal;
        }
        *result = x * f;
        return S_OK;
    }
    HRESULT Swap(BSTR* first, BSTR* second) override
    {
        // Only the two BSTR pointers trade places; nothing is allocated.
        std::swap(*first, *second);
        return S_OK;
    }
    // Returns its argument as the HRESULT, so a test can choose a failure or a success code.
    HRESULT Fail(LONG code) override { return code; }
    HRESULT get_Enabled(VARIANT_BOOL* on) override
    {
        *on = enabled_;
        return S_OK;
    }
    HRESULT put_Enabled(VARIANT_BOOL on) override
    {
        enabled_ = on;
        return S_OK;
    }
    HRESULT get_Partner(IDispatch** partner) override { return partner_.CopyTo(partner); }
    HRESULT putref_Partner(IDispatch* partner) override
    {
        partner_ = partner;
        return S_OK;
    }
    HRESULT Count(SAFEARRAY* bytes, LONG* count) override
    {
        // Refuses a null or multi-dimensional array and reports the element count of its one
        // dimension.
        if (!bytes || SafeArrayGetDim(bytes) != 1) return E_INVALIDARG;
        *count = static_cast<LONG>(bytes->rgsabound[0].cElements);
        return S_OK;
    }

private:
    BStr name_;
    VARIANT_BOOL enabled_ = VARIANT_FALSE;
    ComPtr<IDispatch> partner_;
};

// Each helper builds a variant of one type; Str allocates the BSTR that the variant holds.
com::Variant I4(LONG v)
{
    com::Variant x;
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}
com::Variant R8(double v)
{
    com::Variant x;
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}
com::Variant Str(std::u16string_view text)
{
    com::Variant x;
    x.vt = VT_BSTR;
    x.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return x;
}
// A script variable handed over by reference.
com::Variant RefTo(VARIANT* variable)
{
    com::Variant x;
    x.vt = VT_BYREF | VT_VARIANT;
    x.pvarVal = variable;
    return x;
}
// VT_ERROR with DISP_E_PARAMNOTFOUND marks an omitted argument.
com::Variant Missing()
{
    com::Variant x;
    x.vt = VT_ERROR;
    x.scode = DISP_E_PARAMNOTFOUND;
    return x;
}

class Dispatch : public ::testing::Test {
protected:
    ComPtr<Calc> calc = Calc::Make();
    // The cast goes through ICalc to pick its IDispatch base; script and calc are one object.
    ComPtr<IDispatch> script{static_cast<IDispatch*>(static_cast<ICalc*>(calc.Get()))};

    // Looks up one name and fails the test with that name in the message; the id is preset so that
    // a failed lookup still returns a defined value.
    DISPID Id(std::u16string_view name)
    {
        std::u16string text(name);
        LPOLESTR names[] = {text.data()};
        DISPID id = 12345;
        EXPECT_EQ(script->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << Utf(name);
        return id;
    }
    // Narrows each code unit; used only for failure messages.
    static std::string Utf(std::u16string_view s) { return std::string(s.begin(), s.end()); }

    // As a script engine calls: look the name up, pass the arguments last
    // first, the value of a put as the named argument DISPID_PROPERTYPUT.
    HRESULT Call(std::u16string_view member, WORD flags, std::vector<const VARIANT*> args,
                 VARIANT* result = nullptr, UINT* argErr = nullptr, EXCEPINFO* excep = nullptr)
    {
        std::vector<VARIANT> rg;
        // The VARIANT structs are copied shallowly in reverse order, so rg owns nothing and the
        // caller's variants keep their values.
        for (auto it = args.rbegin(); it != args.rend(); ++it) rg.push_back(**it);
        DISPID put = DISPID_PROPERTYPUT;
        // For a put, the one named argument is rgvarg[0], the last argument given, which is the
        // value.
        DISPPARAMS dp{rg.data(), nullptr, static_cast<UINT>(rg.size()), 0};
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            dp.rgdispidNamedArgs = &put;
            dp.cNamedArgs = 1;
        }
        // Every call looks its name up again, so name lookup is exercised on each call.
        return script->Invoke(Id(member), IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result, excep, argErr);
    }
};

}  // namespace

TEST_F(Dispatch, MethodsCoerceTheirArgumentsAndResult)
{
    com::Variant result;
    com::Variant two = I4(2), three = I4(3);
    // 2 + 3 arrives as VT_I4 5.
    ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {&two, &three}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 5);

    // Text and doubles become longs (3.5 rounds to even).
    com::Variant text = Str(u" 2 "), real = R8(3.5);
    // A lower-case name and the combined METHOD | PROPERTYGET flags still reach Add; " 2 " becomes
    // 2 and 3.5 becomes 4, which gives 6.
    ASSERT_EQ(Call(u"add", DISPATCH_METHOD | DISPATCH_PROPERTYGET, {&text, &real}, &result), S_OK);
    EXPECT_EQ(result.lVal, 6);

    // Without a result variant the member still runs.
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {&two, &three}), S_OK);

    // The same members are plain calls on the interface.
    LONG sum = 0;
    ASSERT_EQ(calc->Add(20, 22, &sum), S_OK);
    EXPECT_EQ(sum, 42);
}

TEST_F(Dispatch, NamesAreFoundCaseInsensitivelyWithTheirParameters)
{
    std::u16string add = u"ADD", b = u"B", a = u"a", nope = u"c";
    LPOLESTR names[] = {add.data(), b.data(), a.data(), nope.data()};
    DISPID ids[4];
    // The first name is the member and the rest its parameters: B is position 1 and a is position
    // 0, while c gets DISPID_UNKNOWN and fails the whole call, though the known ids are still
    // written.
    EXPECT_EQ(script->GetIDsOfNames(IID_NULL, names, 4, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);
    EXPECT_EQ(ids[3], DISPID_UNKNOWN);

    std::u16string unknown = u"Subtract";
    LPOLESTR one[] = {unknown.data(), a.data()};
    // An unknown member leaves every id as DISPID_UNKNOWN, parameter names included.
    EXPECT_EQ(script->GetIDsOfNames(IID_NULL, one, 2, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);

    const IID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Any riid other than IID_NULL is refused.
    EXPECT_EQ(script->GetIDsOfNames(other, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);

    // Named arguments: b = 1, a = 10, in that order.
    com::Variant one1 = I4(1), ten = I4(10);
    VARIANT rg[2] = {one1, ten};
    DISPID named[2] = {1, 0};
    // rgdispidNamedArgs pairs with rgvarg element by element, so rg[0] is b = 1 and rg[1] is a =
    // 10, giving 11.
    DISPPARAMS dp{rg, named, 2, 2};
    com::Variant result;
    ASSERT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 11);

    // A name for a parameter that was also given by position.
    VARIANT rg2[2] = {ten, one1};  // named a = 10, then positional a = 1
    DISPID namedA = 0;
    // Named arguments come first in rgvarg, so rg2[1] is the one positional argument and takes a,
    // the slot the name already claims; argErr points at it.
    DISPPARAMS clash{rg2, &namedA, 2, 1};
    UINT argErr = 99;
    EXPECT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &clash, &result, nullptr, &argErr),
              DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(argErr, 1u);
}

TEST_F(Dispatch, PropertiesGetAndPut)
{
    com::Variant spot = Str(u"Spot");
    // Call names the value DISPID_PROPERTYPUT, and the string is copied into the object.
    ASSERT_EQ(Call(u"Name", DISPATCH_PROPERTYPUT, {&spot}), S_OK);
    com::Variant result;
    ASSERT_EQ(Call(u"Name", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(ViewOf(result.bstrVal), u"Spot");
    VariantClear(&result);  // the result is an out-parameter: never cleared by Invoke

    com::Variant number = I4(42);
    // The declared BSTR parameter of put_Name turns 42 into the text "42".
    ASSERT_EQ(Call(u"Name", DISPATCH_PROPERTYPUT, {&number}), S_OK);
    // The value property is what an object converts to.
    com::Variant object;
    object.vt = VT_DISPATCH;
    object.pdispVal = script.Get();
    // The variant now owns a reference to the object, released when the variant is cleared.
    script->AddRef();
    com::Variant asText;
    // Converting an object to text goes through its DISPID_VALUE member, here get_Name, so it
    // reads "42".
    ASSERT_EQ(VariantChangeType(&asText, &object, 0, VT_BSTR), S_OK);
    EXPECT_EQ(ViewOf(asText.bstrVal), u"42");

    // A boolean property: text in, VT_BOOL out.
    com::Variant yes = Str(u"True");
    // The declared VT_BOOL parameter turns "True" into VARIANT_TRUE.
    ASSERT_EQ(Call(u"Enabled", DISPATCH_PROPERTYPUT, {&yes}), S_OK);
    ASSERT_EQ(Call(u"Enabled", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_EQ(result.boolVal, VARIANT_TRUE);

    // A put without the named argument still takes its last argument as the value.
    com::Variant no = I4(0);
    VARIANT rg[1] = {no};
    DISPPARAMS dp{rg, nullptr, 1, 0};
    // DISPID 6 is Enabled; with no named argument the last argument, rg[0], is still taken as the
    // value, so 0 sets it to VARIANT_FALSE.
    ASSERT_EQ(script->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, nullptr, nullptr), S_OK);
    VARIANT_BOOL on = VARIANT_TRUE;
    calc->get_Enabled(&on);
    EXPECT_EQ(on, VARIANT_FALSE);
}

TEST_F(Dispatch, ObjectsArePutByReferenceAndCounted)
{
    ComPtr<Calc> other = Calc::Make();
    com::Variant partner;
    partner.vt = VT_DISPATCH;
    partner.pdispVal = static_cast<ICalc*>(other.Get());
    // The variant owns this reference, and VariantClear below releases it.
    other->AddRef();
    ASSERT_EQ(Call(u"Partner", DISPATCH_PROPERTYPUTREF, {&partner}), S_OK);
    com::Variant result;
    // The getter hands out a reference of its own, which is cleared with result.
    ASSERT_EQ(Call(u"Partner", DISPATCH_PROPERTYGET, {}, &result), S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, static_cast<IDispatch*>(static_cast<ICalc*>(other.Get())));
    VariantClear(&result);
    VariantClear(&partner);
    // Held by `other` and by calc's member only.
    EXPECT_EQ(other->AddRef(), 3u);
    other->Release();

    // Empty is the null object.
    com::Variant nothing;
    // An empty variant stores a null partner and releases calc's reference, so the count with the
    // AddRef is 2.
    ASSERT_EQ(Call(u"Partner", DISPATCH_PROPERTYPUTREF, {&nothing}), S_OK);
    EXPECT_EQ(other->AddRef(), 2u);
    other->Release();

    // A script's "Set calc.Friend = other" also reaches a plain put of an object.
    partner.vt = VT_DISPATCH;
    partner.pdispVal = static_cast<ICalc*>(other.Get());
    other->AddRef();
    ASSERT_EQ(Call(u"Friend", DISPATCH_PROPERTYPUTREF, {&partner}), S_OK);
    ASSERT_EQ(Call(u"Friend", DISPATCH_PROPERTYPUT, {&partner}), S_OK);
    // Both puts leave the same object once in partner_; with other, partner and this AddRef the
    // count is 4.
    EXPECT_EQ(other->AddRef(), 4u);
    other->Release();
}

TEST_F(Dispatch, OptionalArguments)
{
    com::Variant two = R8(2), three = I4(3), missing = Missing();
    com::Variant result;
    // With one argument the factor is missing and defaults to 10: 2 × 10 = 20.
    ASSERT_EQ(Call(u"Scale", DISPATCH_METHOD, {&two}, &result), S_OK);
    EXPECT_EQ(result.dblVal, 20);
    // An explicit missing marker acts the same as leaving the argument out.
    ASSERT_EQ(Call(u"Scale", DISPATCH_METHOD, {&two, &missing}, &result), S_OK);
    EXPECT_EQ(result.dblVal, 20);
    ASSERT_EQ(Call(u"Scale", DISPATCH_METHOD, {&two, &three}, &result), S_OK);
    EXPECT_EQ(result.dblVal, 6);

    // By name only.
    std::u16string scale = u"Scale", factor = u"factor";
    LPOLESTR names[] = {scale.data(), factor.data()};
    DISPID ids[2];
    // Parameter names match regardless of case, so "factor" finds Factor at position 1.
    ASSERT_EQ(script->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
    VARIANT rg[2] = {three, two};
    // rg[0] is the named factor 3 and rg[1] the positional x 2, giving 6.
    DISPPARAMS dp{rg, &ids[1], 2, 1};
    ASSERT_EQ(script->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.dblVal, 6);
}

TEST_F(Dispatch, ByReferenceArgumentsAreWrittenBack)
{
    // Script variables (VT_BYREF | VT_VARIANT) of any type take the declared type.
    com::Variant counter = Str(u"41");
    // The string "41" is converted to the declared long, incremented, and written back as VT_I4
    // 42.
    com::Variant ref = RefTo(&counter);
    ASSERT_EQ(Call(u"Increment", DISPATCH_METHOD, {&ref}), S_OK);
    ASSERT_EQ(counter.vt, VT_I4);
    EXPECT_EQ(counter.lVal, 42);
    com::Variant step = I4(8);
    // With step 8 the counter goes from 42 to 50.
    ASSERT_EQ(Call(u"Increment", DISPATCH_METHOD, {&ref, &step}), S_OK);
    EXPECT_EQ(counter.lVal, 50);

    // A typed reference is used in place.
    LONG n = 1;
    com::Variant typed;
    typed.vt = VT_BYREF | VT_I4;
    typed.plVal = &n;
    // A VT_BYREF | VT_I4 reference already has the declared type and is incremented in place, from
    // 1 to 2.
    ASSERT_EQ(Call(u"Increment", DISPATCH_METHOD, {&typed}), S_OK);
    EXPECT_EQ(n, 2);

    // A plain value is accepted; what comes back is dropped.
    com::Variant literal = I4(5);
    // A plain value is converted into a temporary; the member runs, but the literal stays 5.
    ASSERT_EQ(Call(u"Increment", DISPATCH_METHOD, {&literal}), S_OK);
    EXPECT_EQ(literal.lVal, 5);
    // Each of the four calls above ran Increment once.
    EXPECT_EQ(calc->increments, 4);

    // A reference of another type is refused.
    SHORT small = 1;
    com::Variant wrong;
    wrong.vt = VT_BYREF | VT_I2;
    wrong.piVal = &small;
    UINT argErr = 99;
    // A VT_I2 reference matches neither a variant reference nor the declared reference type, so it
    // is refused, and argErr 0 names the single argument.
    EXPECT_EQ(Call(u"Increment", DISPATCH_METHOD, {&wrong}, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);

    // Strings swapped through references: the member frees nothing, the
    // variables end up owning each other's string.
    com::Variant a = Str(u"first"), b = Str(u"second");
    com::Variant ra = RefTo(&a), rb = RefTo(&b);
    ASSERT_EQ(Call(u"Swap", DISPATCH_METHOD, {&ra, &rb}), S_OK);
    EXPECT_EQ(ViewOf(a.bstrVal), u"second");
    EXPECT_EQ(ViewOf(b.bstrVal), u"first");
    // x owns a string and y is null; after the swap y owns it, and because these are raw BSTRs
    // outside a variant it is freed by hand.
    BSTR x = SysAllocString(u"x"), y = nullptr;
    com::Variant px, py;
    px.vt = py.vt = VT_BYREF | VT_BSTR;
    px.pbstrVal = &x;
    py.pbstrVal = &y;
    ASSERT_EQ(Call(u"Swap", DISPATCH_METHOD, {&px, &py}), S_OK);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(ViewOf(y), u"x");
    SysFreeString(y);
}

TEST_F(Dispatch, ByteArraysArrive)
{
    com::Variant blob;
    blob.vt = VT_ARRAY | VT_UI1;
    // A one-dimensional array of four bytes, owned by the variant.
    blob.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    com::Variant result;
    ASSERT_EQ(Call(u"Count", DISPATCH_METHOD, {&blob}, &result), S_OK);
    EXPECT_EQ(result.lVal, 4);
    com::Variant ref = RefTo(&blob);
    // A variant reference to the array is accepted as well.
    ASSERT_EQ(Call(u"Count", DISPATCH_METHOD, {&ref}, &result), S_OK);
    EXPECT_EQ(result.lVal, 4);
    com::Variant text = Str(u"abcd");
    UINT argErr = 99;
    // Text is not converted to a byte array.
    EXPECT_EQ(Call(u"Count", DISPATCH_METHOD, {&text}, &result, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
}

TEST_F(Dispatch, ArgumentFaults)
{
    com::Variant one = I4(1), two = I4(2), three = I4(3), text = Str(u"x"), big = R8(3e10), missing = Missing();
    com::Variant result;
    UINT argErr = 99;
    // One argument too few or one too many is a count error, raised before any conversion.
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {&one}, &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {&one, &two, &three}, &result), DISP_E_BADPARAMCOUNT);
    // The missing marker is refused for the required b, which sits at rgvarg[0].
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {&one, &missing}, &result, &argErr), DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(argErr, 0u);
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {&text, &two}, &result, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);  // the first argument sits last in rgvarg
    // 3e10 is beyond the LONG range, so the conversion reports overflow at b, which is rgvarg[0].
    EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {&one, &big}, &result, &argErr), DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 0u);
    // result stays empty after the failed calls.
    EXPECT_EQ(result.vt, VT_EMPTY);

    // A named call that leaves a required parameter out.
    VARIANT rg[1] = {two};
    DISPID namedB = 1;
    // Naming only b leaves the required a out.
    DISPPARAMS dp{rg, &namedB, 1, 1};
    EXPECT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr),
              DISP_E_PARAMNOTOPTIONAL);
    // Names for a member whose parameters have none.
    DISPID namedFirst = 0;
    // DISPID 6 as a get has no parameters, so any named argument is refused.
    DISPPARAMS unnamed{rg, &namedFirst, 1, 1};
    EXPECT_EQ(script->Invoke(6, IID_NULL, 0, DISPATCH_PROPERTYGET, &unnamed, &result, nullptr, nullptr),
              DISP_E_NONAMEDARGS);
    DISPID outOfRange = 5;
    // Add has no parameter at position 5.
    DISPPARAMS beyond{rg, &outOfRange, 1, 1};
    EXPECT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &beyond, &result, nullptr, &argErr),
              DISP_E_PARAMNOTFOUND);

    // A null DISPPARAMS gives E_POINTER.
    EXPECT_EQ(script->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), E_POINTER);
    const IID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Like GetIDsOfNames, Invoke refuses any riid other than IID_NULL.
    EXPECT_EQ(script->Invoke(2, other, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST_F(Dispatch, MembersLackingTheRequestedKind)
{
    com::Variant value = I4(1);
    com::Variant result;
    // Each member answers only the kinds in its table entries: Add is a method only, Swap has no
    // get, Name has only get and put, and Partner has get and putref but no put.
    EXPECT_EQ(Call(u"Add", DISPATCH_PROPERTYPUT, {&value}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(u"Swap", DISPATCH_PROPERTYGET, {}, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(u"Name", DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(u"Name", DISPATCH_PROPERTYPUTREF, {&value}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(u"Partner", DISPATCH_PROPERTYPUT, {&value}), DISP_E_MEMBERNOTFOUND);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // No member has DISPID 99.
    EXPECT_EQ(script->Invoke(99, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // The DISPID_PROPERTYPUT name belongs to puts only.
    VARIANT rg[1] = {value};
    DISPID put = DISPID_PROPERTYPUT;
    // A named DISPID_PROPERTYPUT argument on a get has no parameter to match.
    DISPPARAMS dp{rg, &put, 1, 1};
    EXPECT_EQ(script->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &dp, &result, nullptr, nullptr),
              DISP_E_PARAMNOTFOUND);
}

TEST_F(Dispatch, FailingMembersReportThroughExcepInfo)
{
    com::Variant denied = I4(E_ACCESSDENIED);
    EXCEPINFO info;
    // Filled with a non-zero pattern so the checks show which fields Invoke writes.
    std::memset(&info, 0xCD, sizeof info);
    // With an EXCEPINFO given, a failing member becomes DISP_E_EXCEPTION, with its code in scode
    // and both the description and the deferred fill-in null.
    EXPECT_EQ(Call(u"Fail", DISPATCH_METHOD, {&denied}, nullptr, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, E_ACCESSDENIED);
    EXPECT_EQ(info.bstrDescription, nullptr);
    EXPECT_EQ(info.pfnDeferredFillIn, nullptr);
    // Without an EXCEPINFO, the member's failure is returned unchanged.
    EXPECT_EQ(Call(u"Fail", DISPATCH_METHOD, {&denied}), E_ACCESSDENIED);
    com::Variant sFalse = I4(S_FALSE);
    // Success codes such as S_FALSE are returned directly even when an EXCEPINFO is given.
    EXPECT_EQ(Call(u"Fail", DISPATCH_METHOD, {&sFalse}, nullptr, nullptr, &info), S_FALSE);
}

TEST_F(Dispatch, NoTypeInformation)
{
    UINT count = 7;
    EXPECT_EQ(script->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    // Index 0 reports E_NOTIMPL and nulls the pointer, and higher indexes give DISP_E_BADINDEX.
    EXPECT_EQ(script->GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(script->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);

    // The interface answers its own IID and IDispatch on the same pointer.
    ComPtr<IDispatch> d;
    ASSERT_EQ(calc->QueryInterface(IID_IDispatch, d.ReleaseAndGetVoidAddressOf()), S_OK);
    ICalc* direct = nullptr;
    ASSERT_EQ(d->QueryInterface(ICalc::kIid, reinterpret_cast<void**>(&direct)), S_OK);
    // Both interfaces are the same pointer, through the Alias in Calc.
    EXPECT_EQ(static_cast<IDispatch*>(direct), d.Get());
    direct->Release();
}
