// What tests need to give the programs' readers and writers something other
// than a regular file: a FIFO, a folder or a link where a file belongs, with
// the work run in a child process under a deadline, so that a reader that
// waits on a FIFO fails its test instead of hanging it.
#pragma once

#include "platform/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tyx::testing {

// The outcome of RunInChild when the child did not end within its bound.
inline constexpr int kChildTimedOut = -1;

// Runs `work` in a child process and waits at most `bound` for it: the value
// `work` returned (0 to 125), 126 when it threw, kChildTimedOut when it was
// still running (it is killed then), 128 + the signal that ended it.
inline int RunInChild(const std::function<int()>& work, std::chrono::seconds bound = std::chrono::seconds(60))
{
    const pid_t pid = ::fork();
    if (pid < 0) return -2;
    if (pid == 0) {
        int code = 126;
        try {
            code = work();
        } catch (...) {
        }
        ::_exit(code);
    }
    // The child's end is waited for as an event, not by polling a clock.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (pidfd >= 0) {
        struct pollfd p {
            pidfd, POLLIN, 0
        };
        const auto deadline = std::chrono::steady_clock::now() + bound;
        int ready = 0;
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        ended = ready > 0;
    }
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) return kChildTimedOut;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Kills a writer half-way, as kill -9 does: `work` runs in a child process
// and calls `reached()` where it is to die; the child is killed there (it
// waits for it). False when the child ended without reaching that point.
inline bool KillWhenReached(const std::function<void(const std::function<void()>& reached)>& work)
{
    int ready[2];
    if (::pipe(ready) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(ready[0]);
        work([&] {
            (void)!::write(ready[1], "!", 1);
            for (;;)
                ::pause();
        });
        ::_exit(1);
    }
    ::close(ready[1]);
    char got = 0;
    ssize_t n = 0;
    do {
        n = ::read(ready[0], &got, 1);
    } while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return n == 1;
}

// The kinds of thing that stand where a writer's file belongs.
enum class NotAFile { Fifo, Folder };

inline void MakeNotAFile(const std::string& path, NotAFile kind)
{
    if (kind == NotAFile::Fifo)
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    else
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
}

inline bool IsKind(const std::string& path, mode_t type)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// The names in `folder` (without "." and ".."), sorted.
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives a whole-file writer each kind of target, in a fresh folder below
// `dir`: `save(path)` writes the file at `path` and says whether it
// succeeded (it runs in a child process under a deadline).
// - A link to a file: the file gets the new contents, the link stays a link.
// - A link to a missing file: that file is made, the link stays.
// - A FIFO, a folder: refused, left as they were, the FIFO never waited on.
// Nothing else is left in the folder.
inline void ExpectWritesOnlyRegularFiles(const TempDir& dir, const std::function<bool(const std::string&)>& save,
                                         const std::string& name = "target")
{
    const std::string folder = dir / ("targets-" + name);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    auto run = [&](const std::string& path) { return RunInChild([&] { return save(path) ? 0 : 1; }); };

    const std::string real = folder + "/real-" + name, link = folder + "/" + name;
    WriteFile(real, "old contents");
    ASSERT_EQ(::symlink(("real-" + name).c_str(), link.c_str()), 0);
    EXPECT_EQ(run(link), 0) << "a save through a link";
    EXPECT_TRUE(IsKind(link, S_IFLNK)) << "the link is replaced";
    EXPECT_TRUE(IsKind(real, S_IFREG));
    EXPECT_NE(ReadFile(real), "old contents") << "the file the link leads to keeps its old contents";

    const std::string dangling = folder + "/dangling-" + name, missing = folder + "/missing-" + name;
    ASSERT_EQ(::symlink(("missing-" + name).c_str(), dangling.c_str()), 0);
    EXPECT_EQ(run(dangling), 0) << "a save through a link to a missing file";
    EXPECT_TRUE(IsKind(dangling, S_IFLNK)) << "the dangling link is replaced";
    EXPECT_TRUE(IsKind(missing, S_IFREG)) << "the file the link names is not made";

    const std::string fifo = folder + "/fifo-" + name, sub = folder + "/folder-" + name;
    MakeNotAFile(fifo, NotAFile::Fifo);
    MakeNotAFile(sub, NotAFile::Folder);
    EXPECT_EQ(run(fifo), 1) << "a save over a FIFO";
    EXPECT_TRUE(IsKind(fifo, S_IFIFO)) << "the FIFO is replaced";
    EXPECT_EQ(run(sub), 1) << "a save over a folder";
    EXPECT_TRUE(IsKind(sub, S_IFDIR)) << "the folder is replaced";
    EXPECT_TRUE(std::filesystem::is_empty(sub)) << "the save wrote into the folder";

    const std::vector<std::string> expected = {"dangling-" + name, "fifo-" + name,    "folder-" + name,
                                               "missing-" + name,  "real-" + name, name};
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Names(folder), sorted) << "temporary files are left over";
}

// Gives a reader a FIFO where its file belongs: `read(path)` must come back
// (in a child process, under a deadline) and say that it failed.
inline void ExpectRefusesFifo(const TempDir& dir, const std::function<bool(const std::string&)>& read,
                              const std::string& name = "fifo")
{
    const std::string fifo = dir / name;
    MakeNotAFile(fifo, NotAFile::Fifo);
    const int outcome = RunInChild([&] { return read(fifo) ? 0 : 1; });
    EXPECT_NE(outcome, kChildTimedOut) << "the reader waits on the FIFO " << fifo;
    EXPECT_EQ(outcome, 1) << "the reader takes the FIFO " << fifo;
    ::unlink(fifo.c_str());
}

// For readers that cannot run in a child process (a program's windows):
// while it lives, a reader still waiting on the FIFO at `path` after `bound`
// is let go (the FIFO is opened for writing), so that a reader that waits
// fails its test instead of hanging it. Released() says whether it had to.
class FifoWatch {
public:
    explicit FifoWatch(std::string path, std::chrono::seconds bound = std::chrono::seconds(60))
        : path_(std::move(path)), watcher_([this, bound] {
              std::unique_lock lock(mutex_);
              if (done_.wait_for(lock, bound, [this] { return stopped_; })) return;
              // Then every reader that comes to wait is let go, until the test is done.
              do {
                  // Succeeds only when a reader has the FIFO open or waits in its open.
                  const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      released_ = true;
                      ::close(fd);
                  }
              } while (!done_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped_; }));
          })
    {
    }
    ~FifoWatch() { Stop(); }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool Released()
    {
        Stop();
        return released_;
    }

private:
    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        done_.notify_all();
        if (watcher_.joinable()) watcher_.join();
    }

    std::string path_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    bool released_ = false;
    std::thread watcher_;
};

}  // namespace tyx::testing
