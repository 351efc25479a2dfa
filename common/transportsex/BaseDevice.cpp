/*
 * Default device behaviour: an operation's outcome comes from the error and byte count kept in its
 * OVERLAPPED, and no descriptors are watched.
 */
#include "transportsex/BaseDevice.h"

namespace Transports {

int CBaseDevice::GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred) {
    if (overlapped == nullptr)
        return Failed;
    const DWORD error = overlapped->error.load();
    // The caller's count stays untouched while the operation is pending; a failed or timed-out one
    // still reports its bytes.
    if (transferred != nullptr && error != ERROR_IO_PENDING)
        *transferred = overlapped->transferred.load();
    return ResultOf(error);
}

void CBaseDevice::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& /*fds*/) {}

void CBaseDevice::OnDescriptorReady(const Platform::CEvent::WaitFd& /*fd*/) {}

int CBaseDevice::ResultOf(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS: return Done;
    case ERROR_IO_PENDING: return Pending;
    case ERROR_SEM_TIMEOUT: return TimedOut;
    default: return Failed;
    }
}

} // namespace Transports
