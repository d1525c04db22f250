// Compound files on disk: creation and opening, the replacement of the file
// only on Commit or the final Release, read-only opens that never write,
// sharing between storages of the process, and the file lock bytes.
#include "stgtest.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace stgtest;
namespace fs = std::filesystem;

namespace {

// Reads the whole file at `path` as raw bytes, so tests can compare images byte for byte.
std::vector<std::uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary ofstream truncates the file, writes `text` and closes at the end of the statement,
// so the bytes are on disk when the call returns.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Counts the entries directly in `dir`, not recursively; the tests use it to show that no
// temporary or side file is left next to the compound file after a release or commit.
std::size_t FolderEntries(const fs::path& dir)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Each test gets a fresh fixture and so its own TempDir, which lets tests reuse names such as
// "f.tyx" without meeting each other's files.
class StgFile : public ::testing::Test {
protected:
    // A compound file at `name` holding stream "s" with `data`.
    void Make(const std::string& name, const std::vector<std::uint8_t>& data)
    {
        ComPtr<IStorage> root;
        // The root is released when Make returns; as CreateWriteReopen shows, that release is what
        // first puts the file at the path.
        ASSERT_EQ(StgCreateDocfile(dir_.Wide(name).c_str(), kCreate, 0, &root), S_OK);
        WriteStream(root.Get(), u"s", data);
    }
    TempDir dir_;
};

// A 100000-byte stream in a sub-storage and a 10-byte stream at the top survive the release and a
// reopen.
TEST_F(StgFile, CreateWriteReopen)
{
    const auto path = dir_.Wide("a.tyx");
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfile(path.c_str(), kCreate, 0, &root), S_OK);
        ComPtr<IStorage> g;
        ASSERT_EQ(root->CreateStorage(u"G", kCreate, 0, 0, &g), S_OK);
        WriteStream(g.Get(), u"big", Pattern(100000, 1));
        WriteStream(root.Get(), u"small", Pattern(10, 2));
        STATSTG st{};
        // With STATFLAG_DEFAULT the root's Stat reports the path given at creation as its name,
        // allocated for the caller and freed with CoTaskMemFree.
        ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
        EXPECT_EQ(std::u16string(st.pwcsName), path);
        CoTaskMemFree(st.pwcsName);
        // Nothing is at the path before the final release or a commit.
        EXPECT_FALSE(fs::exists(dir_.Path("a.tyx")));
    }
    EXPECT_EQ(StgIsStorageFile(path.c_str()), S_OK);
    // Exactly one entry, the compound file itself.
    EXPECT_EQ(FolderEntries(dir_.Dir()), 1u); // no temporary file left
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(path.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &root), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), u"small"), Pattern(10, 2));
    ComPtr<IStorage> g;
    // "g" finds the storage created as "G": element names match without regard to case.
    ASSERT_EQ(root->OpenStorage(u"g", nullptr, kRead, nullptr, 0, &g), S_OK);
    EXPECT_EQ(ReadStream(g.Get(), u"big"), Pattern(100000, 1));
}

// Changes go to the file only on Commit or on the final Release; between those points the bytes on
// disk stay the last saved image.
TEST_F(StgFile, TheOriginalStaysWholeUntilCommitOrRelease)
{
    Make("f.tyx", Pattern(50000, 1));
    const auto original = FileBytes(dir_.Path("f.tyx"));
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(dir_.Wide("f.tyx").c_str(), nullptr, kWrite, nullptr, 0, &root), S_OK);
    WriteStream(root.Get(), u"s", Pattern(70000, 2));
    WriteStream(root.Get(), u"t", Pattern(10, 3));
    // As if the process died here: the file on disk is the old one.
    EXPECT_EQ(FileBytes(dir_.Path("f.tyx")), original);
    {
        ComPtr<IStorage> look;
        // Parsing the on-disk bytes through memory lock bytes shows the old image is still a whole
        // compound file with the 50000-byte stream, not merely unchanged bytes.
        ASSERT_EQ(StgOpenStorageOnILockBytes(MemoryLockBytes(FileBytes(dir_.Path("f.tyx"))).Get(), nullptr, kRead,
                                             nullptr, 0, &look),
                  S_OK);
        EXPECT_EQ(ReadStream(look.Get(), u"s"), Pattern(50000, 1));
    }
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    const auto committed = FileBytes(dir_.Path("f.tyx"));
    EXPECT_NE(committed, original);
    // Later changes again leave the committed state alone until the release.
    WriteStream(root.Get(), u"u", Pattern(20, 4));
    EXPECT_EQ(FileBytes(dir_.Path("f.tyx")), committed);
    // The final release writes stream "u", added after the commit.
    root.Reset();
    EXPECT_EQ(FolderEntries(dir_.Dir()), 1u);
    ASSERT_EQ(StgOpenStorage(dir_.Wide("f.tyx").c_str(), nullptr, kReadDenyWrite, nullptr, 0, &root), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), u"s"), Pattern(70000, 2));
    EXPECT_EQ(ReadStream(root.Get(), u"u"), Pattern(20, 4));
}

// Opens in each of three modes, the writable one included, and commits with no changes; an
// unchanged inode rules out a replaced file and unchanged mtime nanoseconds rule out a rewrite.
TEST_F(StgFile, OpeningWithoutChangesAndReadOnlyOpensNeverWrite)
{
    Make("r.tyx", Pattern(5000, 1));
    const std::string path = dir_.Path("r.tyx");
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    for (DWORD mode : {kWrite, kReadDenyWrite, kRead}) {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(dir_.Wide("r.tyx").c_str(), nullptr, mode, nullptr, 0, &root), S_OK);
        EXPECT_EQ(ReadStream(root.Get(), u"s"), Pattern(5000, 1));
        EXPECT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    }
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(FolderEntries(dir_.Dir()), 1u);
}

TEST_F(StgFile, ReplacingKeepsPermissionsAndFollowsLinks)
{
    Make("p.tyx", Pattern(10, 1));
    ::chmod(dir_.Path("p.tyx").c_str(), 0640);
    // The write goes through a symbolic link to the 0640 file.
    fs::create_symlink(dir_.Path("p.tyx"), dir_.Path("link.tyx"));
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgOpenStorage(dir_.Wide("link.tyx").c_str(), nullptr, kWrite, nullptr, 0, &root), S_OK);
        WriteStream(root.Get(), u"s", Pattern(20, 2));
    }
    // The link is still a link, so the new image went to its target rather than replacing the
    // link.
    EXPECT_TRUE(fs::is_symlink(dir_.Path("link.tyx")));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.Path("p.tyx").c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorage(dir_.Wide("p.tyx").c_str(), nullptr, kRead, nullptr, 0, &root), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), u"s"), Pattern(20, 2));
}

TEST_F(StgFile, ErrorsOfCreateAndOpen)
{
    WriteFile(dir_.Path("plain.txt"), "not a compound file at all");
    Make("doc.tyx", Pattern(1, 1));
    Make("ro.tyx", Pattern(1, 1));
    ::chmod(dir_.Path("ro.tyx").c_str(), 0444);
    fs::create_directory(dir_.Path("folder"));
    // Each case either opens or creates `name` in `mode`; the expected results pin down the errors
    // callers see, such as STG_E_FILEALREADYEXISTS for opening a file that is not a compound file
    // and STG_E_INVALIDFLAG from the mode checks.
    const struct {
        const char* what;
        bool create;
        std::string name;
        DWORD mode;
        HRESULT expected;
    } cases[] = {
        {"missing file", false, "none.tyx", kReadDenyWrite, STG_E_FILENOTFOUND},
        {"missing folder", false, "nofolder/x.tyx", kReadDenyWrite, STG_E_PATHNOTFOUND},
        {"not a compound file", false, "plain.txt", kReadDenyWrite, STG_E_FILEALREADYEXISTS},
        {"a folder", false, "folder", kReadDenyWrite, STG_E_ACCESSDENIED},
        {"read-only file for writing", false, "ro.tyx", kWrite, STG_E_ACCESSDENIED},
        {"read-only file for reading", false, "ro.tyx", kReadDenyWrite, S_OK},
        {"write without exclusive", false, "doc.tyx", STGM_READWRITE | STGM_SHARE_DENY_WRITE, STG_E_INVALIDFLAG},
        {"create over a file without STGM_CREATE", true, "doc.tyx", kWrite, STG_E_FILEALREADYEXISTS},
        {"create over a read-only file", true, "ro.tyx", kCreate, STG_E_ACCESSDENIED},
        {"create in a missing folder", true, "nofolder/x.tyx", kCreate, STG_E_PATHNOTFOUND},
        {"create over a folder", true, "folder", kCreate, STG_E_ACCESSDENIED},
        {"create read-only", true, "new.tyx", STGM_CREATE | STGM_READ | STGM_SHARE_EXCLUSIVE, STG_E_INVALIDFLAG},
    };
    for (const auto& c : cases) {
        ComPtr<IStorage> root;
        const auto name = dir_.Wide(c.name);
        const HRESULT hr = c.create ? StgCreateDocfile(name.c_str(), c.mode, 0, &root)
                                    : StgOpenStorage(name.c_str(), nullptr, c.mode, nullptr, 0, &root);
        EXPECT_EQ(hr, c.expected) << c.what;
        // A root is handed out exactly when the expected result is a success; every failing case
        // leaves it null.
        EXPECT_EQ(root == nullptr, FAILED(c.expected)) << c.what;
    }
    // StgIsStorageFile answers S_FALSE for an existing file that is not a compound file, but an
    // error for a missing one.
    EXPECT_EQ(StgIsStorageFile(dir_.Wide("plain.txt").c_str()), S_FALSE);
    EXPECT_EQ(StgIsStorageFile(dir_.Wide("none").c_str()), STG_E_FILENOTFOUND);
    // 26 is the length of "not a compound file at all": the failed open left the file as it was.
    EXPECT_EQ(FileBytes(dir_.Path("plain.txt")).size(), 26u);
}

// Two deny-write readers coexist, and while either is open a writable open or a create is a share
// violation; once both are released a writer opens, and because writing is exclusive even a reader
// is then refused.
TEST_F(StgFile, SharingBetweenStoragesOfTheProcess)
{
    Make("s.tyx", Pattern(1, 1));
    const auto name = dir_.Wide("s.tyx");
    ComPtr<IStorage> reader1, reader2, writer;
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &reader1), S_OK);
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &reader2), S_OK);
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kWrite, nullptr, 0, &writer), STG_E_SHAREVIOLATION);
    EXPECT_EQ(StgCreateDocfile(name.c_str(), kCreate, 0, &writer), STG_E_SHAREVIOLATION);
    reader1.Reset();
    reader2.Reset();
    ASSERT_EQ(StgOpenStorage(name.c_str(), nullptr, kWrite, nullptr, 0, &writer), S_OK);
    EXPECT_EQ(StgOpenStorage(name.c_str(), nullptr, kReadDenyWrite, nullptr, 0, &reader1), STG_E_SHAREVIOLATION);
}

// A null name with STGM_DELETEONRELEASE makes a temporary compound file whose generated path Stat
// reports; it exists while the root is held and is gone after the final release.
TEST_F(StgFile, TemporaryCompoundFiles)
{
    ComPtr<IStorage> root;
    ASSERT_EQ(StgCreateDocfile(nullptr, kCreate | STGM_DELETEONRELEASE, 0, &root), S_OK);
    WriteStream(root.Get(), u"s", Pattern(10000, 1));
    STATSTG st{};
    ASSERT_EQ(root->Stat(&st, STATFLAG_DEFAULT), S_OK);
    // Converted to UTF-8 so std::filesystem can check the path.
    const std::string path = Utf16ToUtf8(st.pwcsName);
    CoTaskMemFree(st.pwcsName);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(ReadStream(root.Get(), u"s"), Pattern(10000, 1));
    root.Reset();
    EXPECT_FALSE(fs::exists(path));
}

// Lock bytes on a file opened read-write carry a compound file built on them; the same file opened
// with STGM_READ refuses WriteAt yet still opens as a storage for reading.
TEST_F(StgFile, FileLockBytes)
{
    ComPtr<ILockBytes> lb;
    ASSERT_EQ(CreateILockBytesOnFile(dir_.Wide("lb.bin").c_str(), STGM_CREATE | STGM_READWRITE, &lb), S_OK);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(StgCreateDocfileOnILockBytes(lb.Get(), kCreate, 0, &root), S_OK);
        WriteStream(root.Get(), u"s", Pattern(9000, 5));
    }
    lb.Reset();
    ASSERT_EQ(CreateILockBytesOnFile(dir_.Wide("lb.bin").c_str(), STGM_READ, &lb), S_OK);
    ULONG put = 0;
    EXPECT_EQ(lb->WriteAt(ToULargeInteger(0), "x", 1, &put), STG_E_ACCESSDENIED);
    ComPtr<IStorage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(lb.Get(), nullptr, kRead, nullptr, 0, &root), S_OK);
    EXPECT_EQ(ReadStream(root.Get(), u"s"), Pattern(9000, 5));
    // The image written through file lock bytes is recognised on disk like one made by
    // StgCreateDocfile.
    EXPECT_EQ(StgIsStorageFile(dir_.Wide("lb.bin").c_str()), S_OK);
    ComPtr<ILockBytes> missing;
    // Opening missing file lock bytes for reading fails with STG_E_FILENOTFOUND.
    EXPECT_EQ(CreateILockBytesOnFile(dir_.Wide("none").c_str(), STGM_READ, &missing), STG_E_FILENOTFOUND);
}

} // namespace
