#pragma once
// The channel's status reports: said on stdout, and kept for the wait commands.
#include "base/CTypedCallback.h"
#include "transportsex/TransportTypes.h"

#include "PeerOutput.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Peer {

class PeerStatus : public Base::CTypedCallback<Transports::ChannelStatus> {
public:
    void OnStatus(Transports::ChannelStatus value) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            connected_ = value == Transports::Connected;
        }
        changed_.notify_all();
        Say(value == Transports::Connected ? "status connected" : "status disconnected");
    }

    // Waits until the connected state is `connected`; false after timeoutMs.
    bool WaitFor(bool connected, unsigned timeoutMs) {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return connected_ == connected; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool connected_ = false;
};

} // namespace Peer
