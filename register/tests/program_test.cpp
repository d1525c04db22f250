// register run as a user runs it: a copy of the program in a folder with its
// register.ini, an empty registry store of its own, and the entries checked
// through tyxreg's export and the Reg* calls.
#include "platform/registry/registry.h"
#include "platform/win/guid.h"
#include "platform/win/errors.h"
#include "platform/win/text.h"
#include "register/tests/fixture.h"

namespace {

// Every tyxreg export starts with this header, and every file given to tyxreg import needs it. The
// expected texts below are built on it, and Import puts it in front of its .reg text.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Each test gets two folders. One, "Plug ins", holds a copy of the program and its register.ini.
// The other is a registry store named by TYX_REGISTRY_DIR, which both the program and this
// process's Reg* calls use.
class Register : public TempFolder {
protected:
    void SetUp() override
    {
        TempFolder::SetUp();
        // The blank in the folder name puts a blank in every resolved path. This is what makes the
        // Executable values come out quoted in ExecutablePlugIn.
        folder_ = Root() + "/Plug ins";
        program_ = folder_ + "/register";
        std::filesystem::create_directories(folder_);
        // The program reads the register.ini beside the running program, so the copy in folder_ is
        // what lets each test's Ini() reach it.
        std::filesystem::copy_file(TYX_REGISTER_EXE, program_);
        // The store folder is not created here. UnregisteringWhatIsNotRegistered checks that it
        // still does not exist after an unregistration that changes nothing.
        store_ = Root() + "/store";
        ::setenv("TYX_REGISTRY_DIR", store_.c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("TYX_REGISTRY_DIR");
        // The base TearDown removes the whole temporary folder, including the store, so no test
        // sees another test's registry.
        TempFolder::TearDown();
    }

    // Replaces register.ini beside the copied program, so a test can run the program again with a
    // new description.
    void Ini(std::string_view text) { WriteFile(folder_ + "/register.ini", text); }
    // The trailing underscore is needed because a member function cannot share the class's name.
    // No arguments means a registration; "-u" or "/u" means an unregistration.
    RunResult Register_(const std::vector<std::string>& args = {}) { return Run(program_, args); }
    // The raw hive file is read so that tests can check byte for byte that a refused run changed
    // nothing.
    std::string Hive() const { return ReadFile(store_ + "/HKEY_CLASSES_ROOT.reg"); }

    // tyxreg's export of a key, with the folder of the program and the
    // classes named in `classes` replaced by their names.
    std::string Export(const std::string& key, const std::vector<std::pair<std::string, std::string>>& classes = {})
    {
        // A failed export is recorded as a test failure, but its output is still returned, so the
        // comparison that follows also shows what went wrong.
        const RunResult r = Run(TYX_TYXREG_EXE, {"export", key});
        EXPECT_EQ(r.code, 0) << r.err;
        std::string text = r.out;
        std::vector<std::pair<std::string, std::string>> names = classes;
        names.emplace_back(folder_, "<DIR>");
        for (const auto& [from, to] : names) {
            // After each replacement the search moves past the inserted text, so a replacement
            // that contains `from` is not found again. The empty check matters because find("")
            // matches at every position, so an empty class string would loop forever.
            for (std::size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
                text.replace(at, from.size(), to);
        }
        return text;
    }

    // The default value of a key of HKEY_CLASSES_ROOT; "<missing>" when the key is.
    static std::string Default(const std::string& key)
    {
        // The buffer holds 1024 UTF-16 units. The size is passed in bytes (2048), so a default
        // value that does not fit also fails and reads as "<missing>".
        char16_t data[1024] = {};
        LONG size = sizeof data;
        const std::u16string name = Utf8ToUtf16(key);
        // A failure for any reason reads as "<missing>", so a test cannot tell a missing key from
        // an unreadable value.
        if (RegQueryValueW(HKEY_CLASSES_ROOT, name.c_str(), data, &size) != ERROR_SUCCESS) return "<missing>";
        return Utf16ToUtf8(data);
    }

    static bool KeyExists(const std::string& key)
    {
        HKEY h = nullptr;
        const std::u16string name = Utf8ToUtf16(key);
        // The key is opened for reading only to learn that it exists, then closed at once so no
        // handle is left open.
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
        RegCloseKey(h);
        return true;
    }

    // Overwrites a default value directly, to set up states the program must cope with. The length
    // is given in bytes, without the terminating null.
    static void SetDefault(const std::string& key, const std::string& value)
    {
        const std::u16string name = Utf8ToUtf16(key), data = Utf8ToUtf16(value);
        // The ASSERT leaves only this helper on failure; gtest still marks the test failed, but
        // the test goes on.
        ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, name.c_str(), REG_SZ, data.c_str(),
                               static_cast<DWORD>(data.size() * sizeof(char16_t))),
                  ERROR_SUCCESS);
    }

    // Puts registrations into the store before a test starts, as another program's installer
    // would, by running tyxreg import on a .reg file.
    void Import(const std::string& regText)
    {
        const std::string file = Root() + "/import.reg";
        WriteFile(file, kHeader + regText);
        const RunResult r = Run(TYX_TYXREG_EXE, {"import", file});
        // A failed import stops only this helper, so the caller's next check fails against an
        // incomplete store.
        ASSERT_EQ(r.code, 0) << r.err;
    }

    std::string folder_, program_, store_;
};

const char kHtmlIni[] = "[Common]\n"
                        "Manufacturer=Kest\n"
                        "TimeStamp=2007031A\n"
                        "PlugInType=2\n"
                        "[HTML]\n"
                        "Protocol=file:\n"
                        "Default=index.htm\n"
                        "3=pages/three.htm\n"
                        "1=http://example.org/kest\n"
                        "[Pictures]\n"
                        "Default=pictures\n"
                        "[LVK]\n"
                        "1=lvk/a.lvk\n"
                        "2=/opt/shared/b.lvk\n"
                        "[XSL]\n"
                        "Protocol=file:\n"
                        "Default=xsl/sheet.xsl\n"
                        "[Executable]\n"
                        "Default=ignored.exe\n";

// Builds the expected export of the plug-in's class key, in the sorted order tyxreg writes. An
// empty treatAs leaves out both TreatAs and AutoTreatAs, as for executable plug-ins.
// InprocServer32 is the copied program, because no other program path is set.
std::string ClassKeys(const std::string& treatAs)
{
    std::string text = "[HKEY_CLASSES_ROOT\\CLSID\\<CLASS>]\n"
                       "@=\"<PROGID>\"\n\n";
    if (!treatAs.empty())
        text += "[HKEY_CLASSES_ROOT\\CLSID\\<CLASS>\\AutoTreatAs]\n"
                "@=\"" + treatAs + "\"\n\n";
    text += "[HKEY_CLASSES_ROOT\\CLSID\\<CLASS>\\InprocServer32]\n"
            "@=\"<DIR>/register\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\<CLASS>\\ProgID]\n"
            "@=\"<PROGID>\"\n\n"
            "[HKEY_CLASSES_ROOT\\CLSID\\<CLASS>\\Programmable]\n\n";
    if (!treatAs.empty())
        text += "[HKEY_CLASSES_ROOT\\CLSID\\<CLASS>\\TreatAs]\n"
                "@=\"" + treatAs + "\"\n\n";
    text += "[HKEY_CLASSES_ROOT\\CLSID\\<CLASS>\\VersionIndependentProgID]\n"
            "@=\"<PROGID>\"\n\n";
    return text;
}

// Uses the same scan as Export but has no guard for an empty `from`, so callers must pass a
// non-empty search text.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Follows an HTML plug-in through registration, unregistration, a second unregistration that
// changes nothing, and registration again.
TEST_F(Register, HtmlPlugInThenUnregistration)
{
    Ini(kHtmlIni);
    RunResult r = Register_();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string progId = "Veltra20.PlugIn:Kest";
    // The class is made by the program, so the test cannot know it in advance. It is read back,
    // must parse, and must match the canonical string form.
    const std::string clsid = Default(progId + "\\CLSID");
    const auto parsed = GuidFromString(std::string_view(clsid));
    ASSERT_TRUE(parsed) << clsid;
    EXPECT_EQ(GuidToStringA(*parsed), clsid);
    EXPECT_NE(r.out.find("registered " + progId), std::string::npos) << r.out;

    // The TreatAs class is kHtmlHostClass. All five Directories subkeys are written, even the
    // empty DBName and Macros keys.
    const std::string expected = kHeader + "[HKEY_CLASSES_ROOT]\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n" +
                                 ClassKeys("{0CE1B925-A92E-11D2-A1DE-0060086E6D73}") +
                                 "[HKEY_CLASSES_ROOT\\<PROGID>]\n"
                                 "\"EditFlags\"=hex:00,00,01,00\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\CLSID]\n"
                                 "@=\"<CLASS>\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories]\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\DBName]\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\LVK]\n"
                                 "\"1\"=\"<DIR>/lvk/a.lvk\"\n"
                                 "\"2\"=\"/opt/shared/b.lvk\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\Macros]\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\Pictures]\n"
                                 "@=\"<DIR>/pictures\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\XSL]\n"
                                 "@=\"file://<DIR>/xsl/sheet.xsl\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\HTML]\n"
                                 "@=\"file://<DIR>/index.htm\"\n"
                                 "\"1\"=\"http://example.org/kest\"\n"
                                 "\"3\"=\"file://<DIR>/pages/three.htm\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\Installed]\n"
                                 "\"PlugInType\"=dword:00000002\n\n"
                                 "[HKEY_CLASSES_ROOT\\<PROGID>\\TimeStamp]\n"
                                 "\"TimeStamp\"=dword:2007031a\n\n";
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT", {{clsid, "<CLASS>"}, {progId, "<PROGID>"}}), expected);

    // Unregistering points the ProgID at a new class whose TreatAs is kNotInstalledClass and
    // deletes the old class key. Directories and HTML lose their values, and PlugInType and
    // TimeStamp become 0.
    r = Register_({"-u"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string notInstalled = Default(progId + "\\CLSID");
    EXPECT_NE(notInstalled, clsid);
    EXPECT_FALSE(KeyExists("CLSID\\" + clsid));
    const std::string unregistered =
        kHeader + "[HKEY_CLASSES_ROOT]\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n" +
        ClassKeys("{6570915B-9352-11D3-A220-0060086E6D73}") +
        "[HKEY_CLASSES_ROOT\\<PROGID>]\n"
        "\"EditFlags\"=hex:00,00,01,00\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\CLSID]\n"
        "@=\"<CLASS>\"\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories]\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\DBName]\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\LVK]\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\Macros]\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\Pictures]\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\Directories\\XSL]\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\HTML]\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\Installed]\n"
        "\"PlugInType\"=dword:00000000\n\n"
        "[HKEY_CLASSES_ROOT\\<PROGID>\\TimeStamp]\n"
        "\"TimeStamp\"=dword:00000000\n\n";
    // The new class gets the same subkeys as a registered one (AutoTreatAs, InprocServer32, ProgID
    // and so on), so the same ClassKeys text serves here.
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT", {{notInstalled, "<CLASS>"}, {progId, "<PROGID>"}}), unregistered);

    // Once it is not installed, "/u" (like "-u") changes nothing: the
    // not-installed entry keeps its class.
    const std::string before = Hive();
    // The second unregistration takes the S_FALSE path. The exit code is still 0, the program says
    // "is not registered", and the hive file stays byte-identical.
    r = Register_({"/u"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(progId + " is not registered"), std::string::npos) << r.out;
    EXPECT_EQ(Hive(), before);
    EXPECT_EQ(Default(progId + "\\CLSID"), notInstalled);

    // Registered again, it is unregistered again.
    ASSERT_EQ(Register_().code, 0);
    // Registering again reuses the not-installed class and points its TreatAs back at the HTML
    // host class.
    EXPECT_EQ(Default("CLSID\\" + notInstalled + "\\TreatAs"), "{0CE1B925-A92E-11D2-A1DE-0060086E6D73}");
    r = Register_({"-u"});
    ASSERT_EQ(r.code, 0) << r.err;
    // After a registration, unregistering again makes another new class; the not-installed class
    // is not reused.
    EXPECT_NE(Default(progId + "\\CLSID"), notInstalled);
}

// PlugInDataType 2 switches to the lamp ProgID prefix and to kLampHtmlHostClass in both TreatAs
// and AutoTreatAs. No key is made under the ordinary prefix.
TEST_F(Register, LampHtmlPlugInAndTheUserDatabase)
{
    Ini("[Common]\nManufacturer=Kest\nPlugInType=2\nPlugInDataType=2\n[HTML]\nDefault=lamp.htm\n");
    ASSERT_EQ(Register_().code, 0);
    const std::string lamp = "Veltra.LampPlugIn:Kest";
    const std::string clsid = Default(lamp + "\\CLSID");
    EXPECT_EQ(Default("CLSID\\" + clsid + "\\TreatAs"), "{1F1A44AF-DAE9-4393-944F-B2CDA7B77D2D}");
    EXPECT_EQ(Default("CLSID\\" + clsid + "\\AutoTreatAs"), "{1F1A44AF-DAE9-4393-944F-B2CDA7B77D2D}");
    EXPECT_EQ(Default(lamp + "\\HTML"), folder_ + "/lamp.htm");
    EXPECT_FALSE(KeyExists("Veltra20.PlugIn:Kest"));

    // The user database gets no TreatAs; a name that has the prefix is the ProgID itself.
    Ini("[Common]\nManufacturer=UserDatabase\nPlugInType=2\n[HTML]\nDefault=db.htm\n");
    // Even with no TreatAs keys, the user database's class key still gets its ProgID key.
    ASSERT_EQ(Register_().code, 0);
    const std::string db = Default("Veltra20.PlugIn:UserDatabase\\CLSID");
    EXPECT_TRUE(KeyExists("CLSID\\" + db + "\\ProgID"));
    EXPECT_FALSE(KeyExists("CLSID\\" + db + "\\TreatAs"));
    EXPECT_FALSE(KeyExists("CLSID\\" + db + "\\AutoTreatAs"));

    Ini("[Common]\nManufacturer=Veltra20.PlugIn:Prefixed\nPlugInType=2\n[HTML]\nDefault=p.htm\n");
    // MakeProgId does not add the prefix twice when the name already starts with it.
    ASSERT_EQ(Register_().code, 0);
    EXPECT_TRUE(KeyExists("Veltra20.PlugIn:Prefixed\\HTML"));
    EXPECT_FALSE(KeyExists("Veltra20.PlugIn:Veltra20.PlugIn:Prefixed"));
}

TEST_F(Register, ExecutablePlugIn)
{
    // The Default has no arguments but is still quoted, so quoting is forced for [Executable]. In
    // value 2 the quoted path ends at the closing quote and the rest trims to "--fast". The entry
    // comes out as "\"<DIR>/bin dir/run.sh\" --fast". The [HTML] section is not written for this
    // type.
    Ini("[Common]\nManufacturer=Kest GmbH\nTimeStamp=20070301\nPlugInType=4\n"
        "[Executable]\nDefault=tool.exe\n1=tool.exe -x\n2=\"bin dir/run.sh\"  --fast  \n"
        "[HTML]\nDefault=not-written.htm\n[Macros]\nDefault=macros\n[DBName]\n1=kest.mdb\n");
    const RunResult r = Register_();
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string progId = "Veltra20.PlugIn:Kest GmbH";
    const std::string clsid = Default(progId + "\\CLSID");
    // An executable plug-in names no component, so its class key has no TreatAs or AutoTreatAs.
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\CLSID\\" + clsid, {{clsid, "<CLASS>"}, {progId, "<PROGID>"}}),
              kHeader + ClassKeys(""));
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\" + progId, {{clsid, "<CLASS>"}}),
              kHeader +
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH]\n"
                  "\"EditFlags\"=hex:00,00,01,00\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\CLSID]\n"
                  "@=\"<CLASS>\"\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Directories]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Directories\\DBName]\n"
                  "\"1\"=\"<DIR>/kest.mdb\"\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Directories\\LVK]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Directories\\Macros]\n"
                  "@=\"<DIR>/macros\"\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Directories\\Pictures]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Directories\\XSL]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Executable]\n"
                  "@=\"\\\"<DIR>/tool.exe\\\"\"\n"
                  "\"1\"=\"\\\"<DIR>/tool.exe\\\" -x\"\n"
                  "\"2\"=\"\\\"<DIR>/bin dir/run.sh\\\" --fast\"\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\Installed]\n"
                  "\"PlugInType\"=dword:00000004\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest GmbH\\TimeStamp]\n"
                  "\"TimeStamp\"=dword:20070301\n\n");
}

const char kHostClass[] = "{0A1B2C3D-1111-2222-3333-444455556666}";
// A component registered under a versioned and a version-independent ProgID. A COM plug-in names
// this component through its CLSID.
const char kHostRegistration[] = "[HKEY_CLASSES_ROOT\\Kest.Lamp.1]\n@=\"Kest lamp\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\Kest.Lamp]\n@=\"Kest lamp\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B2C3D-1111-2222-3333-444455556666}]\n\n"
                                 "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B2C3D-1111-2222-3333-444455556666}\\ProgID]\n"
                                 "@=\"Kest.Lamp.1\"\n\n"
                                 "[HKEY_CLASSES_ROOT\\CLSID\\{0A1B2C3D-1111-2222-3333-444455556666}\\"
                                 "VersionIndependentProgID]\n"
                                 "@=\"Kest.Lamp\"\n\n";

// The COM plug-in's class points TreatAs at the component's class, written exactly as given. The
// component's own ProgIDs get EditFlags. [HTML] is not written. With no TimeStamp line, the value
// comes out as dword 20000101.
TEST_F(Register, ComComponentPlugIn)
{
    Import(kHostRegistration);
    // The class is written as the file writes it, lower case included.
    Ini("[Common]\nManufacturer=Kest\nPlugInType=3\nCLSID={0a1b2c3d-1111-2222-3333-444455556666}\n"
        "[HTML]\nDefault=not-written.htm\n[Pictures]\nDefault=pictures\n");
    const RunResult r = Register_();
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string progId = "Veltra20.PlugIn:Kest";
    const std::string clsid = Default(progId + "\\CLSID");
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\CLSID\\" + clsid, {{clsid, "<CLASS>"}, {progId, "<PROGID>"}}),
              kHeader + ClassKeys("{0a1b2c3d-1111-2222-3333-444455556666}"));
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\" + progId, {{clsid, "<CLASS>"}}),
              kHeader +
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest]\n"
                  "\"EditFlags\"=hex:00,00,01,00\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\CLSID]\n"
                  "@=\"<CLASS>\"\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\Directories]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\Directories\\DBName]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\Directories\\LVK]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\Directories\\Macros]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\Directories\\Pictures]\n"
                  "@=\"<DIR>/pictures\"\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\Directories\\XSL]\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\Installed]\n"
                  "\"PlugInType\"=dword:00000003\n\n"
                  "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\TimeStamp]\n"
                  "\"TimeStamp\"=dword:20000101\n\n");
    // The component's ProgIDs get their edit flags; its class key is left alone.
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\Kest.Lamp.1"),
              kHeader + "[HKEY_CLASSES_ROOT\\Kest.Lamp.1]\n@=\"Kest lamp\"\n\"EditFlags\"=hex:00,00,01,00\n\n");
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\Kest.Lamp"),
              kHeader + "[HKEY_CLASSES_ROOT\\Kest.Lamp]\n@=\"Kest lamp\"\n\"EditFlags\"=hex:00,00,01,00\n\n");
    // Removing both ProgID blocks from the imported text leaves the class key's own entries. These
    // must export unchanged, so the registration did not touch them.
    EXPECT_EQ(Export(std::string("HKEY_CLASSES_ROOT\\CLSID\\") + kHostClass),
              kHeader + Replace(kHostRegistration, "[HKEY_CLASSES_ROOT\\Kest.Lamp.1]\n@=\"Kest lamp\"\n\n"
                                                   "[HKEY_CLASSES_ROOT\\Kest.Lamp]\n@=\"Kest lamp\"\n\n",
                                ""));
}

// Registering again keeps the class the ProgID already names and leaves that class key alone, so
// an InprocServer32 changed by hand survives.
TEST_F(Register, RegisteringAgainKeepsTheClass)
{
    Ini(kHtmlIni);
    ASSERT_EQ(Register_().code, 0);
    const std::string progId = "Veltra20.PlugIn:Kest";
    const std::string clsid = Default(progId + "\\CLSID");
    // A class key that exists is not rewritten.
    SetDefault("CLSID\\" + clsid + "\\InprocServer32", "/elsewhere/register");

    Ini("[Common]\nManufacturer=Kest\nTimeStamp=20080101\nPlugInType=2\n[HTML]\nDefault=new.htm\n");
    const RunResult r = Register_();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Default(progId + "\\CLSID"), clsid);
    EXPECT_EQ(Default("CLSID\\" + clsid + "\\InprocServer32"), "/elsewhere/register");
    // The new Default replaces the old one. Values 1 and 3 remain even though the new description
    // has no numbered values, because a registration does not remove values.
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\" + progId + "\\HTML"),
              kHeader + "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\HTML]\n"
                        "@=\"<DIR>/new.htm\"\n"
                        "\"1\"=\"http://example.org/kest\"\n"
                        "\"3\"=\"file://<DIR>/pages/three.htm\"\n\n");
    EXPECT_EQ(Export("HKEY_CLASSES_ROOT\\" + progId + "\\TimeStamp"),
              kHeader + "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\TimeStamp]\n\"TimeStamp\"=dword:20080101\n\n");

    // A value that is no class identifier is replaced by a new class.
    SetDefault(progId + "\\CLSID", "not a class");
    ASSERT_EQ(Register_().code, 0);
    const std::string fresh = Default(progId + "\\CLSID");
    EXPECT_NE(fresh, clsid);
    EXPECT_EQ(Default("CLSID\\" + fresh + "\\InprocServer32"), program_);
}

TEST_F(Register, BadDescriptionsChangeNothing)
{
    // The component is imported and a plug-in registered first, so "before" is a full hive. It
    // also makes the unregistered-class case depend only on the last digit.
    Import(kHostRegistration);
    Ini(kHtmlIni);
    ASSERT_EQ(Register_().code, 0);
    const std::string before = Hive();
    // 2084 characters is one more than kMaxEntryValueLength.
    const std::string longValue(2084, 'a');
    const std::string ini = folder_ + "/register.ini";
    const std::string noName = "Error in register.ini: No Manufacturer Name specified\n";
    struct Case {
        // The message only has to appear somewhere in standard error. Each case must exit with its
        // code and leave the hive byte-identical.
        std::string ini;  // empty: no file at all
        std::vector<std::string> args;
        int code;
        std::string message;
        bool folder = false;  // register.ini is a folder
    } const cases[] = {
        {"", {}, 1, "cannot read " + ini + ": it does not exist"},
        {"", {}, 1, "cannot read " + ini + ": it is a folder, not a file", true},
        {"\n", {}, 1,
         noName + "register: " + ini +
             ": the file is empty; it needs a [Common] section with a line Manufacturer=<name>"},
        {"; nothing\n", {}, 1, noName + "register: " + ini + ": [Common] Manufacturer is missing or empty"},
        {"[Other]\nManufacturer=Kest\n", {"-u"}, 1, noName + "register: " + ini + ": [Common] Manufacturer is missing"},
        {"[Common]\nManufacturer=Kest\n[HTML]\nDefault=a.htm\n", {}, 1, "[Common] PlugInType is missing or 0"},
        {"[Common]\nManufacturer=Kest\nPlugInType=two\n[HTML]\nDefault=a.htm\n", {}, 1,
         "[Common] PlugInType \"two\" is not a whole number (2 HTML, 3 COM component, 4 executable)"},
        {"[Common]\nManufacturer=Kest\nPlugInType=2x\n[HTML]\nDefault=a.htm\n", {}, 1,
         "[Common] PlugInType \"2x\" is not a whole number"},
        {"[Common]\nManufacturer=Kest\nPlugInType=2\nPlugInDataType=lamp\n[HTML]\nDefault=a.htm\n", {}, 1,
         "[Common] PlugInDataType \"lamp\" is not a whole number (2 for a lamp plug-in, else 1)"},
        {"[Common]\nManufacturer=Kest\nPlugInType=5\n[HTML]\nDefault=a.htm\n", {}, 1, "[Common] PlugInType 5 is none"},
        {"[Common]\nManufacturer=Kest\nTimeStamp=2007-03\nPlugInType=2\n[HTML]\nDefault=a.htm\n", {}, 1,
         "[Common] TimeStamp \"2007-03\" is not"},
        {"[Common]\nManufacturer=Kest\nPlugInType=2\n[LVK]\n1=a.lvk\n", {}, 1, "the section [HTML] is missing"},
        {"[Common]\nManufacturer=Kest\nPlugInType=4\n[HTML]\nDefault=a.htm\n", {}, 1,
         "the section [Executable] is missing"},
        {"[Common]\nManufacturer=" + std::string(255, 'k') + "\nPlugInType=2\n", {"-u"}, 1,
         "[Common] Manufacturer is longer than 254 characters"},
        {"[Common]\nManufacturer=" + std::string(240, 'k') + "\nPlugInType=2\n[HTML]\nDefault=a.htm\n", {}, 1,
         "[Common] Manufacturer is longer than 239 characters: the ProgID \"Veltra20.PlugIn:\" and the name may have "
         "at most 255"},
        {"[Common]\nManufacturer=" + std::string(238, 'k') + "\nPlugInType=2\nPlugInDataType=2\n", {"-u"}, 1,
         "[Common] Manufacturer is longer than 237 characters: the ProgID \"Veltra.LampPlugIn:\""},
        {"[Common]\nManufacturer=Kest\\Evil\nPlugInType=2\n[HTML]\nDefault=a.htm\n", {}, 1,
         "\"Veltra20.PlugIn:Kest\\Evil\" made from [Common] Manufacturer is not a valid key name"},
        {"[Common]\nManufacturer=Kest\\Evil\nPlugInType=2\n", {"-u"}, 1, "is not a valid key name"},
        {"[Common]\nManufacturer=K\x8Fst\nPlugInType=2\n[HTML]\nDefault=a.htm\n", {"-u"}, 1,
         "[Common] Manufacturer holds a control character or a character outside Windows-1252"},
        {"[Common]\nManufacturer=Kest\nPlugInType=2\n[HTML]\nDefault=a\x9D.htm\n", {}, 1, "[HTML] Default holds"},
        {"[Common]\nManufacturer=Kest\nPlugInType=2\n[HTML]\nDefault=" + longValue + "\n", {}, 1,
         "[HTML] Default is longer than 2083 characters"},
        {"[Common]\nManufacturer=Kest\nPlugInType=3\nCLSID=Kest.Nothing\n", {}, 1,
         "[Common] CLSID \"Kest.Nothing\" is neither a class identifier"},
        {"[Common]\nManufacturer=Kest\nPlugInType=3\nCLSID={0A1B2C3D-1111-2222-3333-444455556667}\n", {}, 1,
         "the class {0A1B2C3D-1111-2222-3333-444455556667} of [Common] CLSID is not registered"},
        {"[Common]\nManufacturer=Kest\nPlugInType=3\nCLSID={" + std::string(98, '0') + "}\n", {}, 1,
         "[Common] CLSID is longer than 99 characters"},
        {kHtmlIni, {"-x"}, 2, "unknown argument \"-x\""},
        {kHtmlIni, {"/U"}, 2, "unknown argument \"/U\""},
        {kHtmlIni, {"/usr/share/kest"}, 2, "unknown argument \"/usr/share/kest\""},
    };
    for (const auto& c : cases) {
        // remove_all also clears the folder made by the "is a folder" case before the next case
        // writes a file.
        std::filesystem::remove_all(ini);
        if (!c.ini.empty()) Ini(c.ini);
        // The folder gets a subfolder, so register.ini exists but cannot be read as a file.
        if (c.folder) std::filesystem::create_directories(ini + "/inside");
        const RunResult r = Register_(c.args);
        EXPECT_EQ(r.code, c.code) << c.message << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Refused descriptions and bad arguments, for registration and for "-u", must all leave
        // the store as it was.
        EXPECT_EQ(Hive(), before) << c.message;
    }
}

// Descriptions that register, with a warning where the file likely does not
// say what its writer meant.
TEST_F(Register, WarningsOfDescriptionsThatRegister)
{
    const std::string ini = folder_ + "/register.ini";
    const std::string rest = "\nPlugInType=2\n[HTML]\nDefault=a.htm\n";
    // The description in UTF-16 of either byte order, with its mark.
    const auto utf16 = [&](bool big) {
        std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t c : u"[Common]\nManufacturer=Kést\nPlugInType=2\n[HTML]\nDefault=a.htm\n") {
            if (c == 0) break;
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            bytes += big ? high : low;
            bytes += big ? low : high;
        }
        return bytes;
    };
    // 239 characters plus the 16-character prefix gives exactly 255, the longest ProgID accepted.
    // 240 is refused in BadDescriptionsChangeNothing.
    const std::string longest(239, 'k');
    const struct {
        const char* what;
        std::string ini;
        std::string progId;
        std::string warning;  // the whole of standard error
    } cases[] = {
        {"UTF-16 LE with a byte-order mark", utf16(false), "Veltra20.PlugIn:K\xC3\xA9st", ""},
        {"UTF-16 BE with a byte-order mark", utf16(true), "Veltra20.PlugIn:K\xC3\xA9st", ""},
        {"the longest Manufacturer the ProgID allows", "[Common]\nManufacturer=" + longest + rest,
         "Veltra20.PlugIn:" + longest, ""},
        {"UTF-8 without a byte-order mark", "[Common]\nManufacturer=K\xC3\xA9st" + rest,
         "Veltra20.PlugIn:K\xC3\x83\xC2\xA9st",
         "register: warning: " + ini +
             " has no byte-order mark, so it is read as Windows-1252 text, but its bytes are UTF-8: line 2 "
             "\"Manufacturer=K\xC3\xA9st\" reads as \"Manufacturer=K\xC3\x83\xC2\xA9st\"; save it as Windows-1252, "
             "or as UTF-8 with a byte-order mark\n"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[Common]\nManufacturer=K\xC3\xA9st" + rest,
         "Veltra20.PlugIn:K\xC3\xA9st", ""},
        {"Windows-1252", "[Common]\nManufacturer=K\xE9st" + rest, "Veltra20.PlugIn:K\xC3\xA9st", ""},
        {"ASCII", "[Common]\nManufacturer=Kest" + rest, "Veltra20.PlugIn:Kest", ""},
        {"a COM plug-in without its class", "[Common]\nManufacturer=Kom\nPlugInType=3\n", "Veltra20.PlugIn:Kom",
         "register: warning: " + ini +
             ": [Common] CLSID is empty, so the COM plug-in names no component (it gets no TreatAs class); give the "
             "component's class as CLSID={...}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ini(c.ini);
        const RunResult r = Register_();
        EXPECT_EQ(r.code, 0) << r.err;
        // The whole of standard error must match, so an empty warning means the run printed
        // nothing there.
        EXPECT_EQ(r.err, c.warning);
        EXPECT_TRUE(KeyExists(c.progId + "\\Installed"));
    }
}

TEST_F(Register, UnregisteringWhatIsNotRegistered)
{
    // An unregistration needs only the Manufacturer. Without PlugInType it still gives S_FALSE and
    // exit code 0.
    Ini("[Common]\nManufacturer=Nobody\n");
    RunResult r = Register_({"-u"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Veltra20.PlugIn:Nobody is not registered"), std::string::npos) << r.out;
    // Nothing was written, so the store folder is never created.
    EXPECT_FALSE(Exists(store_)) << "an unregistration that changes nothing writes nothing";

    // A class entry that is no class identifier is left for the user to look at.
    Ini(kHtmlIni);
    ASSERT_EQ(Register_().code, 0);
    const std::string clsid = Default("Veltra20.PlugIn:Kest\\CLSID");
    // An empty CLSID value under a registered ProgID is a registry problem. It exits 3, leaves the
    // hive byte-identical and keeps the old class key.
    SetDefault("Veltra20.PlugIn:Kest\\CLSID", "");
    const std::string before = Hive();
    r = Register_({"-u"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest\\CLSID holds no class identifier"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(Hive(), before);
    EXPECT_TRUE(KeyExists("CLSID\\" + clsid));
}

TEST_F(Register, UnregistrationOfARefusedDescription)
{
    // Registered as a lamp plug-in, so the ProgID uses the lamp prefix.
    Ini("[Common]\nManufacturer=Kest\nPlugInType=2\nPlugInDataType=2\n[HTML]\nDefault=lamp.htm\n");
    ASSERT_EQ(Register_().code, 0);
    const std::string clsid = Default("Veltra.LampPlugIn:Kest\\CLSID");
    // Refused for a registration, but it still names the plug-in to remove.
    Ini("[Common]\nManufacturer=Kest\nTimeStamp=0\nPlugInDataType=2\n");
    EXPECT_EQ(Register_().code, 1);
    const RunResult r = Register_({"-u"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(KeyExists("CLSID\\" + clsid));
    // The not-installed entry leaves the HTML key with an empty default and points CLSID at a new
    // class.
    EXPECT_EQ(Default("Veltra.LampPlugIn:Kest\\HTML"), "");
    EXPECT_NE(Default("Veltra.LampPlugIn:Kest\\CLSID"), clsid);
    EXPECT_FALSE(KeyExists("Veltra20.PlugIn:Kest"));
}

TEST_F(Register, RegistryFailuresAreReported)
{
    Ini(kHtmlIni);
    // A hive file that cannot be read is never overwritten.
    const std::string corrupt = "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\n";
    WriteFile(store_ + "/HKEY_CLASSES_ROOT.reg", corrupt);
    RunResult r = Register_();
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot create HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest: the hive file is corrupt"),
              std::string::npos)
        << r.err;
    // The message also names the hive file, so the user knows which file to repair.
    EXPECT_NE(r.err.find("HKEY_CLASSES_ROOT.reg"), std::string::npos) << r.err;
    EXPECT_EQ(Hive(), corrupt);
    r = Register_({"-u"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(Hive(), corrupt);

    // A store folder that cannot be made.
    WriteFile(Root() + "/plain-file", "x");
    // The store's parent is a plain file, so the folder cannot be created. The message names the
    // key and the store folder. TearDown unsets the variable afterwards.
    const std::string unusable = Root() + "/plain-file/store";
    ::setenv("TYX_REGISTRY_DIR", unusable.c_str(), 1);
    r = Register_();
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot create HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest"), std::string::npos) << r.err;
    // The store folder is quoted in the message exactly as given in TYX_REGISTRY_DIR.
    EXPECT_NE(r.err.find("(registry folder " + unusable + ")"), std::string::npos) << r.err;
}

} // namespace
