/*
 * Tests the client side of updating with real child processes: shell scripts play the Updater and
 * pkexec, and the files they write show whether they ran and with which arguments. The fixture
 * keeps the program folder and the registry folders under one temporary folder, so each test
 * starts without settings or recorded checks. A check waits for the script's exit code, while an
 * update only starts it, so the tests wait for its file. The weekly task is driven by registry
 * values and a staged clock. Separate tests cover the instance lock and starting programs as
 * another user.
 */
#include "base/tests/ExpectThrow.h"
#include "platform/CheckForUpdatesTask.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "platform/Updater.h"
#include "platform/UserProgram.h"
#include "platform/Util.h"
#include "RecordingWindowSink.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <spawn.h>
#include <sys/sysmacros.h>
#include <sstream>
#include <thread>

using Platform::CCheckForUpdatesTask;
using Platform::CRegistry;
using Platform::CUpdater;
using Platform::CUpdaterInfo;
using UtilityTest::U;
using UtilityTest::U8;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Waits up to 10 s for a file that another process writes.
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && ::access(path.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A file made by a shell redirection exists before its text is written, so the writer gets
    // another 50 ms. After a timeout the result is simply an empty string.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ReadFile(path);
}

// A program folder (with a blank in its name) holding a stand-in Updater that writes
// its arguments, one a line, to "args" and exits with the number in "code".
class UpdaterClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Set("VANTREL_HKCU_DIR", (temp_ / "user").c_str());
        env_.Set("VANTREL_HKLM_DIR", (temp_ / "machine").c_str());
        ::mkdir(folder_.c_str(), 0755);
        // The arguments go to args.tmp first and are then renamed, so a file called args is
        // already complete when a test sees it.
        WriteFile(folder_ + "/Updater",
                  "#!/bin/sh\n"
                  "d=$(dirname \"$0\")\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args.tmp\"\n"
                  "mv \"$d/args.tmp\" \"$d/args\"\n"
                  "exit $(cat \"$d/code\")\n");
        ::chmod((folder_ + "/Updater").c_str(), 0755);
        SetExitCode(6);
        info_->LastUpdateCheckKey = CUpdaterInfo::UserKey;
        info_->CheckForUpdatesKey = CUpdaterInfo::MachineKey;
        info_->Version = u"9";
        // The blank in the address, like the one in the folder name, would show up as an extra
        // argument line if a command line were split on the way.
        info_->InformationLocation = u"http://127.0.0.1:1/update info.txt";
        info_->ProgramFileName = u"Holvane";
    }

    void SetExitCode(int code) { WriteFile(folder_ + "/code", std::to_string(code)); }
    std::string Args() { return ReadFile(folder_ + "/args"); }
    bool Ran() { return ::access((folder_ + "/args").c_str(), F_OK) == 0; }
    void ForgetRun() { ::unlink((folder_ + "/args").c_str()); }

    // ASSERT_TRUE needs a function returning void. Its failure leaves only this helper, and the
    // calling test goes on.
    static void SetDword(const char16_t* key, DWORD value) {
        ASSERT_TRUE(CRegistry::CreateKey(key)->SetDwordValue(u"CheckForUpdates", value));
    }

    UtilityTest::TempFolder temp_;
    UtilityTest::EnvironmentGuard env_;
    // Initialised from temp_, so it must stay declared after it.
    std::string folder_ = temp_ / "program folder";
    Base::SmartPtr<CUpdaterInfo> info_ = Base::MakeSmart<CUpdaterInfo>();
};

} // namespace

TEST_F(UpdaterClientTest, CheckReturnsTheUpdatersExitCode) {
    for (int code : {0, 2, 6, 7, 3}) {
        SetExitCode(code);
        EXPECT_EQ(Base::MakeSmart<CUpdater>(info_, U(folder_))->CheckForUpdates(), code);
    }
    // Each run replaces args, so this is what the last run, with code 3, received.
    EXPECT_EQ(Args(), "/c\n9\nhttp://127.0.0.1:1/update info.txt\n");
}

// A missing Updater makes the check return 1, whereas an empty address makes it return 0 without
// starting the Updater that is there. Update() returns 0 in both cases.
TEST_F(UpdaterClientTest, CheckWithoutUpdaterOrAddress) {
    EXPECT_EQ(Base::MakeSmart<CUpdater>(info_, U(temp_ / "nowhere"))->CheckForUpdates(), 1);
    EXPECT_EQ(Base::MakeSmart<CUpdater>(info_, U(temp_ / "nowhere"))->Update(), 0);
    info_->InformationLocation = u"";
    EXPECT_EQ(Base::MakeSmart<CUpdater>(info_, U(folder_))->CheckForUpdates(), 0);
    EXPECT_EQ(Base::MakeSmart<CUpdater>(info_, U(folder_))->Update(), 0);
    EXPECT_FALSE(Ran());
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CUpdater updater(nullptr); }, u"Argument UpdaterInfo is NULL"));
    EXPECT_TRUE(Throws<Base::ArgumentNullException>([] { CCheckForUpdatesTask task(nullptr); },
                                                    u"Argument UpdaterInfo is NULL"));
}

TEST_F(UpdaterClientTest, UpdatePassesTheFolderAndProgramIntact) {
    ASSERT_FALSE(CUpdater::NeedsElevation(U(folder_)));
    // The script exits with 6, yet the result is 1: Update() reports the start and not the exit
    // code.
    EXPECT_EQ(Base::MakeSmart<CUpdater>(info_, U(folder_))->Update(), 1);
    EXPECT_EQ(WaitForFile(folder_ + "/args"),
              "/u\n9\nhttp://127.0.0.1:1/update info.txt\n" + folder_ + "\n" + folder_ + "/Holvane\n");
}

// Fake pkexecs in the system's place in front of a program folder the user cannot
// write: the update counts as started only once pkexec has become the Updater, which
// here keeps running. One on the user's PATH is never run.
TEST_F(UpdaterClientTest, AnElevatedUpdateStartsOnlyWhenTheSystemsPkexecBecomesTheUpdater) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    const std::string bin = temp_ / "bin", userBin = temp_ / "userbin", out = temp_ / "out", locked = temp_ / "locked";
    for (const std::string& folder : {bin, userBin, out, locked}) ::mkdir(folder.c_str(), 0755);
    ::chmod(out.c_str(), 0777);
    // The script sleeps for 5 s, longer than the 3 s limit below, so a caller that waited for its
    // end would be noticed. Its output is detached first, and its arguments are joined by blanks
    // into one line.
    WriteFile(locked + "/Updater", "#!/bin/sh\nexec >/dev/null 2>&1\necho \"$@\" > " + out + "/args\nsleep 5\n");
    ::chmod((locked + "/Updater").c_str(), 0755);
    ::chmod(locked.c_str(), 0555);
    // This one would run the Updater at once, so an args file in the cases that expect no start
    // would betray its use.
    WriteFile(userBin + "/pkexec", "#!/bin/sh\nexec \"$@\"\n");
    ::chmod((userBin + "/pkexec").c_str(), 0755);
    env_.Set("PATH", (userBin + ":" + std::getenv("PATH")).c_str());
    struct Case {
        const char* pkexec; // null: the system has none
        int result;
    } cases[] = {
        {nullptr, CUpdater::NoElevationProgram},
        {"exit 126", CUpdater::Refused},
        {"exit 127", CUpdater::Refused},
        {"sleep 0.3; exec \"$@\"", CUpdater::Started},
    };
    for (const Case& c : cases) {
        const std::string system = bin + "/pkexec";
        ::unlink(system.c_str());
        ::unlink((out + "/args").c_str());
        if (c.pkexec != nullptr) {
            WriteFile(system, std::string("#!/bin/sh\n") + c.pkexec + "\n");
            ::chmod(system.c_str(), 0755);
        } else {
            // In an overlay mount a character device numbered 0/0 is a whiteout: it hides a real
            // pkexec of the machine underneath, which merely leaving the file out would not do.
            ASSERT_EQ(::mknod(system.c_str(), S_IFCHR | 0600, ::makedev(0, 0)), 0);
        }
        auto info = info_;
        // The answer, +4 when it came while the Updater still ran, +8 when the caller was
        // called back while pkexec asked.
        const int got = UtilityTest::RunInChild([&] {
            // The order matters: the mount needs root, and the group must change before the user,
            // because after setuid the process may no longer change its group.
            if (!UtilityTest::LayOverSystemPrograms(bin) || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 100;
            int asked = 0;
            const auto start = std::chrono::steady_clock::now();
            int result = Base::MakeSmart<CUpdater>(info, U(locked))->Update([&] { ++asked; });
            // The bits are added to the answer, so result itself must stay within 0 to 3. An
            // answer of 1 that came in time with a call back gives 1 + 4 + 8 = 13, and 13 & 7 is 5
            // again.
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) result += 4;
            return result + (asked > 0 ? 8 : 0);
        });
        // This must come before the masking: 100 & 7 is 4, which would pass for a quick answer of
        // 0.
        ASSERT_NE(got, 100) << "no mount namespace";
        const bool ran = c.result == CUpdater::Started;
        EXPECT_EQ(got & 7, c.result + 4) << (c.pkexec ? c.pkexec : "no pkexec");
        if (ran) {
            // Only this case requires the call back, as its pkexec takes 0.3 s before it becomes
            // the Updater.
            EXPECT_EQ(got & 8, 8) << "not called back while pkexec asked";
            EXPECT_EQ(WaitForFile(out + "/args"),
                      "/u 9 http://127.0.0.1:1/update info.txt " + locked + " " + locked + "/Holvane\n");
        } else {
            EXPECT_NE(::access((out + "/args").c_str(), F_OK), 0) << c.pkexec;
        }
    }
}

// The child turns "needs elevation" into exit code 0, so the expected 0 means that nobody would
// need it for this folder.
TEST_F(UpdaterClientTest, ElevationOnlyForAFolderTheUserCannotWrite) {
    ::chmod(folder_.c_str(), 0755);
    std::string folder = folder_;
    // As nobody, the root-owned folder is not writable; its own folder is.
    EXPECT_EQ(UtilityTest::RunInChild([&] { return CUpdater::NeedsElevation(U(folder)) ? 0 : 1; }, true), 0);
    EXPECT_FALSE(CUpdater::NeedsElevation(U("/tmp")));
}

TEST_F(UpdaterClientTest, WeeklyCheckFollowsTheSettingAndTheClock) {
    auto task = Base::MakeSmart<CCheckForUpdatesTask>(info_, U(folder_));
    std::int64_t now = 1700000000;
    // The clock reads now by reference, so each change below takes effect in the next run.
    task->Clock = [&now] { return now; };
    // The old args file is removed first, so Ran() speaks of this run alone. The start value -1
    // keeps a result that was never set from passing as 1.
    auto run = [&] {
        ForgetRun();
        int result = -1;
        task->Start(nullptr);
        task->WaitForResult(&result);
        return result;
    };
    // No setting: nothing runs, nothing is written.
    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(Ran());
    EXPECT_FALSE(CRegistry::OpenKey(CUpdaterInfo::UserKey));

    // The user's hive enables it when the machine hive has no value.
    SetDword(CUpdaterInfo::UserKey, 1);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(Ran());
    // The machine hive wins over the user's.
    SetDword(CUpdaterInfo::MachineKey, 0);
    // A whole interval has passed, so a check is due and only the machine's 0 can explain that
    // nothing runs.
    now += CCheckForUpdatesTask::CheckInterval;
    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(Ran());
    SetDword(CUpdaterInfo::MachineKey, 1);

    // The answered check of the first run was recorded in the user's hive.
    now += 6 * 24 * 3600 + 23 * 3600 - CCheckForUpdatesTask::CheckInterval;
    // Now stands 6 days 23 hours (601200 s) after the recorded check, one hour short of a week.
    // The next step reaches 604800 s, and the check runs.
    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(Ran());
    now += 3600;
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(Ran());

    // No usable answer records nothing: the next run checks again.
    SetExitCode(2);
    now += CCheckForUpdatesTask::CheckInterval;
    run();
    EXPECT_TRUE(Ran());
    // Only 60 s later a recorded check would suppress this run.
    now += 60;
    run();
    EXPECT_TRUE(Ran());
    // A clock set back does not prevent the check.
    SetExitCode(6);
    run();
    // The run before recorded the later time, so the last check now lies 3600 s in the future.
    now -= 3600;
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(Ran());
}

// Code 7 alone posts a message. Code 6 is an answer too and is recorded, while 2 does neither.
TEST_F(UpdaterClientTest, NewerVersionIsPostedToTheWindow) {
    auto sink = Base::MakeSmart<RecordingWindowSink>();
    Platform::SetWindowSink(sink);
    const HWND window = 77;
    sink->Open(window);
    SetDword(CUpdaterInfo::MachineKey, 1);
    for (int code : {2, 6, 7}) {
        SetExitCode(code);
        // The record of the last check is cleared for every code. This task has no staged clock,
        // so the check recorded for 6 would otherwise keep the run for 7 from being due.
        CRegistry::CreateKey(CUpdaterInfo::UserKey)->DeleteSubKey(u"");
        CRegistry::OpenKey(u"HKCU\\Software\\Vantrel", KEY_ALL_ACCESS)->DeleteSubKey(u"Quolvex");
        auto task = Base::MakeSmart<CCheckForUpdatesTask>(info_, U(folder_));
        task->WindowHandle = window;
        task->Start(nullptr);
        int result = 0;
        task->WaitForResult(&result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(sink->Queued(window), code == 7 ? 1u : 0u) << code;
        if (code == 7) {
            EXPECT_EQ(sink->Take(window)->message, CCheckForUpdatesTask::UpdateMessage);
        }
        EXPECT_EQ(static_cast<bool>(CRegistry::OpenKey(CUpdaterInfo::UserKey)->GetValue(u"LastUpdateCheck")), code != 2)
            << code;
    }
    // The sink is shared by the whole process, so it is taken out before other tests run.
    Platform::SetWindowSink(nullptr);
}

TEST(InstanceLock, OneHolderAtATimeAndNotInheritedByChildren) {
    UtilityTest::TempFolder temp;
    pid_t child = 0;
    {
        Platform::CInstanceLock first(temp.Path(), "Vantrel.Test");
        ASSERT_TRUE(first.IsHeld());
        // The name is refused even within the same process, while another name in the same folder
        // is free.
        EXPECT_FALSE(Platform::CInstanceLock(temp.Path(), "Vantrel.Test").IsHeld());
        EXPECT_TRUE(Platform::CInstanceLock(temp.Path(), "Vantrel.Other").IsHeld());
        // A program started while the lock is held, with every descriptor inherited.
        char sleep[] = "/bin/sleep", seconds[] = "3";
        char* argv[] = {sleep, seconds, nullptr};
        ASSERT_EQ(::posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    }
    // The child sleeps for 3 s and so still runs here. Had it kept a descriptor that holds the
    // lock, leaving the block would not have released it.
    EXPECT_TRUE(Platform::CInstanceLock(temp.Path(), "Vantrel.Test").IsHeld());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(UserProgram, StartsAsTheInvokingUserNeverAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a program as another user";
    UtilityTest::TempFolder temp;
    UtilityTest::EnvironmentGuard env;
    uid_t uid = 1;
    // Both variables are cleared so that a test run itself started through sudo or pkexec does not
    // supply a user.
    env.Set("PKEXEC_UID", nullptr);
    env.Set("SUDO_UID", nullptr);
    EXPECT_FALSE(Platform::CUserProgram::InvokingUser(uid));
    env.Set("PKEXEC_UID", "0");
    EXPECT_FALSE(Platform::CUserProgram::InvokingUser(uid));
    env.Set("PKEXEC_UID", "65534");
    ASSERT_TRUE(Platform::CUserProgram::InvokingUser(uid));
    EXPECT_EQ(uid, 65534u);

    ::chmod(temp.Path().c_str(), 0777);
    std::string out = temp / "who";
    // With sh -c the first argument after the script is $0, here the output file, and the next is
    // $1. Its blank, semicolon and $(x) must arrive as plain text. The folder was opened to
    // everyone so that user 65534 can create the file.
    ASSERT_TRUE(Platform::CUserProgram::StartAs(
        {"/bin/sh", "-c", "echo \"$(id -u) $(id -g) $HOME $1\" > \"$0\"", out, "a b; $(x)"}, 65534));
    EXPECT_EQ(WaitForFile(out), "65534 65534 /nonexistent a b; $(x)\n");

    // Cleared so that EPERM must come from the refused start as root. A missing program is
    // likewise reported to the caller, with ENOENT.
    errno = 0;
    EXPECT_FALSE(Platform::CUserProgram::StartAs({"/bin/true"}, 0));
    EXPECT_EQ(errno, EPERM);
    EXPECT_FALSE(Platform::CUserProgram::StartAs({temp / "missing"}, 65534));
    EXPECT_EQ(errno, ENOENT);
}
