// Global storage: the block between byte arrays, files, streams and
// compound files, and its CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "platform/com/oleauto.h"
#include "platform/mem/global.h"
#include "platform/stg/stg.h"
#include "storage/global_storage.h"
#include "storage/tests/storage_test_util.h"

namespace {

using storage_test::TempDir;

// Builds a one-dimensional VT_UI1 array with lower bound 0 holding the bytes. An empty string
// gives an array of length zero. The caller frees it with VariantClear.
VARIANT ByteVariant(const std::string& bytes)
{
    VARIANT v{};
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(v.parray);
    return v;
}

// Copies out the held block. An empty block is neither locked nor unlocked.
std::string BlockBytes(CGlobalStorage& g)
{
    std::string out(g.GetSize(), '\0');
    if (!out.empty()) {
        std::memcpy(out.data(), g.Lock(), out.size());
        g.Unlock();
    }
    return out;
}

TEST(GlobalStorage, ByteArraysRoundTripAndBadVariantsKeepTheBlock)
{
    CGlobalStorage g;
    VARIANT in = ByteVariant(std::string("\x01\x02\x00\xff", 4));
    ASSERT_EQ(g.FromVariant(&in), S_OK);
    EXPECT_EQ(BlockBytes(g), std::string("\x01\x02\x00\xff", 4));

    VARIANT out{};
    ASSERT_EQ(g.ToVariant(&out), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_UI1);
    CGlobalStorage back;
    ASSERT_EQ(back.FromVariant(&out), S_OK);
    EXPECT_EQ(BlockBytes(back), BlockBytes(g));

    // Refused without touching the held block.
    VARIANT text{};
    text.vt = VT_I4;
    EXPECT_EQ(g.FromVariant(&text), E_INVALIDARG);
    EXPECT_EQ(g.FromVariant(nullptr), E_INVALIDARG);
    // The element type is right but the array has two dimensions, so it must be refused like the
    // wrong type and the null pointer. The check after these three calls shows that none of them
    // replaced the four bytes.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    VARIANT twoDims{};
    twoDims.vt = VT_ARRAY | VT_UI1;
    twoDims.parray = SafeArrayCreate(VT_UI1, 2, bounds);
    EXPECT_EQ(g.FromVariant(&twoDims), E_INVALIDARG);
    EXPECT_EQ(BlockBytes(g), std::string("\x01\x02\x00\xff", 4));

    CGlobalStorage none;
    VARIANT nothing{};
    // A storage that holds no block has nothing to return.
    EXPECT_EQ(none.ToVariant(&nothing), E_FAIL);
    VariantClear(&in);
    VariantClear(&out);
    VariantClear(&twoDims);
}

TEST(GlobalStorage, AnEmptyByteArrayBecomesANewCompoundFile)
{
    CGlobalStorage g;
    VARIANT empty = ByteVariant("");
    ASSERT_EQ(g.FromVariant(&empty), S_OK);
    EXPECT_EQ(g.GetSize(), 0u);
    ComPtr<IStorage> storage;
    // FALSE keeps the block with the storage. The hand-over test below shows that TRUE passes the
    // freeing to the returned object.
    ASSERT_EQ(g.CreateStorage(storage.ReleaseAndGetAddressOf(), FALSE), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->CreateStream(u"Data", 0x1012, 0, 0, stream.ReleaseAndGetAddressOf()), S_OK);
    stream.Reset();
    // The stream and the storage are released only after the commit, so the compound file is
    // complete in the block before GetSize is read.
    ASSERT_EQ(storage->Commit(0), S_OK);
    storage.Reset();
    // The block now holds the compound file, and opens again.
    ASSERT_GT(g.GetSize(), 0u);
    ComPtr<IStorage> again;
    ASSERT_EQ(g.CreateStorage(again.ReleaseAndGetAddressOf(), FALSE), S_OK);
    ComPtr<IStream> found;
    EXPECT_EQ(again->OpenStream(u"Data", nullptr, 0x10, 0, found.ReleaseAndGetAddressOf()), S_OK);
    VariantClear(&empty);
}

TEST(GlobalStorage, HandingTheBlockOverMovesWhoFreesIt)
{
    // Blocks that are already live before the test are counted, so each check compares against
    // this baseline and not against zero.
    const SIZE_T before = GlobalLiveBlockCount();
    {
        CGlobalStorage g;
        ASSERT_EQ(g.SetData("abc", 3), S_OK);
        ComPtr<IStream> stream;
        ASSERT_EQ(g.CreateStream(stream.ReleaseAndGetAddressOf(), TRUE), S_OK);
        EXPECT_FALSE(g.IsOwned());
        stream.Reset();  // frees the block
        EXPECT_EQ(GlobalLiveBlockCount(), before);
        // After the hand-over, the storage still keeps the freed handle. Detach drops it, so the
        // destructor does not touch it.
        g.Detach();  // the handle is no longer ours to touch
    }
    EXPECT_EQ(GlobalLiveBlockCount(), before);
    {
        // A block made after a hand-over belongs to the storage again.
        CGlobalStorage g;
        ComPtr<IStream> stream;
        ASSERT_EQ(g.CreateStream(stream.ReleaseAndGetAddressOf(), TRUE), S_OK);
        stream.Reset();
        g.Detach();
        // Without a block, CreateStream makes its own block and hands it to the stream. SetData
        // after Detach then makes a fresh block, which the storage owns again.
        ASSERT_EQ(g.SetData("xy", 2), S_OK);
        EXPECT_TRUE(g.IsOwned());
    }
    EXPECT_EQ(GlobalLiveBlockCount(), before);
    {
        // A storage that cannot be opened leaves the block with its owner.
        CGlobalStorage g;
        ASSERT_EQ(g.SetData("not a compound file", 19), S_OK);
        ComPtr<IStorage> storage;
        // Opening fails on bytes that are not a compound file. Even with TRUE, ownership stays
        // with the storage and the block is unchanged.
        EXPECT_TRUE(FAILED(g.CreateStorage(storage.ReleaseAndGetAddressOf(), TRUE)));
        EXPECT_TRUE(g.IsOwned());
        EXPECT_EQ(BlockBytes(g), "not a compound file");
    }
    EXPECT_EQ(GlobalLiveBlockCount(), before);
}

TEST(GlobalStorage, FilesAndStreams)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string bytes(70000, '\0');
    // Multiplying by 7 gives a pattern that repeats only every 256 bytes, so a misplaced chunk of
    // the file would show up.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    CGlobalStorage g;
    ASSERT_EQ(g.SetData(bytes.data(), bytes.size()), S_OK);
    ASSERT_EQ(g.SaveToFile(dir.Wide("block.bin").c_str()), S_OK);
    EXPECT_EQ(dir.Get("block.bin"), bytes);

    CGlobalStorage loaded;
    ASSERT_EQ(loaded.LoadFromFile(dir.Wide("block.bin").c_str()), S_OK);
    EXPECT_EQ(BlockBytes(loaded), bytes);
    // A missing file gives the plain value 2. Because it is positive, FAILED() would not catch it,
    // so callers must compare the result against S_OK.
    EXPECT_EQ(loaded.LoadFromFile(dir.Wide("missing.bin").c_str()), 2);

    ComPtr<IStream> stream = storage_test::MemoryStream("stream bytes");
    CGlobalStorage fromStream;
    ASSERT_EQ(fromStream.LoadFromStream(stream.Get()), S_OK);
    EXPECT_EQ(BlockBytes(fromStream), "stream bytes");
    // A stream positioned after its start cannot deliver its whole length.
    LARGE_INTEGER at{};
    at.QuadPart = 4;
    stream->Seek(at, STREAM_SEEK_SET, nullptr);
    // Of the 12 bytes, only 8 remain after position 4, so the load fails. The handle check shows
    // the failure also drops the block from the earlier load.
    EXPECT_TRUE(FAILED(fromStream.LoadFromStream(stream.Get())));
    EXPECT_EQ(fromStream.GetHandle(), nullptr);
}

TEST(GlobalStorage, SetDataNeverOverrunsAHeldBlock)
{
    CGlobalStorage g;
    // Allocate(2) fixes a block of two bytes. SetData refuses six bytes instead of writing past
    // the block, but two bytes fit.
    ASSERT_EQ(g.Allocate(2), S_OK);
    EXPECT_EQ(g.SetData("abcdef", 6), E_INVALIDARG);
    EXPECT_EQ(g.SetData("ab", 2), S_OK);
    EXPECT_EQ(BlockBytes(g), "ab");
}

TEST(GlobalStorage, Crc32IsZlibsAndZeroWithoutABlock)
{
    CGlobalStorage none;
    EXPECT_EQ(none.GetCrc32(), 0u);
    const std::string text = "The quick brown fox jumps over the lazy dog";
    CGlobalStorage g;
    ASSERT_EQ(g.SetData(text.data(), text.size()), S_OK);
    // This is the standard CRC-32 check value for this sentence. The next line confirms it equals
    // zlib's crc32 started from 0.
    EXPECT_EQ(g.GetCrc32(), 0x414FA339u);
    EXPECT_EQ(g.GetCrc32(), crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

}  // namespace
