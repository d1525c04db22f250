// An X server of a test process's own (Xvfb on the first free display), for
// tests that need a real X clipboard shared between processes: the offscreen
// platform's clipboard is the process's own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tyx::testing {

class XServer {
public:
    XServer() = default;
    ~XServer() { Stop(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Starts the server with one screen of that size ("1280x1024x24"); false
    // with the reason when it does not come up.
    bool Start(const char* screen, std::string* error)
    {
        int fds[2];
        if (pipe(fds) != 0) return Fail(error, "pipe");
        pid_ = fork();
        if (pid_ < 0) return Fail(error, "fork");
        if (pid_ == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, STDOUT_FILENO);
                dup2(devnull, STDERR_FILENO);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it listens.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 15000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            Stop();
            return Fail(error, "Xvfb did not start (scripts/install-deps installs the xvfb package)");
        }
        display_ = ":" + number;
        return true;
    }

    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // ":n", empty before Start.
    const std::string& Display() const { return display_; }

private:
    static bool Fail(std::string* error, const std::string& what)
    {
        if (error) *error = what;
        return false;
    }

    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tyx::testing
