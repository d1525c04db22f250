/*
 * Tests of the global memory block API. Fixed blocks use the data pointer as the handle and keep
 * no lock count; moveable blocks have a separate handle and a counted lock. The tests cover lock
 * and unlock counting with its last-error results, refusal of bogus, freed and interior handles,
 * and reallocation that grows, shrinks, moves or only changes flags. Sizes of 4 GiB and above must
 * be refused before anything is allocated, which some tests check by comparing
 * GlobalLiveBlockCount before and after. The last test runs eight threads through allocate, lock,
 * reallocate and free against the shared registry.
 */
#include "platform/mem/global.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Scans the n bytes one by one and returns true when n is 0, so an empty tail also passes.
bool AllZero(const void* p, SIZE_T n)
{
    const auto* b = static_cast<const BYTE*>(p);
    for (SIZE_T i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

TEST(GlobalAlloc, FlagsGiveFixedOrMoveableBlocks)
{
    struct Case {
        UINT flags;
        bool moveable;
        bool zeroed;
    };
    // Each row pairs a flag set with whether the block should be moveable and zero-filled. Only
    // the GPTR and GHND rows check the contents.
    const Case cases[] = {
        {GMEM_FIXED, false, false},
        {GPTR, false, true},
        {GMEM_MOVEABLE, true, false},
        {GHND, true, true},
        {GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_SHARE, true, false}, // what the storage library asks for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HGLOBAL h = GlobalAlloc(c.flags, 100);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GlobalSize(h), 100u);
        BYTE* p = static_cast<BYTE*>(GlobalLock(h));
        ASSERT_NE(p, nullptr);
        // 16-byte alignment is expected for every kind of block, fixed or moveable.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        if (c.zeroed) {
            EXPECT_TRUE(AllZero(p, 100));
        }
        std::memset(p, 0xAB, 100);
        if (c.moveable) {
            EXPECT_NE(static_cast<void*>(p), h) << "a moveable handle is not the data pointer";
            // One lock raises a moveable block's count to 1, while a fixed block's flags show 0
            // because it keeps no count.
            EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
        } else {
            EXPECT_EQ(static_cast<void*>(p), h);
            EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 0u);
        }
        // GlobalHandle maps the data pointer back to the handle for both kinds of block.
        EXPECT_EQ(GlobalHandle(p), h);
        GlobalUnlock(h);
        // GlobalFree returns null on success and gives the handle back on failure, which the
        // bogus-handle test relies on.
        EXPECT_EQ(GlobalFree(h), nullptr);
    }
}

TEST(GlobalAlloc, EmptyMoveableBlockLocksToAPointer)
{
    // A stream archive reads an empty block back by allocating 0 bytes and locking them.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    void* p = GlobalLock(h);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(GlobalHandle(p), h);
    // The single unlock brings the count back to 0, so GlobalUnlock returns FALSE even though it
    // succeeded.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalAlloc, RefusesUnknownFlagsAndSizesAbove4GiB)
{
    const SIZE_T live = GlobalLiveBlockCount();
    SetLastError(0);
    // GMEM_MODIFY passed to GlobalAlloc is refused with ERROR_INVALID_PARAMETER rather than the
    // out-of-memory error.
    EXPECT_EQ(GlobalAlloc(GMEM_MODIFY, 10), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // 0x100000000 is 4 GiB, the first size refused. ~SIZE_T{0} is the largest value, where any
    // size arithmetic could wrap to a small size.
    for (SIZE_T size : {SIZE_T{0x100000000}, SIZE_T{0x100000001}, ~SIZE_T{0}}) {
        for (UINT flags : {GMEM_FIXED, GHND}) {
            SetLastError(0);
            EXPECT_EQ(GlobalAlloc(flags, size), nullptr) << size;
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        }
    }
    // No refused request may leave a block behind.
    EXPECT_EQ(GlobalLiveBlockCount(), live);
}

TEST(GlobalLock, CountsLocksOfMoveableBlocks)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(h, nullptr);
    void* p1 = GlobalLock(h);
    void* p2 = GlobalLock(h);
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);

    // The last error is preset to a nonzero value, so the check after the second unlock proves
    // GlobalUnlock set NO_ERROR itself when the count reached zero.
    SetLastError(12345);
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_EQ(GlobalFlags(h), 0u);

    // An unlock with the count already at zero fails with ERROR_NOT_LOCKED and leaves the flags at
    // 0.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFlags(h), 0u);

    // A locked block is freed all the same.
    GlobalLock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    // After the free, GlobalFlags on the dead handle reports GMEM_INVALID_HANDLE.
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
}

TEST(GlobalLock, FixedBlocksHaveNoLockCount)
{
    HGLOBAL h = GlobalAlloc(GPTR, 8);
    ASSERT_NE(h, nullptr);
    // A fixed block locks to its own handle value.
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalFlags(h), 0u);
    SetLastError(12345);
    // Unlocking a fixed block returns FALSE with NO_ERROR, the same result as an unlock that drops
    // a moveable count to zero.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), NO_ERROR);
    GlobalFree(h);
}

TEST(GlobalHandles, BogusAndFreedHandlesAreRefused)
{
    HGLOBAL freed = GlobalAlloc(GMEM_MOVEABLE, 4);
    HGLOBAL freedFixed = GlobalAlloc(GMEM_FIXED, 4);
    ASSERT_EQ(GlobalFree(freed), nullptr);
    ASSERT_EQ(GlobalFree(freedFixed), nullptr);
    int onStack = 0;
    // The handles are a freed moveable handle, a freed fixed pointer, a stack address, an
    // arbitrary integer and INVALID_HANDLE_VALUE. Each call must refuse every one of them, and the
    // first four calls must also set ERROR_INVALID_HANDLE.
    HGLOBAL bogus[] = {freed, freedFixed, &onStack, reinterpret_cast<HGLOBAL>(0x12345), INVALID_HANDLE_VALUE};
    for (HGLOBAL h : bogus) {
        SCOPED_TRACE(h);
        SetLastError(0);
        EXPECT_EQ(GlobalFree(h), h);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(GlobalLock(h), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        SetLastError(0);
        EXPECT_EQ(GlobalSize(h), 0u);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
        EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_MOVEABLE), nullptr);
        EXPECT_EQ(GlobalHandle(h), nullptr);
    }
    // Freeing null is not an error and returns null.
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalHandles, InteriorPointerIsNoHandle)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    // Only the exact data pointer maps back; a pointer one byte inside gives null.
    EXPECT_EQ(GlobalHandle(p + 1), nullptr);
    // The data pointer of a moveable block is not accepted by GlobalFree, which returns it, and
    // the block stays alive with its 16 bytes.
    EXPECT_EQ(GlobalFree(p), p) << "the data pointer of a moveable block is not its handle";
    EXPECT_EQ(GlobalSize(h), 16u);
    GlobalFree(h);
}

TEST(GlobalReAlloc, MoveableGrowthKeepsHandleAndContents)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(h), "abcd", 4);
    GlobalUnlock(h);

    // Growth with GMEM_ZEROINIT keeps the handle of an unlocked moveable block, and the 99996
    // bytes after abcd must be zero.
    EXPECT_EQ(GlobalReAlloc(h, 100000, GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 100000u);
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    EXPECT_TRUE(AllZero(p + 4, 100000 - 4));
    EXPECT_EQ(GlobalHandle(p), h);
    GlobalUnlock(h);

    // Shrinking to 2 and then growing to 10 checks that bytes 2 to 9 are zeroed again rather than
    // the old c and d coming back.
    EXPECT_EQ(GlobalReAlloc(h, 2, 0), h);
    EXPECT_EQ(GlobalSize(h), 2u);
    EXPECT_EQ(GlobalReAlloc(h, 10, GMEM_ZEROINIT), h);
    p = static_cast<BYTE*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "ab\0\0\0\0\0\0\0\0", 10), 0) << "growth after a shrink is zero-filled too";
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalReAlloc, BlocksThatMustStayInPlaceDoNotMove)
{
    // A fixed block can only grow by moving when GMEM_MOVEABLE allows it,
    // and then its handle (its pointer) changes.
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
    std::memcpy(fixed, "12345678", 8);
    SetLastError(0);
    // Without GMEM_MOVEABLE the fixed block may not move, so growth to 1 MiB fails and leaves the
    // 8 bytes as they were, while the shrink to 4 succeeds in place.
    EXPECT_EQ(GlobalReAlloc(fixed, 1 << 20, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(GlobalSize(fixed), 8u);
    EXPECT_EQ(GlobalReAlloc(fixed, 4, 0), fixed);
    // The returned handle is used directly as the data pointer: it holds the 4 kept bytes followed
    // by zeros up to 1 MiB.
    HGLOBAL moved = GlobalReAlloc(fixed, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(GlobalSize(moved), SIZE_T{1} << 20);
    EXPECT_EQ(std::memcmp(moved, "1234", 4), 0);
    EXPECT_TRUE(AllZero(static_cast<BYTE*>(moved) + 4, (1 << 20) - 4));
    // The block may or may not have moved; only when it moved must the old pointer be a dead
    // handle with size 0.
    if (moved != fixed) {
        EXPECT_EQ(GlobalSize(fixed), 0u);
    }
    GlobalFree(moved);

    // A locked moveable block moves only with GMEM_MOVEABLE.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    GlobalLock(h);
    // While locked and without GMEM_MOVEABLE, growth fails. With the flag it succeeds, keeps the
    // handle and keeps the lock count at 1.
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, 0), nullptr);
    EXPECT_EQ(GlobalSize(h), 8u);
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE), h);
    EXPECT_EQ(GlobalSize(h), SIZE_T{1} << 20);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    GlobalUnlock(h);
    GlobalFree(h);
}

TEST(GlobalReAlloc, ModifyChangesFlagsOnly)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    // GMEM_MODIFY ignores the size of 1000 and only sets GMEM_DISCARDABLE, which GlobalFlags then
    // reports. A second modify without that flag clears it.
    EXPECT_EQ(GlobalReAlloc(h, 1000, GMEM_MODIFY | GMEM_DISCARDABLE), h);
    EXPECT_EQ(GlobalSize(h), 8u);
    EXPECT_EQ(GlobalFlags(h), GMEM_DISCARDABLE);
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY), h);
    EXPECT_EQ(GlobalFlags(h), 0u);
    GlobalFree(h);

    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 8);
    std::memcpy(fixed, "fixed!!", 8);
    // Making a fixed block moveable gives a new handle and retires the old one. The data stays at
    // the old address, which GlobalLock now returns.
    HGLOBAL moveable = GlobalReAlloc(fixed, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(moveable, nullptr);
    EXPECT_NE(moveable, fixed);
    EXPECT_EQ(GlobalSize(fixed), 0u) << "the old handle is gone";
    void* p = GlobalLock(moveable);
    EXPECT_EQ(p, fixed) << "the data stays where it was";
    EXPECT_STREQ(static_cast<const char*>(p), "fixed!!");
    EXPECT_EQ(GlobalHandle(p), moveable);
    GlobalUnlock(moveable);
    GlobalFree(moveable);
}

TEST(GlobalReAlloc, RefusesSizesAbove4GiBBeforeAllocating)
{
    for (UINT blockFlags : {GMEM_FIXED, GMEM_MOVEABLE}) {
        HGLOBAL h = GlobalAlloc(blockFlags, 16);
        std::memcpy(GlobalLock(h), "keep these bytes", 16);
        GlobalUnlock(h);
        for (SIZE_T size : {SIZE_T{0x100000000}, ~SIZE_T{0}}) {
            SetLastError(0);
            // Both sizes are refused for fixed and moveable blocks alike, and the 16 bytes are
            // checked untouched afterwards.
            EXPECT_EQ(GlobalReAlloc(h, size, GMEM_MOVEABLE | GMEM_ZEROINIT), nullptr);
            EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        }
        EXPECT_EQ(GlobalSize(h), 16u);
        EXPECT_EQ(std::memcmp(GlobalLock(h), "keep these bytes", 16), 0);
        GlobalUnlock(h);
        GlobalFree(h);
    }
}

TEST(GlobalMemory, ThreadsShareTheRegistry)
{
    const SIZE_T live = GlobalLiveBlockCount();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each of 8 threads runs 500 rounds alternating GHND and GPTR. It tags byte 0 with its
        // thread number and checks that the tag survives growth to 64 + i bytes, counting failures
        // in an atomic that the main thread reads after the joins.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                const UINT flags = (i % 2) ? GHND : GPTR;
                HGLOBAL h = GlobalAlloc(flags, 16);
                auto* p = static_cast<BYTE*>(GlobalLock(h));
                if (!p) {
                    ++failures;
                    continue;
                }
                p[0] = static_cast<BYTE>(t);
                GlobalUnlock(h);
                HGLOBAL g = GlobalReAlloc(h, 64 + i, GMEM_MOVEABLE | GMEM_ZEROINIT);
                if (!g || GlobalSize(g) != SIZE_T(64 + i) || static_cast<BYTE*>(GlobalLock(g))[0] != t) ++failures;
                GlobalUnlock(g);
                if (GlobalFree(g) != nullptr) ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Every block is freed by the end, so the live count returns to where it started.
    EXPECT_EQ(GlobalLiveBlockCount(), live);
}

} // namespace
