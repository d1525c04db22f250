// Automation: BSTR, VARIANT, SAFEARRAY, IDispatch and their conversions.
//
// Linux notes:
// - Number and date texts are locale-independent: a point as the decimal
//   separator, doubles in their shortest round-trip form, dates as
//   "YYYY-MM-DD HH:MM:SS". The LCID arguments are accepted and ignored.
// - VT_DECIMAL and VT_RECORD are not supported (DISP_E_BADVARTYPE).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/unknwn.h"
#include "platform/win/time.h"

struct IDispatch;
struct ITypeInfo;
struct SAFEARRAY;
struct VARIANT;

// ---------------------------------------------------------------------------
// Basic types

// A length-prefixed UTF-16 string: a 32-bit byte count sits before the first
// character and a NUL after the last. A null BSTR is the empty string.
using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

using VARTYPE = WORD;
using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Days since 1899-12-30; the fraction is the time of day. Before that day the
// whole part counts back and the fraction still counts forward (-1.25 is
// 1899-12-29 06:00).
using DATE = double;

// Currency: a 64-bit integer scaled by 10000.
union CY {
    struct {
        DWORD Lo;
        LONG Hi;
    } u;
    LONGLONG int64;
};

using DISPID = LONG;
using MEMBERID = DISPID;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_ILLEGAL = 0xFFFF,
    VT_ILLEGALMASKED = 0x0FFF,
    VT_TYPEMASK = 0x0FFF,
};

// ---------------------------------------------------------------------------
// VARIANT

// The Windows layout: the type, three reserved words, then the value. A
// by-reference variant (VT_BYREF | type) points at a value it does not own.
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // Keeps the size of the Windows record form (VT_RECORD itself is unsupported).
        struct {
            PVOID pvRecord;
            PVOID pRecInfo;
        } brecVal;
    };
};
static_assert(offsetof(VARIANT, lVal) == 8);
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*));

using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;

// VariantChangeType(Ex) flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;      // objects do not give their value property
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;        // VT_BOOL to text as "True"/"False", not "-1"/"0"
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;   // accepted, no effect
inline constexpr USHORT VARIANT_CALENDAR_HIJRI = 0x08;   // accepted, no effect
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;        // as VARIANT_ALPHABOOL: the words are English
inline constexpr USHORT VARIANT_USE_NLS = 0x80;          // accepted, no effect

void VariantInit(VARIANTARG* v);
// Frees what the variant owns (BSTR, interface reference, array) and leaves
// it VT_EMPTY. A by-reference variant owns nothing.
HRESULT VariantClear(VARIANTARG* v);
// Clears *dest, then copies: BSTRs and arrays deeply, interfaces with AddRef,
// by-reference variants as the same reference. On failure *dest is VT_EMPTY.
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// As VariantCopy, but a by-reference source gives a copy of the value it
// points at. dest may be src.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
// Converts src to vt into dest (dest may be src). *dest must hold a valid
// variant; it is cleared only when the conversion succeeds, and is left as
// it was on failure.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt);

// DATE <-> SYSTEMTIME for the years 100 to 9999, to the nearest second
// (wMilliseconds is ignored on the way in and 0 on the way out). FALSE for a
// date out of range or fields out of range.
INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME st);
INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* vtime);

// ---------------------------------------------------------------------------
// BSTR

// A copy of the NUL-terminated text; nullptr for a null text or when memory
// runs out.
BSTR SysAllocString(const OLECHAR* text);
// `length` characters, copied from `text` when it is not null, else zeroed.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `length` bytes, copied from `bytes` when it is not null, else zeroed; the
// string may have an odd byte count.
BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
// Replace *bstr by a new string; TRUE on success, FALSE (old string kept)
// when memory runs out. The new text may lie inside the old string. A null
// text gives a null (empty) string; SysReAllocStringLen keeps the old
// characters (up to `length`) when `text` is null.
INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// ---------------------------------------------------------------------------
// SAFEARRAY

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};
using LPSAFEARRAYBOUND = SAFEARRAYBOUND*;

// The descriptor of a safe array. The bounds are stored in reverse order:
// rgsabound[0] is the last (slowest-varying) dimension, rgsabound[cDims - 1]
// the first. Elements are stored with the first index varying fastest.
// Indices passed to the functions below are in dimension order (the first
// dimension's index first).
struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

inline constexpr USHORT FADF_AUTO = 0x0001;
inline constexpr USHORT FADF_STATIC = 0x0002;
inline constexpr USHORT FADF_EMBEDDED = 0x0004;
inline constexpr USHORT FADF_FIXEDSIZE = 0x0010;
inline constexpr USHORT FADF_RECORD = 0x0020;
inline constexpr USHORT FADF_HAVEIID = 0x0040;
inline constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
inline constexpr USHORT FADF_BSTR = 0x0100;
inline constexpr USHORT FADF_UNKNOWN = 0x0200;
inline constexpr USHORT FADF_DISPATCH = 0x0400;
inline constexpr USHORT FADF_VARIANT = 0x0800;
inline constexpr USHORT FADF_RESERVED = 0xF008;

// Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL, VT_I4, VT_UI4, VT_INT,
// VT_UINT, VT_ERROR, VT_R4, VT_I8, VT_UI8, VT_R8, VT_CY, VT_DATE, VT_BSTR,
// VT_VARIANT, VT_UNKNOWN, VT_DISPATCH. Elements start zeroed. Null for an
// unsupported type, no dimensions, bounds whose upper index does not fit in
// a LONG, a size whose product overflows, or no memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// Frees the elements (BSTRs, VARIANTs, interface references) and the array.
// DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1 (the first dimension); DISP_E_BADINDEX outside.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and gives its data.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// Copies an element out: *pv receives a new BSTR, a copied VARIANT (pv is
// taken as uninitialised), an AddRef'ed interface, or the value.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Stores a copy: for VT_BSTR pv is the BSTR itself, for VT_UNKNOWN and
// VT_DISPATCH the interface pointer itself, for the others a pointer to the
// value (a VARIANT* for VT_VARIANT). The replaced element is freed.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// A deep copy (unlocked); a null array gives a null copy.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Changes the count and lower bound of the last dimension; elements that
// fall away are freed, new ones are zeroed.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

// ---------------------------------------------------------------------------
// IDispatch

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;
inline constexpr DISPID DISPID_CONSTRUCTOR = -6;
inline constexpr DISPID DISPID_DESTRUCTOR = -7;
inline constexpr DISPID DISPID_COLLECT = -8;

inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// The arguments of Invoke, last argument first: rgvarg[cArgs - 1] is the
// first positional one. The named ones come first in rgvarg, with their
// DISPIDs in rgdispidNamedArgs.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};
using LPEXCEPINFO = EXCEPINFO*;

struct IDispatch : IUnknown {
    static constexpr IID kIid{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;

protected:
    ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;

// Type information. The structures it hands out (TYPEATTR, FUNCDESC) and
// the type library interface are declared in platform/com/typelib.h; only
// the members that tools and IDispatch implementations call are declared.
struct ITypeLib;
struct TYPEATTR;
struct FUNCDESC;
using HREFTYPE = DWORD;

struct ITypeInfo : IUnknown {
    static constexpr IID kIid{0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
    virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    virtual HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;

protected:
    ~ITypeInfo() = default;
};

struct IEnumVARIANT : IUnknown {
    static constexpr IID kIid{0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;

protected:
    ~IEnumVARIANT() = default;
};

inline constexpr const IID& IID_IDispatch = IDispatch::kIid;
inline constexpr const IID& IID_ITypeInfo = ITypeInfo::kIid;
inline constexpr const IID& IID_IEnumVARIANT = IEnumVARIANT::kIid;

// ---------------------------------------------------------------------------
// C++ helpers

namespace com {

// The characters of a BSTR, embedded NULs included; empty for a null BSTR.
inline std::u16string_view ViewOf(BSTR text) noexcept
{
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// The sole owner of a BSTR.
class BStr {
public:
    BStr() noexcept = default;
    // A copy of `text`; check Get() against a non-empty text for out of memory.
    explicit BStr(std::u16string_view text) noexcept { (void)Assign(text); }
    BStr(BStr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    BStr& operator=(BStr&& o) noexcept
    {
        if (this != &o) Reset(std::exchange(o.s_, nullptr));
        return *this;
    }
    BStr(const BStr&) = delete;
    BStr& operator=(const BStr&) = delete;
    ~BStr() { SysFreeString(s_); }

    // Takes over a BSTR the caller owns.
    static BStr Attach(BSTR s) noexcept
    {
        BStr b;
        b.s_ = s;
        return b;
    }
    // Replaces the text by a copy of `text` (E_OUTOFMEMORY keeps the old one).
    HRESULT Assign(std::u16string_view text) noexcept;
    HRESULT AssignUtf8(std::string_view text) noexcept;

    BSTR Get() const noexcept { return s_; }
    [[nodiscard]] BSTR Detach() noexcept { return std::exchange(s_, nullptr); }
    void Reset(BSTR s = nullptr) noexcept
    {
        SysFreeString(std::exchange(s_, s));
    }
    // For out-parameters: frees what is held first.
    BSTR* ReleaseAndGetAddressOf() noexcept
    {
        Reset();
        return &s_;
    }
    // A new copy for an out-parameter; a null text gives a null copy.
    HRESULT CopyTo(BSTR* out) const noexcept;

    std::u16string_view View() const noexcept { return ViewOf(s_); }
    std::string Utf8() const;
    UINT Length() const noexcept { return SysStringLen(s_); }
    bool Empty() const noexcept { return Length() == 0; }

private:
    BSTR s_ = nullptr;
};

// A VARIANT that clears itself. It is a VARIANT, so &v goes to every call
// that takes one.
class Variant : public VARIANT {
public:
    Variant() noexcept { VariantInit(this); }
    Variant(Variant&& o) noexcept : VARIANT(o) { VariantInit(&o); }
    Variant& operator=(Variant&& o) noexcept
    {
        if (this != &o) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = o;
            VariantInit(&o);
        }
        return *this;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    ~Variant() { VariantClear(this); }

    // Takes over what `v` owns; `v` becomes VT_EMPTY.
    void Attach(VARIANT* v) noexcept
    {
        VariantClear(this);
        static_cast<VARIANT&>(*this) = *v;
        VariantInit(v);
    }
    // Hands over what this owns into `v` (not cleared first).
    void Detach(VARIANT* v) noexcept
    {
        *v = *this;
        VariantInit(this);
    }
};

}  // namespace com
