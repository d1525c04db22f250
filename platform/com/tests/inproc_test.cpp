// In-process servers through the registry: loading, creation by class and by
// ProgID, unloading, the failure results, and self-registration.
#include "platform/com/server.h"
#include "platform/com/tests/comtest.h"
#include "platform/com/tests/modules/testserver.h"
#include "platform/win/text.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using comtest::GetDefault;
using comtest::KeyExists;
using comtest::SetDefault;

// Test libraries from one module folder: a counter server, a library without server exports, a
// library of built-in classes, and a server that loads that class library.
const std::string kServerPath = TYX_MODULE_DIR "/libtestserver.so";
const std::string kNoExportsPath = TYX_MODULE_DIR "/libnoexports.so";
const std::string kClassLibPath = TYX_MODULE_DIR "/libclasslib.so";
const std::string kClassLibServerPath = TYX_MODULE_DIR "/libclasslibserver.so";

std::u16string Guid(REFCLSID clsid)
{
    return GuidToString(clsid);
}
std::u16string ClassKey(REFCLSID clsid)
{
    return u"CLSID\\" + Guid(clsid);
}

// With RTLD_NOLOAD, dlopen gives a handle only if the library is already in the process and never
// loads it; the dlclose drops the reference that this open added, so the check leaves the load
// count as it was.
bool Loaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

class InprocTest : public ::testing::Test {
protected:
    void SetUp() override { comtest::TempRegistry::Dir(); }
    // Deletes every key tree the test recorded, ignoring keys already gone, then frees unused
    // libraries so the next test starts with no server loaded by this one.
    void TearDown() override
    {
        for (const std::u16string& key : written_)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        CoFreeUnusedLibraries();
    }

    // CLSID\{...}\InprocServer32 = server, as an installer would write it.
    void RegisterByHand(REFCLSID clsid, const std::u16string& server)
    {
        ASSERT_EQ(ERROR_SUCCESS, SetDefault(ClassKey(clsid) + u"\\InprocServer32", server));
        written_.push_back(ClassKey(clsid));
    }
    void SetProgId(const std::u16string& progId, const std::u16string& clsidText)
    {
        ASSERT_EQ(ERROR_SUCCESS, SetDefault(progId + u"\\CLSID", clsidText));
        written_.push_back(progId);
    }
    // Records a key written some other way, so that TearDown removes it too.
    void Written(const std::u16string& key) { written_.push_back(key); }

private:
    std::vector<std::u16string> written_;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value: on failure it
// records the error and returns an empty pointer, which callers then test.
ComPtr<ITestCounter> NewCounter(REFCLSID clsid = CLSID_TestCounter)
{
    ComPtr<ITestCounter> counter;
    EXPECT_EQ(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<ITestCounter>, counter.ReleaseAndGetVoidAddressOf()));
    return counter;
}

LONG ModuleCountOf(ITestCounter* counter)
{
    // Starts at -1 so that a failed call cannot pass for a real count.
    LONG count = -1;
    EXPECT_EQ(S_OK, counter->ModuleCount(&count));
    return count;
}

TEST_F(InprocTest, CreatesByClassAndByProgId)
{
    RegisterByHand(CLSID_TestCounter, Utf8ToUtf16(kServerPath));
    SetProgId(kTestCounterProgId, Guid(CLSID_TestCounter));
    // The host program's own count, used below to show that objects of the loaded library leave it
    // unchanged.
    const LONG ours = com::ModuleCount().load();

    ComPtr<ITestCounter> first = NewCounter();
    ASSERT_TRUE(first);
    LONG total = 0;
    EXPECT_EQ(S_OK, first->Add(5, &total));
    EXPECT_EQ(5, total);

    CLSID clsid = CLSID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(kTestCounterProgId, &clsid));
    EXPECT_EQ(CLSID_TestCounter, clsid);
    clsid = CLSID_NULL;
    // CLSIDFromString also takes a ProgID and resolves it through the registry, as CLSIDFromProgID
    // does.
    ASSERT_EQ(S_OK, CLSIDFromString(kTestCounterProgId, &clsid));
    EXPECT_EQ(CLSID_TestCounter, clsid);
    ComPtr<ITestCounter> second = NewCounter(clsid);
    ASSERT_TRUE(second);
    EXPECT_EQ(S_OK, second->Add(2, &total));
    EXPECT_EQ(2, total); // an object of its own

    // The library counts its own objects; this program's count is untouched.
    EXPECT_EQ(2, ModuleCountOf(first.Get()));
    EXPECT_EQ(ours, com::ModuleCount().load());
    second = nullptr;
    EXPECT_EQ(1, ModuleCountOf(first.Get()));

    // The class object is the server's factory.
    ComPtr<IClassFactory> factory;
    // A class factory that has been handed out counts in the library as an object does, so the
    // count goes back to 2.
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(2, ModuleCountOf(first.Get()));
}

TEST_F(InprocTest, UnusedLibrariesAreFreedOnlyWhenTheyAgree)
{
    RegisterByHand(CLSID_TestCounter, Utf8ToUtf16(kServerPath));
    // Frees anything left unused first, so that the library this test loads starts out unloaded.
    CoFreeUnusedLibraries();
    ComPtr<ITestCounter> counter = NewCounter();
    ASSERT_TRUE(counter);
    ASSERT_TRUE(Loaded(kServerPath));

    CoFreeUnusedLibraries(); // an object lives
    EXPECT_TRUE(Loaded(kServerPath));
    LONG total = 0;
    EXPECT_EQ(S_OK, counter->Add(1, &total));

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.ReleaseAndGetVoidAddressOf()));
    // From here on, the lock alone must keep the library loaded once both the factory and the
    // counter are released.
    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    factory = nullptr;
    counter = nullptr;
    CoFreeUnusedLibraries(); // a lock is held
    EXPECT_TRUE(Loaded(kServerPath));
    // A new factory is fetched only to undo the lock; after that nothing counts in the library, so
    // it is freed.
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     factory.ReleaseAndGetVoidAddressOf()));
    ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    factory = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(kServerPath));

    // Loaded again when asked again; and freed when the last apartment of
    // the process closes.
    std::thread([] {
        ASSERT_EQ(S_OK, CoInitialize(nullptr));
        EXPECT_TRUE(NewCounter());
        EXPECT_TRUE(Loaded(kServerPath));
        CoUninitialize();
    }).join();
    EXPECT_FALSE(Loaded(kServerPath));
}

TEST_F(InprocTest, ALibraryOfBuiltInClassesOutlivesTheServerThatBroughtIt)
{
    RegisterByHand(CLSID_TestClassLibServer, Utf8ToUtf16(kClassLibServerPath));
    ComPtr<ITestCounter> server = NewCounter(CLSID_TestClassLibServer);
    ASSERT_TRUE(server);
    // Loading the server brought in the class library through its dependency, so the built-in
    // class below can be created.
    ASSERT_TRUE(Loaded(kClassLibPath));
    // An object of the class library, from the process table.
    ComPtr<ITestCounter> item = NewCounter(CLSID_TestBuiltIn);
    ASSERT_TRUE(item);

    // Releasing the only server object lets the next call free the server library, which closes
    // its handle to the class library.
    server = nullptr;
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(kClassLibServerPath));
    // No server counts the objects of built-in classes: their library stays.
    if (!Loaded(kClassLibPath)) {
        (void)item.Detach(); // its code is gone
        FAIL() << "the class library went while its object lives";
    }
    LONG total = 0;
    EXPECT_EQ(S_OK, item->Add(3, &total));
    EXPECT_EQ(3, total);
    // The class library's own copy of Counter counts only its own object, so the count is 1.
    EXPECT_EQ(1, ModuleCountOf(item.Get()));
}

TEST_F(InprocTest, TheProcessTableComesFirstAndAloneWhenAskedAlone)
{
    RegisterByHand(CLSID_TestCounter, Utf8ToUtf16(kServerPath));
    ComPtr<IUnknown> object;
    // The process-table calls never look in the registry: with only a registry entry they fail and
    // load nothing.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstanceFromProcessTable(CLSID_TestCounter, nullptr, IID_IUnknown,
                                                                    object.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoGetClassObjectFromProcessTable(CLSID_TestCounter, IID_IClassFactory,
                                                                    object.ReleaseAndGetVoidAddressOf()));
    EXPECT_FALSE(Loaded(kServerPath));

    // Puts a class under the same CLSID in the process table; CoCreateInstance must then prefer it
    // to the registered server, as the tag 9 and the still unloaded library show.
    const com::BuiltInClass local{CLSID_TestCounter, com::CreateClassFactory<comtest::Thing<9>>};
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     object.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(9, comtest::TagOf(object.Get()));
    ASSERT_EQ(S_OK, CoCreateInstanceFromProcessTable(CLSID_TestCounter, nullptr, IID_IUnknown,
                                                     object.ReleaseAndGetVoidAddressOf()));
    EXPECT_EQ(9, comtest::TagOf(object.Get()));
    EXPECT_FALSE(Loaded(kServerPath));
}

TEST_F(InprocTest, ServerPathsMayBeRelativeUseBackslashesOrNameVariables)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // Works from the parent of the module folder, so the registered path
    // .\folder\libtestserver.so, with its backslashes, resolves against the current directory.
    std::filesystem::current_path(std::filesystem::path(TYX_MODULE_DIR).parent_path());
    const std::u16string folder = Utf8ToUtf16(std::filesystem::path(TYX_MODULE_DIR).filename().string());
    RegisterByHand(CLSID_TestCounter, u".\\" + folder + u"\\libtestserver.so");
    EXPECT_TRUE(NewCounter());
    // Restores the working directory so that later tests do not run from elsewhere.
    std::filesystem::current_path(before);

    // REG_EXPAND_SZ takes %NAME% from the environment.
    setenv("TYX_COMTEST_MODULES", TYX_MODULE_DIR, 1);
    const std::u16string value = u"%TYX_COMTEST_MODULES%/libtestserver.so";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CLASSES_ROOT, (ClassKey(CLSID_TestCounter) + u"\\InprocServer32").c_str(), 0,
                            KEY_WRITE, &key));
    // Replaces the default value with an expandable string; the size is in bytes and includes the
    // terminating null.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))));
    RegCloseKey(key);
    // Lets go of the library loaded through the relative path, so that the creation below loads it
    // through the expanded value.
    CoFreeUnusedLibraries();
    EXPECT_TRUE(NewCounter());
}

TEST_F(InprocTest, FailureResults)
{
    const std::filesystem::path dir = comtest::TempRegistry::Dir();
    const std::filesystem::path text = dir / "not-a-library.so";
    // A plain text file with a .so name, which cannot be loaded as a library.
    std::ofstream(text) << "just text\n";

    // Each case gets a class of its own, differing only in the last byte, so no case sees another
    // case's keys.
    auto clsid = [](BYTE n) { return CLSID{0x6A0E7F00, 0x1111, 0x4222, {0x93, 0x33, 0, 0, 0, 0, 0, n}}; };
    constexpr IID kNobody{0x6A0E7FFF, 0x1111, 0x4222, {0x93, 0x33, 0, 0, 0, 0, 0, 0xFF}};
    // An outer object for the aggregation case, which the counter server must refuse.
    ComPtr<comtest::Thing<0>> outerObject = comtest::Thing<0>::Make();
    IUnknown* const anOuter = outerObject->GetUnknown();
    struct Case {
        const char* what;
        CLSID clsid;
        const char16_t* classValue; // default of the class key; null: no class key
        const char16_t* server;     // InprocServer32; null: no such key
        IUnknown* outer;
        const IID* iid;
        DWORD context;
        HRESULT expected;
    } cases[] = {
        {"unknown class", clsid(1), nullptr, nullptr, nullptr, &IID_IUnknown, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
        {"class without server", clsid(2), u"Nothing", nullptr, nullptr, &IID_IUnknown, CLSCTX_ALL,
         REGDB_E_CLASSNOTREG},
        {"empty server", clsid(3), nullptr, u"", nullptr, &IID_IUnknown, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
        {"missing library", clsid(4), nullptr, u"/nonexistent/libgone.so", nullptr, &IID_IUnknown, CLSCTX_ALL,
         CO_E_DLLNOTFOUND},
        {"not a library", clsid(5), nullptr, nullptr, nullptr, &IID_IUnknown, CLSCTX_ALL, CO_E_DLLNOTFOUND},
        {"missing export", clsid(6), nullptr, nullptr, nullptr, &IID_IUnknown, CLSCTX_ALL, CO_E_ERRORINDLL},
        {"class the server lacks", clsid(7), nullptr, nullptr, nullptr, &IID_IUnknown, CLSCTX_ALL,
         CLASS_E_CLASSNOTAVAILABLE},
        {"only out-of-process asked", CLSID_TestCounter, nullptr, nullptr, nullptr, &IID_IUnknown,
         CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGDB_E_CLASSNOTREG},
        {"aggregation", CLSID_TestCounter, nullptr, nullptr, anOuter, &IID_IUnknown, CLSCTX_ALL, CLASS_E_NOAGGREGATION},
        {"unknown interface", CLSID_TestCounter, nullptr, nullptr, nullptr, &kNobody, CLSCTX_ALL, E_NOINTERFACE},
    };
    // Cases 5 to 7 need paths known only at run time, so they are registered here and their table
    // entries leave server null; CLSID_TestCounter serves the last three cases.
    const std::u16string paths[] = {Utf8ToUtf16(text.string()), Utf8ToUtf16(kNoExportsPath), Utf8ToUtf16(kServerPath)};
    RegisterByHand(clsid(5), paths[0]);
    RegisterByHand(clsid(6), paths[1]);
    RegisterByHand(clsid(7), paths[2]);
    RegisterByHand(CLSID_TestCounter, paths[2]);
    for (const Case& c : cases) {
        if (c.classValue) {
            ASSERT_EQ(ERROR_SUCCESS, SetDefault(ClassKey(c.clsid), c.classValue));
            Written(ClassKey(c.clsid));
        }
        if (c.server) RegisterByHand(c.clsid, c.server);
        // A non-null sentinel, so the test sees that each failure also sets the out pointer to
        // null.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.expected, CoCreateInstance(c.clsid, c.outer, c.context, *c.iid, &p)) << c.what;
        EXPECT_EQ(nullptr, p) << c.what;
    }

    // Class strings.
    SetProgId(u"TyxTest.NotAGuid", u"{not a guid}");
    const CLSID victim = clsid(8);
    // Makes the class key itself look like a ProgID, with a CLSID subkey naming a class, so the
    // key path below is refused for its form and not for lack of a key.
    ASSERT_EQ(ERROR_SUCCESS, SetDefault(ClassKey(victim) + u"\\CLSID", Guid(victim)));
    Written(ClassKey(victim));
    const std::u16string pathAsProgId = ClassKey(victim); // "CLSID\{...}": a key path, no ProgID
    // The first text is one digit short in its last group, the second lacks the closing brace, and
    // the last holds a control character.
    struct StringCase {
        const char16_t* text;
        HRESULT fromString;
        HRESULT fromProgId;
    } strings[] = {
        {u"{6A0E7F00-1111-4222-9333-00000000000}", CO_E_CLASSSTRING, CO_E_CLASSSTRING},
        {u"{6A0E7F00-1111-4222-9333-000000000001", CO_E_CLASSSTRING, CO_E_CLASSSTRING},
        {u"TyxTest.Unknown", CO_E_CLASSSTRING, CO_E_CLASSSTRING},
        {u"TyxTest.NotAGuid", CO_E_CLASSSTRING, CO_E_CLASSSTRING},
        {pathAsProgId.c_str(), CO_E_CLASSSTRING, CO_E_CLASSSTRING},
        {u"TyxTest.\x01", CO_E_CLASSSTRING, CO_E_CLASSSTRING},
    };
    for (const StringCase& s : strings) {
        // Each call starts from a non-null class so that the test sees failure write CLSID_NULL.
        CLSID got = victim;
        EXPECT_EQ(s.fromString, CLSIDFromString(s.text, &got)) << Utf16ToUtf8(s.text);
        EXPECT_EQ(CLSID_NULL, got);
        got = victim;
        EXPECT_EQ(s.fromProgId, CLSIDFromProgID(s.text, &got)) << Utf16ToUtf8(s.text);
        EXPECT_EQ(CLSID_NULL, got);
    }
    // ProgIDFromCLSID must also null the out string when the class has no key.
    LPOLESTR progId = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(clsid(1), &progId));
    EXPECT_EQ(nullptr, progId);
}

using DllFunction = HRESULT (*)();

TEST_F(InprocTest, SelfRegistrationWritesAndRemovesTheClassKeys)
{
    // Recorded first, so TearDown removes whatever DllRegisterServer writes even if an assertion
    // ends the test early.
    Written(ClassKey(CLSID_TestCounter));
    Written(kTestCounterProgId);
    Written(kTestCounterViProgId);
    // Left over from an earlier registration: removed with the class key.
    ASSERT_EQ(ERROR_SUCCESS, SetDefault(ClassKey(CLSID_TestCounter) + u"\\Stale", u"old"));

    // Loads the server directly to call its registration exports, which creating an object never
    // calls.
    void* library = dlopen(kServerPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library);
    auto reg = reinterpret_cast<DllFunction>(dlsym(library, "DllRegisterServer"));
    auto unreg = reinterpret_cast<DllFunction>(dlsym(library, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(S_OK, reg());

    const std::u16string key = ClassKey(CLSID_TestCounter);
    const std::u16string guid = Guid(CLSID_TestCounter);
    // The library registers its own path in canonical form, so the expected value goes through
    // weakly_canonical.
    const std::u16string path = Utf8ToUtf16(std::filesystem::weakly_canonical(kServerPath).string());
    EXPECT_EQ(u"TyxTest Counter Class", GetDefault(key));
    EXPECT_EQ(path, GetDefault(key + u"\\InprocServer32"));
    EXPECT_EQ(u"Apartment", GetDefault(key + u"\\InprocServer32", u"ThreadingModel"));
    EXPECT_EQ(kTestCounterProgId, GetDefault(key + u"\\ProgID"));
    EXPECT_EQ(kTestCounterViProgId, GetDefault(key + u"\\VersionIndependentProgID"));
    EXPECT_FALSE(KeyExists(key + u"\\Stale"));
    // No Programmable subkey is written for this class.
    EXPECT_FALSE(KeyExists(key + u"\\Programmable"));
    EXPECT_EQ(u"TyxTest Counter Class", GetDefault(kTestCounterProgId));
    EXPECT_EQ(guid, GetDefault(std::u16string(kTestCounterProgId) + u"\\CLSID"));
    EXPECT_EQ(guid, GetDefault(std::u16string(kTestCounterViProgId) + u"\\CLSID"));
    // The version-independent ProgID points to the versioned one through CurVer.
    EXPECT_EQ(kTestCounterProgId, GetDefault(std::u16string(kTestCounterViProgId) + u"\\CurVer"));

    CLSID clsid = CLSID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromProgID(kTestCounterViProgId, &clsid));
    EXPECT_TRUE(NewCounter(clsid));
    LPOLESTR progId = nullptr;
    ASSERT_EQ(S_OK, ProgIDFromCLSID(CLSID_TestCounter, &progId));
    EXPECT_EQ(kTestCounterProgId, std::u16string(progId));
    // ProgIDFromCLSID allocates the string with the task allocator, so the caller frees it.
    CoTaskMemFree(progId);

    // A ProgID that another class has taken over since stays.
    const std::u16string other = u"{6A0E7F00-1111-4222-9333-0000000000AA}";
    // Points the version-independent ProgID at another class, so unregistering must leave it while
    // still removing the class key and the versioned ProgID.
    ASSERT_EQ(ERROR_SUCCESS, SetDefault(std::u16string(kTestCounterViProgId) + u"\\CLSID", other));
    ASSERT_EQ(S_OK, unreg());
    EXPECT_FALSE(KeyExists(key));
    EXPECT_FALSE(KeyExists(kTestCounterProgId));
    EXPECT_EQ(other, GetDefault(std::u16string(kTestCounterViProgId) + u"\\CLSID"));
    ComPtr<IUnknown> object;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown,
                                                    object.ReleaseAndGetVoidAddressOf()));
    // Unregistering again finds nothing and still succeeds.
    EXPECT_EQ(S_OK, unreg()); // nothing left to remove
    dlclose(library);
}

TEST_F(InprocTest, RegistrationRefusesUnusableNamesBeforeWriting)
{
    constexpr CLSID kClsid{0x6A0E7F00, 0x1111, 0x4222, {0x93, 0x33, 0, 0, 0, 0, 0, 0x20}};
    const com::ServerClass good{&kClsid, com::CreateClassFactory<comtest::Thing<1>>, u"Good", u"TyxTest.Good.1"};
    // The ProgID CLSID\Bad names a key inside the CLSID tree, so registration must refuse it.
    const com::ServerClass bad{&kClsid, com::CreateClassFactory<comtest::Thing<1>>, u"Bad", u"CLSID\\Bad"};
    const com::ServerClass classes[] = {good, bad};
    // Both calls fail, and the checks below show that nothing was written, not even for the good
    // class listed first: names and path are checked before any key is written.
    EXPECT_EQ(E_INVALIDARG, com::ServerRegister(classes, u"/lib/x.so"));
    EXPECT_EQ(E_INVALIDARG, com::ServerRegister(std::span(classes, 1), u""));
    EXPECT_FALSE(KeyExists(ClassKey(kClsid)));
    EXPECT_FALSE(KeyExists(u"TyxTest.Good.1"));

    void* p = reinterpret_cast<void*>(1);
    // A class that is missing from the table gives CLASS_E_CLASSNOTAVAILABLE and nulls the out
    // pointer; a null out pointer gives E_POINTER.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, com::ServerGetClassObject(classes, CLSID_TestCounter, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(E_POINTER, com::ServerGetClassObject(classes, kClsid, IID_IClassFactory, nullptr));
}

} // namespace
