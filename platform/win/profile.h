// Reading private-profile (.ini) files, as the Windows profile functions do.
//
// A file may be Windows-1252, UTF-8 with a byte-order mark or UTF-16 (LE or
// BE) with a byte-order mark, and may end its lines in CR LF, LF or CR. The path
// follows PosixPathFromWide (path.h): backslashes are folder separators.
// Files over kMaxProfileFileSize are refused (ERROR_FILE_TOO_LARGE).
//
// Every call sees the file as it is at that moment, but a file is parsed only
// once per version: the parsed form of the last few files read is kept with
// their device, inode, size, modification and change times, and a call whose
// file still has them uses it. Two writes within one tick of the file
// system's clock can leave all of these the same, so a file changed shortly
// before it was read (kProfileSettleNs, or kProfileCoarseSettleNs on a file
// system that keeps whole seconds) is read again at every call and compared
// byte by byte, and parsed again only when its bytes changed, until it has
// been unchanged that long. Parsing and lookups take time in proportion to
// the file (sections and keys are found through sorted indexes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/file_stamp.h"
#include "platform/win/types.h"

inline constexpr std::size_t kMaxProfileFileSize = 16u << 20;
inline constexpr std::int64_t kProfileSettleNs = kFileSettleNs;
inline constexpr std::int64_t kProfileCoarseSettleNs = kFileCoarseSettleNs;

// A value of `key` in `section`, quotes around it removed; the default (its
// trailing blanks removed) when there is none. A null section lists the
// section names and a null key the key names of the section, each name
// ended by a NUL and the list by a second NUL. Returns the characters
// written without the final NUL; a cut value returns size - 1, a cut list
// size - 2 (and still ends in two NULs).
DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR returned, DWORD size,
                               LPCWSTR fileName);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned, DWORD size,
                               LPCSTR fileName);

// The leading decimal number of a value (an optional sign, "0x" for hex);
// the default when the value is missing or starts with no digit.
UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, INT defaultValue, LPCWSTR fileName);
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);

// The lines of a section as "key=value" (blanks around both removed, quotes
// kept, a line without '=' as it stands, duplicates included), in a list
// like the name lists above.
DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR returned, DWORD size, LPCWSTR fileName);
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR returned, DWORD size, LPCSTR fileName);

// The names of all sections, as a list.
DWORD GetPrivateProfileSectionNamesW(LPWSTR returned, DWORD size, LPCWSTR fileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR returned, DWORD size, LPCSTR fileName);

// Not Windows: a file's bytes as the calls above read them, for tests and
// fuzzing. Sections in file order (one that appears twice is one section),
// each with its lines in order: names, keys and values with the blanks
// around them removed, values with their quotes.
struct ProfileEntry {
    std::u16string key;
    std::u16string value;
    bool hasValue = false;  // false for a line without '='
};

struct ProfileSection {
    std::u16string name;
    std::vector<ProfileEntry> entries;
};

std::vector<ProfileSection> ParseProfile(std::string_view bytes);

// Not Windows: how many times this process has parsed a file for the calls
// above, for tests.
std::uint64_t ProfileParseCount();
