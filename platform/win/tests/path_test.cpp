/*
 * Table tests for the path layer: turning caller paths (UTF-16 or ANSI, with backslashes) into
 * POSIX UTF-8 paths and back, Windows-style wildcard matching, the shell path helpers, and
 * existence checks on a temporary folder. Most rows run through both the A and W form of a helper.
 * U and A convert between the two, so both forms must give the same text. In-place helpers go
 * through InPlace, which copies the input into a MAX_PATH buffer of each character type and
 * compares both the return value and the text left behind.
 */
#include "platform/win/errors.h"
#include "platform/win/file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The helpers' A and W forms must agree: every table row runs through both.
std::u16string U(std::string_view s)
{
    return AnsiToUtf16(s);
}
std::string A(std::u16string_view s)
{
    return Utf16ToAnsi(s);
}

// ---- system paths

TEST(PathTest, PosixPathFromCallersPaths)
{
    // Each row gives an input, the error code expected, and the output expected, which is empty
    // whenever the error is not ERROR_SUCCESS. Drive-letter forms are refused with
    // ERROR_PATH_NOT_FOUND, while "a:b" passes as a plain name. An embedded NUL or any unpaired
    // surrogate gives ERROR_INVALID_NAME. A component of exactly kMaxSystemName passes, but one
    // longer fails even when more components follow it.
    struct {
        std::u16string in;
        DWORD error;
        std::string out;
    } const cases[] = {
        {u"/tmp/a.txt", ERROR_SUCCESS, "/tmp/a.txt"},
        {u"\\tmp\\sub\\a.txt", ERROR_SUCCESS, "/tmp/sub/a.txt"},
        {u"rel\\x", ERROR_SUCCESS, "rel/x"},
        {u"Gr\u00FC\u00DFe \u20AC", ERROR_SUCCESS,
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {u"\U0001F600", ERROR_SUCCESS, "\xF0\x9F\x98\x80"},
        {u"a:b", ERROR_SUCCESS, "a:b"},
        {u"", ERROR_PATH_NOT_FOUND, ""},
        {u"C:", ERROR_PATH_NOT_FOUND, ""},
        {u"C:\\x", ERROR_PATH_NOT_FOUND, ""},
        {u"c:/x", ERROR_PATH_NOT_FOUND, ""},
        {std::u16string(u"a\0b", 3), ERROR_INVALID_NAME, ""},
        {std::u16string(1, char16_t(0xD800)) + u"x", ERROR_INVALID_NAME, ""},
        {u"x" + std::u16string(1, char16_t(0xDC00)), ERROR_INVALID_NAME, ""},
        {std::u16string(1, char16_t(0xD83D)), ERROR_INVALID_NAME, ""},
        {u"/" + std::u16string(kMaxSystemName, u'n'), ERROR_SUCCESS, "/" + std::string(kMaxSystemName, 'n')},
        {u"/" + std::u16string(kMaxSystemName + 1, u'n') + u"/x", ERROR_FILENAME_EXCED_RANGE, ""},
        // 128 three-byte characters are 384 bytes: the limit counts bytes.
        {std::u16string(128, u'\u20AC'), ERROR_FILENAME_EXCED_RANGE, ""},
        {std::u16string(kMaxSystemPath / 2, u'a') + u"\\" + std::u16string(kMaxSystemPath / 2, u'b'),
         ERROR_FILENAME_EXCED_RANGE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.in).substr(0, 60));
        // out starts as "junk", so the rows that fail prove the call empties it instead of leaving
        // it untouched.
        std::string out = "junk";
        EXPECT_EQ(PosixPathFromWide(c.in, out), c.error);
        EXPECT_EQ(out, c.out);
    }
    std::string out;
    // The ANSI form decodes the caller's bytes through the ANSI code page, so each single high
    // byte comes out as a multibyte UTF-8 sequence. Here a "C:x" prefix passes through unchanged
    // while the backslashes still become slashes.
    EXPECT_EQ(PosixPathFromAnsi("C:x\\Gr\xFC\xDF"
                                "e\\\x80",
                                out),
              ERROR_SUCCESS);
    EXPECT_EQ(out, "C:x/Gr\xC3\xBC\xC3\x9F"
                   "e/\xE2\x82\xAC");
    // The ANSI form also refuses an embedded NUL, with the same error code as the wide form.
    EXPECT_EQ(PosixPathFromAnsi(std::string_view("a\0b", 3), out), ERROR_INVALID_NAME);
}

TEST(PathTest, SystemPathsBackToCallers)
{
    EXPECT_EQ(WidePathFromPosix("/tmp/Gr\xC3\xBC\xC3\x9F"
                                "e"),
              u"/tmp/Gr\u00FC\u00DFe");
    // lossy starts true, so the false result shows the call clears it when every character has an
    // ANSI form. A character without one becomes '?' and sets it.
    bool lossy = true;
    EXPECT_EQ(AnsiPathFromPosix("/tmp/\xE2\x82\xAC", &lossy), "/tmp/\x80");
    EXPECT_FALSE(lossy);
    EXPECT_EQ(AnsiPathFromPosix("/tmp/\xE2\x98\x83", &lossy), "/tmp/?");
    EXPECT_TRUE(lossy);
    // Bytes that are not valid UTF-8 do not make the call fail; each becomes U+FFFD in the wide
    // result.
    EXPECT_EQ(WidePathFromPosix("/bad\xFF"), u"/bad\uFFFD");
}

// ---- wildcards

TEST(PathTest, WildcardMatchTable)
{
    struct {
        const char16_t* pattern;
        const char16_t* name;
        bool match;
    } const cases[] = {
        {u"*.*", u"abc", true},
        {u"*.*", u"a.b.c", true},
        {u"*.*", u".", true},
        {u"*.*", u"..", true},
        {u"*.*", u".hidden", true},
        {u"*", u"any.thing", true},
        {u"*.", u"noext", true},
        {u"*.", u"a.txt", false},
        {u"*.", u"trail.", true},
        {u"*.txt", u"a.txt", true},
        {u"*.txt", u"A.TXT", true},
        {u"*.TXT", u"a.txt", true},
        {u"*.txt", u"x.y.txt", true},
        {u"*.txt", u"a.txt.bak", false},
        {u"*.txt", u"txt", false},
        {u"*.txt", u"a.txta", false},
        {u"a.*", u"a", true},
        {u"a.*", u"a.b", true},
        {u"a.*", u"ab", false},
        {u"?.txt", u"a.txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"??.txt", u"a.txt", true},
        {u"a?c", u"abc", true},
        {u"a?c", u"a.c", true},
        {u"a?c", u"ac", false},
        {u"a??", u"a", true},
        {u"a??", u"abc", true},
        {u"a??", u"abcd", false},
        {u"*a*", u"BANANA", true},
        {u"*abc", u"xxabc", true},
        {u"*abc", u"xxabd", false},
        {u"ab*", u"a", false},
        {u"x*y*z", u"xAAyBBz", true},
        {u"x*y*z", u"xAAzBBy", false},
        {u"gr\u00FC*", u"GR\u00DCSSE", true},
        {u"exact.ini", u"EXACT.INI", true},
        {u"exact.ini", u"exact.in", false},
        {u"", u"a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.pattern) + " ~ " + Utf16ToUtf8(c.name));
        EXPECT_EQ(MatchFileSpec(c.pattern, c.name), c.match);
    }
}

TEST(PathTest, PathMatchSpecLists)
{
    // The mask is a list split on ';' whose entries lose their surrounding blanks. Only the file
    // name part of a path is matched, whether it follows a backslash or a slash. An empty list, or
    // one whose entries are all blank, matches nothing.
    struct {
        const char* file;
        const char* mask;
        BOOL match;
    } const cases[] = {
        {"a.txt", "*.doc;*.txt", TRUE},
        {"a.txt", "*.doc; *.TXT ", TRUE},
        {"a.txt", "*.doc", FALSE},
        {"C:\\dir\\a.txt", "*.txt", TRUE},
        {"/srv/dir/a.txt", "*.txt", TRUE},
        {"noext", "*.*", TRUE},
        {"a.txt", "", FALSE},
        {"a.txt", " ; ;", FALSE},
        {"Lamp.TYX", "*.tyx", TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " ~ " + c.mask);
        EXPECT_EQ(PathMatchSpecA(c.file, c.mask), c.match);
        EXPECT_EQ(PathMatchSpecW(U(c.file).c_str(), U(c.mask).c_str()), c.match);
    }
    // A null file or a null mask gives FALSE rather than matching or failing hard.
    EXPECT_FALSE(PathMatchSpecA(nullptr, "*"));
    EXPECT_FALSE(PathMatchSpecW(u"a", nullptr));
}

// ---- shell helpers

std::optional<std::string> CombineA(const char* dir, const char* file)
{
    char buf[MAX_PATH];
    // The destination is filled with 'x' first, so a failed combine must be seen to write a NUL at
    // its start.
    std::memset(buf, 'x', sizeof buf);
    if (!PathCombineA(buf, dir, file)) {
        EXPECT_EQ(buf[0], '\0') << "a failed combine empties the destination";
        return std::nullopt;
    }
    return std::string(buf);
}

std::optional<std::string> CombineW(const char* dir, const char* file)
{
    char16_t buf[MAX_PATH];
    // Null arguments stay null on the wide side too, so the null rows reach PathCombineW as nulls
    // and not as empty strings.
    const std::u16string d = dir ? U(dir) : u"", f = file ? U(file) : u"";
    if (!PathCombineW(buf, dir ? d.c_str() : nullptr, file ? f.c_str() : nullptr)) return std::nullopt;
    return A(buf);
}

TEST(PathTest, PathCombine)
{
    // 251 characters, a separator and the 13-character file name make 265, more than MAX_PATH, so
    // both forms must fail.
    const std::string longDir = "/" + std::string(250, 'd');
    // A rooted or drive-qualified file replaces the folder, but "\\b" keeps the drive of "C:\\a".
    // ".." steps are resolved, including those inside the folder itself. Surplus ".." steps stop
    // at a rooted start but are kept on a relative one: "rel" plus "../../c" cancels "rel" once
    // and leaves "../c". A null on one side gives the other side, and both null fail.
    struct {
        const char* dir;
        const char* file;
        std::optional<std::string> out;
    } const cases[] = {
        {"C:\\Plug ins", "index.htm", "C:\\Plug ins\\index.htm"},
        {"/srv/plug ins", "tool.exe", "/srv/plug ins/tool.exe"},
        {"/srv/x/", "a.htm", "/srv/x/a.htm"},
        {"C:\\x\\", "a.htm", "C:\\x\\a.htm"},
        {"dir", "sub/a.htm", "dir/sub/a.htm"},
        {"/srv/x", "/etc/passwd", "/etc/passwd"},
        {"C:\\a", "\\b", "C:\\b"},
        {"C:\\a", "D:\\b", "D:\\b"},
        {"/a/b", "../c", "/a/c"},
        {"/a/b", ".\\c", "/a/b\\c"},
        {"/a", "../../c", "/c"},
        {"rel", "../../c", "../c"},
        {"C:\\a\\.\\b\\..", "c", "C:\\a\\c"},
        {"/a/b/", "", "/a/b/"},
        {nullptr, "x", "x"},
        {"/a", nullptr, "/a"},
        {nullptr, nullptr, std::nullopt},
        {longDir.c_str(), "file-name.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dir ? c.dir : "(null)") + " + " + (c.file ? c.file : "(null)"));
        EXPECT_EQ(CombineA(c.dir, c.file), c.out);
        EXPECT_EQ(CombineW(c.dir, c.file), c.out);
    }
    // The destination may be the folder itself.
    char buf[MAX_PATH] = "/srv/x";
    // The destination may also be the folder argument, and the call returns the destination
    // pointer.
    EXPECT_EQ(PathCombineA(buf, buf, "y"), buf);
    EXPECT_STREQ(buf, "/srv/x/y");
    EXPECT_EQ(PathCombineA(nullptr, "a", "b"), nullptr);
}

TEST(PathTest, PathAppend)
{
    // Unlike PathCombine, a leading backslash on the appended part does not make it rooted: "/a"
    // plus "\\b" gives "/a/b". An empty path simply takes the part as it is.
    struct {
        const char* path;
        const char* more;
        BOOL ok;
        const char* out;
    } const cases[] = {
        {"/a", "b", TRUE, "/a/b"},           {"/a", "\\b", TRUE, "/a/b"}, {"C:\\a", "b.ini", TRUE, "C:\\a\\b.ini"},
        {"C:\\a\\", "..\\b", TRUE, "C:\\b"}, {"", "b", TRUE, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.more);
        char a[MAX_PATH];
        std::strcpy(a, c.path);
        EXPECT_EQ(PathAppendA(a, c.more), c.ok);
        EXPECT_STREQ(a, c.out);
        char16_t w[MAX_PATH];
        // StrCopy16 copies the converted text into the wide buffer, bounded by MAX_PATH
        // characters.
        StrCopy16(w, MAX_PATH, U(c.path));
        EXPECT_EQ(PathAppendW(w, U(c.more).c_str()), c.ok);
        EXPECT_EQ(A(w), c.out);
    }
    char a[MAX_PATH];
    // 250 characters, a separator and 10 more make 261, which with the NUL exceeds MAX_PATH. The
    // append fails and must leave the text unchanged.
    const std::string full(250, 'p');
    std::strcpy(a, full.c_str());
    EXPECT_FALSE(PathAppendA(a, "0123456789"));
    EXPECT_EQ(std::string(a), full) << "unchanged when it does not fit";
    EXPECT_FALSE(PathAppendA(nullptr, "x"));
}

TEST(PathTest, PathIsRelativeAndIsUrl)
{
    // Only a leading separator or a drive letter with a colon makes a path absolute, so "C:a" is
    // not relative. As the rows require, a URL scheme starts with a letter, holds only letters,
    // digits or '-', and is longer than one letter, since one letter is a drive. URLs also count
    // as relative.
    struct {
        const char* path;
        BOOL relative;
        BOOL url;
    } const cases[] = {
        {"a\\b", TRUE, FALSE},
        {"index.htm", TRUE, FALSE},
        {"\\a", FALSE, FALSE},
        {"/a", FALSE, FALSE},
        {"C:\\a", FALSE, FALSE},
        {"C:a", FALSE, FALSE},
        {"", TRUE, FALSE},
        {"http://www.example.com/a.htm", TRUE, TRUE},
        {"file://C:\\Plug ins\\index.htm", TRUE, TRUE},
        {"mailto:someone@example.com", TRUE, TRUE},
        {"ms-its:help.chm::/a.htm", TRUE, TRUE},
        {"1x:y", TRUE, FALSE},
        {"x y:z", TRUE, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathIsRelativeA(c.path), c.relative);
        EXPECT_EQ(PathIsRelativeW(U(c.path).c_str()), c.relative);
        EXPECT_EQ(PathIsURLA(c.path), c.url);
        EXPECT_EQ(PathIsURLW(U(c.path).c_str()), c.url);
    }
    // For a null pointer, PathIsRelative answers TRUE while PathIsURL answers FALSE.
    EXPECT_TRUE(PathIsRelativeA(nullptr));
    EXPECT_FALSE(PathIsURLW(nullptr));
}

// An in-place helper on both forms: the result and the text after it.
template <class F, class G> void InPlace(const std::string& in, F&& fa, G&& fw, BOOL ok, const std::string& out)
{
    SCOPED_TRACE(in);
    // The inputs, plus their NUL, must fit in MAX_PATH because they are copied without a length
    // check.
    char a[MAX_PATH];
    std::strcpy(a, in.c_str());
    EXPECT_EQ(fa(a), ok);
    EXPECT_EQ(std::string(a), out);
    char16_t w[MAX_PATH];
    StrCopy16(w, MAX_PATH, U(in));
    EXPECT_EQ(fw(w), ok);
    EXPECT_EQ(A(w), out);
}

TEST(PathTest, QuoteAndUnquoteSpaces)
{
    // Quoting happens only when the text contains a space, and an empty text is left alone with
    // FALSE.
    const auto qa = [](char* p) { return PathQuoteSpacesA(p); };
    const auto qw = [](char16_t* p) { return PathQuoteSpacesW(p); };
    InPlace("C:\\Plug ins", qa, qw, TRUE, "\"C:\\Plug ins\"");
    InPlace("/srv/tools", qa, qw, FALSE, "/srv/tools");
    InPlace("", qa, qw, FALSE, "");
    const std::string fits = std::string(256, 'a') + " "; // 257 + 2 quotes + NUL = 260
    InPlace(fits, qa, qw, TRUE, "\"" + fits + "\"");
    // One more character leaves no room for both quotes and the NUL, so the call returns FALSE and
    // the text is unchanged.
    InPlace(fits + "b", qa, qw, FALSE, fits + "b");

    const auto ua = [](char* p) { return PathUnquoteSpacesA(p); };
    const auto uw = [](char16_t* p) { return PathUnquoteSpacesW(p); };
    // Unquoting needs a quote at both ends of a text at least two characters long. A single '"'
    // counts as an unbalanced start, and an unbalanced text is left as it was.
    InPlace("\"C:\\Plug ins\"", ua, uw, TRUE, "C:\\Plug ins");
    InPlace("\"\"", ua, uw, TRUE, "");
    InPlace("\"", ua, uw, FALSE, "\"");
    InPlace("\"open", ua, uw, FALSE, "\"open");
    InPlace("close\"", ua, uw, FALSE, "close\"");
    EXPECT_FALSE(PathQuoteSpacesA(nullptr));
    EXPECT_FALSE(PathUnquoteSpacesW(nullptr));
}

TEST(PathTest, Extensions)
{
    // The extension runs from the last dot of the final name to the end, and only if it has no
    // space. A dot in a folder name does not count, whichever separator follows it. A name that
    // starts with a dot, like ".profile", is all extension, so renaming gives ".ini" and removing
    // leaves an empty text.
    struct {
        const char* path;
        const char* ext; // what PathFindExtension finds
        const char* renamed;
        const char* removed;
    } const cases[] = {
        {"C:\\Tools\\Register.exe", ".exe", "C:\\Tools\\Register.ini", "C:\\Tools\\Register"},
        {"/usr/bin/register", "", "/usr/bin/register.ini", "/usr/bin/register"},
        {"dir.d/file", "", "dir.d/file.ini", "dir.d/file"},
        {"dir.d\\file", "", "dir.d\\file.ini", "dir.d\\file"},
        {"a.tar.gz", ".gz", "a.tar.ini", "a.tar"},
        {"a.b c", "", "a.b c.ini", "a.b c"},
        {".profile", ".profile", ".ini", ""},
        {"", "", ".ini", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // With no extension the pointer lands on the string's terminating NUL, which is why the
        // rows expect "" rather than null.
        EXPECT_STREQ(PathFindExtensionA(c.path), c.ext);
        const std::u16string w = U(c.path);
        EXPECT_EQ(A(PathFindExtensionW(w.c_str())), c.ext);
        InPlace(
            c.path, [](char* p) { return PathRenameExtensionA(p, ".ini"); },
            [](char16_t* p) { return PathRenameExtensionW(p, u".ini"); }, TRUE, c.renamed);
        InPlace(
            c.path, [](char* p) { return PathRemoveExtensionA(p), TRUE; },
            [](char16_t* p) { return PathRemoveExtensionW(p), TRUE; }, TRUE, c.removed);
    }
    // 257 characters plus ".ini" and a NUL need 262 places, more than MAX_PATH, so the rename
    // returns FALSE and keeps the text.
    const std::string full(257, 'r');
    InPlace(
        full, [](char* p) { return PathRenameExtensionA(p, ".ini"); },
        [](char16_t* p) { return PathRenameExtensionW(p, u".ini"); }, FALSE, full);
    // The pointer points into the caller's text.
    char buf[] = "name.txt";
    EXPECT_EQ(PathFindExtensionA(buf), buf + 4);
    // The cast selects the A overload for a null argument, and a null in gives a null out.
    EXPECT_EQ(PathFindExtensionA(static_cast<LPCSTR>(nullptr)), nullptr);
}

TEST(PathTest, FileNameAndFileSpec)
{
    // A root ("C:\\" or "/") is its own file name and cannot be removed, so the call returns FALSE
    // and keeps it. Removing the name after a root keeps the root's separator, while "C:x" keeps
    // "C:". A trailing separator belongs to the file name ("a/b/" gives "b/"), yet removal then
    // strips only that separator. Mixed separators split at the last of either kind.
    struct {
        const char* path;
        const char* fileName;
        BOOL removed;
        const char* folder;
    } const cases[] = {
        {"C:\\a\\b.txt", "b.txt", TRUE, "C:\\a"},
        {"C:\\a.txt", "a.txt", TRUE, "C:\\"},
        {"C:\\", "C:\\", FALSE, "C:\\"},
        {"C:x", "x", TRUE, "C:"},
        {"/a/b", "b", TRUE, "/a"},
        {"/a", "a", TRUE, "/"},
        {"/", "/", FALSE, "/"},
        {"a.txt", "a.txt", TRUE, ""},
        {"", "", FALSE, ""},
        {"a/b/", "b/", TRUE, "a/b"},
        {"a\\b/c", "c", TRUE, "a\\b"},
        {"\\\\server\\share", "share", TRUE, "\\\\server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(PathFindFileNameA(c.path), c.fileName);
        const std::u16string w = U(c.path);
        EXPECT_EQ(A(PathFindFileNameW(w.c_str())), c.fileName);
        InPlace(
            c.path, [](char* p) { return PathRemoveFileSpecA(p); }, [](char16_t* p) { return PathRemoveFileSpecW(p); },
            c.removed, c.folder);
    }
}

TEST(PathTest, AddBackslash)
{
    // Judged by these rows, the added separator is '\\' for a path that contains a backslash and
    // '/' otherwise. A separator already at the end, or an empty path, leaves the text unchanged
    // and still counts as success. 258 characters plus a separator and a NUL fill MAX_PATH
    // exactly. 259 leave no room, so the call returns null.
    struct {
        std::string path;
        bool ok;
        std::string out;
    } const cases[] = {
        {"C:\\a", true, "C:\\a\\"},
        {"/a", true, "/a/"},
        {"a", true, "a/"},
        {"a/", true, "a/"},
        {"C:\\a\\", true, "C:\\a\\"},
        {"", true, ""},
        {std::string(258, 'x'), true, std::string(258, 'x') + "/"},
        {std::string(259, 'x'), false, std::string(259, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 20));
        char a[MAX_PATH];
        std::strcpy(a, c.path.c_str());
        char* end = PathAddBackslashA(a);
        EXPECT_EQ(end != nullptr, c.ok);
        EXPECT_EQ(std::string(a), c.out);
        if (end) {
            // The returned pointer points at the new terminating NUL, that is, at the buffer plus
            // the new length.
            EXPECT_EQ(end, a + c.out.size());
        }
        char16_t w[MAX_PATH];
        StrCopy16(w, MAX_PATH, U(c.path));
        EXPECT_EQ(PathAddBackslashW(w) != nullptr, c.ok);
        EXPECT_EQ(A(w), c.out);
    }
}

TEST(PathTest, ExistsAndIsDirectory)
{
    const char* t = std::getenv("TMPDIR");
    // TMPDIR is used only when it is absolute; otherwise /tmp. mkdtemp overwrites the X's in
    // place, so root holds the real folder name afterwards.
    std::string root = std::string(t && *t == '/' ? t : "/tmp") + "/winpath-XXXXXX";
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    std::ofstream(root + "/file.ini") << "x";
    // A backslash before the file name is accepted as a separator when the existence check runs.
    EXPECT_TRUE(PathFileExistsA((root + "\\file.ini").c_str()));
    EXPECT_TRUE(PathFileExistsW(Utf8ToUtf16(root).c_str()));
    EXPECT_FALSE(PathFileExistsA((root + "/none").c_str()));
    EXPECT_FALSE(PathFileExistsA(nullptr));
    // For a folder, PathIsDirectory returns the directory attribute value itself, not just TRUE.
    // For a file or a missing path it returns FALSE.
    EXPECT_EQ(PathIsDirectoryA(root.c_str()), static_cast<BOOL>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(PathIsDirectoryW(Utf8ToUtf16(root + "/file.ini").c_str()), FALSE);
    EXPECT_EQ(PathIsDirectoryA((root + "/none").c_str()), FALSE);
    std::error_code ec;
    // This remove_all overload takes an error_code, so a failed cleanup reports through ec instead
    // of throwing.
    std::filesystem::remove_all(root, ec);
}

} // namespace
