/*
 * Tests of streams and lock bytes over global memory blocks, checked against hand-worked sizes,
 * positions and bytes. Helpers wrap stream creation, the current position, the Stat size, a full
 * read from the start, a block's raw bytes through GlobalLock, and a checked write. The MemStream
 * fixture records GlobalLiveBlockCount at SetUp and compares it at TearDown, so every test also
 * proves that delete-on-release frees the blocks it owns and leaves the rest alone. The tests
 * cover seeking, reads and writes at and past the end, SetSize, the 4 GiB limit, clones sharing
 * one block, moving blocks, CopyTo including overlaps, and threads; LockBytes reuses the fixture
 * for the ILockBytes side.
 */
#include "platform/com/taskmem.h"
#include "platform/mem/hglobal_stream.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto U = &ToULargeInteger;
constexpr auto L = &ToLargeInteger;

// A null block makes the stream allocate its own, and del TRUE frees the block when the last
// stream on it is released. A creation failure is reported without stopping the test.
ComPtr<IStream> NewStream(HGLOBAL h = nullptr, BOOL del = TRUE)
{
    ComPtr<IStream> s;
    EXPECT_EQ(CreateStreamOnHGlobal(h, del, &s), S_OK);
    return s;
}

// A zero move from STREAM_SEEK_CUR reports the position without changing it.
ULONGLONG Position(IStream* s)
{
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(L(0), STREAM_SEEK_CUR, &pos), S_OK);
    return pos.QuadPart;
}

ULONGLONG StatSize(IStream* s)
{
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    return st.cbSize.QuadPart;
}

// Seeks to 0 first and reads exactly the Stat size, expecting all of it, so the stream's position
// is left at its end afterwards.
std::string ReadAll(IStream* s)
{
    EXPECT_EQ(s->Seek(L(0), STREAM_SEEK_SET, nullptr), S_OK);
    std::string out(static_cast<std::size_t>(StatSize(s)), '\0');
    ULONG got = 0;
    EXPECT_EQ(s->Read(out.data(), static_cast<ULONG>(out.size()), &got), S_OK);
    EXPECT_EQ(got, out.size());
    return out;
}

// Reads through GlobalLock rather than a stream, so it sees the block itself whatever any stream's
// position is.
std::string BlockBytes(HGLOBAL h)
{
    const auto* p = static_cast<const char*>(GlobalLock(h));
    std::string out(p, GlobalSize(h));
    GlobalUnlock(h);
    return out;
}

// ASSERT inside a void helper only returns from the helper; the calling test goes on.
void Write(IStream* s, const std::string& text)
{
    ULONG put = 0;
    ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), &put), S_OK);
    ASSERT_EQ(put, text.size());
}

// Each test checks that it left no block behind.
class MemStream : public ::testing::Test {
protected:
    // The count is taken before the test body runs, so every block the test makes must be freed by
    // its end.
    void SetUp() override { live_ = GlobalLiveBlockCount(); }
    void TearDown() override { EXPECT_EQ(GlobalLiveBlockCount(), live_) << "a global block leaked"; }

private:
    SIZE_T live_ = 0;
};

TEST_F(MemStream, NewStreamStartsEmptyAndGrowsItsBlock)
{
    auto s = NewStream();
    HGLOBAL h = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s.Get(), &h), S_OK);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalSize(h), 0u);
    EXPECT_NE(GlobalFlags(h), GMEM_INVALID_HANDLE);

    Write(s.Get(), "hello");
    // The block grows to exactly 5 bytes, not a rounded-up size, so GlobalSize equals the stream
    // size.
    EXPECT_EQ(GlobalSize(h), 5u) << "the block is exactly as large as the stream";
    HGLOBAL again = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s.Get(), &again), S_OK);
    EXPECT_EQ(again, h) << "a moveable block keeps its handle";
    EXPECT_EQ(BlockBytes(h), "hello");

    STATSTG st{};
    // pwcsName is preset to a nonzero value so the check below proves Stat wrote null, because the
    // stream has no name.
    st.pwcsName = reinterpret_cast<LPOLESTR>(1);
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.cbSize.QuadPart, 5u);
    EXPECT_EQ(st.pwcsName, nullptr);
    CoTaskMemFree(st.pwcsName);
}

TEST_F(MemStream, ExistingBlockGivesTheStreamItsSize)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 6);
    std::memcpy(GlobalLock(h), "abcdef", 6);
    GlobalUnlock(h);
    {
        // FALSE leaves ownership with the caller, so the block is freed here after the stream's
        // scope ends.
        auto s = NewStream(h, FALSE);
        EXPECT_EQ(StatSize(s.Get()), 6u);
        EXPECT_EQ(Position(s.Get()), 0u);
        EXPECT_EQ(ReadAll(s.Get()), "abcdef");
        Write(s.Get(), "XY");
    }
    // ReadAll left the position at 6, so the write of XY grows the caller's block to 8 bytes.
    EXPECT_EQ(BlockBytes(h), "abcdefXY") << "without delete-on-release the block outlives the stream";
    EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST_F(MemStream, SeekTable)
{
    struct Case {
        const char* name;
        ULONGLONG start;
        LONGLONG move;
        DWORD origin;
        HRESULT hr;
        ULONGLONG position; // afterwards
    };
    // Each row first seeks to start with SET and then makes its move. A failing row lists start as
    // its position because a failed Seek must not move the stream. The stream holds 10 bytes, so
    // the END rows count from 10.
    const Case cases[] = {
        {"set", 7, 3, STREAM_SEEK_SET, S_OK, 3},
        {"set past end", 0, 100, STREAM_SEEK_SET, S_OK, 100},
        {"set negative", 4, -1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 4},
        {"cur forward", 4, 2, STREAM_SEEK_CUR, S_OK, 6},
        {"cur back to start", 4, -4, STREAM_SEEK_CUR, S_OK, 0},
        {"cur before start", 4, -5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {"end", 0, 0, STREAM_SEEK_END, S_OK, 10},
        {"end back", 0, -10, STREAM_SEEK_END, S_OK, 0},
        {"end before start", 0, -11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 0},
        {"end past end", 0, 5, STREAM_SEEK_END, S_OK, 15},
        {"largest position", 0, 0xFFFFFFFF, STREAM_SEEK_SET, S_OK, 0xFFFFFFFF},
        {"beyond 4 GiB", 0, 0x100000000, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 0},
        {"cur beyond 4 GiB", 0xFFFFFFFF, 1, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 0xFFFFFFFF},
        {"huge move", 5, 0x7FFFFFFFFFFFFFFF, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 5},
        {"most negative move", 5, INT64_MIN, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 5},
        {"bad origin", 2, 0, 3, STG_E_INVALIDFUNCTION, 2},
    };
    auto s = NewStream();
    Write(s.Get(), "0123456789");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(s->Seek(L(static_cast<LONGLONG>(c.start)), STREAM_SEEK_SET, nullptr), S_OK);
        // pos is preset and compared only on success, since a failing Seek is not checked for what
        // it writes there.
        ULARGE_INTEGER pos = U(12345);
        EXPECT_EQ(s->Seek(L(c.move), c.origin, &pos), c.hr);
        if (c.hr == S_OK) {
            EXPECT_EQ(pos.QuadPart, c.position);
        }
        EXPECT_EQ(Position(s.Get()), c.position);
    }
    // Even the seeks to 100 and to 0xFFFFFFFF leave the size at 10.
    EXPECT_EQ(StatSize(s.Get()), 10u) << "seeking never changes the size";
}

TEST_F(MemStream, ReadAndWriteAroundTheEnd)
{
    auto s = NewStream();
    Write(s.Get(), "abc");
    char buf[8] = {};
    ULONG got = 99;

    // A read at or past the end gives what there is, and succeeds.
    s->Seek(L(1), STREAM_SEEK_SET, nullptr);
    // From position 1 of abc, an 8-byte read gives the 2 bytes left and moves to the end. The next
    // read gives 0 bytes and still returns S_OK.
    EXPECT_EQ(s->Read(buf, 8, &got), S_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "bc");
    EXPECT_EQ(s->Read(buf, 8, &got), S_OK);
    EXPECT_EQ(got, 0u);
    s->Seek(L(50), STREAM_SEEK_SET, nullptr);
    // A null count pointer is accepted, and a read past the end leaves the position at 50.
    EXPECT_EQ(s->Read(buf, 8, nullptr), S_OK);
    EXPECT_EQ(Position(s.Get()), 50u);

    // A write past the end fills the gap with zeros.
    s->Seek(L(6), STREAM_SEEK_SET, nullptr);
    // Writing Z at 6 in a 3-byte stream makes it 7 bytes, with positions 3 to 5 zero.
    Write(s.Get(), "Z");
    EXPECT_EQ(ReadAll(s.Get()), std::string("abc\0\0\0Z", 7));

    // An empty write grows nothing.
    s->Seek(L(100), STREAM_SEEK_SET, nullptr);
    // The buffer is not null but the count is 0, so position 100 does not extend the stream.
    EXPECT_EQ(s->Write("x", 0, nullptr), S_OK);
    EXPECT_EQ(StatSize(s.Get()), 7u);

    // Null buffers are refused even for a 1-byte request.
    EXPECT_EQ(s->Read(nullptr, 1, &got), STG_E_INVALIDPOINTER);
    EXPECT_EQ(s->Write(nullptr, 1, &got), STG_E_INVALIDPOINTER);
}

TEST_F(MemStream, SetSizeKeepsPositionAndZeroFills)
{
    auto s = NewStream();
    Write(s.Get(), "abcdef");
    // Shrinking to 2 keeps the position at 6, past the new end. Regrowing to 4 fills bytes 2 and 3
    // with zeros rather than the old c and d.
    EXPECT_EQ(s->SetSize(U(2)), S_OK);
    EXPECT_EQ(Position(s.Get()), 6u);
    EXPECT_EQ(s->SetSize(U(4)), S_OK);
    EXPECT_EQ(ReadAll(s.Get()), std::string("ab\0\0", 4));
    HGLOBAL h = nullptr;
    GetHGlobalFromStream(s.Get(), &h);
    // The block follows the stream size exactly after SetSize too.
    EXPECT_EQ(GlobalSize(h), 4u);
    EXPECT_EQ(s->SetSize(U(0)), S_OK);
    EXPECT_EQ(StatSize(s.Get()), 0u);
}

TEST_F(MemStream, SizesAbove4GiBAreRefusedBeforeAllocating)
{
    auto s = NewStream();
    Write(s.Get(), "data");
    struct Case {
        ULONGLONG position;
        ULONG count;
    };
    // Each write would end past 4 GiB - 1; none may wrap into a small one.
    for (const Case& c : {Case{0xFFFFFFFF, 1u << 20}, Case{0xFFFFFFFE, 2}, Case{1, 0xFFFFFFFF}}) {
        // The cases are 0xFFFFFFFF plus 1 MiB, 0xFFFFFFFE plus 2, and 1 plus 0xFFFFFFFF. In 32
        // bits the last two sums would wrap to 0.
        SCOPED_TRACE(c.position);
        ASSERT_EQ(s->Seek(L(static_cast<LONGLONG>(c.position)), STREAM_SEEK_SET, nullptr), S_OK);
        // The buffer is never read: the refusal comes first.
        ULONG put = 99;
        static const char dummy[1] = {0};
        EXPECT_EQ(s->Write(dummy, c.count, &put), STG_E_MEDIUMFULL);
        // On refusal the written count is set to 0, not left at 99.
        EXPECT_EQ(put, 0u);
    }
    // Sizes of 4 GiB and above fail with STG_E_MEDIUMFULL, and the stream keeps its 4 bytes.
    EXPECT_EQ(s->SetSize(U(0x100000000)), STG_E_MEDIUMFULL);
    EXPECT_EQ(s->SetSize(U(~0ull)), STG_E_MEDIUMFULL);
    EXPECT_EQ(ReadAll(s.Get()), "data");
}

TEST_F(MemStream, CloneSharesBytesButNotPosition)
{
    auto s = NewStream();
    Write(s.Get(), "shared");
    ComPtr<IStream> c;
    ASSERT_EQ(s->Clone(&c), S_OK);
    EXPECT_EQ(Position(c.Get()), 6u) << "a clone starts where its origin stands";
    c->Seek(L(0), STREAM_SEEK_SET, nullptr);
    Write(c.Get(), "SH");
    // The clone's write at 0 moved only its own position. The origin still stands at 6, so its
    // write of ! appends, and both streams see SHared!.
    EXPECT_EQ(Position(s.Get()), 6u);
    Write(s.Get(), "!");
    EXPECT_EQ(ReadAll(c.Get()), "SHared!");
    HGLOBAL a = nullptr, b = nullptr;
    GetHGlobalFromStream(s.Get(), &a);
    GetHGlobalFromStream(c.Get(), &b);
    // Both streams report the same handle because they share one block.
    EXPECT_EQ(a, b);
}

TEST_F(MemStream, DeleteOnReleaseWaitsForTheLastClone)
{
    auto s = NewStream(nullptr, TRUE);
    Write(s.Get(), "first");
    HGLOBAL h = nullptr;
    GetHGlobalFromStream(s.Get(), &h);
    ComPtr<IStream> c1, c2;
    ASSERT_EQ(s->Clone(&c1), S_OK);
    ASSERT_EQ(c1->Clone(&c2), S_OK);
    // Releasing the origin leaves two clones holding the block; with delete-on-release it is freed
    // only when c2, the last of them, goes.
    s.Reset();
    EXPECT_EQ(GlobalSize(h), 5u) << "clones keep the block alive";
    c2->Seek(L(0), STREAM_SEEK_END, nullptr);
    // The moveable block keeps its handle through the 100000-byte growth, so h is still the block
    // that the final flag check looks at.
    Write(c2.Get(), std::string(100000, 'x'));
    c1.Reset();
    EXPECT_EQ(StatSize(c2.Get()), 100005u);
    c2.Reset();
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE) << "freed with the last one";
}

TEST_F(MemStream, FixedBlockMovesAndTheStreamFollows)
{
    // A fixed block's handle is its pointer, so growing it by 64 KiB can give it a new handle.
    // GetHGlobalFromStream must report the current one, whose size is 3 + 65536.
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 3);
    std::memcpy(fixed, "abc", 3);
    auto s = NewStream(fixed, TRUE);
    s->Seek(L(0), STREAM_SEEK_END, nullptr);
    Write(s.Get(), std::string(1 << 16, 'y'));
    HGLOBAL now = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(s.Get(), &now), S_OK);
    EXPECT_EQ(GlobalSize(now), 3u + (1 << 16));
    EXPECT_EQ(BlockBytes(now).substr(0, 4), "abcy");
    // The fixture checks that the moved block is freed with the stream.
}

TEST_F(MemStream, BlockFreedUnderTheStreamGivesErrors)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
    auto s = NewStream(h, FALSE);
    // Freeing the block under a stream that does not own it makes every call below fail with
    // STG_E_INVALIDHANDLE, and Read sets its count to 0.
    GlobalFree(h);
    char buf[4];
    ULONG got = 7;
    EXPECT_EQ(s->Read(buf, 4, &got), STG_E_INVALIDHANDLE);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s->Write("abcd", 4, nullptr), STG_E_INVALIDHANDLE);
    EXPECT_EQ(s->SetSize(U(1)), STG_E_INVALIDHANDLE);
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), STG_E_INVALIDHANDLE);
}

TEST_F(MemStream, CopyToTable)
{
    struct Case {
        const char* name;
        ULONGLONG from;
        ULONGLONG count;
        ULONGLONG moved; // read and written
    };
    // The source is 0123456789 and the target already holds dst: with its position at 4, so each
    // copy appends the moved bytes there. For example, rest starts at 7 and asks for 100 but moves
    // only 3. A start past the end moves nothing and still succeeds.
    const Case cases[] = {
        {"all", 0, ~0ull, 10}, {"part", 2, 3, 3},           {"rest", 7, 100, 3},
        {"nothing", 4, 0, 0},  {"from past end", 20, 5, 0},
    };
    const std::string text = "0123456789";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = NewStream();
        Write(src.Get(), text);
        auto dst = NewStream();
        Write(dst.Get(), "dst:");
        src->Seek(L(static_cast<LONGLONG>(c.from)), STREAM_SEEK_SET, nullptr);
        ULARGE_INTEGER read = U(99), written = U(99);
        EXPECT_EQ(src->CopyTo(dst.Get(), U(c.count), &read, &written), S_OK);
        EXPECT_EQ(read.QuadPart, c.moved);
        EXPECT_EQ(written.QuadPart, c.moved);
        EXPECT_EQ(Position(src.Get()), c.from + c.moved);
        EXPECT_EQ(Position(dst.Get()), 4 + c.moved);
        // substr throws for a start beyond the string's size, so the past-end row appends an empty
        // string instead.
        const std::string expected = "dst:" + (c.from < text.size() ? text.substr(c.from, c.moved) : "");
        EXPECT_EQ(ReadAll(dst.Get()), expected);
    }
    auto s = NewStream();
    // A null target is refused with STG_E_INVALIDPOINTER.
    EXPECT_EQ(s->CopyTo(nullptr, U(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(MemStream, CopyToCloneOverlappingBehavesAsReadThenWrite)
{
    // Larger than one copy piece, so that a piecewise copy would smear.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    // s at 0 copies onto its clone at 2, so each byte is written two places after where it is
    // read. Read-then-write gives the first 2 bytes followed by all 200000, 200002 in total.
    auto s = NewStream();
    Write(s.Get(), big);
    ComPtr<IStream> c;
    ASSERT_EQ(s->Clone(&c), S_OK);
    s->Seek(L(0), STREAM_SEEK_SET, nullptr);
    c->Seek(L(2), STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER written{};
    EXPECT_EQ(s->CopyTo(c.Get(), U(~0ull), nullptr, &written), S_OK);
    EXPECT_EQ(written.QuadPart, big.size());
    EXPECT_TRUE(ReadAll(s.Get()) == big.substr(0, 2) + big);
}

TEST_F(MemStream, CommitRevertLocksAndInterfaces)
{
    auto s = NewStream();
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(s->Revert(), S_OK);
    // Region locks are not supported: both calls fail and Stat reports no lock types.
    EXPECT_EQ(s->LockRegion(U(0), U(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->UnlockRegion(U(0), U(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    STATSTG st{};
    EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.grfLocksSupported, 0u);
    EXPECT_EQ(s->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);

    ComPtr<ISequentialStream> seq;
    // The stream answers for ISequentialStream but not ILockBytes, and the failed As leaves the
    // pointer null.
    EXPECT_EQ(s.As(std::addressof(seq)), S_OK);
    ComPtr<ILockBytes> lb;
    EXPECT_EQ(s.As(std::addressof(lb)), E_NOINTERFACE);
    EXPECT_EQ(lb, nullptr);
}

TEST_F(MemStream, CreationArguments)
{
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
    ComPtr<IStream> s;
    // A handle that names no block is refused with E_HANDLE, and the out pointer stays null.
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x4321), TRUE, &s), E_HANDLE);
    EXPECT_EQ(s, nullptr);
    HGLOBAL h = reinterpret_cast<HGLOBAL>(1);
    // On a null stream the out handle is cleared to null, not left at 1.
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &h), E_INVALIDARG);
    EXPECT_EQ(h, nullptr);

    // A lock bytes object is not a stream and the other way round.
    ComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb), S_OK);
    auto stream = NewStream();
    // Null objects and null out pointers are refused with E_INVALIDARG by the getters and by lock
    // bytes creation.
    EXPECT_EQ(GetHGlobalFromILockBytes(nullptr, &h), E_INVALIDARG);
    EXPECT_EQ(GetHGlobalFromStream(stream.Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

TEST_F(MemStream, ConcurrentClonesWriteTheirOwnRegions)
{
    auto s = NewStream();
    constexpr int kThreads = 4;
    constexpr int kRecords = 2000;
    std::vector<ComPtr<IStream>> clones(kThreads);
    for (auto& c : clones)
        ASSERT_EQ(s->Clone(&c), S_OK);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRecords; ++i) {
                // Record i of thread t sits at (i*4 + t)*4, so the threads interleave 4-byte
                // records and no two of them write the same bytes. The final size is 4*2000*4 =
                // 32000.
                const ULONGLONG at = (static_cast<ULONGLONG>(i) * kThreads + t) * 4;
                clones[t]->Seek(L(static_cast<LONGLONG>(at)), STREAM_SEEK_SET, nullptr);
                // Byte 2 holds i masked to 7 bits, and the check below compares it the same way.
                const char rec[4] = {'r', static_cast<char>('0' + t), static_cast<char>(i & 0x7F), '.'};
                clones[t]->Write(rec, 4, nullptr);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    const std::string all = ReadAll(s.Get());
    // ASSERT stops at the first bad record instead of reporting thousands.
    ASSERT_EQ(all.size(), std::size_t{kThreads * kRecords * 4});
    for (int i = 0; i < kRecords; ++i)
        for (int t = 0; t < kThreads; ++t) {
            const std::size_t at = (static_cast<std::size_t>(i) * kThreads + t) * 4;
            ASSERT_EQ(all[at + 1], '0' + t);
            ASSERT_EQ(all[at + 2], static_cast<char>(i & 0x7F));
        }
}

// A fixed block gets a new handle each time it moves; clones on other threads
// must never act on the handle it had before.
TEST_F(MemStream, ClonesOnOtherThreadsFollowAMovingFixedBlock)
{
    // The stream owns this 0-byte fixed block, so the fixture also proves that whichever block it
    // ends on is freed.
    HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 0);
    auto s = NewStream(fixed, TRUE);
    constexpr int kReaders = 3;
    constexpr int kRounds = 3000;
    std::vector<ComPtr<IStream>> readers(kReaders);
    for (auto& c : readers)
        ASSERT_EQ(s->Clone(&c), S_OK);
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t) {
        threads.emplace_back([&, t] {
            char buf[16];
            // Readers loop until done and count only a Stat or Read that fails; any size or byte
            // count they see is accepted.
            while (!done.load()) {
                STATSTG st{};
                ULONG got = 0;
                if (readers[t]->Stat(&st, STATFLAG_NONAME) != S_OK) ++failures;
                readers[t]->Seek(L(0), STREAM_SEEK_SET, nullptr);
                if (readers[t]->Read(buf, sizeof buf, &got) != S_OK) ++failures;
            }
        });
    }
    // Growing from nothing and shrinking back moves the block each round.
    for (int i = 0; i < kRounds && failures.load() == 0; ++i) {
        // The loop also ends as soon as a reader has counted a failure.
        EXPECT_EQ(s->SetSize(U(1 << 16)), S_OK);
        EXPECT_EQ(s->SetSize(U(0)), S_OK);
    }
    done = true;
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0) << "a clone used the block's old handle";
}

// The same leak check applies to the lock bytes tests.
class LockBytes : public MemStream {};

TEST_F(LockBytes, ReadAndWriteAtOffsetsPastTheEnd)
{
    ComPtr<ILockBytes> lb;
    // FALSE means releasing lb leaves the block alive, which the reopening below relies on.
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, FALSE, &lb), S_OK);
    HGLOBAL h = nullptr;
    ASSERT_EQ(GetHGlobalFromILockBytes(lb.Get(), &h), S_OK);

    ULONG n = 99;
    // Writing 4 bytes at 1024 grows the block to 1028 with zeros before them. The later write at 0
    // lands inside and leaves the size as it was.
    EXPECT_EQ(lb->WriteAt(U(1024), "tail", 4, &n), S_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(GlobalSize(h), 1028u);
    EXPECT_EQ(lb->WriteAt(U(0), "head", 4, &n), S_OK);
    EXPECT_EQ(GlobalSize(h), 1028u);

    char buf[16] = {};
    // From 1022 only 6 bytes remain: two gap zeros and tail. Reads at the end or at the largest
    // offset give 0 bytes and still succeed.
    EXPECT_EQ(lb->ReadAt(U(1022), buf, 16, &n), S_OK);
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(std::string(buf, 6), std::string("\0\0tail", 6));
    EXPECT_EQ(lb->ReadAt(U(1028), buf, 16, &n), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(lb->ReadAt(U(~0ull), buf, 16, &n), S_OK);
    EXPECT_EQ(n, 0u);

    STATSTG st{};
    ASSERT_EQ(lb->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.type, STGTY_LOCKBYTES);
    EXPECT_EQ(st.cbSize.QuadPart, 1028u);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.grfLocksSupported, 0u);
    EXPECT_EQ(lb->Flush(), S_OK);
    EXPECT_EQ(lb->LockRegion(U(0), U(1), LOCK_EXCLUSIVE), STG_E_INVALIDFUNCTION);

    // SetSize through the lock bytes shrinks the block itself to 512.
    EXPECT_EQ(lb->SetSize(U(512)), S_OK);
    EXPECT_EQ(GlobalSize(h), 512u);
    lb.Reset();
    // Released without delete-on-release: the block is the caller's now,
    // and new lock bytes on it see the same bytes (the clipboard's paste path).
    ASSERT_EQ(GlobalSize(h), 512u);
    // TRUE this time, so releasing these lock bytes frees the block and its flags then show an
    // invalid handle.
    ASSERT_EQ(CreateILockBytesOnHGlobal(h, TRUE, &lb), S_OK);
    EXPECT_EQ(lb->ReadAt(U(0), buf, 4, &n), S_OK);
    EXPECT_EQ(std::string(buf, 4), "head");
    lb.Reset();
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
}

TEST_F(LockBytes, OffsetsNearTheLimitNeverWrap)
{
    ComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb), S_OK);
    ASSERT_EQ(lb->WriteAt(U(0), "keep", 4, nullptr), S_OK);
    struct Case {
        ULONGLONG offset;
        ULONG count;
    };
    static const char dummy[1] = {0};
    // Offsets run from just under 4 GiB to the largest 64-bit values, plus a count of 4 GiB - 1
    // from offset 1, and every case ends past the limit. ~0ull - 0x0F plus 0x20 would wrap in 64
    // bits to 0x10.
    for (const Case& c :
         {Case{0xFFFFFFFF, 2}, Case{0x100000000, 1}, Case{~0ull, 1}, Case{~0ull - 0x0F, 0x20}, Case{1, 0xFFFFFFFF}}) {
        SCOPED_TRACE(c.offset);
        ULONG n = 99;
        EXPECT_EQ(lb->WriteAt(U(c.offset), dummy, c.count, &n), STG_E_MEDIUMFULL);
        EXPECT_EQ(n, 0u);
    }
    EXPECT_EQ(lb->SetSize(U(0x100000000)), STG_E_MEDIUMFULL);
    STATSTG st{};
    lb->Stat(&st, STATFLAG_NONAME);
    // After all the refusals the size is still 4 and keep is intact.
    EXPECT_EQ(st.cbSize.QuadPart, 4u);
    char buf[4];
    lb->ReadAt(U(0), buf, 4, nullptr);
    EXPECT_EQ(std::string(buf, 4), "keep");
}

TEST_F(LockBytes, StreamAndLockBytesOnOneBlock)
{
    // The ciphered lock bytes put a stream over their block to write it out.
    ComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, &lb), S_OK);
    std::string sector(512, 'S');
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(lb->WriteAt(U(512ull * i), sector.data(), 512, nullptr), S_OK);
    HGLOBAL h = nullptr;
    GetHGlobalFromILockBytes(lb.Get(), &h);
    // The stream is made over the lock bytes' block without ownership, so only lb frees it, and
    // the stream sees all 1536 bytes.
    auto s = NewStream(h, FALSE);
    EXPECT_EQ(StatSize(s.Get()), 1536u);
    EXPECT_TRUE(ReadAll(s.Get()) == std::string(1536, 'S'));
    EXPECT_EQ(GetHGlobalFromILockBytes(lb.Get(), &h), S_OK);
    ComPtr<IUnknown> unk;
    EXPECT_EQ(lb.As(std::addressof(unk)), S_OK);
    ComPtr<IStream> notStream;
    // Lock bytes answer for IUnknown but not for IStream.
    EXPECT_EQ(lb.As(std::addressof(notStream)), E_NOINTERFACE);
}

} // namespace
