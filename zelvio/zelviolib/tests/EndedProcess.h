#pragma once
// A process that ends as a killed one does, for tests of what a later start puts right.
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ZelvioLibTests {

// Runs body in a child process whose state folder (XDG_STATE_HOME) is `state`; the
// child ends with body's result as its exit code, without cleaning up. The exit code,
// or -1 when the child did not exit (a signal ended it).
inline int ExitOfEndedProcess(const std::string& state, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::_exit(body());
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace ZelvioLibTests
