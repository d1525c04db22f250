// Reading the plug-in description: splitting and resolving values, the
// sections' lines, the [Common] values and their limits; how often writing
// its entries writes the registry.
#include "register/registrator.h"

#include <cstdlib>

#include "platform/registry/store.h"
#include "platform/win/errors.h"
#include "platform/win/text.h"
#include "register/tests/fixture.h"

namespace {

// Converts the UTF-8 literals in the tables to the UTF-16 strings the functions under test take;
// results go back through Utf16ToUtf8 so that a failed expectation prints readable text.
std::u16string U(std::string_view utf8) { return Utf8ToUtf16(utf8); }

TEST(SplitCommand, QuotedPathsBlanksAndArguments)
{
    struct Case {
        const char* value;
        const char* path;
        const char* arguments;
    } const cases[] = {
        {"tool.exe", "tool.exe", ""},
        {"tool.exe -x  -y  ", "tool.exe", "-x  -y"},
        {"\"my tools/tool.exe\"  -a   ", "my tools/tool.exe", "-a"},
        {"\"my tools/tool.exe\"", "my tools/tool.exe", ""},
        {"\"unclosed path -a", "unclosed path -a", ""},
        {"tool.exe ", "tool.exe", ""},
    };
    for (const auto& c : cases) {
        // Every expectation streams the case's input, so a failure report names the value that
        // broke.
        const auto [path, arguments] = SplitCommand(U(c.value));
        EXPECT_EQ(Utf16ToUtf8(path), c.path) << c.value;
        EXPECT_EQ(Utf16ToUtf8(arguments), c.arguments) << c.value;
    }
}

// Traced from the cases: a relative value is joined to the folder with "/", and ".." is collapsed
// ("/srv/Plug ins" + "../shared/a.htm" gives "/srv/shared/a.htm"). An absolute value ignores the
// folder. With quote set, a path is quoted only if it holds a space ("/srv/plugins" stays bare). A
// value written in quotes stays quoted even with quote off. For "http/x" only the text before the
// slash is used; ":odd" is kept whole.
TEST(ResolvePath, JoinsQuotesAndPrefixesTheProtocol)
{
    struct Case {
        const char* folder;
        const char* value;
        const char* protocol;
        bool quote;
        const char* expected;
    } const cases[] = {
        {"/srv/Plug ins", "index.htm", "", false, "/srv/Plug ins/index.htm"},
        {"/srv/Plug ins", "tool.exe -x", "", true, "\"/srv/Plug ins/tool.exe\" -x"},
        {"/srv/Plug ins", "tool.exe", "", true, "\"/srv/Plug ins/tool.exe\""},
        {"\"/srv/Plug ins\"", "tool.exe", "", true, "\"/srv/Plug ins/tool.exe\""},
        {"/srv/plugins", "tool.exe", "", true, "/srv/plugins/tool.exe"},
        {"/srv/Plug ins", "\"sub dir/a.htm\" arg  ", "", false, "\"/srv/Plug ins/sub dir/a.htm\" arg"},
        {"/srv/Plug ins", "../shared/a.htm", "", false, "/srv/shared/a.htm"},
        {"/srv/Plug ins", "/opt/x/a.htm", "", false, "/opt/x/a.htm"},
        {"/srv/Plug ins", "index.htm", "file:", false, "file:///srv/Plug ins/index.htm"},
        {"/srv/Plug ins", "index.htm", "http/x", false, "http:///srv/Plug ins/index.htm"},
        {"/srv/Plug ins", "index.htm", ":odd", false, ":odd:///srv/Plug ins/index.htm"},
        // URLs and empty values stay exactly as written, protocol or not.
        {"/srv/Plug ins", "http://example.org/a b", "file:", true, "http://example.org/a b"},
        {"/srv/Plug ins", "", "file:", true, ""},
    };
    for (const auto& c : cases) {
        std::u16string out;
        // S_OK is expected for every case, including the empty value.
        EXPECT_EQ(ResolvePath(U(c.folder), U(c.value), U(c.protocol), c.quote, out), S_OK) << c.value;
        EXPECT_EQ(Utf16ToUtf8(out), c.expected) << c.folder << " + " << c.value;
    }
}

// The folder is 256 characters, so joining "/index.htm" makes 266, past the limit of 259 that the
// problem text names. The refused call leaves out as it was.
TEST(ResolvePath, RefusesWhatDoesNotFit)
{
    std::u16string out = u"unchanged";
    std::string problem;
    const std::u16string folder = u"/" + std::u16string(255, u'd');
    EXPECT_EQ(ResolvePath(folder, u"index.htm", u"", false, out, &problem), E_INVALIDARG);
    EXPECT_NE(problem.find("longer than 259"), std::string::npos) << problem;
    EXPECT_EQ(out, u"unchanged");

    // The arguments alone fill kMaxEntryValueLength, so once "/srv/tool.exe " is in front, the
    // resolved value exceeds it. The problem text names 2083.
    const std::u16string arguments(kMaxEntryValueLength, u'a');
    EXPECT_EQ(ResolvePath(u"/srv", u"tool.exe " + arguments, u"", false, out, &problem), E_INVALIDARG);
    EXPECT_NE(problem.find("longer than 2083"), std::string::npos) << problem;
}

// Puts register.ini in a folder named "Plug ins" under the temporary root. The space in that name
// is what makes resolved paths need quoting; Folder returns the folder that relative entries
// resolve against.
class Description : public TempFolder {
protected:
    std::u16string Ini(std::string_view text)
    {
        const std::string path = Root() + "/Plug ins/register.ini";
        WriteFile(path, text);
        return U(path);
    }
    std::string Folder() const { return Root() + "/Plug ins"; }
};

// Traced: the section name matches without regard to case ("html" finds [HTML]). Numbered keys
// land in Values by number, so "+2" is 2, "-1" is -1 and "7th" is 7. The later "1=y2" replaces
// "1=y". The lines "0=v", "Path=w", "=e" and the one with no '=' leave no value.
TEST_F(Description, SectionLinesByNumberDefaultAndProtocol)
{
    const std::u16string ini = Ini("[HTML]\n3=x\n1=y\ndefault=z\nPath=w\n0=v\nprotocol=file:\nno equals sign\n"
                                   "1=y2\n+2=p\n-1=n\n7th=s\n=e\n");
    PlugInEntry entry;
    ASSERT_EQ(ReadIniSection(u"html", entry, ini), S_OK);
    const std::map<LONG, std::u16string> expected{{-1, u"n"}, {1, u"y2"}, {2, u"p"}, {3, u"x"}, {7, u"s"}};
    EXPECT_EQ(entry.Values, expected);
    EXPECT_EQ(entry.Default, u"z");
    EXPECT_EQ(entry.Protocol, u"file:");

    // A missing section leaves what the entry had.
    ASSERT_EQ(ReadIniSection(u"XSL", entry, ini), S_OK);
    EXPECT_EQ(entry.Values, expected);
    EXPECT_EQ(entry.Default, u"z");
}

TEST_F(Description, EntriesResolvedAgainstTheIniFolder)
{
    CPlugInRegistratorBase r;
    ASSERT_EQ(r.ReadIniFile(Ini("[Common]\nManufacturer=Kest\nPlugInType=4\nPlugInDataType=2\n"
                                "[HTML]\nProtocol=file:\nDefault=index.htm\n"
                                "[Executable]\nDefault=tool.exe\n1=tool.exe -x\n2=http://example.org/run\n"
                                "[Pictures]\n1=\"pics\"\n")),
              S_OK)
        << r.Problem();
    const std::string f = Folder();
    EXPECT_EQ(r.Name(), u"Kest");
    EXPECT_EQ(r.TimeStamp(), 0x20000101u);
    EXPECT_EQ(r.PlugInType(), 4);
    EXPECT_EQ(r.PlugInDataType(), 2);
    EXPECT_EQ(r.GetProgIdPrefix(), u"Veltra.LampPlugIn:");
    EXPECT_EQ(Utf16ToUtf8(r.Html().Default), "file://" + f + "/index.htm");
    EXPECT_EQ(Utf16ToUtf8(r.Executable().Default), "\"" + f + "/tool.exe\"");
    EXPECT_EQ(Utf16ToUtf8(r.Executable().Values.at(1)), "\"" + f + "/tool.exe\" -x");
    EXPECT_EQ(Utf16ToUtf8(r.Executable().Values.at(2)), "http://example.org/run");
    EXPECT_EQ(Utf16ToUtf8(r.Pictures().Values.at(1)), f + "/pics");
}

// Accepted stamps are hex, with an optional "0x" and at most 32 bits; a missing line gives the
// default. Zero, empty, a dash, a sign, nine digits (over 32 bits) or ten characters are refused;
// a refused stamp leaves 0 and the problem text names TimeStamp.
TEST_F(Description, TimeStampValues)
{
    struct Case {
        const char* line;
        bool accepted;
        DWORD value;
    } const cases[] = {
        {"TimeStamp=2007031A", true, 0x2007031A},
        {"", true, 0x20000101},
        {"TimeStamp=0x2007031", true, 0x2007031},
        {"TimeStamp=ffffffff", true, 0xFFFFFFFF},
        {"TimeStamp=0", false, 0},
        {"TimeStamp=", false, 0},
        {"TimeStamp=2007-03", false, 0},
        {"TimeStamp=-1", false, 0},
        {"TimeStamp=123456789", false, 0},  // over 32 bits
        {"TimeStamp=1234567890", false, 0}, // over 9 characters
    };
    for (const auto& c : cases) {
        // A fresh registrator per case keeps one case's values out of the next, and each Ini call
        // overwrites the same file.
        CPlugInRegistratorBase r;
        const HRESULT hr =
            r.ReadIniFile(Ini(std::string("[Common]\nManufacturer=Kest\nPlugInType=2\n") + c.line + "\n"));
        EXPECT_EQ(SUCCEEDED(hr), c.accepted) << c.line << ": " << r.Problem();
        EXPECT_EQ(r.TimeStamp(), c.value) << c.line;
        if (!c.accepted) {
            EXPECT_NE(r.Problem().find("TimeStamp"), std::string::npos) << r.Problem();
        }
    }
}

// Each refused description must return E_INVALIDARG, a problem text holding the listed phrase, and
// ProblemKind::Description. A 255-character Manufacturer is one past the limit of 254.
TEST_F(Description, RefusedDescriptionsNameTheirProblem)
{
    const std::string longName(255, 'n');
    struct Case {
        std::string text;
        const char* problem;
    } const cases[] = {
        {"[Common]\nPlugInType=2\n", "Manufacturer is missing"},
        {"[Common]\nManufacturer=" + longName + "\nPlugInType=2\n", "Manufacturer is longer than 254"},
        {"[Common]\nManufacturer=Kest\n", "PlugInType is missing or 0"},
        {"[Common]\nManufacturer=Ke\x81st\nPlugInType=2\n", "outside Windows-1252"},
        {"[Common]\nManufacturer=Ke\tst\nPlugInType=2\n", "control character"},
        {"\xEF\xBB\xBF[Common]\nManufacturer=Kest\nPlugInType=2\n[HTML]\nDefault=\xC5\x81" "odz.htm\n",
         "[HTML] Default holds"},
        {"[Common]\nManufacturer=Kest\nPlugInType=2\n[HTML]\n1=" + std::string(2084, 'a') + "\n",
         "[HTML] 1 is longer than 2083"},
        {"[Common]\nManufacturer=Kest\nPlugInType=2\n[LVK]\n" + [] {
             std::string lines;
             for (int i = 1; i <= 400; ++i) lines += std::to_string(i) + "=" + std::string(90, 'v') + "\n";
             return lines;
         }(),
         "section [LVK] is longer than 32767"},
    };
    for (const auto& c : cases) {
        CPlugInRegistratorBase r;
        EXPECT_EQ(r.ReadIniFile(Ini(c.text)), E_INVALIDARG) << c.problem;
        EXPECT_NE(r.Problem().find(c.problem), std::string::npos) << r.Problem();
        EXPECT_EQ(r.Kind(), ProblemKind::Description);
    }
}

TEST_F(Description, RefusedTimeStampStillGivesTheDataType)
{
    // The unregistration needs the ProgID's prefix even when the rest is refused.
    CPlugInRegistratorBase r;
    // Although the call fails, the expectations below show Name and the prefix chosen by
    // PlugInDataType=2 are still filled.
    EXPECT_EQ(r.ReadIniFile(Ini("[Common]\nManufacturer=Kest\nTimeStamp=0\nPlugInType=2\nPlugInDataType=2\n")),
              E_INVALIDARG);
    EXPECT_EQ(r.Name(), u"Kest");
    EXPECT_EQ(r.GetProgIdPrefix(), u"Veltra.LampPlugIn:");
}

TEST_F(Description, MissingFileIsNamed)
{
    CPlugInRegistratorBase r;
    // Only failure is pinned, not which code. The problem text must carry "cannot read" with the
    // full path.
    EXPECT_TRUE(FAILED(r.ReadIniFile(U(Root() + "/none.ini"))));
    EXPECT_NE(r.Problem().find("cannot read " + Root() + "/none.ini"), std::string::npos) << r.Problem();
}

// Runs the base SetUp first because Root comes from it. It then sets TYX_REGISTRY_DIR to a store
// folder under the temporary root, and TearDown unsets it before the base tears down, so no later
// test sees it.
class Registration : public Description {
protected:
    void SetUp() override
    {
        Description::SetUp();
        const std::string store = Root() + "/store";
        ::setenv("TYX_REGISTRY_DIR", store.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("TYX_REGISTRY_DIR");
        Description::TearDown();
    }
};

// Each entry's values go to the registry in one change, so a plug-in with
// hundreds of them writes the hive as often as one with a few.
TEST_F(Registration, ManyValuesWriteTheHiveAsOftenAsFew)
{
    // writes(n) builds seven sections, each with a Default and n numbered entries, and registers
    // them. It returns the hive writes made by that registration alone, as the difference in
    // HiveWork().writes around the call. The name differs per n, so the two runs register separate
    // ProgIDs.
    const auto writes = [&](int values) -> std::size_t {
        const std::string name = "Kest" + std::to_string(values);
        std::string ini = "[Common]\nManufacturer=" + name + "\nPlugInType=4\n";
        for (const char* section : {"Executable", "HTML", "LVK", "Pictures", "Macros", "DBName", "XSL"}) {
            ini += std::string("[") + section + "]\nDefault=" + section + "/index\n";
            for (int i = 1; i <= values; ++i)
                ini += std::to_string(i) + "=" + section + "/file " + std::to_string(i) + " -n\n";
        }
        CPlugInRegistratorBase r;
        r.SetProgramPath(u"/opt/plugins/register");
        EXPECT_EQ(r.ReadIniFile(Ini(ini)), S_OK) << r.Problem();
        const std::size_t before = tyx::registry::HiveWork().writes;
        EXPECT_EQ(r.RegisterExecutablePlugIn(r.Name()), S_OK) << r.Problem();
        const std::size_t written = tyx::registry::HiveWork().writes - before;

        HKEY key = nullptr;
        const std::u16string xsl = U("Veltra20.PlugIn:" + name + "\\Directories\\XSL");
        EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, xsl.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        DWORD count = 0;
        EXPECT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                   nullptr, nullptr),
                  ERROR_SUCCESS);
        // The XSL key must hold n numbered values plus the default: writes(2) expects 3 and
        // writes(300) expects 301.
        EXPECT_EQ(count, static_cast<DWORD>(values + 1));
        RegCloseKey(key);
        return written;
    };
    const std::size_t few = writes(2);
    // 300 entries per section must cost exactly as many hive writes as 2.
    EXPECT_EQ(writes(300), few);
}

TEST(ProgId, PrefixAndRefusedNames)
{
    // MakeProgId adds the prefix unless the name already starts with that same prefix. A different
    // prefix is still put in front.
    EXPECT_EQ(MakeProgId(u"Veltra20.PlugIn:", u"Kest"), u"Veltra20.PlugIn:Kest");
    EXPECT_EQ(MakeProgId(u"Veltra20.PlugIn:", u"Veltra20.PlugIn:Kest"), u"Veltra20.PlugIn:Kest");
    EXPECT_EQ(MakeProgId(u"Veltra.LampPlugIn:", u"Veltra20.PlugIn:Kest"), u"Veltra.LampPlugIn:Veltra20.PlugIn:Kest");
    // Spaces are allowed. An empty name, a backslash, a control character or 256 characters give
    // ERROR_INVALID_NAME.
    EXPECT_EQ(CheckProgId(u"Veltra20.PlugIn:Kest GmbH"), ERROR_SUCCESS);
    for (const std::u16string& bad : std::vector<std::u16string>{u"", u"Veltra20.PlugIn:A\\B", u"Veltra20.PlugIn:A\x01",
                                                                  std::u16string(256, u'p')})
        EXPECT_EQ(CheckProgId(bad), ERROR_INVALID_NAME);
}

} // namespace
