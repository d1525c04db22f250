// File and temporary-file archives.
#include "storage/file_archive.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "platform/win/file.h"
#include "storage_test_util.h"

namespace {

// Tests CFileArchive and CTempFileArchive on real files in a fresh folder per test, which the
// fixture requires to exist before any test body runs. CodeOf runs a lambda and returns the code
// of a CArchiveBaseException it throws, or S_OK if nothing throws, so failed opens and bad handles
// are compared as Windows error codes. The tests cover opening errors, overwriting versus
// truncating, short reads, clones that share a position, the three file times, and temporary files
// that are uniquely named and stay on disk.
HRESULT CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const CArchiveBaseException& e) {
        return e.GetCode();
    }
    return S_OK;
}

class FileArchive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    storage_test::TempDir dir;
};

TEST_F(FileArchive, OpeningMissingFilesAndFolders)
{
    // Storing with the third argument true, which truncates, does not create missing folders, so
    // the path error differs from the plain missing-file error.
    EXPECT_EQ(CodeOf([&] { CFileArchive ar(dir.Wide("missing"), CArchiveBase::load, false); }),
              static_cast<HRESULT>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CodeOf([&] { CFileArchive ar(dir.Wide("no/such/file"), CArchiveBase::store, true); }),
              static_cast<HRESULT>(ERROR_PATH_NOT_FOUND));
    // An archive built from a mode alone has no file, so asking for its length throws
    // ERROR_INVALID_HANDLE instead of returning 0.
    CFileArchive unopened(CArchiveBase::load);
    EXPECT_EQ(CodeOf([&] { unopened.GetLength(); }), static_cast<HRESULT>(ERROR_INVALID_HANDLE));
}

TEST_F(FileArchive, TruncateOrOverwriteInPlace)
{
    dir.Put("f", "0123456789");
    {
        // Without truncation the file keeps its bytes and writing starts at 0, so "ab" replaces
        // "01" and gives "ab23456789".
        CFileArchive ar(dir.Wide("f"), CArchiveBase::store, false);
        EXPECT_EQ(ar.GetPosition(), 0u);
        ar.Write("ab", 2);
    }
    EXPECT_EQ(dir.Get("f"), "ab23456789");
    {
        CFileArchive ar(dir.Wide("f"), CArchiveBase::store, true);
        EXPECT_EQ(ar.GetLength(), 0u);
        ar.Write("xyz", 3);
    }
    EXPECT_EQ(dir.Get("f"), "xyz");
    {
        CFileArchive ar(CArchiveBase::store);
        ar.Open(dir.Wide("f").c_str(), false);
        // Shrinking the length below the position pulls the position back to the new end, here
        // from 1 to 0.
        ar.Seek(1);
        ar.SetLength(0);
        EXPECT_EQ(ar.GetPosition(), 0u);
        EXPECT_EQ(ar.GetLength(), 0u);
    }
    EXPECT_EQ(dir.Get("f"), "");
}

TEST_F(FileArchive, ShortReadAtTheEndAndSharedPositionOfClones)
{
    dir.Put("f", "abcdef");
    CFileArchive ar(dir.Wide("f"), CArchiveBase::load, false);
    char buf[16];
    ar.Seek(4);
    // Offset 4 of six bytes leaves two, so the read returns 2 rather than 16, and the next read
    // returns 0 without throwing.
    EXPECT_EQ(ar.ReadBytes(buf, 16), 2u);
    EXPECT_EQ(std::string(buf, 2), "ef");
    EXPECT_EQ(ar.ReadBytes(buf, 16), 0u);

    ar.Seek(0);
    // The clone shares the file position with ar: after the clone reads 3 bytes, ar is at 3 and
    // reads 'd', and a copy made then starts at 4.
    auto clone = ar.Clone();
    EXPECT_EQ(clone->GetMode(), CArchiveBase::load);
    EXPECT_EQ(clone->ReadBytes(buf, 3), 3u);
    EXPECT_EQ(ar.GetPosition(), 3u);
    EXPECT_EQ(ar.ReadBytes(buf, 1), 1u);
    EXPECT_EQ(buf[0], 'd');
    CFileArchive copy(ar);
    EXPECT_EQ(copy.GetPosition(), 4u);
    // A load archive cannot write.
    EXPECT_EQ(CodeOf([&] { ar.Write(int{1}); }), static_cast<HRESULT>(ERROR_ACCESS_DENIED));
}

TEST_F(FileArchive, ThreeTimeStamps)
{
    dir.Put("f", "x");
    // Ticks are 100 ns units at 10,000,000 per second, so the times are 1.0e9, 1.1e9 and 1.2e9
    // seconds after the Unix epoch; the extra 5 ticks check that 500 ns survives a round trip.
    const FILETIME created = TicksToFileTime(kFileTimeUnixEpoch + 10000000ull * 1000000000ull);
    const FILETIME written = TicksToFileTime(kFileTimeUnixEpoch + 10000000ull * 1100000000ull);
    const FILETIME accessed = TicksToFileTime(kFileTimeUnixEpoch + 10000000ull * 1200000000ull + 5);
    {
        CFileArchive ar(dir.Wide("f"), CArchiveBase::store, false);
        // The creation time lives in an extended attribute, which some file
        // systems lack; then only the other two can be checked.
        const bool creation = ar.SetCreationTime(created);
        EXPECT_TRUE(ar.SetLastWriteTime(written));
        EXPECT_TRUE(ar.SetLastAccessTime(accessed));
        FILETIME t{};
        EXPECT_TRUE(ar.GetLastWriteTime(t));
        EXPECT_EQ(FileTimeToTicks(t), FileTimeToTicks(written));
        EXPECT_TRUE(ar.GetLastAccessTime(t));
        EXPECT_EQ(FileTimeToTicks(t), FileTimeToTicks(accessed));
        EXPECT_TRUE(ar.GetCreationTime(t));
        if (creation) {
            EXPECT_EQ(FileTimeToTicks(t), FileTimeToTicks(created));
        }
    }
    // A fresh handle opened after the first one closed still sees the write time, so the time was
    // stored in the file itself.
    CFileArchive reader(dir.Wide("f"), CArchiveBase::load, false);
    FILETIME t{};
    EXPECT_TRUE(reader.GetLastWriteTime(t));
    EXPECT_EQ(FileTimeToTicks(t), FileTimeToTicks(written));
    // Times on a read-only handle cannot be set; the failure is a result.
    EXPECT_FALSE(reader.SetLastWriteTime(created));
    CFileArchive none(CArchiveBase::load);
    EXPECT_FALSE(none.GetCreationTime(t));
}

TEST_F(FileArchive, TemporaryFilesAreNewAndStay)
{
    // TMPDIR points the temporary folder into this test's own folder.
    const char* old = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.Dir().c_str(), 1);
    std::u16string first, second, third;
    {
        // Without a prefix the names start with "arc"; b asks for "tyx".
        CTempFileArchive a;
        CTempFileArchive b(u"tyx");
        CTempFileArchive c;
        EXPECT_TRUE(a.IsStoring());
        first = a.GetFileName();
        second = b.GetFileName();
        third = c.GetFileName();
        a.Write("abc", 3);
        auto clone = a.Clone();
        EXPECT_EQ(dynamic_cast<CTempFileArchive&>(*clone).GetFileName(), first);
        // The clone writes at the shared position, after "abc", so the file ends up holding
        // "abcd".
        clone->Write("d", 1);
    }
    // TMPDIR is restored as soon as the archives are gone, before any expectation can fail.
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_NE(first, second);
    EXPECT_NE(first, third);
    const std::filesystem::path p1(Utf16ToUtf8(first)), p2(Utf16ToUtf8(second)), p3(Utf16ToUtf8(third));
    EXPECT_EQ(p1.parent_path(), std::filesystem::path(dir.Dir()));
    EXPECT_EQ(p3.parent_path(), std::filesystem::path(dir.Dir()));
    EXPECT_TRUE(p1.filename().string().starts_with("arc")) << p1;
    EXPECT_TRUE(p3.filename().string().starts_with("arc")) << p3;
    EXPECT_TRUE(p2.filename().string().starts_with("tyx")) << p2;
    // The files are still on disk after their archives are destroyed.
    EXPECT_EQ(dir.Get(p1.filename().string()), "abcd");
    EXPECT_TRUE(std::filesystem::exists(p2));
}

} // namespace
