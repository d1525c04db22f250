/*
 * Checks the tick-count functions and the Interlocked family against Windows behaviour. The 64-bit
 * millisecond count and its 32-bit low half must agree, and the scoped and plain overrides must
 * replace the clock source for tests. The interlocked calls must return the documented values and
 * stay atomic under contention. Overrides nest: each ScopedTickCount puts its own source in force
 * and puts back the one before it when it ends, so they must end in reverse order.
 */
#include "platform/win/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "platform/win/interlocked.h"

namespace {

TEST(TickCount, SystemClockAdvancesInMilliseconds)
{
    const ULONGLONG a = GetTickCount64();
    const DWORD a32 = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const ULONGLONG b = GetTickCount64();
    const DWORD b32 = GetTickCount();
    // Two readings of a millisecond count can each lose up to a millisecond to truncation, so 29
    // is the floor for a 30 ms sleep. The upper bound only catches a clock that runs wild.
    EXPECT_GE(b - a, 29u);
    EXPECT_LT(b - a, 10'000u);
    EXPECT_GE(static_cast<DWORD>(b32 - a32), 29u);
    EXPECT_EQ(static_cast<DWORD>(b), b32);  // the 32-bit count is the low half of the 64-bit one
}

TEST(TickCount, ScopedOverrideDrivesBothCountsAndRestores)
{
    {
        ScopedTickCount ticks(1000);
        EXPECT_EQ(GetTickCount(), 1000u);
        ticks.Advance(999);
        EXPECT_EQ(GetTickCount(), 1999u);
        ticks.Set(5);
        EXPECT_EQ(GetTickCount64(), 5u);
        EXPECT_EQ(ticks.Now(), 5u);
    }
    // Back on the system clock: far from the fake values, and moving.
    const ULONGLONG a = GetTickCount64();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(GetTickCount64(), a);
}

TEST(TickCount, ThirtyTwoBitCountWrapsAndDifferencesSurvive)
{
    // 0xFFFFFFFF - 5 is 0xFFFFFFFA. Advancing by 10 gives 0x1'0000'0004, whose low half is 4, so
    // the unsigned difference 4 - 0xFFFFFFFA wraps round to 10.
    ScopedTickCount ticks(0xFFFFFFFFull - 5);
    const DWORD before = GetTickCount();
    EXPECT_EQ(before, 0xFFFFFFFAu);
    ticks.Advance(10);
    const DWORD after = GetTickCount();
    EXPECT_EQ(after, 4u);
    EXPECT_EQ(GetTickCount64(), 0x100000004ull);
    EXPECT_EQ(static_cast<DWORD>(after - before), 10u);
    // The signed difference a merge window is compared with stays small across the wrap.
    EXPECT_EQ(static_cast<LONG>(after - before), 10);
}

TEST(TickCount, NestedOverridesRestoreInOrder)
{
    ScopedTickCount outer(100);
    {
        ScopedTickCount inner(7);
        EXPECT_EQ(GetTickCount(), 7u);
        outer.Advance(1);  // the outer clock is not the one in force
        EXPECT_EQ(GetTickCount(), 7u);
    }
    // When inner ends, outer's source is back, with the advance made while it was hidden: 100 + 1.
    EXPECT_EQ(GetTickCount(), 101u);
}

TEST(TickCount, PlainSourceAndItsPredecessor)
{
    ULONGLONG value = 42;
    // SetTickCountSource returns the source it replaces, and an empty one stands for the system
    // clock. So passing nullptr below restores the system clock and hands back this lambda.
    TickCountSource old = SetTickCountSource([&] { return value; });
    EXPECT_FALSE(old);  // the system clock
    EXPECT_EQ(GetTickCount(), 42u);
    value = 0x1'0000'0010ull;
    // The 32-bit count truncates rather than saturates: 0x1'0000'0010 has low half 0x10.
    EXPECT_EQ(GetTickCount(), 0x10u);
    TickCountSource mine = SetTickCountSource(nullptr);
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine(), value);
    EXPECT_NE(GetTickCount64(), value);
}

TEST(Interlocked, ReturnValuesAsOnWindows)
{
    volatile LONG v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);   // new value
    EXPECT_EQ(InterlockedDecrement(&v), 5);   // new value
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);  // old value
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedExchangeAdd(&v, -4), 9);  // old value
    EXPECT_EQ(v, 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 4), 5);  // no match: unchanged
    EXPECT_EQ(v, 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 5), 5);  // match: swapped
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedDecrement(&v), 0);
    EXPECT_EQ(InterlockedDecrement(&v), -1);

    volatile LONG top = std::numeric_limits<LONG>::max();
    EXPECT_EQ(InterlockedIncrement(&top), std::numeric_limits<LONG>::min());  // wraps, no trap
}

TEST(Interlocked, ConcurrentUpdatesAreNotLost)
{
    volatile LONG count = 0;
    volatile LONG sum = 0;
    volatile LONG casCount = 0;
    constexpr int kThreads = 8, kRounds = 20'000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                InterlockedIncrement(&count);
                InterlockedExchangeAdd(&sum, 3);
                // Compare-and-swap loop: it retries with a fresh read whenever another thread
                // changed the value between the read and the swap, so each round adds exactly one.
                LONG seen = casCount;
                while (InterlockedCompareExchange(&casCount, seen + 1, seen) != seen) seen = casCount;
            }
        });
    }
    for (auto& th : threads) th.join();
    // 8 × 20,000 = 160,000, and three times that is 480,000; both fit in a LONG, so no count here
    // can wrap.
    EXPECT_EQ(count, kThreads * kRounds);
    EXPECT_EQ(sum, 3 * kThreads * kRounds);
    EXPECT_EQ(casCount, kThreads * kRounds);
}

} // namespace
