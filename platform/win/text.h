// Text: UTF-16 strings (char16_t), their conversions to UTF-8 and to the ANSI
// code page (Windows-1252), and the C-string helpers of the Windows API.
#pragma once

#include <string>
#include <string_view>

#include "platform/win/types.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_1252 = 1252;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;

// The ANSI code page of every thread: Windows-1252.
UINT GetACP();

// Malformed input (bad UTF-8 bytes, lone surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// For readers that must report malformed input rather than patch it: false
// (and `out` unspecified) when the text holds any malformed sequence.
bool Utf8ToUtf16Strict(std::string_view text, std::u16string& out);
bool Utf16ToUtf8Strict(std::u16string_view text, std::string& out);

// One character at a time. DecodeUtf8 decodes the sequence at text[i] and
// advances i past it; a malformed one (cut short, overlong, a surrogate,
// beyond U+10FFFF) gives U+FFFD, sets bad and consumes one byte, so that no
// input is skipped silently. AppendUtf8 appends a code point.
char32_t DecodeUtf8(std::string_view text, std::size_t& i, bool& bad);
void AppendUtf8(std::string& out, char32_t cp);

// Windows-1252 <-> UTF-16. The five bytes 1252 leaves undefined map to the
// C1 controls of the same value, as Windows does. Characters outside 1252
// become '?' and set *lossy when given.
std::u16string AnsiToUtf16(std::string_view text);
std::string Utf16ToAnsi(std::u16string_view text, bool* lossy = nullptr);

// The Win32 pair, for CP_ACP/CP_THREAD_ACP/1252 and CP_UTF8. A length of -1
// means NUL-terminated (the NUL is converted and counted). With an output
// size of 0 the needed size is returned; when the output is too small,
// 0 is returned and the last error is ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault);

// Lengths and copies of NUL-terminated UTF-16 text. A null pointer has length 0.
std::size_t StrLen16(LPCWSTR text);
inline int lstrlenW(LPCWSTR text) { return static_cast<int>(StrLen16(text)); }
// Copies at most size-1 units and always terminates when size > 0; returns
// false when the text was cut.
bool StrCopy16(LPWSTR dst, std::size_t size, std::u16string_view src);
bool StrCopyA(LPSTR dst, std::size_t size, std::string_view src);

// The shell's StrTrim: removes every leading and trailing character that is in
// `trimChars`, in place; TRUE when anything was removed.
BOOL StrTrimW(LPWSTR text, LPCWSTR trimChars);
BOOL StrTrimA(LPSTR text, LPCSTR trimChars);

// Case folding as Windows does it for names (registry keys, member names,
// file names): simple one-to-one upper-casing of the Basic Multilingual Plane.
char16_t ToUpper16(char16_t c);
char16_t ToLower16(char16_t c);
std::u16string ToUpper16(std::u16string_view text);
// <0, 0 or >0, comparing unit by unit after upper-casing.
int CompareNoCase16(std::u16string_view a, std::u16string_view b);
inline bool EqualNoCase16(std::u16string_view a, std::u16string_view b) { return CompareNoCase16(a, b) == 0; }
int CompareNoCaseA(std::string_view a, std::string_view b);  // ASCII letters only
inline bool EqualNoCaseA(std::string_view a, std::string_view b) { return CompareNoCaseA(a, b) == 0; }
inline int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    return CompareNoCase16(a ? a : u"", b ? b : u"");
}

// std::u16string literals of char16_t, and a view of an optional C string.
inline std::u16string_view View16(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }
inline std::string_view ViewA(LPCSTR text) { return text ? std::string_view(text) : std::string_view(); }
