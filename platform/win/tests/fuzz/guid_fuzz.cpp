// GUID text: the input as narrow text, as UTF-8 and as raw UTF-16. Whatever
// parses must print back as the same text in upper case, and the COM forms
// must agree with the plain ones.
#include "platform/testing/fuzz.h"

#include <string>
#include <string_view>

#include "platform/win/errors.h"
#include "platform/win/guid.h"
#include "platform/win/text.h"

namespace {

template <class Ch>
std::basic_string<Ch> Upper(std::basic_string_view<Ch> s)
{
    std::basic_string<Ch> out(s);
    for (auto& c : out)
        if (c >= Ch('a') && c <= Ch('z')) c = static_cast<Ch>(c - 0x20);
    return out;
}

void CheckWide(std::u16string_view text)
{
    const auto g = GuidFromString(text);
    if (g) TYX_FUZZ_CHECK(GuidToString(*g) == Upper(text));
    // The C-string form stops at a NUL; without one it must agree.
    if (text.find(u'\0') == std::u16string_view::npos) {
        const std::u16string copy(text);
        IID iid{};
        const HRESULT hr = IIDFromString(copy.c_str(), &iid);
        TYX_FUZZ_CHECK(g ? (hr == S_OK && iid == *g) : hr == CO_E_IIDSTRING);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto g = GuidFromString(bytes);
    if (g) {
        TYX_FUZZ_CHECK(GuidToStringA(*g) == Upper(bytes));
        // The wide form of the same ASCII text is the same GUID.
        const auto w = GuidFromString(std::u16string_view(AnsiToUtf16(bytes)));
        TYX_FUZZ_CHECK(w && *w == *g);
        for (int n = 0; n <= 40; ++n) {
            std::u16string buf(static_cast<std::size_t>(n), u'#');
            const int got = StringFromGUID2(*g, n ? buf.data() : nullptr, n);
            TYX_FUZZ_CHECK(got == (n < 39 ? 0 : 39));
            if (got) TYX_FUZZ_CHECK(buf.substr(0, 39) == GuidToString(*g) + u'\0');
        }
    }
    CheckWide(Utf8ToUtf16(bytes));
    std::u16string raw(size / 2, u'\0');
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    CheckWide(raw);
    return 0;
}
