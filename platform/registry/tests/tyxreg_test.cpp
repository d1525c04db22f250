// tyxreg run as a process: export, import, and its failures.
#include "platform/registry/tests/temp_store.h"
#include "platform/win/text.h"

#include <fcntl.h>
#include "platform/testing/special_files.h"
#include "platform/testing/test_paths.h"

using namespace tyx::registry;

namespace {

// The tool is built next to the test binary; SetUp stops the test when it is absent.
const std::string kTool = ::tyx::testing::TestBinaryDir() + "/tyxreg";
// The first two lines of every export and of the files written here.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// code stays -1 when waitpid fails.
struct Result {
    int code = -1;
    std::string out, err;
};

class Tyxreg : public TempStore {
protected:
    void SetUp() override
    {
        TempStore::SetUp();
        // The store folder is already named by TYX_REGISTRY_DIR, which the forked tool inherits.
        ASSERT_TRUE(Exists(kTool)) << kTool << " is missing: build the tyxreg target";
    }

    // Runs tyxreg with `args`, `input` on its standard input.
    Result Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        // The same three files under the temporary root are reused and overwritten on each run.
        const std::string in = TempRoot() + "/stdin", out = TempRoot() + "/stdout", err = TempRoot() + "/stderr";
        WriteFile(in, input);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The opened files become the child's standard input, output and error through dup2
            // onto descriptors 0, 1 and 2.
            const int fds[3] = {::open(in.c_str(), O_RDONLY), ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                                ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
            for (int i = 0; i < 3; ++i)
                ::dup2(fds[i], i);
            // argv[0] is the tool's path, followed by args and a closing null pointer as execv
            // requires.
            std::vector<char*> argv{const_cast<char*>(kTool.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(kTool.c_str(), argv.data());
            ::_exit(127);
        }
        Result result;
        // Wait gives the exit code, 128 plus the signal number for a killed child, and 127 means
        // execv failed.
        result.code = Wait(pid);
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    // Writes text to a file under the temporary root and returns its path.
    std::string File(const std::string& name, const std::string& text)
    {
        const std::string path = TempRoot() + "/" + name;
        WriteFile(path, text);
        return path;
    }
};

LONG SetSz(HKEY key, const char16_t* name, std::u16string_view text)
{
    // The NUL is part of the stored data, so "yes" is stored as 8 bytes.
    const std::vector<BYTE> data = Wide(std::u16string(text) + u'\0');
    return RegSetValueExW(key, name, 0, REG_SZ, data.data(), static_cast<DWORD>(data.size()));
}

TEST_F(Tyxreg, ImportMergesIntoTheStoreAndExportPrintsIt)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kest GmbH\\Parcelor\\Folders", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetSz(key, u"LastFolder", u"D:\\Data\\Lights"), ERROR_SUCCESS);
    // gone is set here so that the import's "=-" line can delete it.
    ASSERT_EQ(SetSz(key, u"gone", u"x"), ERROR_SUCCESS);
    HKEY old = nullptr;
    // Old has a subkey, so the [-...] section must remove the key together with what lies below
    // it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Old\\Deeper", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &old,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(old);

    // The file sets a value in an existing key, deletes one, creates a new key, deletes a tree,
    // and uses the HKCR short form.
    const std::string file =
        File("merge.reg", kHeader + "[HKEY_CURRENT_USER\\Software\\Kest GmbH\\Parcelor\\Folders]\n"
                                    "\"IgnoreCVSDirs\"=dword:00000001\n"
                                    "\"gone\"=-\n"
                                    "\n"
                                    "[HKEY_CURRENT_USER\\Software\\Kest GmbH\\Parcelor\\Encryption]\n"
                                    "\"Enabled\"=dword:00000000\n"
                                    "\n"
                                    "[-HKEY_CURRENT_USER\\Software\\Old]\n"
                                    "\n"
                                    "[HKCR\\Veltra20.PlugIn:Kest]\n"
                                    "\"EditFlags\"=hex:00,00,01,00\n");
    const Result import = Run({"import", file});
    ASSERT_EQ(import.code, 0) << import.err;
    EXPECT_EQ(import.err, "");

    // This process sees the other's changes through the handle it holds.
    DWORD value = 9, size = 4;
    // key was opened before the import ran, yet reads the values the other process wrote.
    EXPECT_EQ(RegQueryValueExW(key, u"IgnoreCVSDirs", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(RegQueryValueExW(key, u"gone", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Old", 0, KEY_READ, &old), ERROR_FILE_NOT_FOUND);
    BYTE flags[4] = {};
    size = 4;
    HKEY prog = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Veltra20.PlugIn:Kest", 0, KEY_READ, &prog), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(prog, u"EditFlags", nullptr, nullptr, flags, &size), ERROR_SUCCESS);
    EXPECT_EQ(flags[2], 1);
    RegCloseKey(prog);
    RegCloseKey(key);

    // One key and its subkeys, named in any case and short form; the stored case comes out.
    const Result one = Run({"export", "hkcu\\SOFTWARE\\kest gmbh"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, kHeader + "[HKEY_CURRENT_USER\\Software\\Kest GmbH]\n\n"
                                 "[HKEY_CURRENT_USER\\Software\\Kest GmbH\\Parcelor]\n\n"
                                 "[HKEY_CURRENT_USER\\Software\\Kest GmbH\\Parcelor\\Encryption]\n"
                                 "\"Enabled\"=dword:00000000\n\n"
                                 "[HKEY_CURRENT_USER\\Software\\Kest GmbH\\Parcelor\\Folders]\n"
                                 "\"LastFolder\"=\"D:\\\\Data\\\\Lights\"\n"
                                 "\"IgnoreCVSDirs\"=dword:00000001\n\n");

    // Every hive; imported into an empty store it gives the same text back.
    const Result all = Run({"export"});
    ASSERT_EQ(all.code, 0) << all.err;
    for (const char* root : {"[HKEY_CLASSES_ROOT]\n", "[HKEY_CURRENT_USER]\n", "[HKEY_LOCAL_MACHINE]\n",
                             "[HKEY_USERS]\n", "[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest]\n"})
        EXPECT_NE(all.out.find(root), std::string::npos) << root;
    const Result hive = Run({"export", "HKEY_CLASSES_ROOT"});
    ASSERT_EQ(hive.code, 0);
    EXPECT_EQ(hive.out, kHeader + "[HKEY_CLASSES_ROOT]\n\n[HKEY_CLASSES_ROOT\\Veltra20.PlugIn:Kest]\n"
                                  "\"EditFlags\"=hex:00,00,01,00\n\n");

    // The tool reads TYX_REGISTRY_DIR when it starts, so this switches later runs to an empty
    // store.
    const std::string copy = TempRoot() + "/copy";
    ::setenv("TYX_REGISTRY_DIR", copy.c_str(), 1);
    const Result again = Run({"import", "-"}, all.out);
    ASSERT_EQ(again.code, 0) << again.err;
    // Exporting the copy must give the same text byte for byte as the export it was imported from.
    EXPECT_EQ(Run({"export"}).out, all.out);
}

TEST_F(Tyxreg, ABadFileChangesNothing)
{
    ASSERT_EQ(SetSz(HKEY_CURRENT_USER, u"keep", u"me"), ERROR_SUCCESS);
    const std::string before = ReadFile(HivePath("HKEY_CURRENT_USER"));
    // The HKEY_CURRENT_USER section is valid; the error is on the file's seventh line, in the
    // second section.
    const std::string file = File("bad.reg", kHeader + "[HKEY_CURRENT_USER\\New]\n"
                                                       "\"a\"=\"fine\"\n"
                                                       "\n"
                                                       "[HKEY_LOCAL_MACHINE\\New]\n"
                                                       "\"b\"=\"C:\\Program Files\"\n");
    const Result r = Run({"import", file});
    // Exit code 4 marks a file that could not be imported, whether it is bad or cannot be read.
    EXPECT_EQ(r.code, 4);
    EXPECT_NE(r.err.find(file + ":7: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
    // The valid first section was not written either, and no HKEY_LOCAL_MACHINE hive file was
    // created.
    EXPECT_EQ(ReadFile(HivePath("HKEY_CURRENT_USER")), before);
    EXPECT_FALSE(Exists(HivePath("HKEY_LOCAL_MACHINE")));

    const Result missing = Run({"import", TempRoot() + "/no-such.reg"});
    EXPECT_EQ(missing.code, 4);
    EXPECT_NE(missing.err.find("cannot be read"), std::string::npos) << missing.err;
}

TEST_F(Tyxreg, UsageErrorsAndMissingKeys)
{
    // Usage errors exit with 2 and a missing key with 3, each with its message on stderr and
    // nothing on stdout.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{}, 2, "no command"},
        {{"frob"}, 2, "unknown command"},
        {{"export", "HKCU", "HKLM"}, 2, "wrong number"},
        {{"import"}, 2, "wrong number"},
        {{"export", "HKEY_NOWHERE\\A"}, 2, "must begin with"},
        {{"export", "HKCU\\A\\\\B"}, 2, "not a valid key path"},
        {{"export", "HKCU\\Software\\Nope"}, 3, "HKCU\\Software\\Nope: no such key"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    const Result help = Run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: tyxreg export [KEY]"), std::string::npos);
    // SetUp only names the store folder, and none of these runs creates it.
    EXPECT_FALSE(Exists(Folder())) << "reading an empty store creates nothing";
}

TEST_F(Tyxreg, ACorruptHiveIsReportedAndLeftAsItIs)
{
    ASSERT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"fine", u"yes"), ERROR_SUCCESS);
    // The fourth line holds a dword that cannot be parsed.
    const std::string corrupt = kHeader + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:xyz\n";
    WriteFile(HivePath("HKEY_CURRENT_USER"), corrupt);

    const Result import = Run({"import", "-"}, kHeader + "[HKEY_CURRENT_USER\\B]\n");
    EXPECT_EQ(import.code, 1);
    EXPECT_NE(import.err.find("HKEY_CURRENT_USER.reg:4: dword:"), std::string::npos) << import.err;
    EXPECT_EQ(ReadFile(HivePath("HKEY_CURRENT_USER")), corrupt);

    const Result other = Run({"import", "-"}, kHeader + "[HKEY_LOCAL_MACHINE\\B]\n");
    // The HKEY_LOCAL_MACHINE hive is not affected by the corrupt HKEY_CURRENT_USER hive.
    EXPECT_EQ(other.code, 0) << other.err;

    const Result all = Run({"export"});
    // Export reports the corrupt hive with exit 1 but still prints the hives it can read.
    EXPECT_EQ(all.code, 1);
    EXPECT_NE(all.err.find("HKEY_CURRENT_USER: the hive file is corrupt"), std::string::npos) << all.err;
    EXPECT_NE(all.out.find("[HKEY_LOCAL_MACHINE\\B]"), std::string::npos) << "the other hives are printed";
    EXPECT_EQ(ReadFile(HivePath("HKEY_CURRENT_USER")), corrupt);
}

TEST_F(Tyxreg, AFifoInAHivesPlaceIsReportedWithoutWaitingOnIt)
{
    ASSERT_EQ(SetSz(HKEY_LOCAL_MACHINE, u"fine", u"yes"), ERROR_SUCCESS);
    ASSERT_EQ(::mkfifo(HivePath("HKEY_CURRENT_USER").c_str(), 0600), 0);
    // The export runs inside tyx::testing::RunInChild; the lambda returns 0 only if it exits 1,
    // names the FIFO, and still prints the HKEY_LOCAL_MACHINE value.
    EXPECT_EQ(tyx::testing::RunInChild([&] {
                  const Result all = Run({"export"});
                  const bool named = all.err.find("HKEY_CURRENT_USER.reg: a FIFO, not a regular file") != std::string::npos;
                  std::fputs(all.err.c_str(), stderr);
                  return all.code == 1 && named && all.out.find("\"fine\"") != std::string::npos ? 0 : 1;
              }),
              0);
    // The FIFO is left in place, still a FIFO.
    EXPECT_TRUE(tyx::testing::IsKind(HivePath("HKEY_CURRENT_USER"), S_IFIFO));

    // Nor is a FIFO named as the file to import waited on.
    const std::string input = TempRoot() + "/input.reg";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    EXPECT_EQ(tyx::testing::RunInChild([&] {
                  const Result import = Run({"import", input});
                  std::fputs(import.err.c_str(), stderr);
                  // Import of a FIFO must fail with a non-zero code and the same message.
                  return import.code != 0 && import.err.find("a FIFO, not a regular file") != std::string::npos ? 0 : 1;
              }),
              0);
}

TEST_F(Tyxreg, ImportsRegeditUtf16Files)
{
    const std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_USERS\\.Default\\Software\\Kest GmbH\\Veltra 2.0\\Global]\r\n"
                                u"\"UILanguage\"=dword:00000407\r\n"
                                u"\"Name\"=\"Größe\"\r\n";
    // The two bytes FF FE mark the file as UTF-16 little-endian; the text uses CRLF line ends.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text)
        bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    const Result r = Run({"import", File("regedit.reg", bytes)});
    ASSERT_EQ(r.code, 0) << r.err;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_USERS, ".Default\\Software\\Kest GmbH\\Veltra 2.0\\Global", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD language = 0, size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "UILanguage", nullptr, nullptr, reinterpret_cast<BYTE*>(&language), &size),
              ERROR_SUCCESS);
    // dword:00000407 is 0x407, which is 1031.
    EXPECT_EQ(language, 1031u);
    char name[16];
    size = sizeof name;
    EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size), ERROR_SUCCESS);
    // Read through the ANSI form, the UTF-16 string comes back as Windows-1252 bytes.
    EXPECT_EQ(std::string(name), "Gr\xF6\xDF"
                                 "e");
    RegCloseKey(key);
}

} // namespace
