// The application's own calls between the two PCs, both ways, and the connection
// notices, with the peer in the same process.
#include "ShellFixture.h"

#include "zelvio/ShellMessages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <unistd.h>

using namespace ShellTests;

namespace {

// A remote-display server and settings adjuster that record what the shell asks of them.
class RecordingServer : public IRemoteDisplayServer {
public:
    // Setting up alone opens nothing: the open flag stays 0 until OpenSession.
    int Initialize(Base::SmartPtr<Transports::CCommunicationChannel>) override { return 1; }
    int OpenSession() override {
        open = 1;
        ++opened;
        return 1;
    }
    // The exchange clears the flag and returns its old value in one step: 1 if a session was open,
    // 0 if there was none or it was already closed.
    int CloseSession() override { return open.exchange(0); }
    int Stop() override {
        // Recorded apart from the close, so a test can tell a final stop from the end of one
        // session.
        stopped = 1;
        return CloseSession();
    }
    // Atomic, because the shell's calls may come from another thread than the one that checks the
    // values.
    std::atomic<int> open{0}, opened{0}, stopped{0};
};

class RecordingAdjuster : public ISystemSettingsAdjuster {
public:
    int Adjust() override {
        adjusted = 1;
        return 1;
    }
    // Answers 1 only after an Adjust that has not been undone yet; a second Restore in a row gives
    // 0.
    int Restore() override { return adjusted.exchange(0); }
    std::atomic<int> adjusted{0};
};

// Hands out the same server and adjuster on each request, so the test can look at the very objects
// the shell uses.
class RecordingProvider : public IRemoteDisplayProvider {
public:
    Base::SmartPtr<IRemoteDisplayServer> CreateServer() override { return server; }
    Base::SmartPtr<ISystemSettingsAdjuster> CreateSettingsAdjuster() override { return adjuster; }
    Base::SmartPtr<RecordingServer> server = new RecordingServer();
    Base::SmartPtr<RecordingAdjuster> adjuster = new RecordingAdjuster();
};

class ApplicationCalls : public ShellFixture {};

} // namespace

// Only the answer 9, read as four little-endian bytes, is the same version.
TEST_F(ApplicationCalls, VersionCheckAcceptsOnlyNine) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The wrong answers cover both neighbours of 9, lengths of 3, 1 and 0 bytes, and a set high
    // byte: 9, 0, 0, 1 reads as 9 + 16777216 = 16777225. Comparing the first byte alone would let
    // that one pass.
    const struct {
        std::vector<unsigned char> answer;
        int same;
    } cases[] = {
        {{9, 0, 0, 0}, 1}, {{8, 0, 0, 0}, 0}, {{10, 0, 0, 0}, 0}, {{9, 0, 0}, 0}, {{9}, 0}, {{}, 0}, {{9, 0, 0, 1}, 0},
    };
    for (const auto& c : cases) {
        PeerAnswers(u"UI_VersionCheck", [&](Transports::CCallbackParams& p) { p.outputBuffer = Bytes(c.answer); });
        EXPECT_EQ(ui->RemoteVersionCheck(), c.same) << c.answer.size() << " bytes";
    }
    // This PC's own answer, as the peer reads it.
    Base::SmartPtr<Base::ByteArray> output;
    ASSERT_EQ(PeerCalls(u"UI_VersionCheck", new Base::ByteArray(), output), 1);
    // The length has to be asserted before the four bytes are read below.
    ASSERT_EQ(output->get_Length(), 4u);
    EXPECT_EQ(std::vector<unsigned char>(output->get_Data(), output->get_Data() + 4),
              (std::vector<unsigned char>{9, 0, 0, 0}));
}

TEST_F(ApplicationCalls, CallsFailAtOnceWithoutAConnectedChannel) {
    // Starts the UI state without connecting, so each call has to give 0 by itself instead of
    // waiting for a peer.
    ASSERT_NO_FATAL_FAILURE(StartUi());
    EXPECT_EQ(ui->RemoteVersionCheck(), 0);
    EXPECT_EQ(ui->RemoteTransferInProgress(0), 0);
    EXPECT_EQ(ui->RemoteAdjustSystemSettings(1), 0);
    Base::SmartPtr<Base::ByteArray> output;
    EXPECT_EQ(ui->MakeRemoteCall(u"UI_RemoteCancel", new Base::ByteArray(), output, 0, 0), 0);
    // A null argument throws even without a connection, so the arguments are checked before the
    // channel. The exception is thrown as a pointer, and the handler that catches it has to delete
    // it.
    try {
        ui->MakeRemoteCall(nullptr, new Base::ByteArray(), output, 1, 10);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument FunctionName is NULL");
        delete e;
    }
    try {
        ui->MakeRemoteCall(u"UI_VersionCheck", nullptr, output, 1, 10);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument InputBuffer is NULL");
        delete e;
    }
}

// Many "a tool starts" notices at once: exactly one changes the flag and is told to the
// current page; then "back at Tools" once, and a repeated one changes nothing.
TEST_F(ApplicationCalls, TransferInProgressChangesTheFlagExactlyOnce) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    constexpr int Callers = 16;
    // Each thread writes its own element, so no lock is needed. The start value -1 marks a caller
    // that got no usable answer; it matches neither 0 nor 1 and makes the counts below fail.
    std::vector<std::int32_t> answers(Callers, -1);
    std::vector<std::thread> threads;
    // The threads spin on this flag until all of them have been created, which makes their calls
    // overlap as far as possible. Without it the early threads could finish before the last one
    // starts.
    std::atomic<bool> go{false};
    for (int i = 0; i < Callers; ++i)
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            Base::SmartPtr<Base::ByteArray> output;
            if (PeerCalls(u"UI_TransferInProgress", Int32(0), output) == 1 && output->get_Length() == 4)
                std::memcpy(&answers[i], output->get_Data(), 4);
        });
    go = true;
    for (auto& t : threads) t.join();
    // Of the 16 callers one gets 1, as its call changed the flag, and the other 15 get 0, because
    // they found it already set.
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 1), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 0), Callers - 1);
    EXPECT_EQ(ui->get_PeerBusy(), 1);
    EXPECT_EQ(Posted(PageWindow), std::vector<UINT>{WM_PEER_BUSY});

    Base::SmartPtr<Base::ByteArray> output;
    // A non-zero value such as 5 reports the peer back at Tools. The first call clears the flag
    // and answers 1; the second finds it clear and answers 0.
    for (int expected : {1, 0}) {
        ASSERT_EQ(PeerCalls(u"UI_TransferInProgress", Int32(5), output), 1);
        EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), expected);
    }
    EXPECT_EQ(ui->get_PeerBusy(), 0);
    // One idle notice for two calls. The busy notice is not listed again, since the earlier read
    // took it out.
    EXPECT_EQ(Posted(PageWindow), std::vector<UINT>{WM_PEER_IDLE});
    // A truncated notice is refused with an empty answer and changes nothing.
    EXPECT_EQ(PeerCalls(u"UI_TransferInProgress", Bytes({0, 0}), output), 0);
    EXPECT_EQ(ui->get_PeerBusy(), 0);
    EXPECT_TRUE(Posted(PageWindow).empty());
}

TEST_F(ApplicationCalls, CallerSideReadsThePeersAnswers) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    std::vector<std::int32_t> seen;
    PeerAnswers(u"UI_TransferInProgress", [&](Transports::CCallbackParams& p) {
        seen.push_back(*reinterpret_cast<const std::int32_t*>(p.inputBuffer->get_Data()));
        // The size is read after the push, so it is 1 on the first call, which is answered with 1,
        // and 2 on the second, which is answered with 0.
        p.outputBuffer = Int32(seen.size() == 1 ? 1 : 0);
    });
    EXPECT_EQ(ui->RemoteTransferInProgress(0), 1);
    EXPECT_EQ(ui->RemoteTransferInProgress(1), 0);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 1}));
    // Two bytes where four are needed: the caller must take this as a failure, although the first
    // byte is 1.
    PeerAnswers(u"UI_AdjustSystemSettings", [&](Transports::CCallbackParams& p) { p.outputBuffer = Bytes({1, 0}); });
    EXPECT_EQ(ui->RemoteAdjustSystemSettings(1), 0); // too short to read
    channel->connected = 0;
    EXPECT_EQ(ui->RemoteTransferInProgress(0), 0);
    // Still two entries: with the channel down, the last call failed without reaching the peer.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ApplicationCalls, PeerCancelReachesTheCurrentPageAndEchoAnswersItsInput) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    Base::SmartPtr<Base::ByteArray> output;
    PeerCalls(u"UI_RemoteCancel", new Base::ByteArray(), output);
    EXPECT_EQ(Posted(PageWindow), std::vector<UINT>{WM_PEER_CANCELLED});
    // 250 lies above 127, so a byte handled as signed along the way would show up here.
    ASSERT_EQ(PeerCalls(u"TEST_Echo", Bytes({1, 2, 3, 250}), output), 1);
    EXPECT_EQ(std::vector<unsigned char>(output->get_Data(), output->get_Data() + output->get_Length()),
              (std::vector<unsigned char>{1, 2, 3, 250}));
    // Without a current page the notice is dropped.
    ui->get_Windows().set_ActivePageWindow(0);
    PeerCalls(u"UI_RemoteCancel", new Base::ByteArray(), output);
    EXPECT_TRUE(Posted(PageWindow).empty());
}

// The screen is served only between the viewer's "on" and its "off".
TEST_F(ApplicationCalls, AdjustSystemSettingsGatesTheRemoteDisplaySession) {
    Base::SmartPtr<RecordingProvider> provider = new RecordingProvider();
    ASSERT_NO_FATAL_FAILURE(Connect(provider));
    EXPECT_EQ(provider->server->open.load(), 0);
    Base::SmartPtr<Base::ByteArray> output;

    // "Off" before any "on": compression goes to the saved 1, nothing was adjusted.
    ASSERT_EQ(PeerCalls(u"UI_AdjustSystemSettings", Int32(0), output), 1);
    // The answer 0 agrees with the adjuster, whose Restore gives 0 when nothing was adjusted.
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), 0);
    EXPECT_EQ(channel->compression.load(), 1);
    EXPECT_EQ(provider->server->opened.load(), 0);
    EXPECT_EQ(Posted(MainWindow), std::vector<UINT>{WM_SYSCOMMAND});

    // Starts from 0 so that both changes can be seen: "on" must raise it to 1 and "off" must bring
    // back 0. Starting from 1, a missing restore would go unnoticed.
    channel->compression = 0;
    ASSERT_EQ(PeerCalls(u"UI_AdjustSystemSettings", Int32(1), output), 1);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), 1);
    EXPECT_EQ(provider->server->open.load(), 1);
    EXPECT_EQ(provider->adjuster->adjusted.load(), 1);
    EXPECT_EQ(channel->compression.load(), 1);
    // Takes the message itself rather than its id, because minimise and restore are both
    // WM_SYSCOMMAND and differ only in wParam.
    std::unique_ptr<Platform::CWindowMessage> minimise = sink->Take(MainWindow);
    ASSERT_TRUE(minimise);
    EXPECT_EQ(minimise->wParam, SC_MINIMIZE);

    ASSERT_EQ(PeerCalls(u"UI_AdjustSystemSettings", Int32(0), output), 1);
    // This time there was an adjustment to undo, so the same "off" answers 1 instead of 0.
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), 1);
    EXPECT_EQ(provider->server->open.load(), 0);
    EXPECT_EQ(provider->adjuster->adjusted.load(), 0);
    EXPECT_EQ(channel->compression.load(), 0); // back as it was before "on"
    std::unique_ptr<Platform::CWindowMessage> restore = sink->Take(MainWindow);
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->wParam, SC_RESTORE);

    // The session is already closed at this point, so the stop must come from the shutdown itself.
    ui->Shutdown();
    EXPECT_EQ(provider->server->stopped.load(), 1);
}

namespace {

// A GNOME session whose gsettings is a stand-in first on PATH: it answers the two
// effects as switched on and logs every call.
class GnomeSession {
public:
    // Changes variables of the whole process, so it has to be built before the UI state looks for
    // the desktop or runs gsettings.
    GnomeSession() : dir_(std::filesystem::temp_directory_path() / ("quolvex-shell-gnome-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir_ / "state");
        // The script logs its arguments to a file beside itself, then chooses by verb and key,
        // leaving out the schema in between. "get org.gnome.desktop.background picture-options" is
        // matched as "get picture-options" and prints 'zoom' with its quotes, as gsettings does
        // for strings. A read of another key exits with 1.
        std::ofstream(dir_ / "gsettings") << "#!/bin/sh\n"
                                             "echo \"$*\" >> \"$(dirname \"$0\")/calls\"\n"
                                             "case \"$1 $3\" in\n"
                                             "'get picture-options') echo \"'zoom'\" ;;\n"
                                             "'get enable-animations') echo true ;;\n"
                                             "set*) ;;\n"
                                             "*) exit 1 ;;\n"
                                             "esac\n";
        // Without the execute permission the shell would skip this file and find the real
        // gsettings further along PATH.
        std::filesystem::permissions(dir_ / "gsettings", std::filesystem::perms::owner_all);
        // Kept as a copy, because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        oldPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    }
    ~GnomeSession() {
        ::setenv("PATH", oldPath_.c_str(), 1);
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("XDG_CURRENT_DESKTOP");
        std::filesystem::remove_all(dir_);
    }
    // Reads the whole log afresh on each call; it is empty as long as the script has not run.
    std::string Calls() const {
        std::ifstream in(dir_ / "calls");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path dir_;
    std::string oldPath_;
};

} // namespace

// The build's own provider switches this desktop's effects off while the peer views
// it, and back on after.
TEST_F(ApplicationCalls, TheDesktopsEffectsAreOffOnlyWhileViewed) {
    GnomeSession gnome;
    ASSERT_NO_FATAL_FAILURE(Connect());
    EXPECT_FALSE(ui->get_RemoteServer().IsNull());
    ASSERT_FALSE(ui->get_SettingsAdjuster().IsNull());
    Base::SmartPtr<Base::ByteArray> output;
    ASSERT_EQ(PeerCalls(u"UI_AdjustSystemSettings", Int32(1), output), 1);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), 1);
    // Kept for its length as well: the log only grows, so cutting this much off the later log
    // leaves just the calls made by "off".
    const std::string off = gnome.Calls();
    EXPECT_NE(off.find("set org.gnome.desktop.background picture-options 'none'\n"), std::string::npos) << off;
    EXPECT_NE(off.find("set org.gnome.desktop.interface enable-animations false\n"), std::string::npos) << off;

    ASSERT_EQ(PeerCalls(u"UI_AdjustSystemSettings", Int32(0), output), 1);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), 1);
    const std::string back = gnome.Calls().substr(off.size());
    // The value written back must be the 'zoom' that the script reported, not some default.
    EXPECT_NE(back.find("set org.gnome.desktop.background picture-options 'zoom'\n"), std::string::npos) << back;
    EXPECT_NE(back.find("set org.gnome.desktop.interface enable-animations true\n"), std::string::npos) << back;
}

// Outside GNOME nothing is changed, and the adjustment still succeeds.
TEST_F(ApplicationCalls, OutsideGnomeTheAdjustmentChangesNothing) {
    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    // The desktop name has to be in place while the UI state starts; it is unset right after, so
    // that later tests do not inherit it.
    ASSERT_NO_FATAL_FAILURE(Connect());
    ::unsetenv("XDG_CURRENT_DESKTOP");
    Base::SmartPtr<Base::ByteArray> output;
    // Both answers are 1, as under GNOME, so the viewer need not know which desktop the other PC
    // runs.
    ASSERT_EQ(PeerCalls(u"UI_AdjustSystemSettings", Int32(1), output), 1);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), 1);
    ASSERT_EQ(PeerCalls(u"UI_AdjustSystemSettings", Int32(0), output), 1);
    EXPECT_EQ(*reinterpret_cast<const std::int32_t*>(output->get_Data()), 1);
}

// Reports from several I/O threads at once, a loss and a reconnection: one notice each.
TEST_F(ApplicationCalls, ConnectionNoticesArePostedOnceEach) {
    ASSERT_NO_FATAL_FAILURE(StartUi());
    Base::SmartPtr<CTransportStatusCallback> status = ui->get_StatusCallback();
    // Takes the main window away, so that the first report has nowhere to go.
    ui->get_Windows().set_MainWindow(0);
    status->OnStatus(Transports::Connected); // no main window yet: not counted
    ui->get_Windows().set_MainWindow(MainWindow);
    std::vector<std::thread> threads;
    for (int i = 0; i < 12; ++i)
        threads.emplace_back([&, i] {
            // Of the 12 threads, numbers 2, 5, 8 and 11 report a loss and the other eight a
            // connection, in no fixed order.
            status->OnStatus(i % 3 == 2 ? Transports::Disconnected : Transports::Connected);
        });
    for (auto& t : threads) t.join();
    // These two make sure that a loss follows a connection whatever order the threads ran in. If
    // all four losses came first, the last line here is the first loss after a connection;
    // otherwise both must add nothing.
    status->OnStatus(Transports::Connected);
    status->OnStatus(Transports::Disconnected);
    std::vector<UINT> posted = Posted(MainWindow);
    // Sorting takes the order of posting out of the comparison, so the expected list has to be in
    // ascending order of the ids.
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<UINT>{WM_PEER_CONNECTED, WM_PEER_LOST}));
}
