/*
 * Tests the file helpers a save relies on. OpenRegularFile opens only regular files, through
 * links, and reports Windows errors. ResolveSaveTarget follows links to the file a save should
 * replace, and SpecialFileKind names what a path is for messages. The temporary-file sweep removes
 * only files no live process holds. A fixture builds one folder holding a file, a FIFO, a folder,
 * link chains, a dangling link, a link loop and, where the path fits, a bound Unix socket.
 */
#include "platform/win/errors.h"
#include "platform/win/named_file.h"
#include "platform/testing/special_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

namespace {

using tyx::testing::Names;
using tyx::testing::RunInChild;
using tyx::testing::TempDir;

class NamedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tyx::testing::WriteFile(dir_ / "file", "bytes");
        ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0700), 0);
        // to-link points at to-file, so opening it crosses two links.
        ASSERT_EQ(::symlink("file", (dir_ / "to-file").c_str()), 0);
        ASSERT_EQ(::symlink("to-file", (dir_ / "to-link").c_str()), 0);
        ASSERT_EQ(::symlink("fifo", (dir_ / "to-fifo").c_str()), 0);
        ASSERT_EQ(::symlink("missing", (dir_ / "dangling").c_str()), 0);
        // loop-a and loop-b name each other, so resolving either cannot reach a file.
        ASSERT_EQ(::symlink("loop-b", (dir_ / "loop-a").c_str()), 0);
        ASSERT_EQ(::symlink("loop-a", (dir_ / "loop-b").c_str()), 0);
        // A socket, bound to a name in the folder.
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = dir_ / "socket";
        // sun_path has a fixed size; a longer folder path leaves the socket unbound, and bound_
        // then skips the socket cases.
        if (name.size() < sizeof address.sun_path) {
            std::copy(name.begin(), name.end(), address.sun_path);
            bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        }
    }
    void TearDown() override { ::close(socket_); }

    TempDir dir_{"named-file"};
    int socket_ = -1;
    bool bound_ = false;
};

TEST_F(NamedFileTest, OpenTakesRegularFilesOnlyAndNeverWaits)
{
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"file", ERROR_SUCCESS},           {"to-link", ERROR_SUCCESS},        {"fifo", ERROR_ACCESS_DENIED},
        {"to-fifo", ERROR_ACCESS_DENIED},  {"folder", ERROR_ACCESS_DENIED},   {"missing", ERROR_FILE_NOT_FOUND},
        {"dangling", ERROR_FILE_NOT_FOUND}, {"nofolder/x", ERROR_PATH_NOT_FOUND}, {"socket", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "socket" && !bound_) continue;
        const std::string path = dir_ / c.name;
        // In a child: a reader that waits on the FIFO fails here instead of hanging.
        const int outcome = RunInChild([&] {
            // 0xFFFF is a marker the call must overwrite. Exit codes above 1 tell which rule
            // failed: 100 a non-blocking descriptor, 101 no close-on-exec, 102 a result that
            // disagrees with the error.
            DWORD error = 0xFFFF;
            const int fd = OpenRegularFile(path, O_RDONLY, &error);
            if (fd >= 0) {
                // Handed back in blocking mode, for reads that wait as usual.
                if (::fcntl(fd, F_GETFL) & O_NONBLOCK) return 100;
                if (::fcntl(fd, F_GETFD) != FD_CLOEXEC) return 101;
                ::close(fd);
            }
            if ((fd >= 0) != (error == ERROR_SUCCESS)) return 102;
            return error == c.error ? 0 : 1;
        });
        EXPECT_EQ(outcome, 0) << c.name;
    }
    // A folder asked for writing is refused the same way.
    DWORD error = 0;
    EXPECT_EQ(OpenRegularFile(dir_ / "folder", O_RDWR, &error), -1);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    // errno is set as well, to the matching POSIX code.
    EXPECT_EQ(errno, EACCES);
}

TEST_F(NamedFileTest, SaveTargetFollowsLinksAndRefusesWhatIsNoFile)
{
    struct Case {
        const char* name;
        DWORD error;
        const char* target; // in the folder
    } cases[] = {
        {"file", ERROR_SUCCESS, "file"},         {"missing", ERROR_SUCCESS, "missing"},
        {"to-file", ERROR_SUCCESS, "file"},      {"to-link", ERROR_SUCCESS, "file"},
        {"dangling", ERROR_SUCCESS, "missing"},  {"fifo", ERROR_ACCESS_DENIED, ""},
        {"to-fifo", ERROR_ACCESS_DENIED, ""},    {"folder", ERROR_ACCESS_DENIED, ""},
        {"loop-a", ERROR_PATH_NOT_FOUND, ""},    {"socket", ERROR_ACCESS_DENIED, ""},
    };
    for (const Case& c : cases) {
        if (std::string(c.name) == "socket" && !bound_) continue;
        std::string target = "unchanged";
        // On failure the target must stay untouched, which the else branch checks.
        EXPECT_EQ(ResolveSaveTarget(dir_ / c.name, target), c.error) << c.name;
        if (c.error == ERROR_SUCCESS) {
            EXPECT_EQ(target, dir_ / c.target) << c.name;
        } else {
            EXPECT_EQ(target, "unchanged") << c.name;
        }
    }
    // A link that names an absolute path, and one into another folder.
    ASSERT_EQ(::symlink((dir_ / "file").c_str(), (dir_ / "absolute").c_str()), 0);
    // A relative link is joined to the folder holding the link without normalizing, hence
    // folder/../file.
    ASSERT_EQ(::symlink("../file", (dir_ / "folder/up").c_str()), 0);
    std::string target;
    EXPECT_EQ(ResolveSaveTarget(dir_ / "absolute", target), ERROR_SUCCESS);
    EXPECT_EQ(target, dir_ / "file");
    EXPECT_EQ(ResolveSaveTarget(dir_ / "folder/up", target), ERROR_SUCCESS);
    EXPECT_EQ(target, dir_ / "folder/../file");
}

TEST_F(NamedFileTest, KindsAreNamedForMessages)
{
    EXPECT_EQ(SpecialFileKind(dir_ / "file"), "");
    EXPECT_EQ(SpecialFileKind(dir_ / "missing"), "");
    EXPECT_EQ(SpecialFileKind(dir_ / "fifo"), "a FIFO");
    EXPECT_EQ(SpecialFileKind(dir_ / "to-fifo"), "a FIFO");
    EXPECT_EQ(SpecialFileKind(dir_ / "folder"), "a folder");
    if (bound_) {
        EXPECT_EQ(SpecialFileKind(dir_ / "socket"), "a socket");
    }
    EXPECT_EQ(SpecialFileKind("/dev/null"), "a device");
}

// The leftovers of a save: a writer killed while it holds its temporary
// file leaves it; the next sweep removes it, and nothing a live writer holds.
TEST(NamedFileTempTest, LeftoversOfKilledWritersGoAndHeldFilesStay)
{
    TempDir dir("named-file-temp");
    const std::string target = dir / "Lights.tyx";
    // Names that only look alike stay.
    const std::vector<std::string> others = {".Lights.tyx.0123456789a~", ".Lights.tyx.0123456789abc~",
                                             ".Lights.tyx.0123456789ag~", ".Other.tyx.0123456789ab~",
                                             "Lights.tyx.0123456789ab~", "Lights.tyx"};
    // Each name differs from the pattern of dot, target name, dot, twelve characters and tilde in
    // one way: eleven or thirteen characters, a g among them, another target, no leading dot, or
    // being the target itself.
    for (const auto& name : others)
        tyx::testing::WriteFile(dir / name, "x");

    // Ours, held by this process while the sweep runs.
    std::string mine;
    const int held = CreateHeldTempFile(target, mine);
    ASSERT_GE(held, 0);
    EXPECT_EQ(mine.substr(0, dir.Path().size() + 13), dir / ".Lights.tyx.");
    // Folder, slash, the 12-character prefix .Lights.tyx., 12 more characters, and the tilde.
    EXPECT_EQ(mine.size(), dir.Path().size() + 1 + 12 + 12 + 1);
    EXPECT_EQ(mine.back(), '~');

    // Another process's, held while it lives: a sweep then leaves it.
    ASSERT_TRUE(tyx::testing::KillWhenReached([&](const std::function<void()>& reached) {
        std::string path;
        if (CreateHeldTempFile(target, path) < 0) return;
        RemoveLeftoverTempFiles(target);
        // The look-alikes plus this process's file plus the child's make others.size() + 2.
        if (Names(dir.Path()).size() == others.size() + 2) reached();
    }));
    // The killed writer's file is left, no longer held.
    const std::size_t before = Names(dir.Path()).size();
    EXPECT_EQ(before, others.size() + 2) << "a held temporary file was removed";
    RemoveLeftoverTempFiles(target);
    EXPECT_EQ(Names(dir.Path()).size(), before - 1) << "the killed writer's file stays";
    EXPECT_TRUE(tyx::testing::Exists(mine));

    ::close(held);
    RemoveLeftoverTempFiles(target);
    std::vector<std::string> expected = others;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.Path()), expected);
}

} // namespace
