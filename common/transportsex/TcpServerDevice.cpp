#include "transportsex/TcpServerDevice.h"

#include "base/CLog.h"

#include <algorithm>

#include <arpa/inet.h>

namespace Transports {

namespace {
constexpr unsigned LogLevel = 256;
}

CTcpServerDevice::CTcpServerDevice(DWORD port) : port_(port) {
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
    socket = std::move(waiting_.front().socket);
    waiting_.pop_front();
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

void CTcpServerDevice::AcceptArrivals() {
    refusals_.WriteDue();
    if (!listenSocket_.IsOpen())
        return;
    CSocket arrived;
    sockaddr_in peer{};
    while (listenSocket_.Accept(arrived, &peer) == ERROR_SUCCESS) {
        if (!IsAllowed(peer))
            refusals_.Refused(peer.sin_addr, "not the chosen peer");
        else if (waiting_.size() >= MaxWaiting && !MakePlace())
            refusals_.Refused(peer.sin_addr, "too many waiting");
        else {
            waiting_.push_back({std::move(arrived), peer.sin_addr});
            continue;
        }
        arrived.Close();
    }
}

bool CTcpServerDevice::MakePlace() {
    if (DropGone() > 0)
        return true;
    const auto silent =
        std::find_if(waiting_.begin(), waiting_.end(), [](const Waiting& waiting) { return !waiting.socket.HasInput(); });
    if (silent == waiting_.end())
        return false;
    refusals_.Refused(silent->from, "silent while waiting, its place given to a newcomer");
    waiting_.erase(silent);
    return true;
}

std::size_t CTcpServerDevice::DropGone() {
    return std::erase_if(waiting_, [](const Waiting& waiting) { return waiting.socket.IsGone(); });
}

// A waiting client that gave up is no reason to hurry the current one.
bool CTcpServerDevice::HasWaitingPeer() {
    DropGone();
    return socket.IsOpen() && !waiting_.empty();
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

void CTcpServerDevice::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    if (!socket.IsOpen() && listenSocket_.IsOpen()) {
        fds.push_back({listenSocket_.GetDescriptor(), false});
        return;
    }
    CTcpBaseDevice::GetWaitDescriptors(fds);
    if (listenSocket_.IsOpen())
        fds.push_back({listenSocket_.GetDescriptor(), false});
}

} // namespace Transports

