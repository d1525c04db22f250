/*
 * Tests type libraries built from constant descriptions: CreateTypeLibFromDescription and
 * GetTypeInfoOfDescription turn kGaugeLib into ITypeLib and ITypeInfo, and Gauge serves IDispatch
 * from the same description through TypeInfoDispatchImpl. The fixture tests then load the
 * description exported by libtypelibmodule.so, register and unregister it, and look it up by id,
 * with comtest::TempRegistry prepared before each one. Entries list interfaces first and coclasses
 * after, and each DispMember becomes one function, so a property with a get and a put takes two.
 */
#include "platform/com/typelib.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

#include "platform/com/comobject.h"
#include "platform/com/tests/comtest.h"
#include "platform/win/text.h"

namespace {

using comtest::GetDefault;
using comtest::KeyExists;

// A dual interface served from its type information.
struct IGauge : IDispatch {
    static constexpr IID kIid{0x51A0C3E0, 0x0F1E, 0x4B7A, {0x9C, 0x2D, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5}};
    virtual HRESULT Scale(LONG factor, DOUBLE offset, DOUBLE* result) = 0;
    virtual HRESULT Swap(LONG* value) = 0;
    virtual HRESULT get_Level(LONG* level) = 0;
    virtual HRESULT put_Level(LONG level) = 0;

protected:
    ~IGauge() = default;
};

constexpr GUID kGaugeLibId{0x51A0C3E1, 0x0F1E, 0x4B7A, {0x9C, 0x2D, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5}};
constexpr CLSID kGaugeClass{0x51A0C3E2, 0x0F1E, 0x4B7A, {0x9C, 0x2D, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5}};

// Offset's third field makes it optional: its flags get PARAMFLAG_FOPT and cParamsOpt counts 1.
constexpr com::DispParam kScaleParams[] = {{u"Factor", VT_I4}, {u"Offset", VT_R8, true}};
// VT_BYREF makes Value an in-out pointer parameter, shown as VT_PTR to VT_I4.
constexpr com::DispParam kSwapParams[] = {{u"Value", VT_BYREF | VT_I4}};
// Entry order gives function indices 0 to 3; the get and the put of Level share member id 3.
constexpr com::DispMember kGaugeMembers[] = {
    com::DispMethod<&IGauge::Scale>(u"Scale", 1, kScaleParams),
    com::DispMethod<&IGauge::Swap>(u"Swap", 2, kSwapParams),
    com::DispPropertyGet<&IGauge::get_Level>(u"Level", 3),
    com::DispPropertyPut<&IGauge::put_Level>(u"Level", 3),
};
// One help string per member entry, in order; a shorter list makes the description invalid.
constexpr std::u16string_view kGaugeHelp[] = {u"Method Scale", u"Method Swap", u"Property Level", u"Property Level"};
constexpr com::TypeLibInterface kGaugeInterfaces[] = {
    {&IGauge::kIid, u"IGauge", u"IGauge interface", com::TypeLibInterface::kDual, kGaugeMembers, kGaugeHelp},
};
constexpr com::TypeLibCoClass kGaugeClasses[] = {{&kGaugeClass, u"Gauge", u"Gauge Class", 0, true}};
// Version 1.0 and locale 0x0409, both reported back by GetLibAttr.
constexpr com::TypeLibDescription kGaugeLib{&kGaugeLibId, u"GAUGELib", 1, 0, 0x0409, u"Gauge 1.0 Type Library",
                                            kGaugeInterfaces, kGaugeClasses};

class Gauge final
    : public com::ComObject<Gauge, com::TypeInfoDispatchImpl<IGauge, kGaugeLib>, com::Alias<IDispatch, IGauge>> {
public:
    HRESULT Scale(LONG factor, DOUBLE offset, DOUBLE* result) override
    {
        *result = level_ * factor + offset;
        return S_OK;
    }
    HRESULT Swap(LONG* value) override
    {
        // Exchanges the caller's value with Level, so the caller gets the old Level.
        std::swap(*value, level_);
        return S_OK;
    }
    HRESULT get_Level(LONG* level) override
    {
        *level = level_;
        return S_OK;
    }
    HRESULT put_Level(LONG level) override
    {
        // Through Invoke this becomes DISP_E_EXCEPTION, with E_INVALIDARG in EXCEPINFO.
        if (level < 0) return E_INVALIDARG;
        level_ = level;
        return S_OK;
    }

private:
    LONG level_ = 0;
};

// Takes ownership of s: copies its text, then frees it, so each BSTR a test receives is freed
// here.
std::u16string Text(BSTR s)
{
    std::u16string t(com::ViewOf(s));
    SysFreeString(s);
    return t;
}

ComPtr<ITypeInfo> GaugeInfo()
{
    ComPtr<ITypeInfo> info;
    // EXPECT rather than ASSERT, as this function returns a value; a failure yields null, which
    // each caller asserts against.
    EXPECT_EQ(com::GetTypeInfoOfDescription(kGaugeLib, IGauge::kIid, &info), S_OK);
    return info;
}

TEST(TypeLib, LibraryAnswersItsAttributesDocumentationAndEntries)
{
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(com::CreateTypeLibFromDescription(kGaugeLib, &lib), S_OK);
    // Two entries: index 0 is the interface, index 1 the coclass.
    EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kGaugeLibId);
    EXPECT_EQ(attr->lcid, 0x0409u);
    EXPECT_EQ(attr->syskind, SYS_WIN32);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    lib->ReleaseTLibAttr(attr);

    BSTR name = nullptr, doc = nullptr;
    // Index -1 documents the library itself.
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"GAUGELib");
    EXPECT_EQ(Text(doc), u"Gauge 1.0 Type Library");
    ASSERT_EQ(lib->GetDocumentation(1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"Gauge");
    EXPECT_EQ(Text(doc), u"Gauge Class");
    // Only indices 0 and 1 exist.
    EXPECT_EQ(lib->GetDocumentation(2, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

    TYPEKIND kind{};
    ASSERT_EQ(lib->GetTypeInfoType(0, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_DISPATCH);
    ASSERT_EQ(lib->GetTypeInfoType(1, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);

    ComPtr<ITypeInfo> info;
    // The library's own id names no type inside it.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(kGaugeLibId, &info), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetTypeInfo(2, &info), TYPE_E_ELEMENTNOTFOUND);

    char16_t probe[] = u"level";
    BOOL found = FALSE;
    ASSERT_EQ(lib->IsName(probe, 0, &found), S_OK);
    EXPECT_TRUE(found);
    // IsName matches without regard to case and rewrites the caller's buffer with the stored
    // spelling.
    EXPECT_EQ(std::u16string(probe), u"Level");
}

TEST(TypeLib, DescriptionsThatDoNotHoldTogetherAreRefused)
{
    static constexpr com::TypeLibCoClass kBadDefault[] = {{&kGaugeClass, u"Gauge", u"", 1, true}};
    static constexpr com::TypeLibDescription kBadClass{&kGaugeLibId, u"X", 1, 0, 0, u"", kGaugeInterfaces, kBadDefault};
    static constexpr std::u16string_view kShortHelp[] = {u"only one"};
    static constexpr com::TypeLibInterface kBadHelp[] = {{&IGauge::kIid, u"IGauge", u"", 0, kGaugeMembers, kShortHelp}};
    static constexpr com::TypeLibDescription kBadInterface{&kGaugeLibId, u"X", 1, 0, 0, u"", kBadHelp, {}};
    static constexpr com::TypeLibDescription kNoLibId{nullptr, u"X", 1, 0, 0, u"", kGaugeInterfaces, {}};
    // Each is refused whole: a coclass whose fourth field points past the one interface, four
    // members with one help string, and a null library id; lib stays null each time.
    for (const com::TypeLibDescription* d : {&kBadClass, &kBadInterface, &kNoLibId}) {
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(com::CreateTypeLibFromDescription(*d, &lib), E_INVALIDARG);
        EXPECT_FALSE(lib);
    }
}

TEST(TypeInfo, InterfaceIsTheDispatchViewWithOneFunctionPerEntry)
{
    ComPtr<ITypeInfo> info = GaugeInfo();
    ASSERT_TRUE(info);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IGauge::kIid);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // Four functions for four entries, since the get and the put of Level count separately.
    EXPECT_EQ(attr->cFuncs, 4);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
    info->ReleaseTypeAttr(attr);

    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &f), S_OK);
    EXPECT_EQ(f->memid, 1);
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    EXPECT_EQ(f->invkind, INVOKE_FUNC);
    // The DOUBLE* result is no parameter but the return type, which leaves Factor and Offset.
    ASSERT_EQ(f->cParams, 2);
    EXPECT_EQ(f->cParamsOpt, 1);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_I4);
    EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_R8);  // the [out, retval] parameter
    info->ReleaseFuncDesc(f);

    ASSERT_EQ(info->GetFuncDesc(1, &f), S_OK);
    ASSERT_EQ(f->cParams, 1);
    // A by-reference LONG is a pointer to VT_I4, marked in and out; Swap returns nothing.
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_PTR);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.lptdesc->vt, VT_I4);
    EXPECT_EQ(f->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_VOID);
    info->ReleaseFuncDesc(f);

    ASSERT_EQ(info->GetFuncDesc(3, &f), S_OK);
    EXPECT_EQ(f->memid, 3);
    EXPECT_EQ(f->invkind, INVOKE_PROPERTYPUT);
    info->ReleaseFuncDesc(f);
    // Index 4 is one past the last entry.
    EXPECT_EQ(info->GetFuncDesc(4, &f), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeInfo, NamesIdsAndDocumentation)
{
    ComPtr<ITypeInfo> info = GaugeInfo();
    ASSERT_TRUE(info);
    BSTR names[4] = {};
    UINT count = 0;
    // Member id 1 gives Scale, then its parameters; of the room for 4, one stays unused.
    ASSERT_EQ(info->GetNames(1, names, 4, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(Text(names[0]), u"Scale");
    EXPECT_EQ(Text(names[1]), u"Factor");
    EXPECT_EQ(Text(names[2]), u"Offset");
    ASSERT_EQ(info->GetNames(1, names, 1, &count), S_OK);  // bounded by the caller's room
    EXPECT_EQ(count, 1u);
    SysFreeString(names[0]);
    EXPECT_EQ(info->GetNames(99, names, 4, &count), TYPE_E_ELEMENTNOTFOUND);

    // Writable arrays, since LPOLESTR is not const.
    char16_t member[] = u"SCALE", param[] = u"offset", unknown[] = u"Nope";
    LPOLESTR query[] = {member, param};
    MEMBERID ids[2] = {};
    // Names match without regard to case; the first is the member, the rest its parameters.
    ASSERT_EQ(info->GetIDsOfNames(query, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 1);  // the parameter's position
    query[0] = unknown;
    EXPECT_EQ(info->GetIDsOfNames(query, 1, ids), DISP_E_UNKNOWNNAME);

    BSTR name = nullptr, doc = nullptr;
    // Member id 3 is shared by the get and the put, which carry the same help text.
    ASSERT_EQ(info->GetDocumentation(3, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"Level");
    EXPECT_EQ(Text(doc), u"Property Level");
    // MEMBERID_NIL documents the interface itself.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"IGauge");
    EXPECT_EQ(Text(doc), u"IGauge interface");

    ComPtr<ITypeLib> lib;
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
    // The interface is entry 0 of its library.
    EXPECT_EQ(index, 0u);
}

TEST(TypeInfo, CoClassLeadsToItsDefaultInterface)
{
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(com::GetTypeInfoOfDescription(kGaugeLib, kGaugeClass, &coclass), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    // One implemented interface, flagged below as the default.
    EXPECT_EQ(attr->cImplTypes, 1);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    coclass->ReleaseTypeAttr(attr);
    HREFTYPE ref = 0;
    INT flags = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &ref), S_OK);
    ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    ComPtr<ITypeInfo> itf;
    // The handle from GetRefTypeOfImplType resolves to IGauge's type information.
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &itf), S_OK);
    ASSERT_EQ(itf->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IGauge::kIid);
    itf->ReleaseTypeAttr(attr);
    EXPECT_EQ(coclass->GetRefTypeOfImplType(1, &ref), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeInfoDispatch, InvokeKeepsTheArgumentRules)
{
    ComPtr<Gauge> gauge = Gauge::Make();
    ComPtr<IDispatch> disp;
    ASSERT_EQ(gauge->QueryInterface(&disp), S_OK);
    UINT count = 0;
    ASSERT_EQ(disp->GetTypeInfoCount(&count), S_OK);
    // One type information, so index 1 is a bad index.
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(disp->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    ASSERT_EQ(disp->GetTypeInfo(0, 0, &info), S_OK);

    // Level = "7" (coerced), through the named DISPID_PROPERTYPUT.
    com::Variant seven;
    seven.vt = VT_BSTR;
    // Level receives this string as the LONG 7 after coercion.
    seven.bstrVal = SysAllocString(u"7");
    DISPID put = DISPID_PROPERTYPUT;
    // The one argument is named DISPID_PROPERTYPUT, the way a property put passes its value.
    DISPPARAMS putParams{&seven, &put, 1, 1};
    ASSERT_EQ(disp->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);

    // Scale(Offset:=0.5, 3): the named argument first in rgvarg.
    com::Variant args[2];
    args[0].vt = VT_R8;
    args[0].dblVal = 0.5;
    args[1].vt = VT_I4;
    args[1].lVal = 3;
    DISPID offsetId = 1;
    // rgvarg runs from the last argument, named ones ahead: args[0] is Offset, named by its
    // position 1, and args[1] is Factor 3; 7 * 3 + 0.5 = 21.5.
    DISPPARAMS scaleParams{args, &offsetId, 2, 1};
    com::Variant result;
    ASSERT_EQ(disp->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &scaleParams, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(result.dblVal, 21.5);

    // Swap writes back through the reference.
    LONG value = 40;
    com::Variant ref;
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &value;
    // No named arguments; the write goes through the reference, so value gets the old Level 7 and
    // Level becomes 40.
    DISPPARAMS swapParams{&ref, nullptr, 1, 0};
    ASSERT_EQ(disp->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &swapParams, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(value, 7);

    // A member's failure reaches the caller through EXCEPINFO.
    com::Variant negative;
    negative.vt = VT_I4;
    negative.lVal = -1;
    DISPPARAMS badPut{&negative, &put, 1, 1};
    EXCEPINFO excep{};
    EXPECT_EQ(disp->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &badPut, nullptr, &excep, nullptr),
              DISP_E_EXCEPTION);
    // The E_INVALIDARG from put_Level arrives in scode.
    EXPECT_EQ(excep.scode, E_INVALIDARG);

    com::Variant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"many");
    DISPPARAMS mismatch{&text, &put, 1, 1};
    UINT argErr = 99;
    // "many" cannot become a LONG.
    EXPECT_EQ(disp->Invoke(3, IID_NULL, 0, DISPATCH_PROPERTYPUT, &mismatch, nullptr, nullptr, &argErr),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(disp->Invoke(9, IID_NULL, 0, DISPATCH_METHOD, &swapParams, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    // riid must be IID_NULL.
    EXPECT_EQ(disp->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &scaleParams, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);

    char16_t name[] = u"level";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    // Matches without regard to case, as ITypeInfo does: "level" gives 3.
    ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 3);
}

// ---- loading and registration, with the description of libtypelibmodule.so

const std::u16string kModule = Utf8ToUtf16(TYX_MODULE_DIR "/libtypelibmodule.so");
// The same library id as kLibId in typelibmodule.cpp.
constexpr GUID kLabelLibId{0x7C1D4E11, 0x2B3A, 0x4D5C, {0x8E, 0x9F, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65}};
// Registry key forms of that library id and of ILabel's interface id.
const std::u16string kLabelLibKey = u"TypeLib\\{7C1D4E11-2B3A-4D5C-8E9F-102132435465}";
const std::u16string kLabelInterfaceKey = u"Interface\\{7C1D4E10-2B3A-4D5C-8E9F-102132435465}";

class TypeLibRegistry : public ::testing::Test {
protected:
    void SetUp() override { (void)comtest::TempRegistry::Dir(); }
};

TEST_F(TypeLibRegistry, LoadTypeLibReadsTheModulesDescription)
{
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(kModule.c_str(), &lib), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, kLabelLibId);
    lib->ReleaseTLibAttr(attr);
    // Type information keeps the module loaded after the library is gone.
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfo(0, &info), S_OK);
    lib.Reset();
    BSTR doc = nullptr;
    // Member id 1 of ILabel, whose help text comes from the module.
    ASSERT_EQ(info->GetDocumentation(1, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(doc), u"The text");

    const std::u16string missing = Utf8ToUtf16(TYX_MODULE_DIR "/libnosuchmodule.so");
    const std::u16string noExport = Utf8ToUtf16(TYX_MODULE_DIR "/libnoexports.so");
    // A missing module and one without the export both give TYPE_E_CANTLOADLIBRARY; an empty path
    // is an argument error.
    EXPECT_EQ(LoadTypeLib(missing.c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(noExport.c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(u"", &lib), E_INVALIDARG);
}

TEST_F(TypeLibRegistry, DescriptionKeepsItsModuleLoaded)
{
    const std::string path = TYX_MODULE_DIR "/libtypelibmodule.so";
    // RTLD_LOCAL keeps the module's symbols out of the global scope, so the export is looked up
    // through this handle only.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle);
    // The export returns a pointer to the module's description, which lives in the module's
    // memory.
    auto get = reinterpret_cast<com::TypeLibExport>(dlsym(handle, com::kTypeLibExportName));
    ASSERT_TRUE(get);
    ComPtr<ITypeLib> lib;
    // The library made from that description must hold the module itself, since the strings it
    // answers with live there.
    ASSERT_EQ(com::CreateTypeLibFromDescription(*get(), &lib), S_OK);
    dlclose(handle);  // the module's own user is gone
    BSTR name = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Text(name), u"LABELLib");
    lib.Reset();
    // RTLD_NOLOAD returns a handle only for a module still loaded, so null shows the last hold
    // went with lib.
    void* left = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(left, nullptr);  // unloaded with the last reference
    if (left) dlclose(left);
}

TEST_F(TypeLibRegistry, RegisterWritesTheKeysAndUnregisterRemovesOnlyItsOwn)
{
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(kModule.c_str(), &lib), S_OK);
    ASSERT_EQ(RegisterTypeLib(lib.Get(), kModule.c_str(), nullptr), S_OK);
    // 2.1 from kLabelLib's major and minor version; beneath it, 0\win32 is locale 0 and the
    // platform.
    const std::u16string version = kLabelLibKey + u"\\2.1";
    EXPECT_EQ(GetDefault(version), u"Label 2.1 Type Library");
    EXPECT_EQ(GetDefault(version + u"\\0\\win32"), kModule);
    EXPECT_EQ(GetDefault(version + u"\\FLAGS"), u"0");
    EXPECT_EQ(GetDefault(version + u"\\HELPDIR"), Utf8ToUtf16(TYX_MODULE_DIR));
    EXPECT_EQ(GetDefault(kLabelInterfaceKey), u"ILabel");
    EXPECT_EQ(GetDefault(kLabelInterfaceKey + u"\\ProxyStubClsid32"), u"{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(GetDefault(kLabelInterfaceKey + u"\\TypeLib"), u"{7C1D4E11-2B3A-4D5C-8E9F-102132435465}");
    // The Version value on the interface's TypeLib key repeats 2.1.
    EXPECT_EQ(GetDefault(kLabelInterfaceKey + u"\\TypeLib", u"Version"), u"2.1");

    // Found through the registry: a lower minor version asked for, any locale.
    ComPtr<ITypeLib> registered;
    // The major must match and the registered minor must be at least the one asked for; locale
    // 0x0407 still finds the locale-0 entry.
    ASSERT_EQ(LoadRegTypeLib(kLabelLibId, 2, 0, 0x0407, &registered), S_OK);
    EXPECT_EQ(LoadRegTypeLib(kLabelLibId, 2, 2, 0, &registered), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(kLabelLibId, 1, 0, 0, &registered), TYPE_E_LIBNOTREGISTERED);

    // An interface key another library has taken over stays.
    const std::u16string foreign = u"Interface\\{7C1D4E10-2B3A-4D5C-8E9F-102132435465}\\TypeLib";
    // Points the interface's TypeLib key at another library id, as if that library had claimed the
    // interface since.
    ASSERT_EQ(comtest::SetDefault(foreign, u"{00000000-0000-0000-0000-000000000001}"), ERROR_SUCCESS);
    ASSERT_EQ(UnRegisterTypeLib(kLabelLibId, 2, 1, 0, SYS_WIN32), S_OK);
    EXPECT_FALSE(KeyExists(kLabelLibKey));
    // The library key goes; the interface key, now another library's, stays.
    EXPECT_TRUE(KeyExists(kLabelInterfaceKey));
    // A second unregister finds nothing to remove.
    EXPECT_EQ(UnRegisterTypeLib(kLabelLibId, 2, 1, 0, SYS_WIN32), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(LoadRegTypeLib(kLabelLibId, 2, 1, 0, &registered), TYPE_E_LIBNOTREGISTERED);

    // Registered again, its own interface key goes with it.
    ASSERT_EQ(RegisterTypeLib(lib.Get(), kModule.c_str(), nullptr), S_OK);
    ASSERT_EQ(UnRegisterTypeLib(kLabelLibId, 2, 1, 0, SYS_WIN32), S_OK);
    EXPECT_FALSE(KeyExists(kLabelInterfaceKey));
}

TEST_F(TypeLibRegistry, RegisteredPathMustHoldTheLibraryAskedFor)
{
    // The registry names a module whose description is another library's.
    const std::u16string key = u"TypeLib\\{51A0C3E1-0F1E-4B7A-9C2D-60718293A4B5}\\1.0\\0\\win32";
    // Registers libtypelibmodule.so, which holds LABELLib, under GAUGELib's id and version 1.0.
    ASSERT_EQ(comtest::SetDefault(key, kModule), ERROR_SUCCESS);
    ComPtr<ITypeLib> lib;
    // The module loads but its library id is not kGaugeLibId, so the request fails and lib stays
    // null.
    EXPECT_EQ(LoadRegTypeLib(kGaugeLibId, 1, 0, 0, &lib), TYPE_E_CANTLOADLIBRARY);
    EXPECT_FALSE(lib);
}

}  // namespace
