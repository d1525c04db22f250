/*
 * Implements Win32 time functions on the POSIX real-time clock and the C library's time zone
 * rules. Every conversion goes through a count of 100-nanosecond ticks since 1601-01-01:
 * FileTimeToTicks and TicksToFileTime move between that count and FILETIME, timespec values are
 * shifted by the seconds from 1601 to 1970, and SYSTEMTIME fields are split from or built into the
 * count with day arithmetic on the proleptic Gregorian calendar. Local conversions call tzset
 * first and take the offset for the converted moment from localtime_r or mktime. Bad arguments and
 * out-of-range results fail with ERROR_INVALID_PARAMETER through one helper.
 */
#include "platform/win/time.h"

#include <cerrno>
#include <limits>

#include "platform/win/errors.h"

namespace {

constexpr LONGLONG kTicksPerSecond = 10'000'000;
constexpr LONGLONG kTicksPerMillisecond = 10'000;
constexpr LONGLONG kTicksPerDay = 86'400 * kTicksPerSecond;
// DaysFromCivil(1601, 1, 1) is -134774, so this is 134774 * 86400 = 11644473600 seconds, which the
// static_assert below ties to kFileTimeUnixEpoch.
constexpr LONGLONG kSecondsTo1970 = static_cast<LONGLONG>(kFileTimeUnixEpoch / kTicksPerSecond);

constexpr WORD kFirstYear = 1601;
constexpr WORD kLastYear = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's method).
constexpr LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d)
{
    // Counts years from March, so the leap day falls at the end of the shifted year; for
    // 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080
    // - 719468 = 0.
    y -= m <= 2;
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

struct CivilDate {
    LONGLONG year;
    unsigned month;
    unsigned day;
};

constexpr CivilDate CivilFromDays(LONGLONG z)
{
    z += 719468;
    // The floor division keeps era right for days before 0000-03-01; 719468 is the day count from
    // that date to 1970-01-01.
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<LONGLONG>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr LONGLONG kDays1601 = DaysFromCivil(1601, 1, 1);
// The last tick of 30827-12-31, the end of the SYSTEMTIME range.
constexpr ULONGLONG kMaxTicks =
    static_cast<ULONGLONG>((DaysFromCivil(kLastYear + 1, 1, 1) - kDays1601) * kTicksPerDay - 1);
// Keeps every valid tick count within the signed range, so the LONGLONG casts of days and
// remainders in TicksToSystemTime cannot go negative.
static_assert(kMaxTicks < 0x8000000000000000ull);
static_assert(static_cast<ULONGLONG>((DaysFromCivil(1970, 1, 1) - kDays1601) * kTicksPerDay) == kFileTimeUnixEpoch);

constexpr bool IsLeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr unsigned DaysInMonth(unsigned y, unsigned m)
{
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

bool ValidSystemTime(const SYSTEMTIME& st)
{
    // The day is checked against the real length of its month, so 29 February passes only in leap
    // years; wDayOfWeek is not checked.
    return st.wYear >= kFirstYear && st.wYear <= kLastYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

SYSTEMTIME TicksToSystemTime(ULONGLONG ticks)
{
    const auto days = static_cast<LONGLONG>(ticks / kTicksPerDay);
    auto rest = static_cast<LONGLONG>(ticks % kTicksPerDay);
    // days counts from 1601, so kDays1601 moves it to the 1970 base that CivilFromDays expects.
    const CivilDate date = CivilFromDays(days + kDays1601);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(date.year);
    st.wMonth = static_cast<WORD>(date.month);
    st.wDay = static_cast<WORD>(date.day);
    // wDayOfWeek uses 0 for Sunday: 1970-01-01 is day 134774, and 134775 % 7 is 4, a Thursday.
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    st.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    st.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
    st.wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / kTicksPerMillisecond);
    return st;
}

ULONGLONG SystemTimeToTicks(const SYSTEMTIME& st)
{
    const LONGLONG days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kDays1601;
    const LONGLONG seconds = days * 86'400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    // Sub-millisecond ticks are not represented, since SYSTEMTIME stops at milliseconds.
    return static_cast<ULONGLONG>(seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond);
}

struct timespec RealTimeNow()
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

// Seconds since 1970 of a tick count, rounded down, and the ticks left over.
LONGLONG UnixSeconds(ULONGLONG ticks) { return static_cast<LONGLONG>(ticks / kTicksPerSecond) - kSecondsTo1970; }

// The C library's offset from UTC (seconds east) in force at a moment.
bool UtcOffsetAt(LONGLONG unixSeconds, long& offset)
{
    // Refuses values that a narrower time_t could not hold, rather than truncating them.
    if (unixSeconds < std::numeric_limits<time_t>::min() || unixSeconds > std::numeric_limits<time_t>::max())
        return false;
    const auto t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return false;
    // tm_gmtoff is seconds east of UTC, including any daylight saving shift in force at t.
    offset = tm.tm_gmtoff;
    return true;
}

BOOL Fail()
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

} // namespace

FILETIME FileTimeFromTimespec(const struct timespec& ts)
{
    // Normalise the nanoseconds first so that a negative tv_nsec counts backwards.
    LONGLONG sec = ts.tv_sec + ts.tv_nsec / 1'000'000'000;
    LONGLONG nsec = ts.tv_nsec % 1'000'000'000;
    // With tv_sec 5 and tv_nsec -1, sec becomes 4 and nsec 999999999.
    if (nsec < 0) nsec += 1'000'000'000, --sec;
    // Moments before 1601 clamp to tick 0, and moments past the tick range clamp to the largest
    // tick, instead of wrapping.
    if (sec < -kSecondsTo1970) return TicksToFileTime(0);
    constexpr ULONGLONG kMaxSeconds = std::numeric_limits<ULONGLONG>::max() / kTicksPerSecond;
    if (sec >= static_cast<LONGLONG>(kMaxSeconds) - kSecondsTo1970)
        return TicksToFileTime(std::numeric_limits<ULONGLONG>::max());
    const auto since1601 = static_cast<ULONGLONG>(sec + kSecondsTo1970);
    // Nanoseconds are truncated to whole ticks of 100 ns.
    return TicksToFileTime(since1601 * kTicksPerSecond + static_cast<ULONGLONG>(nsec / 100));
}

struct timespec TimespecFromFileTime(const FILETIME& ft)
{
    const ULONGLONG ticks = FileTimeToTicks(ft);
    struct timespec ts {};
    // 1601 is a whole number of seconds before 1970, so the remainder is the
    // fraction for times on both sides of 1970.
    ts.tv_sec = static_cast<time_t>(UnixSeconds(ticks));
    ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
    return ts;
}

HRESULT CoFileTimeNow(FILETIME* now)
{
    if (!now) return E_INVALIDARG;
    *now = FileTimeFromTimespec(RealTimeNow());
    return S_OK;
}

void GetSystemTimeAsFileTime(LPFILETIME now)
{
    if (now) *now = FileTimeFromTimespec(RealTimeNow());
}

void GetSystemTime(LPSYSTEMTIME now)
{
    if (!now) return;
    const ULONGLONG ticks = FileTimeToTicks(FileTimeFromTimespec(RealTimeNow()));
    *now = TicksToSystemTime(ticks <= kMaxTicks ? ticks : kMaxTicks);
}

void GetLocalTime(LPSYSTEMTIME now)
{
    if (!now) return;
    FILETIME utc = FileTimeFromTimespec(RealTimeNow());
    FILETIME local{};
    // If the local offset cannot be found, the UTC time is shown instead of failing.
    if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
    const ULONGLONG ticks = FileTimeToTicks(local);
    *now = TicksToSystemTime(ticks <= kMaxTicks ? ticks : kMaxTicks);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st)
{
    if (!ft || !st) return Fail();
    const ULONGLONG ticks = FileTimeToTicks(*ft);
    if (ticks > kMaxTicks) return Fail();
    *st = TicksToSystemTime(ticks);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft)
{
    if (!st || !ft || !ValidSystemTime(*st)) return Fail();  // the day of the week is ignored, as on Windows
    *ft = TicksToFileTime(SystemTimeToTicks(*st));
    return TRUE;
}

// The offset used is the one in force at the time converted, not the one in
// force now, so a winter date read in summer does not move by an hour.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local)
{
    if (!utc || !local) return Fail();
    tzset();  // follow changes of TZ, as Windows follows changes of the time zone
    const ULONGLONG ticks = FileTimeToTicks(*utc);
    long offset = 0;
    if (!UtcOffsetAt(UnixSeconds(ticks), offset)) return Fail();
    const LONGLONG shift = static_cast<LONGLONG>(offset) * kTicksPerSecond;
    // Fails instead of wrapping when the shift would move the count below 0 or above the largest
    // tick.
    if ((shift < 0 && ticks < static_cast<ULONGLONG>(-shift)) ||
        (shift > 0 && ticks > std::numeric_limits<ULONGLONG>::max() - static_cast<ULONGLONG>(shift)))
        return Fail();
    *local = TicksToFileTime(ticks + static_cast<ULONGLONG>(shift));
    return TRUE;
}

// A local time that a clock change skips or repeats is resolved by mktime.
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc)
{
    if (!local || !utc) return Fail();
    const ULONGLONG ticks = FileTimeToTicks(*local);
    if (ticks > kMaxTicks) return Fail();
    tzset();
    const SYSTEMTIME st = TicksToSystemTime(ticks);
    struct tm tm {};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    // -1 lets mktime decide whether daylight saving applies to the date.
    tm.tm_isdst = -1;
    errno = 0;
    const time_t t = mktime(&tm);
    // -1 is also the valid result for one second before 1970, so only errno marks a failure.
    if (t == static_cast<time_t>(-1) && errno != 0) return Fail();
    const LONGLONG seconds = static_cast<LONGLONG>(t) + kSecondsTo1970;
    if (seconds < 0) return Fail();
    *utc = TicksToFileTime(static_cast<ULONGLONG>(seconds) * kTicksPerSecond + ticks % kTicksPerSecond);
    return TRUE;
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b)
{
    // A null pointer compares as tick 0, the earliest time.
    const ULONGLONG x = a ? FileTimeToTicks(*a) : 0;
    const ULONGLONG y = b ? FileTimeToTicks(*b) : 0;
    return x < y ? -1 : (x > y ? 1 : 0);
}
