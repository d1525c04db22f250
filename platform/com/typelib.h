// Type libraries and type information.
//
// A type library is a static description in the code of the module that
// implements its classes: the library's identity, its interfaces (each with
// the DispMember table of dispatch.h and a help string per member) and its
// co-classes.
//
//     constexpr std::u16string_view kShelfHelp[] = {u"Method Add", u"Property Name", u"Property Name"};
//     constexpr com::TypeLibInterface kShelfInterfaces[] = {
//         {&IID_IShelf, u"IShelf", u"The shelf", com::TypeLibInterface::kDual, kShelfMembers, kShelfHelp},
//     };
//     constexpr com::TypeLibCoClass kShelfClasses[] = {
//         {&CLSID_Shelf, u"Shelf", u"Shelf Class", 0, true},    // default interface: kShelfInterfaces[0]
//     };
//     constexpr com::TypeLibDescription kShelfLib{&LIBID_Shelf, u"SHELFLib", 1, 0, 0x0409,
//                                                 u"Shelf 1.0 Type Library", kShelfInterfaces, kShelfClasses};
//     TYX_TYPELIB_EXPORT(kShelfLib)        // lets LoadTypeLib(path of this module) find it
//
// A class then serves IDispatch from the type information with
// com::TypeInfoDispatchImpl<IShelf, kShelfLib> in place of DispatchImpl.
//
// Linux notes:
// - The type information is the dispatch view of each interface (TKIND_DISPATCH,
//   functions of kind FUNC_DISPATCH, an [out, retval] parameter shown as the
//   function's result); there is no vtable view, no type compiler, no VARDESC.
// - LoadTypeLib takes a shared library that exports TYX_TYPELIB_EXPORT's
//   function; the library stays loaded while any of its type information lives.
#pragma once

#include <span>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/oleauto.h"

// ---------------------------------------------------------------------------
// Structures of the type information

enum TYPEKIND : INT {
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
};

enum SYSKIND : INT { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };

enum FUNCKIND : INT { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };

enum INVOKEKIND : INT {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8
};

enum CALLCONV : INT { CC_FASTCALL = 0, CC_CDECL = 1, CC_MSCPASCAL = 2, CC_PASCAL = 2, CC_STDCALL = 4 };

inline constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

// TYPEATTR::wTypeFlags
inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// PARAMDESC::wParamFlags
inline constexpr USHORT PARAMFLAG_NONE = 0x0;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FLCID = 0x4;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
inline constexpr USHORT PARAMFLAG_FOPT = 0x10;

// GetImplTypeFlags
inline constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;

// TLIBATTR::wLibFlags
inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;
inline constexpr WORD LIBFLAG_FHASDISKIMAGE = 0x8;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY: the type pointed at
        HREFTYPE hreftype;  // VT_USERDEFINED
    };
    VARTYPE vt;
};

struct PARAMDESC {
    PVOID pparamdescex;  // default values: none here
    USHORT wParamFlags;
};

struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct ITypeLib : IUnknown {
    static constexpr IID kIid{0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
    // index -1: the library itself.
    virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                     BSTR* pBstrHelpFile) = 0;
    virtual HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

protected:
    ~ITypeLib() = default;
};
inline constexpr const IID& IID_ITypeLib = ITypeLib::kIid;

// A registry key of a type library cannot be read or written.
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);

// The class of the automation marshaler, the proxy of every dual interface.
inline constexpr CLSID CLSID_PSOAInterface{0x00020424, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// ---------------------------------------------------------------------------
// The Windows calls

// Writes HKEY_CLASSES_ROOT\TypeLib\{libid}\<major>.<minor> (default: the help
// string, else the name; <lcid>\win32: fullPath; FLAGS; HELPDIR: helpDir,
// else fullPath's folder) and Interface\{iid} for every dispatchable
// interface (default: its name; ProxyStubClsid32 and ProxyStubClsid: the
// automation marshaler; TypeLib: {libid} with Version). E_INVALIDARG for a
// null library or an empty path; TYPE_E_REGISTRYACCESS when a key cannot be
// written.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR fullPath, LPCOLESTR helpDir);
// Removes the library's version key and the Interface keys that name this
// library (those of another library stay); the library key goes with its
// last version. TYPE_E_REGISTRYACCESS when the version is not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
// The type library of a shared library that exports TYX_TYPELIB_EXPORT's
// function. TYPE_E_CANTLOADLIBRARY when the file cannot be loaded or has no
// such export.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** pptlib);
// Through the registry: the highest registered minor version not below
// wVerMinor of major wVerMajor, its path for lcid, else the primary language,
// else the neutral locale, else any; TYPE_E_LIBNOTREGISTERED when none.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);

// The Windows helpers for an IDispatch implemented over type information.
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid);
HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);

// ---------------------------------------------------------------------------
// Descriptions

namespace com {

struct TypeLibInterface {
    static constexpr WORD kDual = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    static constexpr WORD kDispatch = TYPEFLAG_FDISPATCHABLE;

    const IID* iid;
    std::u16string_view name;
    std::u16string_view helpString;
    WORD flags;  // kDual, kDispatch, plus further TYPEFLAG_ bits
    std::span<const DispMember> members;
    // One per member, in the order of `members`; may be empty.
    std::span<const std::u16string_view> memberHelp;
};

struct TypeLibCoClass {
    const CLSID* clsid;
    std::u16string_view name;
    std::u16string_view helpString;
    UINT defaultInterface;  // index into the library's interfaces
    bool creatable;
};

struct TypeLibDescription {
    const GUID* libid;
    std::u16string_view name;
    WORD major;
    WORD minor;
    LCID lcid;
    std::u16string_view helpString;
    std::span<const TypeLibInterface> interfaces;
    std::span<const TypeLibCoClass> coclasses;
    WORD libFlags = 0;
};

// The name of the C function (TypeLibExport) that LoadTypeLib looks for.
inline constexpr const char* kTypeLibExportName = "TyxTypeLibDescription";
using TypeLibExport = const TypeLibDescription* (*)();

// A library over a description of static storage; the module that holds it
// stays loaded while what is handed out lives. Type infos come first for
// the interfaces, then for the co-classes, each in the description's order.
// E_INVALIDARG for a description without a library identifier or with a
// co-class whose default interface is out of range.
HRESULT CreateTypeLibFromDescription(const TypeLibDescription& description, ITypeLib** pptlib);
// The type information of one interface or co-class of a description
// (TYPE_E_ELEMENTNOTFOUND for another GUID).
HRESULT GetTypeInfoOfDescription(const TypeLibDescription& description, REFGUID guid, ITypeInfo** ppTInfo);

// IDispatch for the interface I served from the type information of I in
// Lib: GetTypeInfoCount 1, GetTypeInfo, GetIDsOfNames and Invoke through it
// (DispGetIDsOfNames, DispInvoke). The class that derives from it implements
// IUnknown and I's own methods.
template <class I, const TypeLibDescription& Lib>
class TypeInfoDispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override
    {
        if (!pctinfo) return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        if (!ppTInfo) return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0) return DISP_E_BADINDEX;
        const HRESULT hr = Info();
        if (FAILED(hr)) return hr;
        return info_.CopyTo(ppTInfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override
    {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = Info();
        if (FAILED(hr)) return hr;
        return DispGetIDsOfNames(info_.Get(), rgszNames, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override
    {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = Info();
        if (FAILED(hr)) return hr;
        return DispInvoke(static_cast<I*>(this), info_.Get(), dispIdMember, wFlags, pDispParams, pVarResult,
                          pExcepInfo, puArgErr);
    }

protected:
    TypeInfoDispatchImpl() = default;
    ~TypeInfoDispatchImpl() = default;

private:
    // Made on first use; the object is called on one thread at a time.
    HRESULT Info()
    {
        if (info_) return S_OK;
        return GetTypeInfoOfDescription(Lib, IidOf<I>, &info_);
    }
    ComPtr<ITypeInfo> info_;
};

}  // namespace com

// Exports the description for LoadTypeLib, for a description at namespace
// scope of the module.
#define TYX_TYPELIB_EXPORT(description)                                                                    \
    extern "C" __attribute__((visibility("default"))) const ::com::TypeLibDescription* TyxTypeLibDescription() \
    {                                                                                                      \
        return &(description);                                                                             \
    }
