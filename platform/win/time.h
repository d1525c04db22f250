// FILETIME (100 ns ticks since 1601-01-01 UTC) and SYSTEMTIME, and their conversions.
#pragma once

#include <ctime>

#include "platform/win/types.h"

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1-12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

inline ULONGLONG FileTimeToTicks(const FILETIME& ft)
{
    return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME TicksToFileTime(ULONGLONG ticks)
{
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Ticks between 1601-01-01 and 1970-01-01.
inline constexpr ULONGLONG kFileTimeUnixEpoch = 116444736000000000ull;

// A time on the POSIX clock (seconds and nanoseconds since 1970) as FILETIME
// and back. Times before 1601 become 0; FILETIMEs before 1970 give negative seconds.
FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);

HRESULT CoFileTimeNow(FILETIME* now);
void GetSystemTimeAsFileTime(LPFILETIME now);
void GetSystemTime(LPSYSTEMTIME now);
void GetLocalTime(LPSYSTEMTIME now);
// FALSE (and ERROR_INVALID_PARAMETER) for a FILETIME beyond year 30827 or a
// SYSTEMTIME whose fields are out of range.
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);
