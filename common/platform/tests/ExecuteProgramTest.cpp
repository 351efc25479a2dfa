/*
 * Runs real programs through CUtil::ExecuteProgram and checks what comes back: exit codes, the
 * time-out flag, the log text and files the programs leave in a temporary folder. Around that it
 * checks that command lines quote and split back to the same arguments, and that process
 * enumeration agrees with ps. Scripts pass through two layers of quoting: Quoted protects paths
 * inside the shell text, then AddQuotes makes that text one argument of the command line.
 * RunAndWait serves the tests that need just the exit code, while the others call ExecuteProgram
 * directly to see its return value and outputs.
 */
#include "base/tests/ExpectThrow.h"
#include "LogCapture.h"
#include "platform/CommandLine.h"
#include "platform/Event.h"
#include "platform/LastError.h"
#include "platform/Process.h"
#include "platform/Util.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using Platform::CUtil;
using UtilityTest::Quoted;
using UtilityTest::Shell;
using UtilityTest::U;
using UtilityTest::U8;

namespace {

// Binary mode keeps NUL bytes, which the argument test splits on. A file that can't be opened
// gives an empty string, so a comparison with expected text fails instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs a program and waits for it; the exit code, or -1 when ExecuteProgram failed.
long long RunAndWait(const std::string& app, const Base::String& parameters) {
    // The unsigned code widens to long long on return, so even an exit code of 0xFFFFFFFF comes
    // out as 4294967295 and can't be mistaken for the -1 of a failed call.
    DWORD code = 0;
    int timedOut = 0;
    if (!CUtil::ExecuteProgram(U(app), parameters, 1, &code, INFINITE, timedOut)) return -1;
    return code;
}

} // namespace

TEST(CommandLine, QuotedTextSplitsBackIntoOneArgument) {
    // The hard cases are the empty text, which must survive as an argument of its own, a lone
    // quote, and texts ending in a backslash, where that backslash lands right before the closing
    // quote and must not escape it.
    const char16_t* texts[] = {
        u"plain", u"with space", u"", u"quote\"inside", u"\"", u"ends with backslash\\", u"C:\\Program Files\\",
        u"back\\\\slashes\\\"mixed\"", u"$(id) `id` ; | & > * ?", u"tab\there", u"'single'",
    };
    // The leading "/u" stands where a first switch would, so the quoted texts come back from index
    // 1 on and the count is one more than the texts.
    std::u16string line = u"/u";
    for (const char16_t* text : texts) line += u" " + std::u16string(Platform::CCommandLine::Quote(text).View());
    auto args = Platform::CCommandLine::Split(line.c_str());
    ASSERT_EQ(args.size(), std::size(texts) + 1);
    EXPECT_EQ(U8(args[0]), "/u");
    for (std::size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(U8(args[i + 1]), U8(texts[i]));
}

TEST(CommandLine, SplitsLikeTheWindowsRuntime) {
    // A run of backslashes is special only when a quote follows: pairs shrink to one, and an odd
    // one left over makes the quote literal. So three backslashes and a quote give one backslash
    // and a quote, while two and a quote give one backslash and open a quoted part. Inside quotes,
    // a doubled quote stands for one.
    struct Case {
        const char16_t* line;
        std::vector<std::string> args;
    } cases[] = {
        {u"  a   b\t c  ", {"a", "b", "c"}},
        {u"\"a b\" c", {"a b", "c"}},
        {u"a\\\\\\\"b", {"a\\\"b"}},
        {u"a\\\\\"b c\"", {"a\\b c"}},
        {u"a\\b\\\\c", {"a\\b\\\\c"}},
        {u"\"a\"\"b\"", {"a\"b"}},
        {u"\"\" x", {"", "x"}},
        {u"pre\"mid dle\"post", {"premid dlepost"}},
        {u"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(U8(c.line));
        std::vector<std::string> got;
        for (const auto& arg : Platform::CCommandLine::Split(c.line)) got.push_back(U8(arg));
        EXPECT_EQ(got, c.args);
    }
}

TEST(ExecuteProgram, ReturnsTheExitCodeAndLogsTheRun) {
    CapturedLogPath();
    EXPECT_EQ(RunAndWait("/bin/sh", u"-c \"exit 7\""), 7);
    std::string log = CapturedLog();
    // INFINITE has all bits set, so the log shows it as the signed number -1. The program path is
    // logged in quotes although the caller passed it bare.
    EXPECT_NE(log.find("Executing Program (Wait: 1, WaitTime: -1): \"/bin/sh\" -c \"exit 7\"\n"), std::string::npos);
    EXPECT_NE(log.find("Successfully executed program: \"/bin/sh\" -c \"exit 7\"\n"), std::string::npos);
    EXPECT_EQ(RunAndWait("/bin/true", u""), 0);
    // $$ is the shell's own process id, so the started program dies from a signal and has no exit
    // status. The result then follows the shell convention of 128 plus the signal number, here 143
    // for SIGTERM.
    EXPECT_EQ(RunAndWait("/bin/sh", u"-c \"kill -TERM $$\""), 128 + 15);
}

TEST(ExecuteProgram, WaitsForWhatTheProgramLeftRunning) {
    UtilityTest::TempFolder temp;
    std::string marker = temp / "grandchild done";
    // The program ends at once; the process it started finishes later.
    Base::String script = U("(sleep 0.5; echo done > " + Quoted(marker) + ") & exit 3");
    DWORD code = 0;
    int timedOut = 0;
    ASSERT_EQ(CUtil::ExecuteProgram(u"/bin/sh", Base::String(u"-c ") + CUtil::AddQuotes(script), 1, &code, INFINITE,
                                    timedOut),
              1);
    // The code is that of the program itself, not of the background process that the call also
    // waited for.
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(timedOut, 0);
    // There is no delay before this read. The text can be there only if ExecuteProgram returned
    // after the background process had finished its half second of sleep and written the file.
    EXPECT_EQ(ReadFile(marker), "done\n");
}

TEST(ExecuteProgram, PassesPathsWithSpacesAndQuotesAsOneArgument) {
    UtilityTest::TempFolder temp;
    // The trailing backslash matters most: once the argument is quoted it stands directly before
    // the closing quote.
    std::string folder = temp / "it's a \"quoted\" folder\\";
    std::string output = temp / "arguments";
    std::string program = folder + "/print args";
    // Creates a script that writes each of its arguments, followed by a NUL, to the file named by
    // its first argument. That is why the output path has to lead the expected list.
    ASSERT_TRUE(Shell("mkdir -p " + Quoted(folder) + " && printf '#!/bin/sh\\nprintf \"%%s\\\\0\" \"$@\" > \"$1\"\\n' > " +
                      Quoted(program) + " && chmod +x " + Quoted(program)));
    std::vector<std::string> expected{output, "1.2.3", "https://example.invalid/update?a=1&b=2", folder,
                                      folder + "/Holvane", "$(touch pwned); rm -rf *", ""};
    std::u16string parameters;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The version and the address go unquoted, as the update check writes them.
        Base::String arg = U(expected[i]);
        // The two bare arguments hold no blanks or quotes, so they still split as one argument
        // each. The & and ? in the address stay plain text as long as no shell reads the line.
        parameters += (i ? u" " : u"") + std::u16string((i == 1 || i == 2 ? arg : CUtil::AddQuotes(arg)).View());
    }
    ASSERT_EQ(RunAndWait(program, Base::String::FromUtf16(parameters)), 0);

    std::string written = ReadFile(output);
    std::vector<std::string> received;
    // Each argument ends with a NUL, so the empty last argument still shows up as an entry of
    // length zero.
    for (std::size_t start = 0, end; (end = written.find('\0', start)) != std::string::npos; start = end + 1)
        received.push_back(written.substr(start, end - start));
    EXPECT_EQ(received, expected);
    // Had a shell interpreted the parameters, the touch in the sixth argument would have created
    // this file.
    EXPECT_FALSE(Shell("test -e pwned"));
}

TEST(ExecuteProgram, InheritsOnlyTheStandardDescriptors) {
    // A descriptor deliberately opened without close-on-exec, at a number nothing else uses.
    int leaked = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 50);
    // F_DUPFD hands out the lowest free number from 50 up and leaves close-on-exec off on the
    // copy, so an ordinary fork and exec would pass it on.
    ASSERT_GE(leaked, 50);
    UtilityTest::TempFolder temp;
    std::string output = temp / "fds";
    // exec puts ls in the shell's place, so /proc/self/fd shows the descriptors of the very
    // process that was started.
    Base::String script = U("exec ls /proc/self/fd > " + Quoted(output));
    ASSERT_EQ(RunAndWait("/bin/sh", Base::String(u"-c ") + CUtil::AddQuotes(script)), 0);
    ::close(leaked);
    std::string fds = ReadFile(output);
    // ls needs a further descriptor to read the folder and lists that too, so only the first three
    // entries are compared.
    EXPECT_EQ(fds.substr(0, 6), "0\n1\n2\n");
    EXPECT_EQ(fds.find(std::to_string(leaked) + "\n"), std::string::npos) << fds;
}

TEST(ExecuteProgram, RefusesLongCommandLinesAndMissingPrograms) {
    UtilityTest::TempFolder temp;
    std::string marker = temp / "ran";
    // "/bin/sh" quoted and a blank are 10 characters; 1023 in all still runs.
    std::string command = "-c " + U8(CUtil::AddQuotes(U("touch " + Quoted(marker)))) + " ";
    // sh takes the word after the -c script as its $0, so the padding changes the length of the
    // line but not what runs.
    std::string fits = command + std::string(1023 - 10 - command.size(), 'x');
    std::string tooLong = fits + "x";
    DWORD code = 0;
    int timedOut = 0;
    // The refused line has to come first: once the fitting one has run, the marker exists and
    // could no longer show that nothing was started.
    EXPECT_EQ(CUtil::ExecuteProgram(u"/bin/sh", U(tooLong), 1, &code, INFINITE, timedOut), 0);
    EXPECT_FALSE(Shell("test -e " + Quoted(marker)));
    EXPECT_EQ(CUtil::ExecuteProgram(u"/bin/sh", U(fits), 1, &code, INFINITE, timedOut), 1);
    EXPECT_TRUE(Shell("test -e " + Quoted(marker)));

    EXPECT_EQ(CUtil::ExecuteProgram(U(temp / "missing"), u"", 1, &code, INFINITE, timedOut), 0);
    EXPECT_EQ(Platform::GetLastError(), ERROR_FILE_NOT_FOUND);
    // The run before this one succeeded and set the code, so this value was written by the failed
    // start.
    EXPECT_EQ(code, 0xFFFFFFFFu);
    CapturedLogPath();
    EXPECT_EQ(CUtil::ExecuteProgram(U(temp / "missing"), u"x", 1, &code, INFINITE, timedOut), 0);
    EXPECT_NE(CapturedLog().find("Failed to execute program (err: 2): \"" + temp / "missing" + "\" x\n"),
              std::string::npos);
}

TEST(ExecuteProgram, ChecksItsArguments) {
    DWORD code = 0;
    int timedOut = 0;
    EXPECT_TRUE(Throws<Base::ArgumentNullException>(
        [&] { CUtil::ExecuteProgram(nullptr, u"", 1, &code, INFINITE, timedOut); }, u"Argument AppPath is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>(
        [&] { CUtil::ExecuteProgram(u"/bin/true", nullptr, 1, &code, INFINITE, timedOut); },
        u"Argument Parameters is NULL"));
    // Without waiting there is no exit code to deliver, so a pointer for one is refused instead of
    // being left unset.
    EXPECT_TRUE(Throws<Base::InvalidOperationException>(
        [&] { CUtil::ExecuteProgram(u"/bin/true", u"", 0, &code, INFINITE, timedOut); },
        u"If bWaitUntilFinished is FALSE, pReturnCode is not outputted, and must be NULL"));
}

TEST(ExecuteProgram, StartsWithoutWaitingOrWaitsWithALimit) {
    UtilityTest::TempFolder temp;
    // Starts at 1 so that the 0 checked below proves the call resets the flag even when it doesn't
    // wait.
    int timedOut = 1;
    EXPECT_EQ(CUtil::ExecuteProgram(u"/bin/sleep", u"1", 0, nullptr, INFINITE, timedOut), 1);
    EXPECT_EQ(timedOut, 0);

    DWORD code = 0;
    // The limit runs out long before the two-second sleep ends. A time-out makes the call return
    // 0, and timedOut tells it apart from a failed start.
    EXPECT_EQ(CUtil::ExecuteProgram(u"/bin/sleep", u"2", 1, &code, 50, timedOut), 0);
    EXPECT_EQ(timedOut, 1);
}

namespace {

// Keeps a copy of every record it is handed and ends the enumeration by returning 0 once stopAfter
// records are held. The record is stored before the limit is checked, so even a limit of 0
// collects one.
class Collector : public Platform::CEnumerateProcessCallback {
public:
    explicit Collector(int stopAfter) : stopAfter_(stopAfter) {}
    int OnProcess(const Platform::ProcessRecord& process) override {
        records.push_back(process);
        return static_cast<int>(records.size()) < stopAfter_ ? 1 : 0;
    }
    std::vector<Platform::ProcessRecord> records;

private:
    int stopAfter_;
};

} // namespace

TEST(Process, EnumeratesRunningProcessesWithTheirParentAndGroup) {
    // A limit no process list reaches, so the enumeration runs to its end.
    Collector all(1 << 30);
    ASSERT_EQ(Platform::CProcess::EnumerateProcesses(&all), 1);
    auto stat = Shell("ps -o ppid=,pgid=,comm= -p " + std::to_string(::getpid()));
    ASSERT_TRUE(stat);
    unsigned ppid = 0, pgid = 0;
    char name[64] = {};
    // The width 63 leaves room for the terminating NUL in the 64-byte buffer.
    ASSERT_EQ(std::sscanf(stat->c_str(), "%u %u %63s", &ppid, &pgid, name), 3);
    bool found = false;
    for (const auto& record : all.records) {
        if (record.ProcessId != static_cast<DWORD>(::getpid())) continue;
        found = true;
        EXPECT_EQ(record.ParentProcessId, ppid);
        EXPECT_EQ(record.ProcessGroupId, pgid);
        EXPECT_EQ(U8(record.ImageName), name);
    }
    // Without this check the test would pass if the list left out this very process, as the loop
    // would then compare nothing.
    EXPECT_TRUE(found);

    Collector first(1);
    // Being stopped by the callback still counts as success.
    EXPECT_EQ(Platform::CProcess::EnumerateProcesses(&first), 1);
    EXPECT_EQ(first.records.size(), 1u);
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { Platform::CProcess::EnumerateProcesses(nullptr); },
                                                    u"Argument Callback is NULL"));
}
