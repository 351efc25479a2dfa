// A copy of Holvane's shell without windows, for tests with two processes: it runs
// the UI state as the program does (settings, engines, the channel to the peer with
// the application's calls), says every notice the shell posts to its windows, and
// makes the application's calls on command.
//
//   zelvio_shell_peer [--netns NAME] [--log PATH] [--computer-name NAME] [--version-answer HEX]
//     --computer-name: the name the peer sees ("%COMPUTERNAME%")
//     --version-answer: answer "UI_VersionCheck" with these bytes instead (a peer of
//                       another version)
//   Says "started" once the channel runs; "posted N to main|page" for each notice
//   (N: the message, less WM_USER for private ones). Commands on stdin, each answered
//   by a line that starts with its name:
//     wait-connected              "wait-connected yes|no" (up to 30 s)
//     version-check               "version-check R"
//     transfer IDLE               "transfer R"
//     transfer-twice              two "a tool starts" calls at once: "transfer-twice R1 R2"
//     adjust ON                   "adjust R"
//     sync-add LOCAL REMOTE       "sync-add ok"
//     sync-options DIR RULE       "sync-options ok"
//     sync-save / sync-load       "sync-save R" / "sync-load R"
//     sync-state                  "sync-state DIR RULE" and " NAME|LOCAL|REMOTE|ENABLED" per added pair
//     general [DRAG]              sets WarnDragDrop when given: "general D H S"
//     quit                        shuts down: "bye"
#include "PeerOutput.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/PlatformSource.h"
#include "platform/WindowMessages.h"
#include "zelvio/SyncSettingsStore.h"
#include "zelvio/UiState.h"
#include "zelviolib/sync/CInitAsyncTask.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr HWND MainWindow = 1;
constexpr HWND PageWindow = 2;

using Peer::Say;

// The two windows of the shell, which only say what reaches them.
class SayingWindowSink : public Platform::IWindowSink {
public:
    BOOL IsWindow(HWND hwnd) override { return hwnd == MainWindow || hwnd == PageWindow; }
    BOOL Post(HWND hwnd, std::unique_ptr<Platform::CWindowMessage> message) override {
        if (!IsWindow(hwnd))
            return FALSE;
        const UINT m = message->message;
        Say("posted " + std::to_string(m >= WM_USER ? m - WM_USER : m) + (hwnd == MainWindow ? " to main" : " to page"));
        return TRUE;
    }
    LRESULT Send(HWND, Platform::CWindowMessage&) override { return 0; }
};

// This machine under another name.
class NamedMachine : public Platform::CPlatformSource {
public:
    explicit NamedMachine(Base::String name) : name_(std::move(name)) {}
    Base::String GetHostName() override { return name_; }

private:
    Base::String name_;
};

// Answers fixed bytes.
class FixedAnswer : public Transports::CChannelCallback {
public:
    explicit FixedAnswer(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    void Invoke(Transports::CCallbackParams& params) override {
        params.outputBuffer = new Base::ByteArray(bytes_.data(), static_cast<unsigned>(bytes_.size()));
    }

private:
    std::vector<unsigned char> bytes_;
};

struct Options {
    std::string netns, log, computerName, versionAnswer;
    bool hasVersionAnswer = false;
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (arg == "--netns")
            o.netns = value;
        else if (arg == "--log")
            o.log = value;
        else if (arg == "--computer-name")
            o.computerName = value;
        else if (arg == "--version-answer") {
            o.versionAnswer = value;
            o.hasVersionAnswer = true;
        } else
            return false;
    }
    return true;
}

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool EnterNetworkNamespace(const std::string& name) {
    const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

std::string U8(const Base::String& text) { return text.IsNull() ? "(null)" : text.ToUtf8(); }

class Shell {
public:
    explicit Shell(CUiState& ui) : ui_(ui), store_(new CSyncSettingsStore(ui.get_SyncEngine())) {}

    void Run(std::istream& in) {
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::vector<std::string> a;
            for (std::string w; words >> w;) a.push_back(w);
            if (a.empty())
                continue;
            if (a[0] == "quit")
                return;
            Command(a);
        }
    }

private:
    void Command(const std::vector<std::string>& a) {
        const std::string& c = a[0];
        auto number = [&](std::size_t i) { return i < a.size() ? std::stoi(a[i]) : 0; };
        if (c == "wait-connected") {
            bool connected = false;
            for (int i = 0; i < 300 && !(connected = ui_.IsConnected() == 1); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Say(std::string("wait-connected ") + (connected ? "yes" : "no"));
        } else if (c == "version-check") {
            Say("version-check " + std::to_string(ui_.RemoteVersionCheck()));
        } else if (c == "transfer") {
            Say("transfer " + std::to_string(ui_.RemoteTransferInProgress(number(1))));
        } else if (c == "transfer-twice") {
            int results[2] = {-1, -1};
            std::thread first([&] { results[0] = ui_.RemoteTransferInProgress(0); });
            std::thread second([&] { results[1] = ui_.RemoteTransferInProgress(0); });
            first.join();
            second.join();
            Say("transfer-twice " + std::to_string(results[0]) + " " + std::to_string(results[1]));
        } else if (c == "adjust") {
            Say("adjust " + std::to_string(ui_.RemoteAdjustSystemSettings(number(1))));
        } else if (c == "sync-add" && a.size() == 3) {
            ui_.get_SyncEngine()->AddSyncItem(Base::MakeSmart<ZelvioLib::CSyncItem>(
                u"Added", Base::String::FromUtf8(a[1]).c_str(), Base::String::FromUtf8(a[2]).c_str()));
            Say("sync-add ok");
        } else if (c == "sync-options") {
            ui_.get_SyncEngine()->set_SyncDirection(number(1));
            ui_.get_SyncEngine()->set_ConflictResolution(static_cast<ZelvioLib::ConflictResolution>(number(2)));
            Say("sync-options ok");
        } else if (c == "sync-save") {
            Say("sync-save " + std::to_string(store_->Save()));
        } else if (c == "sync-load") {
            Say("sync-load " + std::to_string(store_->Load()));
        } else if (c == "sync-state") {
            auto engine = ui_.get_SyncEngine();
            std::string line = "sync-state " + std::to_string(engine->get_SyncDirection()) + " " +
                               std::to_string(static_cast<int>(engine->get_ConflictResolution()));
            auto items = engine->GetSyncItems();
            for (const auto& item : *items)
                if (item->get_Flags() != 0)
                    line += " " + U8(item->get_DisplayName()) + "|" + U8(item->get_LocalDir()) + "|" +
                            U8(item->get_RemoteDir()) + "|" + std::to_string(item->get_Enabled());
            Say(line);
        } else if (c == "general") {
            auto settings = ui_.get_GeneralSettings();
            if (a.size() > 1)
                settings->WarnDragDrop = number(1);
            Say("general " + std::to_string(settings->WarnDragDrop) + " " + std::to_string(settings->WarnShowHiddenFiles) +
                " " + std::to_string(settings->WarnShowSystemFiles));
        } else {
            Say("unknown " + c);
        }
    }

    CUiState& ui_;
    Base::SmartPtr<CSyncSettingsStore> store_;
};

int Run(const Options& o) {
    if (!o.netns.empty() && !EnterNetworkNamespace(o.netns)) {
        Say("error netns");
        return 1;
    }
    if (!o.log.empty())
        Base::CLog::Instance().Open(Base::String::FromUtf8(o.log), 0);
    if (!o.computerName.empty())
        Platform::CPlatformSource::SetDefault(new NamedMachine(Base::String::FromUtf8(o.computerName)));
    Platform::SetWindowSink(new SayingWindowSink());

    CUiState ui;
    CUiState::Set(&ui);
    if (!ui.Initialize()) {
        Say("error initialize");
        return 1;
    }
    ui.get_Windows().set_MainWindow(MainWindow);
    ui.get_Windows().set_ActivePageWindow(PageWindow);
    int initialized = 0;
    ui.get_SyncEngine()->get_InitTask()->WaitForResult(&initialized);
    if (!initialized || !ui.StartConnection()) {
        Say("error start");
        ui.Shutdown();
        return 1;
    }
    if (o.hasVersionAnswer)
        ui.get_Channel()->RegisterRPC(u"UI_VersionCheck", new FixedAnswer(FromHex(o.versionAnswer)));
    Say("started");
    Shell shell(ui);
    shell.Run(std::cin);
    ui.Shutdown();
    Say("bye");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        std::cerr << "usage: zelvio_shell_peer [--netns NAME] [--log PATH] [--computer-name NAME] [--version-answer HEX]\n";
        return 2;
    }
    try {
        return Run(options);
    } catch (Base::Exception* e) {
        std::cerr << "error " << e->Message.ToUtf8() << "\n";
        delete e;
    } catch (const std::exception& e) {
        std::cerr << "error " << e.what() << "\n";
    }
    return 1;
}
