// Files through handles, folders, attributes, temporary files and folder
// listings, with the Win32 calls' semantics and last-error codes.
//
// Paths go through PosixPathFromWide/PosixPathFromAnsi (path.h): '\' is a
// separator, names are UTF-8 on disk. Names handed back keep '/'.
//
// Where Linux differs:
// - Sharing modes are accepted and not enforced (Linux has no mandatory
//   sharing); DeleteFile and MoveFileEx work on open files.
// - FILE_ATTRIBUTE_READONLY is a file without any write permission bit. It is
//   honoured as Windows does even for root: such a file cannot be opened for
//   writing, truncated, deleted or replaced (ERROR_ACCESS_DENIED).
// - The creation time is kept in the extended attribute "user.tyx.creation"
//   once set; before that it is the file's birth time (or the earlier of its
//   change and last-write times where the file system keeps no birth time).
//   A file system without extended attributes ignores a new creation time.
// - A symbolic link is reported with FILE_ATTRIBUTE_REPARSE_POINT (and
//   FILE_ATTRIBUTE_DIRECTORY for a link to a folder); a FIFO, socket or device
//   with FILE_ATTRIBUTE_DEVICE, so that walkers can leave both alone.
// - Folder listings come sorted as NTFS lists them: "." and ".." first, then
//   by upper-cased name.
#pragma once

#include "platform/win/time.h"
#include "platform/win/types.h"

#include <memory>

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;
inline constexpr DWORD GENERIC_ALL = 0x10000000u;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000Cu;

inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

inline constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Only the offset of a synchronous call: ReadFile and WriteFile with one read
// or write at Offset/OffsetHigh and leave the file pointer after it.
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

using PLARGE_INTEGER = LARGE_INTEGER*;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0; // IO_REPARSE_TAG_SYMLINK for a link
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14]; // always empty: no 8.3 names here
};
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using LPWIN32_FIND_DATAA = WIN32_FIND_DATAA*;

// ---- handles
//
// A HANDLE is a number in a table of live objects, never a file descriptor and
// never reused: a closed, stale or made-up handle gives ERROR_INVALID_HANDLE.
// Other kinds of kernel object can live in the same table, so that
// CloseHandle and DuplicateHandle work for them too.
struct HandleObject {
    virtual ~HandleObject() = default;
};
// A new handle for the object (NULL only when memory runs out).
HANDLE InsertHandle(std::shared_ptr<HandleObject> object, DWORD access);
// The object of a live handle, or null.
std::shared_ptr<HandleObject> ReferenceHandle(HANDLE handle, DWORD* access = nullptr);

BOOL CloseHandle(HANDLE handle);
// The pseudo handle of the running process, (HANDLE)-1 as on Windows.
HANDLE GetCurrentProcess();
// Within the current process only: a second handle to the same object (for a
// file: the same file pointer). With DUPLICATE_SAME_ACCESS the access is
// copied; else `access` must not ask for more than the source has.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);

// ---- files

// On success the last error is 0, or ERROR_ALREADY_EXISTS after CREATE_ALWAYS
// or OPEN_ALWAYS found the file. CREATE_NEW on an existing file gives
// ERROR_FILE_EXISTS; a folder gives ERROR_ACCESS_DENIED. The attributes
// READONLY (the new file gets no write permission), NORMAL and TEMPORARY
// are taken, as are FILE_FLAG_WRITE_THROUGH and FILE_FLAG_DELETE_ON_CLOSE (the
// file goes when its last handle closes).
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Reads until `toRead` bytes or the end of the file; at the end TRUE with 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
// Writes everything unless the system fails; *written counts what did go.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);

// Without `distanceHigh` the distance is a signed 32-bit value and a new
// position beyond 0xFFFFFFFE fails (ERROR_INVALID_PARAMETER) instead of being
// cut; with it, the 64-bit distance is (*distanceHigh << 32) | distance and
// the high part of the new position comes back there. On success the last
// error is 0, so a low part of 0xFFFFFFFF can be told from a failure. A
// position before the start gives ERROR_NEGATIVE_SEEK and leaves the pointer.
DWORD SetFilePointer(HANDLE file, LONG distance, LPLONG distanceHigh, DWORD method);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method);
// Ends the file at the file pointer.
BOOL SetEndOfFile(HANDLE file);
// The low part (last error 0), the high part in *high when given.
DWORD GetFileSize(HANDLE file, LPDWORD high);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
// Null pointers are skipped; for SetFileTime a time of 0 too.
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite);
BOOL FlushFileBuffers(HANDLE file);

BOOL DeleteFileW(LPCWSTR name);
BOOL DeleteFileA(LPCSTR name);
// MOVEFILE_COPY_ALLOWED copies a file to another file system (into a
// temporary file beside the target, then renamed) and deletes the source.
// MOVEFILE_WRITE_THROUGH returns only when the move is on the disk.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
// Contents, permissions and last-write time; the target appears whole or not
// at all (ERROR_FILE_EXISTS when failIfExists finds one).
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR name);
BOOL RemoveDirectoryA(LPCSTR name);

// DIRECTORY, READONLY, REPARSE_POINT, DEVICE, or NORMAL alone for a plain file.
DWORD GetFileAttributesW(LPCWSTR name);
DWORD GetFileAttributesA(LPCSTR name);

// TMPDIR when it is an absolute path, else /tmp, ending in '/'. Returns the
// length, or the size needed (with the NUL) when the buffer is too small.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetTempPathA(DWORD size, LPSTR buffer);
// folder + separator + up to three characters of prefix + the unique number
// in upper-case hex + ".tmp" into a MAX_PATH buffer. With unique 0 a free
// number is searched and the file is created empty (owner-only access);
// otherwise only the name is made (from the low 16 bits). Returns the number
// used, 0 on failure (ERROR_DIRECTORY for a folder that is not one,
// ERROR_BUFFER_OVERFLOW when the name does not fit).
UINT GetTempFileNameW(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name);
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name);

// The pattern is a folder and a name with '*' and '?' (MatchFileSpec in
// path.h). No match: INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND; a missing
// folder: ERROR_PATH_NOT_FOUND. The end: FALSE and ERROR_NO_MORE_FILES.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// Both return the length, or the size needed (with the NUL) when the buffer
// is too small. GetFullPathName joins a relative name to the current folder
// and resolves "." and ".." without looking at the disk; *filePart points at
// the last part in the buffer (null when the name ends in a separator).
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart);
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart);
