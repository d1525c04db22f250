/*
 * Turns printf-style formats and typed FormatArg lists into UTF-16 text capped at a length, and
 * sends that text either to the trace category held in a process-wide context or to a
 * failed-assertion report with a message box. FormatTraceText walks the format, reads each
 * directive's flags, width, precision and length letters, and hands the directive with the next
 * argument to a writer for its conversion; the writer pads through PutPadded into a BoundedText,
 * which notes whether the cap cut anything. SetTraceContext stores category, file and line under
 * one mutex, and each trace or report copies them under that lock before formatting, so the logger
 * is called without the lock held. Running out of memory while reporting is swallowed by Guarded.
 * The file also names structured-exception codes and builds the message text of a result code.
 */
#include "Tools/VLTServerTools/assertion_reporter.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <iterator>
#include <mutex>
#include <new>

#include "platform/com/errorinfo.h"
#include "platform/com/objbase.h"
#include "platform/win/message_text.h"
#include "platform/win/msgbox.h"

namespace vlt {
namespace {

// ---------------------------------------------------------------------------
// Formatting

// Appends up to a limit and remembers whether anything was cut.
class BoundedText {
public:
    explicit BoundedText(std::size_t limit) : limit_(limit) {}

    // A character that no longer fits is dropped and only marks the text as cut, so later Put
    // calls keep adding nothing.
    void Put(char16_t c)
    {
        if (text_.size() < limit_) text_ += c;
        else cut_ = true;
    }
    void Put(std::u16string_view s)
    {
        // The text never grows past limit_, so room cannot wrap; with limit 5 and 3 characters
        // held, Put("abcd") appends "ab" and sets cut_.
        const std::size_t room = limit_ - text_.size();
        text_.append(s.substr(0, room));
        if (s.size() > room) cut_ = true;
    }
    void Repeat(char16_t c, std::size_t count)
    {
        // Same bound as Put: with 2 characters of room, Repeat(' ', 6) writes 2 blanks and marks
        // the cut.
        const std::size_t room = limit_ - text_.size();
        text_.append(std::min(count, room), c);
        if (count > room) cut_ = true;
    }
    std::u16string Finish()
    {
        // A cut between the halves of a surrogate pair drops the first half too.
        if (cut_ && !text_.empty() && text_.back() >= 0xD800 && text_.back() <= 0xDBFF) text_.pop_back();
        // Moves the text out, so Finish is meant to be called once, after the last Put.
        return std::move(text_);
    }

private:
    std::size_t limit_;
    std::u16string text_;
    // Once set it stays set; Finish reads it only to decide whether a trailing high surrogate is
    // the remains of a split pair.
    bool cut_ = false;
};

// One parsed directive: the five flags, the width (0 for none), the precision (-1 for none) and
// the conversion letter.
struct Directive {
    bool left = false, plus = false, blank = false, alt = false, zero = false;
    std::size_t width = 0;
    int precision = -1;
    char16_t conversion = 0;
};

// Caps every width and precision read from the format or taken from a '*' argument, the zeros an
// integer precision adds and the ANSI bytes converted for %s.
constexpr std::size_t kMaxWidth = 4096;  // beyond any buffer the text can reach

// Widens byte by byte, which holds for the ASCII digits, letters and signs the writers produce
// here.
std::u16string Ascii(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Sign, prefix and digits, padded to the width as printf pads them.
void PutPadded(BoundedText& out, const Directive& dir, std::u16string_view sign, std::u16string_view body, bool zeroPad)
{
    // Example: width 8, sign "-", body "42": right-aligned gives "     -42", zero-padded gives
    // "-0000042", and the '-' flag gives "-42     ".
    const std::size_t length = sign.size() + body.size();
    const std::size_t pad = dir.width > length ? dir.width - length : 0;
    // A '-' flag wins over zero padding: zeros go in only when not left-aligned, and always after
    // the sign or 0x prefix.
    if (!dir.left && !zeroPad) out.Repeat(u' ', pad);
    out.Put(sign);
    if (!dir.left && zeroPad) out.Repeat(u'0', pad);
    out.Put(body);
    if (dir.left) out.Repeat(u' ', pad);
}

// 4 bytes give 0xFFFFFFFF; 8 or more give all bits, since shifting a 64-bit one by 64 is
// undefined.
std::uint64_t Mask(unsigned bytes) { return bytes >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (bytes * 8)) - 1; }

bool PutInteger(BoundedText& out, const Directive& dir, const FormatArg& arg)
{
    // Any other kind returns false, so the caller prints the directive as written.
    if (arg.kind != FormatArg::Kind::Signed && arg.kind != FormatArg::Kind::Unsigned) return false;
    const char16_t conv = dir.conversion;
    // Only %d and %i read a sign; %u, %x, %X and %o print the same bits as unsigned.
    const bool isSigned = conv == u'd' || conv == u'i';
    // As printf reads them: the argument's bits at its own size.
    std::uint64_t bits = arg.kind == FormatArg::Kind::Signed ? static_cast<std::uint64_t>(arg.i) : arg.u;
    // Example: a 32-bit -1 under %x becomes 0xFFFFFFFF and prints "ffffffff", not sixteen f's.
    bits &= Mask(arg.bytes);
    bool negative = false;
    std::uint64_t magnitude = bits;
    if (isSigned) {
        // The sign bit at the argument's own size: a 32-bit unsigned 0xFFFFFFFF under %d has it
        // set and prints "-1".
        const std::uint64_t top = std::uint64_t(1) << (arg.bytes * 8 - 1);
        if (bits & top) {
            negative = true;
            // Two's complement negation kept inside the mask, so the most negative value of a size
            // yields its own magnitude, such as 2147483648 for 32 bits.
            magnitude = (~bits + 1) & Mask(arg.bytes);
        }
    }
    const int base = conv == u'x' || conv == u'X' ? 16 : conv == u'o' ? 8 : 10;
    // 24 characters hold the 22 octal digits of the largest 64-bit value, so the conversion result
    // is not checked.
    char digits[24];
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), magnitude, base);
    (void)ec;
    std::string body(digits, end);
    // Digits sort below 'a', so only the hex letters change.
    if (conv == u'X') std::transform(body.begin(), body.end(), body.begin(), [](char c) { return c >= 'a' ? char(c - 32) : c; });
    if (dir.precision >= 0) {
        // As printf does, a precision of 0 with a value of 0 prints no digits, leaving only the
        // padding.
        if (dir.precision == 0 && magnitude == 0) body.clear();
        const std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(dir.precision), kMaxWidth);
        // Example: %.5d of 42 gives "00042"; the precision is capped at kMaxWidth zeros.
        if (body.size() < want) body.insert(0, want - body.size(), '0');
    }
    std::u16string sign;
    if (negative) sign = u"-";
    else if (isSigned && dir.plus) sign = u"+";
    else if (isSigned && dir.blank) sign = u" ";
    // The 0x prefix rides in the sign part so zero padding follows it: %#08x of 255 gives
    // "0x0000ff".
    if (dir.alt && magnitude != 0) {
        if (base == 16) sign += conv == u'X' ? u"0X" : u"0x";
        if (base == 8 && body[0] != '0') body.insert(0, 1, '0');
    }
    // A given precision turns off the '0' flag, as printf does for integers.
    PutPadded(out, dir, sign, Ascii(body), dir.zero && dir.precision < 0);
    return true;
}

bool PutDouble(BoundedText& out, const Directive& dir, const FormatArg& arg)
{
    double value = 0;
    // Integer arguments are accepted for float conversions and converted to double; strings,
    // characters and pointers fail.
    if (arg.kind == FormatArg::Kind::Double) value = arg.d;
    else if (arg.kind == FormatArg::Kind::Signed) value = static_cast<double>(arg.i);
    else if (arg.kind == FormatArg::Kind::Unsigned) value = static_cast<double>(arg.u);
    else return false;

    // Setting bit 0x20 lowers the ASCII letter, so E, F and G select the same format as e, f and
    // g.
    const char16_t lower = dir.conversion | 0x20;
    const std::chars_format format = lower == u'f'   ? std::chars_format::fixed
                                     : lower == u'e' ? std::chars_format::scientific
                                                     : std::chars_format::general;
    // No precision means 6; a larger one is capped at 511, the longest text a trace can hold.
    const int precision = std::min(dir.precision < 0 ? 6 : dir.precision, static_cast<int>(kMaxTraceText));
    std::string text(1200, '\0');  // a fixed 1e308 with the largest precision fits
    auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
    // A failed conversion returns false, leaving the directive visible as written.
    if (ec != std::errc()) return false;
    text.resize(static_cast<std::size_t>(end - text.data()));
    // An upper-case conversion upper-cases the whole text, so %E gives "1.000000E+10" and infinity
    // prints "INF".
    if (lower != dir.conversion)
        std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    std::u16string sign;
    // The minus is split off so that zero padding lands between it and the digits.
    if (!text.empty() && text[0] == '-') {
        sign = u"-";
        text.erase(0, 1);
    } else if (dir.plus) {
        sign = u"+";
    } else if (dir.blank) {
        sign = u" ";
    }
    // Zero padding only for finite values; inf and nan are padded with blanks.
    PutPadded(out, dir, sign, Ascii(text), dir.zero && std::isfinite(value));
    return true;
}

bool PutString(BoundedText& out, const Directive& dir, const FormatArg& arg)
{
    std::u16string converted;
    std::u16string_view text;
    // A null pointer of either string kind prints "(null)", whatever the width or precision.
    if (arg.null) text = u"(null)";
    else if (arg.kind == FormatArg::Kind::Wide) text = arg.w;
    else if (arg.kind == FormatArg::Kind::Ansi) text = converted = AnsiToUtf16(arg.a.substr(0, kMaxWidth));
    else return false;
    // The precision counts UTF-16 units of the converted text.
    if (dir.precision >= 0) text = text.substr(0, static_cast<std::size_t>(dir.precision));
    // Strings take no sign and never zero padding.
    PutPadded(out, dir, {}, text, false);
    return true;
}

// `ansi` comes from the ANSI twins: a numeric %c argument is then a Windows-1252 byte, otherwise a
// UTF-16 unit.
bool PutChar(BoundedText& out, const Directive& dir, const FormatArg& arg, bool ansi)
{
    char16_t c = 0;
    if (arg.kind == FormatArg::Kind::Char) {
        c = arg.c;
    } else if (arg.kind == FormatArg::Kind::Signed || arg.kind == FormatArg::Kind::Unsigned) {
        const std::uint64_t bits = arg.kind == FormatArg::Kind::Signed ? static_cast<std::uint64_t>(arg.i) : arg.u;
        // Example: the number 0x141 gives U+0141 from a wide format, but from an ANSI format only
        // its low byte 0x41, 'A'.
        c = ansi ? detail::AnsiCharArg(static_cast<char>(bits & 0xFF)).c : static_cast<char16_t>(bits & 0xFFFF);
    } else {
        return false;
    }
    PutPadded(out, dir, {}, std::u16string_view(&c, 1), false);
    return true;
}

bool PutPointer(BoundedText& out, const Directive& dir, const FormatArg& arg)
{
    // A null string argument also passes here; its pointer is null and prints as all zeros.
    if (arg.kind != FormatArg::Kind::Pointer && !arg.null) return false;
    // Two hex digits per pointer byte plus one spare character.
    char digits[2 * sizeof(void*) + 1];
    auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), reinterpret_cast<std::uintptr_t>(arg.p), 16);
    (void)ec;
    std::string body(digits, end);
    std::transform(body.begin(), body.end(), body.begin(), [](char c) { return c >= 'a' ? char(c - 32) : c; });
    // Example: on 64 bits the address 0x1a2b prints as "0000000000001A2B".
    body.insert(0, 2 * sizeof(void*) - body.size(), '0');  // as the Windows runtime prints it
    PutPadded(out, dir, {}, Ascii(body), false);
    return true;
}

// A number of the format: digits or '*' from the arguments.
bool ReadNumber(std::u16string_view format, std::size_t& i, const FormatArg*& next, const FormatArg* end, long& value)
{
    // '*' takes the next argument: signed values are clamped to -4096..4096 and unsigned ones
    // capped at 4096; a missing argument or one of another kind returns false without consuming
    // it.
    if (i < format.size() && format[i] == u'*') {
        ++i;
        if (next == end) return false;
        if (next->kind == FormatArg::Kind::Signed)
            value = static_cast<long>(std::clamp<std::int64_t>(next->i, -long(kMaxWidth), long(kMaxWidth)));
        else if (next->kind == FormatArg::Kind::Unsigned)
            value = static_cast<long>(std::min<std::uint64_t>(next->u, kMaxWidth));
        else
            return false;
        ++next;
        return true;
    }
    value = 0;
    while (i < format.size() && format[i] >= u'0' && format[i] <= u'9') {
        // The running value is capped at each digit, so a long run of digits cannot overflow; no
        // digits leave 0, so "%.f" means precision 0.
        value = std::min<long>(value * 10 + (format[i] - u'0'), long(kMaxWidth));
        ++i;
    }
    return true;
}

}  // namespace

namespace detail {

// Reads up to the first NUL but at most `max` units; a null pointer gives a Wide argument flagged
// null with an empty view.
FormatArg WideArg(const char16_t* s, std::size_t max)
{
    FormatArg arg;
    arg.kind = FormatArg::Kind::Wide;
    if (!s) {
        arg.null = true;
        return arg;
    }
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    arg.w = std::u16string_view(s, n);
    return arg;
}

// Same scan as WideArg for bytes; the view is converted only when a %s uses it.
FormatArg AnsiArg(const char* s, std::size_t max)
{
    FormatArg arg;
    arg.kind = FormatArg::Kind::Ansi;
    if (!s) {
        arg.null = true;
        return arg;
    }
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    arg.a = std::string_view(s, n);
    return arg;
}

// One byte converted on its own; a byte the conversion yields nothing for becomes '?'.
FormatArg AnsiCharArg(char c)
{
    FormatArg arg;
    arg.kind = FormatArg::Kind::Char;
    const std::u16string wide = AnsiToUtf16(std::string_view(&c, 1));
    arg.c = wide.empty() ? u'?' : wide[0];
    return arg;
}

// Used by the ANSI twins to turn their format into UTF-16 before FormatTraceText parses it.
std::u16string FromAnsi(const char* text) { return AnsiToUtf16(ViewA(text)); }

}  // namespace detail

std::u16string FormatTraceText(std::u16string_view format, std::initializer_list<FormatArg> args, std::size_t limit,
                               bool ansi)
{
    // Everything below goes through `out`, so the limit holds however many directives expand.
    BoundedText out(limit);
    const FormatArg* next = args.begin();
    const FormatArg* const end = args.end();
    for (std::size_t i = 0; i < format.size();) {
        if (format[i] != u'%') {
            out.Put(format[i++]);
            continue;
        }
        // `start` keeps the position of '%' so that a directive which cannot be filled is copied
        // out literally.
        const std::size_t start = i++;
        if (i < format.size() && format[i] == u'%') {
            out.Put(u'%');
            ++i;
            continue;
        }
        Directive dir;
        // Flags may repeat and come in any order; the first other character ends them.
        for (; i < format.size(); ++i) {
            const char16_t f = format[i];
            if (f == u'-') dir.left = true;
            else if (f == u'+') dir.plus = true;
            else if (f == u' ') dir.blank = true;
            else if (f == u'#') dir.alt = true;
            else if (f == u'0') dir.zero = true;
            else break;
        }
        // Precision starts at -1, meaning none, until a '.' is seen.
        long width = 0, precision = -1;
        bool ok = ReadNumber(format, i, next, end, width);
        // A negative '*' width left-aligns, as printf does: "%*d" with -5 and 42 gives "42   ".
        if (width < 0) {
            dir.left = true;
            width = -width;
        }
        // After a failed width the precision is not read, so the literal copy below stops at that
        // point.
        if (ok && i < format.size() && format[i] == u'.') {
            ++i;
            ok = ReadNumber(format, i, next, end, precision);
            if (precision < 0) precision = -1;  // a negative '*' precision counts as none
        }
        dir.width = static_cast<std::size_t>(width);
        dir.precision = static_cast<int>(precision);
        // Length letters: the argument's own type decides.
        while (i < format.size()) {
            const std::u16string_view rest = format.substr(i);
            if (rest.starts_with(u"I64") || rest.starts_with(u"I32")) i += 3;
            else if (std::u16string_view(u"hlLqjztIw").find(rest[0]) != std::u16string_view::npos) ++i;
            else break;
        }
        // A format ending inside a directive, or a '*' that got no usable argument, prints what
        // was read; "50%" at the end prints "50%", and a '*' argument that was not taken goes to
        // the next directive.
        if (!ok || i == format.size()) {
            out.Put(format.substr(start, i - start));
            continue;
        }
        // The conversion letter is consumed before checking it, so an unknown one such as %y is
        // copied with its letter.
        dir.conversion = format[i++];
        // A known conversion takes its argument even when the type does not
        // fit, so that the ones after it still meet their own.
        bool done = false;
        // An unknown letter or no argument left takes no argument and leaves `done` false.
        if (next != end && std::u16string_view(u"diuxXofFeEgGsScCp").find(dir.conversion) != std::u16string_view::npos) {
            const FormatArg& arg = *next++;
            switch (dir.conversion) {
            case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': done = PutDouble(out, dir, arg); break;
            case u's': case u'S': done = PutString(out, dir, arg); break;
            case u'c': case u'C': done = PutChar(out, dir, arg, ansi); break;
            case u'p': done = PutPointer(out, dir, arg); break;
            default: done = PutInteger(out, dir, arg); break;
            }
        }
        if (!done) out.Put(format.substr(start, i - start));  // what it could not fill stays visible
    }
    // Finish drops a high surrogate left alone by the cut.
    return out.Finish();
}

// ---------------------------------------------------------------------------
// The trace context and the reports

namespace {

// The one process-wide context; `lock` guards the category, the file and the line together.
struct TraceContext {
    std::mutex lock;
    ComPtr<IBulwarkCategory> category;
    std::u16string file;
    int line = 0;
};

// A function-local static, built on first use; the language makes that construction thread-safe.
TraceContext& Context()
{
    static TraceContext context;
    return context;
}

// A snapshot taken under the lock: formatting and the logger run on it without the mutex held, and
// the ComPtr copy keeps the category alive if SetTraceContext replaces it meanwhile.
struct ContextCopy {
    ComPtr<IBulwarkCategory> category;
    std::u16string file;
    int line;
};

ContextCopy CurrentContext()
{
    TraceContext& c = Context();
    std::lock_guard<std::mutex> guard(c.lock);
    return {c.category, c.file, c.line};
}

// Formats the context's file as %s and its line as %i with the default 511-character limit.
std::u16string Prefix(const char16_t* format, const ContextCopy& context)
{
    return FormatTraceText(format, {MakeFormatArg(context.file), MakeFormatArg(context.line)});
}

// A null category writes nothing; a null BSTR for non-empty text means allocation failed and
// nothing is written, while an empty text is passed on. Write's result is not checked.
void Write(IBulwarkCategory* category, const std::u16string& text)
{
    if (!category) return;
    com::BStr bstr(text);
    if (bstr.Get() || text.empty()) category->Write(bstr.Get());
}

constexpr char16_t kCaption[] = u"Bulwark failed";

// Creates a new logger instance for each report; without one only the fixed notice is shown, with
// an OK button, and the text itself is neither written nor shown.
void Report(const std::u16string& text)
{
    ComPtr<IBulwark> logger;
    const HRESULT hr =
        CoCreateInstance(CLSID_Bulwark, nullptr, CLSCTX_ALL, IID_IBulwark, logger.ReleaseAndGetVoidAddressOf());
    if (FAILED(hr) || !logger) {
        MessageBoxW(nullptr, u"BULWARK nicht registriert", kCaption, MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    ComPtr<IBulwarkCategory> category;
    const com::BStr name(u"ASSERT");
    // A category that cannot be had only skips the write; the box is still shown.
    if (SUCCEEDED(logger->GetCategory(name.Get(), &category))) Write(category.Get(), text);

    // The box blocks the calling thread until answered; Ignore and any other answer simply return.
    switch (MessageBoxW(nullptr, text.c_str(), kCaption, MB_ABORTRETRYIGNORE)) {
    case IDABORT:
        ::_exit(-1);  // at once: no exit handlers, no flushing of the process's buffers
    case IDRETRY:
        std::raise(SIGTRAP);  // a debugger stops here; without one the process ends
        break;
    default:
        break;
    }
}

// Only bad_alloc is caught; any other exception leaving `f` reaches the noexcept boundary and ends
// the process through std::terminate.
template <class F>
void Guarded(F&& f) noexcept
{
    // Out of memory while reporting: nothing to do but go on.
    try {
        f();
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

// Stores the category with a reference, replacing the earlier one; if copying `file` runs out of
// memory, the context stays unchanged.
void SetTraceContext(IBulwarkCategory* category, std::u16string_view file, int line)
{
    Guarded([&] {
        // The copy is made before taking the lock so allocation never happens while other threads
        // wait.
        std::u16string copy(file);
        TraceContext& c = Context();
        ComPtr<IBulwarkCategory> old;
        {
            std::lock_guard<std::mutex> guard(c.lock);
            // The earlier category moves into `old`, which is released at the end of the lambda,
            // after the lock is dropped.
            old = std::move(c.category);
            c.category = ComPtr<IBulwarkCategory>(category);
            c.file = std::move(copy);
            c.line = line;
        }
    });
}

namespace detail {

// With no category nothing is formatted; the text is capped at 511 characters.
void TraceMessageV(std::u16string_view format, std::initializer_list<FormatArg> args, bool ansi)
{
    Guarded([&] {
        const ContextCopy context = CurrentContext();
        if (context.category) Write(context.category.Get(), FormatTraceText(format, args, kMaxTraceText, ansi));
    });
}

void TraceInfoV(std::u16string_view format, std::initializer_list<FormatArg> args, bool ansi)
{
    Guarded([&] {
        const ContextCopy context = CurrentContext();
        if (!context.category) return;
        // The prefix counts toward the cap: a 40-character prefix leaves 471 for the message.
        std::u16string text = Prefix(u"%s(%i) : INFO : ", context);
        text += FormatTraceText(format, args, kMaxTraceText - text.size(), ansi);
        Write(context.category.Get(), text);
    });
}

// Reports even without a trace category, since Report writes to the logger's own category and
// shows the box.
void BulwarkFailedV(std::u16string_view format, std::initializer_list<FormatArg> args, bool ansi)
{
    Guarded([&] {
        const ContextCopy context = CurrentContext();
        std::u16string text = Prefix(u"%s(%i) : Bulwark failed : ", context);
        text += FormatTraceText(format, args, kMaxTraceText - text.size(), ansi);
        Report(text);
    });
}

}  // namespace detail
}  // namespace vlt

namespace {

// The text goes in as a %s argument, so any '%' in it is printed rather than read as a directive.
void ReportText(std::u16string_view given)
{
    vlt::Guarded([&] {
        const vlt::ContextCopy context = vlt::CurrentContext();
        // Cut once here, and the whole line is cut to 511 characters again by FormatTraceText.
        const std::u16string_view text = given.substr(0, vlt::kMaxTraceText);  // its own 512-character buffer
        vlt::Report(vlt::FormatTraceText(
            u"%s(%i) : Bulwark failed : %s\n",
            {vlt::MakeFormatArg(context.file), vlt::MakeFormatArg(context.line), vlt::MakeFormatArg(text)}));
    });
}

}  // namespace

// Reports whatever text is given; there is no condition to test.
void BulwarkFailedText(const char16_t* text) { ReportText(View16(text)); }

void BulwarkFailedTextA(const char* text)
{
    // At most 511 bytes are converted, and the conversion itself runs inside Guarded.
    vlt::Guarded([&] { ReportText(AnsiToUtf16(ViewA(text).substr(0, vlt::kMaxTraceText))); });
}

// ---------------------------------------------------------------------------
// Structured exceptions

std::u16string CSEH_Exception::GetName() const
{
    // Code-to-name pairs searched in full for each call.
    static constexpr struct {
        DWORD code;
        const char16_t* name;
    } kNames[] = {
        {EXCEPTION_GUARD_PAGE, u"EXCEPTION_GUARD_PAGE"},
        {EXCEPTION_DATATYPE_MISALIGNMENT, u"EXCEPTION_DATATYPE_MISALIGNMENT"},
        {EXCEPTION_BREAKPOINT, u"EXCEPTION_BREAKPOINT"},
        {EXCEPTION_SINGLE_STEP, u"EXCEPTION_SINGLE_STEP"},
        {EXCEPTION_ACCESS_VIOLATION, u"EXCEPTION_ACCESS_VIOLATION"},
        {EXCEPTION_IN_PAGE_ERROR, u"EXCEPTION_IN_PAGE_ERROR"},
        {EXCEPTION_INVALID_HANDLE, u"EXCEPTION_INVALID_HANDLE"},
        {EXCEPTION_ILLEGAL_INSTRUCTION, u"EXCEPTION_ILLEGAL_INSTRUCTION"},
        {EXCEPTION_NONCONTINUABLE_EXCEPTION, u"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
        {EXCEPTION_INVALID_DISPOSITION, u"EXCEPTION_INVALID_DISPOSITION"},
        {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, u"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {EXCEPTION_FLT_DENORMAL_OPERAND, u"EXCEPTION_FLT_DENORMAL_OPERAND"},
        {EXCEPTION_FLT_DIVIDE_BY_ZERO, u"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {EXCEPTION_FLT_INEXACT_RESULT, u"EXCEPTION_FLT_INEXACT_RESULT"},
        {EXCEPTION_FLT_INVALID_OPERATION, u"EXCEPTION_FLT_INVALID_OPERATION"},
        {EXCEPTION_FLT_OVERFLOW, u"EXCEPTION_FLT_OVERFLOW"},
        {EXCEPTION_FLT_STACK_CHECK, u"EXCEPTION_FLT_STACK_CHECK"},
        {EXCEPTION_FLT_UNDERFLOW, u"EXCEPTION_FLT_UNDERFLOW"},
        {EXCEPTION_INT_DIVIDE_BY_ZERO, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {EXCEPTION_INT_OVERFLOW, u"EXCEPTION_INT_OVERFLOW"},
        {EXCEPTION_PRIV_INSTRUCTION, u"EXCEPTION_PRIV_INSTRUCTION"},
        {EXCEPTION_STACK_OVERFLOW, u"EXCEPTION_STACK_OVERFLOW"},
        {CONTROL_C_EXIT, u"CONTROL_C_EXIT"},
    };
    // Stays "<Unknown>" when no entry matches.
    std::u16string name = u"<Unknown>";
    // The whole table is walked; should two entries share a code, the later one wins.
    for (const auto& entry : kNames)
        if (entry.code == code_) name = entry.name;
    // Pads to 36 without cutting: "EXCEPTION_NONCONTINUABLE_EXCEPTION" has 34 characters and gets
    // 2 blanks, "<Unknown>" gets 27.
    name.resize(std::max<std::size_t>(name.size(), 36), u' ');
    return name;
}

void TranslateSehException(UINT code, EXCEPTION_POINTERS* pointers)
{
    // The flags are compared for equality, so a record with any further flag bit set returns
    // without throwing.
    if (pointers && pointers->ExceptionRecord && pointers->ExceptionRecord->ExceptionFlags == EXCEPTION_NONCONTINUABLE)
        throw CSEH_Exception(code, pointers);
}

// ---------------------------------------------------------------------------
// Result texts

void FormatHResultMessage(HRESULT hr, char16_t* buffer, DWORD size)
{
    // A null buffer or a size of 0 is left untouched.
    if (!buffer || size == 0) return;
    // The whole buffer is zeroed first, so every path below leaves a terminated string, empty when
    // no text is found.
    std::fill_n(buffer, size, u'\0');
    // Inserts stay as they are: there is nothing to fill them with.
    char16_t system[1024];
    // The system's table is asked first; inserts stay as placeholders.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), system,
                                   static_cast<DWORD>(std::size(system)), nullptr);
    if (n > 0) {
        // The system text wins; StrCopy16 cuts it to the buffer.
        StrCopy16(buffer, size, std::u16string_view(system, n));
        return;
    }
    ComPtr<IErrorInfo> info;
    // Only S_OK means an error object exists; S_FALSE or a null one leaves the buffer empty.
    if (GetErrorInfo(0, &info) != S_OK || !info) return;
    vlt::Guarded([&] {
        com::BStr source, description;
        // The results of both reads are not checked; the texts are used as they come.
        info->GetSource(source.ReleaseAndGetAddressOf());
        info->GetDescription(description.ReleaseAndGetAddressOf());
        const std::u16string text =
            vlt::FormatTraceText(u"%s: %s", {vlt::MakeFormatArg(com::ViewOf(source.Get())),
                                             vlt::MakeFormatArg(com::ViewOf(description.Get()))},
                                 size - 1);
        StrCopy16(buffer, size, text);
    });
}
