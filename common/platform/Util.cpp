/*
 * Gives the program's text, path, time and process helpers, several of them thin calls into other
 * classes. ExecuteProgram and StartProgram share Spawn, which puts each program into its own
 * process group. ExecuteProgram then either waits, first for the program and then for its group,
 * against one deadline, or leaves the reaping to a detached thread; after StartProgram the caller
 * has to see to the reaping. TimeToRegistryValue and RegistryValueToTime are counterparts that
 * agree on local wall-clock time, stored as a little-endian tick count.
 */
#include "platform/Util.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/CommandLine.h"
#include "platform/Event.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/MyProcessEnumCallback.h"
#include "platform/NumberFormat.h"
#include "platform/Process.h"
#include "platform/StringTable.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

using Clock = std::chrono::steady_clock;

// Seconds between 1601-01-01 (FILETIME's origin) and 1970-01-01.
constexpr std::int64_t kEpochDifference = 11644473600;
// A FILETIME tick is 100 nanoseconds.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr int kMaxCommandLine = 1024;

void CheckS(const char16_t* s) {
    if (s == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument s is NULL");
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// appPath becomes the first argument whole, blanks included; only parameters is split.
std::vector<std::string> ArgumentVector(const char16_t* appPath, const char16_t* parameters) {
    std::vector<std::string> args{Base::String(appPath).ToUtf8()};
    for (const auto& arg : CCommandLine::Split(parameters)) args.push_back(arg.ToUtf8());
    return args;
}

// Starts the program in a process group of its own (so that what it starts can be
// waited for), with default signal handling and no descriptor but 0, 1 and 2. A
// name without a slash is looked for on PATH. Returns 0 or an errno value.
int Spawn(const char16_t* appPath, const char16_t* parameters, const char16_t* currentDirectory, pid_t& pid) {
    // argv points into these strings, so they must stay alive and unchanged until posix_spawnp
    // returns.
    std::vector<std::string> args = ArgumentVector(appPath, parameters);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string directory = currentDirectory ? Base::String(currentDirectory).ToUtf8() : "";

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (currentDirectory) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would otherwise be inherited through exec, and the program could
    // miss, for example, a SIGTERM.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 means a new group whose id is the child's own pid, which is why ExecuteProgram can
    // pass that pid to WaitForGroup.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // The error number is the return value here; errno is not the place to look.
    int error = posix_spawnp(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// A child nobody waits for is still reaped, so that it does not linger as a zombie.
void ReapLater(pid_t pid) {
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

bool Expired(const std::optional<Clock::time_point>& deadline) { return deadline && Clock::now() >= *deadline; }

// Without a deadline waitpid blocks. With one it polls every 10 ms, where 0 means the child still
// runs. The child is looked at before the clock, so even a wait time of 0 notices a program that
// has already ended. On true the child has been reaped and its pid must not be waited for again.
bool WaitForChild(pid_t pid, const std::optional<Clock::time_point>& deadline, int& status) {
    while (true) {
        pid_t r = waitpid(pid, &status, deadline ? WNOHANG : 0);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return false;
        if (Expired(deadline)) return false;
        if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The program's group lives on as long as any process in it runs, even after the
// program itself has ended and its children were handed to another parent.
bool WaitForGroup(pid_t group, const std::optional<Clock::time_point>& deadline) {
    // Each round lists the processes afresh. The look comes before the deadline check, so a group
    // that is already gone counts as finished even when the time is up.
    while (true) {
        CMyProcessEnumCallback callback(static_cast<DWORD>(group));
        CProcess::EnumerateProcesses(&callback);
        if (!callback.get_Found()) return true;
        if (Expired(deadline)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
DWORD ExitCode(int status) {
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    return WIFSIGNALED(status) ? static_cast<DWORD>(128 + WTERMSIG(status)) : 0xFFFFFFFFu;
}

// Shifting fixes the byte order whatever the host's is: 258 is stored as 2, 1 and six zeros.
void WriteLittleEndian(std::uint64_t value, BYTE* bytes) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
}

std::uint64_t ReadLittleEndian(const BYTE* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

} // namespace

Base::String CUtil::GetStringAfterLastWack(const char16_t* s) {
    CheckS(s);
    Base::String text(s);
    int slash = text.LastIndexOf(u'/');
    // "/usr/bin/tool" gives "tool", and "/usr/bin/" gives an empty text.
    return slash < 0 ? text : text.Substring(slash + 1);
}

Base::String CUtil::GetStringBeforeLastWack(const char16_t* s) {
    CheckS(s);
    Base::String text(s);
    int slash = text.LastIndexOf(u'/');
    if (slash < 0) return text;
    // Like a drive name before its first folder, "/" is kept: "/x" is in "/".
    return slash == 0 ? Base::String(u"/") : text.Substring(0, slash);
}

Base::String CUtil::AppendWack(const char16_t* s) {
    CheckS(s);
    Base::String text(s);
    return text.EndsWith(u"/", 0) ? text : text + Base::String(u"/");
}

Base::String CUtil::AddQuotes(const char16_t* str) {
    if (str == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument str is NULL");
    return CCommandLine::Quote(str);
}

Base::String CUtil::ShortenWithEllipsis(const char16_t* text) {
    Base::String s(text);
    if (s.IsNull() || s.get_Length() <= 25) return s;
    // 22 units and three dots make 25, so a shortened text is never longer than the longest one
    // left alone.
    return s.Substring(0, 22) + Base::String(u"...");
}

int CUtil::StringToInt(const char16_t* text, int& out) {
    // out is left untouched on this path.
    if (Base::String::IsNullOrEmpty(text)) return 0;
    const char16_t* p = text;
    while (IsWhiteSpace(*p)) ++p;
    bool negative = *p == u'-';
    if (*p == u'-' || *p == u'+') ++p;
    // Growth stops once the magnitude has passed INT_MAX, so 64 bits suffice for any number of
    // digits. "99999999999" stops growing at 9999999999, is clamped to 2147483647 and returns 0.
    std::int64_t magnitude = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*p - u'0');
    std::int64_t value = negative ? -magnitude : magnitude;
    out = static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
    // A 0 may also mean that no digits were found, so the whole text is checked again: "000"
    // succeeds, while "abc", "-0" and " 0" do not.
    if (out == 0) {
        for (p = text; *p; ++p)
            if (*p != u'0') return 0;
        return 1;
    }
    // A text that names exactly 2147483647 is refused as well, since it looks the same as a
    // clamped one.
    return out == INT_MAX || out == INT_MIN ? 0 : 1;
}

Base::String CUtil::LoadString(UINT id) {
    Base::String text = CStringTable::Find(id);
    return text.IsNull() ? Base::String() : text;
}

Base::String CUtil::GetErrorMessage(DWORD error) {
    Base::String text = GetWin32ErrorText(error);
    return text.IsNull() ? Base::String() : text.Trim();
}

Base::String CUtil::FormatByteSize(std::uint64_t bytes) { return CNumberFormat::FormatByteSize(bytes); }

Base::String CUtil::FormatNumber(std::int64_t value) { return CNumberFormat::FormatNumber(value); }

Base::String CUtil::GetModuleFileName() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    // readlink cuts a long path silently and adds no terminator. A completely filled buffer may
    // therefore hold a cut path and counts as failure.
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path)) return Base::String();
    return Base::String::FromUtf8(std::string_view(path, static_cast<std::size_t>(length)));
}

Base::String CUtil::GetModuleFolder() {
    Base::String program = GetModuleFileName();
    return program.IsNullOrEmpty() ? program : GetStringBeforeLastWack(program);
}

Base::String CUtil::GetLogFilePath() {
    std::string dataHome = CUserFolders::DataHome();
    if (dataHome.empty()) return Base::String::Null();
    Base::String folder = CFileSystem::Combine(Base::String::FromUtf8(dataHome), u"Vantrel/Logs");
    // The folders are made before the path is handed out, so that the caller can create the file
    // there at once.
    if (!CFileSystem::CreateDirectoryTree(folder)) return Base::String::Null();
    Base::String program = GetModuleFileName();
    Base::String name = program.IsNullOrEmpty() ? program : GetStringAfterLastWack(program);
    if (name.IsNullOrEmpty()) return Base::String::Null();
    return CFileSystem::Combine(folder, name + Base::String(u".log"));
}

Base::SmartPtr<CRegistryValue> CUtil::TimeToRegistryValue(std::int64_t t, const char16_t* valueName) {
    std::time_t time = static_cast<std::time_t>(t);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return nullptr;
    // The wall-clock fields counted as if they were UTC: no zone conversion.
    std::int64_t wall = static_cast<std::int64_t>(timegm(&local));
    // A time before 1601 would give a negative count, which would wrap to a huge one in the
    // unsigned conversion below.
    if (wall < -kEpochDifference) return nullptr;
    BYTE bytes[8];
    // Wall-clock midnight of 1970-01-01 is stored as 11644473600 * 10000000 = 116444736000000000.
    WriteLittleEndian(static_cast<std::uint64_t>(wall + kEpochDifference) * kTicksPerSecond, bytes);
    return Base::MakeSmart<CRegistryValue>(valueName, REG_BINARY, static_cast<const BYTE*>(bytes), DWORD{8});
}

int CUtil::RegistryValueToTime(CRegistryValue* value, std::int64_t& out) {
    // The size must be checked first, as ReadLittleEndian reads eight bytes without asking.
    if (value == nullptr || value->get_Type() != REG_BINARY || value->get_Size() != 8) return 0;
    std::uint64_t ticks = ReadLittleEndian(value->get_Data());
    // A larger count would turn negative in the signed conversion that follows.
    if (ticks > static_cast<std::uint64_t>(INT64_MAX)) return 0;
    // The division drops fractions of a second.
    std::time_t wall = static_cast<std::time_t>(static_cast<std::int64_t>(ticks) / kTicksPerSecond - kEpochDifference);
    std::tm fields{};
    // gmtime_r only splits the count into fields, without a zone shift; mktime below applies the
    // zone. tm_year counts from 1900, so a negative one is an earlier year.
    if (gmtime_r(&wall, &fields) == nullptr || fields.tm_year < 0) return 0;
    // The date's own daylight-saving rule decides the offset, not today's.
    fields.tm_isdst = -1;
    // -1 is also a valid result, the last second before 1970, so only errno can tell it from a
    // failure.
    errno = 0;
    std::time_t utc = mktime(&fields);
    if (utc == static_cast<std::time_t>(-1) && errno != 0) return 0;
    out = static_cast<std::int64_t>(utc);
    return 1;
}

int CUtil::ExecuteProgram(const char16_t* appPath, const char16_t* parameters, int bWaitUntilFinished,
                          DWORD* pReturnCode, DWORD waitTime, int& timedOut, const char16_t* currentDirectory) {
    if (appPath == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument AppPath is NULL");
    if (parameters == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument Parameters is NULL");
    timedOut = 0;
    // Set before anything can fail: the caller sees this value unless the program and its group
    // ended in time.
    if (pReturnCode) *pReturnCode = 0xFFFFFFFFu;
    if (!bWaitUntilFinished && pReturnCode)
        Base::Throw<Base::InvalidOperationException>(
            u"If bWaitUntilFinished is FALSE, pReturnCode is not outputted, and must be NULL");

    auto& log = Base::CLog::Instance();
    // This text serves the length limit and the log only; Spawn gets the path and the parameters
    // separately.
    Base::String commandLine = Base::String::Concat(4, u"\"", appPath, u"\" ", parameters);
    int error = 0;
    int result = 0;
    pid_t pid = 0;
    // The two quotes and the blank count too, so path and parameters together may have at most
    // 1020 code units.
    if (commandLine.get_Length() < kMaxCommandLine) {
        log.Write(1, u"Executing Program (Wait: %d, WaitTime: %d): %s", bWaitUntilFinished, static_cast<int>(waitTime),
                  commandLine);
        error = Spawn(appPath, parameters, currentDirectory, pid);
        result = error == 0 ? 1 : 0;
    }
    if (result && !bWaitUntilFinished) {
        ReapLater(pid);
    } else if (result) {
        // One deadline covers both waits: with 5000 ms allowed and a program that runs for 3000,
        // its group has about 2000 left.
        std::optional<Clock::time_point> deadline;
        if (waitTime != INFINITE) deadline = Clock::now() + std::chrono::milliseconds(waitTime);
        int status = 0;
        bool exited = WaitForChild(pid, deadline, status);
        if (!exited || !WaitForGroup(pid, deadline)) {
            // A child that exited was already reaped by WaitForChild, and its pid may by now
            // belong to another process.
            if (!exited) ReapLater(pid);
            log.Write(1, u"Program Timed Out: %s", commandLine);
            timedOut = 1;
            result = 0;
        } else if (pReturnCode) {
            *pReturnCode = ExitCode(status);
        }
    }
    if (result) {
        log.Write(1, u"Successfully executed program: %s", commandLine);
        return 1;
    }
    DWORD code = error ? Win32ErrorFromErrno(error) : ERROR_SUCCESS;
    log.Write(1, u"Failed to execute program (err: %d): %s", static_cast<int>(code), commandLine);
    // Set after the log call, so that nothing done there can overwrite it.
    SetLastError(code);
    return 0;
}

// processId is written only on success. No thread reaps the program here, so it stays a zombie
// after its end until the caller waits for it or calls ReapProgram.
int CUtil::StartProgram(const char16_t* appPath, const char16_t* parameters, DWORD& processId) {
    if (appPath == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument AppPath is NULL");
    if (parameters == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument Parameters is NULL");
    Base::String commandLine = Base::String::Concat(4, u"\"", appPath, u"\" ", parameters);
    auto& log = Base::CLog::Instance();
    pid_t pid = 0;
    // A command line that is too long is never started and is reported as E2BIG.
    int error = commandLine.get_Length() < kMaxCommandLine ? Spawn(appPath, parameters, nullptr, pid) : E2BIG;
    if (error == 0) {
        log.Write(1, u"Started program: %s", commandLine);
        processId = static_cast<DWORD>(pid);
        return 1;
    }
    DWORD code = Win32ErrorFromErrno(error);
    log.Write(1, u"Failed to start program (err: %d): %s", static_cast<int>(code), commandLine);
    SetLastError(code);
    return 0;
}

// Returns at once. Call it once per id and not after another wait has reaped the program, since
// the system may reuse the number.
void CUtil::ReapProgram(DWORD processId) { ReapLater(static_cast<pid_t>(processId)); }

} // namespace Platform
