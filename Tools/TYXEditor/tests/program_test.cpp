// The program itself, started as a user starts it.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "platform/testing/test_paths.h"

// Starts the built editor binary as a separate process, with an environment copied from this
// process but stripped of every variable that names a display. Its standard error goes to a
// temporary file. The test expects exit code 1 and a message containing "needs a display".
// WithoutDisplay reads environ to build the environment; RunEditor spawns, waits, then reads and
// removes the file.
extern char** environ;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string errors;
};

// Runs the editor with the environment it is given, its standard error kept.
Outcome RunEditor(const std::vector<std::string>& environment)
{
    const std::string program = ::tyx::testing::TestBinaryDir() + "/tyxeditor";
    // mkstemp rewrites the six X's in place, so the name must sit in a writable array; that same
    // name is later used to read and remove the file.
    char errorsFile[] = "/tmp/tyxeditor-stderr-XXXXXX";
    const int fd = mkstemp(errorsFile);
    EXPECT_GE(fd, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    Outcome outcome;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // exitCode stays -1 when the spawn fails or the child ends by a signal.
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    std::ifstream in(errorsFile);
    outcome.errors.assign(std::istreambuf_iterator<char>(in), {});
    std::remove(errorsFile);
    return outcome;
}

// The environment of this process without the variables that name a display.
std::vector<std::string> WithoutDisplay()
{
    std::vector<std::string> kept;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        kept.push_back(entry);
    }
    return kept;
}

TEST(Program, WithoutADisplayItSaysItNeedsOneAndFails)
{
    const Outcome outcome = RunEditor(WithoutDisplay());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.errors.find("needs a display"), std::string::npos) << outcome.errors;
}

}  // namespace
