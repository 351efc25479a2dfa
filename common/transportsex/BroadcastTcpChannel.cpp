/*
 * Pairs two PCs by UDP broadcast and then carries the link over TCP. One task sends this side's id
 * while no session is connected; the other receives the peer's id, compares the two to choose a
 * role, creates the TCP channel and watches it until the session ends or fails to form, then
 * listens again. Both tasks and outside callers share the channel pointer and the list of
 * procedures, guarded by `lock`, while reports from the TCP channel reach the listening task
 * through two atomic counters. Those counters must be cleared before a new channel starts, and the
 * tasks must end before the channel is finally stopped.
 */
#include "transportsex/BroadcastTcpChannel.h"

#include "base/CLog.h"
#include "base/ScopeLock.h"
#include "platform/LastError.h"
#include "transportsex/LinkLocalNetwork.h"
#include "transportsex/UdpSocket.h"
#include "transportsex/WireBytes.h"

#include <chrono>

#include <arpa/inet.h>
#include <sys/random.h>

namespace Transports {

namespace {

constexpr unsigned LogLevel = 256;
constexpr DWORD BroadcastPeriodMs = 250;
constexpr DWORD ServerHeadStartMs = 250;  // the client waits so that the server listens by then
// A silence this long ends one wait, and Listen then opens its socket afresh.
constexpr DWORD ReceiveTimeoutMs = 1100;
constexpr int ReceiveBufferBytes = 102400;
constexpr int AttemptsPerSocket = 10;      // the socket is opened afresh after more
// Larger than the 8 bytes a discovery datagram has, so a longer one arrives with a length that
// ParseDatagram can reject.
constexpr std::size_t MaxDatagram = 1024;
constexpr DWORD SessionPollMs = 100;       // how often a standing decision is looked at

// A short read counts as a failure too, so a partly filled id is not used.
std::uint32_t DrawRandomId() {
    std::uint32_t id = 0;
    return ::getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id) ? id : 0;
}

// A text that is no dotted IPv4 address means the limited broadcast.
sockaddr_in Destination(const Base::String& address, DWORD port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (address.IsNull() || ::inet_pton(AF_INET, address.ToUtf8().c_str(), &to.sin_addr) != 1)
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return to;
}

// Null when the address cannot be put into text; Decide then passes over the datagram.
Base::String AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
        return Base::String();
    return Base::String::FromUtf8(text);
}

// Listen calls this again on the same socket to open it afresh.
bool OpenReceiver(CUdpSocket& socket, DWORD port) {
    return socket.OpenReceiver(static_cast<std::uint16_t>(port), ReceiveBufferBytes) == ERROR_SUCCESS;
}

} // namespace

// Passes the reports of each TCP channel to the owner. The pointer back is plain because the owner
// itself holds this object in sessionStatus_.
class CBroadcastTcpChannel::CSessionStatus : public StatusCallback {
public:
    explicit CSessionStatus(CBroadcastTcpChannel* owner) : owner_(owner) {}
    void OnStatus(ChannelStatus value) override { owner_->OnTcpStatus(value); }

private:
    CBroadcastTcpChannel* owner_;
};

// The parameter `tcp` is a port and hides the member of the same name, which stays empty until
// discovery decides. Both tasks keep a plain pointer to this object.
CBroadcastTcpChannel::CBroadcastTcpChannel(Base::SmartPtr<StatusCallback> callback, DWORD tcp, DWORD udp,
                                           const Base::String& address)
    : CForwardingChannel(callback), tcpPort(tcp), broadcastAddress(address), udpPort(udp), randomId(DrawRandomId()),
      pendingRpcs(new Base::Dictionary<Base::String, Base::SmartPtr<CChannelCallback>>()),
      sessionStatus_(new CSessionStatus(this)), broadcastTask(new CBroadcastTask(this)),
      listeningTask(new CListeningTask(this)) {}

// Any value other than Connected counts as a disconnect. The counters are atomic because
// FollowSession reads them without the lock.
void CBroadcastTcpChannel::OnTcpStatus(ChannelStatus value) {
    ++(value == Connected ? connects_ : disconnects_);
    statusCallback->OnStatus(value);
}

// The tasks use this object through plain pointers, so they must have ended before its members go.
CBroadcastTcpChannel::~CBroadcastTcpChannel() { Stop(); }

// ---------------------------------------------------------------------------------
// Start and stop

int CBroadcastTcpChannel::Start() {
    listeningTask->Start(nullptr);
    broadcastTask->Start(nullptr);
    return 1;
}

// The tasks end first: a listening task still running could put a new TCP channel in place after
// the old one was stopped.
int CBroadcastTcpChannel::Stop() {
    for (Platform::CAsyncTask* task : {static_cast<Platform::CAsyncTask*>(broadcastTask.get()),
                                       static_cast<Platform::CAsyncTask*>(listeningTask.get())}) {
        // Stop can run twice, since the destructor calls it after an explicit Stop; a task that is
        // not running is only reset.
        if (task->IsRunning())
            task->CancelAndWait();
        task->Reset();
    }
    Base::SmartPtr<CTcpChannel> channel;
    {
        // The lock covers just the copying of the pointer. The copy keeps the channel alive while
        // its Stop runs, and other callers are not held up meanwhile.
        Base::ScopeLock hold(&lock);
        channel = tcp;
    }
    return channel ? channel->Stop() : 0;
}

// ---------------------------------------------------------------------------------
// Forwarding

Base::SmartPtr<CCommunicationChannel> CBroadcastTcpChannel::GetForwardTarget() {
    // Empty before the first decision and again between DropChannel and the next one.
    Base::ScopeLock hold(&lock);
    return tcp.get();
}

void CBroadcastTcpChannel::RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) {
    CheckRegisterArguments(name, callback);
    Base::SmartPtr<CTcpChannel> channel;
    {
        Base::ScopeLock hold(&lock);
        channel = tcp;
        // The entry stays in the list after the current channel has it, because the channel of the
        // next session is filled from here.
        pendingRpcs->set_Item(Base::String(name), callback);
    }
    if (channel)
        channel->RegisterRPC(name, callback);
}

void CBroadcastTcpChannel::UnregisterRPC(const char16_t* name) {
    CheckProcedureName(name);
    Base::SmartPtr<CTcpChannel> channel;
    {
        Base::ScopeLock hold(&lock);
        channel = tcp;
        // Without this removal the next TCP channel would get the procedure again.
        pendingRpcs->Remove(Base::String(name));
    }
    if (channel)
        channel->UnregisterRPC(name);
}

Base::String CBroadcastTcpChannel::GetChannelName() { return Base::String(u"Broadcast Tcp Channel"); }

// ---------------------------------------------------------------------------------
// The TCP channel

int CBroadcastTcpChannel::CreateServerChannel(const Base::String& host) {
    // The argument order picks the role: port before host makes the server, host before port, as
    // in CreateClientChannel, the client.
    return CreateChannel(new CTcpChannel(sessionStatus_, tcpPort, host));
}

int CBroadcastTcpChannel::CreateClientChannel(const Base::String& host) {
    return CreateChannel(new CTcpChannel(sessionStatus_, host, tcpPort));
}

// Under the lock, so that a registration made meanwhile reaches the new channel either
// from the list handed over here or by itself.
int CBroadcastTcpChannel::CreateChannel(Base::SmartPtr<CTcpChannel> channel) {
    Base::SmartPtr<CTcpChannel> previous;
    {
        Base::ScopeLock hold(&lock);
        previous = tcp;
        tcp = channel;
        // Settings and procedures are in place before Start below, so the peer cannot call a
        // procedure that is not there yet.
        tcp->set_CompressionEnabled(0);
        auto procedures = pendingRpcs->GetEnumerator();
        while (procedures->MoveNext()) {
            auto pair = procedures->get_Current();
            tcp->RegisterRPC(pair->Key, pair->Value);
        }
    }
    // A channel can be left from an earlier run, since Stop keeps it. It is stopped before the
    // counters are cleared, because it reports to the same sessionStatus_ and its disconnect would
    // otherwise count against the new session.
    if (previous)
        previous->Stop();
    connects_ = 0;
    disconnects_ = 0;
    channel->Start();
    return 1;
}

// Runs on the listening task, first waiting for a connect and then for a disconnect. A session
// that opened and closed between two looks leaves both counters at 1, so both loops fall through
// and discovery resumes.
bool CBroadcastTcpChannel::FollowSession(Platform::CEvent& cancel, const Base::String& host) {
    const auto decided = std::chrono::steady_clock::now();
    while (connects_.load() == 0) {
        // The steady clock keeps the limit independent of changes to the system time. With a look
        // every 100 ms, the 8000 ms allow about 80 looks.
        if (std::chrono::steady_clock::now() - decided > std::chrono::milliseconds(DecisionLifetimeMs)) {
            Base::CLog::Instance().Write(LogLevel,
                                         u"CBroadcastTcpChannel - no handshake with %s within %u ms; discovering again",
                                         host, DecisionLifetimeMs);
            DropChannel();
            return true;
        }
        if (cancel.Wait(SessionPollMs) == WAIT_OBJECT_0)
            return false;
    }
    while (disconnects_.load() == 0)
        if (cancel.Wait(SessionPollMs) == WAIT_OBJECT_0)
            return false;
    Base::CLog::Instance().Write(LogLevel, u"CBroadcastTcpChannel - the session with %s ended; discovering again",
                                 host);
    DropChannel();
    return true;
}

// The pointer is cleared before the channel is stopped, so new operations no longer find it. The
// registered procedures stay in pendingRpcs for its successor.
void CBroadcastTcpChannel::DropChannel() {
    Base::SmartPtr<CTcpChannel> channel;
    {
        Base::ScopeLock hold(&lock);
        channel = tcp;
        tcp = nullptr;
    }
    if (channel)
        channel->Stop();
}

// ---------------------------------------------------------------------------------
// Broadcasting

// A directed broadcast (such as the link-local one) never goes through a gateway: with
// no interface on that network the send fails, and that is said once. The limited
// broadcast never leaves the link anyway.
bool CBroadcastTcpChannel::SendDatagram(bool& failureLogged) {
    CUdpSocket socket;
    if (socket.OpenForBroadcast() != ERROR_SUCCESS)
        return false;
    std::uint8_t datagram[DatagramSize];
    // The magic fills bytes 0 to 3 and the id bytes 4 to 7, the offsets ParseDatagram reads. In
    // little-endian order the magic goes out as 67 54 13 00.
    Wire::PutU32(datagram, DatagramMagic);
    Wire::PutU32(datagram + 4, randomId);
    const sockaddr_in to = Destination(broadcastAddress, udpPort);
    const DWORD error = socket.SendTo(datagram, sizeof datagram, to, to.sin_addr.s_addr != htonl(INADDR_BROADCAST));
    if (error == ERROR_SUCCESS) {
        // A success arms the message again, so a later outage is logged once more.
        failureLogged = false;
    } else if (!failureLogged) {
        Base::CLog::Instance().Write(LogLevel,
                                     u"CBroadcastTcpChannel - cannot send the discovery datagram to %s:%u (%s), "
                                     u"no network reaches it; trying on",
                                     AddressText(to), udpPort, Platform::DescribeWin32Error(error));
        failureLogged = true;
    }
    // True even when the send failed, which keeps the broadcast task going; only a missing socket
    // ends it.
    return true;
}

// Pauses while connected: a session that ends sends discovery on again.
int CBroadcastTcpChannel::CBroadcastTask::Run() {
    bool failureLogged = false;
    while (!IsCanceled()) {
        if (!owner->IsConnected() && !owner->SendDatagram(failureLogged))
            return 0;
        // Waiting on the cancel event instead of sleeping lets a cancellation cut the pause short.
        cancelEvent->Wait(BroadcastPeriodMs);
    }
    return 1;
}

// ---------------------------------------------------------------------------------
// Listening

int CBroadcastTcpChannel::CListeningTask::Run() {
    while (!IsCanceled()) {
        const int decided = Listen();
        // Listen's 0 (no port) is passed on as the task's result, while its -1 (cancelled) becomes
        // 1.
        if (decided <= 0)
            return decided == 0 ? 0 : 1;
        Base::String host;
        {
            Base::ScopeLock hold(&owner->lock);
            host = owner->decidedHost_;
        }
        if (!owner->FollowSession(*cancelEvent, host))
            return 1;
    }
    return 1;
}

int CBroadcastTcpChannel::CListeningTask::Listen() {
    CUdpSocket socket;
    if (!OpenReceiver(socket, owner->udpPort))
        return 0;
    int attempts = 0;
    while (!IsCanceled()) {
        Platform::CEvent* const events[] = {cancelEvent.get()};
        const Platform::CEvent::WaitFd fds[] = {{socket.GetDescriptor(), false}};
        // The cancel event has index 0 and the socket index 1, hence WAIT_OBJECT_0 + 1 below. Any
        // other result is handled as a timeout.
        const DWORD wait = Platform::CEvent::WaitAny(events, fds, ReceiveTimeoutMs);
        if (wait == WAIT_OBJECT_0)
            return -1;
        std::uint8_t datagram[MaxDatagram];
        std::size_t length = 0;
        bool truncated = false;
        sockaddr_in sender{};
        unsigned interfaceIndex = 0;
        const DWORD error = wait == WAIT_OBJECT_0 + 1 ? socket.ReceiveFrom(datagram, sizeof datagram, length, truncated,
                                                                           sender, interfaceIndex)
                                                      : WSAETIMEDOUT;
        ++attempts;
        if (error == ERROR_SUCCESS && !truncated) {
            const int decided = Decide(datagram, length, sender, interfaceIndex);
            if (decided != 0)
                return decided;
        }
        // An empty read (WSAEWOULDBLOCK) keeps the socket, but a timeout or another error reopens
        // it at once. Otherwise the eleventh attempt without a decision does, as 11 > 10.
        if ((error != ERROR_SUCCESS && error != WSAEWOULDBLOCK) || attempts > AttemptsPerSocket) {
            attempts = 0;
            if (!OpenReceiver(socket, owner->udpPort))
                return 0;
        }
    }
    return -1;
}

// On false `id` is left as it was. The length is tested before any byte is read, so a short
// datagram is not read past its end.
bool CBroadcastTcpChannel::ParseDatagram(const std::uint8_t* data, std::size_t length, std::uint32_t& id) {
    if (data == nullptr || length != DatagramSize || Wire::GetU32(data) != DatagramMagic)
        return false;
    id = Wire::GetU32(data + 4);
    return true;
}

// Only the exact datagram from the link-local network counts; the program's own (the
// same id) is ignored.
int CBroadcastTcpChannel::CListeningTask::Decide(const std::uint8_t* data, std::size_t length,
                                                 const sockaddr_in& sender, unsigned interfaceIndex) {
    std::uint32_t theirs = 0;
    if (!ParseDatagram(data, length, theirs) || theirs == owner->randomId)
        return 0;
    // The sender is checked against the addresses of the interface the datagram came in on, before
    // anything is decided from it.
    if (!CLinkLocalNetwork::Admits(sender.sin_addr, CLinkLocalNetwork::AddressesOf(interfaceIndex))) {
        owner->ignored_.Write(u"CBroadcastTcpChannel - ignored a discovery datagram from outside the link-local "
                              u"network of the interface it came on");
        return 0;
    }
    const Base::String host = AddressText(sender);
    if (host.IsNullOrEmpty())
        return 0;
    {
        // Stored before the channel is made, because Run reads it for FollowSession as soon as
        // Listen returns 1.
        Base::ScopeLock hold(&owner->lock);
        owner->decidedHost_ = host;
    }
    // Equal ids were turned away above, so the two sides reach opposite answers: with 900 here and
    // 300 there, this PC serves, while the other finds 300 > 900 false and connects.
    const bool serves = owner->randomId > theirs;
    Base::CLog::Instance().Write(LogLevel, u"CBroadcastTcpChannel - chose %s: its id %u is %s than ours (%u), so this PC %s",
                                 host, theirs, serves ? u"smaller" : u"larger", owner->randomId,
                                 serves ? u"serves it" : u"connects to it");
    if (serves)
        return owner->CreateServerChannel(host);
    // A cancellation during the head start leaves no client channel behind.
    if (cancelEvent->Wait(ServerHeadStartMs) == WAIT_OBJECT_0)
        return -1;
    return owner->CreateClientChannel(host);
}

} // namespace Transports
