#pragma once
// What the tests over real TCP channels share: the channel that tells its port and
// waiting for a condition.
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"

#include <chrono>
#include <thread>

namespace RemoteDisplayServerTest {

class TestTcpChannel : public Transports::CTcpChannel {
public:
    using CTcpChannel::CTcpChannel;
    // The port a server listens on, once it does (0 before).
    DWORD ListeningPort() { return dynamic_cast<Transports::CTcpServerDevice&>(*device).GetPort(); }
};

// Up to 10 s for the condition to hold.
template <class Pred>
bool Eventually(Pred pred) {
    for (int i = 0; i < 1000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace RemoteDisplayServerTest
