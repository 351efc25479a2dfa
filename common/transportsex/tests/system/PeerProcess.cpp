/*
 * Starts a child program with two pipes on its stdin and stdout and turns its output into a list
 * of whole lines. WaitFor looks through that list first and calls ReadSome for more only when
 * nothing fits, so output is read only while some caller waits. Each line carries a matched flag,
 * which lets a caller wait for lines in any order without getting one twice.
 */
#include "PeerProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TransportsSystemTest {

PeerProcess::PeerProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps these ends out of other spawned peers, where a stray copy would hold
    // back end-of-file; the dup2 copies on 0 and 1 lose the flag.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> argv{QUOLVEX_PEER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (posix_spawn(&pid_, QUOLVEX_PEER, &actions, nullptr, raw.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toPeer_ = in[1];
    fromPeer_ = out[0];
    std::signal(SIGPIPE, SIG_IGN);  // a peer that died must not take the test with it
}

PeerProcess::~PeerProcess() {
    Kill();
    if (toPeer_ >= 0)
        ::close(toPeer_);
    if (fromPeer_ >= 0)
        ::close(fromPeer_);
}

void PeerProcess::Send(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(toPeer_, text.data(), text.size());
}

std::string PeerProcess::WaitFor(const std::string& prefix, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // Each call starts at the first line, so lines passed over earlier can still match; within a
    // call only new ones are examined.
    for (std::size_t next = 0;;) {
        for (; next < lines_.size(); ++next) {
            if (!matched_[next] && lines_[next].compare(0, prefix.size(), prefix) == 0) {
                matched_[next] = true;
                return lines_[next];
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count())))
            return {};
    }
}

bool PeerProcess::ReadSome(int timeoutMs) {
    pollfd p{fromPeer_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    // An interrupted poll counts as progress: WaitFor then works out the time left and tries
    // again.
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char buffer[4096];
    const ssize_t n = ::read(fromPeer_, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    partial_.append(buffer, static_cast<std::size_t>(n));
    // A read may end mid-line: "id 7\nsta" yields "id 7" and keeps "sta" for the next read.
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
        lines_.push_back(partial_.substr(0, end));
        matched_.push_back(false);
    }
    return true;
}

void PeerProcess::Signal(int signal) {
    if (pid_ > 0)
        ::kill(pid_, signal);
}

void PeerProcess::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a second Kill, such as the destructor's, do nothing instead of signalling a pid the
    // system may have reused.
    pid_ = -1;
}

std::string PeerProcess::Transcript() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    return text;
}

std::chrono::milliseconds PeerProcess::Patient(std::chrono::milliseconds idle) {
    const char* text = std::getenv("QUOLVEX_TEST_PATIENCE");
    // Unset, non-numeric, zero or negative values fall back to 5: 200 ms becomes 1000 ms, or 600
    // ms with "3".
    const long factor = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return idle * (factor > 0 ? factor : 5);
}

} // namespace TransportsSystemTest
