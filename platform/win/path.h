// File names between the Windows-style callers and the system, and the shell's
// path helpers (PathCombine and its kin).
//
// Callers write paths as Windows programs do: UTF-16 (W) or Windows-1252 (A),
// with '\' or '/' between the parts. The system gets UTF-8 with '/'. Names the
// system reports back (GetFullPathName, GetTempPath, FindFirstFile, module
// names) keep the '/' of the system: a path that goes to the user or into the
// registry is then a real Linux path, and every helper below accepts both
// separators, so callers that look for "the last backslash" should look for
// either (PathFindFileName does).
#pragma once

#include "platform/win/types.h"

#include <cstddef>
#include <string>
#include <string_view>

// The system's limits: a whole path of at most kMaxSystemPath bytes of UTF-8
// (without the NUL), each part of at most kMaxSystemName bytes.
inline constexpr std::size_t kMaxSystemPath = 4095;
inline constexpr std::size_t kMaxSystemName = 255;

// A caller's path as the UTF-8 POSIX path of the system calls. '\' becomes
// '/'; nothing else is rewritten. Returns ERROR_SUCCESS, or
//   ERROR_INVALID_NAME          a NUL inside, or an unpaired UTF-16 surrogate
//                               (it has no UTF-8 form, and U+FFFD in its place
//                               would name another file);
//   ERROR_FILENAME_EXCED_RANGE  longer than the system's limits above;
//   ERROR_PATH_NOT_FOUND        empty, or a drive ("C:", "C:\...") that has no
//                               meaning here: better than creating "C:" folders.
DWORD PosixPathFromWide(std::u16string_view path, std::string& out);
DWORD PosixPathFromAnsi(std::string_view path, std::string& out);

// A system path as callers get it back: the separators stay '/'. A byte
// sequence that is not UTF-8 becomes U+FFFD; a character outside
// Windows-1252 becomes '?' in the ANSI form (and sets *lossy), as the
// Windows A functions do.
std::u16string WidePathFromPosix(std::string_view path);
std::string AnsiPathFromPosix(std::string_view path, bool* lossy = nullptr);

// The Windows file-name wildcard match that FindFirstFile and PathMatchSpec
// use: '*' any run, '?' one character, compared without regard to case;
// "*.*" matches every name, with or without a dot; a '.' before '*', '?' or
// the end also matches the end of a name ("*." matches names without an
// extension, "a.*" matches "a"); a '*' before a '.' does not run past the
// last dot of the name; '?' before a '.' or the end may match nothing.
bool MatchFileSpec(std::u16string_view pattern, std::u16string_view name);

// The shell's path helpers. Buffers that receive a path are MAX_PATH
// characters, as on Windows: a result that does not fit gives FALSE or NULL
// and leaves the buffer as it was (PathCombine empties its destination).
// Where a helper adds a separator it uses the one the path already uses
// (its last '\' or '/'), else '/': "C:\Plug ins" + "a.htm" gives
// "C:\Plug ins\a.htm", "/srv/x" + "a.htm" gives "/srv/x/a.htm".

// dir joined with file ("." and ".." parts resolved); file alone when it is
// absolute ('\' or '/' first, or a drive); NULL when the result is longer than
// MAX_PATH - 1 or both inputs are null.
LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file);
LPSTR PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file);
// PathCombine(path, path, more) with the separators at the start of `more`
// dropped.
BOOL PathAppendW(LPWSTR path, LPCWSTR more);
BOOL PathAppendA(LPSTR path, LPCSTR more);
// FALSE for a path starting with a separator or a drive "X:".
BOOL PathIsRelativeW(LPCWSTR path);
BOOL PathIsRelativeA(LPCSTR path);
// Puts a path holding a blank in double quotes; FALSE when it holds none or
// the quotes would not fit in MAX_PATH.
BOOL PathQuoteSpacesW(LPWSTR path);
BOOL PathQuoteSpacesA(LPSTR path);
// Removes a double quote at both ends; FALSE when there was no pair.
BOOL PathUnquoteSpacesW(LPWSTR path);
BOOL PathUnquoteSpacesA(LPSTR path);
// Replaces the extension (or appends ext when there is none); ext carries its
// dot. FALSE when the result would not fit in MAX_PATH.
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext);
BOOL PathRenameExtensionA(LPSTR path, LPCSTR ext);
// The '.' of the extension of the last part, or the terminating NUL when
// there is none (a blank after the dot ends the extension, as on Windows).
LPCWSTR PathFindExtensionW(LPCWSTR path);
LPWSTR PathFindExtensionW(LPWSTR path);
LPCSTR PathFindExtensionA(LPCSTR path);
LPSTR PathFindExtensionA(LPSTR path);
// The part after the last separator (a trailing separator is kept with the
// last part: "a\b\" gives "b\").
LPCWSTR PathFindFileNameW(LPCWSTR path);
LPWSTR PathFindFileNameW(LPWSTR path);
LPCSTR PathFindFileNameA(LPCSTR path);
LPSTR PathFindFileNameA(LPSTR path);
// Cuts the last part and its separator; a root ("\", "/", "C:\") stays.
// TRUE when something was removed.
BOOL PathRemoveFileSpecW(LPWSTR path);
BOOL PathRemoveFileSpecA(LPSTR path);
void PathRemoveExtensionW(LPWSTR path);
void PathRemoveExtensionA(LPSTR path);
// Adds a separator unless the path is empty or ends in one. Returns the
// terminating NUL, or NULL when the separator does not fit in MAX_PATH.
LPWSTR PathAddBackslashW(LPWSTR path);
LPSTR PathAddBackslashA(LPSTR path);
// A scheme of two or more letters, digits, '+', '-' or '.' (starting with a
// letter) followed by ':'. One letter is a drive, not a scheme.
BOOL PathIsURLW(LPCWSTR path);
BOOL PathIsURLA(LPCSTR path);
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathFileExistsA(LPCSTR path);
// FILE_ATTRIBUTE_DIRECTORY for a folder, else FALSE.
BOOL PathIsDirectoryW(LPCWSTR path);
BOOL PathIsDirectoryA(LPCSTR path);
// The whole of `file` against each pattern of a ';'-separated list (blanks
// around a pattern ignored), by the rules of MatchFileSpec; a list longer
// than kMaxSystemPath matches nothing.
BOOL PathMatchSpecW(LPCWSTR file, LPCWSTR mask);
BOOL PathMatchSpecA(LPCSTR file, LPCSTR mask);
