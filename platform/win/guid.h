// GUIDs: the 16-byte identifiers of classes and interfaces, and their text form.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
inline bool operator<(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept
    {
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, &g, 8);
        std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
        return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex, 38 characters.
std::u16string GuidToString(REFGUID guid);
std::string GuidToStringA(REFGUID guid);
// Accepts exactly the braced 38-character form (hex digits of either case);
// anything else is no GUID.
std::optional<GUID> GuidFromString(std::u16string_view text);
std::optional<GUID> GuidFromString(std::string_view text);

// A new random (version 4) GUID. Fails only when no randomness can be had.
HRESULT CoCreateGuid(GUID* guid);
// Writes the braced form with its terminating NUL; returns the characters
// written including the NUL, or 0 when `size` is below 39.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int size);
// Parses the braced form; CO_E_IIDSTRING for anything else. (CLSIDFromString,
// which also takes ProgIDs, belongs to the COM layer: it needs the registry.)
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
