/*
 * Builds, connects and tears down the objects behind the user interface, and makes and answers the
 * application's own calls to the peer. Initialize must come first, because StartConnection uses
 * the engines, the status callback and the remote-display server made there. StartConnection puts
 * them on one channel and registers the application's procedures before that channel starts.
 * Outgoing calls find the channel through the sync engine, so they return 0 once Shutdown has
 * dropped it. The peer-busy flag is atomic because the channel's threads change it.
 */
#include "zelvio/UiState.h"

#include "advancedplatform/FirewallSetup.h"
#include "base/CLog.h"
#include "base/Exception.h"
#include "base/Primitive.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/Registry.h"
#include "platform/Util.h"
#include "transportsex/BroadcastTcpChannel.h"
#include "transportsex/LibUsbBackend.h"
#include "transportsex/MultiChannel.h"
#include "transportsex/UsbChannel.h"
#include "zelvio/AdjustSystemSettingsCallback.h"
#include "zelvio/FileTypeIconCacheEx.h"
#include "zelvio/RemoteCancelCallback.h"
#include "zelvio/TransferInProgressCallback.h"
#include "zelvio/VersionCheckCallback.h"
#include "zelviolib/sync/CEchoCallback.h"
#include "zelviolib/sync/CInitAsyncTask.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"

namespace {

// A plain pointer that owns nothing; whoever calls Set keeps the object alive.
std::atomic<CUiState*> g_uiState{nullptr};

constexpr unsigned LogLevel = 1;

} // namespace

CUiState::CUiState(Base::SmartPtr<IRemoteDisplayProvider> remoteDisplay)
    : remoteDisplay_(remoteDisplay.IsNull() ? IRemoteDisplayProvider::Default() : remoteDisplay) {}

// Clears the global pointer only while it still points here, so destroying an old state does not
// unset a newer one. The exchange needs a local copy because it overwrites its expected value on
// failure.
CUiState::~CUiState() {
    CUiState* self = this;
    g_uiState.compare_exchange_strong(self, nullptr);
}

CUiState* CUiState::Get() {
    return g_uiState.load();
}

void CUiState::Set(CUiState* uiState) {
    g_uiState.store(uiState);
}

int CUiState::Initialize() {
    osVersion_ = new Platform::COSVersion();
    // Leaves before any engine exists, so a later StartConnection finds no sync engine and returns
    // 0.
    if (!osVersion_->get_IsValid())
        return 0;
    generalSettings_ = new CGeneralSettingsStore();
    generalSettings_->Load();

    syncEngine_ = new ZelvioLib::CSyncEngine();
    syncEngine_->set_ConflictResolution(ZelvioLib::ConflictResolution::AskUser);
    // Initialization runs as a task of its own. StartConnection returns 0 until the engine reports
    // that it is initialized, so the caller has to wait for that first.
    if (!syncEngine_->get_InitTask()->IsStarted())
        syncEngine_->get_InitTask()->Start(nullptr);

    migrationEngine_ = new ZelvioLib::CMigrationEngine();
    migrationEngine_->set_ConflictResolution(ZelvioLib::ConflictResolution::AskUser);
    migrationEngine_->set_Initialized(1);

    // Made before any channel, since CreateChannels hands this same object to each channel it
    // builds.
    statusCallback_ = new CTransportStatusCallback(windows_);
    updateTask_ = new Platform::CCheckForUpdatesTask(CreateUpdaterInfo());
    iconCache_ = new CFileTypeIconCacheEx();
    nameCache_ = new CFileTypeNameCache();
    remoteServer_ = remoteDisplay_->CreateServer();
    settingsAdjuster_ = remoteDisplay_->CreateSettingsAdjuster();
    return 1;
}

int CUiState::StartConnection() {
    if (syncEngine_.IsNull() || !syncEngine_->get_Initialized())
        return 0;
    Base::SmartPtr<Transports::CCommunicationChannel> channel = CreateChannels();
    // Done before the channel starts, as the server requires. A failure is only logged, because
    // synchronisation can go on without the remote display.
    if (!remoteServer_.IsNull() && !remoteServer_->Initialize(channel))
        Base::CLog::Instance().Write(LogLevel, u"%s", u"The remote display could not be set up on the channel");
    if (!syncEngine_->UseTransport(channel, 1))
        return 0;
    Base::SmartPtr<ZelvioLib::CLocalSystem> local = syncEngine_->get_LocalSystem();
    Base::SmartPtr<ZelvioLib::CRemoteSystem> remote = syncEngine_->get_RemoteSystem();
    Base::SmartPtr<ZelvioLib::CRemoteSystemServer> server = syncEngine_->get_RemoteSystemServer();
    // Without the sync engine's file server the migration would start a second one on
    // the same procedures; it then has no transport, and the migration pages fail.
    if (!local.IsNull() && !remote.IsNull() && !server.IsNull())
        migrationEngine_->UseTransport(channel, local, remote, server);
    // Started last, so that a call from the peer finds its procedure already registered.
    return channel->Start();
}

// The USB channel is always a member; the TCP one joins it only from Vista on, so an older system
// gets a combined channel with a single member.
Base::SmartPtr<Transports::CCommunicationChannel> CUiState::CreateChannels() {
    Base::SmartPtr<ChannelList> members = new ChannelList();
    members->Add(new Transports::CChannelInfo(new Transports::CUsbChannel(statusCallback_), 0));
    if (osVersion_->IsVistaOrLater()) {
        // The result is not used: the TCP channel is added even when the firewall rule could not
        // be set.
        EnsureFirewallRule();
        AddBroadcastChannel(members);
    }
    Base::SmartPtr<Transports::CCommunicationChannel> channel =
        new Transports::CMultiChannel(statusCallback_, members);
    // Registered on the combined channel and not on its members, so one registration serves both
    // USB and TCP.
    RegisterApplicationCalls(*channel);
    return channel;
}

void CUiState::AddBroadcastChannel(Base::SmartPtr<ChannelList> channels) {
    if (channels.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument channels is NULL");
    channels->Add(new Transports::CChannelInfo(
        new Transports::CBroadcastTcpChannel(statusCallback_, TcpPort, UdpPort, ReadBroadcastAddress()), 0));
}

// A value in the machine's registry replaces the built-in address; a missing or empty one falls
// back to it.
Base::String CUiState::ReadBroadcastAddress() {
    Base::String address = Platform::CRegistry::GetString(MachineKey, BroadcastAddressValue);
    return address.IsNullOrEmpty() ? Base::String(DefaultBroadcastAddress) : address;
}

int CUiState::EnsureFirewallRule() {
    return AdvancedPlatform::CFirewallSetup::EnsureFirewallRule(new AdvancedPlatform::CWindowsFirewall(),
                                                                Platform::CUtil::GetModuleFileName(), TcpPort,
                                                                UdpPort) != AdvancedPlatform::CFirewallSetup::RuleFailed;
}

// Some of these callbacks keep a reference to this object or its windows, so it must outlive the
// channel's threads.
void CUiState::RegisterApplicationCalls(Transports::CCommunicationChannel& channel) {
    channel.RegisterRPC(u"UI_VersionCheck", new CVersionCheckCallback());
    channel.RegisterRPC(u"UI_RemoteCancel", new CRemoteCancelCallback(windows_));
    channel.RegisterRPC(u"UI_TransferInProgress", new CTransferInProgressCallback(*this));
    channel.RegisterRPC(ZelvioLib::CEchoCallback::Name, new ZelvioLib::CEchoCallback());
    channel.RegisterRPC(u"UI_AdjustSystemSettings", new CAdjustSystemSettingsCallback(*this));
}

Base::SmartPtr<Transports::CCommunicationChannel> CUiState::get_Channel() const {
    return syncEngine_.IsNull() ? nullptr : syncEngine_->get_Channel();
}

int CUiState::IsConnected() {
    Base::SmartPtr<Transports::CCommunicationChannel> channel = get_Channel();
    // Only the exact answer 1 counts as connected, the same test that MakeRemoteCall applies.
    return !channel.IsNull() && channel->IsConnected() == 1 ? 1 : 0;
}

int CUiState::Disconnect() {
    Base::SmartPtr<Transports::CCommunicationChannel> channel = get_Channel();
    return channel.IsNull() ? 0 : channel->Stop();
}

int CUiState::Shutdown() {
    int result = 1;
    if (!syncEngine_.IsNull()) {
        // Only this step decides the return value; without a sync engine the answer is 1.
        result = syncEngine_->Uninitialize();
        // From here on get_Channel gives null, so IsConnected, Disconnect and the remote calls all
        // answer 0.
        syncEngine_ = nullptr;
    }
    if (!migrationEngine_.IsNull()) {
        migrationEngine_->set_Initialized(0);
        migrationEngine_ = nullptr;
    }
    if (!remoteClient_.IsNull())
        remoteClient_->Close();
    if (!remoteServer_.IsNull())
        remoteServer_->Stop();
    statusCallback_ = nullptr;
    // The switches are written whatever the sync engine answered, and a failed write does not
    // change the result.
    if (!generalSettings_.IsNull())
        generalSettings_->Save();
    return result;
}

Base::String CUiState::GetLogFilePath(const char16_t* name) {
    Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
    Base::SmartPtr<Platform::CUserProfile> profile = platform.IsNull() ? nullptr : platform->get_CurrentUserProfile();
    if (profile.IsNull())
        return Base::String::Null();
    Base::String folder = profile->get_Environment()->Expand(u"%LOCALAPPDATA%/Vantrel/Quolvex");
    // An undefined variable stays as written; it must never become a relative path.
    if (folder.IsNullOrEmpty() || folder.IndexOf(u'%') >= 0)
        return Base::String::Null();
    Platform::CFileSystem::CreateDirectoryTree(folder);
    // A null or empty name gives "Sync.log"; the name "Tools" would give "Tools.log".
    Base::String fileName = Base::String::IsNullOrEmpty(name) ? Base::String(u"Sync") : Base::String(name);
    return Platform::CFileSystem::Combine(folder, fileName + Base::String(u".log"));
}

// The answer is inverted: 1 means that the cable rule is missing, 0 that it is installed.
int CUiState::CheckLegacyCableDriver() {
    return Transports::CLibUsbBackend().IsCableRuleInstalled() ? 0 : 1;
}

Base::SmartPtr<Platform::CUpdaterInfo> CUiState::CreateUpdaterInfo() {
    Base::SmartPtr<Platform::CUpdaterInfo> info = new Platform::CUpdaterInfo();
    // The time of the last check is kept per user, while the switch that allows checks is read for
    // the whole machine.
    info->LastUpdateCheckKey = Platform::CUpdaterInfo::UserKey;
    info->CheckForUpdatesKey = Platform::CUpdaterInfo::MachineKey;
    info->Version = Base::String::Format(u"%u", ProtocolVersion);
    info->InformationLocation = Platform::CUpdaterInfo::ReadInformationLocation();
    // The program's file as installed beside the Updater (the build's holvane, which
    // <prefix>/bin/holvane links to); the Updater starts it again after an update.
    info->ProgramFileName = u"holvane";
    return info;
}

// Returns 0 at once when there is no connected channel. With wait set, the result is that of the
// call itself. Without it, output stays untouched and 1 says only that the call was handed to the
// channel, not that the peer received it.
int CUiState::MakeRemoteCall(const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                             Base::SmartPtr<Base::ByteArray>& output, int wait, DWORD timeoutMs) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FunctionName is NULL");
    if (input.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument InputBuffer is NULL");
    Base::SmartPtr<Transports::CCommunicationChannel> channel = get_Channel();
    if (channel.IsNull() || channel->IsConnected() != 1)
        return 0;
    if (wait)
        return channel->MakeRemoteCall(name, input, output, timeoutMs);
    Transports::CCallbackParams params(input, new Base::ByteArray());
    channel->SendRPC(name, params, 0);
    return 1;
}

// Makes a waiting call and reads one value from the start of the answer. No connection, a failed
// call, a null answer and one that is too short all give 0.
template <class T>
int CUiState::CallForValue(const char16_t* name, Base::SmartPtr<Base::ByteArray> input, DWORD timeoutMs, T& value) {
    Base::SmartPtr<Base::ByteArray> output;
    if (!MakeRemoteCall(name, input, output, 1, timeoutMs) || output.IsNull())
        return 0;
    // A peer whose callback threw sends back an empty answer, and reading four bytes from it
    // throws here. Exceptions are thrown as pointers, so the handler has to delete them.
    try {
        Base::MemoryStream answer(output->get_Data(), output->get_Length());
        Base::ReadPrimitive(&answer, value);
        return 1;
    } catch (Base::Exception* e) {
        delete e;
        return 0;
    }
}

Base::SmartPtr<Base::ByteArray> CUiState::Int32Input(std::int32_t value) {
    Base::MemoryStream stream;
    Base::WritePrimitive(&stream, value);
    return stream.ToArray();
}

// A peer that does not answer within the timeout is treated like one with a different version;
// both give 0.
int CUiState::RemoteVersionCheck() {
    DWORD version = 0;
    return CallForValue(u"UI_VersionCheck", new Base::ByteArray(), VersionCheckTimeout, version) &&
                   version == ProtocolVersion
               ? 1
               : 0;
}

// Sent without waiting, so the caller is not held up and does not learn whether it arrived.
void CUiState::RemoteCancel() {
    Base::SmartPtr<Base::ByteArray> output;
    MakeRemoteCall(u"UI_RemoteCancel", new Base::ByteArray(), output, 0, 0);
}

// The argument is idle, not busy: 0 reports that a tool has started. A result of 0 means either
// that the peer's flag was already so or that the call failed.
int CUiState::RemoteTransferInProgress(int idle) {
    std::int32_t changed = 0;
    return CallForValue(u"UI_TransferInProgress", Int32Input(idle), WaitForever, changed) ? changed : 0;
}

int CUiState::RemoteAdjustSystemSettings(int on) {
    std::int32_t result = 0;
    return CallForValue(u"UI_AdjustSystemSettings", Int32Input(on), WaitForever, result) ? result : 0;
}

// The expected value is the opposite of the new state, so the swap succeeds only on a change: with
// the flag at 1, a busy of 1 expects 0, fails and returns 0. Testing and setting in one atomic
// step gives two threads reporting the same change one 1 and one 0.
int CUiState::ChangePeerBusy(int busy) {
    int expected = busy ? 0 : 1;
    return peerBusy_.compare_exchange_strong(expected, busy ? 1 : 0) ? 1 : 0;
}
