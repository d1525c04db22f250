/*
 * Exercises the logger through its COM-style interfaces and calls the bulwark helpers directly,
 * then reads the log back from disk. Each test gets its own TempDir, and SetUp points
 * TYX_REGISTRY_DIR and TYX_LOG_DIR into it before any logger is created. Tests that change the
 * umask or HOME restore them. The checks cover record layout, escaping, the length cut, folder and
 * file modes, refusal of links and FIFOs, and category name rules.
 */
#include "bulwark/bulwark.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/testing/temp_dir.h"

namespace {

using tyx::testing::ReadFile;
using tyx::testing::TempDir;

// Splits on '\n' and also expects the text to end with a newline, so a record cut short fails the
// test.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "the log ends inside a line";
    return lines;
}

// "2026-12-16T02:25:17.123Z"
bool IsIsoTime(const std::string& text)
{
    // A 'd' in the shape matches any digit; every other character must match exactly, so the
    // length is always 24.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    return true;
}

// lstat reports a link's own mode rather than its target's; the mask keeps permission and special
// bits only.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class BulwarkTest : public ::testing::Test {
protected:
    // Both variables must be set before CoCreateInstance, since LogFolder reads TYX_LOG_DIR on
    // every append.
    void SetUp() override
    {
        setenv("TYX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        setenv("TYX_LOG_DIR", (dir_ / "log").c_str(), 1);
    }
    void TearDown() override { unsetenv("TYX_LOG_DIR"); }

    // Returns a null pointer if creation fails; the EXPECTs report the failure without stopping
    // the test.
    ComPtr<IBulwarkCategory> Category(const char16_t* name)
    {
        ComPtr<IBulwark> logger;
        EXPECT_EQ(CoCreateInstance(CLSID_Bulwark, nullptr, CLSCTX_ALL, IID_IBulwark, logger.ReleaseAndGetVoidAddressOf()),
                  S_OK);
        ComPtr<IBulwarkCategory> category;
        if (logger) {
            EXPECT_EQ(logger->GetCategory(com::BStr(name).Get(), &category), S_OK);
        }
        return category;
    }
    std::string LogText() const { return ReadFile(dir_ / "log/bulwark.log"); }

    TempDir dir_{"bulwark"};
};

TEST_F(BulwarkTest, EachWriteAppendsOneRecordWithTimeAndCategory)
{
    ComPtr<IBulwarkCategory> assert = Category(u"ASSERT");
    ASSERT_TRUE(assert);
    com::BStr name;
    EXPECT_EQ(assert->GetName(name.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(com::ViewOf(name.Get()), u"ASSERT");

    EXPECT_EQ(assert->Write(com::BStr(u"a.cpp(12) : Bulwark failed : x is 0").Get()), S_OK);
    EXPECT_EQ(Category(u"Trace")->Write(nullptr), S_OK);  // a null text is the empty one

    const std::vector<std::string> lines = Lines(LogText());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(IsIsoTime(lines[0].substr(0, 24))) << lines[0];
    EXPECT_TRUE(IsIsoTime(lines[1].substr(0, 24))) << lines[1];
    // The first 24 characters are the timestamp; the rest is a space, the category, a space and
    // the text.
    EXPECT_EQ(lines[0].substr(24), " ASSERT a.cpp(12) : Bulwark failed : x is 0");
    // A null text is written as empty, so the record ends with the space after the category.
    EXPECT_EQ(lines[1].substr(24), " Trace ");
}

TEST_F(BulwarkTest, ControlCharactersAreEscapedSoARecordStaysOneLine)
{
    // The cases with an embedded NUL or a lone surrogate pass their length explicitly (13 and 8
    // units), so the constructor does not stop at the NUL.
    const struct {
        std::u16string text;
        std::string escaped;
    } cases[] = {
        {u"first\r\nsecond\nthird", "first\\r\\nsecond\\nthird"},
        {u"tab\there \\ back", "tab\\there \\\\ back"},
        {std::u16string(u"nul\0bell\x07" u"del\x7F", 13), "nul\\x00bell\\x07del\\x7F"},
        {u"c1\u0085\u009B[2J", "c1\\u0085\\u009B[2J"},
        {u"Gr\u00fc\u00dfe \U0001F4A1", "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x92\xa1"},
        {std::u16string(u"lone \xD800 x", 8), "lone \xef\xbf\xbd x"},
    };
    ComPtr<IBulwarkCategory> category = Category(u"ASSERT");
    for (const auto& c : cases) {
        EXPECT_EQ(bulwark::EscapeText(c.text), c.escaped);
        category->Write(com::BStr(c.text).Get());
    }
    const std::vector<std::string> lines = Lines(LogText());
    ASSERT_EQ(lines.size(), std::size(cases));
    // 32 skips the 24-character time, a space, "ASSERT" and a space; this compares the escaped
    // text as written to the file.
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(32), cases[i].escaped);
}

TEST_F(BulwarkTest, ALongTextIsCutToTheRecordBoundAtACharacterBoundary)
{
    // Fields in order are year, month, day of week, day, hour, minute, second and milliseconds, so
    // the record shows 2026-12-16T02:05:07.009Z and the day of week is not printed.
    const SYSTEMTIME t{2026, 12, 3, 16, 2, 5, 7, 9};
    EXPECT_EQ(bulwark::FormatRecord(t, u"ASSERT", u"x"), "2026-12-16T02:05:07.009Z ASSERT x\n");

    // Escapes and multi-byte characters are never split by the cut.
    for (const std::u16string unit : {u"a", u"\n", u"\u00fc", u"\U0001F4A1"}) {
        std::u16string text;
        for (int i = 0; i < 5000; ++i) text += unit;
        const std::string line = bulwark::FormatRecord(t, u"ASSERT", text);
        EXPECT_LE(line.size(), bulwark::kMaxRecordBytes);
        // The longest escaped unit here is 4 bytes, so a cut at a unit boundary leaves fewer than
        // 4 bytes unused.
        EXPECT_GT(line.size(), bulwark::kMaxRecordBytes - 5);
        EXPECT_EQ(line.back(), '\n');
        const std::string body = line.substr(32, line.size() - 33);
        const std::string escaped = bulwark::EscapeText(unit);
        // A body that is a whole multiple of the unit's escaped size and ends with a full unit
        // shows that no escape or UTF-8 sequence was split.
        EXPECT_EQ(body.size() % escaped.size(), 0u) << line.size();
        EXPECT_EQ(body.substr(body.size() - escaped.size()), escaped);
    }
}

TEST_F(BulwarkTest, TheFileIsTheOwnersOnlyInFoldersItMade)
{
    // Without TYX_LOG_DIR the folder comes from XDG_STATE_HOME.
    unsetenv("TYX_LOG_DIR");
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    const mode_t oldMask = ::umask(0);  // a permissive umask must not widen them
    EXPECT_EQ(bulwark::LogFilePath(), dir_ / "state/tyx-tools/bulwark.log");
    EXPECT_EQ(Category(u"ASSERT")->Write(com::BStr(u"x").Get()), S_OK);
    ::umask(0277);  // nor a strict one take the owner's write bit from a new file
    EXPECT_EQ(bulwark::AppendRecord("again\n"), S_OK);
    ::umask(oldMask);
    // Both folders were made by MakeFolders under umask 0, and the second append under 0277 reused
    // the existing file.
    EXPECT_EQ(ModeOf(dir_ / "state"), 0700u);
    EXPECT_EQ(ModeOf(dir_ / "state/tyx-tools"), 0700u);
    EXPECT_EQ(ModeOf(dir_ / "state/tyx-tools/bulwark.log"), 0600u);

    ::umask(0277);
    setenv("XDG_STATE_HOME", (dir_ / "other").c_str(), 1);
    // A fresh folder under umask 0277 checks that chmod and fchmod restore the modes that mkdir
    // and open lost.
    EXPECT_EQ(bulwark::AppendRecord("first\n"), S_OK);
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(dir_ / "other/tyx-tools/bulwark.log"), 0600u);
    EXPECT_EQ(ModeOf(dir_ / "other/tyx-tools"), 0700u);

    // A relative XDG_STATE_HOME is ignored for the home folder.
    setenv("XDG_STATE_HOME", "relative/state", 1);
    const char* home = std::getenv("HOME");
    const std::string oldHome = home ? home : "";
    setenv("HOME", dir_.Path().c_str(), 1);
    // A relative XDG_STATE_HOME is skipped and the home-based folder is used.
    EXPECT_EQ(bulwark::LogFolder(), dir_ / ".local/state/tyx-tools");
    unsetenv("XDG_STATE_HOME");
    if (home) setenv("HOME", oldHome.c_str(), 1);
    else unsetenv("HOME");
}

TEST_F(BulwarkTest, ALogFileThatIsALinkOrNotAFileIsRefused)
{
    ASSERT_EQ(::mkdir((dir_ / "log").c_str(), 0700), 0);
    tyx::testing::WriteFile(dir_ / "target", "keep\n");
    ASSERT_EQ(::symlink((dir_ / "target").c_str(), (dir_ / "log/bulwark.log").c_str()), 0);
    ComPtr<IBulwarkCategory> category = Category(u"ASSERT");
    // The link is refused and its target keeps its contents.
    EXPECT_TRUE(FAILED(category->Write(com::BStr(u"x").Get())));
    EXPECT_EQ(ReadFile(dir_ / "target"), "keep\n");

    ASSERT_EQ(::unlink((dir_ / "log/bulwark.log").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir_ / "log/bulwark.log").c_str(), 0600), 0);
    EXPECT_TRUE(FAILED(category->Write(com::BStr(u"x").Get())));  // and does not wait for a reader
}

TEST_F(BulwarkTest, CategoryNamesAreOneWord)
{
    ComPtr<IBulwark> logger;
    ASSERT_EQ(CoCreateInstance(CLSID_Bulwark, nullptr, CLSCTX_ALL, IID_IBulwark, logger.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ComPtr<IBulwarkCategory> category;
    // Rejected are an empty name, a space, a newline, a no-break space, and 65 units; together
    // with the 64-unit name accepted below, this pins the length limit at 64.
    const std::vector<std::u16string> bad = {u"", u"TWO WORDS", u"line\nbreak", u"nbsp\u00a0", std::u16string(65, u'C')};
    for (const std::u16string& name : bad)
        EXPECT_EQ(logger->GetCategory(com::BStr(name).Get(), &category), E_INVALIDARG) << name.size();
    EXPECT_EQ(logger->GetCategory(nullptr, &category), E_INVALIDARG);
    EXPECT_EQ(logger->GetCategory(com::BStr(u"ASSERT").Get(), nullptr), E_POINTER);
    EXPECT_EQ(logger->GetCategory(com::BStr(std::u16string(64, u'C')).Get(), &category), S_OK);
}

}  // namespace
