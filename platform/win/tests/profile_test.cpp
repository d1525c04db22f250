/*
 * Tests the profile (INI) reading functions: string, integer, list and section lookups in the A
 * and W forms, the parsing rules behind them, text encodings, defaults and error codes when a file
 * cannot be read, the size limit, and the reader's cache. The ProfileTest fixture makes a fresh
 * temporary folder for each test. Write puts each file there and records its path, and TearDown
 * deletes the files, then the subfolders in reverse order, then the folder. Table tests write
 * every row's bytes to the same file name in turn, so each lookup reads the bytes just written.
 * The cache tests at the end use ProfileParseCount and the settling time to show when a file is
 * parsed again.
 */
#include "platform/win/profile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing/processor_time.h"
#include "platform/win/errors.h"
#include "platform/win/text.h"

using namespace std::string_view_literals;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR falls back to /tmp, like an unset one.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/profile_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        for (const auto& f : files_) unlink(f.c_str());
        // Files are unlinked before any rmdir, and subfolders go newest first, because rmdir fails
        // on a folder that still holds anything.
        for (auto d = dirs_.rbegin(); d != dirs_.rend(); ++d) rmdir(d->c_str());
        rmdir(dir_.c_str());
    }

    std::string MakeDir(const std::string& name)
    {
        const std::string path = dir_ + "/" + name;
        // Each folder is recorded even if mkdir fails, so TearDown always tries to remove it.
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        dirs_.push_back(path);
        return path;
    }

    std::string Write(std::string_view bytes, const std::string& name = "test.ini")
    {
        const std::string path = dir_ + "/" + name;
        // Binary mode with truncation keeps the bytes exact, so CR, NUL and byte order marks reach
        // the reader unchanged.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Many rows reuse test.ini, so a path already recorded is not recorded again.
        if (std::find(files_.begin(), files_.end(), path) == files_.end()) files_.push_back(path);
        return path;
    }

    std::string dir_;
    std::vector<std::string> files_;
    std::vector<std::string> dirs_;
};

// The first n characters of a buffer (filled with 'X' before the call).
std::string Buffer(const std::vector<char>& buf, std::size_t n) { return std::string(buf.data(), n); }

// Describes one GetPrivateProfileString lookup. size is the character count passed, and want is
// the text expected back, whose length must equal the count returned. error is what GetLastError
// must hold afterwards: ERROR_FILE_NOT_FOUND whenever the default is returned, ERROR_SUCCESS
// otherwise.
struct StringCase {
    const char* what;
    std::string_view file;
    const char* section;
    const char* key;
    const char* defaultValue;
    DWORD size;
    std::string_view want;
    DWORD error;
};

// These rows fix the parser's rules. Names compare without case and lose surrounding blanks. A
// value loses its outer blanks, then one matching pair of outer quotes. ';' starts a comment only
// at the start of a line. The first duplicate key and the first instance of a repeated section
// win, yet repeated sections merge. A line without '=' has no value. The result is cut to size - 1
// characters plus a NUL: "abcdef" with a size of 4 gives "abc" and the count 3. A default loses
// only its trailing blanks.
const StringCase kStringCases[] = {
    {"plain", "[Common]\r\nManufacturer=ACME\r\n", "Common", "Manufacturer", "", 255, "ACME", ERROR_SUCCESS},
    {"names ignore case", "[common]\nMANUFACTURER=ACME\n", "COMMON", "manufacturer", "", 255, "ACME", ERROR_SUCCESS},
    {"blanks trimmed", "  [ Common ]  \n \t Key  =   some  value \t \n", "Common", "Key", "", 255, "some  value",
     ERROR_SUCCESS},
    {"double quotes removed", "[S]\nKey = \"  quoted  \" \n", "S", "Key", "", 255, "  quoted  ", ERROR_SUCCESS},
    {"single quotes removed", "[S]\nKey='x'\n", "S", "Key", "", 255, "x", ERROR_SUCCESS},
    {"mismatched quotes kept", "[S]\nKey=\"x'\n", "S", "Key", "", 255, "\"x'", ERROR_SUCCESS},
    {"lone quote kept", "[S]\nKey=\"\n", "S", "Key", "", 255, "\"", ERROR_SUCCESS},
    {"only the outer pair counts", "[S]\nKey=\"a\" b\n", "S", "Key", "", 255, "\"a\" b", ERROR_SUCCESS},
    {"empty quotes", "[S]\nKey=\"\"\n", "S", "Key", "dflt", 255, "", ERROR_SUCCESS},
    {"no inline comments", "[S]\nKey=a ; b\n", "S", "Key", "", 255, "a ; b", ERROR_SUCCESS},
    {"comment lines", "[S]\n;Key=x\n  ; Key=y\nKey=z\n", "S", "Key", "", 255, "z", ERROR_SUCCESS},
    {"first duplicate wins", "[S]\nKey=1\nkey=2\n", "S", "Key", "", 255, "1", ERROR_SUCCESS},
    {"'=' in the value", "[S]\nKey=a=b\n", "S", "Key", "", 255, "a=b", ERROR_SUCCESS},
    {"empty value is no default", "[S]\nKey=\n", "S", "Key", "dflt", 255, "", ERROR_SUCCESS},
    {"line without '=' has no value", "[S]\nKey\n", "S", "Key", "dflt", 255, "dflt", ERROR_FILE_NOT_FOUND},
    {"missing key", "[S]\nOther=1\n", "S", "Key", "dflt", 255, "dflt", ERROR_FILE_NOT_FOUND},
    {"missing section", "[T]\nKey=1\n", "S", "Key", "dflt", 255, "dflt", ERROR_FILE_NOT_FOUND},
    {"key of another section", "[A]\nKey=1\n[B]\nOther=2\n", "B", "Key", "", 255, "", ERROR_FILE_NOT_FOUND},
    {"keys before any section", "Key=x\n[S]\n", "S", "Key", "", 255, "", ERROR_FILE_NOT_FOUND},
    {"repeated section merges", "[S]\nA=1\n[T]\nB=2\n[s]\nB=3\nA=4\n", "S", "B", "", 255, "3", ERROR_SUCCESS},
    {"first of a repeated section wins", "[S]\nA=1\n[s]\nA=4\n", "S", "A", "", 255, "1", ERROR_SUCCESS},
    {"unclosed section header", "[S\nKey=v\n", "S", "Key", "", 255, "v", ERROR_SUCCESS},
    {"text after the bracket", "[S] trailing\nKey=v\n", "S", "Key", "", 255, "v", ERROR_SUCCESS},
    {"default loses trailing blanks", "[S]\n", "S", "Key", "  dflt \t ", 255, "  dflt", ERROR_FILE_NOT_FOUND},
    {"null default is empty", "[S]\n", "S", "Key", nullptr, 255, "", ERROR_FILE_NOT_FOUND},
    {"CR line ends", "[S]\rA=1\rKey=v\r", "S", "Key", "", 255, "v", ERROR_SUCCESS},
    {"LF line ends", "[S]\nA=1\nKey=v", "S", "Key", "", 255, "v", ERROR_SUCCESS},
    {"mixed line ends", "[S]\r\n\r\nA=1\r\rKey=v\n\r\n", "S", "Key", "", 255, "v", ERROR_SUCCESS},
    {"value cut to size - 1", "[S]\nKey=abcdef\n", "S", "Key", "", 4, "abc", ERROR_SUCCESS},
    {"value that just fits", "[S]\nKey=abcdef\n", "S", "Key", "", 7, "abcdef", ERROR_SUCCESS},
    {"size 1", "[S]\nKey=abcdef\n", "S", "Key", "", 1, "", ERROR_SUCCESS},
    {"default cut too", "[S]\n", "S", "Key", "abcdef", 3, "ab", ERROR_FILE_NOT_FOUND},
    // The registration tool reads TimeStamp into 10 characters and Manufacturer into 255.
    {"TimeStamp buffer", "[Common]\nTimeStamp=2007031A12\n", "Common", "TimeStamp", "20000101", 10, "2007031A1",
     ERROR_SUCCESS},
    {"TimeStamp default", "[Common]\n", "Common", "TimeStamp", "20000101", 10, "20000101", ERROR_FILE_NOT_FOUND},
};

TEST_F(ProfileTest, StringLookups)
{
    for (const auto& c : kStringCases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write(c.file);
        // One 'X' past the given size shows any write beyond it. 0xDEAD proves the call sets the
        // error code on success too.
        std::vector<char> buf(c.size + 1, 'X');
        SetLastError(0xDEAD);
        const DWORD n = GetPrivateProfileStringA(c.section, c.key, c.defaultValue, buf.data(), c.size, path.c_str());
        EXPECT_EQ(n, c.want.size());
        // want is compared together with its NUL, since the count returned leaves the NUL out.
        EXPECT_EQ(Buffer(buf, c.want.size() + 1), std::string(c.want) + '\0');
        EXPECT_EQ(buf[c.size], 'X');  // nothing past the buffer
        EXPECT_EQ(GetLastError(), c.error);

        // The wide form agrees.
        std::vector<char16_t> wbuf(c.size + 1, u'X');
        const std::u16string s = AnsiToUtf16(c.section), k = AnsiToUtf16(c.key), f = AnsiToUtf16(path);
        const std::u16string d = AnsiToUtf16(c.defaultValue ? c.defaultValue : "");
        // A null default stays null in the wide call, as it was in the A call.
        const DWORD wn = GetPrivateProfileStringW(s.c_str(), k.c_str(), c.defaultValue ? d.c_str() : nullptr,
                                                  wbuf.data(), c.size, f.c_str());
        EXPECT_EQ(wn, n);
        EXPECT_EQ(std::u16string(wbuf.data(), wn), AnsiToUtf16(c.want));
    }
}

TEST_F(ProfileTest, ZeroSizeWritesNothing)
{
    const std::string path = Write("[S]\nKey=v\n");
    char buf[2] = {'X', 'X'};
    // With a size of zero neither lookup writes anything and both return 0. A null buffer also
    // gives 0.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 0, path.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileSectionA("S", buf, 0, path.c_str()), 0u);
    EXPECT_EQ(buf[0], 'X');
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", nullptr, 10, path.c_str()), 0u);
}

// size and result count characters. A list holds entries, each ended by a NUL, plus one more NUL,
// and result leaves out that last one: "A\0B\0C\0\0" gives 6.
struct ListCase {
    const char* what;
    std::string_view file;
    // 0: section names (GetPrivateProfileSectionNames and a null section),
    // 1: key names (a null key), 2: section lines (GetPrivateProfileSection).
    int kind;
    const char* section;
    DWORD size;
    DWORD result;
    std::string_view want;  // the buffer's start, with its two final NULs
};

// When a list does not fit, the last entry is cut so the buffer ends in two NULs, and the count is
// size - 2: "Alpha" into 5 gives "Alp\0\0" and 3. A size of 1 holds only a NUL and gives 0. Key
// names list a line without '=' but skip a key repeated in another case. Section lines trim blanks
// around '=', keep quotes and repeated keys, and drop comments and blank lines.
const ListCase kListCases[] = {
    {"section names", "[A]\n[B]\nk=v\n[C]\n", 0, nullptr, 100, 6, "A\0B\0C\0\0"sv},
    {"repeated section listed once", "[A]\n[B]\n[a]\n", 0, nullptr, 100, 4, "A\0B\0\0"sv},
    {"no sections", "k=v\n", 0, nullptr, 100, 0, "\0\0"sv},
    {"names cut inside a name", "[Alpha]\n[B]\n", 0, nullptr, 5, 3, "Alp\0\0"sv},
    {"names cut after a name", "[AB]\n[CD]\n", 0, nullptr, 4, 2, "AB\0\0"sv},
    {"names that just fit", "[AB]\n[CD]\n", 0, nullptr, 7, 6, "AB\0CD\0\0"sv},
    {"names into one character", "[AB]\n", 0, nullptr, 1, 0, "\0"sv},
    {"key names", "[S]\nA=1\n b = 2\nflag\na=3\n[T]\nZ=1\n", 1, "s", 100, 9, "A\0b\0flag\0\0"sv},
    {"key names of a missing section", "[S]\nA=1\n", 1, "T", 100, 0, "\0\0"sv},
    {"key names cut", "[S]\nLong=1\nB=2\n", 1, "S", 4, 2, "Lo\0\0"sv},
    {"section lines", "[S]\n  A = 1 \nB=\"q\"\nflag\n;note\n\nA=3\n[T]\nX=1\n", 2, "S", 100, 19,
     "A=1\0B=\"q\"\0flag\0A=3\0\0"sv},
    {"section lines of a repeated section", "[S]\nA=1\n[T]\nX=1\n[S]\nB=2\n", 2, "S", 100, 8, "A=1\0B=2\0\0"sv},
    {"empty section", "[S]\n[T]\nX=1\n", 2, "S", 100, 0, "\0\0"sv},
    {"missing section", "[T]\nX=1\n", 2, "S", 100, 0, "\0\0"sv},
    {"section lines cut after a line", "[S]\nA=1\nB=2\n", 2, "S", 6, 4, "A=1\0\0\0"sv},
    {"section lines cut inside a line", "[S]\nA=1\nB=2\n", 2, "S", 7, 5, "A=1\0B\0\0"sv},
};

TEST_F(ProfileTest, Lists)
{
    for (const auto& c : kListCases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write(c.file);
        std::vector<char> buf(c.size + 1, 'X');
        std::vector<char> other(c.size + 1, 'X');
        DWORD n = 0;
        switch (c.kind) {
        case 0:
            n = GetPrivateProfileSectionNamesA(buf.data(), c.size, path.c_str());
            // A null section makes GetPrivateProfileString list section names, ignoring the key
            // and the default. Both the count and the whole buffer, including the untouched 'X's,
            // must equal the section-name call.
            EXPECT_EQ(GetPrivateProfileStringA(nullptr, "ignored", "dflt", other.data(), c.size, path.c_str()), n);
            EXPECT_EQ(other, buf);
            break;
        // A null key lists the section's key names, and the default is not used even when the
        // section is missing.
        case 1: n = GetPrivateProfileStringA(c.section, nullptr, "dflt", buf.data(), c.size, path.c_str()); break;
        default: n = GetPrivateProfileSectionA(c.section, buf.data(), c.size, path.c_str()); break;
        }
        EXPECT_EQ(n, c.result);
        // want ends with its terminating NULs, so the comparison checks the terminators too, and
        // the character at size must still be 'X'.
        EXPECT_EQ(Buffer(buf, c.want.size()), std::string(c.want));
        EXPECT_EQ(buf[c.size], 'X');
    }
}

TEST_F(ProfileTest, SectionOfTheRegistrationToolsSizeIsCut)
{
    // Sections are fetched into 32767 characters; a longer one ends in two NULs.
    std::string file = "[HTML]\n";
    // The 4000 numbered lines come to far more than 32767 characters, so the section text must be
    // cut.
    for (int i = 1; i <= 4000; ++i) file += std::to_string(i) + "=page" + std::to_string(i) + ".htm\n";
    const std::string path = Write(file);
    std::vector<char> buf(32767, 'X');
    // By the cut rule the count is 32767 - 2, and the last two characters are both NUL.
    EXPECT_EQ(GetPrivateProfileSectionA("HTML", buf.data(), 32767, path.c_str()), 32765u);
    EXPECT_EQ(buf[32765], '\0');
    EXPECT_EQ(buf[32766], '\0');
    // "\000" is a full three-digit octal escape, so the "2" after it stays a character of its own
    // rather than joining the escape.
    EXPECT_EQ(Buffer(buf, 16), "1=page1.htm\0002=pa"sv);
}

TEST_F(ProfileTest, RegistrationToolFile)
{
    // A file laid out like the one the registration tool reads, with CRLF line ends, a comment
    // before the first section and a repeated key.
    const std::string path = Write(
        "; plug-in description\r\n"
        "[Common]\r\n"
        "Manufacturer = ACME Lighting\r\n"
        "TimeStamp=2007031A\r\n"
        "PlugInType=4\r\n"
        "\r\n"
        "[Executable]\r\n"
        "Default=tool.exe\r\n"
        "1=tool.exe -x\r\n"
        "2 = \"C:\\Plug ins\\tool.exe\" -y  \r\n"
        "Protocol=file:\r\n"
        "1=again.exe\r\n");
    char name[255], stamp[10];
    // The blanks around '=' are trimmed, leaving the 13 characters of the value.
    EXPECT_EQ(GetPrivateProfileStringA("Common", "Manufacturer", "", name, sizeof name, path.c_str()), 13u);
    EXPECT_STREQ(name, "ACME Lighting");
    EXPECT_EQ(GetPrivateProfileStringA("Common", "TimeStamp", "20000101", stamp, sizeof stamp, path.c_str()), 8u);
    EXPECT_STREQ(stamp, "2007031A");
    EXPECT_EQ(GetPrivateProfileIntA("Common", "PlugInType", 0, path.c_str()), 4u);
    // PlugInDataType is absent, so the call returns its default of 1.
    EXPECT_EQ(GetPrivateProfileIntA("Common", "PlugInDataType", 1, path.c_str()), 1u);
    std::vector<char> section(32767, 'X');
    const DWORD n = GetPrivateProfileSectionA("Executable", section.data(), 32767, path.c_str());
    // Section lines keep the repeated key "1" in file order, trim the blanks around '=' and after
    // -y, and keep the quotes inside the value. n + 1 characters take in both final NULs.
    EXPECT_EQ(Buffer(section, n + 1),
              "Default=tool.exe\0001=tool.exe -x\0002=\"C:\\Plug ins\\tool.exe\" -y\0Protocol=file:\0001=again.exe\0\0"sv);
}

TEST_F(ProfileTest, Integers)
{
    // An optional sign comes first, then hex digits after 0x or 0X, or decimal digits otherwise.
    // Parsing stops at the first other character. Blanks and outer quotes are removed first, as
    // with strings, and "007" stays decimal. With no digit at all the default 77 comes back, but
    // "0x" and "0xg" give 0 because the 0 counts as a digit. A blank after the sign leaves no
    // digits. Results wrap at 32 bits: 4294967297 is 2^32 + 1, giving 1.
    const struct {
        std::string_view value;
        UINT want;
    } cases[] = {
        {"42", 42},
        {"-5", static_cast<UINT>(-5)},
        {"+3", 3},
        {"12abc", 12},
        {"  9  ", 9},
        {"\"15\"", 15},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", static_cast<UINT>(-16)},
        {"0x", 0},
        {"0xg", 0},
        {"007", 7},
        {"4294967297", 1},  // wraps at 32 bits
        {"abc", 77},
        {"", 77},
        {"-", 77},
        {"- 5", 77},
    };
    for (const auto& c : cases) {
        const std::string path = Write("[S]\nKey=" + std::string(c.value) + "\n");
        EXPECT_EQ(GetPrivateProfileIntA("S", "Key", 77, path.c_str()), c.want) << c.value;
        const std::u16string f = AnsiToUtf16(path);
        // The wide form, given the section and key in another case, must give the same number.
        EXPECT_EQ(GetPrivateProfileIntW(u"s", u"KEY", 77, f.c_str()), c.want) << c.value;
    }
    const std::string path = Write("[S]\nKey=1\n");
    SetLastError(0);
    // A missing key returns the default, here -2 read back as a UINT, and sets
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(GetPrivateProfileIntA("S", "Other", -2, path.c_str()), static_cast<UINT>(-2));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrivateProfileIntA("T", "Key", 3, path.c_str()), 3u);
    // A null key gives the default rather than a list or a count.
    EXPECT_EQ(GetPrivateProfileIntA("S", nullptr, 3, path.c_str()), 3u);
}

TEST_F(ProfileTest, Encodings)
{
    // One file in each form: [Größe] with é€=Ω€ and a plain key.
    const std::string ansi = "[Gr\xF6\xDF" "e]\r\n\xE9\x80=caf\xE9 \x80\r\nplain=1\r\n";
    const std::string utf8 = "\xEF\xBB\xBF[Gr\xC3\xB6\xC3\x9F" "e]\r\n\xC3\xA9\xE2\x82\xAC=\xCE\xA9 \xE2\x82\xAC\r\nplain=1\r\n";
    const std::u16string wide = u"[Größe]\r\né€=Ω €\r\nplain=1\r\n";
    std::string utf16 = "\xFF\xFE";
    // After the LE mark each unit is written low byte first; after the BE mark, high byte first.
    for (char16_t c : wide) utf16 += static_cast<char>(c & 0xFF), utf16 += static_cast<char>(c >> 8);
    std::string utf16be = "\xFE\xFF";
    for (char16_t c : wide) utf16be += static_cast<char>(c >> 8), utf16be += static_cast<char>(c & 0xFF);

    const struct {
        const char* what;
        std::string bytes;
        std::u16string wantWide;
        std::string wantAnsi;
    } cases[] = {
        {"ANSI", ansi, u"café €", "caf\xE9 \x80"},
        {"UTF-8 with BOM", utf8, u"Ω €", "? \x80"},
        {"UTF-16 LE with BOM", utf16, u"Ω €", "? \x80"},
        {"UTF-16 LE, odd last byte", utf16 + "\x41", u"Ω €", "? \x80"},
        {"UTF-16 BE with BOM", utf16be, u"Ω €", "? \x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write(c.bytes);
        const std::u16string f = AnsiToUtf16(path);
        char16_t wbuf[64];
        // Names match without case beyond ASCII too, one character for one (ß is no "SS").
        EXPECT_EQ(GetPrivateProfileStringW(u"GRÖSSE", u"É€", u"-", wbuf, 64, f.c_str()), 1u);
        // Once the names match, the count equals the wide value's length.
        EXPECT_EQ(GetPrivateProfileStringW(u"GRÖßE", u"É€", u"", wbuf, 64, f.c_str()), c.wantWide.size());
        EXPECT_EQ(std::u16string(wbuf), c.wantWide);
        char abuf[64];
        EXPECT_EQ(GetPrivateProfileStringA("gr\xD6\xDF" "e", "\xE9\x80", "", abuf, 64, path.c_str()),
                  c.wantAnsi.size());
        EXPECT_EQ(std::string(abuf), c.wantAnsi);
        // The ANSI name and key are matched against the file in whichever encoding it was stored.
        EXPECT_EQ(GetPrivateProfileIntA("Gr\xF6\xDF" "e", "plain", 0, path.c_str()), 1u);
    }
}

TEST_F(ProfileTest, Utf8WithoutMarkIsReadAsAnsi)
{
    // With no byte order mark the bytes are read in the ANSI code page, so a two-byte UTF-8
    // sequence comes back as two characters.
    const std::string path = Write("[S]\nKey=\xC3\xA9\n");
    char16_t buf[16];
    const std::u16string f = AnsiToUtf16(path);
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Key", u"", buf, 16, f.c_str()), 2u);
    EXPECT_EQ(std::u16string(buf), u"Ã©");
}

TEST_F(ProfileTest, MalformedUtf8BecomesReplacementCharacters)
{
    // The invalid byte becomes exactly one U+FFFD between 'a' and 'b', giving the count 3.
    const std::string path = Write("\xEF\xBB\xBF[S]\nKey=a\xFF" "b\n");
    char16_t buf[16];
    const std::u16string f = AnsiToUtf16(path);
    EXPECT_EQ(GetPrivateProfileStringW(u"S", u"Key", u"", buf, 16, f.c_str()), 3u);
    EXPECT_EQ(std::u16string(buf), u"a\uFFFDb");
}

TEST_F(ProfileTest, EmbeddedNulEndsTheLine)
{
    // The NUL ends the line, and the text after it on the same line is read as a line of its own,
    // so Other is found with the value "c".
    const std::string path = Write("[S]\nKey=ab\0Other=c\n"sv);
    char buf[16];
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 16, path.c_str()), 2u);
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(GetPrivateProfileStringA("S", "Other", "", buf, 16, path.c_str()), 1u);
}

TEST_F(ProfileTest, BackslashesAreFolderSeparators)
{
    MakeDir("sub");
    const std::string path = Write("[S]\nKey=v\n", "sub/x.ini");
    std::string windowsPath = path;
    // Every slash of the real path is turned into a backslash, and the reader must map them back
    // to folder separators.
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    char buf[8];
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 8, windowsPath.c_str()), 1u);
    EXPECT_STREQ(buf, "v");
}

TEST_F(ProfileTest, FilesThatCannotBeReadGiveTheDefault)
{
    const std::string missing = dir_ + "/missing.ini";
    const struct {
        const char* what;
        const char* path;
        DWORD error;
    } cases[] = {
        {"missing file", missing.c_str(), ERROR_FILE_NOT_FOUND},
        {"folder", dir_.c_str(), ERROR_ACCESS_DENIED},
        {"null path", nullptr, ERROR_INVALID_PARAMETER},
        {"empty path", "", ERROR_PATH_NOT_FOUND},
        {"drive path", "C:\\Plug ins\\Register.ini", ERROR_PATH_NOT_FOUND},
    };
    // Each case returns the default with its trailing blank trimmed ("dflt " gives "dflt", count
    // 4), and empty lists of two NULs with count 0. A folder gives ERROR_ACCESS_DENIED, a null
    // path ERROR_INVALID_PARAMETER, and an empty or drive-letter path ERROR_PATH_NOT_FOUND.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buf[16] = "XXXXXXXXXXXXXXX";
        SetLastError(0);
        EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "dflt ", buf, 16, c.path), 4u);
        EXPECT_STREQ(buf, "dflt");
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GetPrivateProfileIntA("S", "Key", 5, c.path), 5u);
        EXPECT_EQ(GetPrivateProfileSectionA("S", buf, 16, c.path), 0u);
        EXPECT_EQ(std::string(buf, 2), "\0\0"sv);
        EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, 16, c.path), 0u);
        // The section-name call leaves the same error code as the string lookup did.
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ProfileTest, FilesOverTheLimitAreRefused)
{
    // At the limit the file is read; one byte more and it is refused whole.
    std::string content = "[S]\nKey=v\n";
    // The blanks that pad the file to exactly kMaxProfileFileSize bytes make one trailing blank
    // line, so the key still parses.
    content.resize(kMaxProfileFileSize, ' ');
    const std::string path = Write(content, "limit.ini");
    char buf[8];
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "dflt", buf, 8, path.c_str()), 1u);

    content += ' ';
    const std::string huge = Write(content, "huge.ini");
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "dflt", buf, 8, huge.c_str()), 4u);
    EXPECT_STREQ(buf, "dflt");
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
    // GetPrivateProfileInt also returns its default for a refused file and sets the same error
    // code.
    EXPECT_EQ(GetPrivateProfileIntA("S", "Key", 9, huge.c_str()), 9u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_TOO_LARGE);
}

TEST_F(ProfileTest, WideFormsTakeUnicodePathsAndNames)
{
    const std::string path = Write("\xEF\xBB\xBF[Ω]\nΣ=σ\n", "Ωmega.ini");
    // The file name holds non-ASCII characters, so the path is converted from UTF-8 rather than
    // from ANSI.
    const std::u16string f = Utf8ToUtf16(path);
    char16_t buf[8];
    // Lower-case "ω" finds the "Ω" section, and "σ" finds the "Σ" key, because names compare
    // without case beyond ASCII.
    EXPECT_EQ(GetPrivateProfileStringW(u"ω", u"σ", u"", buf, 8, f.c_str()), 1u);
    EXPECT_EQ(std::u16string(buf), u"σ");
    // "Ω" is one UTF-16 unit, so the name list is "Ω", a NUL and the final NUL, with the count 2.
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 8, f.c_str()), 2u);
    EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"Ω\0\0", 3));
    // "Σ=σ" is three units plus its NUL, giving 4 before the final NUL.
    EXPECT_EQ(GetPrivateProfileSectionW(u"Ω", buf, 8, f.c_str()), 4u);
    EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"Σ=σ\0\0", 5));
}

// Processor seconds of the cheapest of a few runs.
template <class F>
double Fastest(F&& run)
{
    return tyx::testing::LeastProcessorSeconds(run, 5);
}

// A file the cache treats as settled: unchanged for longer than the settling time.
void WaitUntilSettled() { std::this_thread::sleep_for(std::chrono::nanoseconds(kProfileSettleNs) * 2); }

// n sections of one key each, and one section of n keys.
std::string ManySections(int n)
{
    std::string file;
    for (int i = 0; i < n; ++i) file += "[Section " + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n";
    file += "[Keys]\r\n";
    // Keys are numbered downward, n - i, so the names are not in sorted order. The key named n -
    // at holds the value at.
    for (int i = 0; i < n; ++i) file += "Key " + std::to_string(n - i) + "=" + std::to_string(i) + "\r\n";
    return file;
}

TEST_F(ProfileTest, WorkGrowsWithTheFileNotWithItsSquare)
{
    // Eight times the sections take about eight times as long to parse and to
    // list, not 64 times; a lookup costs the same in either file.
    constexpr int kSmall = 2000, kLarge = 8 * kSmall;
    const std::string small = ManySections(kSmall), large = ManySections(kLarge);
    const auto parse = [](const std::string& bytes, int n) {
        // ParseProfile must find the n numbered sections plus [Keys], hence n + 1.
        return Fastest([&] { ASSERT_EQ(ParseProfile(bytes).size(), static_cast<std::size_t>(n + 1)); });
    };
    const double parseSmall = parse(small, kSmall), parseLarge = parse(large, kLarge);
    std::printf("parse: %d sections %.4f s, %d sections %.4f s\n", kSmall, parseSmall, kLarge, parseLarge);
    // 24 allows three times linear growth for eight times the input, far below the 64 that square
    // growth would give.
    EXPECT_LT(parseLarge / parseSmall, 24.0);

    const std::u16string smallPath = AnsiToUtf16(Write(small, "small.ini")), largePath = AnsiToUtf16(Write(large, "large.ini"));
    // Both files are left unchanged past the settling time, so every timed call meets a settled
    // file.
    WaitUntilSettled();
    const auto keyNames = [](const std::u16string& path, int n) {
        // 16 characters per key leave room for names like "Key 16000" and their NULs.
        std::vector<char16_t> buf(16 * n);
        return Fastest([&] {
            const DWORD got = GetPrivateProfileStringW(u"keys", nullptr, u"", buf.data(), static_cast<DWORD>(buf.size()),
                                                       path.c_str());
            // Each key name ends in a NUL inside the returned count, while the final NUL lies
            // outside it, so the count of NULs equals the key count.
            ASSERT_EQ(std::count(buf.begin(), buf.begin() + got, u'\0'), n);
        });
    };
    const double keysSmall = keyNames(smallPath, kSmall), keysLarge = keyNames(largePath, kLarge);
    std::printf("key names: %d keys %.4f s, %d keys %.4f s\n", kSmall, keysSmall, kLarge, keysLarge);
    EXPECT_LT(keysLarge / keysSmall, 24.0);

    const auto lookups = [](const std::u16string& path, int n) {
        return Fastest([&] {
            char16_t buf[16];
            for (int i = 0; i < 200; ++i) {
                // 200 evenly spaced sections: the step is 10 for 2000 sections and 80 for 16000.
                // The upper-case section names and lower-case keys also exercise matching without
                // case.
                const int at = i * (n / 200);
                const std::u16string section = u"SECTION " + AnsiToUtf16(std::to_string(at));
                ASSERT_EQ(GetPrivateProfileIntW(section.c_str(), u"key", -1, path.c_str()), static_cast<UINT>(at));
                ASSERT_EQ(GetPrivateProfileStringW(u"Keys", AnsiToUtf16("key " + std::to_string(n - at)).c_str(), u"",
                                                   buf, 16, path.c_str()),
                          std::to_string(at).size());
            }
        });
    };
    const double findSmall = lookups(smallPath, kSmall), findLarge = lookups(largePath, kLarge);
    std::printf("400 lookups: in %d sections %.4f s, in %d sections %.4f s\n", kSmall, findSmall, kLarge, findLarge);
    // 4 allows lookups to cost about the same in a file eight times larger.
    EXPECT_LT(findLarge / findSmall, 4.0);
}

TEST_F(ProfileTest, AFileIsParsedOncePerVersion)
{
    const std::string path = Write("[S]\nKey=first\n");
    char buf[16];
    // ProfileParseCount is a running total, so only the difference before and after this loop is
    // checked.
    const std::uint64_t before = ProfileParseCount();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 16, path.c_str()), 5u);
        EXPECT_EQ(GetPrivateProfileSectionNamesA(buf, 16, path.c_str()), 2u);
        EXPECT_EQ(GetPrivateProfileIntA("S", "Other", 7, path.c_str()), 7u);
    }
    // 60 lookups on an unchanged file cost a single parse.
    EXPECT_EQ(ProfileParseCount(), before + 1);

    // Changes that keep the size, written at once or after the file settled,
    // with its modification time put back, or in place of the file: each is seen.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The original access and modification times are kept so each rewrite can be set back to them.
    // "first", "again" and "third" all have five letters, so size and modification time stay the
    // same.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    const auto check = [&](const char* want) {
        EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 16, path.c_str()), 5u);
        EXPECT_STREQ(buf, want);
    };
    Write("[S]\nKey=again\n");
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    check("again");
    WaitUntilSettled();
    check("again");
    Write("[S]\nKey=third\n");
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    check("third");
    WaitUntilSettled();
    check("third");
    const std::string other = Write("[S]\nKey=moved\n", "other.ini");
    ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    // The rename puts a different file with the same size and times in place of the old one.
    ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
    check("moved");

    // Several files in turn, more than are kept, each with its own text.
    std::vector<std::string> paths;
    // Eight files are read in two rounds, so the second round must not return text cached for
    // another path.
    for (int i = 0; i < 8; ++i) paths.push_back(Write("[S]\nKey=file" + std::to_string(i) + "\n", "f" + std::to_string(i) + ".ini"));
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "", buf, 16, paths[i].c_str()), 5u);
            EXPECT_EQ(std::string(buf), "file" + std::to_string(i));
        }
    }

    // A file that is gone is gone, whatever was read of it before.
    ASSERT_EQ(unlink(path.c_str()), 0);
    SetLastError(0);
    // After the file is deleted the lookup returns the default "gone" with ERROR_FILE_NOT_FOUND,
    // whatever was read of the file before.
    EXPECT_EQ(GetPrivateProfileStringA("S", "Key", "gone", buf, 16, path.c_str()), 4u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
