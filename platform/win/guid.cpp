/*
 * Converts GUIDs to and from their braced 38-character text and makes random ones. Format and
 * Parse are templates over the character type, so the UTF-16 and narrow entry points share one
 * layout. StringFromGUID2 and IIDFromString wrap them with the buffer and HRESULT rules of the COM
 * calls, and CoCreateGuid fills a GUID from getrandom.
 */
#include "platform/win/guid.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/win/errors.h"
#include "platform/win/text.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

template <class Ch>
std::basic_string<Ch> Format(REFGUID g)
{
    // The string starts filled with '-', so the dashes at 9, 14, 19 and 24 are never written: the
    // ++i after each group just steps over one.
    std::basic_string<Ch> s(38, Ch('-'));
    std::size_t i = 0;
    auto put = [&](std::uint64_t v, int digits) {
        // Digits go in from the right, low nibble first: a Data2 of 0x2A becomes "002A".
        for (int d = digits - 1; d >= 0; --d) s[i + d] = Ch(kHex[v & 0xF]), v >>= 4;
        i += digits;
    };
    s[i++] = Ch('{');
    put(g.Data1, 8), ++i;
    put(g.Data2, 4), ++i;
    put(g.Data3, 4), ++i;
    put(g.Data4[0], 2), put(g.Data4[1], 2), ++i;
    for (int k = 2; k < 8; ++k) put(g.Data4[k], 2);
    s[i] = Ch('}');
    return s;
}

int HexValue(char32_t c)
{
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

template <class View>
std::optional<GUID> Parse(View t)
{
    if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
        t[24] != '-')
        return std::nullopt;
    std::size_t i = 1;
    bool ok = true;
    auto get = [&](int digits) {
        std::uint64_t v = 0;
        for (int d = 0; d < digits; ++d) {
            const int h = HexValue(static_cast<char32_t>(t[i++]));
            // A bad digit only marks the result as failed. Reading goes on so that i keeps its
            // place, and the GUID is dropped at the end.
            if (h < 0) ok = false;
            v = (v << 4) | static_cast<std::uint64_t>(h < 0 ? 0 : h);
        }
        return v;
    };
    GUID g{};
    g.Data1 = static_cast<DWORD>(get(8)), ++i;
    g.Data2 = static_cast<WORD>(get(4)), ++i;
    g.Data3 = static_cast<WORD>(get(4)), ++i;
    g.Data4[0] = static_cast<BYTE>(get(2)), g.Data4[1] = static_cast<BYTE>(get(2)), ++i;
    for (int k = 2; k < 8; ++k) g.Data4[k] = static_cast<BYTE>(get(2));
    if (!ok) return std::nullopt;
    return g;
}

} // namespace

std::u16string GuidToString(REFGUID guid) { return Format<char16_t>(guid); }

std::string GuidToStringA(REFGUID guid) { return Format<char>(guid); }

std::optional<GUID> GuidFromString(std::u16string_view text) { return Parse(text); }

std::optional<GUID> GuidFromString(std::string_view text) { return Parse(text); }

HRESULT CoCreateGuid(GUID* guid)
{
    if (!guid) return E_INVALIDARG;
    BYTE bytes[sizeof(GUID)];
    std::size_t got = 0;
    // getrandom can return fewer bytes than asked, or be interrupted by a signal, so the loop asks
    // for the rest and retries on EINTR.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    std::memcpy(guid, bytes, sizeof(GUID));
    guid->Data3 = static_cast<WORD>((guid->Data3 & 0x0FFF) | 0x4000);   // version 4: random
    guid->Data4[0] = static_cast<BYTE>((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return S_OK;
}

int StringFromGUID2(REFGUID guid, LPOLESTR out, int size)
{
    // 39 slots: 38 characters and the NUL.
    if (!out || size < 39) return 0;
    const std::u16string s = GuidToString(guid);
    StrCopy16(out, static_cast<std::size_t>(size), s);
    return 39;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid)
{
    if (!iid) return E_INVALIDARG;
    const auto g = GuidFromString(View16(text));
    if (!g) return CO_E_IIDSTRING;
    *iid = *g;
    return S_OK;
}
