/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and supplies Win32-style string helpers
 * built on those conversions. DecodeUtf8, AppendUtf8 and AppendUtf16 each handle one code point.
 * The Checked converters loop over them and raise a shared bad flag, which the plain wrappers drop
 * and the Strict wrappers return. MultiByteToWideChar and WideCharToMultiByte check their
 * arguments, pick a converter by code page and hand the finished string to CopyOut for the Win32
 * buffer rules. The rest covers length, copying and trimming of NUL-terminated text, plus a fixed
 * BMP case mapping used by the case-insensitive comparisons.
 */
#include "platform/win/text.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/win/errors.h"

namespace {
constexpr char16_t kReplacement = 0xFFFD;
} // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& i, bool& bad)
{
    // Precondition: i < text.size(), since the lead byte is read without a check.
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra;
    char32_t cp, min;
    // The lead byte's high bits give the count of continuation bytes, and its payload bits seed
    // cp; min is the smallest code point that needs this length, so shorter encodings can be
    // rejected as overlong below.
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        bad = true;
        return kReplacement;
    }
    // Rejects a sequence cut off by the end of the text: with size 2, i 0 and extra 2, only one
    // byte follows the lead, and 2 <= 2 fails it.
    if (text.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        bad = true;
        return kReplacement;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            bad = true;
            return kReplacement;
        }
        // Each continuation byte adds six bits: for C3 A9, cp starts at 0x03 and becomes (0x03 <<
        // 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Catches overlong forms (C0 80 gives 0 < 0x80), values past the Unicode range, and UTF-16
    // surrogates, none of which may be encoded in UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        bad = true;
        return kReplacement;
    }
    i += extra + 1;
    return cp;
}

// Expects cp <= 0x10FFFF. U+20AC takes the three-byte branch and yields E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {

// Windows-1252 bytes 0x80-0x9F. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the
// same value, as Windows' own conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t AnsiCharToUtf16(unsigned char c)
{
    // Only 0x80-0x9F differ from Latin-1; every other byte's value is already its UTF-16 unit.
    return (c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
}

// Returns -1 for a character with no Windows-1252 byte.
int Utf16CharToAnsi(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    // Linear search of the 32-entry table, so U+20AC maps back to 0x80 and the C1 controls in the
    // table map back to their own byte; U+0080 itself returns -1.
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c) return 0x80 + i;
    }
    return -1;
}

// The OEM and thread code pages are handled as Windows-1252 too, matching GetACP.
bool IsAnsiCodePage(UINT cp) { return cp == CP_ACP || cp == CP_THREAD_ACP || cp == CP_OEMCP || cp == CP_1252; }

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // Splits the 20 bits left after subtracting 0x10000 into two halves of ten bits: U+1F600
        // gives 0xF600, so the pair is D83D DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

std::u16string Utf8ToUtf16Checked(std::string_view text, bool& bad)
{
    std::u16string out;
    // A UTF-16 result never has more units than the UTF-8 input has bytes, so this reserve covers
    // every input.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i, bad));
    return out;
}

std::string Utf16ToUtf8Checked(std::u16string_view text, bool& bad)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate combines only with an immediately following low one: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i skips the low unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
            bad = true;
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Copies a converted string into a caller's buffer with the Win32 sizing rules.
template <class Ch>
int CopyOut(const std::basic_string<Ch>& converted, Ch* dst, int dstLen)
{
    // The size has to fit the int return value before any other rule applies.
    if (converted.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        SetLastError(ERROR_ARITHMETIC_OVERFLOW);
        return 0;
    }
    const int needed = static_cast<int>(converted.size());
    // A zero output size asks only for the needed count; dst is not looked at in that case and no
    // error is set.
    if (dstLen == 0) return needed;
    if (!dst || dstLen < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Too small a buffer is left untouched, with nothing partly copied.
    if (needed > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(converted.begin(), converted.end(), dst);
    return needed;
}

} // namespace

// Every caller sees Windows-1252, which is also what IsAnsiCodePage maps the other ANSI code pages
// to.
UINT GetACP() { return CP_1252; }

std::u16string Utf8ToUtf16(std::string_view text)
{
    bool bad = false;
    return Utf8ToUtf16Checked(text, bad);
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    bool bad = false;
    return Utf16ToUtf8Checked(text, bad);
}

bool Utf8ToUtf16Strict(std::string_view text, std::u16string& out)
{
    bool bad = false;
    // out is assigned even when the conversion fails, and then holds the U+FFFD-patched text.
    out = Utf8ToUtf16Checked(text, bad);
    return !bad;
}

bool Utf16ToUtf8Strict(std::u16string_view text, std::string& out)
{
    bool bad = false;
    out = Utf16ToUtf8Checked(text, bad);
    return !bad;
}

std::u16string AnsiToUtf16(std::string_view text)
{
    // One byte gives exactly one unit, so the output is sized once and filled by index.
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = AnsiCharToUtf16(static_cast<unsigned char>(text[i]));
    return out;
}

std::string Utf16ToAnsi(std::u16string_view text, bool* lossy)
{
    // Sized for the worst case; each surrogate pair writes only one byte, so the string is shrunk
    // to n afterwards.
    std::string out(text.size(), '\0');
    bool lost = false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;  // a character beyond the BMP is one '?', not two
        }
        // After a pair, c is still the high surrogate, which has no 1252 byte, so the pair always
        // counts as lossy.
        const int b = Utf16CharToAnsi(c);
        if (b < 0) lost = true;
        out[n++] = static_cast<char>(b < 0 ? '?' : b);
    }
    out.resize(n);
    if (lossy) *lossy = lost;
    return out;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen)
{
    // Rejects a zero source length and a positive output size without a buffer before any
    // conversion is done.
    if (!src || srcLen < -1 || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminating NUL is part of the view, so it is converted and counted in the
    // result.
    const std::string_view in(src, srcLen == -1 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen));
    std::u16string converted;
    if (codePage == CP_UTF8) {
        bool bad = false;
        converted = Utf8ToUtf16Checked(in, bad);
        // Without MB_ERR_INVALID_CHARS malformed bytes are kept as U+FFFD; no other flag is
        // consulted.
        if (bad && (flags & MB_ERR_INVALID_CHARS)) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
    } else if (IsAnsiCodePage(codePage)) {
        // The ANSI path cannot fail, since every byte has a UTF-16 value.
        converted = AnsiToUtf16(in);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyOut(converted, dst, dstLen);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR defaultChar,
                        LPBOOL usedDefault)
{
    if (!src || srcLen < -1 || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (codePage == CP_UTF8 && (defaultChar || usedDefault)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // as Windows: no default character for UTF-8
        return 0;
    }
    const std::u16string_view in(src, srcLen == -1 ? StrLen16(src) + 1 : static_cast<std::size_t>(srcLen));
    std::string converted;
    if (codePage == CP_UTF8) {
        // Lone surrogates are replaced with U+FFFD here without any error or usedDefault report.
        converted = Utf16ToUtf8(in);
    } else if (IsAnsiCodePage(codePage)) {
        bool lossy = false;
        converted = Utf16ToAnsi(in, &lossy);
        // Utf16ToAnsi has already written '?', so a second pass is needed only for a different
        // default character.
        if (lossy && defaultChar && *defaultChar != '?') {
            std::size_t n = 0;
            for (std::size_t i = 0; i < in.size(); ++i) {
                char16_t c = in[i];
                // Steps over surrogate pairs exactly as Utf16ToAnsi does, so n stays on the output
                // byte produced for unit i.
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) ++i;
                if (Utf16CharToAnsi(c) < 0) converted[n] = *defaultChar;
                ++n;
            }
        }
        // Reported whenever a character was replaced, whether by '?' or by defaultChar.
        if (usedDefault) *usedDefault = lossy ? TRUE : FALSE;
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return CopyOut(converted, dst, dstLen);
}

std::size_t StrLen16(LPCWSTR text)
{
    if (!text) return 0;
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

bool StrCopy16(LPWSTR dst, std::size_t size, std::u16string_view src)
{
    if (!dst || size == 0) return false;
    // size counts the terminator: with size 4 and "hello", three units are copied, dst holds "hel"
    // and the result is false.
    const std::size_t n = std::min(src.size(), size - 1);
    std::copy_n(src.data(), n, dst);
    dst[n] = u'\0';
    return n == src.size();
}

bool StrCopyA(LPSTR dst, std::size_t size, std::string_view src)
{
    // A null buffer or zero size writes nothing and reports a cut.
    if (!dst || size == 0) return false;
    const std::size_t n = std::min(src.size(), size - 1);
    std::copy_n(src.data(), n, dst);
    dst[n] = '\0';
    return n == src.size();
}

namespace {

template <class Ch>
BOOL TrimInPlace(Ch* text, const Ch* trimChars)
{
    if (!text || !trimChars) return FALSE;
    // An empty trimChars set matches nothing, so find_first_not_of returns 0 for non-empty text
    // and nothing changes.
    const std::basic_string_view<Ch> set(trimChars);
    std::basic_string_view<Ch> view(text);
    const auto first = view.find_first_not_of(set);
    // Text made only of trim characters becomes empty, and counts as changed only if it was not
    // empty already.
    if (first == view.npos) {
        const bool changed = !view.empty();
        text[0] = Ch(0);
        return changed ? TRUE : FALSE;
    }
    const auto last = view.find_last_not_of(set);
    // With "  ab " and " ", first is 2 and last is 3, so the two units "ab" move to the front.
    const std::size_t length = last - first + 1;
    if (first == 0 && length == view.size()) return FALSE;
    std::copy_n(text + first, length, text);  // moves left: the ranges may overlap safely
    text[length] = Ch(0);
    return TRUE;
}

} // namespace

BOOL StrTrimW(LPWSTR text, LPCWSTR trimChars) { return TrimInPlace(text, trimChars); }

BOOL StrTrimA(LPSTR text, LPCSTR trimChars) { return TrimInPlace(text, trimChars); }

char16_t ToUpper16(char16_t c)
{
    if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // Latin-1 lower case sits exactly 0x20 above upper case; 0xF7 is left as is and 0xFF maps
    // outside the block, to 0x0178.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x0178;
    if (c >= 0x0100 && c <= 0x017F) {
        // Latin Extended-A pairs upper/lower, with two runs of opposite parity.
        if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
            return (c & 1) ? c : static_cast<char16_t>(c - 1);
        if (c == 0x0131) return u'I';
        if (c == 0x0130 || c == 0x0138 || c == 0x0149 || c == 0x0178 || c == 0x017F) return c;
        // Elsewhere in Latin Extended-A even code points are upper case and the odd point after
        // each is its lower case; the listed exceptions have no one-to-one partner here.
        return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    }
    // Greek small letters sit 0x20 above capitals, except 0x03C2, whose shift would land on the
    // unassigned 0x03A2, so it maps to 0x03A3 instead; the accented vowels below need their own
    // offsets.
    if (c >= 0x03B1 && c <= 0x03CB && c != 0x03C2) return static_cast<char16_t>(c - 0x20);
    if (c == 0x03C2) return 0x03A3;
    if (c == 0x03AC) return 0x0386;
    if (c >= 0x03AD && c <= 0x03AF) return static_cast<char16_t>(c - 0x25);
    if (c == 0x03CC) return 0x038C;
    if (c == 0x03CD || c == 0x03CE) return static_cast<char16_t>(c - 0x3F);
    if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);
    // Cyrillic 0x0450-0x045F map to 0x0400-0x040F, 0x50 lower.
    if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
    // From 0x0460 Cyrillic pairs are even upper and odd lower, except 0x0482-0x0489, which are
    // left unchanged, and the run 0x04C1-0x04CE with the opposite parity.
    if (c >= 0x0460 && c <= 0x04FF && !(c >= 0x0482 && c <= 0x0489)) {
        if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) ? c : static_cast<char16_t>(c - 1);
        if (c == 0x04C0 || c == 0x04CF) return c;
        return (c & 1) ? static_cast<char16_t>(c - 1) : c;
    }
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);  // full-width letters
    return c;
}

// The mirror of ToUpper16, range for range, so letters in the covered ranges round-trip.
char16_t ToLower16(char16_t c)
{
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
    if (c == 0x0178) return 0xFF;
    if (c >= 0x0100 && c <= 0x017F) {
        if ((c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E))
            return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        if (c == 0x0130) return u'i';
        if (c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
        return (c & 1) ? c : static_cast<char16_t>(c + 1);
    }
    if (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) return static_cast<char16_t>(c + 0x20);
    if (c == 0x0386) return 0x03AC;
    if (c >= 0x0388 && c <= 0x038A) return static_cast<char16_t>(c + 0x25);
    if (c == 0x038C) return 0x03CC;
    if (c == 0x038E || c == 0x038F) return static_cast<char16_t>(c + 0x3F);
    if (c >= 0x0410 && c <= 0x042F) return static_cast<char16_t>(c + 0x20);
    if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);
    if (c >= 0x0460 && c <= 0x04FF && !(c >= 0x0482 && c <= 0x0489)) {
        if (c >= 0x04C1 && c <= 0x04CE) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
        if (c == 0x04C0 || c == 0x04CF) return c;
        return (c & 1) ? c : static_cast<char16_t>(c + 1);
    }
    if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
    return c;
}

std::u16string ToUpper16(std::u16string_view text)
{
    std::u16string out(text);
    for (auto& c : out) c = ToUpper16(c);
    return out;
}

int CompareNoCase16(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compares the upper-cased unit values, so the order is by code unit and not by any
        // locale; a string that is a prefix of the other sorts first.
        const char16_t x = ToUpper16(a[i]), y = ToUpper16(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareNoCaseA(std::string_view a, std::string_view b)
{
    // Returning unsigned char makes bytes from 0x80 up compare as 128-255 rather than as negative
    // values.
    auto up = [](char c) { return static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 0x20 : c); };
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = up(a[i]), y = up(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
