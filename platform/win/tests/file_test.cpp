/*
 * Exercises the Windows file API this layer provides over POSIX files, checking each result and
 * the last-error code Windows would give. It covers CreateFile dispositions and refusals, reading,
 * writing, file pointers and sizes past 4 GiB, file times, and handle checks and duplication. It
 * also covers names in UTF-16 and Windows-1252, deleting, moving, copying, folders, attributes,
 * temporary names, listings and full paths. The FileTest fixture makes a fresh folder under an
 * absolute TMPDIR, or /tmp, for each test and removes it afterwards. Its helpers turn a name in
 * that folder into a UTF-8 path, a UTF-16 path, file contents or an open handle. Calls that could
 * wait on a FIFO are made through RunInChild and judged by its exit status.
 */
#include "platform/win/errors.h"
#include "platform/win/file.h"
#include "platform/win/path.h"
#include "platform/win/text.h"
#include "platform/testing/special_files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only an absolute TMPDIR is used; an unset, empty or relative one falls back to /tmp.
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t == '/' ? t : "/tmp") + "/winfile-XXXXXX";
        // mkdtemp replaces the XXXXXX in place in the string's buffer, so root_ holds the real
        // folder name only after this succeeds.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps a failing cleanup from throwing out of TearDown.
        fs::remove_all(root_, ec);
    }

    std::string P(std::string_view name) const { return root_ + "/" + std::string(name); }
    // The API functions take UTF-16, so W converts the same path P builds.
    std::u16string W(std::string_view name) const { return Utf8ToUtf16(P(name)); }

    void Put(std::string_view name, std::string_view content) const
    {
        // The temporary stream is flushed and closed at the end of this statement, so the content
        // is on disk before the caller's next line runs.
        std::ofstream(P(name), std::ios::binary) << content;
    }
    std::string Get(std::string_view name) const
    {
        std::ifstream in(P(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(std::string_view name) const
    {
        struct stat st {};
        // lstat does not follow links or open anything, so a dangling link or a FIFO counts as
        // present.
        return ::lstat(P(name).c_str(), &st) == 0;
    }
    HANDLE Open(std::string_view name, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) const
    {
        // Sharing both read and write lets a test hold several handles on one file at the same
        // time.
        return CreateFileW(W(name).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, flags,
                           nullptr);
    }

    // Absolute path of this test's own folder; every name the helpers take is relative to it.
    std::string root_;
};

// A FIFO or device is never read nor replaced, and the open that refuses it
// never waits on it; a write-only open of an existing pipe stays a pipe's
// writer (see WriteFileRetriesShortAndInterruptedWrites).
TEST_F(FileTest, ReadingAndReplacingTakeRegularFilesOnly)
{
    // A FIFO with no writer behind it, the kind of file a reading open could wait on.
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    // The link lets the same refusals be checked when the FIFO is reached by way of a symbolic
    // link.
    ASSERT_EQ(::symlink("fifo", P("to-fifo").c_str()), 0);
    struct Case {
        const char* name;
        DWORD access;
        DWORD disposition;
    } cases[] = {
        {"fifo", GENERIC_READ, OPEN_EXISTING},           {"fifo", GENERIC_READ, OPEN_ALWAYS},
        {"fifo", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING}, {"fifo", GENERIC_WRITE, CREATE_ALWAYS},
        {"fifo", GENERIC_WRITE, TRUNCATE_EXISTING},      {"to-fifo", GENERIC_READ, OPEN_EXISTING},
        {"to-fifo", GENERIC_WRITE, CREATE_ALWAYS},       {"/dev/null", GENERIC_READ, OPEN_EXISTING},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " access " << std::hex << c.access << " disposition "
                                        << c.disposition);
        // /dev/null is taken as the absolute path it is; the other names are made relative to the
        // fixture's folder.
        const std::u16string name = c.name[0] == '/' ? Utf8ToUtf16(c.name) : W(c.name);
        EXPECT_EQ(tyx::testing::RunInChild([&] {
                      HANDLE h = CreateFileW(name.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition,
                                             FILE_ATTRIBUTE_NORMAL, nullptr);
                      // Exit status 0 means the open was refused with ERROR_ACCESS_DENIED; a
                      // handle, or any other error, gives 1.
                      return h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1;
                  }),
                  0);
        // After each attempt the FIFO must still be a FIFO: CREATE_ALWAYS and TRUNCATE_EXISTING
        // must not have put a regular file in its place.
        EXPECT_TRUE(tyx::testing::IsKind(P("fifo"), S_IFIFO));
    }
    // Through a link a regular file is written as ever.
    Put("real", "old");
    ASSERT_EQ(::symlink("real", P("to-real").c_str()), 0);
    // CREATE_ALWAYS through a link to a regular file truncates and writes the target, while the
    // link itself stays a link.
    HANDLE h = Open("to-real", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "new!", 4, &written, nullptr));
    CloseHandle(h);
    EXPECT_EQ(Get("real"), "new!");
    EXPECT_TRUE(tyx::testing::IsKind(P("to-real"), S_IFLNK));
    // Nor does a move or copy put a file in a FIFO's place.
    Put("src", "x");
    // Both calls fail with ERROR_ACCESS_DENIED and leave the FIFO as it was.
    EXPECT_FALSE(MoveFileExW(W("src").c_str(), W("fifo").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFileW(W("src").c_str(), W("fifo").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(tyx::testing::IsKind(P("fifo"), S_IFIFO));
    // Copying from the FIFO would mean reading it, so this runs through RunInChild too. It must
    // fail with ERROR_ACCESS_DENIED and leave no partial copy behind.
    EXPECT_EQ(tyx::testing::RunInChild([&] {
                  return !CopyFileW(W("fifo").c_str(), W("copy").c_str(), FALSE) &&
                                 GetLastError() == ERROR_ACCESS_DENIED && !Exists("copy")
                             ? 0
                             : 1;
              }),
              0)
        << "a copy of a FIFO";
}

// ---- dispositions

struct DispositionCase {
    // The CreateFileW disposition under test.
    DWORD disposition;
    // Whether a file holding "old data" is there before the open.
    bool exists;
    // Whether CreateFileW is expected to return a handle.
    bool opens;
    // Last error expected after the call. This includes ERROR_ALREADY_EXISTS on success, when
    // CREATE_ALWAYS or OPEN_ALWAYS finds an existing file.
    DWORD error;
    const char* contentAfter; // nullptr: no file
};

TEST_F(FileTest, DispositionsGiveWindowsResultsAndLastErrors)
{
    // CREATE_ALWAYS on an existing file succeeds, reports ERROR_ALREADY_EXISTS and truncates it.
    // OPEN_ALWAYS reports the same but keeps the content.
    const DispositionCase cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old data"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old data"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old data"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        // Each case gets its own file, d0 to d9, so a file left by one case cannot change the
        // next.
        const std::string name = "d" + std::to_string(i++);
        if (c.exists) Put(name, "old data");
        // A sentinel no case expects. Each call must overwrite it, setting ERROR_SUCCESS even when
        // it succeeds.
        SetLastError(12345);
        HANDLE h = Open(name, GENERIC_READ | GENERIC_WRITE, c.disposition);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(h));
        }
        if (c.contentAfter) {
            EXPECT_EQ(Get(name), c.contentAfter);
        } else {
            EXPECT_FALSE(Exists(name));
        }
    }
}

TEST_F(FileTest, OpenRefusals)
{
    Put("ro", "keep");
    // Mode 0444 is how this layer stores the read-only attribute, as DirectoriesAndAttributes
    // shows.
    ASSERT_EQ(::chmod(P("ro").c_str(), 0444), 0);
    ASSERT_TRUE(CreateDirectoryW(W("dir").c_str(), nullptr));

    struct {
        const char* name;
        DWORD access;
        DWORD disposition;
        DWORD error;
    } const cases[] = {
        {"missing/f", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {"missing/f", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {"dir", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"dir", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        // Read-only holds even for root, as the attribute does on Windows.
        {"ro", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {"ro", GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {"ro", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
        {"ro", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
        {"ro", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
        {"ro", GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
    };
    // Disposition 0 and 6 lie outside the valid range CREATE_NEW to TRUNCATE_EXISTING.
    // TRUNCATE_EXISTING without GENERIC_WRITE is also a parameter error, not a denial.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " disposition " << c.disposition);
        EXPECT_EQ(Open(c.name, c.access, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // None of the refused opens may have truncated the read-only file, and opening it for reading
    // still works.
    EXPECT_EQ(Get("ro"), "keep");
    HANDLE h = Open("ro", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(FileTest, ReadOnlyAttributeOnCreateStillGivesAWritableHandle)
{
    // FILE_ATTRIBUTE_READONLY at creation marks the new file read-only, yet the handle that
    // created it keeps its GENERIC_WRITE access, as on Windows.
    HANDLE h = Open("new", GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &n, nullptr));
    CloseHandle(h);
    EXPECT_EQ(Get("new"), "abc");
    // Only the read-only bit is reported; FILE_ATTRIBUTE_NORMAL is not combined with it.
    EXPECT_EQ(GetFileAttributesW(W("new").c_str()), FILE_ATTRIBUTE_READONLY);
}

// ---- reading, writing, pointer, size

TEST_F(FileTest, ReadWriteAndAccessChecks)
{
    HANDLE w = Open("f", GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    DWORD n = 99;
    EXPECT_TRUE(WriteFile(w, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    char buf[32] = {};
    // A write-only handle refuses to read and clears the byte count, which the write had left at
    // 11.
    EXPECT_FALSE(ReadFile(w, buf, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(w));

    HANDLE r = Open("f", GENERIC_READ, OPEN_EXISTING);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // SetEndOfFile and FlushFileBuffers both count as writing, so a read-only handle is denied
    // them too.
    EXPECT_FALSE(SetEndOfFile(r));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(FlushFileBuffers(r));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(ReadFile(r, buf, 6, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "hello ");
    // Past the end: what is there, then TRUE with nothing.
    EXPECT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    EXPECT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
    // A null buffer is a parameter error even on a handle that may read.
    EXPECT_FALSE(ReadFile(r, nullptr, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(r);
}

TEST_F(FileTest, OverlappedOffsetReadsAndWritesThereAndMovesThePointer)
{
    HANDLE h = Open("f", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    OVERLAPPED at{};
    // OVERLAPPED.Offset gives an absolute position, so the write lands at 3 even though the
    // pointer is at 10.
    at.Offset = 3;
    ASSERT_TRUE(WriteFile(h, "AB", 2, &n, &at));
    // After a positioned write the file pointer is left just past it: 3 + 2 = 5.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 5u);
    char buf[4] = {};
    at.Offset = 2;
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, &at));
    EXPECT_EQ(std::string(buf, n), "2AB");
    at.Offset = 100;
    // At the end, a plain read succeeds with 0 bytes, but a positioned read past the end fails
    // with ERROR_HANDLE_EOF.
    EXPECT_FALSE(ReadFile(h, buf, 3, &n, &at));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    CloseHandle(h);
    // "0123456789" with "AB" written at offset 3 becomes "012AB56789".
    EXPECT_EQ(Get("f"), "012AB56789");
}

TEST_F(FileTest, FilePointerMovesAndSizes)
{
    HANDLE h = Open("f", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_CURRENT), 5u);
    // Measured from the end of the 10-byte file: 10 - 4 = 6.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);

    // 6 - 7 would be -1, so the move fails with ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(SetFilePointer(h, -7, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 6u) << "a failed move leaves the pointer";
    LARGE_INTEGER d{};
    d.QuadPart = -11;
    // 10 - 11 from the end is below zero as well.
    EXPECT_FALSE(SetFilePointerEx(h, d, nullptr, FILE_END));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // 3 is none of FILE_BEGIN, FILE_CURRENT or FILE_END.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Ending the file at the pointer, shorter and longer.
    EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
    // Cuts the file to 4 bytes at the pointer, and the pointer stays at 4.
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 4u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 4u);
    EXPECT_EQ(SetFilePointer(h, 20, nullptr, FILE_BEGIN), 20u);
    // Extending to 20 bytes fills bytes 4 to 19 with zeros, as the final content check shows.
    EXPECT_TRUE(SetEndOfFile(h));
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 20);
    EXPECT_TRUE(FlushFileBuffers(h));
    CloseHandle(h);
    EXPECT_EQ(Get("f"), std::string("0123") + std::string(16, '\0'));
}

TEST_F(FileTest, SparseFilePast4GiB)
{
    HANDLE h = Open("big", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 2^32 + 4 has a high part of 1 and a low part of 4, so the 32-bit size and pointer calls must
    // split it.
    const LONGLONG at = (1LL << 32) + 4;
    LARGE_INTEGER d{}, pos{};
    d.QuadPart = at;
    ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, at);
    DWORD n = 0;
    // One byte at that offset makes a file of 2^32 + 5 bytes without writing the 4 GiB before it.
    ASSERT_TRUE(WriteFile(h, "Z", 1, &n, nullptr));

    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, at + 1);
    DWORD high = 0;
    // 2^32 + 5 splits into low part 5 and high part 1.
    EXPECT_EQ(GetFileSize(h, &high), 5u);
    EXPECT_EQ(high, 1u);
    // GetFileSize sets ERROR_SUCCESS on success, so a caller can tell a real low part of
    // 0xFFFFFFFF from a failure.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

    // The 32-bit form without a high part refuses a position it cannot report.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    LONG hi = 0;
    EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_CURRENT), 5u);
    EXPECT_EQ(hi, 1);

    // High part as the upper half of the distance; back by one from the end.
    hi = 1;
    // High 1 with low 0 is the distance 2^32. The result comes back the same way: low 0 returned,
    // high 1 left in hi.
    EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_BEGIN), 0u);
    EXPECT_EQ(hi, 1);
    d.QuadPart = -1;
    // A size of 2^32 + 5, minus 1, is 2^32 + 4, where the Z was written.
    ASSERT_TRUE(SetFilePointerEx(h, d, &pos, FILE_END));
    EXPECT_EQ(pos.QuadPart, at);
    char c = 0;
    ASSERT_TRUE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(c, 'Z');

    // A low part of 0xFFFFFFFF is a success: the last error says so.
    hi = 0;
    // Low -1 with high 0 is the distance 0xFFFFFFFF, a valid position whose low half equals
    // INVALID_SET_FILE_POINTER.
    EXPECT_EQ(SetFilePointer(h, -1, &hi, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(hi, 0);

    // A negative 64-bit distance: high -1 and low -1 is -1.
    hi = -1;
    // From 0xFFFFFFFF, high -1 and low -1 together add -1, giving 0xFFFFFFFE with high 0.
    EXPECT_EQ(SetFilePointer(h, -1, &hi, FILE_CURRENT), 0xFFFFFFFEu);
    EXPECT_EQ(hi, 0);
    hi = -1;
    // High -1 with low 0 is -2^32, below zero from 0xFFFFFFFE, so the move fails and the pointer
    // stays.
    EXPECT_EQ(SetFilePointer(h, 0, &hi, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
    CloseHandle(h);
}

TEST_F(FileTest, WriteFileRetriesShortAndInterruptedWrites)
{
    // A pipe with a slow reader, and signals without SA_RESTART hitting the
    // writer: write() comes back short or with EINTR, WriteFile must not.
    ASSERT_EQ(::mkfifo(P("pipe").c_str(), 0600), 0);
    struct sigaction sa {
    }, old{};
    // sa_flags stays zero from the value initialisation above, and that is what leaves SA_RESTART
    // off.
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
    std::string received;
    std::thread reader([&] {
        // A read-only POSIX open of a FIFO waits until a writer opens it, so the reader thread is
        // started before the writer's CreateFileW.
        const int fd = ::open(P("pipe").c_str(), O_RDONLY);
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // An interrupted read is retried rather than taken as the end of the data.
            if (n < 0 && errno == EINTR) continue;
            // 0 means every writer has closed its end, which ends the loop.
            if (n <= 0) break;
            received.append(buf, static_cast<std::size_t>(n));
            ::usleep(20);
        }
        ::close(fd);
    });
    HANDLE h = Open("pipe", GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The writing thread's own ID, so pthread_kill delivers SIGUSR1 to the thread that is inside
    // WriteFile.
    const pthread_t writer = ::pthread_self();
    std::atomic<bool> done{false};
    std::thread pester([&] {
        while (!done) {
            ::pthread_kill(writer, SIGUSR1);
            ::usleep(200);
        }
    });
    // 2 MiB, far more than a pipe holds at once, so the write must go out in many pieces while the
    // reader drains it slowly.
    std::string data(2u << 20, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
    EXPECT_EQ(n, data.size());
    done = true;
    pester.join();
    // Closing the write end is what makes the reader's read() return 0, so it must come before
    // joining the reader.
    CloseHandle(h);
    reader.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

// ---- times

FILETIME Ft(ULONGLONG ticks)
{
    // Builds a FILETIME from a count of 100-nanosecond ticks since 1601. This is the unit of
    // kFileTimeUnixEpoch, which the tests offset by seconds × 10,000,000.
    return TicksToFileTime(ticks);
}

TEST_F(FileTest, FileTimesRoundTrip)
{
    HANDLE h = Open("t", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 1,000,000,000 seconds after 1970, plus 1234567 ticks, so sub-second precision is checked as
    // well.
    const FILETIME created = Ft(kFileTimeUnixEpoch + 1'000'000'000ull * 10'000'000ull + 1234567); // 2001
    const FILETIME accessed = Ft(kFileTimeUnixEpoch + 1'200'000'000ull * 10'000'000ull + 42);
    // One day before 1970 (86,400 seconds of 10,000,000 ticks each), a time that is negative as
    // Unix time.
    const FILETIME written = Ft(kFileTimeUnixEpoch - 10'000'000ull * 86'400ull + 7); // before 1970
    ASSERT_TRUE(SetFileTime(h, &created, &accessed, &written));
    FILETIME c{}, a{}, w{};
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(FileTimeToTicks(c), FileTimeToTicks(created));
    EXPECT_EQ(FileTimeToTicks(a), FileTimeToTicks(accessed));
    EXPECT_EQ(FileTimeToTicks(w), FileTimeToTicks(written));

    // Null and zero times leave a time as it is.
    const FILETIME later = Ft(FileTimeToTicks(written) + 50'000'000ull);
    const FILETIME zero{0, 0};
    // A null creation time and a zero access time both mean "keep". The write time moves on by
    // 50,000,000 ticks, which is 5 seconds.
    ASSERT_TRUE(SetFileTime(h, nullptr, &zero, &later));
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(FileTimeToTicks(c), FileTimeToTicks(created));
    EXPECT_EQ(FileTimeToTicks(a), FileTimeToTicks(accessed));
    EXPECT_EQ(FileTimeToTicks(w), FileTimeToTicks(later));
    CloseHandle(h);

    // Another handle and the listing see the same.
    HANDLE r = Open("t", GENERIC_READ, OPEN_EXISTING);
    ASSERT_TRUE(GetFileTime(r, &c, nullptr, nullptr));
    EXPECT_EQ(FileTimeToTicks(c), FileTimeToTicks(created));
    // Setting times needs write access, which a GENERIC_READ handle does not have.
    EXPECT_FALSE(SetFileTime(r, &created, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(r);
    WIN32_FIND_DATAW fd{};
    HANDLE f = FindFirstFileW(W("t").c_str(), &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The listing sees the times set through the handle, so they are kept with the file, not the
    // handle.
    EXPECT_EQ(FileTimeToTicks(fd.ftCreationTime), FileTimeToTicks(created));
    EXPECT_EQ(FileTimeToTicks(fd.ftLastWriteTime), FileTimeToTicks(later));
    FindClose(f);
}

TEST_F(FileTest, NewFileCreationTimeIsNow)
{
    FILETIME before{}, after{};
    GetSystemTimeAsFileTime(&before);
    HANDLE h = Open("n", GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    GetSystemTimeAsFileTime(&after);
    FILETIME c{};
    ASSERT_TRUE(GetFileTime(h, &c, nullptr, nullptr));
    CloseHandle(h);
    // File system clocks run at kernel-tick granularity: allow a little slack.
    EXPECT_GE(FileTimeToTicks(c) + 100'000'000ull, FileTimeToTicks(before));
    EXPECT_LE(FileTimeToTicks(c), FileTimeToTicks(after) + 100'000'000ull);
}

// ---- handles

TEST_F(FileTest, BadHandlesGiveInvalidHandle)
{
    // A handle that was valid and has been closed must be refused like one that never existed.
    HANDLE closed = Open("f", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(closed, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(closed));
    int local = 0;
    WIN32_FIND_DATAW fd{};
    // A listing handle stays open so the test can check, after the loop, that file calls and
    // CloseHandle refuse it.
    HANDLE find = FindFirstFileW(W("*").c_str(), &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);

    // Null, the invalid value, a closed handle, the address of a local and a value cast from an
    // integer. None of them is an open handle of this layer.
    const HANDLE bad[] = {nullptr, INVALID_HANDLE_VALUE, closed, &local, reinterpret_cast<HANDLE>(0x1234)};
    for (HANDLE h : bad) {
        SCOPED_TRACE(testing::Message() << h);
        char buf[4];
        // n starts non-zero so the test sees a failing ReadFile reset it to 0.
        DWORD n = 7;
        LONG high = 0;
        FILETIME t{};
        LARGE_INTEGER li{};
        EXPECT_FALSE(ReadFile(h, buf, 4, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(n, 0u);
        EXPECT_FALSE(WriteFile(h, buf, 4, &n, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetFilePointerEx(h, li, nullptr, FILE_BEGIN));
        EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(GetFileSizeEx(h, &li));
        EXPECT_FALSE(SetEndOfFile(h));
        EXPECT_FALSE(GetFileTime(h, &t, &t, &t));
        EXPECT_FALSE(SetFileTime(h, &t, &t, &t));
        EXPECT_FALSE(FlushFileBuffers(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(FindNextFileW(h, &fd));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(FindClose(h));
        HANDLE dup = &local;
        EXPECT_FALSE(
            DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // A listing is not a file, and a file is not a listing.
    EXPECT_FALSE(CloseHandle(find));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(find, &local, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));
    HANDLE file = Open("f", GENERIC_READ, OPEN_EXISTING);
    // FindClose refuses a file handle, and the file stays open until CloseHandle.
    EXPECT_FALSE(FindClose(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileTest, HandleValuesAreNeverReused)
{
    std::set<HANDLE> seen;
    // Fifty opens, each after the previous handle was closed, must all give new values. A stale
    // copy of a closed handle therefore never names a later file.
    for (int i = 0; i < 50; ++i) {
        HANDLE h = Open("f", GENERIC_WRITE, OPEN_ALWAYS);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(seen.insert(h).second);
        CloseHandle(h);
    }
}

TEST_F(FileTest, DuplicateHandleSharesThePointerAndKeepsTheFileOpen)
{
    HANDLE a = Open("f", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(a, "abcdef", 6, &n, nullptr));
    HANDLE b = nullptr;
    // The duplicate is a second handle on the same open file, so it shares the file pointer: a
    // move through a changes where b reads.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, TRUE, DUPLICATE_SAME_ACCESS));
    ASSERT_NE(b, a);
    SetFilePointer(a, 1, nullptr, FILE_BEGIN);
    char c[2] = {};
    ASSERT_TRUE(ReadFile(b, c, 2, &n, nullptr));
    EXPECT_EQ(std::string(c, 2), "bc");
    // b's 2-byte read from offset 1 moved the shared pointer to 3.
    EXPECT_EQ(SetFilePointer(a, 0, nullptr, FILE_CURRENT), 3u);
    EXPECT_TRUE(CloseHandle(a));
    // Closing a leaves the file open through b, whose write goes to the shared pointer, offset 3,
    // turning "abcdef" into "abcXef".
    EXPECT_TRUE(WriteFile(b, "X", 1, &n, nullptr));

    // Less access is allowed, more is not; the source may be closed at once.
    HANDLE r = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), b, GetCurrentProcess(), &r, GENERIC_READ, FALSE, DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(b));
    EXPECT_FALSE(WriteFile(r, "Y", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE w = nullptr;
    // A duplicate may not ask for more access than its source has, here write access from a
    // read-only handle.
    EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), r, GetCurrentProcess(), &w, GENERIC_WRITE, FALSE, 0));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseHandle(r));
    EXPECT_EQ(Get("f"), "abcXef");
}

TEST_F(FileTest, DeleteOnCloseRemovesTheFileAtTheLastClose)
{
    HANDLE a =
        Open("tmp", GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(), &b, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_TRUE(CloseHandle(a));
    // Still open through b, so the file stays until that last close.
    EXPECT_TRUE(Exists("tmp"));
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_FALSE(Exists("tmp"));
}

// ---- names

TEST_F(FileTest, BadNames)
{
    // 256 characters, one more than Windows allows in a single name component.
    const std::u16string longName = W(std::string(256, 'n'));
    std::u16string longPath = W("");
    // Adds 9-character pieces until the path is longer than kMaxSystemPath.
    while (longPath.size() <= kMaxSystemPath)
        longPath += u"abcdefgh/";
    // 0xD800 is a high surrogate with no low surrogate after it, so the name is not valid UTF-16
    // and has no UTF-8 form.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    struct {
        std::u16string name;
        DWORD error;
    } const cases[] = {
        {u"", ERROR_PATH_NOT_FOUND},
        {W("") + lone, ERROR_INVALID_NAME},
        {longName, ERROR_FILENAME_EXCED_RANGE},
        {longPath, ERROR_FILENAME_EXCED_RANGE},
        {u"C:\\Windows\\x.txt", ERROR_PATH_NOT_FOUND},
    };
    // CreateFileW, GetFileAttributesW and CreateDirectoryW must each reject every name with the
    // same error. A drive-letter path reports its folder as not found.
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.name).substr(0, 80));
        EXPECT_EQ(CreateFileW(c.name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GetFileAttributesW(c.name.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(CreateDirectoryW(c.name.c_str(), nullptr));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(DeleteFileA(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A directory_iterator equals the end iterator only when the folder is empty.
    EXPECT_EQ(fs::directory_iterator(root_), fs::directory_iterator()) << "nothing was created";
}

TEST_F(FileTest, BackslashesAndNamesOnDisk)
{
    // Backslashes are taken as path separators, so this creates sub inside the fixture's folder.
    ASSERT_TRUE(CreateDirectoryA((root_ + "\\sub").c_str(), nullptr));
    // The ü, ß and euro sign lie outside ASCII, so the name shows how UTF-16 names are stored as
    // UTF-8 bytes on disk.
    std::u16string wname = Utf8ToUtf16(root_) + u"\\sub\\Gr\u00FC\u00DFe \u20AC.txt";
    HANDLE h = CreateFileW(wname.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Exists("sub/Gr\xC3\xBC\xC3\x9F"
                       "e \xE2\x82\xAC.txt"))
        << "UTF-8 on disk";

    // The ANSI form names the same file through Windows-1252 (0x80 is the euro sign).
    const std::string aname = root_ + "\\sub\\Gr\xFC\xDF"
                                      "e \x80.txt";
    // A plain file's attributes read back as FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(GetFileAttributesA(aname.c_str()), FILE_ATTRIBUTE_NORMAL);
    WIN32_FIND_DATAA fa{};
    // The pattern "gr*" matches "Gr..." without regard to case, and the name found comes back in
    // Windows-1252.
    HANDLE f = FindFirstFileA((root_ + "\\sub\\gr*").c_str(), &fa);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fa.cFileName, "Gr\xFC\xDF"
                               "e \x80.txt");
    FindClose(f);
    EXPECT_TRUE(DeleteFileA(aname.c_str()));
    // A trailing backslash on a folder name is accepted.
    EXPECT_TRUE(RemoveDirectoryW((Utf8ToUtf16(root_) + u"\\sub\\").c_str()));
}

// ---- delete, move, copy, folders, attributes

TEST_F(FileTest, DeleteFile)
{
    Put("f", "x");
    Put("ro", "x");
    ::chmod(P("ro").c_str(), 0444);
    ASSERT_TRUE(CreateDirectoryW(W("d").c_str(), nullptr));
    EXPECT_TRUE(DeleteFileW(W("f").c_str()));
    EXPECT_FALSE(Exists("f"));
    struct {
        const char* name;
        DWORD error;
    } const cases[] = {
        {"f", ERROR_FILE_NOT_FOUND},
        {"nodir/f", ERROR_PATH_NOT_FOUND},
        {"d", ERROR_ACCESS_DENIED},
        {"ro", ERROR_ACCESS_DENIED},
    };
    // Each failure has its own code: the name already deleted, a missing parent folder, a folder,
    // and a read-only file. The read-only file survives.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DeleteFileW(W(c.name).c_str()));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_TRUE(Exists("ro"));
}

TEST_F(FileTest, MoveFileEx)
{
    Put("a", "A");
    Put("b", "B");
    // Without MOVEFILE_REPLACE_EXISTING an existing target stops the move, and both files keep
    // their content.
    EXPECT_FALSE(MoveFileExW(W("a").c_str(), W("b").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Get("a"), "A");
    EXPECT_EQ(Get("b"), "B");

    // With it, a replaces b and a is gone.
    EXPECT_TRUE(MoveFileExW(W("a").c_str(), W("b").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(Exists("a"));
    EXPECT_EQ(Get("b"), "A");
    EXPECT_TRUE(MoveFileExA(P("b").c_str(), P("c").c_str(), 0));
    EXPECT_EQ(Get("c"), "A");

    EXPECT_FALSE(MoveFileExW(W("missing").c_str(), W("x").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A null target is a parameter error here.
    EXPECT_FALSE(MoveFileExW(W("c").c_str(), nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(MoveFileExW(W("c").c_str(), W("x").c_str(), 0x4)); // delay until reboot
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    Put("ro", "R");
    ::chmod(P("ro").c_str(), 0444);
    // A read-only file and a folder are both refused as targets, even with replacing allowed; c
    // keeps its content.
    EXPECT_FALSE(MoveFileExW(W("c").c_str(), W("ro").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CreateDirectoryW(W("d").c_str(), nullptr));
    EXPECT_FALSE(MoveFileExW(W("c").c_str(), W("d").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Get("c"), "A");

    // Folders move too.
    Put("d/inner", "I");
    // A folder moves together with what it holds.
    EXPECT_TRUE(MoveFileExW(W("d").c_str(), W("e").c_str(), 0));
    EXPECT_EQ(Get("e/inner"), "I");
}

TEST_F(FileTest, MoveFileExAcrossFileSystems)
{
    struct stat here {
    }, shm{};
    // The test needs /dev/shm on a different device from the fixture's folder; otherwise it is
    // skipped.
    if (::stat(root_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system to move to";
    std::string other = "/dev/shm/winfile-XXXXXX";
    if (!::mkdtemp(other.data())) GTEST_SKIP() << "cannot write /dev/shm";
    const std::u16string target = Utf8ToUtf16(other + "/moved");
    Put("src", "payload");
    HANDLE h = Open("src", GENERIC_WRITE, OPEN_EXISTING);
    const FILETIME stamp = Ft(kFileTimeUnixEpoch + 1'300'000'000ull * 10'000'000ull);
    // A known time on the source, so the test can check that the copy made across devices keeps
    // it.
    ASSERT_TRUE(SetFileTime(h, &stamp, &stamp, &stamp));
    CloseHandle(h);

    // rename cannot cross devices, so without MOVEFILE_COPY_ALLOWED the move fails with
    // ERROR_NOT_SAME_DEVICE and leaves the source.
    EXPECT_FALSE(MoveFileExW(W("src").c_str(), target.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(Exists("src"));
    // With copying allowed, the content and last-write time reach the target and the source is
    // removed.
    EXPECT_TRUE(MoveFileExW(W("src").c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(Exists("src"));
    std::ifstream in(other + "/moved", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "payload");
    HANDLE m = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME w{};
    EXPECT_TRUE(GetFileTime(m, nullptr, nullptr, &w));
    EXPECT_EQ(FileTimeToTicks(w), FileTimeToTicks(stamp));
    CloseHandle(m);
    std::error_code ec;
    // This folder lies outside the fixture's, so TearDown would not remove it.
    fs::remove_all(other, ec);
}

TEST_F(FileTest, CopyFile)
{
    Put("a", std::string(200000, 'q'));
    HANDLE h = Open("a", GENERIC_WRITE, OPEN_EXISTING);
    const FILETIME stamp = Ft(kFileTimeUnixEpoch + 1'100'000'000ull * 10'000'000ull);
    // Only the last-write time is set, to a known value the copy must carry over.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &stamp));
    CloseHandle(h);

    // TRUE means fail if the target exists; b does not exist yet.
    EXPECT_TRUE(CopyFileW(W("a").c_str(), W("b").c_str(), TRUE));
    EXPECT_EQ(Get("b"), std::string(200000, 'q'));
    HANDLE b = Open("b", GENERIC_READ, OPEN_EXISTING);
    FILETIME w{};
    EXPECT_TRUE(GetFileTime(b, nullptr, nullptr, &w));
    EXPECT_EQ(FileTimeToTicks(w), FileTimeToTicks(stamp)) << "the last-write time goes with the copy";
    CloseHandle(b);

    Put("c", "old");
    // With fail-if-exists set, c keeps its old content.
    EXPECT_FALSE(CopyFileW(W("a").c_str(), W("c").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Get("c"), "old");
    EXPECT_TRUE(CopyFileA(P("a").c_str(), P("c").c_str(), FALSE));
    EXPECT_EQ(Get("c").size(), 200000u);

    ::chmod(P("c").c_str(), 0444);
    // A read-only target is refused even when overwriting is allowed.
    EXPECT_FALSE(CopyFileW(W("b").c_str(), W("c").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFileW(W("missing").c_str(), W("x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileW(W("a").c_str(), W("nodir/x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    ASSERT_TRUE(CreateDirectoryW(W("d").c_str(), nullptr));
    // A folder can be neither the source nor the target of a copy.
    EXPECT_FALSE(CopyFileW(W("d").c_str(), W("x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CopyFileW(W("a").c_str(), W("d").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // No half-written files are left beside the targets.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root_))
        entries += e.path().filename().string().rfind(".tyx", 0) == 0;
    EXPECT_EQ(entries, 0);
}

TEST_F(FileTest, DirectoriesAndAttributes)
{
    EXPECT_TRUE(CreateDirectoryW(W("d").c_str(), nullptr));
    // Making an existing folder gives ERROR_ALREADY_EXISTS, and a missing parent gives
    // ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(CreateDirectoryW(W("d").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(W("x/y").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    Put("d/f", "1");
    Put("ro", "1");
    ::chmod(P("ro").c_str(), 0444);
    // A link to a folder should read as both folder and reparse point, and a FIFO as a device.
    ASSERT_EQ(::symlink(P("d").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);

    struct {
        const char* name;
        DWORD attributes;
        DWORD error;
    } const cases[] = {
        {"d", FILE_ATTRIBUTE_DIRECTORY, ERROR_SUCCESS},
        {"d/f", FILE_ATTRIBUTE_NORMAL, ERROR_SUCCESS},
        {"ro", FILE_ATTRIBUTE_READONLY, ERROR_SUCCESS},
        {"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, ERROR_SUCCESS},
        {"fifo", FILE_ATTRIBUTE_DEVICE, ERROR_SUCCESS},
        {"missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {"missing/x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {"d/f/x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    // The wide and ANSI forms must agree. A path through a regular file (d/f/x) gives
    // ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileAttributesW(W(c.name).c_str()), c.attributes);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(GetFileAttributesA(P(c.name).c_str()), c.attributes);
    }

    EXPECT_FALSE(RemoveDirectoryW(W("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // ro is a file, so removing it as a folder gives ERROR_DIRECTORY.
    EXPECT_FALSE(RemoveDirectoryW(W("ro").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(RemoveDirectoryW(W("missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(DeleteFileW(W("d/f").c_str()));
    // Once empty, the folder can be removed.
    EXPECT_TRUE(RemoveDirectoryA(P("d").c_str()));
    EXPECT_EQ(GetFileAttributesW(W("d").c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- temporary folder and names

TEST_F(FileTest, TempPathFromTmpdir)
{
    struct {
        const char* tmpdir; // nullptr: unset
        const char* expected;
    } const cases[] = {
        {"/var/spool", "/var/spool/"}, {"/var/spool/", "/var/spool/"}, {nullptr, "/tmp/"}, {"", "/tmp/"},
        {"relative/dir", "/tmp/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        // Only an absolute TMPDIR is taken, with a trailing slash added when missing. Anything
        // else gives /tmp/.
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        else
            ::unsetenv("TMPDIR");
        char16_t w[MAX_PATH];
        char a[MAX_PATH];
        const DWORD n = GetTempPathW(MAX_PATH, w);
        EXPECT_EQ(Utf16ToUtf8(w), c.expected);
        // The return value counts the characters without the terminating NUL.
        EXPECT_EQ(n, std::strlen(c.expected));
        EXPECT_EQ(GetTempPathA(MAX_PATH, a), n);
        EXPECT_STREQ(a, c.expected);
    }
    ::setenv("TMPDIR", "/var/spool", 1);
    char small[5] = "keep";
    // "/var/spool/" is 11 characters, so with the NUL it needs 12. A 5-byte buffer is too small
    // and is left untouched.
    EXPECT_EQ(GetTempPathA(sizeof small, small), 12u) << "the size needed, with the NUL";
    EXPECT_STREQ(small, "keep");
    // A size of 0 with no buffer asks only for the size needed.
    EXPECT_EQ(GetTempPathW(0, nullptr), 12u);
}

TEST_F(FileTest, TempFileNames)
{
    const std::u16string folder = Utf8ToUtf16(root_);
    char16_t name[MAX_PATH];

    // A number given: the name only, from its low 16 bits, nothing created.
    EXPECT_EQ(GetTempFileNameW(folder.c_str(), u"prefix", 0x1ABCD, name), 0x1ABCDu);
    EXPECT_EQ(Utf16ToUtf8(name), root_ + "/preABCD.tmp");
    EXPECT_FALSE(Exists("preABCD.tmp"));
    char aname[MAX_PATH];
    // An empty prefix gives just the hex number, and a folder given with a trailing backslash gets
    // no extra separator.
    EXPECT_EQ(GetTempFileNameA((root_ + "\\").c_str(), "", 0x2F, aname), 0x2Fu);
    EXPECT_EQ(std::string(aname), root_ + "\\2F.tmp");

    // Number 0: a free number, the file made empty; every name differs.
    std::set<std::string> names;
    // With number 0, each call picks an unused number and creates the file empty under a name
    // ending in .tmp.
    for (int i = 0; i < 300; ++i) {
        const UINT u = GetTempFileNameW(folder.c_str(), u"arc", 0, name);
        ASSERT_NE(u, 0u);
        ASSERT_LE(u, 0xFFFFu);
        const std::string s = Utf16ToUtf8(name);
        EXPECT_EQ(s.rfind(root_ + "/arc", 0), 0u) << s;
        EXPECT_EQ(s.substr(s.size() - 4), ".tmp");
        // The hex part starts after root_ plus "/arc" (4 characters) and ends before ".tmp" (4
        // more), so its length is the total size minus root_.size() minus 8.
        const std::string hex = s.substr(root_.size() + 4, s.size() - root_.size() - 8);
        EXPECT_EQ(std::strtoul(hex.c_str(), nullptr, 16), u) << s;
        EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos) << "upper-case hex";
        EXPECT_TRUE(names.insert(s).second) << s;
        struct stat st {};
        ASSERT_EQ(::stat(s.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 0);
    }

    // From several threads at once, still all different.
    std::vector<std::thread> threads;
    // One vector per thread, so no two threads ever push into the same vector.
    std::vector<std::vector<std::string>> made(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            char buf[MAX_PATH];
            for (int i = 0; i < 50; ++i)
                if (GetTempFileNameA(root_.c_str(), "thr", 0, buf)) made[t].push_back(buf);
        });
    for (auto& th : threads)
        th.join();
    std::set<std::string> threaded;
    for (const auto& v : made) {
        EXPECT_EQ(v.size(), 50u);
        threaded.insert(v.begin(), v.end());
    }
    // 4 threads × 50 names = 200, all of them distinct.
    EXPECT_EQ(threaded.size(), 200u);

    // A missing folder and a regular file both give ERROR_DIRECTORY.
    EXPECT_EQ(GetTempFileNameW(W("missing").c_str(), u"arc", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    Put("file", "");
    EXPECT_EQ(GetTempFileNameW(W("file").c_str(), u"arc", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    // The folder name is MAX_PATH - 9 characters. Adding "/arc1.tmp" (9 more) makes exactly
    // MAX_PATH, which leaves no room for the NUL.
    const std::u16string deep = folder + u"/" + std::u16string(MAX_PATH - 10 - folder.size(), u'x');
    EXPECT_EQ(GetTempFileNameW(deep.c_str(), u"arc", 1, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_BUFFER_OVERFLOW);
    // A null folder is a parameter error.
    EXPECT_EQ(GetTempFileNameW(nullptr, u"arc", 0, name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- listings

std::vector<std::string> List(const std::u16string& pattern)
{
    // Collects every matching name in listing order; a pattern with no match gives an empty
    // vector.
    std::vector<std::string> out;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do
        out.push_back(Utf16ToUtf8(fd.cFileName));
    while (FindNextFileW(h, &fd));
    // The loop ends only when FindNextFileW fails, and that failure must be ERROR_NO_MORE_FILES,
    // not some other error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
}

using Names = std::vector<std::string>;

TEST_F(FileTest, FindFilesWithWildcards)
{
    for (const char* n : {"b.TXT", "a.txt", "noext", "x.tar.gz", "A.txt.bak"})
        Put(n, "12345");
    ASSERT_TRUE(CreateDirectoryW(W("Sub").c_str(), nullptr));

    // Names come sorted without regard to case, with "." and ".." first.
    EXPECT_EQ(List(W("*.*")), (Names{".", "..", "a.txt", "A.txt.bak", "b.TXT", "noext", "Sub", "x.tar.gz"}));
    // "*" and "*.*" match the same set, as on Windows.
    EXPECT_EQ(List(W("*")), List(W("*.*")));
    EXPECT_EQ(List(W("*.txt")), (Names{"a.txt", "b.TXT"}));
    // "*." matches names with no extension, which includes "." and "..".
    EXPECT_EQ(List(W("*.")), (Names{".", "..", "noext", "Sub"}));
    // "?" matches exactly one character, and A.txt.bak does not match because its name goes on
    // past ".txt".
    EXPECT_EQ(List(W("?.txt")), (Names{"a.txt", "b.TXT"}));
    EXPECT_EQ(List(W("A.TXT")), (Names{"a.txt"})) << "names compare without case";
    EXPECT_EQ(List(Utf8ToUtf16(root_ + "\\*.gz")), (Names{"x.tar.gz"}));

    WIN32_FIND_DATAW fd{};
    // A name without wildcards finds just that entry, so the next FindNextFileW reports no more
    // files.
    HANDLE h = FindFirstFileW(W("Sub").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(FindNextFileW(h, &fd));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
    h = FindFirstFileW(W("a.txt").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(fd.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_EQ(fd.nFileSizeHigh, 0u);
    // No short 8.3 name is given.
    EXPECT_EQ(fd.cAlternateFileName[0], 0);
    FindClose(h);

    EXPECT_EQ(FindFirstFileW(W("*.none").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(W("missing/*.*").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A pattern ending in a slash has an empty name part and matches nothing.
    EXPECT_EQ(FindFirstFileW(W("Sub/").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A null find-data pointer is a parameter error.
    EXPECT_EQ(FindFirstFileW(W("*").c_str(), nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileTest, FindReportsLinksAndDevices)
{
    ASSERT_TRUE(CreateDirectoryW(W("d").c_str(), nullptr));
    ASSERT_EQ(::symlink(P("d").c_str(), P("dlink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", P("broken").c_str()), 0);
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    WIN32_FIND_DATAA fd{};
    HANDLE h = FindFirstFileA((root_ + "/*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::pair<std::string, DWORD>> seen;
    do
        seen.emplace_back(fd.cFileName,
                          fd.dwFileAttributes | (fd.dwReserved0 == IO_REPARSE_TAG_SYMLINK ? 1u << 31 : 0));
    while (FindNextFileA(h, &fd));
    FindClose(h);
    const DWORD kTag = 1u << 31;
    // A dangling link has only the reparse-point attribute and the tag. A link to a folder also
    // has the directory bit, and a FIFO is a device.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, DWORD>>{
                        {".", FILE_ATTRIBUTE_DIRECTORY},
                        {"..", FILE_ATTRIBUTE_DIRECTORY},
                        {"broken", FILE_ATTRIBUTE_REPARSE_POINT | kTag},
                        {"d", FILE_ATTRIBUTE_DIRECTORY},
                        {"dlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | kTag},
                        {"fifo", FILE_ATTRIBUTE_DEVICE},
                    }));
}

// ---- current folder and full paths

TEST_F(FileTest, CurrentDirectoryAndFullPathName)
{
    const std::string cwd = fs::current_path().string();
    char16_t w[MAX_PATH * 4];
    // With room to spare it returns the length without the NUL; with size 0 it returns the length
    // needed, NUL included.
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH * 4, w), cwd.size());
    EXPECT_EQ(Utf16ToUtf8(w), cwd);
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), cwd.size() + 1);

    // Backslashes become slashes and "." and ".." are folded away. A ".." above the root stays at
    // the root, so "\\..\\..\\etc" is "/etc".
    struct {
        const char* name;
        std::string full;
        const char* filePart; // nullptr: none
    } const cases[] = {
        {"a.txt", cwd + "/a.txt", "a.txt"},
        {"sub\\.\\x\\..\\b.ini", cwd + "/sub/b.ini", "b.ini"},
        {"/usr//lib/../share/", "/usr/share/", nullptr},
        {"\\..\\..\\etc", "/etc", "etc"},
        {"/", "/", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char buf[MAX_PATH * 4];
        // part starts as a non-null junk value, so the test sees it set to null when the path ends
        // in a slash or is "/".
        char* part = reinterpret_cast<char*>(1);
        const DWORD n = GetFullPathNameA(c.name, sizeof buf, buf, &part);
        EXPECT_EQ(n, c.full.size());
        EXPECT_EQ(std::string(buf), c.full);
        if (c.filePart) {
            ASSERT_NE(part, nullptr);
            EXPECT_STREQ(part, c.filePart);
            // The file part points into the caller's own buffer.
            EXPECT_GE(part, buf);
        } else {
            EXPECT_EQ(part, nullptr);
        }
        LPWSTR wpart = nullptr;
        EXPECT_EQ(GetFullPathNameW(Utf8ToUtf16(c.name).c_str(), MAX_PATH * 4, w, &wpart), n);
        EXPECT_EQ(Utf16ToUtf8(w), c.full);
    }
    char small[4] = "abc";
    // "/etc/passwd" needs 11 characters plus the NUL, 12 in all; the 4-byte buffer is left as it
    // was.
    EXPECT_EQ(GetFullPathNameA("/etc/passwd", sizeof small, small, nullptr), 12u);
    EXPECT_STREQ(small, "abc");
    // An empty name fails with ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetFullPathNameA("", sizeof small, small, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Without a buffer only the size is asked: the file part stays untouched.
    char* part = small;
    EXPECT_EQ(GetFullPathNameA("/etc/passwd", 100, nullptr, &part), 12u);
    EXPECT_EQ(part, small);
}

} // namespace
