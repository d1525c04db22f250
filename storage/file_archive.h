// Archives over a Win32 file handle, and a store archive on a new temporary
// file. Failures are thrown with the Win32 error code (a positive value).
#pragma once

#include <string>

#include "platform/win/time.h"
#include "storage/archive.h"

// Positions and lengths are unsigned 32-bit: a file of 4 GiB or more is
// refused by GetLength (ERROR_FILE_TOO_LARGE). ReadBytes may deliver fewer
// bytes than asked at the end of the file; the typed reads then throw
// ERROR_HANDLE_EOF.
class CFileArchive : public CArchiveBase {
public:
    CFileArchive(LPCWSTR path, int mode, bool truncate);
    CFileArchive(const std::u16string& path, int mode, bool truncate);
    explicit CFileArchive(int mode);
    // The same open file through a duplicated handle: both share the file
    // pointer.
    CFileArchive(const CFileArchive& other);
    ~CFileArchive() override;

    // Each returns the system call's success flag; a failure does not throw.
    virtual bool GetCreationTime(FILETIME& time);
    virtual bool SetCreationTime(const FILETIME& time);
    virtual bool GetLastWriteTime(FILETIME& time);
    virtual bool SetLastWriteTime(const FILETIME& time);
    virtual bool GetLastAccessTime(FILETIME& time);
    virtual bool SetLastAccessTime(const FILETIME& time);
    // Store mode: GENERIC_WRITE, CREATE_ALWAYS with truncate, else
    // OPEN_ALWAYS (an existing file keeps its bytes; writing starts at 0).
    // Load mode: GENERIC_READ, OPEN_EXISTING. A file already open is closed.
    virtual void Open(LPCWSTR path, bool truncate);

    HANDLE GetHandle() const { return m_hFile; }

    DWORD GetPosition() override;
    DWORD Seek(DWORD offset) override;
    DWORD GetLength() override;
    // Ends the file at `length`; the position stays there.
    void SetLength(DWORD length) override;
    std::unique_ptr<CArchiveBase> Clone() override;
    void WriteBytes(const void* buffer, DWORD count) override;
    DWORD ReadBytes(void* buffer, DWORD count) override;

protected:
    HRESULT ShortReadCode() const override;
    void Close() noexcept;
    void TakeHandle(HANDLE handle) noexcept;
    // A duplicate of the other archive's handle; throws on failure.
    static HANDLE DuplicateOf(const CFileArchive& other);

private:
    HANDLE m_hFile;
};

// A store archive on a new file in the user's temporary folder, named by
// GetTempFileNameW with the prefix ("arc" by default). The file stays on disk
// when the archive goes; deleting it is the owner's task.
class CTempFileArchive : public CFileArchive {
public:
    CTempFileArchive();
    explicit CTempFileArchive(LPCWSTR prefix);
    // The same file and path; no further temporary file is made.
    CTempFileArchive(const CTempFileArchive& other);

    const std::u16string& GetFileName() const { return m_path; }
    std::unique_ptr<CArchiveBase> Clone() override;

private:
    void Create(LPCWSTR prefix);
    std::u16string m_path;
};
