// The built server library as its clients meet it: registered with
// tyxregsvr, its type library, and scripts run by tyxauto.
#include <gtest/gtest.h>
#include "platform/testing/special_files.h"
#include "platform/testing/test_data.h"

#include "Tools/VLTServerTools/tests/server_fixture.h"
#include "Tools/VLTServerTools/type_library.h"
#include "luminaire/tyx_file.h"
#include "platform/com/server.h"
#include "platform/com/typelib.h"
#include "platform/registry/registry.h"
#include "platform/win/shared_object.h"
#include "storage/compound_file_helpers.h"

namespace {

using servertest::Quote;
using servertest::RunTool;
using servertest::TempDir;
using servertest::ToolResult;

const std::string kModule = TYX_VLT_MODULE;
const std::string kRegSvr = TYX_TYXREGSVR_EXE;
const std::string kAuto = TYX_TYXAUTO_EXE;
const std::u16string kClassKey = u"CLSID\\{A672EAE0-5C10-428D-B179-3CEC78E5FCAF}";
const std::u16string kLibKey = u"TypeLib\\{29350D7C-95BE-406D-950E-11F098FC47CA}";
const std::u16string kInterfaceKey = u"Interface\\{3220AA2E-8992-4E59-8C0E-FEF65428716C}";

// Returns the default value of a key under HKEY_CLASSES_ROOT, or the value called name, as text.
// It returns "<no key>" when the key cannot be opened and "<no value>" when the query fails, so a
// failed EXPECT_EQ shows which of the two is absent.
std::u16string Read(const std::u16string& path, const char16_t* name = nullptr)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    char16_t buffer[1024] = {};
    // The size leaves out the last char16_t of the zeroed buffer. That slot stays zero, so
    // std::u16string(buffer) stops there even when the stored string has no terminator of its own.
    DWORD size = sizeof(buffer) - sizeof(char16_t), type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Any failed query gives "<no value>". That covers a key with no default value and a value
    // larger than the buffer. The "Programmable" entry below expects exactly that: the key must
    // exist but hold no default.
    return rc == ERROR_SUCCESS ? std::u16string(buffer) : u"<no value>";
}

// A key with no default value still counts as existing, because only the "<no key>" result from
// Read means absence.
bool Exists(const std::u16string& path)
{
    return Read(path) != u"<no key>";
}

// Creates the key and any missing parents under HKEY_CLASSES_ROOT, closes it at once and returns
// the Win32 code. A key that already exists is opened, so the call also succeeds then.
LONG Create(const std::u16string& path)
{
    HKEY key = nullptr;
    const LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    return rc;
}

// Registration must write every expected entry and rebuild the class key from scratch. Registering
// twice must also succeed. Unregistering must remove only the server's own keys and must succeed
// even when nothing is registered.
TEST(ServerModule, RegistrationWritesTheEntriesAndUnregistrationRemovesThem)
{
    // The tool is pointed at the registry this process reads, so the Read and Exists calls below
    // see what the child process wrote.
    const std::string& registry = servertest::ProcessRegistry();
    TempDir work;
    // What an earlier registration left, and a neighbour class.
    ASSERT_EQ(Create(kClassKey + u"\\Stale"), ERROR_SUCCESS);
    // An unrelated class under CLSID; it must outlive the unregistration, which is checked near
    // the end of this test.
    ASSERT_EQ(Create(u"CLSID\\{11111111-2222-3333-4444-555555555555}"), ERROR_SUCCESS);

    // RunTool takes the executable, its arguments, the registry folder and the working folder. The
    // tool's report goes to r.err, which must name DllRegisterServer.
    ToolResult r = RunTool(kRegSvr, {kModule}, registry, work.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("DllRegisterServer"), std::string::npos);
    const std::u16string module = Utf8ToUtf16(kModule);
    const std::u16string libId = u"{29350D7C-95BE-406D-950E-11F098FC47CA}";
    const std::u16string clsid = u"{A672EAE0-5C10-428D-B179-3CEC78E5FCAF}";
    const std::u16string name = u"Veltra TYXServerHelper Class";
    // Each row gives a key, the value name (null for the default value) and the expected text.
    const struct {
        std::u16string key;
        const char16_t* value;
        std::u16string expected;
    } entries[] = {
        {kClassKey, nullptr, name},
        {kClassKey + u"\\ProgID", nullptr, u"Veltra.TYXServerHelper.1"},
        {kClassKey + u"\\VersionIndependentProgID", nullptr, u"Veltra.TYXServerHelper"},
        {kClassKey + u"\\Programmable", nullptr, u"<no value>"},
        {kClassKey + u"\\InprocServer32", nullptr, module},
        {kClassKey + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
        {kClassKey + u"\\TypeLib", nullptr, libId},
        {u"Veltra.TYXServerHelper.1", nullptr, name},
        {u"Veltra.TYXServerHelper.1\\CLSID", nullptr, clsid},
        {u"Veltra.TYXServerHelper", nullptr, name},
        {u"Veltra.TYXServerHelper\\CLSID", nullptr, clsid},
        {u"Veltra.TYXServerHelper\\CurVer", nullptr, u"Veltra.TYXServerHelper.1"},
        {kLibKey + u"\\1.0", nullptr, u"VLTServerTools 1.0 Typbibliothek"},
        {kLibKey + u"\\1.0\\409\\win32", nullptr, module},
        {kLibKey + u"\\1.0\\FLAGS", nullptr, u"0"},
        {kLibKey + u"\\1.0\\HELPDIR", nullptr, module.substr(0, module.rfind(u'/'))},
        {kInterfaceKey, nullptr, u"ITYXServerHelper"},
        {kInterfaceKey + u"\\ProxyStubClsid32", nullptr, u"{00020424-0000-0000-C000-000000000046}"},
        {kInterfaceKey + u"\\TypeLib", nullptr, libId},
    };
    // The key is streamed with a failing row, because several rows share the same expected text.
    for (const auto& e : entries)
        EXPECT_EQ(Read(e.key, e.value), e.expected) << Utf16ToUtf8(e.key);
    // The Stale subkey created before registration is gone. This shows the class key was deleted
    // and written again rather than merged.
    EXPECT_FALSE(Exists(kClassKey + u"\\Stale"));  // the class key was written anew

    // Registered twice is the same; then unregistered.
    ASSERT_EQ(RunTool(kRegSvr, {kModule}, registry, work.Path()).exitCode, 0);
    // Unregistration takes "-u" here and "/u" below, so both spellings are exercised.
    r = RunTool(kRegSvr, {"-u", kModule}, registry, work.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // All five roots written by registration must be gone, including their ProgID keys.
    for (const std::u16string& gone : {kClassKey, std::u16string(u"Veltra.TYXServerHelper.1"),
                                       std::u16string(u"Veltra.TYXServerHelper"), kLibKey, kInterfaceKey})
        EXPECT_FALSE(Exists(gone)) << Utf16ToUtf8(gone);
    // The parent CLSID key and the neighbour class stay, so unregistration deletes only beneath
    // its own class key.
    EXPECT_TRUE(Exists(u"CLSID"));
    EXPECT_TRUE(Exists(u"CLSID\\{11111111-2222-3333-4444-555555555555}"));
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(RunTool(kRegSvr, {"/u", kModule}, registry, work.Path()).exitCode, 0);
}

// The table fixes the exit codes: 2 for a wrong command line and 3 for a file that cannot be
// loaded. It fixes 4 for a library without the server exports and 1 for a registration call that
// fails. Messages are matched as substrings.
TEST(ServerModule, RegSvrRefusesWhatIsNoServerAndReportsFailures)
{
    TempDir work;
    // The path of the shared object that holds luminaire::RegisterObjectClasses. It is a real
    // library that loads but, per the table, exports no DllRegisterServer.
    const std::string luminaireLib = Utf16ToUtf8(com::ModulePathOf(reinterpret_cast<const void*>(
        &luminaire::RegisterObjectClasses)));
    ASSERT_FALSE(luminaireLib.empty());
    // One empty regular file serves two cases: a file that is no library, and a registry path that
    // cannot be used as a folder.
    servertest::WriteFile(work.File("not-a-folder"), "");
    // Copies of the server cut short, as an interrupted copy leaves them:
    // loading one would kill the tool.
    const std::string whole = servertest::ReadFile(kModule);
    const std::string half = work.File("half/libVLTServerTools.so"), cut = work.File("cut/libVLTServerTools.so");
    std::filesystem::create_directories(work.File("half"));
    std::filesystem::create_directories(work.File("cut"));
    servertest::WriteFile(half, whole.substr(0, whole.size() / 2));
    // The second damaged copy keeps only the first 4096 bytes, the case the table calls cut after
    // its headers.
    servertest::WriteFile(cut, whole.substr(0, 4096));
    // A class hive that does not read.
    const std::string damaged = work.File("damaged");
    std::filesystem::create_directories(damaged);
    servertest::WriteFile(damaged + "/HKEY_CLASSES_ROOT.reg",
                          "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\A]\n\"v\"=dword:xyz\n");
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string registry;
        int exitCode;
        std::string message;
    } cases[] = {
        {"no arguments", {}, work.Path(), 2, "usage"},
        {"two libraries", {kModule, kModule}, work.Path(), 2, "one library"},
        {"missing file", {work.File("nothing.so")}, work.Path(), 3, "no such file"},
        {"a folder", {work.Path()}, work.Path(), 3, work.Path() + " is a folder, not a library"},
        {"not a library", {work.File("not-a-folder")}, work.Path(), 3, "cannot be loaded: not a shared library"},
        {"a library cut in half", {half}, work.Path(), 3, half + " cannot be loaded: cut short or damaged: "},
        {"a library cut after its headers", {cut}, work.Path(), 3, cut + " cannot be loaded: cut short or damaged: "},
        {"unregistering a library cut short", {"-u", half}, work.Path(), 3,
         half + " cannot be loaded (cut short or damaged: "},
        {"no server exports", {luminaireLib}, work.Path(), 4, "does not export DllRegisterServer"},
        {"registry not writable", {kModule}, work.File("not-a-folder"), 1, "failed: 0x80040201"},
        {"a damaged class hive", {kModule}, damaged, 1,
         "failed: 0x80040201 Unknown failure.\nHKEY_CLASSES_ROOT: the hive file is corrupt (" + damaged +
             "/HKEY_CLASSES_ROOT.reg:4: dword:"},
    };
    // Every case runs in the same working folder; only the registry folder varies.
    for (const auto& c : cases) {
        const ToolResult r = RunTool(kRegSvr, c.args, c.registry, work.Path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    }
}

// Only the server's entry points and the type library's description leave
// the library: none of the static parts' C++ names.
TEST(ServerModule, LibraryExportsOnlyItsEntryPoints)
{
    // SharedObjectExports reports failure as a non-empty string. The names must equal this list in
    // this exact order, so any extra exported symbol fails the test.
    std::vector<std::string> names;
    ASSERT_EQ(win::SharedObjectExports(kModule, names), "");
    EXPECT_EQ(names, (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                               "DllUnregisterServer", "TyxTypeLibDescription"}));
}

// Creates the key if needed and stores value as its REG_SZ default. The byte count includes the
// terminating zero, so "Stale.Thing" (11 characters) is written as 24 bytes.
LONG SetDefault(const std::u16string& path, const std::u16string& value)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc;
}

// The library is recorded by its normal path, and unregistered by it once
// the file is gone.
TEST(ServerModule, RegSvrRecordsTheNormalPathAndRemovesTheRegistrationsOfALibraryThatIsGone)
{
    // The library is registered through a path containing "./sub/..". It must be recorded by its
    // canonical path. After the file is deleted, unregistering by path must still find every key
    // naming it, whatever spelling those keys used.
    const std::string& registry = servertest::ProcessRegistry();
    TempDir work;
    // sub is created so that "./sub/.." is a path the filesystem can walk from the working folder.
    std::filesystem::create_directories(work.File("sub"));
    // weakly_canonical resolves the working folder the way the tool is expected to. The
    // exact-match checks on the message and registry values compare against this string.
    const std::string copy = std::filesystem::weakly_canonical(work.File("libVLTServerTools.so")).string();
    std::filesystem::copy_file(kModule, copy);
    ToolResult r = RunTool(kRegSvr, {"./sub/../libVLTServerTools.so"}, registry, work.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "tyxregsvr: DllRegisterServer in " + copy + " succeeded.\n");
    // Both the class's InprocServer32 and the type library's win32 entry hold the canonical path,
    // not the spelling given on the command line.
    EXPECT_EQ(Read(kClassKey + u"\\InprocServer32"), Utf8ToUtf16(copy));
    EXPECT_EQ(Read(kLibKey + u"\\1.0\\409\\win32"), Utf8ToUtf16(copy));
    // What an older registration recorded with "." in its path, and a
    // neighbour of another library.
    const std::u16string stale = u"CLSID\\{11111111-2222-3333-4444-0000000000AB}";
    // This older entry names the same file through "/./", so the tool must match paths after
    // normalising them. Its ProgID points back at the class, and both must be removed together.
    ASSERT_EQ(SetDefault(stale + u"\\InprocServer32", Utf8ToUtf16(work.Path() + "/./libVLTServerTools.so")),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDefault(stale + u"\\ProgID", u"Stale.Thing"), ERROR_SUCCESS);
    ASSERT_EQ(SetDefault(u"Stale.Thing\\CLSID", u"{11111111-2222-3333-4444-0000000000AB}"), ERROR_SUCCESS);
    const std::u16string neighbour = u"CLSID\\{11111111-2222-3333-4444-0000000000CD}";
    // A class naming a different library in the same folder; it must survive the removal.
    ASSERT_EQ(SetDefault(neighbour + u"\\InprocServer32", Utf8ToUtf16(work.File("libOther.so"))), ERROR_SUCCESS);

    // With the file deleted the tool cannot load it. It must unregister by searching the registry
    // for the path, and its message reports the count it removed.
    std::filesystem::remove(copy);
    r = RunTool(kRegSvr, {"-u", "sub/../libVLTServerTools.so"}, registry, work.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "tyxregsvr: " + copy + " does not exist; removed the 3 registrations that named it.\n");
    for (const std::u16string& gone : {kClassKey, std::u16string(u"Veltra.TYXServerHelper.1"),
                                       std::u16string(u"Veltra.TYXServerHelper"), kLibKey, kInterfaceKey, stale,
                                       std::u16string(u"Stale.Thing")})
        EXPECT_FALSE(Exists(gone)) << Utf16ToUtf8(gone);
    // The neighbour is deleted by hand at the end, because the process registry is shared with the
    // other tests.
    EXPECT_TRUE(Exists(neighbour));

    // Nothing left to remove: said so, and a failure.
    r = RunTool(kRegSvr, {"-u", copy}, registry, work.Path());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "tyxregsvr: " + copy + " does not exist, and nothing is registered from that path\n");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, neighbour.c_str());
}

// The type library is loaded straight from the built module. The checks cover the library, the
// dual interface with its dispatch IDs, names and parameters, and the creatable class.
TEST(ServerModule, TypeLibraryDescribesTheHelper)
{
    (void)servertest::ProcessRegistry();
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLib(Utf8ToUtf16(kModule).c_str(), &lib), S_OK);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, LIBID_VLTSERVERTOOLSLib);
    // The locale 0x0409 matches the "409" subkey written at registration.
    EXPECT_EQ(attr->lcid, 0x0409u);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    lib->ReleaseTLibAttr(attr);
    com::BStr name, doc;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(name.View(), u"VLTSERVERTOOLSLib");
    EXPECT_EQ(doc.View(), u"VLTServerTools 1.0 Typbibliothek");

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_ITYXServerHelper, &info), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&ta), S_OK);
    // There are 16 function descriptions for the 15 names below. Product is the one property, and
    // function index 15 is checked further down as its put.
    EXPECT_EQ(ta->cFuncs, 16);
    EXPECT_EQ(ta->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION), TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
    info->ReleaseTypeAttr(ta);
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf(),
                                     nullptr, nullptr),
              S_OK);
    EXPECT_EQ(doc.View(), u"ITYXServerHelper-Schnittstelle");

    const std::u16string members[] = {u"CreateTYXFromDatabase", u"CreateFromFile", u"CreateProduct",
                                      u"CreateDataItem", u"CreateLightEmittingObj", u"CreatePhotometricObj",
                                      u"CreateLampData", u"AddDataItem", u"AddLightEmittingObj",
                                      u"AddEmergencyLightEmittingObj", u"AddPhotometricObj", u"AddLampData",
                                      u"LoadPhotometricObjFromFile", u"SaveTYX", u"Product"};
    // Dispatch IDs run 1 to 15 in the order of members, so members[id - 1] is the name expected
    // for each ID. The name is copied into a mutable string because GetIDsOfNames takes non-const
    // LPOLESTR.
    for (DISPID id = 1; id <= 15; ++id) {
        std::u16string member = members[id - 1];
        LPOLESTR names[] = {member.data()};
        MEMBERID found = 0;
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &found), S_OK) << id;
        EXPECT_EQ(found, id);
        ASSERT_EQ(info->GetDocumentation(id, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf(), nullptr,
                                         nullptr),
                  S_OK);
        EXPECT_EQ(name.View(), member);
        // Every method is documented as "Methode " followed by its name; the Product property, ID
        // 15, has its own text.
        EXPECT_EQ(doc.View(), id == 15 ? u"Eigenschaft Product" : u"Methode " + member);
    }

    // The parameters of the first method, and the Product put.
    FUNCDESC* f = nullptr;
    // Function index 0 is CreateTYXFromDatabase. Its five parameters match the scripts' calls:
    // connection string, article number and three strings. It returns an IDispatch.
    ASSERT_EQ(info->GetFuncDesc(0, &f), S_OK);
    ASSERT_EQ(f->cParams, 5);
    const VARTYPE types[] = {VT_BSTR, VT_I4, VT_BSTR, VT_BSTR, VT_BSTR};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f->lprgelemdescParam[i].tdesc.vt, types[i]) << i;
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_DISPATCH);
    info->ReleaseFuncDesc(f);
    BSTR paramNames[8] = {};
    UINT count = 0;
    // GetNames returns the member's own name followed by its parameter names. So 6 means the name
    // plus five parameters, and paramNames[5] is the last parameter.
    ASSERT_EQ(info->GetNames(1, paramNames, 8, &count), S_OK);
    ASSERT_EQ(count, 6u);
    // Attach takes ownership of paramNames[5]; the other five strings are freed by hand on the
    // next line.
    EXPECT_EQ(com::BStr::Attach(paramNames[5]).View(), u"bstrModelPath");
    for (UINT i = 0; i < 5; ++i) SysFreeString(paramNames[i]);
    ASSERT_EQ(info->GetFuncDesc(15, &f), S_OK);
    EXPECT_EQ(f->invkind, INVOKE_PROPERTYPUT);
    ASSERT_EQ(f->cParams, 1);
    EXPECT_EQ(f->lprgelemdescParam[0].tdesc.vt, VT_DISPATCH);
    info->ReleaseFuncDesc(f);

    ComPtr<ITypeInfo> coclass;
    // The coclass must carry TYPEFLAG_FCANCREATE and the same name text as the registration's
    // class key.
    ASSERT_EQ(lib->GetTypeInfoOfGuid(CLSID_TYXServerHelper, &coclass), S_OK);
    ASSERT_EQ(coclass->GetTypeAttr(&ta), S_OK);
    EXPECT_TRUE(ta->wTypeFlags & TYPEFLAG_FCANCREATE);
    coclass->ReleaseTypeAttr(ta);
    ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, name.ReleaseAndGetAddressOf(), doc.ReleaseAndGetAddressOf(),
                                        nullptr, nullptr),
              S_OK);
    EXPECT_EQ(name.View(), u"TYXServerHelper");
    EXPECT_EQ(doc.View(), u"Veltra TYXServerHelper Class");
}

// ---- end to end: a registry of its own per test, the tools as a client runs them

class EndToEnd : public ::testing::Test {
protected:
    // The process registry serves the database layer of this test process. The server itself is
    // registered into registry_, a fresh folder per test, which the tools are then run against.
    void SetUp() override
    {
        (void)servertest::ProcessRegistry();  // for the database layer of this process
        luminaire::RegisterObjectClasses();
        const ToolResult r = RunTool(kRegSvr, {kModule}, registry_.Path(), work_.Path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Writes the script to script.tyxa in the working folder, runs tyxauto on it and deletes it
    // again. Errors therefore name script.tyxa with a line number, and the working folder is left
    // as it was.
    ToolResult Script(const std::string& text)
    {
        const std::string path = work_.File("script.tyxa");
        servertest::WriteFile(path, text);
        ToolResult r = RunTool(kAuto, {"--script", path}, registry_.Path(), work_.Path());
        std::filesystem::remove(path);
        return r;
    }

    // Stores a Product whose Manufacturer is "Stored" as row 42 of a new database file. getTyx is
    // passed to MakeDatabase as the stored query's text. The missing-stored-query case below
    // passes it empty and expects the query not to be found.
    std::string StoredProductDatabase(const std::string& name, const std::u16string& getTyx)
    {
        auto product = servertest::CreateObject<IProduct>(CLSID_Product);
        EXPECT_EQ(product->put_Manufacturer(com::BStr(u"Stored").Get()), S_OK);
        const std::string path = work_.File(name);
        servertest::MakeDatabase(path, {"42, " + servertest::StorageBlob(product.Get())}, getTyx);
        return path;
    }

    // Separate from the process registry, so every end-to-end test starts from a registry holding
    // only the server's registration.
    TempDir registry_;
    TempDir work_;
};

// Statements without an object prefix, such as "call AddDataItem", are run on the helper created
// first. The Add calls take the objects the helper made just before them.
TEST_F(EndToEnd, ScriptBuildsAProductPieceByPieceAndSavesIt)
{
    const std::string ldt = tyx::testing::TestData("ldt/symmetry_to_c0c180.ldt");
    const std::string file = work_.File("built.tyx");
    const ToolResult r = Script("# a product with one data item and two light-emitting objects\n"
                                "create h = Veltra.TYXServerHelper\n"
                                "set p = CreateProduct\n"
                                "p.put_Manufacturer \"Acme\"\n"
                                "get p.Manufacturer\n"
                                "set d = CreateDataItem\n"
                                "call AddDataItem\n"
                                "set l = CreateLightEmittingObj\n"
                                "call AddLightEmittingObj\n"
                                "set lamp = CreateLampData\n"
                                "put lamp.NoLamps = 2\n"
                                "call AddLampData\n"
                                "set ph = h.CreatePhotometricObj\n"
                                "call LoadPhotometricObjFromFile " + Quote(ldt) + "\n"
                                "call AddPhotometricObj\n"
                                "set e = CreateLightEmittingObj\n"
                                "call AddEmergencyLightEmittingObj\n"
                                "call SaveTYX " + Quote(file) + "\n"
                                "print \"saved\", 1, 2.5, true\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // r.out holds the value printed by "get" and the "print" line. The print line joins its
    // arguments with single spaces.
    EXPECT_EQ(r.out, "Acme\nsaved 1 2.5 true\n");

    luminaire::ProductModel model;
    // Reading the saved file back checks that every piece added by the script reached the file.
    ASSERT_EQ(luminaire::LoadTyxFile(Utf8ToUtf16(file), model), S_OK);
    EXPECT_EQ(model.manufacturer, u"Acme");
    ASSERT_EQ(model.dataItems.size(), 1u);
    const luminaire::DataItemModel& item = model.dataItems[0];
    ASSERT_EQ(item.lightEmitting.size(), 1u);
    EXPECT_EQ(item.emergency.size(), 1u);
    const luminaire::LightEmittingObjModel& leo = item.lightEmitting[0];
    ASSERT_EQ(leo.lampData.size(), 1u);
    EXPECT_EQ(leo.lampData[0].noLamps, 2);
    ASSERT_TRUE(leo.photometric);
    EXPECT_FALSE(leo.photometric->intensities.empty());
    // The loaded photometry keeps the symmetry read from the source file, checked here as 2.
    EXPECT_EQ(leo.photometric->symmetry, 2);
}

TEST_F(EndToEnd, CommandLineCallsOneMember)
{
    // A ProgID and a member name on the command line run that one member, and an object result is
    // printed as "<object>".
    ToolResult r = RunTool(kAuto, {"Veltra.TYXServerHelper", "CreateProduct"}, registry_.Path(), work_.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "<object>\n");
    // A new helper holds none of the objects AddLampData needs. The message names each missing one
    // and the member that makes it.
    r = RunTool(kAuto, {"Veltra.TYXServerHelper", "AddLampData"}, registry_.Path(), work_.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "tyxauto: AddLampData failed: 0x80070057 The parameter is incorrect.\n"
                     "AddLampData needs the helper's light-emitting object and lamp data; it holds no light-emitting "
                     "object yet (CreateLightEmittingObj makes one) and no lamp data yet (CreateLampData makes one)\n");
}

// A script saved by an editor that writes a UTF-8 byte-order mark runs as
// any other.
TEST_F(EndToEnd, ScriptWithAByteOrderMarkRuns)
{
    // The three leading bytes are the UTF-8 byte-order mark. The non-ASCII text must also reach
    // the output unchanged.
    const ToolResult r = Script("\xEF\xBB\xBF" "create h = Veltra.TYXServerHelper\nset p = CreateProduct\n"
                                "print \"Größe\"\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Größe\n");
}

// A class hive that does not read is named, with its line, in place of a
// ProgID said to be unregistered.
TEST_F(EndToEnd, DamagedClassHiveIsNamed)
{
    const std::string hive = registry_.File("HKEY_CLASSES_ROOT.reg");
    const std::string before = servertest::ReadFile(hive);
    // A key whose dword value does not parse is appended to this test's class hive.
    servertest::WriteFile(hive, before + "[HKEY_CLASSES_ROOT\\Broken]\n\"v\"=dword:xyz\n");
    const ToolResult r = Script("create h = Veltra.TYXServerHelper\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot create Veltra.TYXServerHelper: 0x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nHKEY_CLASSES_ROOT: the hive file is corrupt (" + hive + ":"), std::string::npos) << r.err;
    // The corrupt hive must be reported as such, not disguised as an unknown ProgID.
    EXPECT_EQ(r.err.find("is not a registered ProgID"), std::string::npos) << r.err;
    // A failed create must leave the hive file byte for byte as it was.
    EXPECT_EQ(servertest::ReadFile(hive), before + "[HKEY_CLASSES_ROOT\\Broken]\n\"v\"=dword:xyz\n");
}

TEST_F(EndToEnd, ScriptSavesAProductFromTheDatabase)
{
    // Article 42 matches the row written by StoredProductDatabase.
    const std::string db = StoredProductDatabase("products.db", u"SELECT Data FROM Products WHERE ArticleID = ?");
    const std::string file = work_.File("from-db.tyx");
    const ToolResult r =
        Script("create h = Veltra.TYXServerHelper\n"
               "set p = CreateTYXFromDatabase " + Quote(Utf16ToUtf8(servertest::ConnectionString(db))) +
               ", 42, \"\", \"\", \"\"\n"
               "get p.Manufacturer\n"
               "put Product = $p\n"
               "call SaveTYX " + Quote(file) + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Stored\n");
    luminaire::ProductModel model;
    ASSERT_EQ(luminaire::LoadTyxFile(Utf8ToUtf16(file), model), S_OK);
    EXPECT_EQ(model.manufacturer, u"Stored");
}

TEST_F(EndToEnd, BadInputFailsClearlyAndWritesNothing)
{
    // Each database covers one failure of the stored query. One has no query, one loses its table,
    // one has a query that never ends, and two return values that are no stored product. "? IS NOT
    // NULL" still consumes the article parameter those queries are given.
    const std::string withQuery = StoredProductDatabase("with-query.db", u"SELECT Data FROM Products WHERE ArticleID = ?");
    const std::string withoutQuery = StoredProductDatabase("without-query.db", u"");
    const std::string dropped = StoredProductDatabase("dropped.db", u"SELECT Data FROM Products WHERE ArticleID = ?");
    const char16_t endlessQuery[] =
        u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c WHERE ? IS NOT NULL";
    const std::string endless = StoredProductDatabase("endless.db", endlessQuery);
    const std::string notStored =
        StoredProductDatabase("not-stored.db", u"SELECT 'a note' WHERE ? IS NOT NULL");
    const std::string noCompound =
        StoredProductDatabase("no-compound.db", u"SELECT x'0102030405' WHERE ? IS NOT NULL");
    {
        // The block closes the database before the tool opens it. Dropping Products makes the
        // stored query fail with "no such table".
        CDatabaseBase database;
        ASSERT_EQ(database.OpenDatabaseFile(Utf8ToUtf16(dropped).c_str(), 0), S_OK);
        ASSERT_EQ(servertest::ExecSql(database, u"DROP TABLE Products"), S_OK);
    }
    auto fromDb = [](const std::string& path, const std::string& article) {
        return "set p = CreateTYXFromDatabase " + Quote(Utf16ToUtf8(servertest::ConnectionString(path))) + ", " +
               article + ", \"\", \"\", \"\"\n";
    };
    // The save writes into work_, so a case that got this far by mistake would add out.tyx and
    // fail the check on work_.Names().
    const std::string save = "put Product = $p\ncall SaveTYX " + Quote(work_.File("out.tyx")) + "\n";
    const std::string head = "create h = Veltra.TYXServerHelper\n";

    // Files that are no TYX files, and damaged photometry.
    const TempDir inputs;
    const std::string text = inputs.File("notes.txt"), empty = inputs.File("empty.tyx"),
                      ldt = inputs.File("lamp.ldt"), xml = inputs.File("product.xml"),
                      ciphered = inputs.File("ciphered.tyx"), folder = inputs.File("folder.tyx"),
                      missing = inputs.File("missing.tyx"), damagedLdt = inputs.File("damaged.ldt"),
                      brokenXml = inputs.File("broken.xml"), damagedXml = inputs.File("damaged.xml"),
                      longLdt = inputs.File("long.ldt");
    servertest::WriteFile(text, "a note\n");
    servertest::WriteFile(empty, "");
    std::filesystem::copy_file(tyx::testing::TestData("ldt/symmetry_to_c0c180.ldt"), ldt);
    servertest::WriteFile(xml, "<?xml version=\"1.0\"?>\n<Product version=\"1.0\"/>\n");
    {
        ComPtr<IStorage> root;
        // An encrypted compound file with a Product stream. The root and stream are released when
        // the block ends, before the tool reads the file.
        ASSERT_EQ(CreateEncryptedCompoundFile(Utf8ToUtf16(ciphered).c_str(), u"Geheim", root.ReleaseAndGetAddressOf()),
                  S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(root->CreateStream(u"Product", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                     stream.ReleaseAndGetAddressOf()),
                  S_OK);
    }
    std::filesystem::create_directories(folder);
    servertest::WriteFile(damagedLdt, "Acme\n1\ntwo\n");
    {
        // A real file whose luminaire name (line 9) is one character longer than a text may be.
        std::string bytes = servertest::ReadFile(tyx::testing::TestData("ldt/symmetry_to_c0c180.ldt"));
        std::size_t at = 0;
        for (int line = 1; line < 9; ++line) at = bytes.find('\n', at) + 1;
        // The line is replaced up to its '\r' or '\n', so the line break itself is kept.
        bytes.replace(at, bytes.find_first_of("\r\n", at) - at, std::string(65536, 'x'));
        servertest::WriteFile(longLdt, bytes);
    }
    servertest::WriteFile(brokenXml, "<?xml version=\"1.0\"?>\n<PhotometricObj version=\"1.0\">\n<Symmetry>\n"
                                     "</PhotometricObj>\n");
    servertest::WriteFile(damagedXml, "<?xml version=\"1.0\"?>\n<PhotometricObj version=\"1.0\">\n"
                                      "\t<Symmetry>2</Symmetry>\n\t<DeltaG>wide</DeltaG>\n</PhotometricObj>\n");
    auto fromFile = [&](const std::string& path) { return head + "set p = CreateFromFile " + Quote(path) + "\n"; };
    auto photometry = [&](const std::string& path) {
        return head + "set ph = CreatePhotometricObj\ncall LoadPhotometricObjFromFile " + Quote(path) + "\n";
    };
    // Several non-compound inputs share this first line; the second line tells them apart.
    const std::string notTyx = "CreateFromFile failed: 0x80030050 Already exists.\n";
    const struct {
        const char* what;
        std::string script;
        int exitCode;
        std::string message;
    } cases[] = {
        {"a text file", fromFile(text), 1, notTyx + text + " is not a TYX file (a TYX file is a compound file)\n"},
        {"an empty file", fromFile(empty), 1, notTyx + empty + " is empty, not a TYX file\n"},
        {"an Eulumdat file", fromFile(ldt), 1, notTyx + ldt + " is not a TYX file: it is an Eulumdat file"},
        {"an XML file", fromFile(xml), 1, notTyx + xml + " is not a TYX file: it holds XML"},
        {"a ciphered file", fromFile(ciphered), 1,
         notTyx + ciphered + " is not a TYX file the server can read: it looks ciphered with a password\n"},
        {"a folder", fromFile(folder), 1,
         "CreateFromFile failed: 0x80030005 Access Denied.\n" + folder + " is a folder, not a TYX file\n"},
        {"a missing file", fromFile(missing), 1,
         "CreateFromFile failed: 0x80030002 Could not be found.\n" + missing + ": no such file\n"},
        {"a missing folder", fromFile(inputs.File("gone/x.tyx")), 1,
         "\n" + inputs.File("gone/x.tyx") + ": no such file; its folder " + inputs.File("gone") + " does not exist\n"},
        {"no file name", head + "call CreateFromFile \"\"\n", 1,
         "CreateFromFile failed: 0x80070057 The parameter is incorrect.\nCreateFromFile: bstrFilename is empty\n"},
        {"a damaged Eulumdat file", photometry(damagedLdt), 1,
         "LoadPhotometricObjFromFile failed: 0x8007000D The data is invalid.\n" + damagedLdt +
             ", line 3: that line of the Eulumdat file is missing or does not read\n"},
        {"XML that is not well-formed", photometry(brokenXml), 1,
         "LoadPhotometricObjFromFile failed: 0xC00CE558 The XML document is not well-formed or not valid.\n" +
             brokenXml + ", line 4: the file is not well-formed XML\n"},
        {"XML with a value that does not read", photometry(damagedXml), 1,
         "LoadPhotometricObjFromFile failed: 0x8007000D The data is invalid.\n" + damagedXml +
             ", line 4: a value of the XML file does not read\n"},
        {"a product's damaged Eulumdat file",
         head + "set p = CreateProduct\np.LoadFromFile " + Quote(damagedLdt) + "\n", 1,
         "p.LoadFromFile failed: 0x8007000D The data is invalid.\n" + damagedLdt +
             ", line 3: that line of the Eulumdat file is missing or does not read\n"},
        {"a product's Eulumdat file with a text too long",
         head + "set p = CreateProduct\np.LoadFromFile " + Quote(longLdt) + "\n", 1,
         "p.LoadFromFile failed: 0x8007000D The data is invalid.\n" + longLdt +
             ", line 9: the luminaire name is longer than 65535 characters, the most the objects take\n"},
        {"an add without its objects", head + "set d = CreateDataItem\ncall AddLightEmittingObj\n", 1,
         "AddLightEmittingObj failed: 0x80070057 The parameter is incorrect.\nAddLightEmittingObj needs the "
         "helper's data item and light-emitting object; it holds no light-emitting object yet "
         "(CreateLightEmittingObj makes one)\n"},
        {"a save into a missing folder", head + "set p = CreateProduct\ncall SaveTYX " +
                                              Quote(inputs.File("gone/out.tyx")) + "\n",
         1, "\n" + inputs.File("gone/out.tyx") + " cannot be written: its folder " + inputs.File("gone") +
                " does not exist\n"},
        {"a member that refuses its one argument", head + "set p = CreateProduct\nput p.Type = 9\n", 1,
         "p.Type failed: 0x80070057 The parameter is incorrect.\np.Type does not take the value of its argument, 9\n"},
        {"unknown ProgID", "create h = Veltra.NoSuchThing\n", 1, "cannot create Veltra.NoSuchThing: 0x800401F3"},
        {"unknown member", head + "call NoSuchMember\n", 1, "NoSuchMember: no such member: 0x80020006"},
        {"wrong argument type", head + fromDb(withQuery, "\"forty-two\"") + save, 1,
         "CreateTYXFromDatabase failed: 0x80020005"},
        {"missing database file", head + fromDb(work_.File("missing.db"), "42") + save, 1,
         "CreateTYXFromDatabase failed: 0x80070002 The system cannot find the file specified.\nthe database file " +
             work_.File("missing.db") + ": no such file\n"},
        {"a connection string without a file",
         head + "set p = CreateTYXFromDatabase \"Provider=x;\", 42, \"\", \"\", \"\"\n", 1,
         "\nbstrConnectionString names no database file (Data Source=...)\n"},
        {"no row for the article", head + fromDb(withQuery, "7") + save, 1,
         "CreateTYXFromDatabase failed: 0x80070490 Element not found.\n" + withQuery +
             ": the stored query Get_TYX gives no row for the article 7\n"},
        {"missing stored query", head + fromDb(withoutQuery, "42") + save, 1,
         "CreateTYXFromDatabase failed: 0x800A0CC1 Item cannot be found in the collection corresponding to the "
         "requested name or ordinal.\n" +
             withoutQuery + ": the database has no stored query Get_Product3, Get_Product2 or Get_Product\n"},
        {"invalid SQL", head + fromDb(dropped, "42") + save, 1,
         "CreateTYXFromDatabase failed: 0x80040E14 One or more errors occurred during processing of command.\n" +
             dropped + ": the statement \"SELECT Data FROM Products WHERE ArticleID = ?\" cannot be run: no such "
                       "table: Products (the stored query Get_TYX)\n"},
        {"a stored value that is text", head + fromDb(notStored, "42") + save, 1,
         "\n" + notStored + ": the value the stored query Get_TYX gives for the article 42 is not a stored product: "
                            "it is no binary value\n"},
        {"a stored value that is no compound file", head + fromDb(noCompound, "42") + save, 1,
         "\n" + noCompound + ": the value the stored query Get_TYX gives for the article 42 is not a stored "
                             "product: it is no compound file\n"},
        {"a stored query without end", head + fromDb(endless, "42") + save, 1,
         "\n" + endless + ": the statement \"" +
             Utf16ToUtf8(endlessQuery) + "\" gives more than 1000000 rows, the most one statement may read (the stored query Get_TYX)\n"},
        {"unquoted text", head + "set p = CreateProduct\n" + save + "call SaveTYX out.tyx\n", 2,
         "script.tyxa:5: 'out.tyx' is no value"},
        {"unset variable", head + "put Product = $q\n", 2, "script.tyxa:2: variable 'q' is not set"},
        {"no object yet", "call CreateProduct\n", 2, "script.tyxa:1: no object"},
        {"unclosed text", head + "call SaveTYX \"out.tyx\n", 2, "script.tyxa:2: a text is not closed"},
        {"too many arguments", head + "call SaveTYX 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n", 2,
         "script.tyxa:2: more than 16 arguments"},
        {"line too long", head + "print \"" + std::string(5000, 'x') + "\"\n", 2, "script.tyxa:2: the line is longer"},
        {"integer out of range", head + "call SaveTYX 99999999999\n", 2, "script.tyxa:2: the integer"},
    };
    // Each failing script must leave the working folder as it found it: nothing written, and the
    // script file removed by Script.
    const std::vector<std::string> before = work_.Names();
    for (const auto& c : cases) {
        const ToolResult r = Script(c.script);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(work_.Names(), before) << c.what;
    }

    // A script that is a folder runs nothing and fails.
    const ToolResult r = RunTool(kAuto, {"--script", folder}, registry_.Path(), work_.Path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, folder + ": cannot be read: a folder, not a script\n");

    // Nor does a FIFO named as the script hold it.
    const std::string fifo = folder + ".fifo";
    // Opening a FIFO for reading blocks until a writer opens it, so the tool has to refuse it by
    // its type. The check passes only when the child run by RunInChild returns 0.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(tyx::testing::RunInChild([&] {
                  const ToolResult f = RunTool(kAuto, {"--script", fifo}, registry_.Path(), work_.Path());
                  return f.exitCode == 2 && f.err == fifo + ": cannot be read: not a file\n" ? 0 : 1;
              }),
              0);
    ::unlink(fifo.c_str());
}

}  // namespace
