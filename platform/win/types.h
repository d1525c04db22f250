// The Windows base types, with the sizes Windows gives them.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORDLONG = std::uint64_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using FLOAT = float;
using DOUBLE = double;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using LPBOOL = BOOL*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPOLESTR = char16_t*;
using LPCOLESTR = const char16_t*;
using PCWSTR = const char16_t*;
using PWSTR = char16_t*;

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LANGID = WORD;
using LCID = DWORD;
using COLORREF = DWORD;
using ATOM = WORD;

using HANDLE = void*;
using HGLOBAL = void*;
using HLOCAL = void*;
// Each handle type gets its own incomplete struct, so an HINSTANCE and an HWND are distinct
// pointer types and one cannot be passed where the other is expected.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HWND__;
using HWND = HWND__*;

// TRUE and FALSE are BOOL values, so only a zero BOOL is false; a BOOL can hold any other int.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// A pointer with every bit set, made from the signed value -1. Null and this value are two
// different failure results.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
inline constexpr DWORD MAX_PATH = 260;
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;

// QuadPart and the two halves share storage. They line up with the low and high 32 bits of
// QuadPart only on a little-endian target.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// Sets the whole 64-bit value at once, so callers need not fill the halves one by one.
constexpr LARGE_INTEGER ToLargeInteger(LONGLONG v)
{
    LARGE_INTEGER l{};
    l.QuadPart = v;
    return l;
}
constexpr ULARGE_INTEGER ToULargeInteger(ULONGLONG v)
{
    ULARGE_INTEGER u{};
    u.QuadPart = v;
    return u;
}

// LOWORD(0x12345678) is 0x5678 and HIWORD gives 0x1234.
constexpr WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFFu); }
constexpr WORD HIWORD(DWORD v) { return static_cast<WORD>((v >> 16) & 0xFFFFu); }
constexpr BYTE LOBYTE(WORD v) { return static_cast<BYTE>(v & 0xFFu); }
constexpr BYTE HIBYTE(WORD v) { return static_cast<BYTE>((v >> 8) & 0xFFu); }
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
// MAKEWORD(0x34, 0x12) is 0x1234: the low byte comes first.
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) { return static_cast<WORD>(lo | (hi << 8)); }

// Red goes in the lowest byte. RGB(1, 2, 3) is 0x030201, and the Get*Value helpers take each byte
// back out.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Language identifiers: primary language in bits 0-9, sublanguage above.
constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
// For a LANGID of 0x0807 (MAKELANGID(0x07, 0x02)), PRIMARYLANGID gives 0x07 and SUBLANGID gives
// 0x02.
constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }
inline constexpr WORD SORT_DEFAULT = 0;
// The sort order goes in bits 16 and up, above the 16-bit LANGID. LANGIDFROMLCID drops it again.
constexpr LCID MAKELCID(LANGID lang, WORD sort) { return (static_cast<DWORD>(sort) << 16) | lang; }
constexpr LANGID LANGIDFROMLCID(LCID lcid) { return static_cast<LANGID>(lcid & 0xFFFF); }
inline constexpr LANGID LANG_NEUTRAL = 0x00;
inline constexpr LANGID SUBLANG_NEUTRAL = 0x00;
inline constexpr LANGID SUBLANG_DEFAULT = 0x01;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
