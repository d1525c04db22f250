/*
 * Checks the win time layer: conversions between SYSTEMTIME, FILETIME tick counts and POSIX
 * timespec, the current-time calls, CompareFileTime, and UTC to local conversion driven by the TZ
 * environment variable. Ticks are 100-nanosecond units counted from 1601-01-01, so tick 0 is that
 * midnight and kFileTimeUnixEpoch is the tick of 1970-01-01. Known dates are checked in both
 * directions, and invalid fields or out-of-range ticks must fail with ERROR_INVALID_PARAMETER
 * while leaving the output untouched. The local-time tests share the process-wide TZ setting,
 * which their fixture saves before each test and restores after it.
 */
#include "platform/win/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "platform/win/errors.h"

namespace {

// Ten million ticks per second, so one millisecond is 10'000 ticks.
constexpr ULONGLONG kTicksPerSecond = 10'000'000;
constexpr ULONGLONG kTicksPerDay = 86'400 * kTicksPerSecond;

// wDayOfWeek is left 0; the conversions are expected to ignore it on input.
SYSTEMTIME Make(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0)
{
    SYSTEMTIME st{};
    st.wYear = y, st.wMonth = mo, st.wDay = d, st.wHour = h, st.wMinute = mi, st.wSecond = s, st.wMilliseconds = ms;
    return st;
}

// The cast wraps negative seconds, and the unsigned multiply and add wrap back by the same
// modulus, so Unix(-1) comes out one second of ticks before kFileTimeUnixEpoch.
ULONGLONG Unix(LONGLONG seconds) { return static_cast<ULONGLONG>(seconds) * kTicksPerSecond + kFileTimeUnixEpoch; }

// dayOfWeek counts from Sunday as 0, as the table shows: 1970-01-01 is a Thursday, 4, and
// 2000-12-31 a Sunday, 0.
struct KnownDate {
    SYSTEMTIME st;
    WORD dayOfWeek;
    ULONGLONG ticks;
};

// Dates whose tick counts follow from their POSIX times, computed independently.
const KnownDate kKnownDates[] = {
    {Make(1601, 1, 1), 1, 0},
    {Make(1601, 1, 1, 0, 0, 0, 1), 1, 10'000},
    {Make(1601, 12, 31, 23, 59, 59, 999), 1, 365 * kTicksPerDay - 10'000},
    {Make(1700, 3, 1), 1, Unix(-8'515'238'400)},  // 1700 is no leap year
    {Make(1900, 2, 28), 3, Unix(-2'203'977'600)},
    {Make(1900, 3, 1), 4, Unix(-2'203'891'200)},
    {Make(1969, 12, 31, 23, 59, 59, 999), 3, kFileTimeUnixEpoch - 10'000},
    {Make(1970, 1, 1), 4, kFileTimeUnixEpoch},
    {Make(2000, 2, 29, 12, 30, 15, 250), 2, Unix(951'827'415) + 2'500'000},
    {Make(2000, 12, 31), 0, Unix(978'220'800)},
    {Make(2024, 2, 29), 4, Unix(1'709'164'800)},
    {Make(2038, 1, 19, 3, 14, 8), 2, Unix(2'147'483'648)},
    {Make(30827, 12, 31, 23, 59, 59, 999), 5, Unix(910'670'515'199) + 9'990'000},
};

// Each date goes to ticks and back; the trace labels a failure with its year, month and day.
TEST(SystemTimeConversion, KnownDatesBothWays)
{
    for (const auto& k : kKnownDates) {
        SCOPED_TRACE(std::to_string(k.st.wYear) + "-" + std::to_string(k.st.wMonth) + "-" + std::to_string(k.st.wDay));
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&k.st, &ft));
        EXPECT_EQ(FileTimeToTicks(ft), k.ticks);

        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, k.st.wYear);
        EXPECT_EQ(back.wMonth, k.st.wMonth);
        EXPECT_EQ(back.wDay, k.st.wDay);
        EXPECT_EQ(back.wHour, k.st.wHour);
        EXPECT_EQ(back.wMinute, k.st.wMinute);
        EXPECT_EQ(back.wSecond, k.st.wSecond);
        EXPECT_EQ(back.wMilliseconds, k.st.wMilliseconds);
        // wDayOfWeek is filled in on the way back, since Make leaves it 0.
        EXPECT_EQ(back.wDayOfWeek, k.dayOfWeek);
    }
}

TEST(SystemTimeConversion, SubMillisecondTicksAreCutNotRounded)
{
    // 9'999 ticks is just under one millisecond, so cutting gives 0 ms where rounding would give
    // 1.
    const FILETIME ft = TicksToFileTime(kFileTimeUnixEpoch + 9'999);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
    EXPECT_EQ(st.wMilliseconds, 0);
    EXPECT_EQ(st.wSecond, 0);
}

TEST(SystemTimeConversion, DayOfWeekIsIgnoredOnInput)
{
    SYSTEMTIME st = Make(2024, 2, 29);
    // 2024-02-29 is a Thursday, 4 in the table, so this 6 must not change the result.
    st.wDayOfWeek = 6;
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(FileTimeToTicks(ft), Unix(1'709'164'800));
}

TEST(SystemTimeConversion, FileTimesBeyond30827AreRefused)
{
    // The table's last date is at .999 of its second; adding 9'999'999 ticks instead of 9'990'000
    // gives the final tick of that second, the last one a SYSTEMTIME can show.
    const ULONGLONG last = Unix(910'670'515'199) + 9'999'999;
    // One past the last valid tick up to all ones, with and without the top bit set, must all
    // fail.
    for (ULONGLONG ticks : {last + 1, ULONGLONG{0x7FFFFFFFFFFFFFFF}, ULONGLONG{0x8000000000000000}, ~ULONGLONG{0}}) {
        const FILETIME ft = TicksToFileTime(ticks);
        // Presetting the year to 1999 makes any write by a failing call visible.
        SYSTEMTIME st = Make(1999, 1, 1);
        SetLastError(0);
        EXPECT_FALSE(FileTimeToSystemTime(&ft, &st)) << ticks;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(st.wYear, 1999);  // untouched
    }
    const FILETIME ok = TicksToFileTime(last);
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&ok, &st));
    EXPECT_EQ(st.wYear, 30827);
    // The last 9'999'999 ticks give 999 ms, the 9'999 ticks left over being cut.
    EXPECT_EQ(st.wMilliseconds, 999);
}

// Each row puts one field out of range: years outside 1601-30827, month and day limits, February
// 29 in years without it, and time fields at their first invalid value.
TEST(SystemTimeConversion, InvalidFieldsAreRefused)
{
    const struct {
        const char* what;
        SYSTEMTIME st;
    } cases[] = {
        {"year 1600", Make(1600, 12, 31)},
        {"year 30828", Make(30828, 1, 1)},
        {"year 0", Make(0, 1, 1)},
        {"month 0", Make(2000, 0, 1)},
        {"month 13", Make(2000, 13, 1)},
        {"day 0", Make(2000, 1, 0)},
        {"Jan 32", Make(2000, 1, 32)},
        {"Apr 31", Make(2001, 4, 31)},
        {"Feb 29 of 1900", Make(1900, 2, 29)},
        {"Feb 29 of 2023", Make(2023, 2, 29)},
        {"Feb 30 of 2000", Make(2000, 2, 30)},
        {"hour 24", Make(2000, 1, 1, 24)},
        {"minute 60", Make(2000, 1, 1, 0, 60)},
        {"second 60", Make(2000, 1, 1, 0, 0, 60)},
        {"ms 1000", Make(2000, 1, 1, 0, 0, 0, 1000)},
    };
    for (const auto& c : cases) {
        // A failed call must leave these marker values in place.
        FILETIME ft{123, 456};
        SetLastError(0);
        EXPECT_FALSE(SystemTimeToFileTime(&c.st, &ft)) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(ft.dwLowDateTime, 123u) << c.what;
        EXPECT_EQ(ft.dwHighDateTime, 456u) << c.what;
    }
}

// Each conversion gets one null pointer; the error code is checked only after the last of them.
TEST(SystemTimeConversion, NullPointersFailInsteadOfCrashing)
{
    FILETIME ft{};
    SYSTEMTIME st = Make(2000, 1, 1);
    EXPECT_FALSE(SystemTimeToFileTime(nullptr, &ft));
    EXPECT_FALSE(SystemTimeToFileTime(&st, nullptr));
    EXPECT_FALSE(FileTimeToSystemTime(nullptr, &st));
    EXPECT_FALSE(FileTimeToSystemTime(&ft, nullptr));
    EXPECT_FALSE(FileTimeToLocalFileTime(nullptr, &ft));
    EXPECT_FALSE(LocalFileTimeToFileTime(&ft, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // CoFileTimeNow reports failure as an HRESULT instead of a BOOL.
    EXPECT_EQ(CoFileTimeNow(nullptr), E_INVALIDARG);
}

// -11'644'473'600 seconds maps to tick 0, which fixes kFileTimeUnixEpoch at 11'644'473'600
// seconds' worth of ticks; -1 s plus 500'000'000 ns is half a second, 5'000'000 ticks, before that
// epoch.
TEST(TimespecConversion, BothSidesOf1970)
{
    const struct {
        time_t sec;
        long nsec;
        ULONGLONG ticks;
    } cases[] = {
        {0, 0, kFileTimeUnixEpoch},
        {1, 999'999'999, kFileTimeUnixEpoch + kTicksPerSecond + 9'999'999},
        {-1, 0, kFileTimeUnixEpoch - kTicksPerSecond},
        {-1, 500'000'000, kFileTimeUnixEpoch - 5'000'000},
        {-11'644'473'600, 0, 0},
        {-11'644'473'600, 100, 1},
    };
    for (const auto& c : cases) {
        const struct timespec ts{c.sec, c.nsec};
        EXPECT_EQ(FileTimeToTicks(FileTimeFromTimespec(ts)), c.ticks) << c.sec << " " << c.nsec;
        const struct timespec back = TimespecFromFileTime(TicksToFileTime(c.ticks));
        EXPECT_EQ(back.tv_sec, c.sec);
        // Nanoseconds below one tick are lost: 999'999'999 ns comes back as 999'999'900.
        EXPECT_EQ(back.tv_nsec, c.nsec - c.nsec % 100);
    }
}

// Times before 1601 clamp to tick 0 and the largest time_t to all ones, instead of wrapping.
TEST(TimespecConversion, OutOfRangeIsClamped)
{
    EXPECT_EQ(FileTimeToTicks(FileTimeFromTimespec({-11'644'473'601, 0})), 0u);
    EXPECT_EQ(FileTimeToTicks(FileTimeFromTimespec({-20'000'000'000, 5})), 0u);
    // Negative nanoseconds count backwards rather than wrapping.
    EXPECT_EQ(FileTimeToTicks(FileTimeFromTimespec({0, -100})), kFileTimeUnixEpoch - 1);
    EXPECT_EQ(FileTimeToTicks(FileTimeFromTimespec({std::numeric_limits<time_t>::max(), 0})), ~0ull);
}

TEST(CurrentTime, AgreesWithTheRealTimeClock)
{
    FILETIME now{};
    ASSERT_EQ(CoFileTimeNow(&now), S_OK);
    const LONGLONG unixNow = static_cast<LONGLONG>(std::time(nullptr));
    // The subtraction expects now to lie after 1970; the division keeps whole seconds only.
    const auto seconds = static_cast<LONGLONG>((FileTimeToTicks(now) - kFileTimeUnixEpoch) / kTicksPerSecond);
    EXPECT_LE(std::llabs(seconds - unixNow), 2);

    FILETIME sys{};
    GetSystemTimeAsFileTime(&sys);
    // sys is read after now, so it compares equal or later.
    EXPECT_GE(CompareFileTime(&sys, &now), 0);

    SYSTEMTIME st{};
    GetSystemTime(&st);
    FILETIME fromSt{};
    ASSERT_TRUE(SystemTimeToFileTime(&st, &fromSt));
    // The SYSTEMTIME has whole milliseconds, so it may lie a little before `now`.
    const auto diff = static_cast<LONGLONG>(FileTimeToTicks(fromSt) - FileTimeToTicks(now));
    // The lower bound allows just under one millisecond lost to truncation; the upper bound allows
    // 2 seconds between the reads.
    EXPECT_GT(diff, -10'000);
    EXPECT_LE(diff, static_cast<LONGLONG>(2 * kTicksPerSecond));
}

TEST(CompareFileTimeTest, OrdersByBothHalves)
{
    // a has the larger low half but the smaller high half, so it must sort first: the high half
    // decides before the low one.
    const FILETIME a{0xFFFFFFFFu, 1}, b{0, 2}, c{0, 2};
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&b, &c), 0);
}

// Sets TZ for the test and restores it afterwards; the rules are POSIX TZ
// strings, so no time-zone database is needed.
class LocalTimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TZ is recorded only when set, so TearDown can tell an unset TZ from a set one.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    void TearDown() override
    {
        // tzset after restoring makes later tests see the restored zone.
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }
    // These helpers use EXPECT_TRUE because a fatal assertion cannot be used in a function that
    // returns a value; on failure the test goes on with whatever out holds.
    static ULONGLONG ToLocal(ULONGLONG utc)
    {
        const FILETIME in = TicksToFileTime(utc);
        FILETIME out{};
        EXPECT_TRUE(FileTimeToLocalFileTime(&in, &out));
        return FileTimeToTicks(out);
    }
    static ULONGLONG ToUtc(ULONGLONG local)
    {
        const FILETIME in = TicksToFileTime(local);
        FILETIME out{};
        EXPECT_TRUE(LocalFileTimeToFileTime(&in, &out));
        return FileTimeToTicks(out);
    }
    static ULONGLONG Ticks(const SYSTEMTIME& st)
    {
        FILETIME ft{};
        EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
        return FileTimeToTicks(ft);
    }

private:
    std::optional<std::string> saved_;
};

// One hour east of UTC (POSIX writes east as negative), summer time from the last Sunday of March
// at 02:00 to the last Sunday of October at 03:00 local.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours west of UTC, summer time from the second Sunday of March to the first Sunday of
// November, both at the default 02:00 local.
constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";
constexpr ULONGLONG kHour = 3600 * kTicksPerSecond;

// The same UTC instants take their seasonal offset: +1 and +2 hours in Central Europe, -5 and -4
// in US Eastern.
TEST_F(LocalTimeTest, OffsetIsTheOneInForceAtThatTime)
{
    UseZone(kCentralEurope);
    const ULONGLONG winter = Ticks(Make(2021, 1, 15, 12, 0, 0, 250));
    const ULONGLONG summer = Ticks(Make(2021, 7, 15, 12, 0, 0, 250));
    EXPECT_EQ(ToLocal(winter), winter + kHour);
    EXPECT_EQ(ToLocal(summer), summer + 2 * kHour);

    UseZone(kUsEastern);
    EXPECT_EQ(ToLocal(winter), winter - 5 * kHour);
    EXPECT_EQ(ToLocal(summer), summer - 4 * kHour);
}

TEST_F(LocalTimeTest, ChangesOfTzAreFollowed)
{
    const ULONGLONG t = Ticks(Make(2021, 1, 15, 12));
    // UTC0 makes local time equal to UTC.
    UseZone("UTC0");
    EXPECT_EQ(ToLocal(t), t);
    setenv("TZ", "XYZ-3", 1);  // no tzset here: the conversion must see it itself
    EXPECT_EQ(ToLocal(t), t + 3 * kHour);
}

TEST_F(LocalTimeTest, RoundTripsAroundTheClockChanges)
{
    UseZone(kCentralEurope);
    // 2021-03-28 01:00 UTC: CET ends; 2021-10-31 01:00 UTC: CEST ends.
    const ULONGLONG springChange = Ticks(Make(2021, 3, 28, 1));
    const ULONGLONG autumnChange = Ticks(Make(2021, 10, 31, 1));
    for (ULONGLONG change : {springChange, autumnChange}) {
        for (LONGLONG minutes : {-180, -61, -1, 0, 1, 61, 180}) {
            // The local hour repeated in autumn maps back to one of its two instants.
            const ULONGLONG utc = change + static_cast<ULONGLONG>(minutes * 60) * kTicksPerSecond + 1234;
            const ULONGLONG local = ToLocal(utc);
            // In autumn the hour after the change repeats the local hour before it; -61 and 61 lie
            // outside that window, while -1, 0 and 1 lie inside it.
            const bool repeated = change == autumnChange && minutes >= -60 && minutes < 60;
            if (!repeated) EXPECT_EQ(ToUtc(local), utc) << minutes;
            else EXPECT_EQ(ToLocal(ToUtc(local)), local) << minutes;
        }
    }
    // At the spring change local time jumps from just under 02:00 to 03:00, so the tick before it
    // reads one tick before 02:00.
    EXPECT_EQ(ToLocal(springChange), Ticks(Make(2021, 3, 28, 3)));
    EXPECT_EQ(ToLocal(springChange - 1), Ticks(Make(2021, 3, 28, 2)) - 1);
}

// Round trips one day after 1601 and in mid 30827 must survive, while tick 0 cannot be moved west.
TEST_F(LocalTimeTest, EdgesOfTheRange)
{
    UseZone(kUsEastern);
    const FILETIME zero = TicksToFileTime(0);
    FILETIME out{};
    SetLastError(0);
    EXPECT_FALSE(FileTimeToLocalFileTime(&zero, &out));  // would fall before 1601
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    const ULONGLONG early = Ticks(Make(1601, 1, 2));
    EXPECT_EQ(ToUtc(ToLocal(early)), early);
    const ULONGLONG late = Ticks(Make(30827, 6, 1, 12));
    EXPECT_EQ(ToUtc(ToLocal(late)), late);
}

TEST_F(LocalTimeTest, LocalClockShowsTheZoneOffset)
{
    UseZone("XYZ-3");
    SYSTEMTIME local{}, utc{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    // XYZ-3 is three hours east, so the local clock read just after the UTC one must lead by 3
    // hours, give or take 2 seconds.
    const auto diff = static_cast<LONGLONG>(Ticks(local) - Ticks(utc));
    EXPECT_LE(std::llabs(diff - static_cast<LONGLONG>(3 * kHour)), static_cast<LONGLONG>(2 * kTicksPerSecond));
}

} // namespace
