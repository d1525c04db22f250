// The store on disk: other processes, concurrent writers, crashes, corrupt
// hive files, and the .reg text reader and writer.
#include "platform/registry/tests/temp_store.h"
#include "platform/testing/processor_time.h"
#include "platform/testing/special_files.h"
#include "platform/win/file_stamp.h"
#include "platform/win/text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace tyx::registry;

namespace {

using RegistryStore = TempStore;

// Writes the four bytes of `value` as REG_DWORD, in the host's byte order.
LONG SetDword(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Reads into `value` with a four-byte buffer. A success whose type is not REG_DWORD or whose size
// is not 4 becomes ERROR_INVALID_DATA, so a wrong value is not taken for the expected one.
LONG GetDword(HKEY key, const char16_t* name, DWORD& value)
{
    DWORD size = 4, type = 0;
    const LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    return r == ERROR_SUCCESS && (type != REG_DWORD || size != 4) ? ERROR_INVALID_DATA : r;
}

// Builds prefix, a, "_", b as UTF-16; for example Name("p", 3, 12) gives u"p3_12", a distinct name
// for each pair of numbers.
std::u16string Name(const char* prefix, int a, int b)
{
    return Utf8ToUtf16(std::string(prefix) + std::to_string(a) + "_" + std::to_string(b));
}

TEST_F(RegistryStore, OpenHandlesSeeWhatOtherProcessesWrite)
{
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"mine", 1), ERROR_SUCCESS);
    DWORD value = 0;
    // After this read the tree is cached in this process, so the later reads here must notice the
    // other process's changes on disk rather than trust the cache.
    ASSERT_EQ(GetDword(key, u"mine", value), ERROR_SUCCESS); // the hive is now cached here

    // Another process rewrites a value several times in quick succession, the
    // file keeping its size each time.
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"counter", 0), ERROR_SUCCESS);
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"counter", value), ERROR_SUCCESS);
    pid_t child = Spawn([] {
        for (DWORD i = 1; i <= 5; ++i) {
            if (SetDword(HKEY_CURRENT_USER, u"counter", i) != ERROR_SUCCESS) return 1;
        }
        return 0;
    });
    ASSERT_EQ(Wait(child), 0);
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"counter", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 5u);

    // It adds a value through its own handle and reads what this one wrote.
    child = Spawn([] {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 2;
        if (SetDword(k, u"theirs", 2) != ERROR_SUCCESS) return 3;
        DWORD v = 0;
        return GetDword(k, u"mine", v) == ERROR_SUCCESS && v == 1 ? 0 : 4;
    });
    ASSERT_EQ(Wait(child), 0);
    ASSERT_EQ(GetDword(key, u"theirs", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);

    // A key deleted by another process: the handle here answers ERROR_KEY_DELETED.
    child = Spawn([] { return RegDeleteTreeW(HKEY_CURRENT_USER, u"Software\\Shared") == ERROR_SUCCESS ? 0 : 1; });
    ASSERT_EQ(Wait(child), 0);
    EXPECT_EQ(GetDword(key, u"mine", value), ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(key, u"mine", 3), ERROR_KEY_DELETED);
    RegCloseKey(key);
}

// Six processes each write 40 values under one key and make a subkey at every tenth value. All 240
// values and 24 subkeys must survive, each value with its own data, p * 1000 + v (for example p =
// 2, v = 13 gives 2013).
TEST_F(RegistryStore, ConcurrentWritersLoseNothing)
{
    constexpr int kProcesses = 6;
    constexpr int kValues = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(Spawn([p] {
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                return 1;
            for (int v = 0; v < kValues; ++v) {
                if (SetDword(key, Name("p", p, v).c_str(), static_cast<DWORD>(p * 1000 + v)) != ERROR_SUCCESS) return 2;
                if (v % 10 == 0) {
                    HKEY sub = nullptr;
                    if (RegCreateKeyExW(key, Name("k", p, v).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                                        nullptr) != ERROR_SUCCESS)
                        return 3;
                    RegCloseKey(sub);
                }
            }
            RegCloseKey(key);
            return 0;
        }));
    }
    for (pid_t child : children)
        EXPECT_EQ(Wait(child), 0);

    const auto root = LoadHiveFile(HivePath("HKEY_CURRENT_USER"), Hive::CurrentUser);
    ASSERT_TRUE(root);
    const Key* race = root->Find({u"Software", u"Race"});
    ASSERT_TRUE(race);
    EXPECT_EQ(race->ValueCount(), static_cast<std::size_t>(kProcesses * kValues));
    EXPECT_EQ(race->SubkeyCount(), static_cast<std::size_t>(kProcesses * kValues / 10));
    for (int p = 0; p < kProcesses; ++p) {
        for (int v = 0; v < kValues; ++v) {
            const Value* value = race->FindValue(Name("p", p, v));
            ASSERT_TRUE(value) << p << "/" << v;
            const DWORD expected = static_cast<DWORD>(p * 1000 + v);
            EXPECT_EQ(value->data, std::vector<BYTE>(reinterpret_cast<const BYTE*>(&expected),
                                                     reinterpret_cast<const BYTE*>(&expected) + 4));
        }
    }
    // Writers that finish normally leave no temporary file in the store folder.
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        if (entry.path().filename().string().find(".tmp") != std::string::npos)
            leftovers.push_back(entry.path().filename());
    EXPECT_TRUE(leftovers.empty());
}

// Four threads each create their own key (T0_0 to T3_0) and write 25 values to it. Failures are
// counted atomically, because the assertion macros are not used inside the threads.
TEST_F(RegistryStore, ThreadsOfOneProcessShareTheStoreSafely)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int v = 0; v < 25; ++v) {
                HKEY key = nullptr;
                if (RegCreateKeyExW(HKEY_CURRENT_USER, Name("T", t, 0).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr) != ERROR_SUCCESS ||
                    SetDword(key, Name("v", t, v).c_str(), 1) != ERROR_SUCCESS)
                    ++failures;
                // The handle is closed even after a failed create, when it may still be null.
                RegCloseKey(key);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    const auto root = LoadHiveFile(HivePath("HKEY_CURRENT_USER"), Hive::CurrentUser);
    ASSERT_TRUE(root);
    // The file must hold all four keys with all 25 values each, so no thread's change overwrote
    // another's.
    ASSERT_EQ(root->SubkeyCount(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(root->SubkeyAt(i).ValueCount(), 25u);
}

TEST_F(RegistryStore, AWriterRereadsAHiveThatLooksUnchanged)
{
    // Another program rewrites the hive in place with the same size and puts
    // its modification time back, as a file system with coarse times would
    // leave it: the next change made here must still keep that program's value.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"a", 1), ERROR_SUCCESS);
    DWORD value = 0;
    ASSERT_EQ(GetDword(key, u"a", value), ERROR_SUCCESS);  // the tree is cached now

    // The value name "a" becomes "b" in the file's text: same length, written in place through the
    // same file, and then the old access and modification times are put back, so neither size nor
    // time shows the change.
    const std::string path = HivePath("HKEY_CURRENT_USER");
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string text = ReadFile(path);
    const auto at = text.find("\"a\"=");
    ASSERT_NE(at, std::string::npos);
    text[at + 1] = 'b';
    {
        std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // utimensat takes the access time first and the modification time second.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    // The change here must re-read the file rather than apply itself to the cached tree; otherwise
    // "b" would be lost and only "a" and "c" written.
    ASSERT_EQ(SetDword(key, u"c", 3), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key, u"b", value), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(key, u"c", value), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A generated hive of many keys, and values written into one key of it. Call
// after call the hive is parsed only once, when it is first used: each call
// reads back just what the one before it wrote and finds it the same. Values
// set together cost one read and one write of the hive however many they are,
// so that the work grows with the hive, not with the values times the hive.
TEST_F(RegistryStore, WorkOnALargeHiveGrowsWithItNotWithTheCalls)
{
    // The hand-made hive has the root section, Software, and 2000 keys K00000 to K01999, each with
    // a dword and a string value.
    std::string text =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n\n[HKEY_CURRENT_USER\\Software]\n\n";
    for (int i = 0; i < 2000; ++i) {
        char section[96];
        std::snprintf(section, sizeof section,
                      "[HKEY_CURRENT_USER\\Software\\K%05d]\n\"a\"=dword:%08x\n\"b\"=\"text %d\"\n\n", i, i, i);
        text += section;
    }
    std::filesystem::create_directories(Folder());
    const std::string path = HivePath("HKEY_CURRENT_USER");
    WriteFile(path, text);

    // The work counters are totals for the whole process, so only differences from this point are
    // compared.
    const HiveFileWork start = HiveWork();
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Target", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // One creation plus 50 sets is 51 writes. The hand-written file is the only one parsed, since
    // this process's own writes are known without parsing, and reads stay within one per call plus
    // two.
    constexpr std::size_t kCalls = 50;
    for (std::size_t i = 0; i < kCalls; ++i)
        ASSERT_EQ(SetDword(key, Name("call", static_cast<int>(i), 0).c_str(), static_cast<DWORD>(i)), ERROR_SUCCESS);
    const HiveFileWork calls = HiveWork();
    EXPECT_EQ(calls.parses - start.parses, 1u) << "the file written by hand, and none of this process's own";
    EXPECT_EQ(calls.writes - start.writes, kCalls + 1);
    EXPECT_LE(calls.reads - start.reads, kCalls + 2);

    std::size_t together = 0;
    // 200 and then 2000 values set in one call: one write, at most one read and no parse. The
    // bytes read and written together stay within twice the final file size, since the old file is
    // smaller than the new one.
    for (const int count : {200, 2000}) {
        SCOPED_TRACE(count);
        std::vector<std::u16string> names;
        for (int i = 0; i < count; ++i)
            names.push_back(Name("together", count, i));
        const DWORD data = 7;
        std::vector<REGVALUEW> values;
        for (const auto& name : names)
            values.push_back({name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4});
        const HiveFileWork before = HiveWork();
        ASSERT_EQ(RegSetValuesW(key, values.data(), static_cast<DWORD>(count)), ERROR_SUCCESS);
        const HiveFileWork after = HiveWork();
        const std::size_t size = std::filesystem::file_size(path);
        EXPECT_EQ(after.parses, before.parses);
        EXPECT_EQ(after.writes, before.writes + 1);
        EXPECT_LE(after.reads, before.reads + 1);
        EXPECT_LE((after.readBytes - before.readBytes) + (after.writtenBytes - before.writtenBytes), 2 * size);
        together += static_cast<std::size_t>(count);
    }
    RegCloseKey(key);

    // Target holds the 50 single values plus 200 + 2000 set together. Software holds K00000 to
    // K01999 plus Target, 2001 keys.
    const auto root = LoadHiveFile(path, Hive::CurrentUser);
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->Find({u"Software", u"Target"}));
    EXPECT_EQ(root->Find({u"Software", u"Target"})->ValueCount(), kCalls + together);
    EXPECT_EQ(root->Find({u"Software"})->SubkeyCount(), 2001u);
}

// Once the file has settled it is not read again while its stamp holds, and
// a change by another process still shows.
TEST_F(RegistryStore, ASettledHiveIsReadAgainOnlyWhenItChanges)
{
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"a", 1), ERROR_SUCCESS);
    struct stat st;
    ASSERT_EQ(::stat(HivePath("HKEY_CURRENT_USER").c_str(), &st), 0);
    // Both times have a zero nanosecond part, so the file system keeps whole seconds and the test
    // is skipped.
    if (st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0) GTEST_SKIP() << "a file system that keeps whole seconds";
    // After twice kFileSettleNs the file's stamp is old enough to count as settled at the next
    // read.
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * kFileSettleNs));
    DWORD value = 0;
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"a", value), ERROR_SUCCESS); // read, compared, settled

    // With the stamp settled, a query and an open of the root read no file at all.
    const HiveFileWork settled = HiveWork();
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"a", value), ERROR_SUCCESS);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(HiveWork().reads, settled.reads);

    // A change by another process still shows, at the cost of exactly one more parse.
    const pid_t child = Spawn([] { return SetDword(HKEY_CURRENT_USER, u"b", 2) == ERROR_SUCCESS ? 0 : 1; });
    ASSERT_EQ(Wait(child), 0);
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"b", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(HiveWork().parses, settled.parses + 1);
}

TEST_F(RegistryStore, ACrashMidWriteLeavesTheOldHiveWhole)
{
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"before", 7), ERROR_SUCCESS);
    const std::string before = ReadFile(HivePath("HKEY_CURRENT_USER"));

    // A writer killed in the middle of writing the file: the system stops it
    // (SIGXFSZ) once it writes beyond a file size a little over the old hive's.
    const pid_t crashed = Spawn([&before] {
        // Core dumps are turned off, and the file size limit is set to 16 bytes over the old hive.
        // The 4096-byte value makes the temporary file grow past that, so the system stops the
        // child with SIGXFSZ partway through the write.
        const rlimit noCore{0, 0}, size{before.size() + 16, before.size() + 16};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::setrlimit(RLIMIT_FSIZE, &size);
        const std::vector<BYTE> data(4096, 0x5A);
        RegSetValueExW(HKEY_CURRENT_USER, u"large", 0, REG_BINARY, data.data(), 4096);
        return 0;
    });
    // Wait gives 128 plus the signal number for a child killed by a signal.
    EXPECT_EQ(Wait(crashed), 128 + SIGXFSZ);
    // The hive file is byte for byte the old one, because the new text went to a temporary file
    // that was never renamed over it.
    EXPECT_EQ(ReadFile(HivePath("HKEY_CURRENT_USER")), before);
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) leftovers.push_back(entry.path());
    // The dead writer leaves one temporary file. The next write removes it under the lock.
    ASSERT_EQ(leftovers.size(), 1u) << "the dead writer's temporary file";
    DWORD value = 0;
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"before", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, u"large", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"after", 8), ERROR_SUCCESS);
    EXPECT_FALSE(Exists(leftovers[0])) << "the next writer clears it away under the lock";

    // A writer killed at a random moment of a burst of writes: every value it
    // managed to write is there, in order, and the file reads whole. It says
    // when its first value is written, however long a busy machine keeps it
    // from running, and is killed a little later.
    int written1st[2];
    ASSERT_EQ(::pipe(written1st), 0);
    const pid_t child = Spawn([&written1st] {
        ::close(written1st[0]);
        // The loop ends only when the child is killed or a set fails.
        for (int v = 0;; ++v) {
            if (SetDword(HKEY_CURRENT_USER, Name("burst", 0, v).c_str(), static_cast<DWORD>(v)) != ERROR_SUCCESS)
                return 1;
            if (v == 0 && (::write(written1st[1], "1", 1) != 1 || ::close(written1st[1]) != 0)) return 1;
        }
    });
    ::close(written1st[1]);
    char said = 0;
    EXPECT_EQ(::read(written1st[0], &said, 1), 1) << "the writer wrote no value";
    ::close(written1st[0]);
    ::usleep(100 * 1000);
    ::kill(child, SIGKILL);
    EXPECT_EQ(Wait(child), 128 + SIGKILL);
    // Counting burst values from burst0_0 up to the first missing one gives the number written.
    // The total must equal that count plus "before" and "after", so the file holds an unbroken run
    // of the first values and nothing torn.
    const auto root = LoadHiveFile(HivePath("HKEY_CURRENT_USER"), Hive::CurrentUser);
    ASSERT_TRUE(root);
    std::size_t written = 0;
    while (root->FindValue(Name("burst", 0, static_cast<int>(written))))
        ++written;
    EXPECT_GT(written, 0u);
    EXPECT_EQ(root->ValueCount(), written + 2) << "no gaps: the values are the first ones written";
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"later", 9), ERROR_SUCCESS);
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"before", value), ERROR_SUCCESS);
}

// Each corrupt file must make every call on that hive answer ERROR_REGISTRY_CORRUPT and record a
// problem. The file must keep its bytes, its inode and its modification time, so it was neither
// rewritten nor replaced, and other hives must keep working.
TEST_F(RegistryStore, ACorruptHiveIsRefusedAndLeftUntouched)
{
    struct Case {
        const char* label;
        std::string bytes;
    };
    // Besides text the reader refuses, a hive file is also refused when it names another root or
    // holds a [-KEY] deletion.
    const Case cases[] = {
        {"empty file", ""},
        {"no header", "[HKEY_CURRENT_USER\\A]\n"},
        {"garbage line", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:1\nzzz\n"},
        {"bad UTF-8", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A\xC3]\n"},
        {"another root", "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A]\n"},
        {"a deletion", "Windows Registry Editor Version 5.00\n\n[-HKEY_CURRENT_USER\\A]\n"},
        {"cut in a hex continuation",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"b\"=hex:00,\\\n"},
        {"unclosed string", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"s\"=\"abc\n"},
    };
    // HKEY_LOCAL_MACHINE is written first, so there is a working hive to check alongside the
    // corrupt one.
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"fine", 1), ERROR_SUCCESS);
    const std::string path = HivePath("HKEY_CURRENT_USER");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(path, c.bytes);
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"v", 1), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, u"A"), ERROR_REGISTRY_CORRUPT);
        EXPECT_FALSE(HiveProblem(Hive::CurrentUser).empty());

        struct stat after;
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(ReadFile(path), c.bytes);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        DWORD value = 0;
        EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, u"fine", value), ERROR_SUCCESS) << "other hives still work";
    }

    // Repaired by hand, the hive works again.
    WriteFile(path, "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:0000002a\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    DWORD value = 0;
    ASSERT_EQ(GetDword(key, u"v", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(SetDword(key, u"w", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(HiveProblem(Hive::CurrentUser).empty());
}

// A FIFO or folder in a hive's place is refused at once, naming what it is;
// a hive that is a link is written where the link leads, and stays a link.
TEST_F(RegistryStore, AHiveThatIsNoFileIsRefusedAtOnceAndALinkStaysALink)
{
    // A FIFO and then a folder take the hive's place. The calls fail with ERROR_REGISTRY_CORRUPT,
    // the problem text names the path and the kind, and the FIFO or folder is left as it was.
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"fine", 1), ERROR_SUCCESS);
    const std::string path = HivePath("HKEY_CURRENT_USER");
    for (const auto kind : {tyx::testing::NotAFile::Fifo, tyx::testing::NotAFile::Folder}) {
        tyx::testing::MakeNotAFile(path, kind);
        const char* named = kind == tyx::testing::NotAFile::Fifo ? "a FIFO" : "a folder";
        SCOPED_TRACE(named);
        // The checks run in a child process, whose exit code tells which step failed (2, 3 or 4).
        EXPECT_EQ(tyx::testing::RunInChild([&] {
                      HKEY key = nullptr;
                      if (RegOpenKeyExW(HKEY_CURRENT_USER, u"A", 0, KEY_READ, &key) != ERROR_REGISTRY_CORRUPT) return 2;
                      if (SetDword(HKEY_CURRENT_USER, u"v", 1) != ERROR_REGISTRY_CORRUPT) return 3;
                      return HiveProblem(Hive::CurrentUser) == path + ": " + named + ", not a regular file" ? 0 : 4;
                  }),
                  0);
        EXPECT_TRUE(tyx::testing::IsKind(path, kind == tyx::testing::NotAFile::Fifo ? S_IFIFO : S_IFDIR));
        std::filesystem::remove(path);
    }

    // The hive path becomes a link to a file that does not exist yet. Both writes land in the file
    // the link leads to, the hive path stays a link, and neither folder keeps a temporary file.
    const std::string real = TempRoot() + "/elsewhere.reg";
    ASSERT_EQ(::symlink(real.c_str(), path.c_str()), 0);
    for (DWORD v : {7u, 8u}) {
        ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"v", v), ERROR_SUCCESS);
        EXPECT_TRUE(tyx::testing::IsKind(path, S_IFLNK));
        EXPECT_NE(ReadFile(real).find("\"v\"=dword:0000000" + std::to_string(v)), std::string::npos) << ReadFile(real);
    }
    DWORD value = 0;
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"v", value), ERROR_SUCCESS);
    EXPECT_EQ(value, 8u);
    for (const auto& name : tyx::testing::Names(Folder()))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    for (const auto& name : tyx::testing::Names(TempRoot()))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

TEST_F(RegistryStore, AnOversizedHiveFileIsRefusedWithoutBeingRead)
{
    // The file is extended to one byte over kMaxHiveFileSize. The open is refused, and the file
    // keeps that size, so it was neither cut back nor rewritten.
    const std::string path = HivePath("HKEY_USERS");
    WriteFile(path, "Windows Registry Editor Version 5.00\n");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMaxHiveFileSize) + 1), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u".Default", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kMaxHiveFileSize) + 1);
}

// ---- the .reg text ----

Value MakeValue(std::u16string name, DWORD type, std::vector<BYTE> data)
{
    return Value{std::move(name), type, std::move(data)};
}

// The values cover the default and "@" names, quotes and backslashes, line ends, non-ASCII text,
// strings with no NUL, an inner NUL, an odd byte count or a lone surrogate, short and typeless
// data, the largest type, and a 255-unit name. Each must come back with the same name, type and
// bytes, in the same order.
TEST(RegText, TrickyNamesAndDataRoundTrip)
{
    std::vector<BYTE> big(1000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<BYTE>(i);
    const std::vector<Value> values = {
        MakeValue(u"", REG_SZ, Wide(std::u16string(u"default\0", 8))),
        MakeValue(u"@", REG_SZ, Wide(std::u16string(u"at\0", 3))),
        MakeValue(u"q\"uote\\", REG_SZ, Wide(std::u16string(u"C:\\Program Files\\\"x\"\\\0", 22))),
        MakeValue(u"lines", REG_SZ, Wide(std::u16string(u"one\r\ntwo\n\0", 10))),
        MakeValue(u"tab", REG_SZ, Wide(std::u16string(u"a\tb\0", 4))),
        MakeValue(u"Grüße €", REG_SZ, Wide(std::u16string(u"Ωmega 😀 Müller\0", 16))),
        MakeValue(u"empty", REG_SZ, Wide(std::u16string(u"\0", 1))),
        MakeValue(u"no bytes", REG_SZ, {}),
        MakeValue(u"no NUL", REG_SZ, Wide(u"abc")),
        MakeValue(u"inner NUL", REG_SZ, Wide(std::u16string(u"a\0b\0", 4))),
        MakeValue(u"odd", REG_SZ, {0x41}),
        MakeValue(u"lone surrogate", REG_SZ, Wide(std::u16string(u"\xD800x\0", 3))),
        MakeValue(u"expand", REG_EXPAND_SZ, Wide(std::u16string(u"%PATH%;\\\"\0", 10))),
        MakeValue(u"multi", REG_MULTI_SZ, Wide(std::u16string(u"a\0\"b\"\0\0", 7))),
        MakeValue(u"empty multi", REG_MULTI_SZ, Wide(std::u16string(u"\0\0", 2))),
        MakeValue(u"dword", REG_DWORD, {0xEF, 0xBE, 0xAD, 0xDE}),
        MakeValue(u"short dword", REG_DWORD, {0x01}),
        MakeValue(u"big", REG_BINARY, big),
        MakeValue(u"none", REG_NONE, {}),
        MakeValue(u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}),
        MakeValue(u"huge type", 0xFFFFFFFFu, {1}),
        MakeValue(std::u16string(255, u'n'), REG_BINARY, {2}),
    };
    Key root;
    // The key names hold brackets, trailing spaces and a leading dash, which must not be read as a
    // section end or as a deletion.
    Key& key = root.CreateSubkey(u"Key ]with [brackets] ").CreateSubkey(u"-Dash ünï");
    for (const auto& v : values)
        key.SetValue(v.name, v.type, v.data);
    root.CreateSubkey(u"Empty");

    // The text is written, parsed and applied to an empty root, and written again. The second text
    // must be identical to the first, and each value must come back unchanged.
    const std::string text = WriteRegText(Hive::ClassesRoot, {}, root, true);
    RegDocument document;
    RegParseError error;
    ASSERT_TRUE(ParseRegText(text, document, error)) << error.line << ": " << error.message << "\n" << text;
    Key back;
    for (const auto& section : document.sections) {
        EXPECT_EQ(section.hive, Hive::ClassesRoot);
        ASSERT_EQ(ApplyRegSection(back, section), ERROR_SUCCESS);
    }
    EXPECT_EQ(WriteRegText(Hive::ClassesRoot, {}, back, true), text);
    const Key* read = back.Find({u"Key ]with [brackets] ", u"-Dash ünï"});
    ASSERT_TRUE(read);
    ASSERT_EQ(read->ValueCount(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(Utf16ToUtf8(values[i].name));
        EXPECT_EQ(read->ValueAt(i).name, values[i].name);
        EXPECT_EQ(read->ValueAt(i).type, values[i].type);
        EXPECT_EQ(read->ValueAt(i).data, values[i].data);
    }
    ASSERT_TRUE(back.FindSubkey(u"empty"));

    // The forms regedit writes, where the data allow them.
    for (const char* line :
         {"@=\"default\"\n", "\"@\"=\"at\"\n", "\"q\\\"uote\\\\\"=\"C:\\\\Program Files\\\\\\\"x\\\"\\\\\"\n",
          "\"Grüße €\"=\"Ωmega 😀 Müller\"\n", "\"empty\"=\"\"\n", "\"no bytes\"=hex(1):\n",
          "\"dword\"=dword:deadbeef\n", "\"short dword\"=hex(4):01\n", "\"none\"=hex(0):\n",
          "\"qword\"=hex(b):01,02,03,04,05,06,07,08\n", "\"empty multi\"=hex(7):00,00,00,00\n",
          "\"huge type\"=hex(ffffffff):01\n", "[HKEY_CLASSES_ROOT\\Key ]with [brackets] \\-Dash ünï]\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Long hex data is continued on further lines of at most 80 characters.
    const std::size_t bigAt = text.find("\"big\"=hex:");
    ASSERT_NE(bigAt, std::string::npos);
    std::size_t lines = 0;
    for (std::size_t start = bigAt, end;; start = end + 1, ++lines) {
        end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start, 80u);
        if (text[end - 1] != '\\') break;
    }
    EXPECT_GT(lines, 10u);
}

TEST(RegText, ReadsRegeditFilesInUtf16AndUtf8WithABom)
{
    const std::u16string regedit = u"Windows Registry Editor Version 5.00\r\n\r\n"
                                   u"; a comment\r\n"
                                   u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kest GmbH]\r\n"
                                   u"\"Name\"=\"Wert ä\"\r\n"
                                   u"\"Bin\"=hex:01,02,\\\r\n"
                                   u"  03,04\r\n"
                                   u"  \"Spaced\" = dword:0000000A \r\n"
                                   u"\r\n"
                                   u"[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\r\n"
                                   u"[hkcu\\x]\r\n"
                                   u"\"gone\"=-\r\n";
    // The UTF-16 LE bytes are built by hand: the FF FE mark, then the low byte and high byte of
    // each unit. The same text is also given as UTF-8 with its EF BB BF mark.
    std::string utf16 = "\xFF\xFE";
    for (char16_t c : regedit)
        utf16 += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    for (const std::string& bytes : {utf16, "\xEF\xBB\xBF" + Utf16ToUtf8(regedit)}) {
        RegDocument document;
        RegParseError error;
        // Both encodings must give the same three sections. The input has CR LF ends, a comment
        // line, a hex continuation, spaces around a value line and its "=", a [-KEY] deletion, the
        // short root name "hkcu" in lower case, and a "=-" removal.
        ASSERT_TRUE(ParseRegText(bytes, document, error)) << error.line << ": " << error.message;
        ASSERT_EQ(document.sections.size(), 3u);
        const auto& s = document.sections[0];
        EXPECT_EQ(s.hive, Hive::LocalMachine);
        EXPECT_EQ(s.path, (KeyPath{u"SOFTWARE", u"Kest GmbH"}));
        ASSERT_EQ(s.values.size(), 3u);
        EXPECT_EQ(s.values[0].value.data, Wide(std::u16string(u"Wert ä\0", 7)));
        EXPECT_EQ(s.values[1].value.type, REG_BINARY);
        EXPECT_EQ(s.values[1].value.data, (std::vector<BYTE>{1, 2, 3, 4}));
        EXPECT_EQ(s.values[2].name, u"Spaced");
        // dword:0000000A is stored little-endian as the bytes 10, 0, 0, 0.
        EXPECT_EQ(s.values[2].value.data, (std::vector<BYTE>{10, 0, 0, 0}));
        EXPECT_TRUE(document.sections[1].remove);
        EXPECT_EQ(document.sections[2].hive, Hive::CurrentUser);
        ASSERT_EQ(document.sections[2].values.size(), 1u);
        EXPECT_TRUE(document.sections[2].values[0].remove);
    }
}

TEST(RegText, MalformedTextIsRefusedWithItsLine)
{
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    struct Case {
        std::string text;
        std::size_t line;
    };
    const Case cases[] = {
        {"", 0},
        {"REGEDIT4\n", 1},
        {"Windows Registry Editor Version 4.00\n", 1},
        {header + "\"v\"=\"x\"\n", 3},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"a\\tb\"\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"abc\"x\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:1g\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:100\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex(2:00\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=str\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\" \"x\"\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:00,\\\n  01,\\\n", 5},
        {header + "[HKEY_CURRENT_USER\\A]\nnot a value\n", 4},
        {header + "[HKEY_NOWHERE\\A]\n", 3},
        {header + "[HKEY_CURRENT_USER\\A\\\\B]\n", 3},
        {header + "[HKEY_CURRENT_USER\\A\n", 3},
        {header + "[-HKEY_CURRENT_USER]\n", 3},
        {header + "[-HKEY_CURRENT_USER\\A]\n\"v\"=\"x\"\n", 4},
        {header + "[HKEY_CURRENT_USER\\" + std::string(256, 'k') + "]\n", 3},
        {header + "[HKEY_CURRENT_USER\\A]\n\"" + std::string(256, 'n') + "\"=\"x\"\n", 4},
        {header + "[HKEY_CURRENT_USER\\A]\n\"v\"=\"\xFF\"\n", 0},
        {std::string("\xFF\xFE"
                     "W\0x",
                     5),
         0},
        {std::string("\xFE\xFF\0W", 4), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        RegDocument document;
        RegParseError error;
        EXPECT_FALSE(ParseRegText(c.text, document, error));
        EXPECT_EQ(error.line, c.line) << error.message;
        EXPECT_FALSE(error.message.empty());
    }

    // Too large a value, too deep a key.
    RegDocument document;
    RegParseError error;
    // One byte of data plus kMaxValueSize more is a value one byte over the limit. The second text
    // has a path of kMaxKeyDepth + 1 parts. Both are refused.
    std::string bytes = header + "[HKEY_CURRENT_USER\\A]\n\"v\"=hex:00";
    for (std::size_t i = 0; i < kMaxValueSize; ++i)
        bytes += ",00";
    EXPECT_FALSE(ParseRegText(bytes + "\n", document, error));
    std::string deep = header + "[HKEY_CURRENT_USER";
    for (std::size_t i = 0; i <= kMaxKeyDepth; ++i)
        deep += "\\d";
    EXPECT_FALSE(ParseRegText(deep + "]\n", document, error));
}

// Keys come out in name order, one each, whatever order they were made,
// removed and made again in.
TEST(RegText, SubkeysEnumerateInNameOrderWhateverTheOrderOfChanges)
{
    const auto names = [](const Key& key) {
        std::vector<std::u16string> out;
        for (std::size_t i = 0; i < key.SubkeyCount(); ++i)
            out.push_back(key.SubkeyAt(i).Name());
        return out;
    };
    // Names are ordered by their upper-case form, so "a", "B", "c", "d" come out in that order
    // whatever the order of creation.
    Key key;
    for (const char16_t* name : {u"d", u"B", u"a", u"c"})
        key.CreateSubkey(name);
    EXPECT_EQ(names(key), (std::vector<std::u16string>{u"a", u"B", u"c", u"d"}));
    // Changes after the order was read: new names merge in, removed ones go,
    // one removed and made again comes back once.
    key.CreateSubkey(u"e");
    key.CreateSubkey(u"A1");
    EXPECT_TRUE(key.RemoveSubkey(u"C"));
    EXPECT_TRUE(key.RemoveSubkey(u"e"));
    EXPECT_FALSE(key.RemoveSubkey(u"e"));
    bool created = false;
    key.CreateSubkey(u"b", &created);
    EXPECT_FALSE(created) << "names compare without case";
    key.CreateSubkey(u"C", &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(key.SubkeyCount(), 5u);
    EXPECT_EQ(names(key), (std::vector<std::u16string>{u"a", u"A1", u"B", u"C", u"d"}));
    ASSERT_TRUE(key.FindSubkey(u"a1"));
    EXPECT_EQ(key.FindSubkey(u"a1")->Name(), u"A1");
    EXPECT_FALSE(key.FindSubkey(u"e"));
    key.ClearSubkeys();
    EXPECT_EQ(key.SubkeyCount(), 0u);
    EXPECT_FALSE(key.FindSubkey(u"a"));

    // Many names, every third removed in a scattered order: the rest are all
    // found, the removed ones not, and the order holds.
    constexpr int kNames = 3000;
    // 7919 shares no factor with 3000, so i * 7919 % 3000 visits every number below 3000 once in a
    // scattered order (i = 1 gives "n1919"). The loop going down removes the names of every i
    // divisible by 3, 1000 of them, and leaves 2000.
    const auto nth = [](int i) { return Utf8ToUtf16("n" + std::to_string(i * 7919 % kNames)); };
    for (int i = 0; i < kNames; ++i)
        key.CreateSubkey(nth(i));
    for (int i = kNames; i-- > 0;)
        if (i % 3 == 0) {
            EXPECT_TRUE(key.RemoveSubkey(nth(i)));
        }
    EXPECT_EQ(key.SubkeyCount(), static_cast<std::size_t>(kNames - kNames / 3));
    for (int i = 0; i < kNames; ++i) {
        const Key* found = key.FindSubkey(nth(i));
        EXPECT_EQ(found != nullptr, i % 3 != 0) << i;
        if (found) {
            EXPECT_EQ(found->Name(), nth(i));
        }
    }
    const auto all = names(key);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return ToUpper16(a) < ToUpper16(b); }));
    EXPECT_EQ(all.size(), key.SubkeyCount());
}

// Values keep the order they were first written in through removals, and an
// import that removes many values of one key costs time linear in them.
TEST(RegText, ManyValuesRemovedKeepTheOrderOfTheRestInLinearTime)
{
    // The first section writes v0 to v(n-1). The second removes, by upper-case name and in
    // descending order, every value whose number is not a multiple of 4, then adds vn. So kValues
    // = 4000 leaves v0, v4, … v3996 and v4000, 1001 values.
    const auto import = [](int values) {
        std::string text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n";
        for (int i = 0; i < values; ++i)
            text += "\"v" + std::to_string(i) + "\"=dword:1\n";
        text += "\n[HKEY_CURRENT_USER\\K]\n";
        for (int i = values; i-- > 0;)
            if (i % 4) text += "\"V" + std::to_string(i) + "\"=-\n";
        text += "\"v" + std::to_string(values) + "\"=dword:2\n";
        return text;
    };
    const auto apply = [](const std::string& text, Key& root) {
        RegDocument document;
        RegParseError error;
        ASSERT_TRUE(ParseRegText(text, document, error)) << error.line << ": " << error.message;
        for (auto& section : document.sections)
            ASSERT_EQ(ApplyRegSection(root, std::move(section)), ERROR_SUCCESS);
    };
    constexpr int kValues = 4000;
    const auto seconds = [&](int values) {
        const std::string text = import(values);
        return tyx::testing::LeastProcessorSeconds([&] {
            Key root;
            apply(text, root);
        });
    };
    const double small = seconds(kValues);
    const double big = seconds(4 * kValues);
    // Four times the values must take less than eight times the processor time, plus 0.05 s to
    // allow for timer noise. Time growing with the square of the count would take about sixteen
    // times as long.
    EXPECT_LT(big, 8 * small + 0.05) << small << " s for " << kValues << " values, " << big << " s for four times as many";

    Key root;
    apply(import(kValues), root);
    const Key* key = root.FindSubkey(u"k");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->ValueCount(), static_cast<std::size_t>(kValues / 4 + 1));
    for (std::size_t i = 0; i < key->ValueCount(); ++i)
        ASSERT_EQ(key->ValueAt(i).name, Utf8ToUtf16("v" + std::to_string(4 * i))) << i;
    // V8 survives because 8 is a multiple of 4; v9 was removed.
    EXPECT_TRUE(key->FindValue(u"V8"));
    EXPECT_FALSE(key->FindValue(u"v9"));
    // A few values, no index: removed, written again, found again.
    Key small3;
    for (const char16_t* name : {u"a", u"b", u"c"})
        small3.SetValue(name, REG_DWORD, {1});
    EXPECT_TRUE(small3.RemoveValue(u"B"));
    EXPECT_FALSE(small3.RemoveValue(u"b"));
    EXPECT_EQ(small3.ValueCount(), 2u);
    small3.SetValue(u"b", REG_DWORD, {2});
    ASSERT_EQ(small3.ValueCount(), 3u);
    EXPECT_EQ(small3.ValueAt(2).name, u"b");
    ASSERT_TRUE(small3.FindValue(u"B"));
    EXPECT_EQ(small3.FindValue(u"B")->data, std::vector<BYTE>{2});
}

// Reading a hive costs time linear in its keys, in whatever order the file
// lists them (each key used to be inserted into a sorted array, so a file in
// descending order took the square of its size), and writes them back in
// name order.
TEST(RegText, AHiveInDescendingOrderReadsInLinearTime)
{
    // Keys K0000000 onward are listed in descending order, each with one dword value.
    const auto hive = [](int keys) {
        std::string text = "Windows Registry Editor Version 5.00\n\n";
        for (int i = keys; i-- > 0;) {
            char line[64];
            std::snprintf(line, sizeof line, "[HKEY_CURRENT_USER\\Software\\K%07d]\n\"v\"=dword:%08x\n\n", i, i);
            text += line;
        }
        return text;
    };
    // The best of three runs of reading and writing again, in seconds.
    const auto seconds = [](const std::string& text, std::string& written) {
        return tyx::testing::LeastProcessorSeconds([&] {
            RegDocument document;
            RegParseError error;
            if (!ParseRegText(text, document, error)) ADD_FAILURE() << error.line << ": " << error.message;
            Key root;
            for (const auto& section : document.sections)
                ApplyRegSection(root, section);
            written = WriteRegText(Hive::CurrentUser, {}, root, true);
        });
    };
    // 10,000 keys and then 40,000 are timed. The larger run must stay under eight times the
    // smaller, plus 0.05 s.
    constexpr int kKeys = 10000;
    std::string written;
    const double small = seconds(hive(kKeys), written);
    const std::string large = hive(4 * kKeys);
    const double big = seconds(large, written);
    // Four times the keys: about four times the time; the square would be sixteen.
    EXPECT_LT(big, 8 * small + 0.05) << small << " s for " << kKeys << " keys, " << big << " s for four times as many";

    // Ascending order, as the writer lists them: the file read back.
    std::string ascending = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n\n"
                            "[HKEY_CURRENT_USER\\Software]\n\n";
    for (int i = 0; i < 4 * kKeys; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "[HKEY_CURRENT_USER\\Software\\K%07d]\n\"v\"=dword:%08x\n\n", i, i);
        ascending += line;
    }
    EXPECT_TRUE(written == ascending) << "the export lists the keys in name order";
}

} // namespace
