// The trace and assertion reporter: printf-style trace lines and failed-
// assertion reports sent to the Bulwark logger, with an abort/retry/ignore
// box for a failed assertion; the names of structured-exception codes; the
// message text of a result code.
//
// Formats take %s %S %c %d %i %u %x %X %o %p %f %F %e %E %g %G and %%, with
// the flags - + blank # 0, a width and a precision (digits or *) and the
// length letters h l ll I64 and the like, which are read and ignored: the
// arguments are typed (a template collects them), so "%ld" of a 32-bit LONG
// is right and a mismatched or missing argument prints the conversion as it
// stands instead of reading a wrong type. %s takes UTF-16 or ANSI strings
// (Windows-1252); a null string prints "(null)". Every formatted text is
// cut to 511 characters.
//
// Linux: structured exceptions do not exist, and signals are not turned into
// them. TranslateSehException keeps its contract for records it is handed,
// but nothing installs it as a translator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "bulwark/bulwark.h"
#include "platform/win/seh.h"
#include "platform/win/text.h"

namespace vlt {

// The characters of a formatted text, without the terminator of its
// 512-character buffer.
inline constexpr std::size_t kMaxTraceText = 511;

// One argument of a format.
struct FormatArg {
    enum class Kind { Signed, Unsigned, Double, Char, Wide, Ansi, Pointer };
    Kind kind = Kind::Signed;
    std::int64_t i = 0;     // Signed
    std::uint64_t u = 0;    // Unsigned
    unsigned bytes = 8;     // the integer's size, for %x of a negative and %d of a large unsigned
    double d = 0;           // Double
    char16_t c = 0;         // Char
    std::u16string_view w;  // Wide
    std::string_view a;     // Ansi
    const void* p = nullptr;  // Pointer, and a null string
    bool null = false;      // a null string pointer
};

namespace detail {
FormatArg WideArg(const char16_t* s, std::size_t max);
FormatArg AnsiArg(const char* s, std::size_t max);
FormatArg AnsiCharArg(char c);
}  // namespace detail

template <class T>
FormatArg MakeFormatArg(const T& v)
{
    using U = std::remove_cv_t<T>;
    FormatArg arg;
    if constexpr (std::is_same_v<U, char>) {
        arg = detail::AnsiCharArg(v);
    } else if constexpr (std::is_same_v<U, char16_t>) {
        arg.kind = FormatArg::Kind::Char;
        arg.c = v;
    } else if constexpr (std::is_same_v<U, bool>) {
        arg.kind = FormatArg::Kind::Unsigned;
        arg.u = v ? 1 : 0;
        arg.bytes = 4;
    } else if constexpr (std::is_enum_v<U>) {
        return MakeFormatArg(static_cast<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        arg.kind = FormatArg::Kind::Signed;
        arg.i = v;
        arg.bytes = sizeof(U);
    } else if constexpr (std::is_integral_v<U>) {
        static_assert(!std::is_same_v<U, wchar_t>, "wchar_t is not a character type of this system");
        arg.kind = FormatArg::Kind::Unsigned;
        arg.u = v;
        arg.bytes = sizeof(U);
    } else if constexpr (std::is_floating_point_v<U>) {
        arg.kind = FormatArg::Kind::Double;
        arg.d = static_cast<double>(v);
    } else if constexpr (std::is_convertible_v<const U&, const char16_t*>) {
        return detail::WideArg(v, std::size_t(-1));
    } else if constexpr (std::is_convertible_v<const U&, const char*>) {
        return detail::AnsiArg(v, std::size_t(-1));
    } else if constexpr (std::is_convertible_v<const U&, std::u16string_view>) {
        arg.kind = FormatArg::Kind::Wide;
        arg.w = std::u16string_view(v);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        arg.kind = FormatArg::Kind::Ansi;
        arg.a = std::string_view(v);
    } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
        arg.kind = FormatArg::Kind::Pointer;
        arg.p = static_cast<const void*>(v);
    } else {
        static_assert(sizeof(U) == 0, "no format conversion takes this type");
    }
    return arg;
}
// A character buffer reads up to its first NUL, never past its end.
template <std::size_t N>
FormatArg MakeFormatArg(const char16_t (&v)[N])
{
    return detail::WideArg(v, N);
}
template <std::size_t N>
FormatArg MakeFormatArg(const char (&v)[N])
{
    return detail::AnsiArg(v, N);
}

// The text of a format with its arguments, at most `limit` characters (a
// surrogate pair is never split by the cut). `ansi`: the format came from an
// ANSI twin, so %c of a number is a Windows-1252 byte.
std::u16string FormatTraceText(std::u16string_view format, std::initializer_list<FormatArg> args,
                               std::size_t limit = kMaxTraceText, bool ansi = false);

// The trace context of the process: the category that receives trace lines
// (held with a reference; null for none) and the source position that the
// next report names. Nothing of the server sets it; VLT_TRACE_HERE is the
// usual way.
void SetTraceContext(IBulwarkCategory* category, std::u16string_view file, int line);
#define VLT_TRACE_HERE(category) ::vlt::SetTraceContext((category), u"" __FILE__, __LINE__)

namespace detail {
void TraceMessageV(std::u16string_view format, std::initializer_list<FormatArg> args, bool ansi);
void TraceInfoV(std::u16string_view format, std::initializer_list<FormatArg> args, bool ansi);
void BulwarkFailedV(std::u16string_view format, std::initializer_list<FormatArg> args, bool ansi);
std::u16string FromAnsi(const char* text);
}  // namespace detail

}  // namespace vlt

// Writes the formatted text to the context's category (no category: nothing;
// the result of Write is not looked at).
template <class... Args>
void TraceMessage(const char16_t* format, const Args&... args)
{
    vlt::detail::TraceMessageV(View16(format), {vlt::MakeFormatArg(args)...}, false);
}
// The same behind "<file>(<line>) : INFO : ".
template <class... Args>
void TraceInfo(const char16_t* format, const Args&... args)
{
    vlt::detail::TraceInfoV(View16(format), {vlt::MakeFormatArg(args)...}, false);
}
// Nothing when `condition` holds; otherwise reports
// "<file>(<line>) : Bulwark failed : <message>": written to the logger's
// category "ASSERT", then shown with Abort (the process ends at once with
// exit code -1, no exit handlers run), Retry (SIGTRAP, for a debugger) and
// Ignore (returns). Without the logger only "BULWARK nicht registriert" is shown.
template <class... Args>
void BulwarkFailed(bool condition, const char16_t* format, const Args&... args)
{
    if (!condition) vlt::detail::BulwarkFailedV(View16(format), {vlt::MakeFormatArg(args)...}, false);
}
// Reports "<file>(<line>) : Bulwark failed : <text>\n", unconditionally.
void BulwarkFailedText(const char16_t* text);

// The ANSI twins: formats and strings in Windows-1252.
template <class... Args>
void TraceMessageA(const char* format, const Args&... args)
{
    vlt::detail::TraceMessageV(vlt::detail::FromAnsi(format), {vlt::MakeFormatArg(args)...}, true);
}
template <class... Args>
void TraceInfoA(const char* format, const Args&... args)
{
    vlt::detail::TraceInfoV(vlt::detail::FromAnsi(format), {vlt::MakeFormatArg(args)...}, true);
}
template <class... Args>
void BulwarkFailedA(bool condition, const char* format, const Args&... args)
{
    if (!condition) vlt::detail::BulwarkFailedV(vlt::detail::FromAnsi(format), {vlt::MakeFormatArg(args)...}, true);
}
void BulwarkFailedTextA(const char* text);

// A structured exception as a C++ exception object.
class CSEH_Exception {
public:
    CSEH_Exception() noexcept = default;
    CSEH_Exception(UINT code, EXCEPTION_POINTERS* pointers) noexcept : code_(code), pointers_(pointers) {}

    UINT GetCode() const noexcept { return code_; }
    EXCEPTION_POINTERS* GetExceptionPointers() const noexcept { return pointers_; }
    // The code's name, such as "EXCEPTION_ACCESS_VIOLATION", padded with
    // blanks to 36 characters; "<Unknown>" (padded) for another code.
    std::u16string GetName() const;

private:
    UINT code_ = 0;
    EXCEPTION_POINTERS* pointers_ = nullptr;
};

// Throws a CSEH_Exception for a record marked EXCEPTION_NONCONTINUABLE (its
// flags exactly that); returns for any other record or none.
void TranslateSehException(UINT code, EXCEPTION_POINTERS* pointers);

// The message text of `hr` into `buffer` (`size` characters with the NUL,
// cut to fit): the system's text, else "<source>: <description>" of the
// thread's error object (which it takes), else empty.
void FormatHResultMessage(HRESULT hr, char16_t* buffer, DWORD size);
