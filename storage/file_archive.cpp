/*
 * Wraps a Win32 file handle as a CArchiveBase. The constructors open a path according to the
 * archive's store or load mode, copying duplicates the handle, and the destructor closes it. Every
 * failure is thrown as a CArchiveBaseException carrying the thread's Win32 error, or a fixed
 * fallback code when the system left none. Positions and lengths use the 32-bit low part and
 * refuse larger files. CTempFileArchive has GetTempFileNameW reserve a unique file, opens it for
 * writing through the same handle slot, and keeps its path.
 */
#include "storage/file_archive.h"

#include <new>

#include "platform/win/file.h"

namespace {

// The thread's last error, never 0: a call that failed without saying why
// must not look like a success to callers that return the code.
[[noreturn]] void ThrowLastError(DWORD fallback = ERROR_GEN_FAILURE)
{
    const DWORD code = GetLastError();
    // For example, if DuplicateHandle fails while GetLastError still reads 0, the exception
    // carries ERROR_INVALID_HANDLE rather than 0.
    throw CArchiveBaseException(static_cast<HRESULT>(code != 0 ? code : fallback));
}

} // namespace

// The base is built with the mode before Open runs, because Open reads IsStoring to choose access
// and disposition.
CFileArchive::CFileArchive(LPCWSTR path, int mode, bool truncate) : CArchiveBase(mode), m_hFile(INVALID_HANDLE_VALUE)
{
    Open(path, truncate);
}

CFileArchive::CFileArchive(const std::u16string& path, int mode, bool truncate)
    : CFileArchive(path.c_str(), mode, truncate)
{
}

// No file yet: the handle stays invalid until Open or TakeHandle supplies one.
CFileArchive::CFileArchive(int mode) : CArchiveBase(mode), m_hFile(INVALID_HANDLE_VALUE) {}

CFileArchive::CFileArchive(const CFileArchive& other) : CArchiveBase(), m_hFile(INVALID_HANDLE_VALUE)
{
    // The base state is copied first. If the handle duplication then throws, the copy is never
    // completed, and its destructor does not run.
    CopyState(other);
    m_hFile = DuplicateOf(other);
}

CFileArchive::~CFileArchive() { Close(); }

HANDLE CFileArchive::DuplicateOf(const CFileArchive& other)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    // DUPLICATE_SAME_ACCESS keeps the original's read or write rights. The TRUE argument makes the
    // duplicate inheritable by child processes.
    if (!DuplicateHandle(GetCurrentProcess(), other.m_hFile, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        ThrowLastError(ERROR_INVALID_HANDLE);
    return copy;
}

void CFileArchive::Close() noexcept
{
    // Resetting to INVALID_HANDLE_VALUE makes repeated Close calls harmless, including the one in
    // the destructor.
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
}

void CFileArchive::TakeHandle(HANDLE handle) noexcept
{
    // Any handle held before is closed, so ownership passes cleanly to the new one.
    Close();
    m_hFile = handle;
}

HRESULT CFileArchive::ShortReadCode() const { return static_cast<HRESULT>(ERROR_HANDLE_EOF); }

void CFileArchive::Open(LPCWSTR path, bool truncate)
{
    Close();
    const bool storing = IsStoring();
    const DWORD access = storing ? GENERIC_WRITE : GENERIC_READ;
    // Store with truncate uses CREATE_ALWAYS, store without it uses OPEN_ALWAYS, and load uses
    // OPEN_EXISTING, so loading a missing file throws.
    const DWORD disposition = storing ? (truncate ? CREATE_ALWAYS : OPEN_ALWAYS) : OPEN_EXISTING;
    HANDLE h = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowLastError(ERROR_OPEN_FAILED);
    m_hFile = h;
}

DWORD CFileArchive::GetPosition()
{
    LONG high = 0;
    // 0xFFFFFFFF is both the failure marker and a valid low part, so only a cleared and then set
    // error tells the two apart.
    SetLastError(ERROR_SUCCESS);
    const DWORD pos = SetFilePointer(m_hFile, 0, &high, FILE_CURRENT);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
    // A non-zero high part means the position lies at or beyond 4 GiB, which a DWORD cannot
    // return.
    if (high != 0) throw CArchiveBaseException(static_cast<HRESULT>(ERROR_FILE_TOO_LARGE));
    return pos;
}

DWORD CFileArchive::Seek(DWORD offset)
{
    // With a high part the offset counts as unsigned, up to 4 GiB - 1.
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    // Passing a zero high part makes the call read the offset as unsigned, so 0x80000000 means 2
    // GiB, not a negative move.
    const DWORD pos = SetFilePointer(m_hFile, static_cast<LONG>(offset), &high, FILE_BEGIN);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) ThrowLastError();
    return pos;
}

DWORD CFileArchive::GetLength()
{
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetFileSize(m_hFile, &high);
    // Same sentinel test as GetPosition: a file of exactly 0xFFFFFFFF bytes is not an error.
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) ThrowLastError();
    if (high != 0) throw CArchiveBaseException(static_cast<HRESULT>(ERROR_FILE_TOO_LARGE));
    return size;
}

void CFileArchive::SetLength(DWORD length)
{
    Seek(length);
    // SetEndOfFile cuts or extends the file at the current position, which Seek has just set.
    if (!SetEndOfFile(m_hFile)) ThrowLastError();
}

std::unique_ptr<CArchiveBase> CFileArchive::Clone()
{
    try {
        return std::make_unique<CFileArchive>(*this);
    } catch (const std::bad_alloc&) {
        // Allocation failure is turned into an archive exception, so callers see only one kind of
        // exception.
        throw CArchiveBaseException(static_cast<HRESULT>(ERROR_NOT_ENOUGH_MEMORY));
    }
}

void CFileArchive::WriteBytes(const void* buffer, DWORD count)
{
    DWORD written = 0;
    // A short write that succeeds need not set an error: no stale code.
    SetLastError(ERROR_SUCCESS);
    if (!WriteFile(m_hFile, buffer, count, &written, nullptr)) ThrowLastError(ERROR_WRITE_FAULT);
    // A successful short write leaves the error at ERROR_SUCCESS, so the fallback ERROR_DISK_FULL
    // is what gets thrown.
    if (written < count) ThrowLastError(ERROR_DISK_FULL);
}

DWORD CFileArchive::ReadBytes(void* buffer, DWORD count)
{
    DWORD read = 0;
    // A short count, including 0 at end of file, is returned without throwing.
    if (!ReadFile(m_hFile, buffer, count, &read, nullptr)) ThrowLastError(ERROR_READ_FAULT);
    return read;
}

// On Linux the creation time is what platform/win's GetFileTime gives: a
// creation time set through SetFileTime (kept in an extended attribute),
// else the file's birth time (statx STATX_BTIME) where the file system
// records one, else the earlier of its change and last-write times.
bool CFileArchive::GetCreationTime(FILETIME& time)
{
    // GetFileTime's slots run creation, last access, last write; each getter and setter fills
    // exactly one of them.
    return GetFileTime(m_hFile, &time, nullptr, nullptr) != FALSE;
}
bool CFileArchive::SetCreationTime(const FILETIME& time)
{
    return SetFileTime(m_hFile, &time, nullptr, nullptr) != FALSE;
}
bool CFileArchive::GetLastWriteTime(FILETIME& time)
{
    return GetFileTime(m_hFile, nullptr, nullptr, &time) != FALSE;
}
bool CFileArchive::SetLastWriteTime(const FILETIME& time)
{
    return SetFileTime(m_hFile, nullptr, nullptr, &time) != FALSE;
}
bool CFileArchive::GetLastAccessTime(FILETIME& time)
{
    return GetFileTime(m_hFile, nullptr, &time, nullptr) != FALSE;
}
bool CFileArchive::SetLastAccessTime(const FILETIME& time)
{
    return SetFileTime(m_hFile, nullptr, &time, nullptr) != FALSE;
}

// ---- CTempFileArchive

CTempFileArchive::CTempFileArchive() : CFileArchive(store) { Create(u"arc"); }

// A null prefix becomes an empty one.
CTempFileArchive::CTempFileArchive(LPCWSTR prefix) : CFileArchive(store) { Create(prefix ? prefix : u""); }

// The CFileArchive copy duplicates the handle, so both archives write the same temporary file.
CTempFileArchive::CTempFileArchive(const CTempFileArchive& other) : CFileArchive(other), m_path(other.m_path) {}

void CTempFileArchive::Create(LPCWSTR prefix)
{
    WCHAR folder[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    // GetTempPathW returns the size it needs when the buffer is too small, so a result above
    // MAX_PATH is treated as failure.
    if (n == 0 || n > MAX_PATH) ThrowLastError(ERROR_PATH_NOT_FOUND);
    WCHAR name[MAX_PATH] = {};
    // A unique value of 0 makes GetTempFileNameW create the file empty under a fresh name; the
    // CreateFileW below reopens it for writing.
    if (GetTempFileNameW(folder, prefix, 0, name) == 0) ThrowLastError(ERROR_FILE_EXISTS);
    m_path = name;
    HANDLE h = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) ThrowLastError(ERROR_OPEN_FAILED);
    TakeHandle(h);
}

std::unique_ptr<CArchiveBase> CTempFileArchive::Clone()
{
    try {
        return std::make_unique<CTempFileArchive>(*this);
    } catch (const std::bad_alloc&) {
        throw CArchiveBaseException(static_cast<HRESULT>(ERROR_NOT_ENOUGH_MEMORY));
    }
}
