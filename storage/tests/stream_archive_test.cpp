// Stream and buffered-stream archives.
#include "storage/stream_archive.h"

#include <gtest/gtest.h>

#include "storage_test_util.h"

using storage_test::Contents;
using storage_test::LimitedStream;
using storage_test::MemoryStream;
using storage_test::NewLimitedStream;

namespace {

// Runs f and returns the code of any CArchiveBaseException it throws, or S_OK if none is thrown;
// other exceptions pass through.
HRESULT CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CArchiveBaseException& e) {
        return e.GetCode();
    }
    return S_OK;
}

TEST(StreamArchive, CarrierOperations)
{
    auto s = MemoryStream("0123456789");
    CStreamArchive ar(CArchiveBase::load, s.Get());
    EXPECT_EQ(ar.GetLength(), 10u);
    EXPECT_EQ(ar.Seek(8), 8u);
    EXPECT_EQ(ar.GetPosition(), 8u);
    char buf[4];
    // Two bytes before the end, four asked: a short read is an error here.
    EXPECT_EQ(CodeOf([&] { ar.ReadBytes(buf, 4); }), STG_E_DOCFILECORRUPT);
    ar.Seek(0);
    EXPECT_EQ(ar.ReadBytes(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    // The stream is cut to three bytes through the archive.
    ar.SetLength(3);
    EXPECT_EQ(ar.GetLength(), 3u);

    // The clone shares the stream and its position.
    auto clone = ar.Clone();
    EXPECT_EQ(clone->GetMode(), CArchiveBase::load);
    clone->Seek(1);
    EXPECT_EQ(ar.GetPosition(), 1u);
}

TEST(StreamArchive, WriteFailuresAndMissingStream)
{
    auto limited = NewLimitedStream();
    // With room for three bytes, a four-byte int write is expected to come up short and give
    // STG_E_WRITEFAULT.
    limited->room = 3;
    CStreamArchive ar(CArchiveBase::store, limited.Get());
    EXPECT_EQ(CodeOf([&] { ar.Write(int{1}); }), STG_E_WRITEFAULT);
    // A code the stream itself fails with is expected back unchanged, not replaced by
    // STG_E_WRITEFAULT.
    limited->failWith = STG_E_MEDIUMFULL;
    EXPECT_EQ(CodeOf([&] { ar.Write(int{1}); }), STG_E_MEDIUMFULL);

    // With no stream every call is expected to throw E_POINTER.
    CStreamArchive none(CArchiveBase::store);
    EXPECT_EQ(CodeOf([&] { none.Write(int{1}); }), E_POINTER);
    EXPECT_EQ(CodeOf([&] { none.GetLength(); }), E_POINTER);
    // Setting the same stream twice and then clearing it must not fail.
    none.SetStream(limited.Get());
    none.SetStream(limited.Get());
    none.SetStream(nullptr);
    EXPECT_EQ(none.GetStream(), nullptr);
}

TEST(BufferedStreamArchive, GathersWritesAndWritesThemOnce)
{
    auto s = NewLimitedStream();
    {
        CBufferedStreamArchive ar(s.Get());
        EXPECT_TRUE(ar.IsStoring());
        ar.Write("0123456789", 10);
        // Position and length already count the ten buffered bytes, though the stream has seen no
        // write.
        EXPECT_EQ(ar.GetPosition(), 10u);
        EXPECT_EQ(ar.GetLength(), 10u);
        EXPECT_EQ(s->writes, 0);
        // The flush sends all ten bytes in a single stream write.
        ar.FlushBuffer();
        EXPECT_EQ(s->writes, 1);
        ar.Write("ab", 2);
    }  // the destructor writes the rest
    EXPECT_EQ(std::string(s->data.begin(), s->data.end()), "0123456789ab");
    // One write from FlushBuffer and one from the destructor.
    EXPECT_EQ(s->writes, 2);
}

TEST(BufferedStreamArchive, LargeWriteReplacesTheBuffer)
{
    auto s = NewLimitedStream();
    CBufferedStreamArchive ar(s.Get());
    EXPECT_EQ(ar.GetCapacity(), 65536u);
    ar.Write("x", 1);
    const std::string big(100000, 'b');
    // The 100000 bytes do not fit the 65536-byte buffer; the waiting byte is flushed and a buffer
    // of twice the piece, 200000, is made. The position is 1 + 100000 = 100001.
    ar.Write(big.data(), static_cast<DWORD>(big.size()));
    // What was waiting goes out first; the big piece waits in a new buffer.
    EXPECT_EQ(s->data.size(), 1u);
    EXPECT_EQ(ar.GetCapacity(), 200000u);
    EXPECT_EQ(ar.GetCount(), 100000u);
    EXPECT_EQ(ar.GetPosition(), 100001u);
    // The second piece fills the 200000 bytes exactly, so the buffer is not replaced.
    ar.Write(big.data(), static_cast<DWORD>(big.size()));
    EXPECT_EQ(ar.GetCapacity(), 200000u);
    ar.Finish();
    // 1 + 100000 + 100000 bytes in the stream after Finish.
    EXPECT_EQ(s->data.size(), 200001u);

    // A fresh archive given 100000 bytes at once writes nothing yet.
    auto t = NewLimitedStream();
    CBufferedStreamArchive fresh(t.Get());
    fresh.Write(big.data(), static_cast<DWORD>(big.size()));
    EXPECT_EQ(t->writes, 0);
    EXPECT_EQ(fresh.GetCapacity(), 200000u);
}

TEST(BufferedStreamArchive, SeekAndLengthWriteOutFirst)
{
    auto s = NewLimitedStream();
    CBufferedStreamArchive ar(s.Get());
    ar.Write("abcdef", 6);
    // Seek flushes all six bytes first; "XY" then waits in the buffer at positions 2 and 3.
    EXPECT_EQ(ar.Seek(2), 2u);
    EXPECT_EQ(s->data.size(), 6u);
    ar.Write("XY", 2);
    EXPECT_EQ(ar.GetPosition(), 4u);
    EXPECT_EQ(ar.GetLength(), 6u);
    // SetLength flushes "XY" and then cuts to five bytes.
    ar.SetLength(5);
    EXPECT_EQ(std::string(s->data.begin(), s->data.end()), "abXYe");
    EXPECT_EQ(ar.GetCount(), 0u);
}

TEST(BufferedStreamArchive, FinishReportsWhatTheDestructorCannot)
{
    auto s = NewLimitedStream();
    s->failWith = STG_E_MEDIUMFULL;
    {
        CBufferedStreamArchive ar(s.Get());
        ar.Write("data", 4);
        // Finish throws the stream's code; "more" then waits for the destructor.
        EXPECT_EQ(CodeOf([&] { ar.Finish(); }), STG_E_MEDIUMFULL);
        ar.Write("more", 4);
    }  // a failing write in the destructor is swallowed
    // Two write attempts: one from Finish, one from the destructor.
    EXPECT_EQ(s->writes, 2);
}

TEST(BufferedStreamArchive, CopiesNeverWriteTheSourcesBytes)
{
    auto s = NewLimitedStream();
    {
        CBufferedStreamArchive ar(s.Get());
        ar.Write("abc", 3);
        // The clone gets the same capacity but an empty buffer, so "abc" is written once, by the
        // source.
        auto clone = ar.Clone();
        auto* copy = dynamic_cast<CBufferedStreamArchive*>(clone.get());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->GetCapacity(), ar.GetCapacity());
        EXPECT_EQ(copy->GetCount(), 0u);
    }
    EXPECT_EQ(std::string(s->data.begin(), s->data.end()), "abc");
}

TEST(BufferedStreamArchive, LoadModeWorksOnItsOwnBuffer)
{
    CBufferedStreamArchive ar(CArchiveBase::load);
    // In load mode with no stream there is no buffer until a write.
    EXPECT_EQ(ar.GetCapacity(), 0u);
    ar.Write("hello", 5);  // a buffer of 10 bytes holding them
    EXPECT_EQ(ar.GetCapacity(), 10u);
    // Length is the buffer's capacity, not the five bytes written.
    EXPECT_EQ(ar.GetLength(), 10u);
    ar.SetLength(0);  // nothing in load mode
    EXPECT_EQ(ar.GetLength(), 10u);
    ar.Seek(0);
    char buf[16] = {};
    // Only the ten bytes of the buffer can be read.
    EXPECT_EQ(ar.ReadBytes(buf, 16), 10u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(ar.GetPosition(), 10u);
    auto clone = ar.Clone();
    clone->Seek(1);
    // The clone reads the same bytes from its own position.
    EXPECT_EQ(clone->ReadBytes(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "ello");
    ar.Seek(1000);  // past the buffer: nothing left, nothing overrun
    EXPECT_EQ(ar.ReadBytes(buf, 4), 0u);
    EXPECT_EQ(CodeOf([&] {
                  int v;
                  // A four-byte read with nothing left counts as corrupt data.
                  ar.Read(v);
              }),
              STG_E_DOCFILECORRUPT);
}

} // namespace
