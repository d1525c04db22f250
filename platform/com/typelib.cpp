// Type libraries from static descriptions: ITypeLib, ITypeInfo (the dispatch
// view of each interface), their registration and loading.
#include "platform/com/typelib.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/classkeys.h"
#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/registry/registry.h"
#include "platform/win/text.h"

namespace {

// Returned when the type information is of the other kind: Invoke asked of a co-class, or
// CreateInstance asked of an interface.
constexpr HRESULT kWrongTypeKind = static_cast<HRESULT>(0x8002802Au);  // TYPE_E_WRONGTYPEKIND

// Lowercase hexadecimal without leading zeros, the form the registry key names take. The do-while
// gives "0" for zero, and 0x409 comes out as "409".
std::u16string Hex(DWORD value)
{
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value);
    return out;
}

// Digits are prepended from the lowest up, so 10 gives "10" and 0 gives "0". Used for the decimal
// FLAGS value.
std::u16string Decimal(DWORD value)
{
    std::u16string out;
    do {
        out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return out;
}

// Reads a key name as hexadecimal in either case, so "1A" and "1a" both give 26. Empty text, any
// other character, or more than eight digits (too many for a DWORD) gives no value.
std::optional<DWORD> ParseHex(std::u16string_view text)
{
    if (text.empty() || text.size() > 8) return std::nullopt;
    DWORD value = 0;
    for (char16_t c : text) {
        DWORD digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        value = value << 4 | digit;
    }
    return value;
}

// A null destination means the caller did not ask for this string, which is not an error. Empty
// text counts as success whatever comes back; otherwise a null string means the allocation failed.
HRESULT CopyText(std::u16string_view text, BSTR* out)
{
    if (!out) return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out || text.empty() ? S_OK : E_OUTOFMEMORY;
}

// The library a LoadTypeLib opened; closed with the last type information.
using ModuleHandle = std::shared_ptr<void>;

// An ITypeLib over a static description. Entries are numbered interfaces first, then co-classes:
// with two interfaces and one co-class, index 2 is co-class 0. GetTypeInfo makes TypeInfo objects
// on demand, each holding this library.
class TypeLib final : public com::ComObject<TypeLib, ITypeLib> {
public:
    TypeLib(const com::TypeLibDescription& d, ModuleHandle module) : d_(d), module_(std::move(module)) {}

    const com::TypeLibDescription& Description() const { return d_; }
    // The number of entries: every interface plus every co-class.
    UINT Count() const { return static_cast<UINT>(d_.interfaces.size() + d_.coclasses.size()); }

    UINT GetTypeInfoCount() override { return Count(); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
    // Each interface is reported as a dispatch interface, matching what TypeInfo::GetTypeAttr
    // reports for it.
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override
    {
        if (!pTKind) return E_INVALIDARG;
        if (index >= Count()) return TYPE_E_ELEMENTNOTFOUND;
        *pTKind = index < d_.interfaces.size() ? TKIND_DISPATCH : TKIND_COCLASS;
        return S_OK;
    }
    // A linear search in entry order; the first entry whose IID or CLSID matches wins. The output
    // is cleared first, so a miss leaves it null.
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo) return E_INVALIDARG;
        *ppTInfo = nullptr;
        for (UINT i = 0; i < Count(); ++i)
            if (GuidOf(i) == guid) return GetTypeInfo(i, ppTInfo);
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Allocated with the task allocator and freed by ReleaseTLibAttr. The platform is reported as
    // SYS_WIN32, and win32 is the only platform key FindRegistered reads.
    HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override
    {
        if (!ppTLibAttr) return E_INVALIDARG;
        auto* attr = static_cast<TLIBATTR*>(CoTaskMemAlloc(sizeof(TLIBATTR)));
        if (!attr) return E_OUTOFMEMORY;
        *attr = TLIBATTR{*d_.libid, d_.lcid, SYS_WIN32, d_.major, d_.minor, d_.libFlags};
        *ppTLibAttr = attr;
        return S_OK;
    }
    // Index -1 documents the library itself; other indices follow the interfaces-then-co-classes
    // numbering.
    HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override
    {
        std::u16string_view name, help;
        if (index == -1) {
            name = d_.name;
            help = d_.helpString;
        } else if (index >= 0 && static_cast<UINT>(index) < Count()) {
            NameAndHelp(static_cast<UINT>(index), &name, &help);
        } else {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        return Document(name, help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    }
    // A case-insensitive search over entry names, member names and named parameters. After the
    // first match, *pfName blocks any later one, so only one spelling is written back into the
    // caller's buffer.
    HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override
    {
        if (!szNameBuf || !pfName) return E_INVALIDARG;
        *pfName = FALSE;
        const std::u16string_view wanted(szNameBuf);
        auto match = [&](std::u16string_view name) {
            if (*pfName || !EqualNoCase16(name, wanted)) return;
            std::copy(name.begin(), name.end(), szNameBuf);  // the library's own spelling
            *pfName = TRUE;
        };
        for (UINT i = 0; i < Count(); ++i) {
            std::u16string_view name, help;
            NameAndHelp(i, &name, &help);
            match(name);
        }
        for (const com::TypeLibInterface& itf : d_.interfaces)
            for (const com::DispMember& m : itf.members) {
                match(m.name);
                for (const com::DispParam& p : m.params)
                    if (!p.name.empty()) match(p.name);
            }
        return S_OK;
    }
    void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { CoTaskMemFree(pTLibAttr); }

    // Shared with TypeInfo::GetDocumentation. Every requested output is cleared first, so a
    // failure leaves nulls behind. There is no help file or help context, so those stay null and
    // 0. If the doc string cannot be copied, the name already made is freed so nothing leaks.
    static HRESULT Document(std::u16string_view name, std::u16string_view help, BSTR* pBstrName,
                            BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile)
    {
        if (pBstrName) *pBstrName = nullptr;
        if (pBstrDocString) *pBstrDocString = nullptr;
        if (pBstrHelpFile) *pBstrHelpFile = nullptr;
        if (pdwHelpContext) *pdwHelpContext = 0;
        if (FAILED(CopyText(name, pBstrName))) return E_OUTOFMEMORY;
        if (FAILED(CopyText(help, pBstrDocString))) {
            if (pBstrName) SysFreeString(std::exchange(*pBstrName, nullptr));
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    // Precondition: index < Count(). Uses the same split as NameAndHelp.
    const GUID& GuidOf(UINT index) const
    {
        const std::size_t n = d_.interfaces.size();
        return index < n ? *d_.interfaces[index].iid : *d_.coclasses[index - n].clsid;
    }
    void NameAndHelp(UINT index, std::u16string_view* name, std::u16string_view* help) const
    {
        const std::size_t n = d_.interfaces.size();
        if (index < n) {
            *name = d_.interfaces[index].name;
            *help = d_.interfaces[index].helpString;
        } else {
            *name = d_.coclasses[index - n].name;
            *help = d_.coclasses[index - n].helpString;
        }
    }

    // A reference, not a copy: the description must outlive this object. LoadTypeLib and
    // CreateTypeLibFromDescription tie its lifetime to module_.
    const com::TypeLibDescription& d_;
    // Keeps the shared object that holds the description loaded. It may be empty, in which case
    // nothing is pinned.
    ModuleHandle module_;
};

// The type information of entry `index` of a library: an interface, else a
// co-class.
class TypeInfo final : public com::ComObject<TypeInfo, ITypeInfo> {
public:
    // index_ uses the library's numbering. For a valid index exactly one of Interface() and
    // CoClass() is non-null, and that decides the entry's kind.
    TypeInfo(TypeLib* lib, UINT index) : lib_(lib), index_(index) {}

    // The block is zero-filled, so counts that are never set (variables, and implemented types for
    // an interface) read as 0. Every entry reports a pointer-sized instance.
    HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override
    {
        if (!ppTypeAttr) return E_INVALIDARG;
        auto* attr = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
        if (!attr) return E_OUTOFMEMORY;
        std::memset(attr, 0, sizeof(TYPEATTR));
        const com::TypeLibDescription& d = lib_->Description();
        attr->lcid = d.lcid;
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        attr->cbSizeInstance = sizeof(void*);
        attr->cbAlignment = alignof(void*);
        attr->wMajorVerNum = d.major;
        attr->wMinorVerNum = d.minor;
        attr->tdescAlias.vt = VT_EMPTY;
        if (const com::TypeLibInterface* itf = Interface()) {
            attr->guid = *itf->iid;
            attr->typekind = TKIND_DISPATCH;
            attr->cFuncs = static_cast<WORD>(itf->members.size());
            attr->cbSizeVft = 7 * sizeof(void*);  // IDispatch's methods
            attr->wTypeFlags = itf->flags;
        } else {
            const com::TypeLibCoClass& c = *CoClass();
            attr->guid = *c.clsid;
            attr->typekind = TKIND_COCLASS;
            // A co-class implements one type, its default interface. GetRefTypeOfImplType and
            // GetImplTypeFlags answer for index 0 only.
            attr->cImplTypes = 1;
            attr->wTypeFlags = c.creatable ? TYPEFLAG_FCANCREATE : 0;
        }
        *ppTypeAttr = attr;
        return S_OK;
    }

    // Only interfaces have functions, and index counts members in the order they are listed. A
    // co-class therefore answers TYPE_E_ELEMENTNOTFOUND for any index.
    HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override
    {
        if (!ppFuncDesc) return E_INVALIDARG;
        *ppFuncDesc = nullptr;
        const com::TypeLibInterface* itf = Interface();
        if (!itf || index >= itf->members.size()) return TYPE_E_ELEMENTNOTFOUND;
        const com::DispMember& m = itf->members[index];
        const std::size_t n = m.params.size();
        // One block: the description, its parameters, then two type
        // descriptions per parameter and two for the result (what a pointer
        // or an array points at).
        const std::size_t size = sizeof(FUNCDESC) + n * sizeof(ELEMDESC) + (2 * n + 2) * sizeof(TYPEDESC);
        // Layout worked for n = 2: one FUNCDESC, two ELEMDESCs, then six TYPEDESCs. Parameter 0
        // uses inner[0..1], parameter 1 uses inner[2..3], and the result uses inner[4..5]. A
        // single allocation lets ReleaseFuncDesc free it all with one CoTaskMemFree.
        auto* block = static_cast<unsigned char*>(CoTaskMemAlloc(size));
        if (!block) return E_OUTOFMEMORY;
        // Zeroing starts cParamsOpt at 0 for the count below. It also leaves spare TYPEDESCs and
        // parameter defaults empty.
        std::memset(block, 0, size);
        auto* desc = reinterpret_cast<FUNCDESC*>(block);
        auto* params = reinterpret_cast<ELEMDESC*>(block + sizeof(FUNCDESC));
        auto* inner = reinterpret_cast<TYPEDESC*>(block + sizeof(FUNCDESC) + n * sizeof(ELEMDESC));
        desc->memid = m.dispid;
        desc->lprgelemdescParam = n ? params : nullptr;
        desc->funckind = FUNC_DISPATCH;
        // The invoke kind is copied straight from the member's kind value.
        desc->invkind = static_cast<INVOKEKIND>(static_cast<WORD>(m.kind));
        desc->callconv = CC_STDCALL;
        desc->cParams = static_cast<SHORT>(n);
        desc->oVft = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const com::DispParam& p = m.params[i];
            Describe(p.vt, params[i].tdesc, inner + 2 * i);
            USHORT flags = PARAMFLAG_FIN;
            // A by-reference parameter is reported as both in and out.
            if (p.vt & VT_BYREF) flags |= PARAMFLAG_FOUT;
            if (p.optional) {
                flags |= PARAMFLAG_FOPT;
                ++desc->cParamsOpt;
            }
            params[i].paramdesc.wParamFlags = flags;
        }
        // A member without a result (VT_EMPTY) is reported as returning VT_VOID.
        Describe(m.result == VT_EMPTY ? VARTYPE(VT_VOID) : m.result, desc->elemdescFunc.tdesc, inner + 2 * n);
        *ppFuncDesc = desc;
        return S_OK;
    }

    // Returns the member name, then parameter names up to the first unnamed one: parameters "a",
    // "", "c" give {name, "a"}. At most cMaxNames are returned. If a copy fails, the strings
    // already made are freed and the count stays 0.
    HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override
    {
        if (!rgBstrNames || !pcNames) return E_INVALIDARG;
        *pcNames = 0;
        const com::DispMember* m = Member(memid);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        std::vector<std::u16string_view> names{m->name};
        for (const com::DispParam& p : m->params) {
            if (p.name.empty()) break;
            names.push_back(p.name);
        }
        UINT count = 0;
        for (; count < names.size() && count < cMaxNames; ++count) {
            if (FAILED(CopyText(names[count], &rgBstrNames[count]))) {
                while (count) SysFreeString(rgBstrNames[--count]);
                return E_OUTOFMEMORY;
            }
        }
        *pcNames = count;
        return S_OK;
    }

    // An HREFTYPE here is an entry index in the library. defaultInterface was checked by MakeLib
    // to be below the interface count, so GetRefTypeInfo resolves it to that interface.
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override
    {
        if (!pRefType) return E_INVALIDARG;
        const com::TypeLibCoClass* c = CoClass();
        if (!c || index != 0) return TYPE_E_ELEMENTNOTFOUND;
        *pRefType = c->defaultInterface;
        return S_OK;
    }

    HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override
    {
        if (!pImplTypeFlags) return E_INVALIDARG;
        if (!CoClass() || index != 0) return TYPE_E_ELEMENTNOTFOUND;
        *pImplTypeFlags = IMPLTYPEFLAG_FDEFAULT;
        return S_OK;
    }

    // Name lookup runs over this interface's member table. A co-class has no table, so every name
    // is unknown.
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override
    {
        const com::TypeLibInterface* itf = Interface();
        if (!itf) return DISP_E_UNKNOWNNAME;
        return com::DispTableGetIDsOfNames(itf->members, IID_NULL, rgszNames, cNames, pMemId);
    }

    // The member table is run against pvInstance, which must be non-null. A co-class cannot be
    // invoked.
    HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        const com::TypeLibInterface* itf = Interface();
        if (!itf) return kWrongTypeKind;
        if (!pvInstance) return E_INVALIDARG;
        return com::DispTableInvoke(itf->members, pvInstance, memid, IID_NULL, wFlags, pDispParams, pVarResult,
                                    pExcepInfo, puArgErr);
    }

    // MEMBERID_NIL documents the entry itself through the library's numbering. Otherwise the
    // member's name is returned, with the help text from memberHelp at the same position; an
    // interface without memberHelp gives an empty doc string.
    HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override
    {
        if (memid == MEMBERID_NIL)
            return lib_->GetDocumentation(static_cast<INT>(index_), pBstrName, pBstrDocString, pdwHelpContext,
                                          pBstrHelpFile);
        const com::TypeLibInterface* itf = Interface();
        const com::DispMember* m = Member(memid);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        // Member found a member, which happens only for an interface, so itf is non-null here.
        // Since m points into itf->members, the pointer difference is the member's position.
        const std::size_t i = static_cast<std::size_t>(m - itf->members.data());
        const std::u16string_view help = i < itf->memberHelp.size() ? itf->memberHelp[i] : std::u16string_view();
        return TypeLib::Document(m->name, help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    }

    // Out-of-range references are rejected before the library is asked.
    HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo) return E_INVALIDARG;
        *ppTInfo = nullptr;
        if (hRefType >= lib_->Count()) return TYPE_E_ELEMENTNOTFOUND;
        return lib_->GetTypeInfo(hRefType, ppTInfo);
    }

    // The instance comes from CoCreateInstance with the co-class's CLSID in any context. This
    // means whatever server is registered for that CLSID, not this description, makes the object.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override
    {
        if (!ppvObj) return E_INVALIDARG;
        *ppvObj = nullptr;
        const com::TypeLibCoClass* c = CoClass();
        if (!c) return kWrongTypeKind;
        return CoCreateInstance(*c->clsid, pUnkOuter, CLSCTX_ALL, riid, ppvObj);
    }

    // Hands out an extra reference that the caller must release. The entry's own index is also
    // returned when asked for.
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override
    {
        if (!ppTLib) return E_INVALIDARG;
        *ppTLib = lib_.Get();
        lib_->AddRef();
        if (pIndex) *pIndex = index_;
        return S_OK;
    }

    void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { CoTaskMemFree(pTypeAttr); }
    void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override { CoTaskMemFree(pFuncDesc); }

private:
    // An interface exactly when index_ is below the interface count.
    const com::TypeLibInterface* Interface() const
    {
        const auto& itfs = lib_->Description().interfaces;
        return index_ < itfs.size() ? &itfs[index_] : nullptr;
    }
    const com::TypeLibCoClass* CoClass() const
    {
        const com::TypeLibDescription& d = lib_->Description();
        return index_ >= d.interfaces.size() ? &d.coclasses[index_ - d.interfaces.size()] : nullptr;
    }
    // The first member with the DISPID (a get before its put, as listed).
    const com::DispMember* Member(MEMBERID memid) const
    {
        const com::TypeLibInterface* itf = Interface();
        if (!itf) return nullptr;
        for (const com::DispMember& m : itf->members)
            if (m.dispid == memid) return &m;
        return nullptr;
    }
    // `inner` has room for two descriptions.
    static void Describe(VARTYPE vt, TYPEDESC& out, TYPEDESC* inner)
    {
        // Worked example: VT_BYREF|VT_ARRAY|VT_I4 gives out = VT_PTR pointing to inner[0] =
        // VT_SAFEARRAY, which points to inner[1] = VT_I4. Two slots are enough because the
        // by-reference flag is stripped once, and the array case uses one slot without recursing.
        if (vt & VT_BYREF) {
            out.vt = VT_PTR;
            out.lptdesc = inner;
            Describe(static_cast<VARTYPE>(vt & ~VT_BYREF), *inner, inner + 1);
        } else if (vt & VT_ARRAY) {
            out.vt = VT_SAFEARRAY;
            out.lptdesc = inner;
            inner->vt = static_cast<VARTYPE>(vt & VT_TYPEMASK);
        } else {
            out.vt = vt;
        }
    }

    // Holds the library for as long as this type information exists, and through the library its
    // module.
    ComPtr<TypeLib> lib_;
    UINT index_;
};

// Each call makes a new TypeInfo object; a failed allocation comes back as E_OUTOFMEMORY.
HRESULT TypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo)
{
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= Count()) return TYPE_E_ELEMENTNOTFOUND;
    try {
        *ppTInfo = TypeInfo::Make(this, index).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Checks the description before wrapping it. The libid must be present. Each interface needs an
// IID, and its memberHelp must be empty or have one entry per member. Each co-class needs a CLSID
// and a default interface that is a real interface index. After this, the methods above
// dereference and index without checking.
HRESULT MakeLib(const com::TypeLibDescription& d, ModuleHandle module, ITypeLib** pptlib)
{
    if (!pptlib) return E_POINTER;
    *pptlib = nullptr;
    if (!d.libid) return E_INVALIDARG;
    for (const com::TypeLibInterface& itf : d.interfaces)
        if (!itf.iid || (!itf.memberHelp.empty() && itf.memberHelp.size() != itf.members.size())) return E_INVALIDARG;
    for (const com::TypeLibCoClass& c : d.coclasses)
        if (!c.clsid || c.defaultInterface >= d.interfaces.size()) return E_INVALIDARG;
    try {
        *pptlib = TypeLib::Make(d, std::move(module)).Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ---- registry

LONG WriteString(const std::u16string& path, const char16_t* name, std::u16string_view value)
{
    // Writes under HKEY_CLASSES_ROOT; a null name sets the key's default value.
    return com::detail::WriteClassesRootString(path, name, value);
}

// A key that cannot be opened gives an empty list, and enumeration ends at the first index that
// fails.
std::vector<std::u16string> SubKeys(const std::u16string& path)
{
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

// True when the key can be opened for reading.
bool KeyExists(const std::u16string& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A key that is already missing counts as removed. Unregistering twice, or after a partial
// removal, therefore does not fail.
bool Gone(LONG rc) { return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND; }

// Major 1, minor 10 gives "TypeLib\{libid}\1.a", the same unpadded hex that FindRegistered parses
// back.
std::u16string VersionKey(REFGUID libid, WORD major, WORD minor)
{
    return u"TypeLib\\" + GuidToString(libid) + u"\\" + Hex(major) + u"." + Hex(minor);
}

// Only the 32- and 64-bit platforms have keys. For any other syskind, Register and Unregister
// return E_INVALIDARG.
const char16_t* PlatformKey(SYSKIND syskind)
{
    switch (syskind) {
    case SYS_WIN32:
        return u"win32";
    case SYS_WIN64:
        return u"win64";
    default:
        return nullptr;
    }
}

// Dispatch interfaces, plus interfaces marked OLE-automation or dual: the types that get Interface
// keys.
bool Dispatchable(const TYPEATTR& a)
{
    return a.typekind == TKIND_DISPATCH ||
           (a.typekind == TKIND_INTERFACE && (a.wTypeFlags & (TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL)));
}

// The interface identifiers a library registers under Interface\.
std::vector<IID> DispatchableInterfaces(ITypeLib* lib)
{
    std::vector<IID> iids;
    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* attr = nullptr;
        // An entry whose type information or attributes cannot be read is skipped rather than
        // failing the whole list.
        if (FAILED(lib->GetTypeInfo(i, &info)) || FAILED(info->GetTypeAttr(&attr))) continue;
        if (Dispatchable(*attr)) iids.push_back(attr->guid);
        info->ReleaseTypeAttr(attr);
    }
    return iids;
}

// Writes TypeLib\{libid}\<version>, with its lcid\platform value set to the path and its FLAGS and
// HELPDIR values. It then writes an Interface key for each dispatchable type, naming the PSOA
// marshaler and this library and version. Library keys go first, and a failure midway leaves the
// earlier keys in place.
HRESULT Register(ITypeLib* lib, std::u16string_view path, LPCOLESTR helpDir)
{
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);
    com::BStr name, doc;
    hr = lib->GetDocumentation(-1, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf(), nullptr, nullptr);
    if (FAILED(hr)) return hr;

    const std::u16string libid = GuidToString(a.guid);
    const std::u16string version = VersionKey(a.guid, a.wMajorVerNum, a.wMinorVerNum);
    std::u16string folder;
    // HELPDIR is the given help directory if there is one, else the folder of the path:
    // "/opt/app/lib.so" gives "/opt/app". A path with no slash gives an empty HELPDIR.
    if (helpDir && *helpDir) {
        folder = helpDir;
    } else {
        const std::size_t slash = path.find_last_of(u"/\\");
        folder = slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash));
    }
    const char16_t* platform = PlatformKey(a.syskind);
    if (!platform) return E_INVALIDARG;
    // The version key's default value is the doc string when there is one, else the library name.
    if (WriteString(version, nullptr, doc.Empty() ? name.View() : doc.View()) != ERROR_SUCCESS ||
        WriteString(version + u"\\" + Hex(a.lcid) + u"\\" + platform, nullptr, path) != ERROR_SUCCESS ||
        WriteString(version + u"\\FLAGS", nullptr, Decimal(a.wLibFlags)) != ERROR_SUCCESS ||
        WriteString(version + u"\\HELPDIR", nullptr, folder) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;

    const std::u16string marshaler = GuidToString(CLSID_PSOAInterface);
    // The Interface\...\TypeLib "Version" value uses the same hex text as the version key, such as
    // "1.a".
    const std::u16string versionText = Hex(a.wMajorVerNum) + u"." + Hex(a.wMinorVerNum);
    const UINT count = lib->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ComPtr<ITypeInfo> info;
        TYPEATTR* ta = nullptr;
        // Any type information that cannot be read stops registration and returns its error.
        if (FAILED(hr = lib->GetTypeInfo(i, &info)) || FAILED(hr = info->GetTypeAttr(&ta))) return hr;
        const bool dispatchable = Dispatchable(*ta);
        const IID iid = ta->guid;
        info->ReleaseTypeAttr(ta);
        if (!dispatchable) continue;
        com::BStr itfName;
        if (FAILED(hr = info->GetDocumentation(MEMBERID_NIL, itfName.ReleaseAndGetAddressOf(), nullptr, nullptr,
                                               nullptr)))
            return hr;
        const std::u16string key = u"Interface\\" + GuidToString(iid);
        if (WriteString(key, nullptr, itfName.View()) != ERROR_SUCCESS ||
            WriteString(key + u"\\ProxyStubClsid", nullptr, marshaler) != ERROR_SUCCESS ||
            WriteString(key + u"\\ProxyStubClsid32", nullptr, marshaler) != ERROR_SUCCESS ||
            WriteString(key + u"\\TypeLib", nullptr, libid) != ERROR_SUCCESS ||
            WriteString(key + u"\\TypeLib", u"Version", versionText) != ERROR_SUCCESS)
            return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
}

// The path recorded under the locale's platform key must be readable, or the result is
// TYPE_E_REGISTRYACCESS. Removal then runs from the Interface keys outward: platform key, then
// locale, then version, then library key, each removed once nothing else is left in it.
HRESULT Unregister(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind)
{
    const char16_t* platform = PlatformKey(syskind);
    if (!platform) return E_INVALIDARG;
    const std::u16string version = VersionKey(libid, major, minor);
    const std::u16string locale = version + u"\\" + Hex(lcid);
    std::u16string path;
    if (com::detail::ReadClassesRootString(locale + u"\\" + platform, &path) != ERROR_SUCCESS)
        return TYPE_E_REGISTRYACCESS;

    // The interfaces are known from the library itself; one that cannot be
    // loaded any more leaves its Interface keys, as on Windows.
    ComPtr<ITypeLib> lib;
    if (SUCCEEDED(LoadTypeLib(path.c_str(), &lib))) {
        const std::u16string ours = GuidToString(libid);
        // An Interface key is deleted only while its TypeLib value still names this libid. An
        // interface since registered by another library keeps its key.
        for (const IID& iid : DispatchableInterfaces(lib.Get())) {
            const std::u16string key = u"Interface\\" + GuidToString(iid);
            std::u16string owner;
            if (com::detail::ReadClassesRootString(key + u"\\TypeLib", &owner) != ERROR_SUCCESS) continue;
            const std::optional<GUID> g = GuidFromString(owner);
            if (g && *g == libid && !Gone(RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str())))
                return TYPE_E_REGISTRYACCESS;
        }
    }
    if (!Gone(RegDeleteTreeW(HKEY_CLASSES_ROOT, (locale + u"\\" + platform).c_str()))) return TYPE_E_REGISTRYACCESS;
    // The locale key goes only when no other platform remains under it.
    if (SubKeys(locale).empty() && !Gone(RegDeleteTreeW(HKEY_CLASSES_ROOT, locale.c_str())))
        return TYPE_E_REGISTRYACCESS;
    // The version goes when only its FLAGS and HELPDIR are left.
    bool otherLocales = false;
    for (const std::u16string& sub : SubKeys(version))
        if (!EqualNoCase16(sub, u"FLAGS") && !EqualNoCase16(sub, u"HELPDIR")) otherLocales = true;
    if (!otherLocales && !Gone(RegDeleteTreeW(HKEY_CLASSES_ROOT, version.c_str()))) return TYPE_E_REGISTRYACCESS;
    // The library key is removed only when it exists and holds no version at all.
    const std::u16string libKey = u"TypeLib\\" + GuidToString(libid);
    if (KeyExists(libKey) && SubKeys(libKey).empty() && !Gone(RegDeleteKeyW(HKEY_CLASSES_ROOT, libKey.c_str())))
        return TYPE_E_REGISTRYACCESS;
    return S_OK;
}

// Picks the version key with the same major and the highest minor not below the one asked for.
// Asking for 1.2 with 1.1, 1.3 and 1.a registered picks 1.a (10). Then it looks for a locale whose
// win32 value names a file.
HRESULT FindRegistered(REFGUID libid, WORD major, WORD minor, LCID lcid, std::u16string* path)
{
    const std::u16string libKey = u"TypeLib\\" + GuidToString(libid);
    std::optional<DWORD> best;
    std::u16string bestName;
    for (const std::u16string& sub : SubKeys(libKey)) {
        const std::size_t dot = sub.find(u'.');
        if (dot == std::u16string::npos) continue;
        const std::optional<DWORD> ma = ParseHex(std::u16string_view(sub).substr(0, dot));
        const std::optional<DWORD> mi = ParseHex(std::u16string_view(sub).substr(dot + 1));
        if (!ma || !mi || *ma != major || *mi < minor) continue;
        if (!best || *mi > *best) {
            best = *mi;
            bestName = sub;
        }
    }
    if (!best) return TYPE_E_LIBNOTREGISTERED;
    const std::u16string version = libKey + u"\\" + bestName;
    // Locales are tried in this order: the exact one, its primary language (the low 10 bits),
    // neutral "0", then every hex-named locale present. For example 0x809 tries "809", "9", "0",
    // and so on. An empty path counts as not found.
    std::vector<std::u16string> tries{Hex(lcid), Hex(lcid & 0x3FF), u"0"};
    for (const std::u16string& sub : SubKeys(version))
        if (ParseHex(sub)) tries.push_back(sub);
    for (const std::u16string& locale : tries)
        if (com::detail::ReadClassesRootString(version + u"\\" + locale + u"\\win32", path) == ERROR_SUCCESS &&
            !path->empty())
            return S_OK;
    return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

// Needs a library and a non-empty full path. A bad_alloc while building key strings becomes
// E_OUTOFMEMORY.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR fullPath, LPCOLESTR helpDir)
{
    if (!ptlib || !fullPath || !*fullPath) return E_INVALIDARG;
    try {
        return Register(ptlib, fullPath, helpDir);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnRegisterTypeLib(REFGUID libid, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind)
{
    try {
        return Unregister(libid, wVerMajor, wVerMinor, lcid, syskind);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Opens the file with dlopen, finds the description export through OwnLibrarySymbol, and calls it.
// The handle goes into a ModuleHandle right after dlopen. Every early return therefore closes it,
// and a built library closes it when its last holder goes.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** pptlib)
{
    if (!pptlib) return E_POINTER;
    *pptlib = nullptr;
    if (!file || !*file) return E_INVALIDARG;
    try {
        const std::string path = Utf16ToUtf8(file);
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return TYPE_E_CANTLOADLIBRARY;
        ModuleHandle module(handle, [](void* h) { dlclose(h); });
        void* symbol = com::OwnLibrarySymbol(handle, com::kTypeLibExportName);
        if (!symbol) return TYPE_E_CANTLOADLIBRARY;
        // The returned description is kept by reference, so it must stay valid while the module is
        // loaded.
        const com::TypeLibDescription* d = reinterpret_cast<com::TypeLibExport>(symbol)();
        if (!d) return TYPE_E_CANTLOADLIBRARY;
        return MakeLib(*d, std::move(module), pptlib);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Resolves the path through FindRegistered, loads it with LoadTypeLib, then checks that the file
// really holds the requested library.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib)
{
    if (!pptlib) return E_POINTER;
    *pptlib = nullptr;
    try {
        std::u16string path;
        HRESULT hr = FindRegistered(rguid, wVerMajor, wVerMinor, lcid, &path);
        if (FAILED(hr)) return hr;
        ComPtr<ITypeLib> lib;
        if (FAILED(hr = LoadTypeLib(path.c_str(), &lib))) return hr;
        // The registered path must hold the library asked for.
        TLIBATTR* attr = nullptr;
        if (FAILED(hr = lib->GetLibAttr(&attr))) return hr;
        // Only the libid and major version are compared; the minor may be higher, as
        // FindRegistered allows.
        const bool same = attr->guid == rguid && attr->wMajorVerNum == wVerMajor;
        lib->ReleaseTLibAttr(attr);
        if (!same) return TYPE_E_CANTLOADLIBRARY;
        *pptlib = lib.Detach();
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Forwards to the type information; a null one is E_INVALIDARG.
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid)
{
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr)
{
    if (!ptinfo) return E_INVALIDARG;
    return ptinfo->Invoke(_this, dispidMember, wFlags, pparams, pvarResult, pexcepinfo, puArgErr);
}

namespace com {

// dladdr finds the shared object that holds the description. RTLD_NOLOAD takes an extra reference
// only if that object is already loaded and never loads anything. When no handle is found, the
// module stays empty and nothing is pinned.
HRESULT CreateTypeLibFromDescription(const TypeLibDescription& description, ITypeLib** pptlib)
{
    // The library that holds the description stays loaded while its type
    // information lives, even when its own objects are gone.
    ModuleHandle module;
    Dl_info info{};
    if (dladdr(&description, &info) && info.dli_fname) {
        if (void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) {
            try {
                module = ModuleHandle(handle, [](void* h) { dlclose(h); });
            } catch (const std::bad_alloc&) {
                dlclose(handle);
                return E_OUTOFMEMORY;
            }
        }
    }
    return MakeLib(description, std::move(module), pptlib);
}

// Builds a fresh library on every call and looks up the entry by GUID. The local reference is
// dropped on return, while the returned type information keeps the library alive.
HRESULT GetTypeInfoOfDescription(const TypeLibDescription& description, REFGUID guid, ITypeInfo** ppTInfo)
{
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    ComPtr<ITypeLib> lib;
    const HRESULT hr = CreateTypeLibFromDescription(description, &lib);
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(guid, ppTInfo);
}

}  // namespace com
