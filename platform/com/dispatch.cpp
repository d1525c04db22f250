// Invoke over a member table: argument mapping, coercion, write-back.
#include "platform/com/dispatch.h"

#include <new>
#include <vector>

#include "platform/win/text.h"

namespace com {

namespace {

// A VT_ERROR holding DISP_E_PARAMNOTFOUND is how a caller marks an omitted argument.
bool IsMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

bool IsPut(DispKind kind) { return kind == DispKind::PropertyPut || kind == DispKind::PropertyPutRef; }

// The last parameter is a put's value. These types can hold an object.
bool TakesObject(const DispMember& m)
{
    if (m.params.empty()) return false;
    const VARTYPE vt = m.params.back().vt;
    return vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_VARIANT;
}

// The entry of `id` for the kinds the caller asked for; a method before a
// property get when a caller allows both (as scripts do for "x.Name").
const DispMember* Find(std::span<const DispMember> members, DISPID id, WORD flags)
{
    // Each kind is tested as a WORD bit of the flags. With METHOD|PROPERTYGET and both a method
    // and a get for id 5, the method is returned.
    static constexpr DispKind kOrder[] = {DispKind::Method, DispKind::PropertyGet, DispKind::PropertyPut,
                                          DispKind::PropertyPutRef};
    for (DispKind kind : kOrder) {
        if (!(flags & static_cast<WORD>(kind))) continue;
        for (const DispMember& m : members)
            if (m.dispid == id && m.kind == kind) return &m;
    }
    // "Set x.Owner = y" of a script reaches a put that takes an object: the
    // value is the same object either way.
    if (flags & DISPATCH_PROPERTYPUTREF) {
        for (const DispMember& m : members)
            if (m.dispid == id && m.kind == DispKind::PropertyPut && TakesObject(m)) return &m;
    }
    return nullptr;
}

// Argument coercion failures: overflow says what went wrong, anything else
// is a type mismatch.
HRESULT CoercionFailure(HRESULT hr)
{
    // E_OUTOFMEMORY also passes through. Any other failure, such as DISP_E_BADVARTYPE, becomes
    // DISP_E_TYPEMISMATCH.
    return hr == DISP_E_OVERFLOW || hr == E_OUTOFMEMORY ? hr : DISP_E_TYPEMISMATCH;
}

// What a missing optional parameter receives.
HRESULT MissingValue(VARTYPE base, VARIANT& local)
{
    // A VARIANT parameter receives the missing marker itself, which is the same form a caller uses
    // to omit an argument.
    if (base == VT_VARIANT) {
        local.vt = VT_ERROR;
        local.scode = DISP_E_PARAMNOTFOUND;
        return S_OK;
    }
    // An array parameter receives a null SAFEARRAY of the declared type.
    if (base & VT_ARRAY) {
        local.vt = base;
        local.parray = nullptr;
        return S_OK;
    }
    // Any other type receives VT_EMPTY converted to it, so VT_I4 gets 0. A type the conversion
    // refuses fails the call without an argument index.
    VARIANT empty;
    VariantInit(&empty);
    return VariantChangeType(&local, &empty, 0, base);
}

// Every per-parameter vector has one slot per parameter. Only locals are cleared by the
// destructor. args may borrow the caller's VARIANTs or repeat the bits of locals, so args are
// never cleared.
struct Call {
    const DispMember& m;
    DISPPARAMS& dp;
    UINT* argErr;
    std::vector<const VARIANT*> source;  // per parameter: the caller's argument, or null
    std::vector<UINT> sourceIndex;       // its index in rgvarg
    std::vector<VARIANT> args;           // what the member receives
    std::vector<VARIANT> locals;         // values owned here
    std::vector<VARIANT*> writeBack;     // the caller's variable to update, or null

    Call(const DispMember& member, DISPPARAMS& params, UINT* puArgErr)
        : m(member), dp(params), argErr(puArgErr), source(member.params.size(), nullptr),
          sourceIndex(member.params.size(), 0), args(member.params.size()), locals(member.params.size()),
          writeBack(member.params.size(), nullptr)
    {
        // Initialized so that the destructor's VariantClear is harmless on slots that were never
        // filled.
        for (VARIANT& v : args) VariantInit(&v);
        for (VARIANT& v : locals) VariantInit(&v);
    }
    ~Call()
    {
        for (VARIANT& v : locals) VariantClear(&v);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The reported index is the argument's position in rgvarg, which holds the positional
    // arguments in reverse order.
    HRESULT Fail(HRESULT hr, UINT index)
    {
        if (argErr) *argErr = index;
        return hr;
    }

    // Which argument goes to which parameter.
    HRESULT Map()
    {
        const std::size_t n = m.params.size();
        bool named = false;
        // The member takes named arguments only when at least one of its parameters has a name.
        for (const DispParam& p : m.params) named = named || !p.name.empty();
        bool valueByName = false;
        for (UINT k = 0; k < dp.cNamedArgs; ++k) {
            const DISPID id = dp.rgdispidNamedArgs[k];
            std::size_t pos;
            // DISPID_PROPERTYPUT names a put's value, which is always the last parameter.
            if (id == DISPID_PROPERTYPUT) {
                if (!IsPut(m.kind) || n == 0) return Fail(DISP_E_PARAMNOTFOUND, k);
                pos = n - 1;
                valueByName = true;
            } else {
                if (!named) return DISP_E_NONAMEDARGS;
                // Any other named DISPID is a parameter position, as DispTableGetIDsOfNames hands
                // out.
                if (id < 0 || static_cast<std::size_t>(id) >= n) return Fail(DISP_E_PARAMNOTFOUND, k);
                pos = static_cast<std::size_t>(id);
            }
            // The same parameter named twice fails at the second one.
            if (source[pos]) return Fail(DISP_E_PARAMNOTFOUND, k);
            source[pos] = &dp.rgvarg[k];
            sourceIndex[pos] = k;
        }
        // Named arguments fill the front of rgvarg, and positional ones follow in reverse.
        // Example: with cArgs 3 and cNamedArgs 1, parameter 0 takes rgvarg[2] and parameter 1
        // takes rgvarg[1].
        const UINT positional = dp.cArgs - dp.cNamedArgs;
        const std::size_t room = valueByName ? n - 1 : n;
        if (positional > room) return DISP_E_BADPARAMCOUNT;
        for (UINT p = 0; p < positional; ++p) {
            const UINT k = dp.cArgs - 1 - p;
            // A positional argument landing on an already named parameter fails.
            if (source[p]) return Fail(DISP_E_PARAMNOTFOUND, k);
            source[p] = &dp.rgvarg[k];
            sourceIndex[p] = k;
        }
        // True when nothing but the put value was named.
        const bool onlyPositional = dp.cNamedArgs == (valueByName ? 1u : 0u);
        for (std::size_t i = 0; i < n; ++i) {
            const bool missing = !source[i] || IsMissing(*source[i]);
            if (!missing || m.params[i].optional) continue;
            // With only positional arguments, too few of them is DISP_E_BADPARAMCOUNT. An explicit
            // missing marker reports its own index. A required parameter left out among named
            // arguments reports no index.
            if (!source[i] && onlyPositional) return DISP_E_BADPARAMCOUNT;
            if (source[i]) return Fail(DISP_E_PARAMNOTOPTIONAL, sourceIndex[i]);
            return DISP_E_PARAMNOTOPTIONAL;
        }
        return S_OK;
    }

    // Each argument as its declared type.
    HRESULT Coerce()
    {
        for (std::size_t i = 0; i < m.params.size(); ++i) {
            const VARTYPE declared = m.params[i].vt;
            const bool byRef = (declared & VT_BYREF) != 0;
            const auto base = static_cast<VARTYPE>(declared & ~VT_BYREF);
            VARIANT& local = locals[i];
            VARIANT& arg = args[i];

            if (!source[i] || IsMissing(*source[i])) {
                const HRESULT hr = MissingValue(base, local);
                if (FAILED(hr)) return hr;
            } else if (!byRef) {
                const VARIANT& a = *source[i];
                // The argument is borrowed without a copy, and locals[i] stays empty. A VARIANT
                // parameter takes any non-reference variant as it is.
                if (a.vt == base || (base == VT_VARIANT && !(a.vt & VT_BYREF))) {
                    arg = a;  // borrowed as it is
                    continue;
                }
                // VariantCopyInd follows a reference argument and makes an owned copy of what it
                // points to.
                const HRESULT hr =
                    base == VT_VARIANT ? VariantCopyInd(&local, &a) : VariantChangeType(&local, &a, 0, base);
                if (FAILED(hr)) return Fail(CoercionFailure(hr), sourceIndex[i]);
            } else {
                const VARIANT& a = *source[i];
                // The member writes straight into the caller's variable.
                if (a.vt == declared) {
                    arg = a;  // the caller's own storage
                    continue;
                }
                if (a.vt == (VT_BYREF | VT_VARIANT) && base != VT_VARIANT) {
                    // A script variable: coerced in, and given the declared
                    // type on the way back.
                    VARIANT* target = a.pvarVal;
                    if (!target) return Fail(DISP_E_TYPEMISMATCH, sourceIndex[i]);
                    // A variable that already holds a reference of the declared type passes that
                    // reference on.
                    if (target->vt == declared) {
                        arg = *target;
                        continue;
                    }
                    // Converted into locals[i]. WriteBack later replaces the caller's variable
                    // with the result.
                    const HRESULT hr = VariantChangeType(&local, target, 0, base);
                    if (FAILED(hr)) return Fail(CoercionFailure(hr), sourceIndex[i]);
                    writeBack[i] = target;
                } else if (!(a.vt & VT_BYREF)) {
                    // A plain value for an in/out parameter: what comes back is dropped.
                    const HRESULT hr =
                        base == VT_VARIANT ? VariantCopy(&local, &a) : VariantChangeType(&local, &a, 0, base);
                    if (FAILED(hr)) return Fail(CoercionFailure(hr), sourceIndex[i]);
                } else if (base == VT_VARIANT) {
                    // locals[i] takes the bits of the caller's reference. Clearing a VT_BYREF
                    // variant frees nothing it points to, so the destructor leaves the caller's
                    // data alone.
                    local = a;  // a reference of another type, passed on inside the variant
                } else {
                    return Fail(DISP_E_TYPEMISMATCH, sourceIndex[i]);
                }
            }
            // A reference parameter points at locals[i]. For non-VARIANT types it points at the
            // value union through llVal, which is the address of every union member:
            // VT_BYREF|VT_I4 sees locals[i].lVal.
            if (byRef) {
                arg.vt = declared;
                arg.byref = base == VT_VARIANT ? static_cast<void*>(&local) : static_cast<void*>(&local.llVal);
            } else {
                // A bitwise copy; locals[i] keeps ownership.
                arg = local;
            }
        }
        return S_OK;
    }

    void WriteBack()
    {
        for (std::size_t i = 0; i < writeBack.size(); ++i) {
            if (!writeBack[i]) continue;
            // The variable's old value is cleared first. If that fails, the variable is left as it
            // is and the destructor frees the converted value.
            if (FAILED(VariantClear(writeBack[i]))) continue;
            *writeBack[i] = locals[i];
            // Ownership moved to the caller's variable; reinitialized so that the destructor does
            // not free it a second time.
            VariantInit(&locals[i]);
        }
    }
};

HRESULT InvokeMember(const DispMember& m, void* object, DISPPARAMS& dp, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                     UINT* puArgErr)
{
    Call call(m, dp, puArgErr);
    HRESULT hr = call.Map();
    if (FAILED(hr)) return hr;
    hr = call.Coerce();
    if (FAILED(hr)) return hr;

    Variant result;
    try {
        // m.call receives args in parameter order, not in the reversed order of rgvarg.
        hr = m.call(object, call.args.data(), &result);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    // Write-back is skipped, so the caller's variables keep their values when the member fails.
    if (FAILED(hr)) {
        if (!pExcepInfo) return hr;
        *pExcepInfo = EXCEPINFO{};
        pExcepInfo->scode = hr;
        return DISP_E_EXCEPTION;
    }
    call.WriteBack();

    // When no result is wanted or the member declares none, pVarResult is left VT_EMPTY.
    if (!pVarResult || m.result == VT_EMPTY) {
        if (pVarResult) VariantInit(pVarResult);
        return hr;
    }
    VariantInit(pVarResult);
    // An array result with no array stays empty.
    if (m.result == VT_VARIANT || result.vt == m.result || (result.vt == VT_EMPTY && (m.result & VT_ARRAY))) {
        result.Detach(pVarResult);
        return hr;
    }
    const HRESULT coerced = VariantChangeType(pVarResult, &result, 0, m.result);
    return FAILED(coerced) ? coerced : hr;
}

}  // namespace

HRESULT DispTableGetTypeInfoCount(UINT* pctinfo)
{
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT DispTableGetTypeInfo(UINT iTInfo, ITypeInfo** ppTInfo)
{
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    // Index 0 is the only index the table would have, but no type information is provided.
    return iTInfo == 0 ? E_NOTIMPL : DISP_E_BADINDEX;
}

HRESULT DispTableGetIDsOfNames(std::span<const DispMember> members, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                               DISPID* rgDispId)
{
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
    // Preset so that every unmatched name is left as DISPID_UNKNOWN.
    for (UINT k = 0; k < cNames; ++k) rgDispId[k] = DISPID_UNKNOWN;
    const DispMember* member = nullptr;
    for (const DispMember& m : members) {
        // Compared without case, and the first entry wins. A get and its put share one dispid.
        if (EqualNoCase16(m.name, View16(rgszNames[0]))) {
            member = &m;
            break;
        }
    }
    if (!member) return DISP_E_UNKNOWNNAME;
    rgDispId[0] = member->dispid;
    HRESULT hr = S_OK;
    // A parameter name maps to its index in params, which Map takes as a named argument's DISPID.
    for (UINT k = 1; k < cNames; ++k) {
        const std::u16string_view name = View16(rgszNames[k]);
        // Any entry of the member (a get and its put) may name the parameter.
        for (const DispMember& m : members) {
            // Entries of other ids, and names already resolved, are skipped, so the first entry
            // that knows the name wins.
            if (m.dispid != member->dispid || rgDispId[k] != DISPID_UNKNOWN) continue;
            for (std::size_t i = 0; i < m.params.size(); ++i) {
                if (!name.empty() && EqualNoCase16(m.params[i].name, name)) {
                    rgDispId[k] = static_cast<DISPID>(i);
                    break;
                }
            }
        }
        // The names that matched are still filled in, and the others stay DISPID_UNKNOWN.
        if (rgDispId[k] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT DispTableInvoke(std::span<const DispMember> members, void* object, DISPID dispIdMember, REFIID riid,
                        WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr)
{
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!pDispParams) return E_POINTER;
    DISPPARAMS& dp = *pDispParams;
    // The counts and arrays are checked before any member is looked up.
    if (dp.cNamedArgs > dp.cArgs || (dp.cArgs && !dp.rgvarg) || (dp.cNamedArgs && !dp.rgdispidNamedArgs))
        return E_INVALIDARG;
    const DispMember* m = Find(members, dispIdMember, wFlags);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    // An entry without a function reports E_NOTIMPL.
    if (!m->call) return E_NOTIMPL;
    // Catches std::bad_alloc from the vectors that Call allocates.
    try {
        return InvokeMember(*m, object, dp, pVarResult, pExcepInfo, puArgErr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace com
