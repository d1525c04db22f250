/*
 * Tests the file streams from SHCreateStreamOnFileW, SHCreateStreamOnFileA and
 * SHCreateStreamOnFileEx against real files: open modes, open errors, permission bits, path forms,
 * reading, writing, seeking, sizing, Stat, and copying to and from a global-memory stream. Each
 * test gets its own fresh directory from SetUp, which TearDown removes. The helpers write and read
 * files directly, so each result is checked on disk and not only through the stream.
 */
#include "platform/com/taskmem.h"
#include "platform/mem/file_stream.h"
#include "platform/mem/hglobal_stream.h"
#include "platform/win/text.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Short names for the converters, as in U(4) and L(-4), used for the integer arguments of Seek,
// SetSize and LockRegion.
constexpr auto U = &ToULargeInteger;
constexpr auto L = &ToLargeInteger;

class FileStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        // TMPDIR is used only when it is set and non-empty; otherwise the directory goes under
        // /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/mem-file-stream-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real directory name
        // afterwards; a failed ASSERT here stops the test.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::u16string Wide(const std::string& name) const { return Utf8ToUtf16(Path(name)); }

    void Put(const std::string& name, const std::string& bytes) const
    {
        // The temporary ofstream is closed at the end of the statement, so the bytes are on disk
        // before any stream opens the file.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream out;
        // A missing file yields an empty string.
        out << in.rdbuf();
        return out.str();
    }

    fs::path dir_;
};

HRESULT Open(const std::u16string& path, DWORD mode, IStream** s)
{
    return SHCreateStreamOnFileW(path.c_str(), mode, s);
}

// Reads in 7-byte pieces until a read comes up short. "6789" takes one read of 4, while "content"
// takes one full read and then one that gives 0, which must still be S_OK.
std::string ReadRest(IStream* s)
{
    std::string out;
    char buf[7];
    ULONG got = 0;
    do {
        EXPECT_EQ(s->Read(buf, sizeof buf, &got), S_OK);
        out.append(buf, got);
    } while (got == sizeof buf);
    return out;
}

TEST_F(FileStream, OpenModesTable)
{
    struct Case {
        const char* name;
        DWORD mode;
        BOOL create; // the Ex form's flag
        bool exists;
        HRESULT hr;
        bool canRead;
        bool canWrite;
        // Existing files start as "old!", so overwriting the first three bytes leaves "NEW!"
        // unless the open truncated the file; nullptr means the file must not exist afterwards.
        const char* after; // file contents after writing "NEW" at the start, or what remains
    };
    const Case cases[] = {
        {"read", STGM_READ | STGM_SHARE_DENY_WRITE, FALSE, true, S_OK, true, false, "old!"},
        {"read missing", STGM_READ, FALSE, false, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, false, nullptr},
        {"write", STGM_WRITE | STGM_SHARE_EXCLUSIVE, FALSE, true, S_OK, false, true, "NEW!"},
        {"readwrite", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, FALSE, true, S_OK, true, true, "NEW!"},
        {"create replaces", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, FALSE, true, S_OK, true, true, "NEW"},
        {"create new", STGM_CREATE | STGM_READWRITE, FALSE, false, S_OK, true, true, "NEW"},
        {"create with flag", STGM_CREATE | STGM_WRITE, TRUE, true, S_OK, false, true, "NEW"},
        {"fail if there, new", STGM_FAILIFTHERE | STGM_READWRITE, TRUE, false, S_OK, true, true, "NEW"},
        {"fail if there, exists", STGM_FAILIFTHERE | STGM_READWRITE, TRUE, true, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
         false, false, "old!"},
        {"share deny none", STGM_READ | STGM_SHARE_DENY_NONE, FALSE, true, S_OK, true, false, "old!"},
        {"bad access", STGM_WRITE | STGM_READWRITE, FALSE, true, E_INVALIDARG, false, false, "old!"},
        {"transacted", STGM_READ | STGM_TRANSACTED, FALSE, true, E_INVALIDARG, false, false, "old!"},
        {"bad share", STGM_READ | 0x50, FALSE, true, E_INVALIDARG, false, false, "old!"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on its own file, f0, f1 and so on, so cases do not see each other's
        // results.
        const std::string name = "f" + std::to_string(n++);
        if (c.exists) Put(name, "old!");
        ComPtr<IStream> s;
        const std::u16string path = Wide(name);
        // Attributes 0. Judging by the cases, the create flag refuses an existing file unless the
        // mode has STGM_CREATE.
        EXPECT_EQ(SHCreateStreamOnFileEx(path.c_str(), c.mode, 0, c.create, nullptr, &s), c.hr);
        if (FAILED(c.hr)) {
            // A failed open must leave the out pointer null.
            EXPECT_EQ(s, nullptr);
        } else {
            ASSERT_NE(s, nullptr);
            char buf[4];
            ULONG got = 0;
            EXPECT_EQ(s->Read(buf, 4, &got), c.canRead ? S_OK : E_ACCESSDENIED);
            // The seek undoes any bytes the read moved over, so "NEW" always lands at the start.
            s->Seek(L(0), STREAM_SEEK_SET, nullptr);
            ULONG put = 0;
            EXPECT_EQ(s->Write("NEW", 3, &put), c.canWrite ? S_OK : E_ACCESSDENIED);
            // A refused write reports zero bytes written.
            EXPECT_EQ(put, c.canWrite ? 3u : 0u);
            STATSTG st{};
            ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
            // Stat gives back the mode exactly as it was passed, creation and sharing bits
            // included.
            EXPECT_EQ(st.grfMode, c.mode);
            // The stream is released before the file is read back.
            s.Reset();
        }
        if (c.after) {
            EXPECT_EQ(Get(name), c.after);
        } else {
            EXPECT_FALSE(fs::exists(Path(name)));
        }
    }
}

TEST_F(FileStream, OpenErrors)
{
    // The fifo must be refused rather than left blocking while it waits for a writer.
    fs::create_directory(dir_ / "sub");
    ::mkfifo(Path("fifo").c_str(), 0600);
    struct Case {
        const char* name;
        std::u16string path;
        DWORD mode;
        HRESULT hr;
    };
    const Case cases[] = {
        {"missing file", Wide("none.tyx"), STGM_READ, static_cast<HRESULT>(0x80070002)},
        {"missing folder", Wide("nodir/x.tyx"), STGM_CREATE | STGM_READWRITE, static_cast<HRESULT>(0x80070003)},
        {"folder", Wide("sub"), STGM_READ, static_cast<HRESULT>(0x80070005)},
        {"folder for writing", Wide("sub"), STGM_CREATE | STGM_READWRITE, static_cast<HRESULT>(0x80070005)},
        {"fifo does not hang", Wide("fifo"), STGM_READ, static_cast<HRESULT>(0x80070005)},
        {"empty path", u"", STGM_READ, static_cast<HRESULT>(0x80070003)},
        // No UTF-8 form: U+FFFD in its place would name another file.
        {"unpaired surrogate", Wide("bad") + u"\xD800.tyx", STGM_CREATE | STGM_READWRITE,
         HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IStream> s;
        EXPECT_EQ(Open(c.path, c.mode, &s), c.hr);
        EXPECT_EQ(s, nullptr);
    }
    // The file that the replacement-character spelling would name was not created either.
    EXPECT_FALSE(fs::exists(Path("bad\xEF\xBF\xBD.tyx")));
    // A null path is refused before the out pointer is looked at, in both the wide and the narrow
    // form.
    EXPECT_EQ(SHCreateStreamOnFileW(nullptr, STGM_READ, nullptr), E_INVALIDARG);
    ComPtr<IStream> s;
    EXPECT_EQ(SHCreateStreamOnFileW(nullptr, STGM_READ, &s), E_INVALIDARG);
    EXPECT_EQ(SHCreateStreamOnFileA(nullptr, STGM_READ, &s), E_INVALIDARG);
}

TEST_F(FileStream, ReadOnlyAttributeMakesNewFileReadOnly)
{
    ComPtr<IStream> s;
    const std::u16string path = Wide("locked.txt");
    // Attributes 1 on a new file.
    ASSERT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_READWRITE, 1, TRUE, nullptr, &s), S_OK);
    EXPECT_EQ(s->Write("ok", 2, nullptr), S_OK) << "the stream that made it may still write";
    s.Reset();
    struct stat st {};
    ASSERT_EQ(::stat(Path("locked.txt").c_str(), &st), 0);
    // No write permission bit is left for anyone (mask 0222).
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(Get("locked.txt"), "ok");
}

// As on Windows, and as CreateFile keeps it, even when the tests run as root.
TEST_F(FileStream, ReadOnlyFileIsNeitherWrittenNorReplaced)
{
    // Each case must leave "keep" in place, including the cases that would truncate or replace the
    // file.
    Put("ro.tyx", "keep");
    ASSERT_EQ(::chmod(Path("ro.tyx").c_str(), 0444), 0);
    const std::u16string path = Wide("ro.tyx");
    const HRESULT denied = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    struct Case {
        DWORD mode;
        BOOL create;
        HRESULT hr;
    };
    const Case cases[] = {
        {STGM_READWRITE | STGM_SHARE_EXCLUSIVE, FALSE, denied},
        {STGM_WRITE, FALSE, denied},
        {STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, FALSE, denied},
        {STGM_CREATE | STGM_READ, FALSE, denied},
        {STGM_READWRITE, TRUE, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)},
        {STGM_READ | STGM_SHARE_EXCLUSIVE, FALSE, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ComPtr<IStream> s;
        EXPECT_EQ(SHCreateStreamOnFileEx(path.c_str(), c.mode, 0, c.create, nullptr, &s), c.hr);
        // A stream is returned exactly when the call succeeds.
        EXPECT_EQ(s != nullptr, SUCCEEDED(c.hr));
        s.Reset();
        EXPECT_EQ(Get("ro.tyx"), "keep");
    }
}

TEST_F(FileStream, BackslashesAndAnsiPaths)
{
    fs::create_directory(dir_ / "sub");
    Put("sub/in.txt", "content");
    std::u16string path = Wide("sub/in.txt");
    // The path is built with slashes and then turned into Windows separators, which the stream
    // must accept.
    for (auto& ch : path)
        if (ch == u'/') ch = u'\\';
    ComPtr<IStream> s;
    ASSERT_EQ(Open(path, STGM_READ, &s), S_OK);
    EXPECT_EQ(ReadRest(s.Get()), "content");

    // The narrow form takes the ANSI code page: 0xE9 is e-acute, stored as UTF-8.
    const std::string ansi = Utf16ToAnsi(Utf8ToUtf16(dir_.string())) + "\\caf\xE9.txt";
    // The ANSI path keeps the directory part converted and adds a backslash separator.
    ASSERT_EQ(SHCreateStreamOnFileA(ansi.c_str(), STGM_CREATE | STGM_WRITE, &s), S_OK);
    EXPECT_EQ(s->Write("x", 1, nullptr), S_OK);
    s.Reset();
    // On disk the name is the two-byte UTF-8 form.
    EXPECT_EQ(Get("caf\xC3\xA9.txt"), "x");
}

TEST_F(FileStream, ReadWriteSeekAndSize)
{
    ComPtr<IStream> s;
    ASSERT_EQ(Open(Wide("data.bin"), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, &s), S_OK);
    ULONG n = 0;
    ASSERT_EQ(s->Write("0123456789", 10, &n), S_OK);
    ULARGE_INTEGER pos{};
    EXPECT_EQ(s->Seek(L(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 10u);

    // The file holds 10 bytes, so moving -4 from the end gives 6.
    EXPECT_EQ(s->Seek(L(-4), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 6u);
    EXPECT_EQ(ReadRest(s.Get()), "6789");
    char buf[4];
    EXPECT_EQ(s->Read(buf, 4, &n), S_OK) << "a read at the end succeeds with nothing";
    EXPECT_EQ(n, 0u);

    // The position is 10 here after reading to the end, and neither refused seek may change it.
    EXPECT_EQ(s->Seek(L(-1), STREAM_SEEK_SET, &pos), HRESULT_FROM_WIN32(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(s->Seek(L(0), 7, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(L(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, 10u) << "a refused seek leaves the position";

    // Writing past the end leaves a hole of zeros.
    s->Seek(L(12), STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(s->Write("Z", 1, nullptr), S_OK);
    EXPECT_EQ(Get("data.bin"), std::string("0123456789\0\0Z", 13));

    EXPECT_EQ(s->SetSize(U(4)), S_OK);
    EXPECT_EQ(Get("data.bin"), "0123");
    // A size no file can take is refused, not truncated.
    EXPECT_EQ(s->SetSize(U(~0ull)), STG_E_MEDIUMFULL);
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);

    ComPtr<IStream> clone;
    // Clone is not supported on file streams, and neither is region locking.
    EXPECT_EQ(s->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(s->LockRegion(U(0), U(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);

    ComPtr<IStream> ro;
    ASSERT_EQ(Open(Wide("data.bin"), STGM_READ, &ro), S_OK);
    // A stream opened for reading may not resize the file, and the file keeps its 4 bytes.
    EXPECT_EQ(ro->SetSize(U(0)), E_ACCESSDENIED);
    EXPECT_EQ(Get("data.bin"), "0123");
}

TEST_F(FileStream, StatGivesNameSizeAndTimes)
{
    Put("report.txt", "12345");
    // The seconds are chosen so that the FILETIME values below are exact: 500 ns is 5 ticks of 100
    // ns.
    const struct timespec times[2] = {{1'000'000'000, 0}, {1'500'000'000, 500}}; // atime, mtime
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("report.txt").c_str(), times, 0), 0);
    ComPtr<IStream> s;
    ASSERT_EQ(Open(Wide("report.txt"), STGM_READ | STGM_SHARE_DENY_WRITE, &s), S_OK);
    STATSTG st{};
    ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(st.pwcsName, nullptr);
    // The name is the file's own name, not the path it was opened by, and it is freed with
    // CoTaskMemFree.
    EXPECT_EQ(std::u16string(st.pwcsName), u"report.txt");
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.cbSize.QuadPart, 5u);
    EXPECT_EQ(FileTimeToTicks(st.atime), kFileTimeUnixEpoch + 1'000'000'000ull * 10'000'000);
    EXPECT_EQ(FileTimeToTicks(st.mtime), kFileTimeUnixEpoch + 1'500'000'000ull * 10'000'000 + 5);
    // The change time cannot be set here, so it is only checked to be present.
    EXPECT_NE(FileTimeToTicks(st.ctime), 0u);
    EXPECT_EQ(st.grfMode, STGM_READ | STGM_SHARE_DENY_WRITE);

    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
    // Flag 8 is neither STATFLAG_NONAME nor STATFLAG_NOOPEN.
    EXPECT_EQ(s->Stat(&st, 8), STG_E_INVALIDFLAG);
}

TEST_F(FileStream, CopyBetweenFileAndMemory)
{
    // The ciphered lock bytes decode a file into memory and encode it back.
    std::string content(150000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    Put("in.bin", content);
    ComPtr<IStream> file;
    ASSERT_EQ(Open(Wide("in.bin"), STGM_READ | STGM_SHARE_EXCLUSIVE, &file), S_OK);
    ComPtr<IStream> mem;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &mem), S_OK);
    ULARGE_INTEGER read{}, written{};
    // A count of ~0 copies to the end of the source, so both counts equal the file's 150000 bytes.
    ASSERT_EQ(file->CopyTo(mem.Get(), U(~0ull), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, content.size());
    EXPECT_EQ(written.QuadPart, content.size());
    file.Reset();

    ComPtr<IStream> out;
    ASSERT_EQ(Open(Wide("out.bin"), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, &out), S_OK);
    mem->Seek(L(0), STREAM_SEEK_SET, nullptr);
    // The target is not a global-memory stream, so the copy goes in 64 KiB pieces: 65536 and then
    // 34464 bytes.
    ASSERT_EQ(mem->CopyTo(out.Get(), U(100000), &read, &written), S_OK);
    EXPECT_EQ(written.QuadPart, 100000u);
    out.Reset();
    EXPECT_TRUE(Get("out.bin") == content.substr(0, 100000));

    // A read-only target stops the copy with its error.
    ComPtr<IStream> ro;
    ASSERT_EQ(Open(Wide("out.bin"), STGM_READ, &ro), S_OK);
    // The 10 bytes are read and then refused by the first Write, so the copy reports 0 written and
    // returns the target's error as it stands.
    EXPECT_EQ(mem->CopyTo(ro.Get(), U(10), &read, &written), E_ACCESSDENIED);
    EXPECT_EQ(written.QuadPart, 0u);

    // A foreign stream has no global block.
    HGLOBAL h = nullptr;
    // The file stream is not a global-memory stream, so no block is found.
    EXPECT_EQ(GetHGlobalFromStream(ro.Get(), &h), E_INVALIDARG);
}

} // namespace
