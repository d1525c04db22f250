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

// The test process's own environment, copied below without the display variables.
extern char** environ;

namespace {

// Without anything that names a display, the program says that it needs
// one and fails, rather than ending inside the toolkit.
TEST(Program, WithoutADisplayItSaysItNeedsOneAndFails)
{
    const std::string program = ::tyx::testing::TestBinaryDir() + "/parcelor";
    // mkstemp replaces the XXXXXX in place with a unique name and opens the file.
    char errorsFile[] = "/tmp/parcelor-stderr-XXXXXX";
    const int fd = mkstemp(errorsFile);
    ASSERT_GE(fd, 0);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind(prefix, 0) == 0 tests whether the entry starts with that name.
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            environment.push_back(entry);
    }
    // The pointers refer into environment's strings, which must stay alive until the spawn.
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error goes to the temporary file so the message can be read afterwards.
    posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
    pid_t pid = 0;
    int status = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    // The program is only waited for if it was started.
    if (spawned == 0) waitpid(pid, &status, 0);
    std::ifstream in(errorsFile);
    const std::string errors(std::istreambuf_iterator<char>(in), {});
    // The file is read and removed before any assertion can end the test early.
    std::remove(errorsFile);
    ASSERT_EQ(spawned, 0) << program;
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(errors.find("parcelor: needs a display"), std::string::npos) << errors;
}

}  // namespace
