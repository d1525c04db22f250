// MultiByteToWideChar and WideCharToMultiByte on any text: the input as
// bytes, and its byte pairs as UTF-16. The sizing contract must hold (the
// size asked for is the size written; one less fails with
// ERROR_INSUFFICIENT_BUFFER and writes nothing past it), and text that the
// code page can hold must come back unchanged.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/text.h"

namespace {

constexpr UINT kAnsiPages[] = {CP_ACP, CP_THREAD_ACP, CP_1252};

// The converted text of a multi-byte source, checked against the sizing rules.
std::u16string ToWide(UINT cp, DWORD flags, const char* src, int len, bool& failed)
{
    failed = false;
    SetLastError(ERROR_SUCCESS);
    const int n = MultiByteToWideChar(cp, flags, src, len, nullptr, 0);
    if (n == 0) {
        failed = true;
        return {};
    }
    std::vector<char16_t> buf(static_cast<std::size_t>(n));
    TYX_FUZZ_CHECK(MultiByteToWideChar(cp, flags, src, len, buf.data(), n) == n);
    if (n > 1) {
        std::vector<char16_t> small(static_cast<std::size_t>(n - 1));
        TYX_FUZZ_CHECK(MultiByteToWideChar(cp, flags, src, len, small.data(), n - 1) == 0);
        TYX_FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
    return std::u16string(buf.data(), buf.size());
}

std::string ToBytes(UINT cp, const char16_t* src, int len, LPCSTR defaultChar, BOOL* usedDefault)
{
    const int n = WideCharToMultiByte(cp, 0, src, len, nullptr, 0, defaultChar, usedDefault);
    TYX_FUZZ_CHECK(n > 0);
    std::vector<char> buf(static_cast<std::size_t>(n));
    TYX_FUZZ_CHECK(WideCharToMultiByte(cp, 0, src, len, buf.data(), n, defaultChar, usedDefault) == n);
    if (n > 1) {
        std::vector<char> small(static_cast<std::size_t>(n - 1));
        TYX_FUZZ_CHECK(WideCharToMultiByte(cp, 0, src, len, small.data(), n - 1, defaultChar, usedDefault) == 0);
        TYX_FUZZ_CHECK(GetLastError() == ERROR_INSUFFICIENT_BUFFER);
    }
    return std::string(buf.data(), buf.size());
}

bool HasLoneSurrogate(std::u16string_view w)
{
    for (std::size_t i = 0; i < w.size(); ++i) {
        if (w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) ++i;
        else if (w[i] >= 0xD800 && w[i] <= 0xDFFF) return true;
    }
    return false;
}

void CheckBytes(const std::string& bytes)
{
    const int len = static_cast<int>(bytes.size());
    bool failed = false;
    if (bytes.empty()) {
        TYX_FUZZ_CHECK(MultiByteToWideChar(CP_UTF8, 0, bytes.c_str(), 0, nullptr, 0) == 0);
        TYX_FUZZ_CHECK(GetLastError() == ERROR_INVALID_PARAMETER);
        return;
    }
    // Windows-1252 maps every byte to one character and back.
    for (UINT cp : kAnsiPages) {
        const std::u16string wide = ToWide(cp, MB_ERR_INVALID_CHARS, bytes.data(), len, failed);
        TYX_FUZZ_CHECK(!failed && wide == AnsiToUtf16(bytes));
        BOOL usedDefault = TRUE;
        TYX_FUZZ_CHECK(ToBytes(cp, wide.data(), static_cast<int>(wide.size()), nullptr, &usedDefault) == bytes);
        TYX_FUZZ_CHECK(usedDefault == FALSE);
    }
    // UTF-8: malformed input is refused when asked, else patched with U+FFFD.
    std::u16string strict;
    const bool valid = Utf8ToUtf16Strict(bytes, strict);
    const std::u16string lenient = ToWide(CP_UTF8, 0, bytes.data(), len, failed);
    TYX_FUZZ_CHECK(!failed && lenient == Utf8ToUtf16(bytes));
    const std::u16string checked = ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), len, failed);
    if (valid) {
        TYX_FUZZ_CHECK(!failed && checked == strict && lenient == strict);
        TYX_FUZZ_CHECK(ToBytes(CP_UTF8, checked.data(), static_cast<int>(checked.size()), nullptr, nullptr) == bytes);
    } else {
        TYX_FUZZ_CHECK(failed && GetLastError() == ERROR_NO_UNICODE_TRANSLATION);
    }
    // -1: up to and with the first NUL.
    const std::string terminated(bytes.c_str());
    const std::u16string upToNul = ToWide(CP_UTF8, 0, bytes.c_str(), -1, failed);
    TYX_FUZZ_CHECK(!failed && upToNul == Utf8ToUtf16(terminated) + u'\0');
}

void CheckWide(const std::u16string& w)
{
    if (w.empty()) return;
    const int len = static_cast<int>(w.size());
    // UTF-8 has no default character.
    BOOL used = FALSE;
    TYX_FUZZ_CHECK(WideCharToMultiByte(CP_UTF8, 0, w.data(), len, nullptr, 0, nullptr, &used) == 0);
    TYX_FUZZ_CHECK(GetLastError() == ERROR_INVALID_PARAMETER);
    const std::string utf8 = ToBytes(CP_UTF8, w.data(), len, nullptr, nullptr);
    TYX_FUZZ_CHECK(utf8 == Utf16ToUtf8(w));
    if (!HasLoneSurrogate(w)) {
        bool failed = false;
        TYX_FUZZ_CHECK(ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), failed) == w);
        TYX_FUZZ_CHECK(!failed);
    }
    // Windows-1252: what it cannot hold becomes the default character, one
    // per character (a surrogate pair is one), and is reported.
    bool lossy = false;
    const std::string ansi = Utf16ToAnsi(w, &lossy);
    BOOL usedDefault = FALSE;
    TYX_FUZZ_CHECK(ToBytes(CP_1252, w.data(), len, nullptr, &usedDefault) == ansi);
    TYX_FUZZ_CHECK((usedDefault != FALSE) == lossy);
    const std::string starred = ToBytes(CP_1252, w.data(), len, "*", &usedDefault);
    TYX_FUZZ_CHECK(starred.size() == ansi.size());
    for (std::size_t i = 0; i < ansi.size(); ++i)
        TYX_FUZZ_CHECK(starred[i] == ansi[i] || (starred[i] == '*' && ansi[i] == '?'));
    if (!lossy) {
        bool failed = false;
        TYX_FUZZ_CHECK(ToWide(CP_1252, 0, ansi.data(), static_cast<int>(ansi.size()), failed) == w);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CheckBytes(std::string(reinterpret_cast<const char*>(data), size));
    std::u16string wide(size / 2, u'\0');
    for (std::size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CheckWide(wide);
    return 0;
}
