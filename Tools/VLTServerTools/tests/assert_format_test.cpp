/*
 * Tests three formatting and error helpers. vlt::FormatTraceText is checked as a printf-style
 * formatter that cuts its result at 511 UTF-16 units, or at a smaller limit if one is given.
 * CSEH_Exception is checked for padded exception names, and TranslateSehException for when it
 * throws. FormatHResultMessage is checked for its lookup order: it uses the system message for a
 * code when one exists, otherwise it takes a waiting error object as "source: description", and
 * otherwise it returns nothing. The last two tests share LeaveErrorObject and HResultText, which
 * set up the error object and check the written buffer.
 */
#include "Tools/VLTServerTools/assertion_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/com/errorinfo.h"
#include "platform/win/message_text.h"

namespace {

// Formats a wide format string, wrapping each argument with MakeFormatArg and using the default
// length limit.
template <class... A>
std::u16string F(const char16_t* format, const A&... args)
{
    return vlt::FormatTraceText(format, {vlt::MakeFormatArg(args)...});
}
// Does the same for a narrow format string, which is first converted to UTF-16 by AnsiToUtf16.
// This overload passes kMaxTraceText and true explicitly.
template <class... A>
std::u16string FA(const char* format, const A&... args)
{
    return vlt::FormatTraceText(AnsiToUtf16(format), {vlt::MakeFormatArg(args)...}, vlt::kMaxTraceText, true);
}

TEST(TraceFormat, ConversionsFlagsWidthsAndPrecisions)
{
    const LONG minusTwo = -2;
    const ULONG allBits = 0xFFFFFFFFu;
    const char16_t* nullWide = nullptr;
    // The bytes after the terminator show that %s stops at the first null, which gives "abc" and
    // not "abcxxxx".
    const char narrowBuffer[8] = {'a', 'b', 'c', '\0', 'x', 'x', 'x', 'x'};
    // Some traces from the cases below. "%05d" of -42 pads after the sign, giving "-0042". "%u" of
    // -1 gives 4294967295. "%.0d" of 0 prints nothing. "%.2f" of 2.005 gives "2.00". "%p" prints
    // 16 hex digits. An unknown conversion, a missing argument, a mismatched argument and a
    // trailing lone % are all left as their literal text.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {F(u"%s(%i) : ", u"a.cpp", 12), u"a.cpp(12) : "},
        {F(u"[%s|%S]", "Gr\xfc\xdf", std::u16string(u"wide")), u"[Gr\u00fc\u00df|wide]"},
        {F(u"[%s]", nullWide), u"[(null)]"},
        {F(u"[%s]", narrowBuffer), u"[abc]"},
        {F(u"[%6s|%-6s|%.2s]", u"ab", u"cd", u"efgh"), u"[    ab|cd    |ef]"},
        {F(u"%d %i %5d|%-5d|%05d %+d % d", -5, 6, 42, 42, -42, 7, 7), u"-5 6    42|42   |-0042 +7  7"},
        {F(u"%ld %lu %d %u", minusTwo, allBits, allBits, -1), u"-2 4294967295 -1 4294967295"},
        {F(u"%x %X %#x %#o %o %.3d %.0d|", -1, 0xABCDEFu, 255, 8, 8, 7, 0), u"ffffffff ABCDEF 0xff 010 10 007 |"},
        {F(u"%lld %I64x %hd", INT64_MIN, std::uint64_t(1) << 40, short(-3)), u"-9223372036854775808 10000000000 -3"},
        {F(u"%c%c%c", u'\u00e9', 'A', 0x263A), u"\u00e9A\u263a"},
        {F(u"%f %.2f %8.3f| %010.2f %e %G %g %g", 3.14159, 2.005, -1.5, -3.5, 12345.678, 1e-10, 0.0001, 1e20),
         u"3.141590 2.00   -1.500| -000003.50 1.234568e+04 1E-10 0.0001 1e+20"},
        {F(u"%f %5.1f", 2, 1.0 / 0.0), u"2.000000   inf"},
        {F(u"%*d|%-*d|%.*s", 4, 1, 3, 2, 2, u"xyz"), u"   1|2  |xy"},
        {F(u"%p", reinterpret_cast<const void*>(0x10)), u"0000000000000010"},
        {F(u"100%% %q %d %d", 1), u"100% %q 1 %d"},  // unknown conversion and missing argument stay visible
        {F(u"%d %s", u"text", 3), u"%d %s"},         // so do mismatched ones
        {F(u"tail %"), u"tail %"},
        {FA("%s %c %c", "Gr\xfc\xdf", '\xe4', 0xFC), u"Gr\u00fc\u00df \u00e4 \u00fc"},
    };
    // Each pair gets its own EXPECT_EQ, so one wrong case does not hide the others.
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

TEST(TraceFormat, TextsAreCutTo511CharactersWithoutSplittingAPair)
{
    EXPECT_EQ(F(u"%s", std::u16string(600, u'y')).size(), 511u);
    // A huge width or precision is still capped at the 511-unit limit.
    EXPECT_EQ(F(u"%2000000d", 1).size(), 511u);
    EXPECT_EQ(F(u"%.2000000f", 1.0).size(), 511u);
    // 510 units plus a surrogate pair would make 512 units. The pair cannot be cut in half at 511,
    // so all of it is dropped and 510 units remain.
    const std::u16string cut = F(u"%s\U0001F4A1", std::u16string(510, u'y'));
    EXPECT_EQ(cut, std::u16string(510, u'y'));
    // 509 units plus the two-unit pair comes to exactly 511, so the pair is kept.
    EXPECT_EQ(F(u"%s\U0001F4A1", std::u16string(509, u'y')).size(), 511u);
    // The third argument lowers the limit, so a limit of 3 keeps "abc".
    EXPECT_EQ(vlt::FormatTraceText(u"abcdef", {}, 3), u"abc");
}

TEST(SehException, NamesArePaddedTo36Characters)
{
    const std::vector<std::pair<UINT, std::u16string>> cases = {
        {EXCEPTION_ACCESS_VIOLATION, u"EXCEPTION_ACCESS_VIOLATION"},
        {EXCEPTION_NONCONTINUABLE_EXCEPTION, u"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
        {EXCEPTION_GUARD_PAGE, u"EXCEPTION_GUARD_PAGE"},
        {CONTROL_C_EXIT, u"CONTROL_C_EXIT"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xE06D7363, u"<Unknown>"},
        {0, u"<Unknown>"},
    };
    for (const auto& [code, name] : cases) {
        // Every name, including "<Unknown>" for codes with no name such as 0, is padded with
        // spaces to 36 characters.
        const std::u16string got = CSEH_Exception(code, nullptr).GetName();
        EXPECT_EQ(got, name + std::u16string(36 - name.size(), u' ')) << std::hex << code;
    }
    // A default-constructed exception has code 0 and no exception pointers.
    const CSEH_Exception empty;
    EXPECT_EQ(empty.GetCode(), 0u);
    EXPECT_EQ(empty.GetExceptionPointers(), nullptr);
}

TEST(SehException, OnlyANoncontinuableRecordIsThrown)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXCEPTION_POINTERS pointers{&record, nullptr};

    // The exception is thrown only when the record's flags equal EXCEPTION_NONCONTINUABLE exactly.
    // The thrown exception carries the code and the same pointers.
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    try {
        TranslateSehException(EXCEPTION_ACCESS_VIOLATION, &pointers);
        ADD_FAILURE() << "nothing thrown";
    } catch (const CSEH_Exception& e) {
        EXPECT_EQ(e.GetCode(), EXCEPTION_ACCESS_VIOLATION);
        EXPECT_EQ(e.GetExceptionPointers(), &pointers);
    }
    for (DWORD flags : {0u, 2u, 3u}) {  // the flags must be exactly EXCEPTION_NONCONTINUABLE
        record.ExceptionFlags = flags;
        EXPECT_NO_THROW(TranslateSehException(EXCEPTION_ACCESS_VIOLATION, &pointers)) << flags;
    }
    // A null pointers argument, or pointers with no record, never throw.
    EXPECT_NO_THROW(TranslateSehException(EXCEPTION_ACCESS_VIOLATION, nullptr));
    pointers.ExceptionRecord = nullptr;
    EXPECT_NO_THROW(TranslateSehException(EXCEPTION_ACCESS_VIOLATION, &pointers));
}

// Creates an error object with an optional source and description, and leaves it on the thread for
// the next reader.
void LeaveErrorObject(const char16_t* source, const char16_t* description)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(&create), S_OK);
    if (source) create->SetSource(const_cast<LPOLESTR>(source));
    if (description) create->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.As(std::addressof(info)), S_OK);
    SetErrorInfo(0, info.Get());
}

// Fills the buffer with 'x' first, so the check below can prove that FormatHResultMessage cleared
// every unit after the terminator. The result is the text up to the first null.
std::u16string HResultText(HRESULT hr, DWORD size = 256)
{
    std::u16string buffer(size, u'x');
    FormatHResultMessage(hr, buffer.data(), size);
    EXPECT_EQ(buffer.find(u'x', StrLen16(buffer.c_str())), std::u16string::npos) << "the rest was not cleared";
    return buffer.substr(0, StrLen16(buffer.c_str()));
}

TEST(HResultMessage, SystemTextThenErrorObjectThenNothing)
{
    // The system text must match what FormatMessageW gives directly for the same code.
    const std::u16string system = HResultText(E_OUTOFMEMORY);
    EXPECT_EQ(system, u"Not enough memory resources are available to complete this operation.\r\n");
    char16_t direct[256];
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, static_cast<DWORD>(E_OUTOFMEMORY), 0, direct, 256,
                             nullptr),
              0u);
    EXPECT_EQ(system, direct);
    // The system text wins over an error object, which stays for its owner.
    LeaveErrorObject(u"Veltra.TYXServerHelper", u"no product");
    EXPECT_EQ(HResultText(E_FAIL), u"Unspecified error\r\n");
    // "%1" stays unfilled, because no insert arguments are supplied.
    EXPECT_EQ(HResultText(STG_E_FILENOTFOUND), u"%1 could not be found.\r\n");

    // A FACILITY_ITF code with no system text falls through to the waiting error object.
    const HRESULT unknown = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0F01);
    EXPECT_EQ(HResultText(unknown), u"Veltra.TYXServerHelper: no product");
    // The first call took the error object, so a second call finds nothing.
    EXPECT_EQ(HResultText(unknown), u"");  // the error object was taken
    LeaveErrorObject(u"ADODB.Command", nullptr);
    EXPECT_EQ(HResultText(unknown), u"ADODB.Command: ");
    LeaveErrorObject(nullptr, std::u16string(600, u'd').c_str());
    // With a 256-unit buffer, ": " plus 253 'd' plus the terminator comes to exactly 256 units.
    EXPECT_EQ(HResultText(unknown), u": " + std::u16string(253, u'd'));  // bounded by the buffer

    // Size 10 holds 9 characters and the terminator.
    EXPECT_EQ(HResultText(E_OUTOFMEMORY, 10), u"Not enoug");
    FormatHResultMessage(E_OUTOFMEMORY, nullptr, 10);  // nothing to write to: nothing happens
}

}  // namespace
