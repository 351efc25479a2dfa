#pragma once
// An X server of the test's own: Xvfb on a display number it picks itself
// (-displayfd), made the process's DISPLAY while it runs, and the X tools run against it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace RemoteDisplayX11Test {

class XvfbServer {
public:
    // disabledExtension, when given, is left out of the server (-extension NAME).
    explicit XvfbServer(const std::string& screen = "640x480x24", const std::string& disabledExtension = "") {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if (disabledExtension.empty())
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                       "-noreset", static_cast<char*>(nullptr));
            else
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                       "-noreset", "-extension", disabledExtension.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
            setenv("DISPLAY", display_.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("XDG_SESSION_TYPE");
        }
    }
    ~XvfbServer() { Stop(); }
    // Ends the server, as when the user's X session ends under a running program.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool Running() const { return !display_.empty(); }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a shell command line against the test's display and gives its output.
inline std::string RunTool(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int rc = pclose(pipe);
    if (status != nullptr) *status = rc;
    return output;
}

// Skips the test where no X server can be started; CI=true makes that a failure.
#define REQUIRE_XVFB(server)                                                      \
    do {                                                                          \
        if (!(server).Running()) {                                                \
            const char* ci = std::getenv("CI");                                   \
            if (ci != nullptr && std::string(ci) == "true") FAIL() << "no Xvfb";  \
            GTEST_SKIP() << "Xvfb cannot be started here";                        \
        }                                                                         \
    } while (0)

} // namespace RemoteDisplayX11Test
