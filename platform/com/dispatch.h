// IDispatch from a static member table.
//
// A class lists its automation members once, in a table of DispMember
// entries: name, DISPID, kind (method, property get, put or putref), the
// declared parameters and result, and the function that runs the member.
// DispatchImpl<I, table> then answers GetTypeInfoCount, GetTypeInfo,
// GetIDsOfNames and Invoke for the interface I.
//
// For a dual interface the entries are made from the interface's own member
// functions, so the vtable methods and the dispatch members are one list:
//
//     struct IShelf : IDispatch {
//         virtual HRESULT Add(BSTR title, LONG copies, LONG* count) = 0;     // count is the result
//         virtual HRESULT get_Name(BSTR* name) = 0;
//         virtual HRESULT put_Name(BSTR name) = 0;
//     };
//     constexpr com::DispParam kAddParams[] = {{u"Title", VT_BSTR}, {u"Copies", VT_I4, true}};
//     constexpr com::DispMember kShelfMembers[] = {
//         com::DispMethod<&IShelf::Add>(u"Add", 1, kAddParams),
//         com::DispPropertyGet<&IShelf::get_Name>(u"Name", 2),
//         com::DispPropertyPut<&IShelf::put_Name>(u"Name", 2),
//     };
//     class Shelf final : public com::ComObject<Shelf, com::DispatchImpl<IShelf, kShelfMembers>,
//                                               com::Alias<IDispatch, IShelf>> { ... };
//
// Entries name the interface's functions (&IShelf::Add, not &Shelf::Add): the
// object pointer they receive is the I* of DispatchImpl.
//
// The listed parameters are checked against the member function at compile
// time. A method or property get whose function has one parameter more than
// the list takes that last pointer parameter as its result ([out, retval]).
// A put or putref without a list takes its parameters from the function,
// unnamed. C++ types and the VARTYPEs they carry:
//     CHAR VT_I1, BYTE VT_UI1, SHORT VT_I2 or VT_BOOL, USHORT VT_UI2,
//     LONG VT_I4, VT_INT or VT_ERROR, ULONG VT_UI4 or VT_UINT, LONGLONG VT_I8,
//     ULONGLONG VT_UI8, FLOAT VT_R4, DOUBLE VT_R8 or VT_DATE, CY VT_CY,
//     BSTR VT_BSTR, IDispatch* VT_DISPATCH, IUnknown* VT_UNKNOWN,
//     SAFEARRAY* VT_ARRAY | type, VARIANT VT_VARIANT;
// a pointer to one of them is the same type by reference (VT_BYREF).
//
// Invoke follows the automation rules: arguments arrive last first in
// rgvarg, named ones (by parameter position, see GetIDsOfNames) before the
// positional ones, the value of a put as the named argument
// DISPID_PROPERTYPUT; a putref with no putref entry reaches a put whose value
// is an object. Each argument is coerced with VariantChangeType to its
// declared type. A missing optional parameter of type VT_VARIANT arrives as
// VT_ERROR with DISP_E_PARAMNOTFOUND (as do the caller's own "missing"
// markers); a missing optional parameter of another type holds that type's
// zero value. By-reference parameters are written back to the caller's
// variable after a successful call. A member that fails gives
// DISP_E_EXCEPTION with EXCEPINFO.scode set when the caller passed an
// EXCEPINFO, else its own result.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/oleauto.h"

namespace com {

enum class DispKind : WORD {
    Method = DISPATCH_METHOD,
    PropertyGet = DISPATCH_PROPERTYGET,
    PropertyPut = DISPATCH_PROPERTYPUT,
    PropertyPutRef = DISPATCH_PROPERTYPUTREF,
};

struct DispParam {
    std::u16string_view name;  // for named arguments; may be empty
    VARTYPE vt;                // VT_BYREF | type for an in/out parameter
    bool optional = false;
};

// Runs a member. `object` is the pointer given to DispTableInvoke (the I* of
// DispatchImpl<I, ...>). `args` holds one borrowed VARIANT per declared
// parameter, in declared order and of the declared type; a by-reference one
// points at a value the function may replace (freeing the old one). The
// function stores what it returns in *result (VT_EMPTY on entry), handing it
// over; the dispatcher coerces it to the declared result type.
using DispCall = HRESULT (*)(void* object, VARIANT* args, VARIANT* result);

struct DispMember {
    std::u16string_view name;
    DISPID dispid;
    DispKind kind;
    std::span<const DispParam> params;
    VARTYPE result;  // VT_EMPTY: no result; VT_VARIANT: any
    DispCall call;
};

// The IDispatch methods over a table. There is no type information:
// GetTypeInfoCount gives 0 and GetTypeInfo E_NOTIMPL (DISP_E_BADINDEX for an
// index other than 0).
HRESULT DispTableGetTypeInfoCount(UINT* pctinfo);
HRESULT DispTableGetTypeInfo(UINT iTInfo, ITypeInfo** ppTInfo);
// Names compare case-insensitively. rgszNames[0] is the member, the others
// its parameters, answered with their positions. Unknown names get
// DISPID_UNKNOWN and the call DISP_E_UNKNOWNNAME.
HRESULT DispTableGetIDsOfNames(std::span<const DispMember> members, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                               DISPID* rgDispId);
HRESULT DispTableInvoke(std::span<const DispMember> members, void* object, DISPID dispIdMember, REFIID riid,
                        WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr);

// IDispatch for the interface I (derived from IDispatch) from a table of
// static storage. The class that derives from it implements IUnknown and
// I's own methods.
template <class I, const auto& Members>
class DispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override { return DispTableGetTypeInfoCount(pctinfo); }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        return DispTableGetTypeInfo(iTInfo, ppTInfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override
    {
        return DispTableGetIDsOfNames(Members, riid, rgszNames, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        return DispTableInvoke(Members, static_cast<I*>(this), dispIdMember, riid, wFlags, pDispParams, pVarResult,
                               pExcepInfo, puArgErr);
    }

protected:
    DispatchImpl() = default;
    ~DispatchImpl() = default;
};

// IDispatch for an interface whose objects have no members by name: they
// travel in VARIANTs as dispatch pointers, and are used through their vtable.
template <class I>
class DispatchWithoutMembers : public I {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override { return DispTableGetTypeInfoCount(pctinfo); }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        return DispTableGetTypeInfo(iTInfo, ppTInfo);
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT cNames, LCID, DISPID* rgDispId) override
    {
        if (rgDispId)
            for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    DispatchWithoutMembers() = default;
    ~DispatchWithoutMembers() = default;
};

// ---------------------------------------------------------------------------
// Entries made from member functions

namespace disp_detail {

// A C++ type that a VARIANT holds by value: the VARTYPEs it may carry, the
// one it carries by default (0: none, it must be listed).
template <class T>
struct Value {
    static constexpr bool kKnown = false;
};

template <class T, VARTYPE Default, VARTYPE... Others>
struct Scalar {
    static constexpr bool kKnown = true;
    static constexpr VARTYPE kDefault = Default;
    static constexpr bool Accepts(VARTYPE vt) { return vt == Default || ((vt == Others) || ...); }
    static T Read(const VARIANT& v)
    {
        T x;
        std::memcpy(&x, &v.llVal, sizeof(T));
        return x;
    }
    static T Zero() { return T{}; }
    static void Hand(VARIANT* result, T x)
    {
        result->vt = kDefault;
        std::memcpy(&result->llVal, &x, sizeof(T));
    }
};

// clang-format off
template <> struct Value<CHAR> : Scalar<CHAR, VT_I1> {};
template <> struct Value<BYTE> : Scalar<BYTE, VT_UI1> {};
template <> struct Value<SHORT> : Scalar<SHORT, VT_I2, VT_BOOL> {};
template <> struct Value<USHORT> : Scalar<USHORT, VT_UI2> {};
template <> struct Value<LONG> : Scalar<LONG, VT_I4, VT_INT, VT_ERROR> {};
template <> struct Value<ULONG> : Scalar<ULONG, VT_UI4, VT_UINT> {};
template <> struct Value<LONGLONG> : Scalar<LONGLONG, VT_I8> {};
template <> struct Value<ULONGLONG> : Scalar<ULONGLONG, VT_UI8> {};
template <> struct Value<FLOAT> : Scalar<FLOAT, VT_R4> {};
template <> struct Value<DOUBLE> : Scalar<DOUBLE, VT_R8, VT_DATE> {};
template <> struct Value<CY> : Scalar<CY, VT_CY> {};
template <> struct Value<BSTR> : Scalar<BSTR, VT_BSTR> {};
template <> struct Value<IDispatch*> : Scalar<IDispatch*, VT_DISPATCH> {};
template <> struct Value<IUnknown*> : Scalar<IUnknown*, VT_UNKNOWN> {};
// clang-format on

template <>
struct Value<SAFEARRAY*> {
    static constexpr bool kKnown = true;
    static constexpr VARTYPE kDefault = 0;  // the element type must be listed
    static constexpr bool Accepts(VARTYPE vt) { return (vt & VT_ARRAY) && !(vt & VT_BYREF); }
    static SAFEARRAY* Read(const VARIANT& v) { return v.parray; }
    static SAFEARRAY* Zero() { return nullptr; }
    static void Hand(VARIANT* result, SAFEARRAY* a)
    {
        VARTYPE vt;
        if (a && SUCCEEDED(SafeArrayGetVartype(a, &vt))) {
            result->vt = VT_ARRAY | vt;
            result->parray = a;
        } else {
            SafeArrayDestroy(a);
        }
    }
};

template <>
struct Value<VARIANT> {
    static constexpr bool kKnown = true;
    static constexpr VARTYPE kDefault = VT_VARIANT;
    static constexpr bool Accepts(VARTYPE vt) { return vt == VT_VARIANT; }
    static VARIANT Read(const VARIANT& v) { return v; }
    static VARIANT Zero()
    {
        VARIANT v{};
        VariantInit(&v);
        return v;
    }
    static void Hand(VARIANT* result, const VARIANT& v) { *result = v; }
};

// How a parameter of C++ type P travels: by value or by reference.
template <class P>
struct Param {
    static constexpr bool kByValue = Value<P>::kKnown;
    static constexpr bool kByRef = !kByValue && std::is_pointer_v<P> && Value<std::remove_pointer_t<P>>::kKnown;
    static constexpr bool kKnown = kByValue || kByRef;
    using Target = std::conditional_t<kByValue, P, std::remove_pointer_t<P>>;

    static constexpr bool Accepts(VARTYPE vt)
    {
        if constexpr (kByValue)
            return !(vt & VT_BYREF) && Value<P>::Accepts(vt);
        else if constexpr (kByRef)
            return (vt & VT_BYREF) && Value<Target>::Accepts(static_cast<VARTYPE>(vt & ~VT_BYREF));
        else
            return false;
    }
    static constexpr VARTYPE Default()
    {
        if constexpr (!kKnown)
            return 0;
        else if constexpr (kByValue)
            return Value<P>::kDefault;
        else
            return Value<Target>::kDefault ? static_cast<VARTYPE>(VT_BYREF | Value<Target>::kDefault) : 0;
    }
    static P Get(VARIANT& v)
    {
        if constexpr (kByValue)
            return Value<P>::Read(v);
        else
            return static_cast<P>(v.byref);
    }
};

template <class F>
struct Signature {
    static constexpr bool kMember = false;
};
template <class C, class... A>
struct Signature<HRESULT (C::*)(A...)> {
    static constexpr bool kMember = true;
    using Class = C;
    using Args = std::tuple<A...>;
    static constexpr std::size_t kCount = sizeof...(A);
};
template <class C, class... A>
struct Signature<HRESULT (C::*)(A...) noexcept> : Signature<HRESULT (C::*)(A...)> {
};

template <auto F, std::size_t K>
using ArgOf = std::tuple_element_t<K, typename Signature<decltype(F)>::Args>;

// Calling one of these in a constant evaluation stops the compilation there.
void DispTableEntryDoesNotMatchItsMemberFunction();
void DispTableEntryHasAParameterTypeThatMustBeListed();

template <auto F, bool Retval, std::size_t... K>
HRESULT CallWith(void* object, VARIANT* args, VARIANT* result, std::index_sequence<K...>)
{
    using S = Signature<decltype(F)>;
    auto* self = static_cast<typename S::Class*>(object);
    if constexpr (Retval) {
        using R = std::remove_pointer_t<ArgOf<F, S::kCount - 1>>;
        R out = Value<R>::Zero();
        const HRESULT hr = (self->*F)(Param<ArgOf<F, K>>::Get(args[K])..., &out);
        Value<R>::Hand(result, out);
        return hr;
    } else {
        (void)args;
        (void)result;
        return (self->*F)(Param<ArgOf<F, K>>::Get(args[K])...);
    }
}

template <auto F, bool Retval>
HRESULT Thunk(void* object, VARIANT* args, VARIANT* result)
{
    constexpr std::size_t kIn = Signature<decltype(F)>::kCount - (Retval ? 1 : 0);
    return CallWith<F, Retval>(object, args, result, std::make_index_sequence<kIn>{});
}

template <auto F, std::size_t... K>
constexpr auto DeducedParams(std::index_sequence<K...>)
{
    return std::array<DispParam, sizeof...(K)>{DispParam{u"", Param<ArgOf<F, K>>::Default(), false}...};
}
template <auto F>
inline constexpr auto kDeducedParams =
    DeducedParams<F>(std::make_index_sequence<Signature<decltype(F)>::kCount>{});

template <auto F, std::size_t... K>
consteval bool ParamsMatch(std::span<const DispParam> params, std::index_sequence<K...>)
{
    return ((K >= params.size() || Param<ArgOf<F, K>>::Accepts(params[K].vt)) && ...);
}

template <auto F>
consteval void CheckParams(std::span<const DispParam> params)
{
    if (!ParamsMatch<F>(params, std::make_index_sequence<Signature<decltype(F)>::kCount>{}))
        DispTableEntryDoesNotMatchItsMemberFunction();
}

template <auto F>
consteval DispMember MakeCallEntry(std::u16string_view name, DISPID id, DispKind kind,
                                   std::span<const DispParam> params, VARTYPE result)
{
    using S = Signature<decltype(F)>;
    static_assert(S::kMember, "a dispatch entry needs a member function returning HRESULT");
    CheckParams<F>(params);
    if (params.size() == S::kCount && result == VT_EMPTY)
        return DispMember{name, id, kind, params, VT_EMPTY, &Thunk<F, false>};
    if constexpr (S::kCount > 0) {
        using Last = ArgOf<F, S::kCount - 1>;
        if constexpr (Param<Last>::kByRef) {
            using R = std::remove_pointer_t<Last>;
            if (params.size() + 1 == S::kCount) {
                // An array result goes out as it is, whatever its element type.
                if (result == VT_EMPTY)
                    result = std::is_same_v<R, SAFEARRAY*> ? VARTYPE(VT_VARIANT) : Value<R>::kDefault;
                else if (!Value<R>::Accepts(result) && !(std::is_same_v<R, SAFEARRAY*> && result == VT_VARIANT))
                    DispTableEntryDoesNotMatchItsMemberFunction();
                return DispMember{name, id, kind, params, result, &Thunk<F, true>};
            }
        }
    }
    DispTableEntryDoesNotMatchItsMemberFunction();
    return {};
}

template <auto F>
consteval DispMember MakePutEntry(std::u16string_view name, DISPID id, DispKind kind,
                                  std::span<const DispParam> params)
{
    using S = Signature<decltype(F)>;
    static_assert(S::kMember, "a dispatch entry needs a member function returning HRESULT");
    if (params.empty()) {
        for (const DispParam& p : kDeducedParams<F>)
            if (p.vt == 0) DispTableEntryHasAParameterTypeThatMustBeListed();
        params = kDeducedParams<F>;
    }
    if (params.size() != S::kCount || S::kCount == 0) DispTableEntryDoesNotMatchItsMemberFunction();
    CheckParams<F>(params);
    return DispMember{name, id, kind, params, VT_EMPTY, &Thunk<F, false>};
}

}  // namespace disp_detail

// `result` names the result type where the C++ type leaves a choice (VT_BOOL
// for a VARIANT_BOOL*, VT_DATE for a DATE*); VT_EMPTY takes the default.
template <auto F>
consteval DispMember DispMethod(std::u16string_view name, DISPID id, std::span<const DispParam> params = {},
                                VARTYPE result = VT_EMPTY)
{
    return disp_detail::MakeCallEntry<F>(name, id, DispKind::Method, params, result);
}

template <auto F>
consteval DispMember DispPropertyGet(std::u16string_view name, DISPID id, std::span<const DispParam> params = {},
                                     VARTYPE result = VT_EMPTY)
{
    return disp_detail::MakeCallEntry<F>(name, id, DispKind::PropertyGet, params, result);
}

template <auto F>
consteval DispMember DispPropertyPut(std::u16string_view name, DISPID id, std::span<const DispParam> params = {})
{
    return disp_detail::MakePutEntry<F>(name, id, DispKind::PropertyPut, params);
}

template <auto F>
consteval DispMember DispPropertyPutRef(std::u16string_view name, DISPID id,
                                        std::span<const DispParam> params = {})
{
    return disp_detail::MakePutEntry<F>(name, id, DispKind::PropertyPutRef, params);
}

}  // namespace com
