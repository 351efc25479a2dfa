#pragma once
#include "base/Lock.h"
#include "base/Object.h"
#include "base/String.h"

#include <atomic>
#include <string>
#include <type_traits>

namespace Base {

// The process's diagnostic log: one UTF-8 text file with LF line ends, to which any
// thread appends whole lines tagged with a level. A line is written only while the log
// is open and when its level shares a bit with the level mask; a line is
//   [local time "%c" TAB] [thread id "0x%.8X" TAB] message LF
// as the options say. Every operation holds the log's own lock, so lines of different
// threads never interleave. The file is locked against a second writer (another
// process's Open of the same file fails). The log never throws.
class CLog : public virtual Object {
public:
    enum Option : unsigned {
        OptionTime = 1,     // start each line with the local date and time and a tab
        OptionThreadId = 2, // then the writing thread's id and a tab
        OptionFlush = 4,    // hand each line to the file at once
        OptionStdout = 8,   // also print each message (cut at 1023 code units) to stdout
    };

    explicit CLog(unsigned options = OptionTime | OptionThreadId | OptionFlush, unsigned levelMask = 0xFFFFFFFFu);
    // Closes as Close does.
    ~CLog() override;
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // The process-wide log. Built on first use and never destroyed, so that threads
    // still writing while the process exits find it alive; the application closes it
    // explicitly at shut-down, after which writes are dropped.
    static CLog& Instance();

    // Opens path (appending when append is non-zero, else starting the file afresh),
    // writes a line end and "Log Started at: <time>". True when open afterwards; a
    // second Open while open keeps the first file and returns true. A null or empty
    // path, a file that cannot be opened or one another writer holds gives false.
    bool Open(const char16_t* path, int append);
    // Writes to a descriptor the process was handed (a copy of fd, never the file
    // reopened by a name), without locking or truncating it; otherwise as Open. False
    // when fd is not open.
    bool OpenDescriptor(int fd);
    // Writes "Log Finished at: <time>" and closes the file; later writes are dropped.
    void Close();

    // Formats and writes one line (no line end in the format). A null format writes nothing.
    template <class... A>
    void Write(unsigned level, FormatString<std::type_identity_t<A>...> format, const A&... args) {
        if (format.get() == nullptr || !Accepts(level)) return;
        WriteText(level, String::Format(format, args...));
    }
    // Writes one line of text that is already formatted.
    void WriteText(unsigned level, const String& text);

private:
    bool Accepts(unsigned level) const noexcept;
    // Takes fd as the open log (the lock held).
    void Start(int fd);
    void Emit(const std::string& bytes);
    void FlushPending();
    void CloseFile();

    std::atomic<int> isOpen_{0};
    const unsigned options_;
    const unsigned levelMask_;
    int fd_ = -1;
    std::string pending_; // lines not yet handed to the file when OptionFlush is off
    Lock lock_;
};

} // namespace Base
