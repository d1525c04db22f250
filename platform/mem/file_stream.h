// IStream on a file, as the shell's SHCreateStreamOnFile family gives it.
//
// Modes: STGM_READ, STGM_WRITE or STGM_READWRITE; STGM_CREATE creates or
// truncates the file; STGM_SHARE_* are accepted (Linux has no share modes
// to enforce). Any other flag, STGM_TRANSACTED included, gives E_INVALIDARG.
// Backslashes in the path stand for '/'. Failures to open are
// HRESULT_FROM_WIN32 of the Win32 code: 0x80070002 for a missing file,
// 0x80070003 for a missing folder, 0x80070005 for a folder, a file that
// is not a regular one or a read-only file to be written or replaced (even
// for root, as CreateFile keeps it), 0x8007007B for a path with no UTF-8
// form, 0x80070050 for a file that must not exist yet.
//
// The stream: Read and Write at its own position (a short read at the end is
// S_OK, as for memory streams), Seek (not before the start), SetSize,
// CopyTo, Stat (the file's name without its folder, size and times),
// Commit (fsync). Read on a write-only stream and Write or SetSize on a
// read-only one give E_ACCESSDENIED (0x80070005), other I/O failures
// HRESULT_FROM_WIN32 of their errno. Clone is E_NOTIMPL, region locks
// STG_E_INVALIDFUNCTION.
#pragma once

#include "platform/com/objidl.h"

// Without STGM_CREATE the file must exist, unless `create` is TRUE, in which
// case it must not exist yet. `attributes` with the read-only bit (1) makes a
// new file read-only. `streamTemplate` is reserved and ignored.
HRESULT SHCreateStreamOnFileEx(LPCWSTR file, DWORD mode, DWORD attributes, BOOL create, IStream* streamTemplate,
                               IStream** stream);
HRESULT SHCreateStreamOnFileW(LPCWSTR file, DWORD mode, IStream** stream);
// The path is in the ANSI code page.
HRESULT SHCreateStreamOnFileA(LPCSTR file, DWORD mode, IStream** stream);
