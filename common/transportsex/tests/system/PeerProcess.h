#pragma once
// A test peer program run as a child process: commands go to its stdin, and its stdout
// lines are read back, each matched once, in whatever order they come.
#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace TransportsSystemTest {

using namespace std::chrono_literals;

class PeerProcess {
public:
    // Starts the peer program with these arguments.
    explicit PeerProcess(const std::vector<std::string>& args);
    // Kills the peer if it still runs, and reaps it.
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool IsStarted() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    void Send(const std::string& line);
    // The first line not matched before that starts with `prefix`, waiting for it up to
    // the deadline; empty when none came.
    std::string WaitFor(const std::string& prefix, std::chrono::milliseconds deadline = 60s);
    void Signal(int signal);
    // Kills the peer at once (SIGKILL) and reaps it.
    void Kill();
    // Everything the peer said, for failure messages.
    std::string Transcript() const;
    // The cap of a wait that takes `idle` at most on an idle machine: QUOLVEX_TEST_PATIENCE
    // times as long (5 times when it is not set), as the shell harness's wait_until
    // stretches its caps, so that a busy machine fails no wait for its load alone.
    static std::chrono::milliseconds Patient(std::chrono::milliseconds idle);

private:
    // Reads what is there, waiting up to timeoutMs; false at the end of the output.
    bool ReadSome(int timeoutMs);

    pid_t pid_ = -1;
    int toPeer_ = -1;
    int fromPeer_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::vector<bool> matched_;
};

} // namespace TransportsSystemTest
