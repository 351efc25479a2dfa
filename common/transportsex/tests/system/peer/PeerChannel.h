#pragma once
// The TCP channel of the test peer, with its keep-alive timings set from the command line.
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"

namespace Peer {

struct Timings {
    DWORD pingReady = 0;      // 0: keep the channel's own value
    DWORD pingConnected = 0;
    DWORD maxRoundTrip = 0;
    DWORD lostPeer = 0;
};

class PeerChannel : public Transports::CTcpChannel {
public:
    PeerChannel(Base::SmartPtr<StatusCallback> callback, DWORD port, const Timings& timings)
        : CTcpChannel(callback, port) {
        Apply(timings);
    }
    PeerChannel(Base::SmartPtr<StatusCallback> callback, const Base::String& host, DWORD port,
                const Timings& timings)
        : CTcpChannel(callback, host, port) {
        Apply(timings);
    }

    // The port a server listens on once it does; 0 before, and for a client.
    DWORD ListeningPort() {
        auto* server = dynamic_cast<Transports::CTcpServerDevice*>(device.get());
        return server != nullptr ? server->GetPort() : 0;
    }

private:
    void Apply(const Timings& t) {
        if (t.pingReady != 0)
            pingIntervalDeviceReady = t.pingReady;
        if (t.pingConnected != 0)
            pingIntervalConnected = t.pingConnected;
        if (t.maxRoundTrip != 0)
            maxRoundTrip = t.maxRoundTrip;
        if (t.lostPeer != 0)
            lostPeerTimeout = t.lostPeer;
    }
};

} // namespace Peer
