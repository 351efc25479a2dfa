#pragma once
#include "base/Dictionary.h"
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/AsyncTask.h"
#include "transportsex/ForwardingChannel.h"
#include "transportsex/LogRepeatFilter.h"
#include "transportsex/TcpChannel.h"

#include <atomic>
#include <cstdint>

struct sockaddr_in;

namespace Transports {

// The network link when neither PC knows the other's address. Each copy of the program
// broadcasts an 8-byte datagram (magic 0x00135467, then a random id, little-endian) to
// the broadcast address every 250 ms and listens for the other's. When a copy hears a
// different id, the copy with the larger id serves TCP on tcpPort and lets in only the
// copy whose datagram it heard; the one with the smaller id connects to the address the
// datagram came from, 250 ms later. That TCP channel (uncompressed, with the procedures
// registered so far) is the link from then on, and every operation goes to it; the
// broadcasts pause while it is connected. The log says which address was chosen and why.
//
// Only datagrams from the link-local network of the interface they arrive on count
// (CLinkLocalNetwork). A decision whose TCP channel has not connected within
// DecisionLifetimeMs expires, and so does one whose session has ended: the TCP channel
// is stopped and discovery starts again, so that no single datagram binds the PC to an
// address for good.
//
// Failures of the datagram sockets end discovery quietly; a broadcast that cannot be
// sent (no network with such a broadcast address, for example) is logged once, and the
// sending goes on in case the network comes.
class CBroadcastTcpChannel : public CForwardingChannel {
public:
    static constexpr std::uint32_t DatagramMagic = 0x00135467;
    static constexpr std::size_t DatagramSize = 8;
    static constexpr DWORD DecisionLifetimeMs = 8000;

    // The sender's id of a discovery datagram: true only for exactly 8 bytes that start
    // with the magic.
    static bool ParseDatagram(const std::uint8_t* data, std::size_t length, std::uint32_t& id);

    class CBroadcastTask : public Platform::CAsyncTask {
    public:
        explicit CBroadcastTask(CBroadcastTcpChannel* owner) : owner(owner) {}

    protected:
        // Sends every 250 ms until cancelled (1) or connected (1); 0 when no datagram
        // socket can be had.
        int Run() override;

    private:
        CBroadcastTcpChannel* owner;
    };

    class CListeningTask : public Platform::CAsyncTask {
    public:
        explicit CListeningTask(CBroadcastTcpChannel* owner) : owner(owner) {}

    protected:
        // Listens, decides, follows the session the decision made, and listens again,
        // until cancelled (1); 0 when the port cannot be listened on.
        int Run() override;

    private:
        // Listens until a datagram decides: 1 (the TCP channel is made), 0 when the port
        // cannot be listened on, -1 when cancelled.
        int Listen();
        // 1 when the datagram decided, 0 to go on, -1 when cancelled meanwhile.
        int Decide(const std::uint8_t* data, std::size_t length, const sockaddr_in& sender, unsigned interfaceIndex);

        CBroadcastTcpChannel* owner;
    };

    // The random id is drawn here from the system's secure random source (0 if that
    // fails); nothing starts yet.
    CBroadcastTcpChannel(Base::SmartPtr<StatusCallback> statusCallback, DWORD tcpPort, DWORD udpPort,
                         const Base::String& broadcastAddress);
    // Stops.
    ~CBroadcastTcpChannel() override;
    CBroadcastTcpChannel(const CBroadcastTcpChannel&) = delete;
    CBroadcastTcpChannel& operator=(const CBroadcastTcpChannel&) = delete;

    // Starts listening, then broadcasting. 1.
    int Start() override;
    // Ends both tasks, then stops the TCP channel: its result, or 0 without one. The TCP
    // channel stays.
    int Stop() override;
    // On the TCP channel, or kept until it exists (a later registration of a name
    // replaces the earlier one). "Argument CallbackName is NULL or empty", "Argument
    // Callback is NULL".
    void RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) override;
    void UnregisterRPC(const char16_t* name) override;
    // Always "Broadcast Tcp Channel".
    Base::String GetChannelName() override;
    LinkKind GetLinkKind() override { return LinkKind::Network; }

    // The link once discovery has decided, called by the listening task: the server,
    // open to `host` only, or the client connecting to `host`; it replaces any earlier
    // one. 1.
    int CreateServerChannel(const Base::String& host);
    int CreateClientChannel(const Base::String& host);

    std::uint32_t GetRandomId() const { return randomId; }

private:
    Base::SmartPtr<CCommunicationChannel> GetForwardTarget() override;
    int CreateChannel(Base::SmartPtr<CTcpChannel> channel);
    // Waits while the decision for `host` stands: until its TCP channel has connected and
    // lost its peer, or has not connected in time; then stops that channel. False when
    // cancelled first (the channel then stays).
    bool FollowSession(Platform::CEvent& cancel, const Base::String& host);
    void DropChannel();
    // The TCP channels report here; the report is counted and handed on.
    class CSessionStatus;
    void OnTcpStatus(ChannelStatus value);
    // Sends one datagram; false when no socket could be had.
    bool SendDatagram(bool& failureLogged);

    const DWORD tcpPort;
    const Base::String broadcastAddress;
    const DWORD udpPort;
    const std::uint32_t randomId;
    // Every procedure registered on this channel, handed to each TCP channel it makes.
    Base::SmartPtr<Base::Dictionary<Base::String, Base::SmartPtr<CChannelCallback>>> pendingRpcs;
    Base::SmartPtr<CTcpChannel> tcp;
    Base::String decidedHost_;  // the address of the standing decision
    // Reports of the current TCP channel: counted, since a session can begin and end
    // between two looks at IsConnected.
    std::atomic<unsigned> connects_{0};
    std::atomic<unsigned> disconnects_{0};
    Base::SmartPtr<StatusCallback> sessionStatus_;
    Base::Lock lock;
    CLogRepeatFilter ignored_{256};  // used by the listening task
    Base::SmartPtr<CBroadcastTask> broadcastTask;
    Base::SmartPtr<CListeningTask> listeningTask;
};

} // namespace Transports
