// Paths from callers: PosixPathFromWide/Ansi on the whole input, and the
// shell helpers on MAX_PATH buffers filled from it (a write past a buffer is
// a sanitizer report). The input is UTF-16 when its first byte is odd, else
// UTF-8, after that first byte; a NUL splits it into a path and a second argument.
#include "platform/testing/fuzz.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/errors.h"
#include "platform/win/path.h"
#include "platform/win/text.h"

namespace {

// True when the text converts to UTF-8 under the strict rules; the converted bytes are thrown
// away.
bool IsValidUtf16(std::u16string_view w)
{
    std::string ignored;
    return Utf16ToUtf8Strict(w, ignored);
}

void CheckPosixPath(std::u16string_view wide)
{
    // Seeded with text so that the out.empty() check below proves a failing call clears the output
    // rather than leaving it as it was.
    std::string out = "stale";
    const DWORD err = PosixPathFromWide(wide, out);
    if (err != ERROR_SUCCESS) {
        TYX_FUZZ_CHECK(err == ERROR_INVALID_NAME || err == ERROR_FILENAME_EXCED_RANGE ||
                       err == ERROR_PATH_NOT_FOUND);
        TYX_FUZZ_CHECK(out.empty());
        // ERROR_INVALID_NAME is allowed only for text that holds a NUL or is not valid UTF-16; any
        // other input may fail only by length or a missing path.
        if (wide.find(u'\0') == std::u16string_view::npos && IsValidUtf16(wide))
            TYX_FUZZ_CHECK(err != ERROR_INVALID_NAME);
        return;
    }
    // Success implies the input was non-empty and NUL-free, so an empty or NUL-holding path must
    // always be refused.
    TYX_FUZZ_CHECK(!wide.empty() && wide.find(u'\0') == std::u16string_view::npos);
    TYX_FUZZ_CHECK(out.size() <= kMaxSystemPath && out.find('\\') == std::string::npos);
    // run counts the characters since the last '/', so each component is held to kMaxSystemName;
    // for "ab/cde" run goes 1, 2, 0, 1, 2, 3.
    std::size_t run = 0;
    for (char c : out) {
        run = c == '/' ? 0 : run + 1;
        TYX_FUZZ_CHECK(run <= kMaxSystemName);
    }
    // Nothing but the separators is rewritten.
    std::u16string back(wide);
    for (auto& c : back)
        if (c == u'\\') c = u'/';
    // Converting back must give the input with only its backslashes turned into slashes, e.g.
    // u"a\\b" gives "a/b" and back u"a/b".
    TYX_FUZZ_CHECK(WidePathFromPosix(out) == back);
}

// A caller's MAX_PATH buffer holding (the front of) `text`.
template <class Ch>
std::vector<Ch> PathBuffer(std::basic_string_view<Ch> text)
{
    // Zero-filled and copied at most MAX_PATH - 1 characters, so the last slot always holds a
    // terminator; longer text is cut at the front part.
    std::vector<Ch> buf(MAX_PATH, Ch(0));
    const std::size_t n = std::min<std::size_t>(text.size(), MAX_PATH - 1);
    std::copy_n(text.data(), n, buf.data());
    return buf;
}

template <class Ch>
std::size_t Length(const std::vector<Ch>& buf)
{
    // The check fails when a helper has overwritten every slot including the terminator, which is
    // how a lost NUL inside the buffer shows up.
    const auto end = std::find(buf.begin(), buf.end(), Ch(0));
    TYX_FUZZ_CHECK(end != buf.end());
    return static_cast<std::size_t>(end - buf.begin());
}

// Each helper of one character type; `a` and `b` hold no NUL.
template <class Ch, class Api>
void CheckHelpers(const std::basic_string<Ch>& a, const std::basic_string<Ch>& b, const Api& api)
{
    const std::basic_string_view<Ch> av(a);
    {
        // Filled with '#' rather than zeros, so any NUL that Length finds after a successful
        // combine was written by the helper itself.
        std::vector<Ch> dest(MAX_PATH, Ch('#'));
        if (api.combine(dest.data(), a.c_str(), b.c_str())) Length(dest);
        if (api.combine(dest.data(), nullptr, b.c_str())) Length(dest);
        if (api.combine(dest.data(), a.c_str(), nullptr)) Length(dest);
    }
    auto buf = PathBuffer(av);
    if (api.append(buf.data(), b.c_str())) Length(buf);
    buf = PathBuffer(av);
    api.quote(buf.data());
    Length(buf);
    api.unquote(buf.data());
    Length(buf);
    buf = PathBuffer(av);
    api.rename(buf.data(), b.c_str());
    Length(buf);
    buf = PathBuffer(av);
    const std::size_t len = Length(buf);
    const Ch* ext = api.findExtension(buf.data());
    // The extension pointer must stay inside the string and point at either its terminating NUL or
    // a dot.
    TYX_FUZZ_CHECK(ext >= buf.data() && ext <= buf.data() + len && (*ext == Ch(0) || *ext == Ch('.')));
    const Ch* name = api.findFileName(buf.data());
    TYX_FUZZ_CHECK(name >= buf.data() && name <= buf.data() + len);
    (void)api.isRelative(buf.data());
    (void)api.isUrl(buf.data());
    (void)api.matchSpec(buf.data(), b.c_str());
    api.removeFileSpec(buf.data());
    // Removing the file part or extension may only shorten the path, never lengthen it past its
    // starting length.
    TYX_FUZZ_CHECK(Length(buf) <= len);
    buf = PathBuffer(av);
    api.removeExtension(buf.data());
    TYX_FUZZ_CHECK(Length(buf) <= len);
    buf = PathBuffer(av);
    // A non-null result must point at the string's new terminator, right after the appended
    // separator.
    if (Ch* end = api.addBackslash(buf.data())) TYX_FUZZ_CHECK(*end == Ch(0) && end == buf.data() + Length(buf));
}

// The same function pointer members as AnsiApi, so CheckHelpers drives the W or A variants through
// one template.
struct WideApi {
    LPWSTR (*combine)(LPWSTR, LPCWSTR, LPCWSTR) = PathCombineW;
    BOOL (*append)(LPWSTR, LPCWSTR) = PathAppendW;
    BOOL (*quote)(LPWSTR) = PathQuoteSpacesW;
    BOOL (*unquote)(LPWSTR) = PathUnquoteSpacesW;
    BOOL (*rename)(LPWSTR, LPCWSTR) = PathRenameExtensionW;
    LPCWSTR (*findExtension)(LPCWSTR) = PathFindExtensionW;
    LPCWSTR (*findFileName)(LPCWSTR) = PathFindFileNameW;
    BOOL (*isRelative)(LPCWSTR) = PathIsRelativeW;
    BOOL (*isUrl)(LPCWSTR) = PathIsURLW;
    BOOL (*matchSpec)(LPCWSTR, LPCWSTR) = PathMatchSpecW;
    BOOL (*removeFileSpec)(LPWSTR) = PathRemoveFileSpecW;
    void (*removeExtension)(LPWSTR) = PathRemoveExtensionW;
    LPWSTR (*addBackslash)(LPWSTR) = PathAddBackslashW;
};

struct AnsiApi {
    LPSTR (*combine)(LPSTR, LPCSTR, LPCSTR) = PathCombineA;
    BOOL (*append)(LPSTR, LPCSTR) = PathAppendA;
    BOOL (*quote)(LPSTR) = PathQuoteSpacesA;
    BOOL (*unquote)(LPSTR) = PathUnquoteSpacesA;
    BOOL (*rename)(LPSTR, LPCSTR) = PathRenameExtensionA;
    LPCSTR (*findExtension)(LPCSTR) = PathFindExtensionA;
    LPCSTR (*findFileName)(LPCSTR) = PathFindFileNameA;
    BOOL (*isRelative)(LPCSTR) = PathIsRelativeA;
    BOOL (*isUrl)(LPCSTR) = PathIsURLA;
    BOOL (*matchSpec)(LPCSTR, LPCSTR) = PathMatchSpecA;
    BOOL (*removeFileSpec)(LPSTR) = PathRemoveFileSpecA;
    void (*removeExtension)(LPSTR) = PathRemoveExtensionA;
    LPSTR (*addBackslash)(LPSTR) = PathAddBackslashA;
};

// The text before the first NUL and the text between it and the next.
template <class Ch>
void Split(std::basic_string_view<Ch> s, std::basic_string<Ch>& a, std::basic_string<Ch>& b)
{
    // With no NUL, nul is npos, so a takes the whole text and b stays empty; "x\0y\0z" gives a =
    // "x", b = "y".
    const std::size_t nul = s.find(Ch(0));
    a = s.substr(0, nul);
    b.clear();
    if (nul != s.npos) {
        const auto rest = s.substr(nul + 1);
        b = rest.substr(0, rest.find(Ch(0)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses the form of the wide text; the narrow forms get the rest as it is.
    const std::string_view bytes =
        std::string_view(reinterpret_cast<const char*>(data), size).substr(size ? 1 : 0);
    std::u16string wide;
    if (size && (data[0] & 1)) {
        // Pairs are read little-endian from byte 1, and a trailing odd byte is dropped: six bytes
        // give two units from bytes 1 to 4.
        wide.resize((size - 1) / 2);
        for (std::size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
    } else {
        wide = Utf8ToUtf16(bytes);
    }
    CheckPosixPath(wide);
    std::string ansiOut;
    const DWORD err = PosixPathFromAnsi(bytes, ansiOut);
    // Only the length bound is checked for the narrow form, measured after widening the result.
    if (err == ERROR_SUCCESS) TYX_FUZZ_CHECK(WidePathFromPosix(ansiOut).size() <= kMaxSystemPath);

    std::u16string a, b;
    // The template argument is explicit because deduction does not apply the conversion from
    // u16string to basic_string_view.
    Split<char16_t>(wide, a, b);
    CheckHelpers(a, b, WideApi{});
    std::string na, nb;
    Split<char>(bytes, na, nb);
    CheckHelpers(na, nb, AnsiApi{});
    return 0;
}
