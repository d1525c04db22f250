/*
 * Checks FormatMessageW, FormatMessageA and win::SystemMessageText against fixed English system
 * texts, comparing exact strings, so a change to any stored text or to its trailing CR LF shows up
 * here. The helper Text formats one id into a 512-character stack buffer and checks that the
 * returned count matches what was written. The tests cover texts for Win32 codes and HRESULTs, the
 * last error each failure leaves, and inserts taken from a va_list or from an argument array. They
 * also cover line breaking under the width bits and the byte count of the ANSI form.
 */
#include "platform/win/message_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win/errors.h"
#include "platform/win/text.h"

namespace {

// Without IGNORE_INSERTS, a text holding %1 fails when no arguments are given (the last failure
// case below), so the plain lookups pass both flags.
constexpr DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// Clears the last error before the call, and lang 0 lets the call choose the language; a failing
// id gives n == 0 and so an empty result.
std::u16string Text(DWORD id, DWORD flags = kSystem, DWORD lang = 0)
{
    char16_t buffer[512];
    SetLastError(0);
    const DWORD n = FormatMessageW(flags, nullptr, id, lang, buffer, 512, nullptr);
    // The returned count leaves out the NUL, so it must equal the length of the string actually
    // written.
    EXPECT_EQ(n, StrLen16(buffer));
    return std::u16string(buffer, n);
}

TEST(FormatMessage, SystemTextsOfWin32CodesAndResults)
{
    // Each id must give the same text with language 0 and with English named, keeping its stored
    // CR LF; STG_E_FILENOTFOUND keeps a literal %1 because inserts are ignored.
    const struct {
        DWORD id;
        std::u16string text;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
        {static_cast<DWORD>(E_OUTOFMEMORY), u"Not enough memory resources are available to complete this operation.\r\n"},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)), u"Access is denied.\r\n"},
        {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
        {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Class not registered\r\n"},
        {static_cast<DWORD>(DISP_E_TYPEMISMATCH), u"Type mismatch.\r\n"},
        {static_cast<DWORD>(STG_E_FILENOTFOUND), u"%1 could not be found.\r\n"},
        {0, u"The operation completed successfully.\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(c.id), c.text) << std::hex << c.id;
        EXPECT_EQ(Text(c.id, kSystem, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT)), c.text) << std::hex << c.id;
    }
}

TEST(FormatMessage, FailuresSetTheLastError)
{
    char16_t buffer[8] = u"xxxxxxx";
    // Each row gives the flags, id, language, buffer size and the last error the failing call must
    // leave. The 8-character buffer is too small for the 44-character file-not-found text plus its
    // NUL. FROM_SYSTEM missing, ALLOCATE_BUFFER with a plain buffer, or a %1 with no arguments all
    // count as invalid parameters.
    const struct {
        DWORD flags, id, lang, size, error;
    } cases[] = {
        {kSystem, 0x8004FFFFu, 0, 8, ERROR_MR_MID_NOT_FOUND},
        {kSystem, 0x80071234u, 0, 8, ERROR_MR_MID_NOT_FOUND},  // a Win32 code the table lacks
        {kSystem, ERROR_FILE_NOT_FOUND, MAKELANGID(0x07, SUBLANG_DEFAULT), 8, ERROR_RESOURCE_LANG_NOT_FOUND},
        {kSystem, ERROR_FILE_NOT_FOUND, 0, 8, ERROR_INSUFFICIENT_BUFFER},
        {FORMAT_MESSAGE_IGNORE_INSERTS, ERROR_FILE_NOT_FOUND, 0, 8, ERROR_INVALID_PARAMETER},
        {kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, ERROR_FILE_NOT_FOUND, 0, 8, ERROR_INVALID_PARAMETER},
        {FORMAT_MESSAGE_FROM_SYSTEM, static_cast<DWORD>(STG_E_FILENOTFOUND), 0, 8, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.id, c.lang, buffer, c.size, nullptr), 0u) << std::hex << c.id;
        EXPECT_EQ(GetLastError(), c.error) << std::hex << c.id;
    }
    // The text and its NUL must fit: one character short fails.
    const std::u16string whole = Text(ERROR_ACCESS_DENIED);
    // Access is denied. plus CR LF is 19 characters, so a size of 19 leaves no room for the NUL
    // and fails, yet still leaves an empty string; 20 succeeds and returns 19.
    std::u16string exact(whole.size() + 1, u'x');
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, exact.data(), DWORD(whole.size()), nullptr), 0u);
    EXPECT_EQ(exact[0], u'\0');
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, exact.data(), DWORD(whole.size() + 1), nullptr),
              whole.size());
}

// Builds a real va_list from the trailing arguments so the call can take each %n insert from it;
// va_end must wait until after the call because the list is read during it.
DWORD FormatWithList(DWORD flags, DWORD id, char16_t* buffer, DWORD size, ...)
{
    va_list args;
    va_start(args, size);
    const DWORD n = FormatMessageW(flags, nullptr, id, 0, buffer, size, &args);
    va_end(args);
    return n;
}

TEST(FormatMessage, InsertsComeFromAListOrAnArray)
{
    char16_t buffer[128];
    ASSERT_GT(FormatWithList(FORMAT_MESSAGE_FROM_SYSTEM, static_cast<DWORD>(STG_E_INVALIDHEADER), buffer, 128,
                             u"a.tyx"),
              0u);
    EXPECT_EQ(std::u16string(buffer), u"The file a.tyx is not a valid compound file.\r\n");

    // With ARGUMENT_ARRAY the va_list pointer is read as an array of pointer-sized values, %1
    // taking element 0.
    const DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>(u"b.tyx")};
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                             static_cast<DWORD>(STG_E_FILEALREADYEXISTS), 0, buffer, 128,
                             reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(array))),
              0u);
    EXPECT_EQ(std::u16string(buffer), u"b.tyx already exists.\r\n");

    char narrow[128];
    // The ANSI form copies the insert bytes into the text as they are, high bytes included.
    const DWORD_PTR ansi[] = {reinterpret_cast<DWORD_PTR>("Gr\xfc\xdf.tyx")};
    ASSERT_GT(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr,
                             static_cast<DWORD>(STG_E_FILENOTFOUND), 0, narrow, 128,
                             reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(ansi))),
              0u);
    EXPECT_STREQ(narrow, "Gr\xfc\xdf.tyx could not be found.\r\n");
}

TEST(FormatMessage, WidthDropsTheLineEndAndBreaksAtBlanks)
{
    // The width bits drop the stored line end; a width of 16 breaks at blanks with CR LF: The
    // system is 10 characters, and adding the next word would make 17.
    EXPECT_EQ(Text(ERROR_FILE_NOT_FOUND, kSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK),
              u"The system cannot find the file specified.");
    EXPECT_EQ(Text(ERROR_FILE_NOT_FOUND, kSystem | 16), u"The system\r\ncannot find the\r\nfile specified.");
    // SystemMessageText gives the text without its line end, and an empty string for an id with no
    // text.
    EXPECT_EQ(win::SystemMessageText(static_cast<DWORD>(E_NOINTERFACE)), u"No such interface supported");
    EXPECT_EQ(win::SystemMessageText(0x8004FFFFu), u"");
}

TEST(FormatMessage, AnsiTwinCountsBytes)
{
    char buffer[64];
    const DWORD n = FormatMessageA(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 64, nullptr);
    // The count is in bytes, 17 characters plus CR LF; a 19-byte buffer then has no room for the
    // NUL.
    EXPECT_EQ(n, 19u);
    EXPECT_STREQ(buffer, "Access is denied.\r\n");
    EXPECT_EQ(FormatMessageA(kSystem, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 19, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace

// With an empty insert the expected text loses the placeholder and a blank next to it, and a
// sentence that began with the placeholder starts with a capital instead.
TEST(FormatMessage, UserTextFillsOrDropsTheInserts)
{
    struct Case {
        DWORD code;
        std::u16string insert;
        std::u16string text;
    } cases[] = {
        {0x800300FBu, u"/tmp/a.tyx", u"The file /tmp/a.tyx is not a valid compound file."},
        {0x800300FBu, u"", u"The file is not a valid compound file."},
        {0x80030002u, u"", u"Could not be found."},
        {0x80030002u, u"x.tyx", u"x.tyx could not be found."},
        {0x80040E14u, u"", u"One or more errors occurred during processing of command."},
        {static_cast<DWORD>(E_NOINTERFACE), u"", u"No such interface supported"},
        {0x8004FFFFu, u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(win::SystemMessageText(c.code, c.insert), c.text) << std::hex << c.code;
}
