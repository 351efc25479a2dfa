#include "transportsex/TcpServerDevice.h"

#include "base/CLog.h"

#include <algorithm>
#include <utility>

#include <arpa/inet.h>

namespace Transports {

namespace {
constexpr unsigned LogLevel = 256;
}

CTcpServerDevice::CTcpServerDevice(DWORD port, Base::SmartPtr<CTickSource> clock)
    : port_(port), clock_(std::move(clock)) {
    Base::CLog::Instance().Write(LogLevel, u"CTcpServerDevice created.  Port: %u", port);
}

int CTcpServerDevice::Open() {
    if (listenSocket_.IsOpen() || socket.IsOpen())
        return 1;
    if (listenSocket_.Create() != ERROR_SUCCESS ||
        listenSocket_.Listen(static_cast<std::uint16_t>(port_.load())) != ERROR_SUCCESS) {
        listenSocket_.Close();
        return 0;
    }
    if (port_.load() == 0)
        port_ = listenSocket_.GetLocalPort();
    return 1;
}

// A connection, once taken, is kept until it fails: replacing a live one would throw
// away bytes that are on their way.
int CTcpServerDevice::IsReady() {
    if (socket.IsOpen())
        return 1;
    AcceptArrivals();
    if (waiting_.empty())
        return 0;
    const DWORD now = clock_->GetTickCount();
    auto next = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const CWaitingConnection& waiting) { return waiting.Speaks(now); });
    if (next == waiting_.end())
        next = waiting_.begin();
    socket = next->TakeSocket();
    waiting_.erase(next);
    socket.SetStreamOptions();
    return 1;
}

void CTcpServerDevice::AcceptOnlyFrom(const Base::String& address) {
    restricted_ = true;
    allowedValid_ = !address.IsNull() && ::inet_pton(AF_INET, address.ToUtf8().c_str(), &allowed_) == 1;
}

bool CTcpServerDevice::IsAllowed(const sockaddr_in& peer) {
    return !restricted_ || (allowedValid_ && peer.sin_addr.s_addr == allowed_.s_addr);
}

// The places are short when they are full and the listener holds an arrival; only then
// does one that holds nothing give way.
void CTcpServerDevice::AcceptArrivals() {
    refusals_.WriteDue();
    if (!listenSocket_.IsOpen())
        return;
    const DWORD now = clock_->GetTickCount();
    Review(now);
    for (;;) {
        if (waiting_.size() >= MaxWaiting && (!listenSocket_.WaitReady(false, 0) || !GiveWay(now)))
            return;
        CSocket arrived;
        sockaddr_in peer{};
        if (listenSocket_.Accept(arrived, &peer) != ERROR_SUCCESS)
            return;
        if (IsAllowed(peer))
            waiting_.emplace_back(std::move(arrived), peer.sin_addr, now);
        else
            refusals_.Refused(peer.sin_addr, "not the chosen peer");
    }
}

void CTcpServerDevice::Review(DWORD now) {
    std::erase_if(waiting_, [](const CWaitingConnection& waiting) { return waiting.IsGone(); });
    for (CWaitingConnection& waiting : waiting_) waiting.Look(now);
}

bool CTcpServerDevice::GiveWay(DWORD now) {
    const auto idle = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&](const CWaitingConnection& waiting) { return !waiting.HoldsPlace(now); });
    if (idle == waiting_.end())
        return false;
    refusals_.Refused(idle->From(), "no progress while waiting, its place given to a newcomer");
    waiting_.erase(idle);
    return true;
}

// Asked on every pass of the channel's I/O thread. Only a waiting connection that holds
// its place hurries the current one: one that gave up, or sent one byte, or a ping and
// then nothing, would otherwise cut a partner's large transfer short, again and again.
// While places are free, the listener is watched with the connection (GetWaitDescriptors)
// and arrivals are taken when it is ready; only while every place is held is it looked
// at here. With nobody waiting, this asks the system nothing.
bool CTcpServerDevice::HasWaitingPeer() {
    refusals_.WriteDue();
    if (!socket.IsOpen())
        return false;
    if (waiting_.size() >= MaxWaiting)
        AcceptArrivals();
    else if (!waiting_.empty())
        Review(clock_->GetTickCount());
    const DWORD now = clock_->GetTickCount();
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const CWaitingConnection& waiting) { return waiting.HoldsPlace(now); });
}

void CTcpServerDevice::OnDescriptorReady(const Platform::CEvent::WaitFd& fd) {
    if (listenSocket_.IsOpen() && fd.fd == listenSocket_.GetDescriptor()) {
        AcceptArrivals();
        return;
    }
    CTcpBaseDevice::OnDescriptorReady(fd);
}

int CTcpServerDevice::CloseAll() {
    const int result = Close();
    waiting_.clear();
    listenSocket_.Close();
    refusals_.Flush();
    return result;
}

// While every place is held, arrivals stay in the listener's queue: watching it then
// would wake the I/O thread at once, again and again. The next pass looks at it anyway.
void CTcpServerDevice::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    if (!socket.IsOpen() && listenSocket_.IsOpen()) {
        fds.push_back({listenSocket_.GetDescriptor(), false});
        return;
    }
    CTcpBaseDevice::GetWaitDescriptors(fds);
    if (listenSocket_.IsOpen() && waiting_.size() < MaxWaiting)
        fds.push_back({listenSocket_.GetDescriptor(), false});
}

} // namespace Transports

