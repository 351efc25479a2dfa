#pragma once
// Drives a cable device by hand, as a channel's I/O thread does: operations wait on
// their events and on the device's descriptors, whose readiness runs the transfers'
// completions.
#include "transportsex/AsyncOperationData.h"
#include "transportsex/UsbCableDevice.h"

#include "ChannelTestSupport.h"

#include <vector>

namespace TransportsTest {

class CableDriver {
public:
    explicit CableDriver(Base::SmartPtr<Transports::CUsbCableDevice> device) : device_(device) {}

    // The outcome of a started operation once its event fired: the device's result
    // code, with the bytes it moved. Timed out (by the test's deadline) gives -1.
    int Finish(Transports::CAsyncOperationData& op, int started, DWORD& moved) {
        if (started == Transports::CBaseDevice::Done) {
            op.event->Wait(0);
            moved = op.transferred;
            return started;
        }
        if (started != Transports::CBaseDevice::Pending)
            return started;
        if (!WaitFor(op))
            return -1;
        return device_->GetAsyncResult(&op.overlapped, &moved);
    }

    // Starts a read of `length` bytes into op's buffer and finishes it.
    int Read(Transports::CAsyncOperationData& op, DWORD length, DWORD& moved) {
        op.EnsureCapacity(length);
        const int started = device_->ReadAsync(op.buffer, length, &op.transferred, &op.overlapped);
        return Finish(op, started, moved);
    }

    int Write(Transports::CAsyncOperationData& op, const std::vector<std::uint8_t>& bytes, DWORD& moved) {
        const int started = device_->WriteAsync(bytes.data(), static_cast<DWORD>(bytes.size()), &op.transferred,
                                                &op.overlapped);
        return Finish(op, started, moved);
    }

    // Reads until `length` bytes have arrived; false on any failure.
    bool ReadExactly(std::vector<std::uint8_t>& out, std::size_t length) {
        Transports::CAsyncOperationData op;
        out.clear();
        while (out.size() < length) {
            DWORD moved = 0;
            if (Read(op, static_cast<DWORD>(length - out.size()), moved) != Transports::CBaseDevice::Done || moved == 0)
                return false;
            out.insert(out.end(), op.buffer, op.buffer + moved);
        }
        return true;
    }

    // Runs the completions that are waiting now.
    void RunCompletions() {
        std::vector<Platform::CEvent::WaitFd> fds;
        device_->GetWaitDescriptors(fds);
        const DWORD result = Platform::CEvent::WaitAny({}, fds, 0);
        if (result < fds.size())
            device_->OnDescriptorReady(fds[result]);
    }

    // Runs the device's completions until op's event fires.
    bool WaitFor(Transports::CAsyncOperationData& op) {
        const auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<Platform::CEvent::WaitFd> fds;
            device_->GetWaitDescriptors(fds);
            Platform::CEvent* const events[] = {op.event.get()};
            const DWORD result = Platform::CEvent::WaitAny(events, fds, 50);
            if (result == WAIT_OBJECT_0)
                return true;
            if (result >= WAIT_OBJECT_0 + 1 && result < WAIT_OBJECT_0 + 1 + fds.size())
                device_->OnDescriptorReady(fds[result - WAIT_OBJECT_0 - 1]);
        }
        return false;
    }

private:
    Base::SmartPtr<Transports::CUsbCableDevice> device_;
};

} // namespace TransportsTest
