/*
 * Starts a child program with posix_spawnp, gathers its standard output through a pipe and turns
 * its wait status into one exit code. Run prepares the pipe and the child's descriptors, Collect
 * drains the pipe until end of file or the deadline, and Run then reaps the child, killing it
 * first if time ran out.
 */
#include "advancedplatform/CommandRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace AdvancedPlatform {

namespace {

using Clock = std::chrono::steady_clock;

// A normal exit gives its own code; death by a signal gives 128 plus its number, so SIGKILL (9)
// becomes 137.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Reads until the end of the output or the deadline; false at the deadline.
bool Collect(int fd, std::string& output, std::size_t maxOutput, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        // Worked out again on each pass, so neither EINTR nor slowly trickling output extends the
        // total time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? false : true;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        // Bytes past the limit are read but dropped, so the child cannot block on a full pipe:
        // with maxOutput 10000 and 8192 bytes held, a 4096-byte read adds 1808.
        const std::size_t room = maxOutput > output.size() ? maxOutput - output.size() : 0;
        output.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
    }
}

} // namespace

bool CCommandRunner::Run(const std::string& program, const std::vector<std::string>& args, std::string& output,
                         int& exitCode, DWORD timeoutMs, std::size_t maxOutput) {
    output.clear();
    exitCode = -1;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, raw.data(), environ);
    // The parent's copy of the write end must be closed too, or read would never report end of
    // file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    const bool finished = Collect(pipeFds[0], output, maxOutput, Clock::now() + std::chrono::milliseconds(timeoutMs));
    ::close(pipeFds[0]);
    if (!finished)
        ::kill(pid, SIGKILL);
    // Waiting even after the kill keeps the child from staying a zombie.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!finished)
        return false;
    exitCode = ExitCodeOf(status);
    return true;
}

} // namespace AdvancedPlatform
