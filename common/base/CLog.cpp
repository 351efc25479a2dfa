/*
 * Appends formatted lines to a descriptor the log owns, through a buffer that is handed on after
 * each line or once it has grown large. Both ways of opening end in Start, which marks the log
 * open before writing the first line, because writing checks that mark; Close writes its last line
 * before clearing it. These nested writes take the lock again on the same thread, so the lock must
 * be re-entrant.
 */
#include "base/CLog.h"

#include "base/DateFormat.h"
#include "base/ScopeLock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Base {

namespace {

// A level mask without bit 0 drops the start and finish lines, but the bare line end from Start is
// still written.
constexpr unsigned kGeneral = 1;
constexpr int kStdoutUnits = 1023; // the message printed to stdout is cut here
constexpr std::size_t kPendingLimit = 64 * 1024;

String Now() { return DateFormat::Local(u"%c", std::time(nullptr)); }

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a log never reports its own write errors
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The message cut to what stdout shows, never in the middle of a surrogate pair.
std::u16string_view ForStdout(const String& text) {
    std::u16string_view v = text.View();
    if (v.size() <= kStdoutUnits) return v;
    std::size_t n = kStdoutUnits;
    // When the unit at index 1022 is a high surrogate, its partner has been cut off, so 1022 units
    // are kept instead of 1023.
    if (v[n - 1] >= 0xD800 && v[n - 1] <= 0xDBFF) --n;
    return v.substr(0, n);
}

} // namespace

CLog::CLog(unsigned options, unsigned levelMask) : options_(options), levelMask_(levelMask) {}

CLog::~CLog() { Close(); }

CLog& CLog::Instance() {
    static CLog* const instance = new CLog();
    return *instance;
}

bool CLog::Accepts(unsigned level) const noexcept {
    return (level & levelMask_) != 0 && isOpen_.load(std::memory_order_acquire) != 0;
}

bool CLog::Open(const char16_t* path, int append) {
    ScopeLock hold(&lock_);
    if (fd_ >= 0) return true;
    if (String::IsNullOrEmpty(path)) return false;
    std::string name = String(path).ToUtf8();
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Lock before truncating, so that a refused Open never empties another writer's file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return false;
    }
    Start(fd);
    return true;
}

bool CLog::OpenDescriptor(int fd) {
    ScopeLock hold(&lock_);
    if (fd_ >= 0) return true;
    // CloseFile closes only this copy, so the caller still owns fd.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    Start(copy);
    return true;
}

void CLog::Start(int fd) {
    fd_ = fd;
    isOpen_.store(1, std::memory_order_release);
    // A line end on its own: an earlier run's text is followed by a blank line.
    Emit("\n");
    Write(kGeneral, u"Log Started at: %s", Now());
}

void CLog::Close() {
    ScopeLock hold(&lock_);
    if (fd_ >= 0) {
        Write(kGeneral, u"Log Finished at: %s", Now());
        CloseFile();
    }
    isOpen_.store(0, std::memory_order_release);
}

void CLog::CloseFile() {
    FlushPending();
    ::close(fd_);
    fd_ = -1;
}

void CLog::WriteText(unsigned level, const String& text) {
    ScopeLock hold(&lock_);
    // Checked again under the lock, since another thread may have closed the log after Write made
    // its own check.
    if (fd_ < 0 || !Accepts(level)) return;
    String line;
    if (options_ & OptionTime) line = Now() + u"\t";
    if (options_ & OptionThreadId) line = line + String::Format(u"0x%.8X\t", ::gettid());
    if (options_ & OptionStdout) {
        std::string shown = String::FromUtf16(ForStdout(text)).ToUtf8() + "\n";
        std::fwrite(shown.data(), 1, shown.size(), stdout);
        std::fflush(stdout);
    }
    Emit((line + text).ToUtf8() + "\n");
}

void CLog::Emit(const std::string& bytes) {
    pending_ += bytes;
    // Without OptionFlush up to 65535 bytes can wait here, and they are lost if the process ends
    // before Close runs.
    if ((options_ & OptionFlush) || pending_.size() >= kPendingLimit) FlushPending();
}

void CLog::FlushPending() {
    WriteAll(fd_, pending_.data(), pending_.size());
    pending_.clear();
}

} // namespace Base
