#pragma once
// The channel's connection reports, turned into the main window's notices.
#include "base/CTypedCallback.h"
#include "transportsex/TransportTypes.h"
#include "zelvio/ShellWindows.h"

#include <atomic>

// Posts WM_PEER_CONNECTED to the main window the first time the peer connects and
// WM_PEER_LOST the first time it is lost; each at most once per run, so a
// reconnection after a loss is never announced (the program ends on a loss). Called
// on the channel's I/O threads, possibly several at once: a notice that finds no main
// window is not counted as posted.
class CTransportStatusCallback : public Base::CTypedCallback<Transports::ChannelStatus> {
public:
    // The windows must outlive the callback's use by the channel.
    explicit CTransportStatusCallback(const CShellWindows& windows);

    void OnStatus(Transports::ChannelStatus status) override;

    int get_ConnectedPosted() const { return connectedPosted_.load(); }
    int get_LostPosted() const { return lostPosted_.load(); }

private:
    // Posts the message when the flag goes from 0 to 1 here.
    void PostOnce(std::atomic<int>& posted, UINT message);

    const CShellWindows& windows_;
    std::atomic<int> connectedPosted_{0};
    std::atomic<int> lostPosted_{0};
};
