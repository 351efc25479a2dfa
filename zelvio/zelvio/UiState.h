#pragma once
// The one object through which Holvane's windows reach the engines and the peer.
#include "base/ByteArray.h"
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "client/SimpleRemoteClient.h"
#include "migration/CMigrationEngine.h"
#include "platform/CheckForUpdatesTask.h"
#include "platform/FileTypeIconCache.h"
#include "platform/OSVersion.h"
#include "platform/UpdaterInfo.h"
#include "transportsex/ChannelInfo.h"
#include "transportsex/CommunicationChannel.h"
#include "zelvio/FileTypeNameCache.h"
#include "zelvio/GeneralSettingsStore.h"
#include "zelvio/IRemoteDisplayProvider.h"
#include "zelvio/IShellState.h"
#include "zelvio/ShellWindows.h"
#include "zelvio/TransportStatusCallback.h"
#include "zelviolib/sync/CSyncEngine.h"

#include <atomic>

namespace UILib {
class CWizard;
}
class CDragDropFrame;

// Holvane's state for the whole run. It owns the sync engine (which holds the peer
// channel once built), the migration engine, the remote-display server and settings
// adjuster, the file-type caches, the weekly update check, the general settings and
// the transport status callback; it knows the windows that the peer's notices go to;
// it builds the channel to the peer with the application's own procedures on it,
// makes the application's calls to the peer, and shuts everything down.
//
// Calling order: construct, publish with Set, Initialize; once the sync engine's
// initialisation task has ended, StartConnection (the channel is then running and
// reports through the main window); the remote calls while connected; Shutdown once
// the main dialog has ended; delete.
//
// Everything runs on the UI thread except where a member says otherwise. The members
// are made by Initialize before any other thread can reach them and do not change
// while the channel runs; the application's procedures run on the channel's
// dispatcher threads and touch only the windows, the peer-busy flag, the channel's
// compression and the remote-display objects.
class CUiState : public IShellState {
public:
    using ChannelList = Base::List<Base::SmartPtr<Transports::CChannelInfo>>;

    // The protocol version both PCs must share; also the version the Updater compares.
    static constexpr DWORD ProtocolVersion = 9;
    static constexpr DWORD TcpPort = 6547;
    static constexpr DWORD UdpPort = 6548;
    static constexpr const char16_t* MachineKey = u"HKLM\\Software\\Vantrel\\Quolvex";
    static constexpr const char16_t* BroadcastAddressValue = u"BroadcastAddress";
    static constexpr const char16_t* DefaultBroadcastAddress = u"169.254.255.255";
    // The time-out that means "until the answer comes or the peer is lost".
    static constexpr DWORD WaitForever = 0xFFFFFFFF;
    static constexpr DWORD VersionCheckTimeout = 10000;

    // Everything empty. A null provider means the build's own
    // (IRemoteDisplayProvider::Default).
    explicit CUiState(Base::SmartPtr<IRemoteDisplayProvider> remoteDisplay = nullptr);
    // Releases the members in the reverse order of their making.
    virtual ~CUiState();
    CUiState(const CUiState&) = delete;
    CUiState& operator=(const CUiState&) = delete;

    // The process-wide UI state; null outside the main run.
    static CUiState* Get();
    static void Set(CUiState* uiState);

    // Reads the OS version (0 when it cannot be read: nothing else is made), the
    // general settings, makes the engines (starting the sync engine's initialisation
    // task on its own thread), the status callback, the update check (not started),
    // the file-type caches and the remote-display objects. Non-zero on success.
    int Initialize();

    // The connection start, once the sync engine's initialisation task has ended:
    // builds the channel (CreateChannels), initialises the remote-display server on it
    // (no session is opened: the peer's viewer opens one), hands it to the sync engine
    // (which serves this PC's files on it) and to the migration engine, and starts it.
    // 1 when the channel started; 0 when the engine is not initialised or the channel
    // could not start.
    int StartConnection();
    // The multi-channel over the cable and, where the network may be used, the
    // broadcast TCP channel, with the application's procedures registered on it.
    Base::SmartPtr<Transports::CCommunicationChannel> CreateChannels();
    // Appends the broadcast TCP member (ports TcpPort and UdpPort, the broadcast address
    // of ReadBroadcastAddress). A null list throws ArgumentNullException "Argument
    // channels is NULL".
    void AddBroadcastChannel(Base::SmartPtr<ChannelList> channels);
    // The machine's "BroadcastAddress" setting; DefaultBroadcastAddress when it is
    // unset or empty.
    static Base::String ReadBroadcastAddress();
    // Makes sure the firewall lets the peer in from the link-local network. 1 when the
    // rule is there or no firewall is managed here; 0 when it could not be made.
    int EnsureFirewallRule();
    // Registers the application's five procedures on the channel: "UI_VersionCheck",
    // "UI_RemoteCancel", "UI_TransferInProgress", "TEST_Echo", "UI_AdjustSystemSettings".
    void RegisterApplicationCalls(Transports::CCommunicationChannel& channel);

    // 1 when the sync engine has a channel and it is connected.
    int IsConnected();
    // Of a text about the link to the peer, the form for the link in use (or the one
    // that was lost): networkText when the PCs are joined over the network, else
    // cableText (also without a UI state or a channel).
    static UINT TextForLink(UINT cableText, UINT networkText);
    // Stops the sync engine's channel: its Stop result; 0 without a channel.
    int Disconnect();
    // At the end of the run: the sync engine shuts down (stopping the channel and all
    // its threads), the migration engine is let go, the remote-display client stops
    // polling, the remote-display server stops,
    // the status callback is released and the general settings are written back. The
    // sync engine's Uninitialize result, or 1 without an engine.
    int Shutdown();

    // <local application data>/Vantrel/Quolvex/<name>.log, the folder made; "Sync.log"
    // for a null or empty name. Null when there is no current user profile (before the
    // sync engine's initialisation) or the folder variable is not defined.
    Base::String GetLogFilePath(const char16_t* name);
    // Whether the cable's driver is missing: 1 when the cable's udev rule is not
    // installed (no cable can be found without it), else 0.
    int CheckLegacyCableDriver();
    // The update check's settings of this program.
    static Base::SmartPtr<Platform::CUpdaterInfo> CreateUpdaterInfo();

    // The application's calls to the peer, from the UI thread (and the sync engine's
    // task thread). A call without a connected channel fails at once.
    // MakeRemoteCall: with `wait`, 1 and the answer in `output` when a non-empty answer
    // came within timeoutMs; without, 1 once sent. A null name throws
    // ArgumentNullException "Argument FunctionName is NULL", a null input "Argument
    // InputBuffer is NULL".
    int MakeRemoteCall(const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                       Base::SmartPtr<Base::ByteArray>& output, int wait, DWORD timeoutMs);
    // 1 when the peer answers ProtocolVersion within 10 s.
    int RemoteVersionCheck();
    // Tells the peer that this PC has cancelled; does not wait.
    void RemoteCancel();
    // Tells the peer that a tool starts here (idle 0) or that this PC is back at its
    // Tools page; the peer's answer: 1 when its state changed, 0 when it did not or on
    // any failure.
    int RemoteTransferInProgress(int idle);
    // Asks the peer to prepare for being viewed (on non-zero) or to put its settings
    // back; the peer's adjuster result, 0 on any failure.
    int RemoteAdjustSystemSettings(int on);

    // The peer-busy flag: 1 while the peer runs one of its tools. ChangePeerBusy sets
    // it to `busy` and answers 1 only when that changed it; any thread.
    int get_PeerBusy() const { return peerBusy_.load(); }
    int ChangePeerBusy(int busy) override;

    Base::SmartPtr<Platform::COSVersion> get_OSVersion() const { return osVersion_; }
    Base::SmartPtr<CGeneralSettingsStore> get_GeneralSettings() const { return generalSettings_; }
    Base::SmartPtr<Platform::CCheckForUpdatesTask> get_UpdateTask() const { return updateTask_; }
    Base::SmartPtr<ZelvioLib::CSyncEngine> get_SyncEngine() const { return syncEngine_; }
    Base::SmartPtr<ZelvioLib::CMigrationEngine> get_MigrationEngine() const { return migrationEngine_; }
    Base::SmartPtr<IRemoteDisplayServer> get_RemoteServer() const override { return remoteServer_; }
    Base::SmartPtr<ISystemSettingsAdjuster> get_SettingsAdjuster() const override { return settingsAdjuster_; }
    // The viewer of the peer's screen: made by the Tools page for each remote-screen
    // session, closed at shut-down; null before the first.
    Base::SmartPtr<RemoteDisplay::CSimpleRemoteClient> get_RemoteClient() const { return remoteClient_; }
    void set_RemoteClient(Base::SmartPtr<RemoteDisplay::CSimpleRemoteClient> client) { remoteClient_ = client; }
    Base::SmartPtr<Platform::CFileTypeIconCache> get_IconCache() const { return iconCache_; }
    Base::SmartPtr<CFileTypeNameCache> get_NameCache() const { return nameCache_; }
    Base::SmartPtr<CTransportStatusCallback> get_StatusCallback() const { return statusCallback_; }
    // The sync engine's channel; null before StartConnection and without an engine.
    Base::SmartPtr<Transports::CCommunicationChannel> get_Channel() const override;

    // The windows the peer's notices go to; the UI thread keeps them up to date.
    CShellWindows& get_Windows() override { return windows_; }
    // Not owned; set by the main dialog and the Tools page on the UI thread.
    UILib::CWizard* get_Wizard() const { return wizard_; }
    void set_Wizard(UILib::CWizard* wizard) { wizard_ = wizard; }
    CDragDropFrame* get_FileBrowserFrame() const { return fileBrowserFrame_; }
    void set_FileBrowserFrame(CDragDropFrame* frame) { fileBrowserFrame_ = frame; }

private:
    // Reads a 32-bit answer of a waiting call; 0 when the call failed or the answer
    // is too short.
    template <class T>
    int CallForValue(const char16_t* name, Base::SmartPtr<Base::ByteArray> input, DWORD timeoutMs, T& value);
    static Base::SmartPtr<Base::ByteArray> Int32Input(std::int32_t value);

    Base::SmartPtr<IRemoteDisplayProvider> remoteDisplay_;
    CShellWindows windows_;

    Base::SmartPtr<Platform::COSVersion> osVersion_;
    Base::SmartPtr<CGeneralSettingsStore> generalSettings_;
    Base::SmartPtr<Platform::CCheckForUpdatesTask> updateTask_;
    Base::SmartPtr<ZelvioLib::CSyncEngine> syncEngine_;
    Base::SmartPtr<ZelvioLib::CMigrationEngine> migrationEngine_;
    Base::SmartPtr<IRemoteDisplayServer> remoteServer_;
    Base::SmartPtr<RemoteDisplay::CSimpleRemoteClient> remoteClient_;
    Base::SmartPtr<ISystemSettingsAdjuster> settingsAdjuster_;
    Base::SmartPtr<Platform::CFileTypeIconCache> iconCache_;
    Base::SmartPtr<CFileTypeNameCache> nameCache_;
    Base::SmartPtr<CTransportStatusCallback> statusCallback_;

    UILib::CWizard* wizard_ = nullptr;
    std::atomic<int> peerBusy_{0};
    CDragDropFrame* fileBrowserFrame_ = nullptr;
};
