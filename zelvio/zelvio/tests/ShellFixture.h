#pragma once
// The UI state of this PC, with its sync engine joined by the in-process channel
// double to a peer's sync engine in the same process. Everything lives in a home of
// its own in the build tree (HOME, XDG folders, registry folders). The peer side's
// procedures can be replaced, to play a peer that answers otherwise; the windows are
// the ids of a recording window sink.
#include "EngineFixture.h"
#include "RecordingWindowSink.h"

#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "zelvio/UiState.h"

#include <functional>
#include <memory>

namespace ShellTests {

using ZelvioLibTests::LoopbackChannel;
using ZelvioLibTests::ScopedEnvironment;

constexpr HWND MainWindow = 11;
constexpr HWND PageWindow = 12;

// A procedure made of a function, for the peer side.
class FunctionProcedure : public Transports::CChannelCallback {
public:
    explicit FunctionProcedure(std::function<void(Transports::CCallbackParams&)> body) : body_(std::move(body)) {}
    void Invoke(Transports::CCallbackParams& params) override { body_(params); }

private:
    std::function<void(Transports::CCallbackParams&)> body_;
};

// The channel double with a compression switch that keeps its value.
class ShellChannel : public LoopbackChannel {
public:
    int get_CompressionEnabled() override { return compression.load(); }
    void set_CompressionEnabled(int value) override { compression.store(value); }
    std::atomic<int> compression{0};
};

inline Base::SmartPtr<Base::ByteArray> Bytes(const std::vector<unsigned char>& bytes) {
    return new Base::ByteArray(bytes.data(), static_cast<unsigned>(bytes.size()));
}

inline Base::SmartPtr<Base::ByteArray> Int32(std::int32_t value) {
    Base::MemoryStream stream;
    Base::WritePrimitive(&stream, value);
    return stream.ToArray();
}

class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ZelvioLibTests::EngineLogPath();
        std::filesystem::create_directories(QUOLVEX_BINARY_DIR "/Testing");
        std::string pattern = QUOLVEX_BINARY_DIR "/Testing/shell-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root + "/home";
        for (const char* folder : {"/.config", "/.local/share", "/Documents", "/Pictures"})
            std::filesystem::create_directories(home + folder);
        std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                                                           "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
        environment.Set("HOME", home);
        environment.Set("XDG_CONFIG_HOME", home + "/.config");
        environment.Set("XDG_DATA_HOME", home + "/.local/share");
        environment.Set("VANTREL_HKCU_DIR", root + "/hkcu");
        environment.Set("VANTREL_HKLM_DIR", root + "/hklm");
        LoopbackChannel::Join(*channel, *peerChannel);
        sink->Open(MainWindow);
        sink->Open(PageWindow);
    }

    void TearDown() override {
        if (ui)
            ui->Shutdown();
        ui.reset();
        peer->Uninitialize();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The UI state made and initialised, its engine's start-up awaited.
    void StartUi(Base::SmartPtr<IRemoteDisplayProvider> remoteDisplay = nullptr) {
        ui = std::make_unique<CUiState>(remoteDisplay);
        ASSERT_NE(ui->Initialize(), 0);
        int initialized = 0;
        ui->get_SyncEngine()->get_InitTask()->WaitForResult(&initialized);
        ASSERT_EQ(initialized, 1);
        ui->get_Windows().set_MainWindow(MainWindow);
        ui->get_Windows().set_ActivePageWindow(PageWindow);
    }

    // StartUi, then both sides joined as StartConnection joins the real channel: the
    // application's procedures and this PC's files on the UI state's end, the peer's
    // files (and the peer's copy of the application's calls) on the other.
    void Connect(Base::SmartPtr<IRemoteDisplayProvider> remoteDisplay = nullptr) {
        StartUi(remoteDisplay);
        if (HasFatalFailure())
            return;
        ui->RegisterApplicationCalls(*channel);
        ASSERT_EQ(ui->get_SyncEngine()->UseTransport(channel, 1), 1);
        int initialized = 0;
        peer->get_InitTask()->Start(nullptr);
        peer->get_InitTask()->WaitForResult(&initialized);
        ASSERT_EQ(initialized, 1);
        ASSERT_EQ(peer->UseTransport(peerChannel, 1), 1);
    }

    // The peer answers the call `name` with `body` from now on.
    void PeerAnswers(const char16_t* name, std::function<void(Transports::CCallbackParams&)> body) {
        peerChannel->RegisterRPC(name, new FunctionProcedure(std::move(body)));
    }

    // The peer calls this PC's procedure: 1 with the answer bytes when one came.
    int PeerCalls(const char16_t* name, Base::SmartPtr<Base::ByteArray> input, Base::SmartPtr<Base::ByteArray>& output) {
        return peerChannel->MakeRemoteCall(name, input, output, 10000);
    }

    // The messages posted to a window so far, in order.
    std::vector<UINT> Posted(HWND window) {
        std::vector<UINT> messages;
        while (sink->Queued(window) > 0)
            messages.push_back(sink->Take(window)->message);
        return messages;
    }

    std::string root, home;
    ScopedEnvironment environment;
    WindowSinkScope sink;
    Base::SmartPtr<ShellChannel> channel = new ShellChannel();
    Base::SmartPtr<LoopbackChannel> peerChannel = new LoopbackChannel();
    Base::SmartPtr<ZelvioLib::CSyncEngine> peer = Base::MakeSmart<ZelvioLib::CSyncEngine>();
    std::unique_ptr<CUiState> ui;
};

} // namespace ShellTests
