#pragma once
#include "base/Dictionary.h"
#include "base/Lock.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/AsyncTask.h"
#include "transportsex/ForwardingChannel.h"
#include "transportsex/TcpChannel.h"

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
// broadcasts stop once it is connected. Discovery runs once per Start.
//
// Failures of the datagram sockets end discovery quietly; a broadcast that cannot be
// sent (no network with such a broadcast address, for example) is logged once, and the
// sending goes on in case the network comes.
class CBroadcastTcpChannel : public CForwardingChannel {
public:
    static constexpr std::uint32_t DatagramMagic = 0x00135467;
    static constexpr std::size_t DatagramSize = 8;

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
        // Listens until it has decided (1), is cancelled (1) or the channel is connected
        // (1); 0 when the port cannot be listened on.
        int Run() override;

    private:
        // 1 when the datagram decided (and the TCP channel was made), 0 to go on, -1 when
        // cancelled meanwhile.
        int Decide(const std::uint8_t* data, std::size_t length, const sockaddr_in& sender);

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

    // The link once discovery has decided, called by the listening task: the server,
    // open to `host` only, or the client connecting to `host`. 1.
    int CreateServerChannel(const Base::String& host);
    int CreateClientChannel(const Base::String& host);

    std::uint32_t GetRandomId() const { return randomId; }

private:
    Base::SmartPtr<CCommunicationChannel> GetForwardTarget() override;
    int CreateChannel(Base::SmartPtr<CTcpChannel> channel);
    // Sends one datagram; false when no socket could be had.
    bool SendDatagram(bool& failureLogged);

    const DWORD tcpPort;
    const Base::String broadcastAddress;
    const DWORD udpPort;
    const std::uint32_t randomId;
    Base::SmartPtr<Base::Dictionary<Base::String, Base::SmartPtr<CChannelCallback>>> pendingRpcs;
    Base::SmartPtr<CTcpChannel> tcp;
    Base::Lock lock;
    Base::SmartPtr<CBroadcastTask> broadcastTask;
    Base::SmartPtr<CListeningTask> listeningTask;
};

} // namespace Transports
