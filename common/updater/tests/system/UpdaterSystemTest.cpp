// The Updater against a loopback HTTP server: the exit codes, the download rules,
// the signature, and cabinets installed (or refused) over a program folder.
#include "platform/Event.h"
#include "platform/ICanceled.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "base/String.h"
#include "updater/ExitCodes.h"
#include "updater/FolderLock.h"
#include "updater/InstallJournal.h"
#include "updater/UniqueFd.h"
#include "updater/Updater.h"
#include "updater/UpdateSignature.h"
#include "testsupport/SharedTemporaryFolder.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <poll.h>
#include <pwd.h>
#include <random>
#include <regex>
#include <spawn.h>
#include <algorithm>
#include <sstream>
#include <string>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Updater;

namespace {

const std::string kScripts = QUOLVEX_TEST_DIR;
const std::string kSign = std::string(QUOLVEX_SOURCE_DIR) + "/scripts/sign-update.sh";

std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The command's standard output; fails the test when it fails.
std::string Shell(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    std::size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int status = pipe ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << command;
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// The folder open, as the Updater's run holds it.
CUniqueFd OpenFolder(const std::string& path) {
    CUniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(folder.IsValid()) << path;
    return folder;
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every entry below a folder with its type and mode, and every file with its size,
// date and content digest. (Folder dates are left out: the staged files change them;
// so is the installer's lock file, which stays once made.)
std::string Snapshot(const std::string& folder) {
    const std::string find = "find . -path ./.upd-lock -prune -o ";
    return Shell("cd " + Quoted(folder) + " && " + find + "-printf '%p %y %m\\n' | sort && " + find +
                 "-type f -printf '%p %s %T@\\n' | sort && " + find + "-type f -print0 | sort -z | xargs -0r md5sum");
}

// What another folder holds, as its owner would see it change: every entry's type,
// mode, owner and size, and every file's content digest.
std::string Outside(const std::string& folder) {
    return Shell("cd " + Quoted(folder) + " && find . -printf '%p %y %m %U %G %s\\n' | sort && " +
                 "find . -type f -print0 | sort -z | xargs -0r md5sum");
}

// The test server (update_server.py) serving a folder on a loopback port.
class Server {
public:
    // log: where the server notes each request's path, one a line.
    Server(const std::string& root, const std::string& log) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string script = kScripts + "/update_server.py";
        const char* argv[] = {"python3", script.c_str(), root.c_str(), log.c_str(), nullptr};
        ::posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        FILE* out = ::fdopen(fds[0], "r");
        char line[32] = {};
        if (out && std::fgets(line, sizeof line, out)) port_ = std::atoi(line);
        if (out) std::fclose(out);
    }
    ~Server() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
    int Port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

class Cancelable : public Platform::ICanceled {
public:
    std::atomic<int> canceled{0};
    int IsCanceled() override { return canceled; }
};

// Cancels as soon as the download reports its first bytes.
class CancelOnProgress : public Platform::IProgress {
public:
    explicit CancelOnProgress(Cancelable& cancel) : cancel(cancel) {}
    void Begin(int) override {}
    void SetPosition(int) override {}
    void SetText(const char16_t* text) override {
        if (std::u16string_view(text).starts_with(u"Downloaded")) cancel.canceled = 1;
    }
    void SetDetailText(const char16_t*) override {}
    void Finish(int) override {}
    Cancelable& cancel;
};

class UpdaterSystemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        keys_ = new std::string(Shell("mktemp -d /tmp/updater-keys-XXXXXX"));
        // Whatever temporary folder the caller has (one the test's users may not write,
        // or none at all), the tests use their own.
        ::mkdir((*keys_ + "/tmp").c_str(), 0700);
        ::setenv("TMPDIR", (*keys_ + "/tmp").c_str(), 1);
        Shell("openssl genpkey -algorithm ed25519 -out " + *keys_ + "/release.pem");
        Shell("openssl genpkey -algorithm ed25519 -out " + *keys_ + "/other.pem");
        publicKey_ = new std::string(Shell(kSign + " --public-key " + *keys_ + "/release.pem"));
    }
    static void TearDownTestSuite() {
        Shell("rm -rf " + Quoted(*keys_));
        delete keys_;
        delete publicKey_;
    }

    void SetUp() override {
        // Other users run programs from here, whatever the caller's TMPDIR.
        temp_ = TestSupport::MakeSharedTemporaryFolder("updater-test-" + std::to_string(::getpid()));
        ASSERT_FALSE(temp_.empty());
        for (const char* sub : {"/www", "/program", "/machine", "/src", "/runtime"}) ::mkdir((temp_ + sub).c_str(), 0755);
        ::chmod((temp_ + "/runtime").c_str(), 0700);
        // Every run, as root or as the ordinary user, takes its temporary files here.
        ::mkdir(Temporary().c_str(), 0755);
        ::chmod(Temporary().c_str(), 01777);
        ::setenv("TMPDIR", Temporary().c_str(), 1);
        // What runs as another user lies where that user may enter, whatever folder the
        // build tree lies in.
        ::mkdir((temp_ + "/bin").c_str(), 0755);
        updater_ = temp_ + "/bin/Updater";
        stop_ = temp_ + "/bin/stop.so";
        Shell("cp " + Quoted(QUOLVEX_UPDATER_PATH) + " " + Quoted(updater_) + " && cp " + Quoted(QUOLVEX_TEST_STOP) +
              " " + Quoted(stop_) + " && chmod 0755 " + Quoted(updater_) + " " + Quoted(stop_));
        ::setenv("VANTREL_HKLM_DIR", (temp_ + "/machine").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (temp_ + "/runtime").c_str(), 1);
        ASSERT_TRUE(Platform::CRegistry::CreateKey(u"HKLM\\Software\\Vantrel\\Quolvex")
                        ->SetStringValue(u"UpdatePublicKey", Base::String::FromUtf8(*publicKey_)));
        server_ = std::make_unique<Server>(temp_ + "/www", temp_ + "/requests.log");
        ASSERT_GT(server_->Port(), 0);
        // The program folder as installed: one file to be replaced, with a mode of its own.
        WriteFile(Program("Holvane"), "old program");
        ::chmod(Program("Holvane").c_str(), 0750);
        WriteFile(Program("keep.txt"), "untouched");
        ::mkdir(Program("sub").c_str(), 0755);
        WriteFile(Program("sub/old.dat"), "old data");
    }
    void TearDown() override {
        server_.reset();
        Shell("rm -rf " + Quoted(temp_));
    }

    std::string Temporary() const { return temp_ + "/tmp"; }
    std::string Program(const std::string& name = "") const { return temp_ + "/program" + (name.empty() ? "" : "/" + name); }
    std::string Www(const std::string& name) const { return temp_ + "/www/" + name; }
    std::string Src(const std::string& name) const { return temp_ + "/src/" + name; }
    std::string Url(const std::string& path) const { return server_->Url(path); }
    // How many requests the server had for paths that hold part.
    int Requests(const std::string& part) const {
        std::ifstream log(temp_ + "/requests.log");
        int count = 0;
        for (std::string line; std::getline(log, line);) count += line.find(part) != std::string::npos;
        return count;
    }
    // Requests(part) once the server has noted at least `wanted` of them, or a minute
    // went by: a request that the client gave up on may be noted after the run ended
    // (its thread of the server still to come), and under load that takes a while.
    int RequestsNoted(const std::string& part, int wanted) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (Requests(part) < wanted && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Requests(part);
    }

    void WriteInfo(int latest, std::initializer_list<std::string> paths) {
        std::string text = "LatestVersion: " + std::to_string(latest) + "\r\n";
        for (const auto& path : paths) text += "UpdatePath: " + path + "\r\n";
        WriteFile(Www("info.txt"), text);
    }

    // The update's files in src/, packed by gcab into www/<name>, signed.
    std::string MakeRelease(const std::string& name) {
        WriteFile(Src("Holvane"), "new program");
        ::mkdir(Src("sub").c_str(), 0755);
        ::mkdir(Src("sub/deep").c_str(), 0755);
        std::mt19937 random(7);
        std::string tool(200000, '\0');
        for (auto& c : tool) c = static_cast<char>(random() % 7); // compresses, but not to nothing
        WriteFile(Src("sub/deep/tool.so"), tool);
        WriteFile(Src("sub/old.dat"), "new data");
        WriteFile(Src("readme.txt"), "hello");
        Shell("cd " + Quoted(temp_ + "/src") + " && gcab -c -z " + Quoted(Www(name)) +
              " Holvane sub/deep/tool.so sub/old.dat readme.txt");
        Sign(name);
        return Url(name);
    }
    void Sign(const std::string& name, const std::string& key = "release") {
        Shell(kSign + " " + *keys_ + "/" + key + ".pem " + Quoted(Www(name)));
    }
    // A cabinet with the given member names (each holding "evil"), signed. "-x" marks
    // the next member executable, "-l" stores its name without the UTF-8 flag.
    std::string Crafted(const std::string& name, std::initializer_list<std::string> members) {
        WriteFile(Src("evil"), "evil");
        std::string command = "python3 " + Quoted(kScripts + "/make_cab.py") + " " + Quoted(Www(name));
        for (const auto& member : members)
            command += " " + Quoted(member == "-x" || member == "-l" ? member : member + "=" + Src("evil"));
        Shell(command);
        Sign(name);
        return Url(name);
    }

    int Perform(Platform::IProgress* progress = nullptr, Platform::ICanceled* cancel = nullptr) {
        const CUniqueFd folder = OpenFolder(Program());
        CUpdater updater(Url("info.txt"), Program(), folder.Get(), 9);
        return updater.PerformUpdate(progress, cancel);
    }

    // The Updater program run as an ordinary user (AsUser); its exit code.
    int Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        std::string command = AsUser();
        for (const auto& e : env) command += " " + Quoted(e);
        command += " QT_QPA_PLATFORM=offscreen";
        command += " " + Quoted(updater_);
        for (const auto& arg : args) command += " " + Quoted(arg);
        int status = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits (a minute at most) for a box over the Updater's progress window, two windows
    // of its title, and closes the newer with Return, as the user does: the box gets the
    // focus and the key is typed (XTEST), press and release alike. (Given a window,
    // xdotool types only while that window has the focus and sends the rest to it as an
    // event: the release after the box had closed on the press failed with BadWindow
    // and left Return held down, repeating into the next window.) A box that has only
    // just come may miss the key: then Return is typed again, once a second, until the
    // box is gone.
    static void CloseTheBox() {
        int sent = -1;
        for (int i = 0; i < 600; ++i) {
            std::istringstream found(
                RemoteDisplayX11Test::RunTool("xdotool search --onlyvisible --name '^Vantrel Updater$' 2>/dev/null"));
            std::vector<unsigned long> windows;
            for (std::string line; std::getline(found, line);)
                if (!line.empty()) windows.push_back(std::stoul(line));
            if (windows.size() < 2 && sent >= 0) return;
            if (windows.size() >= 2 && (sent < 0 || i - sent >= 10)) {
                const std::string box = std::to_string(*std::max_element(windows.begin(), windows.end()));
                RemoteDisplayX11Test::RunTool("xdotool windowfocus --sync " + box + " key Return");
                sent = i;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << (sent >= 0 ? "the box over the progress window did not close" : "no box over the progress window");
    }

    // run (given the environment to add) on a thread of its own, with the Updater held
    // by the stop library right after the call pauseAfter names ("flock:2"); atPause
    // runs while it is held, then the Updater goes on. run's exit code; the test fails
    // when the Updater never got there.
    int RunPaused(const std::string& pauseAfter, const std::function<int(const std::vector<std::string>&)>& run,
                  const std::function<void()>& atPause) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            ADD_FAILURE() << "no socket pair: " << std::strerror(errno);
            return -1;
        }
        // pair[1] goes to the Updater; pair[0] stays here.
        ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
        std::atomic<bool> ended{false};
        int code = -1;
        std::thread runner([&] {
            code = run({"LD_PRELOAD=" + stop_, "QUOLVEX_PAUSE_AFTER=" + pauseAfter,
                        "QUOLVEX_PAUSE_FD=" + std::to_string(pair[1])});
            ended = true;
        });
        bool paused = false;
        char byte = 0;
        // Until it is held or has ended, whichever comes first; a few minutes at most.
        for (int i = 0; i < 3000 && !ended && !paused; ++i) {
            pollfd ready{pair[0], POLLIN, 0};
            paused = ::poll(&ready, 1, 100) == 1 && ::read(pair[0], &byte, 1) == 1;
        }
        if (paused) {
            atPause();
            EXPECT_EQ(::write(pair[0], "g", 1), 1);
        }
        runner.join();
        ::close(pair[0]);
        ::close(pair[1]);
        EXPECT_TRUE(paused) << "the Updater never came to " << pauseAfter;
        return code;
    }

    // For a run as root, as pkexec makes it: the Updater lies in the program folder,
    // and the machine hive names the update information.
    void PrepareElevated() {
        Shell("cp " + Quoted(updater_) + " " + Quoted(Program("Updater")));
        ASSERT_TRUE(Platform::CRegistry::CreateKey(u"HKLM\\Software\\Vantrel\\Quolvex")
                        ->SetStringValue(u"UpdateInformationUrl", Base::String::FromUtf8(Url("info.txt"))));
    }
    // The Updater of the program folder (or program) run as root in a mount namespace
    // of its own, where the machine hive's folder is the test's. env: arguments of
    // env(1); setup: shell commands run in the namespace first.
    int RunElevated(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                    const std::string& setup = "true", const std::string& program = "") {
        // /run of its own too (with /run/lock as the system has it): root's Updater lock
        // is not the other tests' business.
        std::string inner = std::string(kOwnRun) + " && mount -t tmpfs tmpfs /var/lib && mkdir /var/lib/vantrel && mount --bind " +
                            Quoted(temp_ + "/machine") + " /var/lib/vantrel && " + setup + " && exec env";
        bool platform = false;
        for (const auto& e : env) {
            inner += " " + Quoted(e);
            platform = platform || e.starts_with("QT_QPA_PLATFORM=");
        }
        // Offscreen unless env names another platform.
        if (!platform) inner += " QT_QPA_PLATFORM=offscreen";
        inner += " " + Quoted(program.empty() ? Program("Updater") : program);
        for (const auto& arg : args) inner += " " + Quoted(arg);
        int status = std::system(("unshare -m --propagation private sh -c " + Quoted(inner) + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // command (run by sh) as root in a mount namespace with a /run of its own (and
    // /run/lock as the system has it): root's Updater lock is not the machine's business.
    static constexpr const char* kOwnRun = "mount -t tmpfs -o mode=0755 tmpfs /run && mkdir -m 1777 /run/lock";
    static std::string WithOwnRun(const std::string& command) {
        return "unshare -m --propagation private sh -c " + Quoted(std::string(kOwnRun) + " && exec " + command);
    }

    // The start of a command line that runs the rest as an ordinary user (nobody, when
    // the test runs as root), with a runtime folder of that user's own.
    std::string AsUser() {
        if (::geteuid() != 0) return "env";
        const std::string runtime = temp_ + "/userruntime";
        ::mkdir(runtime.c_str(), 0700);
        EXPECT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
        return "setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/ XDG_RUNTIME_DIR=" + runtime;
    }

    static std::string* keys_;
    static std::string* publicKey_;
    std::string temp_;
    std::string updater_; // the Updater, copied where every user may run it
    std::string stop_;    // the library that stops it after a chosen call, likewise
    std::unique_ptr<Server> server_;
};

std::string* UpdaterSystemTest::keys_ = nullptr;
std::string* UpdaterSystemTest::publicKey_ = nullptr;

} // namespace

TEST_F(UpdaterSystemTest, CheckAnswersByExitCode) {
    WriteInfo(12, {Url("x.cab")});
    WriteFile(Www("nopath.txt"), "LatestVersion: 12\r\n");
    // Versions that are not plain decimal digits are no versions at all.
    for (const char* version : {"-5", "99abc", "+7", "abc"})
        WriteFile(Www(std::string("version") + version + ".txt"),
                  std::string("LatestVersion: ") + version + "\r\nUpdatePath: " + Url("x.cab") + "\r\n");
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"/c", "9", Url("info.txt")}, NewerAvailable},
        {{"/C", "11", Url("redirect/info.txt")}, NewerAvailable},
        {{"/c", "12", Url("info.txt")}, NotNewer},
        {{"/c", "13", Url("info.txt")}, NotNewer},
        {{"/c", "9", Url("missing.txt")}, NoInformation},
        {{"/c", "9", Url("nopath.txt")}, NoInformation},
        {{"/c", "9", Url("ftp/info.txt")}, NoInformation},
        {{"/c", "9", "file://" + Www("info.txt")}, NoInformation},
        {{"/c", "9", "http://127.0.0.1:1/info.txt"}, NoInformation},
        {{"/c", "9", Url("version-5.txt")}, NoInformation},
        {{"/c", "9", Url("version99abc.txt")}, NoInformation},
        {{"/c", "9", Url("version+7.txt")}, NoInformation},
        {{"/c", "9", Url("versionabc.txt")}, NoInformation},
        {{"/c", "9"}, InvalidCommandLine},
        {{"/u", "9", Url("info.txt")}, InvalidCommandLine},
        {{"/c", "0", Url("info.txt")}, InvalidCommandLine},
        {{"/c", "abc", Url("info.txt")}, InvalidCommandLine},
        {{"/c", "99999999999", Url("info.txt")}, InvalidCommandLine},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.args), c.code) << c.args[0] << " " << c.args[1] << " " << c.args.back();

    // Another Updater holds the lock: nothing is done, and the answer says why.
    Platform::CInstanceLock lock(::geteuid() == 0 ? temp_ + "/userruntime" : temp_ + "/runtime", "Vantrel.Updater");
    ASSERT_TRUE(lock.IsHeld());
    EXPECT_EQ(Run({"/c", "9", Url("info.txt")}), AnotherRunning);
}

TEST_F(UpdaterSystemTest, UpdateInstallsWhatCabextractExtractsAndRestartsAsTheUser) {
    const bool elevated = ::geteuid() == 0;
    if (elevated) PrepareElevated();
    WriteInfo(12, {MakeRelease("release.cab")});
    // What the folder must look like: the old one with the cabinet unpacked over it.
    std::string expected = temp_ + "/expected";
    Shell("cp -a " + Quoted(Program()) + " " + Quoted(expected) + " && cabextract -q -d " + Quoted(expected) + " " +
          Quoted(Www("release.cab")));
    // A stand-in Holvane that tells who started it.
    std::string standIn = temp_ + "/standin";
    ::mkdir((temp_ + "/out").c_str(), 0777);
    ::chmod((temp_ + "/out").c_str(), 0777);
    WriteFile(standIn, "#!/bin/sh\necho \"$(id -u) $1\" > " + temp_ + "/out/started\n");
    ::chmod(standIn.c_str(), 0755);

    const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program(), "\"" + standIn + "\" \"a b\""};
    EXPECT_EQ(elevated ? RunElevated(args, {"PKEXEC_UID=65534"}) : Run(args, {"PKEXEC_UID=65534"}), Installed);
    EXPECT_EQ(Shell("diff -r -x .upd-lock " + Quoted(expected) + " " + Quoted(Program()) + " && echo same"), "same");
    struct stat st {};
    ASSERT_EQ(::stat(Program("Holvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u); // replaced: keeps its mode
    ASSERT_EQ(::stat(Program("sub/deep/tool.so").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u); // new
    EXPECT_EQ(Shell("find " + Quoted(Program()) + " -name '*.old' -o -name '.upd-*' ! -name .upd-lock"), "");

    for (int i = 0; i < 500 && ::access((temp_ + "/out/started").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(temp_ + "/out/started"), "65534 a b\n");
}

TEST_F(UpdaterSystemTest, UpdateRestartsNobodyWhenNoUserAskedAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can lack an invoking user";
    PrepareElevated();
    WriteInfo(9, {Url("x.cab")});
    std::string standIn = temp_ + "/standin";
    WriteFile(standIn, "#!/bin/sh\ntouch " + temp_ + "/started\n");
    ::chmod(standIn.c_str(), 0755);
    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program(), standIn}, {"-u", "PKEXEC_UID", "-u", "SUDO_UID"}),
              NotNewer);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(::access((temp_ + "/started").c_str(), F_OK), 0);
}

TEST_F(UpdaterSystemTest, DownloadsCountOnlyWhenWholeAndSigned) {
    MakeRelease("good.cab");
    Shell("cp " + Quoted(Www("good.cab")) + " " + Quoted(Www("other.cab")));
    Sign("other.cab", "other");
    Shell("cp " + Quoted(Www("good.cab")) + " " + Quoted(Www("unsigned.cab")));
    Shell("cp " + Quoted(Www("good.cab.sig")) + " " + Quoted(Www("swapped.cab.sig")) + " && printf x | cat " +
          Quoted(Www("good.cab")) + " - > " + Quoted(Www("swapped.cab")));
    const std::string before = Snapshot(Program());
    struct Case {
        std::vector<std::string> paths;
        int code;
    };
    const std::vector<Case> cases = {
        {{Url("nolength/good.cab")}, DownloadFailed},
        {{Url("short/good.cab")}, DownloadFailed},
        {{Url("missing.cab")}, DownloadFailed},
        {{Url("ftp/good.cab")}, DownloadFailed},
        {{Url("other.cab")}, DownloadFailed},
        {{Url("unsigned.cab")}, DownloadFailed},
        {{Url("swapped.cab")}, DownloadFailed},
        {{Url("other.cab"), Url("redirect/good.cab")}, Installed},
    };
    for (const auto& c : cases) {
        std::string text = "LatestVersion: 12\n";
        for (const auto& path : c.paths) text += "UpdatePath: " + path + "\n";
        WriteFile(Www("info.txt"), text);
        EXPECT_EQ(Perform(), c.code) << c.paths.front();
        if (c.code != Installed) {
            EXPECT_EQ(Snapshot(Program()), before) << c.paths.front();
        }
    }
    EXPECT_EQ(ReadFile(Program("Holvane")), "new program");
    WriteInfo(12, {});
    EXPECT_EQ(Perform(), NoInformation);
    WriteInfo(9, {Url("good.cab")});
    EXPECT_EQ(Perform(), NotNewer);
}

TEST_F(UpdaterSystemTest, RefusedCabinetsLeaveTheFolderByteIdentical) {
    MakeRelease("good.cab");
    // A damaged cabinet: the good one cut short, signed as it is.
    Shell("head -c -100 " + Quoted(Www("good.cab")) + " > " + Quoted(Www("cut.cab")));
    // And one with a byte changed in the middle of its data.
    Shell("cp " + Quoted(Www("good.cab")) + " " + Quoted(Www("flipped.cab")) +
          " && printf '\\377\\377\\377\\377' | dd of=" + Quoted(Www("flipped.cab")) +
          " bs=1 seek=30000 conv=notrunc status=none");
    Sign("flipped.cab");
    Sign("cut.cab");
    ::mkdir(Program("Holvane.dir").c_str(), 0755);
    const std::string before = Snapshot(Program());
    // A file that cannot be renamed: the swap fails after other members are in place.
    const bool immutable =
        std::system(("chattr +i " + Quoted(Program("keep.txt")) + " >/dev/null 2>&1").c_str()) == 0;
    const std::vector<std::string> cabinets = {
        Url("cut.cab"),
        Url("flipped.cab"),
        Crafted("up.cab", {"new.txt", "../escaped"}),
        Crafted("upback.cab", {"sub\\..\\..\\escaped"}),
        Crafted("absolute.cab", {temp_ + "/escaped"}),
        Crafted("drive.cab", {"C:\\escaped"}),
        Crafted("twice.cab", {"Holvane", "new.txt", "Holvane"}),
        Crafted("folder.cab", {"new.txt", "sub"}),
        Crafted("fileasfolder.cab", {"keep.txt/inner"}),
        Crafted("clash.cab", {"a", "a/b"}),
        // Names of the installer's own files, and names flagged UTF-8 that are not.
        Crafted("own.cab", {"new.txt", "sub/.upd-keep.txt.old"}),
        Crafted("ownstage.cab", {".upd-0123456789ab"}),
        Crafted("overlong.cab", {"new.txt", std::string("a\xC0\x80" "b", 4)}),
        Crafted("badbyte.cab", {"sub/\xFF.txt"}),
        Crafted("surrogate.cab", {"\xED\xA0\x80"}),
    };
    std::vector<std::string> refused = cabinets;
    if (immutable) refused.push_back(Crafted("swap.cab", {"Holvane", "sub/new/deep.txt", "keep.txt"}));
    for (const auto& cabinet : refused) {
        WriteInfo(12, {cabinet});
        EXPECT_EQ(Perform(), InstallFailed) << cabinet;
        EXPECT_EQ(Snapshot(Program()), before) << cabinet;
    }
    if (immutable) Shell("chattr -i " + Quoted(Program("keep.txt")));
    EXPECT_NE(::access((temp_ + "/escaped").c_str(), F_OK), 0);
    // The next address is tried after a failed installation.
    WriteInfo(12, {Url("twice.cab"), Url("good.cab")});
    EXPECT_EQ(Perform(), Installed);
}

TEST_F(UpdaterSystemTest, MembersNamedLikeBackupsInstallBesideTheFilesTheyBackUp) {
    ::mkdir(Program("bin").c_str(), 0755);
    WriteFile(Program("bin/holvane"), "old");
    WriteFile(Program("bin/holvane.old"), "older");
    WriteInfo(12, {Crafted("old.cab", {"bin\\holvane.old", "bin\\holvane", "Holvane.old", "Holvane"})});
    EXPECT_EQ(Perform(), Installed);
    for (const char* name : {"bin/holvane.old", "bin/holvane", "Holvane.old", "Holvane"})
        EXPECT_EQ(ReadFile(Program(name)), "evil") << name;
    EXPECT_EQ(Shell("find " + Quoted(Program()) + " -name '.upd-*'"), "");
}

TEST_F(UpdaterSystemTest, NewProgramsCanRunAndNewFoldersCanBeEnteredWhateverTheUmask) {
    WriteInfo(12, {Crafted("exec.cab", {"-x", "Holvane", "-x", "bin\\tool", "share\\data.txt", "-l", "caf\xE9"})});
    // cabextract, the outside oracle, reads the same attributes.
    std::string oracle = temp_ + "/oracle";
    Shell("mkdir " + Quoted(oracle) + " && cabextract -q -e ISO-8859-1 -d " + Quoted(oracle) + " " +
          Quoted(Www("exec.cab")));
    const mode_t mask = ::umask(077);
    const int result = Perform();
    ::umask(mask);
    EXPECT_EQ(result, Installed);
    const auto mode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(mode(Program("Holvane")), 0750u); // replaced: keeps its mode
    EXPECT_EQ(mode(Program("bin/tool")), 0755u);
    EXPECT_EQ(mode(oracle + "/bin/tool") & 0111, 0111u);
    EXPECT_EQ(mode(Program("share/data.txt")), 0644u);
    EXPECT_EQ(mode(oracle + "/share/data.txt") & 0111, 0u);
    EXPECT_EQ(mode(Program("bin")), 0755u);
    EXPECT_EQ(mode(Program("share")), 0755u);
    // A name without the UTF-8 flag is ISO-8859-1: its UTF-8 form is the file's name, as
    // cabextract told the name's encoding makes it.
    EXPECT_EQ(ReadFile(oracle + "/caf\xC3\xA9"), "evil");
    EXPECT_EQ(ReadFile(Program("caf\xC3\xA9")), "evil");
    EXPECT_NE(::access(Program("caf\xE9").c_str(), F_OK), 0);
}

TEST_F(UpdaterSystemTest, BackslashNamesMakeFolders) {
    WriteInfo(12, {Crafted("win.cab", {"bin\\tool.dll", "Holvane"})});
    EXPECT_EQ(Perform(), Installed);
    EXPECT_EQ(ReadFile(Program("bin/tool.dll")), "evil");
    EXPECT_EQ(ReadFile(Program("Holvane")), "evil");
}

TEST_F(UpdaterSystemTest, DownloadsEndAtTheirLimits) {
    MakeRelease("good.cab");
    const std::string before = Snapshot(Program());
    // No length, a length no disk holds, a byte every 0.2 s: each fails long before
    // the server would end it.
    for (const char* path : {"endless/good.cab", "huge/good.cab", "slow/good.cab"}) {
        WriteInfo(12, {Url(path)});
        const CUniqueFd folder = OpenFolder(Program());
        CUpdater updater(Url("info.txt"), Program(), folder.Get(), 9);
        updater.TimeoutSeconds = 3;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(updater.PerformUpdate(nullptr, nullptr), DownloadFailed) << path;
        // The test server sends its endless body for 30 s and its slow one for longer:
        // well under that, on however busy a machine, is the run's own deadline at work.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << path;
        EXPECT_EQ(Snapshot(Program()), before) << path;
    }
}

TEST_F(UpdaterSystemTest, ACabinetLargerThanTheFreeSpaceWritesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small volume needs root";
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::string small = temp_ + "/small";
    ::mkdir(small.c_str(), 0755);
    ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=2m,mode=0755"), 0);
    WriteFile(small + "/Holvane", "old program");
    // 8 MiB of zeros pack into a small cabinet.
    WriteFile(Src("big.bin"), std::string(8 << 20, '\0'));
    WriteFile(Src("Holvane"), "new program");
    Shell("cd " + Quoted(temp_ + "/src") + " && gcab -c -z " + Quoted(Www("big.cab")) + " Holvane big.bin");
    Sign("big.cab");
    WriteInfo(12, {Url("big.cab")});
    struct stat was {};
    ::stat(small.c_str(), &was);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const CUniqueFd folder = OpenFolder(small);
    CUpdater updater(Url("info.txt"), small, folder.Get(), 9);
    EXPECT_EQ(updater.PerformUpdate(nullptr, nullptr), InstallFailed);
    struct stat is {};
    ::stat(small.c_str(), &is);
    // Not even a staged file was made and removed again.
    EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
    EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_EQ(ReadFile(small + "/Holvane"), "old program");
    // The folder is still open here: detached, it goes once that is closed.
    ::umount2(small.c_str(), MNT_DETACH);
}

TEST_F(UpdaterSystemTest, TheProgressWindowOpensWithItsTitle) {
    RemoteDisplayX11Test::XvfbServer x;
    REQUIRE_XVFB(x);
    // The information trickles in, so the window stays open a while.
    WriteInfo(12, {Url("x.cab")});
    // Run as root, the Updater installs only into its own folder: look at it as a user,
    // on a folder of the user's.
    const std::string theirs = temp_ + "/theirs";
    ::mkdir(theirs.c_str(), 0755);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    }
    std::string command = "exec " + AsUser() + " env QT_QPA_PLATFORM=xcb " + Quoted(updater_) + " /u 9 " +
                          Quoted(Url("slow/info.txt")) + " " + Quoted(theirs);
    pid_t updater = -1;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    ASSERT_EQ(::posix_spawnp(&updater, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    std::string window;
    // Within the first seconds, long before the information is in (and any error box).
    for (int i = 0; i < 50 && window.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        window = RemoteDisplayX11Test::RunTool("xdotool search --onlyvisible --name '^Vantrel Updater$' 2>/dev/null");
    }
    EXPECT_FALSE(window.empty()) << "no window titled \"Vantrel Updater\"";
    ::kill(updater, SIGTERM);
    ::waitpid(updater, nullptr, 0);
}

TEST_F(UpdaterSystemTest, SigningTakesOnlyEd25519KeysAndChecksWhatItWrote) {
    WriteFile(Www("x.cab"), "cabinet");
    const std::string keys = temp_ + "/keys";
    Shell("mkdir " + keys + " && cd " + keys + " && openssl genpkey -algorithm ed448 -out ed448.pem 2>/dev/null" +
          " && openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null" +
          " && openssl genpkey -algorithm ec -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null");
    const auto status = [](const std::string& command) {
        int status = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const char* key : {"ed448", "rsa", "ec"}) {
        const std::string pem = keys + "/" + key + ".pem";
        EXPECT_NE(status(kSign + " --public-key " + pem), 0) << key;
        EXPECT_NE(status(kSign + " " + pem + " " + Quoted(Www("x.cab"))), 0) << key;
        EXPECT_NE(::access(Www("x.cab.sig").c_str(), F_OK), 0) << key;
    }
    // An openssl whose signatures are wrong: the script notices and keeps none.
    const std::string fake = temp_ + "/fakebin";
    ::mkdir(fake.c_str(), 0755);
    WriteFile(fake + "/openssl", "#!/bin/sh\nif [ \"$1 $2\" = \"pkeyutl -sign\" ]; then\n"
                                 "  while [ $# -gt 1 ]; do [ \"$1\" = -out ] && head -c 64 /dev/urandom > \"$2\"; shift; done\n"
                                 "  exit 0\nfi\nexec /usr/bin/openssl \"$@\"\n");
    ::chmod((fake + "/openssl").c_str(), 0755);
    EXPECT_NE(status("PATH=" + fake + ":$PATH " + kSign + " " + *keys_ + "/release.pem " + Quoted(Www("x.cab"))), 0);
    EXPECT_NE(::access(Www("x.cab.sig").c_str(), F_OK), 0);
    EXPECT_EQ(status(kSign + " " + *keys_ + "/release.pem " + Quoted(Www("x.cab"))), 0);
    int fd = ::open(Www("x.cab").c_str(), O_RDONLY);
    EXPECT_TRUE(CUpdateSignature::Verify(fd, ReadFile(Www("x.cab.sig")), *publicKey_));
    ::close(fd);
}

TEST_F(UpdaterSystemTest, TheLogTellsWhyButNeverIntoAUsersFolderAsRoot) {
    std::string why = "Could not fetch the update information from http://127.0.0.1:1/info.txt";
    const std::string data = temp_ + "/userdata";
    ::mkdir(data.c_str(), 0755);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    }
    Shell(AsUser() + " XDG_DATA_HOME=" + data + " " + Quoted(updater_) +
          " /c 9 http://127.0.0.1:1/info.txt; true");
    EXPECT_NE(ReadFile(data + "/Vantrel/Logs/Updater.log").find(why), std::string::npos);

    if (::geteuid() != 0) return;
    // As root: standard error (and the journal), and the user's folder stays empty. The
    // address is the machine's, and none is configured here.
    why = "No update information address is configured in the machine settings";
    const std::string theirs = temp_ + "/theirs";
    ::mkdir(theirs.c_str(), 0755);
    const std::string errors = Shell(WithOwnRun("env XDG_DATA_HOME=" + theirs + " HOME=" + theirs + " " +
                                                Quoted(updater_) + " /c 9 http://127.0.0.1:1/info.txt") +
                                     " 2>&1 >/dev/null; true");
    EXPECT_NE(errors.find(why), std::string::npos) << errors;
    EXPECT_EQ(Shell("find " + Quoted(theirs) + " -mindepth 1"), "");

    // And the journal: in a mount namespace of its own, /dev is the machine's again on
    // a tmpfs, except that /dev/log is the test's own socket.
    const std::string socketPath = temp_ + "/log";
    const int journal = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(journal, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(journal, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string machine = temp_ + "/machinedev";
    const std::string inner =
        std::string(kOwnRun) + " && mkdir " + Quoted(machine) + " && mount --rbind /dev " + Quoted(machine) +
        " && mount -t tmpfs -o mode=0755 tmpfs /dev && for f in " + Quoted(machine) + "/*; do n=/dev/${f##*/};" +
        " if [ -L \"$f\" ]; then cp -P \"$f\" \"$n\"; elif [ -d \"$f\" ]; then mkdir \"$n\" && mount --rbind \"$f\" \"$n\";" +
        " else touch \"$n\" && mount --bind \"$f\" \"$n\"; fi; done" +
        " && touch /dev/log && mount --bind " + Quoted(socketPath) + " /dev/log && exec " + Quoted(updater_) +
        " /c 9 http://127.0.0.1:1/info.txt";
    const std::string stderrText =
        Shell("unshare -m --propagation private sh -c " + Quoted(inner) + " 2>&1 >/dev/null; true");
    std::string logged;
    char datagram[4096];
    ssize_t n;
    while ((n = ::recv(journal, datagram, sizeof datagram, MSG_DONTWAIT)) > 0) logged.append(datagram, n).append("\n");
    ::close(journal);
    EXPECT_NE(logged.find("Updater["), std::string::npos) << logged << stderrText;
    EXPECT_NE(logged.find(why), std::string::npos) << logged << stderrText;
}

TEST_F(UpdaterSystemTest, RunAsRootItTrustsNothingItIsHanded) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    MakeRelease("good.cab");
    const std::string other = temp_ + "/other";
    ::mkdir(other.c_str(), 0755);
    WriteFile(other + "/Holvane", "theirs");
    const std::string before = Snapshot(Program());

    // An older version than this release's, whatever version the caller names.
    WriteInfo(8, {Url("good.cab")});
    EXPECT_EQ(RunElevated({"/u", "1", Url("info.txt"), Program()}), NotNewer);
    EXPECT_EQ(Snapshot(Program()), before);
    // Another folder than its own, the root included.
    WriteInfo(12, {Url("good.cab")});
    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), other}), NothingDone);
    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), "/"}), NothingDone);
    EXPECT_EQ(ReadFile(other + "/Holvane"), "theirs");
    EXPECT_EQ(Snapshot(Program()), before);
    // Another address, another machine hive (whose key would refuse the cabinet) and
    // a temporary folder that does not exist: all ignored.
    const std::string empty = temp_ + "/emptyhive";
    ::mkdir(empty.c_str(), 0755);
    EXPECT_EQ(RunElevated({"/u", "9", Url("missing.txt"), Program() + "/"},
                          {"VANTREL_HKLM_DIR=" + empty, "TMPDIR=" + temp_ + "/nowhere"}),
              Installed);
    EXPECT_EQ(ReadFile(Program("Holvane")), "new program");
}

TEST_F(UpdaterSystemTest, TheLockBelongsToTheInstallFolder) {
    const bool elevated = ::geteuid() == 0;
    if (elevated) PrepareElevated();
    WriteInfo(12, {MakeRelease("good.cab")});
    const std::string before = Snapshot(Program());
    // Another user's Updater, with a runtime folder of its own, works on the folder.
    const CUniqueFd folder = OpenFolder(Program());
    CFolderLock theirs(folder.Get());
    ASSERT_TRUE(theirs.IsHeld());
    const std::string runtime = temp_ + "/otherruntime";
    ::mkdir(runtime.c_str(), 0700);
    const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program()};
    EXPECT_EQ(elevated ? RunElevated(args, {"XDG_RUNTIME_DIR=" + runtime}) : Run(args, {"XDG_RUNTIME_DIR=" + runtime}),
              NothingDone);
    EXPECT_EQ(Snapshot(Program()), before);
}

TEST_F(UpdaterSystemTest, CancelDuringADownloadEndsWithFive) {
    MakeRelease("good.cab");
    WriteInfo(12, {Url("slow/good.cab")});
    const std::string before = Snapshot(Program());
    Cancelable cancel;
    CancelOnProgress progress(cancel);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Perform(&progress, &cancel), Canceled);
    // The slow body takes minutes; a cancel ends the run far sooner, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(Snapshot(Program()), before);
}

TEST_F(UpdaterSystemTest, RunAsRootItWritesOnlyToTheStandardErrorItWasHandedAndEscapesWhatItIsHanded) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    // A root-owned start-up file handed over as a read-only standard error, and a
    // folder argument whose second line is a command.
    const std::string profile = temp_ + "/profile";
    WriteFile(profile, "x\n");
    ::chmod(profile.c_str(), 0644);
    const std::string folder = temp_ + "/nowhere\ntouch " + temp_ + "/pwned";
    const std::string command =
        WithOwnRun(Quoted(updater_) + " /u 9 " + Quoted(Url("info.txt")) + " " + Quoted(folder));
    Shell(command + " 2<" + Quoted(profile) + "; true");
    EXPECT_EQ(ReadFile(profile), "x\n");
    // Where it may write, the argument stays within its own line.
    const std::string errors = Shell(command + " 2>&1 >/dev/null; true");
    EXPECT_NE(errors.find("nowhere\\ntouch"), std::string::npos) << errors;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("touch", 0), 0u) << line;
}

TEST_F(UpdaterSystemTest, RunAsRootItLeavesTheUsersRuntimeFolderToTheUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    WriteInfo(9, {Url("missing.cab")});
    // The user's runtime folder is where pkexec's caller has it, /run/user/<uid>.
    const std::string user = AsUser();
    const std::string runtime = temp_ + "/userruntime";
    const std::string mountRuntime = "mkdir -p /run/user && mount -t tmpfs -o mode=0755 tmpfs /run/user && mkdir /run/user/65534 && mount --bind " +
                                     Quoted(runtime) + " /run/user/65534";
    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}, {"-u", "XDG_RUNTIME_DIR", "PKEXEC_UID=65534"},
                          mountRuntime),
              NotNewer);
    EXPECT_EQ(Shell("find " + Quoted(runtime) + " -mindepth 1 ! -user 65534"), "");
    // The user's own check afterwards is not shut out.
    WriteInfo(12, {Url("missing.cab")});
    const int status = std::system((user + " " + Quoted(updater_) + " /c 9 " + Quoted(Url("info.txt")) +
                                    " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, NewerAvailable);
}

TEST_F(UpdaterSystemTest, RunAsRootItTakesNoPluginAndNoAddressFromTheCaller) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    WriteInfo(9, {Url("missing.cab")});
    // A plugin folder of the caller's, which the caller's own Updater loads.
    const std::string plugins = temp_ + "/plugins";
    const std::string loaded = plugins + "/generic/loaded";
    Shell("mkdir -p " + Quoted(plugins + "/generic") + " && chmod -R 0777 " + Quoted(plugins) + " && cp " +
          Quoted(QUOLVEX_TEST_PLUGIN) + " " + Quoted(plugins + "/generic/"));
    const std::vector<std::string> env = {"QT_PLUGIN_PATH=" + plugins, "QT_QPA_GENERIC_PLUGINS=quolvextest"};
    std::string command = AsUser();
    for (const auto& e : env) command += " " + Quoted(e);
    const std::string theirs = temp_ + "/theirs";
    ::mkdir(theirs.c_str(), 0755);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    std::system((command + " QT_QPA_PLATFORM=offscreen " + Quoted(updater_) + " /u 9 " +
                 Quoted(Url("info.txt")) + " " + Quoted(theirs) + " >/dev/null 2>&1").c_str());
    ASSERT_EQ(ReadFile(loaded), "loaded\n") << "the plugin does not load at all";
    ::unlink(loaded.c_str());
    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}, env), NotNewer);
    EXPECT_NE(::access(loaded.c_str(), F_OK), 0) << "root loaded the caller's plugin";
    // The check takes the machine's address and this release's version too.
    WriteInfo(12, {Url("missing.cab")});
    EXPECT_EQ(RunElevated({"/c", "9", Url("missing.txt")}), NewerAvailable);
    WriteInfo(8, {Url("missing.cab")});
    EXPECT_EQ(RunElevated({"/c", "1", Url("info.txt")}), NotNewer);
}

TEST_F(UpdaterSystemTest, NoOtherUserCanHoldTheFoldersLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    WriteInfo(12, {MakeRelease("good.cab")});
    // Another user holds a flock on the folder itself, and would take the lock file too.
    const std::string user = AsUser();
    ::mkdir((temp_ + "/out").c_str(), 0777);
    ::chmod((temp_ + "/out").c_str(), 0777);
    const std::string held = temp_ + "/out/held";
    const std::string command = "exec " + user + " flock -n " + Quoted(Program()) + " sh -c " +
                                Quoted("touch " + held + "; exec sleep 60") + " >/dev/null 2>&1";
    pid_t holder = -1;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    posix_spawnattr_t group;
    posix_spawnattr_init(&group);
    posix_spawnattr_setpgroup(&group, 0);
    posix_spawnattr_setflags(&group, POSIX_SPAWN_SETPGROUP);
    ASSERT_EQ(::posix_spawnp(&holder, "sh", nullptr, &group, const_cast<char**>(argv), environ), 0);
    posix_spawnattr_destroy(&group);
    for (int i = 0; i < 1000 && ::access(held.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::access(held.c_str(), F_OK), 0) << "the other user holds nothing";
    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}), Installed);
    EXPECT_EQ(ReadFile(Program("Holvane")), "new program");
    const int status = std::system((user + " flock -n " + Quoted(Program(CFolderLock::FileName)) + " true 2>/dev/null").c_str());
    EXPECT_NE(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    ::kill(-holder, SIGTERM);
    ::waitpid(holder, nullptr, 0);
}

TEST_F(UpdaterSystemTest, OneDeadlineBoundsTheWholeRunAndFewAddressesAreTried) {
    MakeRelease("good.cab");
    Shell("cp " + Quoted(Www("good.cab")) + " " + Quoted(Www("second.cab")));
    // The first slow address uses up the run's time: the run ends by its deadline (the
    // cabinet alone would take hours at a byte each 0.2 s; the margin is for a loaded
    // machine) and the second address is never asked for. The deadline leaves room for
    // the update information and the first request on a loaded machine too.
    WriteInfo(12, {Url("slow/good.cab"), Url("slow/second.cab")});
    ASSERT_GT(std::filesystem::file_size(Www("good.cab")) / 5, 3600u) << "the slow cabinet takes an hour at least";
    const CUniqueFd folder = OpenFolder(Program());
    CUpdater updater(Url("info.txt"), Program(), folder.Get(), 9);
    updater.TimeoutSeconds = 10;
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(updater.PerformUpdate(nullptr, nullptr), DownloadFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(updater.TimeoutSeconds + 120));
    EXPECT_EQ(RequestsNoted("good.cab", 1), 1);
    EXPECT_EQ(Requests("second.cab"), 0);
    // Of hundreds of addresses, only the first few are tried.
    std::string text = "LatestVersion: 12\n";
    for (int i = 0; i < 500; ++i) text += "UpdatePath: " + Url("missing" + std::to_string(i) + ".cab") + "\n";
    WriteFile(Www("info.txt"), text);
    EXPECT_EQ(Perform(), DownloadFailed);
    EXPECT_EQ(Requests("missing"), static_cast<int>(CUpdater::MaxAddresses));
}

TEST_F(UpdaterSystemTest, TheDownloadIsToldInTheSizeUnitsOfEveryOtherText) {
    WriteInfo(12, {MakeRelease("good.cab")});
    class Texts : public CancelOnProgress {
    public:
        using CancelOnProgress::CancelOnProgress;
        void SetText(const char16_t* text) override { told.push_back(Base::String(text).ToUtf8()); }
        std::vector<std::string> told;
    };
    Cancelable never;
    Texts progress(never);
    EXPECT_EQ(Perform(&progress), Installed);
    std::vector<std::string> downloaded;
    for (const auto& text : progress.told)
        if (text.starts_with("Downloaded")) downloaded.push_back(text);
    ASSERT_FALSE(downloaded.empty());
    // The cabinet's size in KiB to a tenth (cut, not rounded), as Python tells it.
    const std::string size = Shell("python3 -c 'import os,sys; print(\"%.1f\" % (os.path.getsize(sys.argv[1]) * 10 // 1024 / 10))' " +
                                   Quoted(Www("good.cab")));
    for (const auto& text : downloaded) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(text, parts, std::regex("Downloaded [0-9.]+ (bytes|KiB) of ([0-9.]+) KiB")))
            << text;
        EXPECT_EQ(parts[2].str(), size) << text;
    }
}

TEST_F(UpdaterSystemTest, CancelDuringTheInstallationPutsTheFolderBackAndEndsWithFive) {
    WriteInfo(12, {MakeRelease("good.cab")});
    const std::string before = Snapshot(Program());
    // Cancel as the installation begins.
    class CancelOnInstall : public CancelOnProgress {
    public:
        using CancelOnProgress::CancelOnProgress;
        void SetText(const char16_t* text) override {
            if (std::u16string_view(text).starts_with(u"Updating")) cancel.canceled = 1;
        }
    };
    Cancelable cancel;
    CancelOnInstall progress(cancel);
    EXPECT_EQ(Perform(&progress, &cancel), Canceled);
    EXPECT_EQ(Snapshot(Program()), before);
    EXPECT_EQ(Shell("find " + Quoted(Program()) + " -name '.upd-*'"), "");
}

TEST_F(UpdaterSystemTest, FilesWithNamesAsLongAsNamesCanBeAreReplaced) {
    const std::string name(250, 'n');
    ::mkdir(Program("bin").c_str(), 0755);
    WriteFile(Program("bin/" + name), "old");
    WriteFile(Program(name), "old");
    WriteInfo(12, {Crafted("long.cab", {"bin\\" + name, name})});
    EXPECT_EQ(Perform(), Installed);
    EXPECT_EQ(ReadFile(Program("bin/" + name)), "evil");
    EXPECT_EQ(ReadFile(Program(name)), "evil");
    EXPECT_EQ(Shell("find " + Quoted(Program()) + " -name '.upd-*'"), "");
}

TEST_F(UpdaterSystemTest, TheNextRunRemovesWhatADeadRunStaged) {
    const bool elevated = ::geteuid() == 0;
    if (elevated) PrepareElevated();
    WriteInfo(9, {Url("x.cab")});
    // What a run killed while staging leaves, beside files that only look alike.
    for (const char* staged : {".upd-0123456789ab", "sub/.upd-ba9876543210"}) WriteFile(Program(staged), "half");
    WriteFile(Program(".upd-0123456789ab.old"), "backup");
    WriteFile(Program(".upd-notes"), "mine");
    WriteFile(Program("sub/.upd-0123456789AB"), "mine");
    WriteFile(temp_ + "/outside", "outside");
    ASSERT_EQ(::symlink((temp_ + "/outside").c_str(), Program(".upd-abcdefabcdef").c_str()), 0);
    const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program()};
    EXPECT_EQ(elevated ? RunElevated(args) : Run(args), NotNewer);
    EXPECT_EQ(Shell("cd " + Quoted(Program()) + " && find . -name '.upd-*' ! -name .upd-lock | sort"),
              "./.upd-0123456789ab.old\n./.upd-abcdefabcdef\n./.upd-notes\n./sub/.upd-0123456789AB");
    EXPECT_EQ(ReadFile(temp_ + "/outside"), "outside");
}

TEST_F(UpdaterSystemTest, AnUpdateHandedOverByTheInstalledProgramStartsItAgain) {
#ifndef QUOLVEX_HAVE_HOLVANE
    GTEST_SKIP() << "Holvane is not built";
#else
    const bool elevated = ::geteuid() == 0;
    // The tree as the install makes it; the program it links to is the one to replace.
    const std::string prefix = temp_ + "/prefix";
    Shell(std::string(QUOLVEX_CMAKE_COMMAND) + " --install " + Quoted(QUOLVEX_BINARY_DIR) + " --prefix " +
          Quoted(prefix) + " >/dev/null");
    const std::string link = Shell("readlink -f " + Quoted(prefix + "/bin/holvane"));
    const std::string folder = link.substr(0, link.rfind('/'));
    const std::string name = link.substr(link.rfind('/') + 1);
    ASSERT_EQ(Shell("readlink -f " + Quoted(folder + "/Updater")), folder + "/Updater");
    // The new version of the program: a stand-in that tells who started it.
    ::mkdir((temp_ + "/out").c_str(), 0777);
    ::chmod((temp_ + "/out").c_str(), 0777);
    const std::string started = temp_ + "/out/started";
    WriteFile(Src(name), "#!/bin/sh\necho \"$(id -u) $#\" > " + started + "\n");
    Shell("cd " + Quoted(temp_ + "/src") + " && gcab -c -z " + Quoted(Www("release.cab")) + " " + Quoted(name));
    Sign("release.cab");
    WriteInfo(12, {Url("release.cab")});
    ASSERT_TRUE(Platform::CRegistry::CreateKey(u"HKLM\\Software\\Vantrel\\Quolvex")
                    ->SetStringValue(u"UpdateInformationUrl", Base::String::FromUtf8(Url("info.txt"))));

    // The program's own update run: it checks, hands the update over and ends.
    const std::string home = temp_ + "/home";
    ::mkdir(home.c_str(), 0700);
    const std::vector<std::string> env = {"HOME=" + home, "XDG_RUNTIME_DIR=" + temp_ + "/runtime",
                                          "XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data"};
    if (elevated) {
        std::vector<std::string> asked = env;
        asked.push_back("SUDO_UID=65534");
        EXPECT_EQ(RunElevated({"/update"}, asked, "true", prefix + "/bin/holvane"), 0);
    } else {
        std::string command = "env";
        for (const auto& e : env) command += " " + Quoted(e);
        command += " QT_QPA_PLATFORM=offscreen " + Quoted(prefix + "/bin/holvane") + " /update >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    // The Updater runs on after the program ended; the new program, started again as
    // the user who asked, tells when it runs.
    for (int i = 0; i < 600 && ::access(started.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(started), (elevated ? "65534" : std::to_string(::getuid())) + " 0\n");
    EXPECT_EQ(ReadFile(link).rfind("#!/bin/sh", 0), 0u);
#endif
}

TEST_F(UpdaterSystemTest, RunAsRootNoOtherUserCanHoldTheUpdatersLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    WriteInfo(12, {MakeRelease("good.cab")});
    ::mkdir((temp_ + "/out").c_str(), 0777);
    ::chmod((temp_ + "/out").c_str(), 0777);
    const std::string errors = temp_ + "/errors";
    // Shell commands that have lock held by a process of its own (as user, when not
    // empty), and wait until it is.
    const std::string held = temp_ + "/out/held";
    const std::string holder = temp_ + "/holder.pid";
    const auto holds = [&](const std::string& user, const std::string& lock) {
        return "setsid " + user + " flock -n " + lock + " sh -c " + Quoted("touch " + held + "; exec sleep 60") +
               " </dev/null >/dev/null 2>&1 & echo $! > " + holder + "; i=0; while [ ! -e " + held +
               " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; [ -e " + held + " ]";
    };
    // Another user holds the lock where any user may make it, in /run/lock: for a
    // plain root shell (no invoking user) and for a user without a runtime folder.
    const std::string otherHolds =
        holds("setpriv --reuid=65534 --regid=65534 --clear-groups", "/run/lock/Vantrel.Updater.lock");
    // Root's own Updater holds root's lock.
    const std::string rootHolds =
        "mkdir -m 0700 /run/quolvex-updater && " + holds("", "/run/quolvex-updater/Vantrel.Updater.lock");
    struct Case {
        std::string what;
        std::string setup;
        std::vector<std::string> env;
        int code;
        std::string told;
    };
    const Case cases[] = {
        {"another user in /run/lock", otherHolds, {"-u", "PKEXEC_UID", "-u", "SUDO_UID"}, Installed, ""},
        {"another user in /run/lock, no runtime folder", otherHolds, {"PKEXEC_UID=65534"}, Installed, ""},
        {"root's folder is a file", "touch /run/quolvex-updater", {}, NotStarted, "The Updater's lock cannot be made"},
        {"root's folder is open to all", "mkdir -m 0777 /run/quolvex-updater", {}, NotStarted,
         "The Updater's lock cannot be made"},
        {"root's folder is a user's", "mkdir -m 0700 /run/quolvex-updater && chown 65534 /run/quolvex-updater", {},
         NotStarted, "The Updater's lock cannot be made"},
        {"another Updater of root's", rootHolds, {}, AnotherRunning, "Another Updater is running"},
    };
    for (const auto& c : cases) {
        ::unlink(held.c_str());
        ::unlink(holder.c_str());
        Shell("rm -rf " + Quoted(Program()) + " && mkdir " + Quoted(Program()) + " && echo 'old program' > " +
              Quoted(Program("Holvane")) + " && cp " + Quoted(updater_) + " " + Quoted(Program("Updater")));
        EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}, c.env, c.setup + " && exec 2>" + errors), c.code)
            << c.what;
        EXPECT_EQ(ReadFile(Program("Holvane")), c.code == Installed ? "new program" : "old program\n") << c.what;
        const std::string told = ReadFile(errors);
        if (!c.told.empty()) {
            EXPECT_NE(told.find(c.told), std::string::npos) << c.what << ": " << told;
        }
        if (c.code != AnotherRunning) {
            EXPECT_EQ(told.find("Another Updater is running"), std::string::npos) << c.what << ": " << told;
        }
        const pid_t pid = std::atoi(ReadFile(holder).c_str());
        if (pid > 0) ::kill(-pid, SIGTERM);
    }
}

TEST_F(UpdaterSystemTest, RunAsRootQtActsOnNoOptionOfTheCaller) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    WriteInfo(9, {Url("missing.cab")});
    // Whether a file was opened while the Updater ran, as the kernel tells it.
    const auto opened = [](const std::string& file, const std::function<void()>& run) {
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_ACCESS), 0);
        run();
        char events[4096];
        const bool any = ::read(watch, events, sizeof events) > 0;
        ::close(watch);
        return any;
    };
    // The caller's own Updater reads a style sheet named on its command line, so the
    // option is one Qt acts on.
    const std::string theirs = temp_ + "/theirs";
    ::mkdir(theirs.c_str(), 0755);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    const std::string sheet = temp_ + "/sheet.qss";
    WriteFile(sheet, "QWidget { color: red; }\n");
    ::chmod(sheet.c_str(), 0644);
    EXPECT_TRUE(opened(sheet, [&] { Run({"/u", "9", Url("info.txt"), theirs, "-stylesheet=" + sheet}); }))
        << "Qt reads no style sheet from the command line at all";
    // Root's does not, even a file only root may read, wherever the option stands (as
    // root, the address argument is not used: the machine's is).
    const std::string rootOnly = temp_ + "/root-only.qss";
    WriteFile(rootOnly, "QWidget { color: red; }\n");
    ::chmod(rootOnly.c_str(), 0600);
    const std::vector<std::vector<std::string>> commandLines = {
        {"/u", "9", Url("info.txt"), Program(), "-stylesheet=" + rootOnly},
        {"/u", "9", "-stylesheet=" + rootOnly, Program()},
    };
    for (const auto& args : commandLines) {
        int code = -1;
        EXPECT_FALSE(opened(rootOnly, [&] { code = RunElevated(args); })) << args.back();
        EXPECT_EQ(code, NotNewer) << args.back();
    }
}

TEST_F(UpdaterSystemTest, ARunKilledInTheMiddleOfItsSwapIsUndoneOrFinishedByTheNext) {
    const bool elevated = ::geteuid() == 0;
    if (elevated) PrepareElevated();
    MakeRelease("good.cab");
    const std::string before = Snapshot(Program());
    std::string expected = temp_ + "/expected";
    Shell("cp -a " + Quoted(Program()) + " " + Quoted(expected) + " && cabextract -q -d " + Quoted(expected) + " " +
          Quoted(Www("good.cab")));
    const auto run = [&](const std::vector<std::string>& env) {
        const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program()};
        return elevated ? RunElevated(args, env) : Run(args, env);
    };
    const std::string stop = "LD_PRELOAD=" + stop_;
    // The release replaces two files and adds two: four renames put the old files
    // aside and the new ones in place, in turn. A run stopped after any of them leaves
    // the old version to the next run; one stopped while it deletes the backups, the
    // new version.
    struct Case {
        std::string stopAfter;
        bool finished;
    };
    std::vector<Case> cases;
    // Right after the first new folder is made, while staging: no file was moved.
    cases.push_back({"mkdirat:1", false});
    for (int n = 1; n <= 6; ++n) cases.push_back({"renameat2:" + std::to_string(n), false});
    cases.push_back({"unlinkat:1", true});
    for (const auto& c : cases) {
        WriteInfo(12, {Url("good.cab")});
        EXPECT_EQ(run({stop, "QUOLVEX_STOP_AFTER=" + c.stopAfter}), 99) << c.stopAfter;
        EXPECT_NE(Shell("find " + Quoted(Program()) + (c.stopAfter.starts_with("mkdirat") ? " -path '*/deep'" :
                                                                                             " -name '.upd-*.old'")),
                  "")
            << c.stopAfter;
        // The next run, with nothing newer to install, puts the folder in order.
        WriteInfo(9, {Url("good.cab")});
        EXPECT_EQ(run({}), NotNewer) << c.stopAfter;
        if (c.finished) {
            EXPECT_EQ(Shell("diff -r -x .upd-lock " + Quoted(expected) + " " + Quoted(Program()) + " && echo same"),
                      "same");
        } else {
            EXPECT_EQ(Snapshot(Program()), before) << c.stopAfter;
        }
        EXPECT_EQ(Shell("cd " + Quoted(Program()) + " && find . -name '.upd-*' ! -name .upd-lock"), "") << c.stopAfter;
    }
}

TEST_F(UpdaterSystemTest, RunAsRootTheServersAddressesReachTheLogEscaped) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    // An address with a next line, a control sequence introducer, a line separator
    // and a byte that is not UTF-8, none of which may reach standard error raw. It
    // fails, and the next one installs.
    const std::string hostile = "http://127.0.0.1:1/a\xC2\x85" "b\xC2\x9B" "2J\xE2\x80\xA8" "c\xFF.cab";
    const std::string good = MakeRelease("good.cab");
    WriteFile(Www("info.txt"), "LatestVersion: 12\r\nUpdatePath: " + hostile + "\r\nUpdatePath: " + good + "\r\n");
    const std::string errors = temp_ + "/errors";
    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}, {}, "exec 2>" + errors), Installed);
    const std::string told = ReadFile(errors);
    EXPECT_NE(told.find("a\\u0085b\\u009B2J\\u2028c\\xFF.cab"), std::string::npos) << told;
    for (const char* raw : {"\xC2\x85", "\xC2\x9B", "\xE2\x80\xA8", "\xFF"})
        EXPECT_EQ(told.find(raw), std::string::npos) << told;
}

TEST_F(UpdaterSystemTest, AFolderSwappedForALinkOnceItWasOpenedRedirectsNothing) {
    // As root, the folder is a user's who swaps it; as a user, the user's own.
    const bool elevated = ::geteuid() == 0;
    if (elevated) {
        PrepareElevated();
        Shell("chown -R 65534:65534 " + Quoted(Program()));
    }
    WriteInfo(12, {MakeRelease("good.cab")});
    // Another folder, with what an installation would replace and what a recovery
    // would remove.
    const std::string other = temp_ + "/other";
    ::mkdir(other.c_str(), 0755);
    ::mkdir((other + "/sub").c_str(), 0700);
    WriteFile(other + "/Holvane", "theirs");
    WriteFile(other + "/sub/old.dat", "their data");
    WriteFile(other + "/.upd-0123456789ab", "theirs too");
    const std::string before = Outside(other);
    const std::string moved = temp_ + "/moved";
    const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program()};
    // Held once the folder's lock is taken (before it come the Updater's own lock and,
    // run as a user, its log file's): the folder is renamed away and a link to the
    // other put in its place.
    const int code = RunPaused(
        elevated ? "flock:2" : "flock:3", [&](const std::vector<std::string>& env) { return elevated ? RunElevated(args, env) : Run(args, env); },
        [&] {
            EXPECT_EQ(::rename(Program().c_str(), moved.c_str()), 0);
            EXPECT_EQ(::symlink(other.c_str(), Program().c_str()), 0);
        });
    EXPECT_EQ(Outside(other), before);
    // The folder that was opened got the update, wherever it went.
    EXPECT_EQ(code, Installed);
    EXPECT_EQ(ReadFile(moved + "/Holvane"), "new program");
}

TEST_F(UpdaterSystemTest, RunAsRootNoSetIdBitAndNoOwnerButTheFoldersReachTheNewFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    WriteInfo(12, {MakeRelease("good.cab")});
    Shell("chown -R 65534:65534 " + Quoted(Program()));
    // A set-user-id program of root's outside, and the member's target a hard link to
    // it (as fs.protected_hardlinks 0 lets any user make); and a set-id file of root's
    // in the folder itself.
    const std::string rootProgram = temp_ + "/rootprogram";
    WriteFile(rootProgram, "root's program");
    ASSERT_EQ(::chmod(rootProgram.c_str(), 04755), 0);
    const std::string rootBefore = Shell("stat -c '%u %g %a %s' " + Quoted(rootProgram) + " && md5sum <" +
                                         Quoted(rootProgram));
    ASSERT_EQ(::unlink(Program("Holvane").c_str()), 0);
    ASSERT_EQ(::link(rootProgram.c_str(), Program("Holvane").c_str()), 0);
    ASSERT_EQ(::chown(Program("sub/old.dat").c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(Program("sub/old.dat").c_str(), 06755), 0);

    EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}), Installed);
    for (const char* name : {"Holvane", "sub/old.dat", "sub/deep/tool.so", "readme.txt"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(Program(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
        EXPECT_EQ(st.st_mode & 07000, 0u) << name;
        EXPECT_EQ(st.st_nlink, 1u) << name;
    }
    EXPECT_EQ(ReadFile(Program("Holvane")), "new program");
    EXPECT_EQ(Shell("find " + Quoted(Program()) + " ! -user 65534 -o -perm /6000"), "");
    EXPECT_EQ(Shell("stat -c '%u %g %a %s' " + Quoted(rootProgram) + " && md5sum <" + Quoted(rootProgram)), rootBefore);
}

TEST_F(UpdaterSystemTest, RunAsRootAFolderRenamedInWhereOneWasJustMadeIsNotGivenAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    // The failed installation is told in a box, which the user closes: on a display.
    RemoteDisplayX11Test::XvfbServer x;
    REQUIRE_XVFB(x);
    PrepareElevated();
    WriteInfo(12, {MakeRelease("good.cab")});
    Shell("chown -R 65534:65534 " + Quoted(Program()));
    // A folder of root's that lies in the user's folder, with a file of root's in it.
    const std::string rootsFolder = Program("roots");
    ::mkdir(rootsFolder.c_str(), 0700);
    WriteFile(rootsFolder + "/secret", "root's");
    ::chmod((rootsFolder + "/secret").c_str(), 0600);
    const std::string before = Outside(rootsFolder);
    // Held right after the first folder of the installation (sub/deep) is made: the
    // user renames root's folder onto it. Then the box that tells of the failure comes
    // over the progress window, and the user closes it with Return.
    std::thread user;
    const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program()};
    const int code = RunPaused(
        "mkdirat:1",
        [&](const std::vector<std::string>& env) {
            std::vector<std::string> onDisplay = env;
            onDisplay.push_back("QT_QPA_PLATFORM=xcb");
            return RunElevated(args, onDisplay);
        },
        [&] {
            EXPECT_EQ(::rename(rootsFolder.c_str(), Program("sub/deep").c_str()), 0);
            user = std::thread([] { CloseTheBox(); });
        });
    user.join();
    EXPECT_EQ(code, InstallFailed);
    EXPECT_EQ(Outside(Program("sub/deep")), before);
    EXPECT_EQ(ReadFile(Program("Holvane")), "old program");
}

TEST_F(UpdaterSystemTest, RunAsRootWhatTheFoldersOwnerCouldNotWriteItDoesNotWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    // The failed installation is told in a box, which the user closes: on a display.
    RemoteDisplayX11Test::XvfbServer x;
    REQUIRE_XVFB(x);
    PrepareElevated();
    Shell("chown -R 65534:65534 " + Quoted(Program()));
    // A folder of root's that lay in the user's folder (an administrator's, or an older
    // run's), with a set-user-id program of root's in it, renamed by the user into the
    // place of a member's folder: one the user may not enter, and one the user may
    // read but not write.
    const struct {
        const char* folder;
        mode_t mode;
        const char* file;
        std::initializer_list<std::string> members;
    } cases[] = {
        {"bin", 0700, "tool", {"Holvane", "bin\\tool"}},
        {"sub", 0755, "old.dat", {"Holvane", "sub\\old.dat"}},
    };
    for (const auto& c : cases) {
        const std::string roots = Program("roots");
        Shell("rm -rf " + Quoted(Program(c.folder)) + " && mkdir " + Quoted(roots));
        WriteFile(roots + "/" + c.file, "root's program");
        ASSERT_EQ(::chmod((roots + "/" + c.file).c_str(), 04755), 0);
        ASSERT_EQ(::chmod(roots.c_str(), c.mode), 0);
        ASSERT_EQ(::rename(roots.c_str(), Program(c.folder).c_str()), 0);
        const std::string before = Outside(Program(c.folder));
        WriteInfo(12, {Crafted(std::string(c.folder) + ".cab", c.members)});
        std::thread user([] { CloseTheBox(); });
        EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}, {"QT_QPA_PLATFORM=xcb"}), InstallFailed)
            << c.folder;
        user.join();
        EXPECT_EQ(Outside(Program(c.folder)), before) << c.folder;
        EXPECT_EQ(ReadFile(Program("Holvane")), "old program") << c.folder;
        EXPECT_EQ(Shell("find " + Quoted(Program()) + " -name '.upd-*' ! -name .upd-lock"), "") << c.folder;
    }
}

TEST_F(UpdaterSystemTest, RunAsRootAFolderOfRootsDeeperInAUsersFolderIsNotWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    // The failed installation is told in a box, which the user closes: on a display.
    RemoteDisplayX11Test::XvfbServer x;
    REQUIRE_XVFB(x);
    PrepareElevated();
    // An owner without an account on this machine (as an archive unpacked by root leaves).
    uid_t stranger = 4242;
    while (::getpwuid(stranger) != nullptr) ++stranger;
    const std::string noAccount = std::to_string(stranger);
    // A folder of root's holding a set-user-id program of root's, lying where a user
    // other than root may rename entries and renamed by that user into the place of a
    // member's folder. setup shapes the program folder; roots is where root's folder
    // ends up.
    const struct {
        const char* what;
        std::string setup;
        const char* roots;
        mode_t mode;
        std::initializer_list<std::string> members;
    } cases[] = {
        // Deeper down in the user's folder: one the user may not enter, one the user
        // may read but not write.
        {"below a folder of the user's, 0700", "chown -R 65534:65534 . && mkdir bin && chown 65534:65534 bin",
         "bin/sub", 0700, {"Holvane", "bin\\sub\\tool"}},
        {"below a folder of the user's, 0755", "chown -R 65534:65534 . && mkdir bin && chown 65534:65534 bin",
         "bin/sub", 0755, {"Holvane", "bin\\sub\\tool"}},
        // Everyone may add to it, but only a file's owner may move it.
        {"sticky, every user's", "chown -R 65534:65534 .", "bin", 01777, {"Holvane", "bin\\tool"}},
        // The owner has no account; the folder's group is not one it is known to be of.
        {"in the folder of an owner without an account", "chown -R " + noAccount + ":0 .", "bin", 0770,
         {"Holvane", "bin\\tool"}},
    };
    for (const auto& c : cases) {
        Shell("cd " + Quoted(Program()) + " && rm -rf bin && chown 0:0 . && chmod 0755 . && " + c.setup);
        const std::string roots = temp_ + "/roots", target = Program(c.roots);
        Shell("rm -rf " + Quoted(roots) + " && mkdir " + Quoted(roots));
        WriteFile(roots + "/tool", "root's program");
        ASSERT_EQ(::chmod((roots + "/tool").c_str(), 04755), 0);
        ASSERT_EQ(::chmod(roots.c_str(), c.mode), 0);
        ASSERT_EQ(::rename(roots.c_str(), target.c_str()), 0) << c.what;
        const std::string before = Outside(target);
        WriteInfo(12, {Crafted("shared.cab", c.members)});
        std::thread user([] { CloseTheBox(); });
        EXPECT_EQ(RunElevated({"/u", "9", Url("info.txt"), Program()}, {"QT_QPA_PLATFORM=xcb"}), InstallFailed)
            << c.what;
        user.join();
        EXPECT_EQ(Outside(target), before) << c.what;
        EXPECT_EQ(ReadFile(Program("Holvane")), "old program") << c.what;
    }
}

TEST_F(UpdaterSystemTest, ARecordSwappedForAFIFOInTheMiddleOfARunIsNotWrittenTo) {
    // As root, the folder is a user's who swaps it; as a user, the user's own.
    const bool elevated = ::geteuid() == 0;
    if (elevated) {
        PrepareElevated();
        Shell("chown -R 65534:65534 " + Quoted(Program()));
    }
    RemoteDisplayX11Test::XvfbServer x;
    if (elevated) {
        REQUIRE_XVFB(x);
    }
    WriteInfo(12, {MakeRelease("good.cab")});
    // A FIFO with a second name outside, through which the test reads what is written
    // to it and lets its reader go.
    const std::string fifo = temp_ + "/fifo";
    const std::string record = Program(CInstallJournal::FileName);
    std::string received;
    std::thread reader;
    const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program()};
    // Held right after the first folder of the installation (sub/deep) is made, while
    // its record is open for more: the record is swapped for the FIFO, which has a reader.
    const int code = RunPaused(
        "mkdirat:1",
        [&](const std::vector<std::string>& env) {
            if (!elevated) return Run(args, env);
            // The failure is told in a box, which the user closes: on a display.
            std::vector<std::string> onDisplay = env;
            onDisplay.push_back("QT_QPA_PLATFORM=xcb");
            std::thread user([] { CloseTheBox(); });
            const int code = RunElevated(args, onDisplay);
            user.join();
            return code;
        },
        [&] {
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            if (elevated) {
                ASSERT_EQ(::chown(fifo.c_str(), 65534, 65534), 0);
            }
            ASSERT_EQ(::unlink(record.c_str()), 0);
            ASSERT_EQ(::link(fifo.c_str(), record.c_str()), 0);
            reader = std::thread([&] {
                const int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
                char buffer[4096];
                for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
                if (fd >= 0) ::close(fd);
            });
        });
    // Whatever opened it, the reader goes.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    if (reader.joinable()) reader.join();
    EXPECT_EQ(received, "");
    EXPECT_EQ(code, InstallFailed);
    EXPECT_EQ(ReadFile(Program("Holvane")), "old program");
}

TEST_F(UpdaterSystemTest, RunAsRootARecordInAUsersFolderMovesNothingItsOwnerCouldNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs elevated";
    PrepareElevated();
    WriteInfo(9, {Url("good.cab")});
    Shell("chown -R 65534:65534 " + Quoted(Program()));
    // A folder of root's in the user's folder, which the user may read but not write,
    // holding what an older run of root's left there: a backup, a staged file, an
    // empty folder it made. The user writes a record of a killed run that points into it.
    const std::string roots = Program("roots");
    const std::string backup = ".upd-0123456789ab.old", staged = ".upd-0123456789ac";
    const auto record = [&](bool existed) {
        CInstallJournal::Contents contents;
        CInstallJournal::File file;
        file.parent = {"roots"};
        file.name = "secret";
        file.existed = existed;
        if (existed) file.backup = backup;
        file.temp = staged;
        struct stat st {};
        // A new file where none stood is removed when it is still the staged file: the
        // record names root's file.
        EXPECT_EQ(::stat((roots + "/secret").c_str(), &st), 0);
        file.device = st.st_dev;
        file.inode = st.st_ino;
        contents.files.push_back(file);
        contents.createdFolders = {{"roots", "made"}};
        return contents;
    };
    const struct {
        const char* what;
        std::function<bool(int, const CInstallJournal::Contents&)> write;
        bool existed;
    } records[] = {
        {"a swap to undo", [](int fd, const auto& c) { return CInstallJournal::Write(fd, c); }, true},
        {"a new file to take back", [](int fd, const auto& c) { return CInstallJournal::Write(fd, c); }, false},
        {"backups to delete",
         [](int fd, const auto& c) { return CInstallJournal::Write(fd, c) && CInstallJournal::MarkSwapped(fd); }, true},
        {"staging to clear",
         [](int fd, const auto& c) {
             return CInstallJournal::Begin(fd, c.versions) && CInstallJournal::AddFolder(fd, c.createdFolders[0]);
         },
         true},
    };
    // The update's recovery, and the check's.
    const std::vector<std::string> runs[] = {{"/u", "9", Url("info.txt"), Program()}, {"/c", "9", Url("info.txt")}};
    for (const auto& r : records) {
        for (const auto& args : runs) {
            const std::string what = std::string(r.what) + ", " + args[0];
            Shell("rm -rf " + Quoted(roots) + " && mkdir -m 0755 " + Quoted(roots) + " " + Quoted(roots + "/made"));
            WriteFile(roots + "/secret", "root's program");
            ASSERT_EQ(::chmod((roots + "/secret").c_str(), 04755), 0);
            WriteFile(roots + "/" + backup, "root's backup");
            WriteFile(roots + "/" + staged, "root's staged file");
            const std::string before = Outside(roots);
            {
                const CUniqueFd folder = OpenFolder(Program());
                ::unlinkat(folder.Get(), CInstallJournal::FileName, 0);
                ASSERT_TRUE(r.write(folder.Get(), record(r.existed))) << what;
                ASSERT_EQ(::fchownat(folder.Get(), CInstallJournal::FileName, 65534, 65534, AT_SYMLINK_NOFOLLOW), 0);
            }
            EXPECT_EQ(RunElevated(args), NotNewer) << what;
            EXPECT_EQ(Outside(roots), before) << what;
        }
    }
}

TEST_F(UpdaterSystemTest, ALockFileThatIsNoFileIsToldAndEndsTheRunAsAHeldLockDoes) {
    const bool elevated = ::geteuid() == 0;
    if (elevated) {
        PrepareElevated();
        Shell("chown -R 65534:65534 " + Quoted(Program()));
    }
    WriteInfo(12, {MakeRelease("good.cab")});
    const std::string outside = temp_ + "/outside";
    WriteFile(outside, "outside");
    const std::string outsideBefore = Shell("stat -c '%u %g %a %s' " + Quoted(outside));
    const std::string data = temp_ + "/userdata";
    ::mkdir(data.c_str(), 0755);
    const std::string lock = Program(CFolderLock::FileName);
    const struct {
        const char* what;
        std::function<int()> make;
    } cases[] = {
        {"a link", [&] { return ::symlink(outside.c_str(), lock.c_str()); }},
        {"a dangling link", [&] { return ::symlink((temp_ + "/nothing").c_str(), lock.c_str()); }},
        {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0600); }},
    };
    for (const auto& c : cases) {
        ::unlink(lock.c_str());
        ASSERT_EQ(c.make(), 0) << c.what;
        const std::string before = Snapshot(Program());
        const std::string errors = temp_ + "/errors";
        const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program()};
        ::unlink((data + "/Vantrel/Logs/Updater.log").c_str());
        EXPECT_EQ(elevated ? RunElevated(args, {}, "exec 2>" + errors) : Run(args, {"XDG_DATA_HOME=" + data}),
                  NothingDone)
            << c.what;
        const std::string told = ReadFile(elevated ? errors : data + "/Vantrel/Logs/Updater.log");
        EXPECT_NE(told.find(std::string("The lock file .upd-lock in ") + Program() + " is not a regular file"),
                  std::string::npos)
            << c.what << ": " << told;
        EXPECT_EQ(told.find("Another Updater is working"), std::string::npos) << c.what << ": " << told;
        EXPECT_EQ(Snapshot(Program()), before) << c.what;
        EXPECT_EQ(ReadFile(outside), "outside") << c.what;
        EXPECT_EQ(Shell("stat -c '%u %g %a %s' " + Quoted(outside)), outsideBefore) << c.what;
    }
}

namespace {

// The Updater lying in the program folder, as installed, run as root (in a mount
// namespace of its own, as RunElevated does) or as the folder's owner.
enum class Who { Root, Owner };

class UpdaterRecoveryTest : public UpdaterSystemTest {
protected:
    void SetUp() override {
        UpdaterSystemTest::SetUp();
        PrepareElevated();
        MakeRelease("good.cab");
        // The folder is the owner's: a user's own install, or one root updates.
        if (::geteuid() == 0) Shell("chown -R 65534:65534 " + Quoted(Program()));
        before_ = Snapshot(Program());
        expected_ = temp_ + "/expected";
        Shell("cp -a " + Quoted(Program()) + " " + Quoted(expected_) + " && cabextract -q -d " + Quoted(expected_) +
              " " + Quoted(Www("good.cab")));
    }

    int RunAs(Who who, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        if (who == Who::Root) return RunElevated(args, env);
        std::string command = AsUser();
        for (const auto& e : env) command += " " + Quoted(e);
        command += " QT_QPA_PLATFORM=offscreen " + Quoted(Program("Updater"));
        for (const auto& arg : args) command += " " + Quoted(arg);
        const int status = std::system((command + " >/dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // An update of who, ended right after the given call (as a kill would).
    void KillAnUpdate(Who who, const std::string& stopAfter) {
        WriteInfo(12, {Url("good.cab")});
        EXPECT_EQ(RunAs(who, {"/u", "9", Url("info.txt"), Program()}, {"LD_PRELOAD=" + stop_,
                                                                        "QUOLVEX_STOP_AFTER=" + stopAfter}),
                  99)
            << stopAfter;
    }
    // The folder is wholly the old version or wholly the new, with nothing of the
    // installer's own left but its lock.
    void ExpectInOrder(bool finished, const std::string& what) {
        if (finished) {
            EXPECT_EQ(Shell("diff -r -x .upd-lock " + Quoted(expected_) + " " + Quoted(Program()) + " && echo same"),
                      "same")
                << what;
        } else {
            EXPECT_EQ(Snapshot(Program()), before_) << what;
        }
        EXPECT_EQ(Shell("cd " + Quoted(Program()) + " && find . -name '.upd-*' ! -name .upd-lock"), "") << what;
    }

    std::string before_;
    std::string expected_;
};

} // namespace

TEST_F(UpdaterRecoveryTest, ACheckPutsTheFolderInOrderAndAnswersForTheVersionItHolds) {
    // Root's check when root may run; the user's own otherwise.
    const Who who = ::geteuid() == 0 ? Who::Root : Who::Owner;
    struct Case {
        std::string stopAfter;
        bool finished;
        // The version the program that asks names: the new program of a mixed folder
        // asks with the new version, the old one with the old.
        std::string asked;
        int answer;
    };
    const Case cases[] = {
        {"mkdirat:1", false, "12", NewerAvailable}, // while staging
        {"renameat2:3", false, "12", NewerAvailable}, // in the middle of the swap
        {"unlinkat:1", true, "9", NotNewer},         // as the backups go
    };
    for (const auto& c : cases) {
        KillAnUpdate(who, c.stopAfter);
        WriteInfo(12, {Url("good.cab")});
        EXPECT_EQ(RunAs(who, {"/c", c.asked, Url("info.txt")}), c.answer) << c.stopAfter;
        ExpectInOrder(c.finished, c.stopAfter);
    }
}

TEST_F(UpdaterRecoveryTest, ARecordRootOrTheFoldersOwnerLeftIsObeyedByTheOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root runs as root and as another user";
    const struct {
        Who killed, next;
        const char* what;
    } cases[] = {{Who::Root, Who::Owner, "root's run, then the owner's"},
                 {Who::Owner, Who::Root, "the owner's run, then root's"}};
    for (const auto& c : cases) {
        KillAnUpdate(c.killed, "renameat2:3");
        WriteInfo(9, {Url("good.cab")});
        EXPECT_EQ(RunAs(c.next, {"/u", "9", Url("info.txt"), Program()}), NotNewer) << c.what;
        ExpectInOrder(false, c.what);
        EXPECT_EQ(Shell("find " + Quoted(Program()) + " ! -user 65534"), "") << c.what;
    }
}

TEST_F(UpdaterRecoveryTest, AnUpdateStoppedAtTheLockStartsTheProgramAgain) {
    const bool elevated = ::geteuid() == 0;
    const std::string runtime = temp_ + (elevated ? "/userruntime" : "/runtime");
    AsUser(); // makes the user's runtime folder
    Platform::CInstanceLock lock(runtime, "Vantrel.Updater");
    ASSERT_TRUE(lock.IsHeld());
    ::mkdir((temp_ + "/out").c_str(), 0777);
    ::chmod((temp_ + "/out").c_str(), 0777);
    const std::string standIn = temp_ + "/standin";
    WriteFile(standIn, "#!/bin/sh\nid -u > " + temp_ + "/out/started\n");
    ::chmod(standIn.c_str(), 0755);
    const std::vector<std::string> args = {"/u", "9", Url("info.txt"), Program(), standIn};
    // As pkexec starts it for the user, whose runtime folder holds the lock.
    const std::string userRuntime = "mkdir -p /run/user && mount -t tmpfs -o mode=0755 tmpfs /run/user && "
                                    "mkdir /run/user/65534 && mount --bind " + Quoted(runtime) + " /run/user/65534";
    EXPECT_EQ(elevated ? RunElevated(args, {"PKEXEC_UID=65534"}, userRuntime) : RunAs(Who::Owner, args),
              AnotherRunning);
    for (int i = 0; i < 500 && ::access((temp_ + "/out/started").c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ReadFile(temp_ + "/out/started"), (elevated ? "65534" : std::to_string(::getuid())) + "\n");
    EXPECT_EQ(Snapshot(Program()), before_);
}

TEST_F(UpdaterRecoveryTest, ATemporaryFileThatCannotBeMadeIsToldWithWhy) {
    WriteInfo(12, {Url("good.cab")});
    const std::string nowhere = temp_ + "/nowhere";
    ::setenv("TMPDIR", nowhere.c_str(), 1);
    const CUniqueFd folder = OpenFolder(Program());
    CUpdater updater(Url("info.txt"), Program(), folder.Get(), 9);
    const int result = updater.PerformUpdate(nullptr, nullptr);
    ::setenv("TMPDIR", Temporary().c_str(), 1);
    EXPECT_EQ(result, NoTemporaryFile);
    const std::string told = updater.Failure().ToUtf8();
    EXPECT_NE(told.find(nowhere), std::string::npos) << told;
    EXPECT_NE(told.find(std::strerror(ENOENT)), std::string::npos) << told;
    EXPECT_EQ(Requests("good.cab"), 0) << "nothing is downloaded to nowhere";
    EXPECT_EQ(Snapshot(Program()), before_);
}

TEST_F(UpdaterRecoveryTest, ATemporaryFileThatCannotBeMadeIsToldInABoxAndTheLog) {
    RemoteDisplayX11Test::XvfbServer x;
    REQUIRE_XVFB(x);
    WriteInfo(12, {Url("good.cab")});
    const std::string nowhere = temp_ + "/nowhere";
    const std::string data = temp_ + "/userdata";
    const std::string theirs = temp_ + "/theirs";
    for (const auto& folder : {data, theirs}) {
        ::mkdir(folder.c_str(), 0755);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
    }
    std::string command = "exec " + AsUser() + " XDG_DATA_HOME=" + data + " TMPDIR=" + nowhere +
                          " QT_QPA_PLATFORM=xcb " + Quoted(updater_) + " /u 9 " + Quoted(Url("info.txt")) + " " +
                          Quoted(theirs) + " >/dev/null 2>&1";
    pid_t updater = -1;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    ASSERT_EQ(::posix_spawnp(&updater, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    // The box comes over the progress window: two windows of the Updater's title.
    const std::string log = data + "/Vantrel/Logs/Updater.log";
    int windows = 0;
    for (int i = 0; i < 100 && windows < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string found =
            RemoteDisplayX11Test::RunTool("xdotool search --onlyvisible --name '^Vantrel Updater$' 2>/dev/null");
        std::istringstream lines(found);
        windows = 0;
        for (std::string line; std::getline(lines, line);) windows += !line.empty();
    }
    EXPECT_GE(windows, 2) << "no box over the progress window";
    const std::string shot = std::string(QUOLVEX_BINARY_DIR) + "/updater-temporary-file-box.xwd";
    RemoteDisplayX11Test::RunTool("xwd -root -silent -out " + Quoted(shot));
    ::kill(updater, SIGTERM);
    ::waitpid(updater, nullptr, 0);
    const std::string logged = ReadFile(log);
    EXPECT_NE(logged.find("No temporary file for the update can be made in " + nowhere + ": " +
                          std::strerror(ENOENT)),
              std::string::npos)
        << logged;
    EXPECT_EQ(Requests("good.cab"), 0) << "nothing is downloaded to nowhere";
}
