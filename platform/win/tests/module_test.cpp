/*
 * Tests the module calls against what Linux reports for the running process. /proc/self/exe gives
 * the path GetModuleFileName must return, and ModuleFromAddress maps a code address back to the
 * executable or the shared library holding it. The tests cover lookups by name in GetModuleHandle,
 * the truncation rules for short buffers, and handles that are not a module's start. A last test
 * builds an .ini path beside the program.
 */
#include "platform/win/errors.h"
#include "platform/win/module.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// read_symlink resolves the /proc link to the absolute path of the running binary, the reference
// every check compares with.
std::string ExePath()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Gives an address that lies in the test binary for ModuleFromAddress.
void InTheTestBinary() {}

TEST(ModuleTest, ExecutableFileName)
{
    char16_t w[4096];
    const DWORD n = GetModuleFileNameW(nullptr, w, 4096);
    EXPECT_EQ(Utf16ToUtf8(w), ExePath());
    // The count leaves out the NUL, so it equals the path length.
    EXPECT_EQ(n, ExePath().size());
    EXPECT_NE(ExePath().find("platform_win_tests"), std::string::npos);

    const HMODULE self = GetModuleHandleW(nullptr);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), self);
    EXPECT_EQ(ModuleFromAddress(reinterpret_cast<const void*>(&InTheTestBinary)), self);
    char a[4096];
    EXPECT_EQ(GetModuleFileNameA(self, a, sizeof a), n);
    EXPECT_EQ(std::string(a), ExePath());
}

TEST(ModuleTest, SharedLibraryFindsItsOwnFile)
{
    // GetLastError is defined in the library, so its address finds the library's module, not the
    // executable's.
    const HMODULE lib = ModuleFromAddress(reinterpret_cast<const void*>(&GetLastError));
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(lib, GetModuleHandleW(nullptr));
    char path[4096];
    const DWORD n = GetModuleFileNameA(lib, path, sizeof path);
    ASSERT_GT(n, 0u);
    const std::string s(path, n);
    EXPECT_EQ(s.front(), '/');
    EXPECT_EQ(std::filesystem::path(s).filename(), "libplatform_win.so");
    EXPECT_TRUE(std::filesystem::exists(s));

    EXPECT_EQ(GetModuleHandleA("libplatform_win.so"), lib);
    EXPECT_EQ(GetModuleHandleW(u"libplatform_win"), lib) << "\".so\" is added as Windows adds \".dll\"";
    EXPECT_EQ(GetModuleHandleA(s.c_str()), lib);
    EXPECT_EQ(GetModuleHandleA("no-such-module.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleTest, TruncationAsWindows)
{
    const std::string full = ExePath();
    const std::u16string wfull = Utf8ToUtf16(full);
    // Each row gives the buffer size, the expected return, the last error and how many path
    // characters stay before the NUL. A short buffer returns its own size, keeps size - 1
    // characters and sets ERROR_INSUFFICIENT_BUFFER: size 5 keeps 4. Only a size of length + 1
    // returns the length with success.
    struct {
        DWORD size;
        DWORD result;
        DWORD error;
        std::size_t kept;
    } const cases[] = {
        {5, 5, ERROR_INSUFFICIENT_BUFFER, 4},
        {static_cast<DWORD>(full.size()), static_cast<DWORD>(full.size()), ERROR_INSUFFICIENT_BUFFER, full.size() - 1},
        {static_cast<DWORD>(full.size() + 1), static_cast<DWORD>(full.size()), ERROR_SUCCESS, full.size()},
        {1, 1, ERROR_INSUFFICIENT_BUFFER, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char a[4096];
        std::memset(a, 'x', sizeof a);
        // 777 is a marker: a successful call must also set the last error, to ERROR_SUCCESS.
        SetLastError(777);
        EXPECT_EQ(GetModuleFileNameA(nullptr, a, c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::string(a), full.substr(0, c.kept)) << "cut and terminated";
        char16_t w[4096];
        EXPECT_EQ(GetModuleFileNameW(nullptr, w, c.size), c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(std::u16string(w), wfull.substr(0, c.kept));
    }
    // A zero size must write nothing, so the old contents remain.
    char a[4] = "abc";
    EXPECT_EQ(GetModuleFileNameA(nullptr, a, 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(a, "abc");
}

TEST(ModuleTest, UnknownModules)
{
    const HMODULE lib = ModuleFromAddress(reinterpret_cast<const void*>(&GetLastError));
    int local = 0;
    // A small integer, a stack address and an address 64 bytes into the library; each must fail
    // with ERROR_MOD_NOT_FOUND and leave the buffer alone.
    const HMODULE bogus[] = {
        reinterpret_cast<HMODULE>(0x10), reinterpret_cast<HMODULE>(&local),
        reinterpret_cast<HMODULE>(reinterpret_cast<char*>(lib) + 64), // inside, but not a module's start
    };
    for (HMODULE m : bogus) {
        SCOPED_TRACE(static_cast<const void*>(m));
        char16_t w[64] = u"keep";
        EXPECT_EQ(GetModuleFileNameW(m, w, 64), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_EQ(std::u16string(w), u"keep");
    }
    EXPECT_EQ(ModuleFromAddress(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(ModuleFromAddress(&local), nullptr) << "the stack belongs to no module";
}

TEST(ModuleTest, IniFileBesideTheProgram)
{
    // The way a tool finds its settings: its own path, extension replaced.
    char path[MAX_PATH * 8];
    ASSERT_GT(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
    // PathRenameExtensionA must fit the new extension within MAX_PATH, so a path this long is
    // skipped instead of failing.
    if (std::strlen(path) >= MAX_PATH - 4) GTEST_SKIP() << "build folder too deep for a MAX_PATH buffer";
    ASSERT_TRUE(PathRenameExtensionA(path, ".ini"));
    // The binary has no extension, so .ini is appended and nothing is replaced.
    EXPECT_EQ(std::string(path), ExePath() + ".ini") << "the test binary has no extension";
}

} // namespace
