/*
 * Drives one USB cable through libusb on a device node that is already open. ClaimInterface has to
 * succeed first: it creates the context, wraps the descriptor and claims the interface, and until
 * then QueryPipes and SubmitBulk answer ERROR_INVALID_HANDLE. A submitted transfer stays in
 * inFlight_ until libusb calls OnTransferDone from within event handling, and the caller's
 * completion runs there. No lock guards inFlight_, so submitting, handling events and closing
 * belong on one thread. Close cancels what is still in flight, waits for it for a limited time and
 * then takes everything down in reverse order.
 */
#include "transportsex/LibUsbCableHandle.h"

#include "platform/LastError.h"
#include "transportsex/Overlapped.h"

#include <mutex>
#include <utility>

#include <libusb-1.0/libusb.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace Transports {

namespace {

// How long Close waits for cancelled transfers to come back, in 100 ms slices.
constexpr int DrainSlices = 50;

// The Win32 code for a libusb error (a failed call).
DWORD ErrorOfCall(int error) {
    switch (error) {
    case LIBUSB_SUCCESS: return ERROR_SUCCESS;
    case LIBUSB_ERROR_IO: return ERROR_IO_DEVICE;
    case LIBUSB_ERROR_INVALID_PARAM: return ERROR_INVALID_PARAMETER;
    case LIBUSB_ERROR_ACCESS: return ERROR_ACCESS_DENIED;
    case LIBUSB_ERROR_NO_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    case LIBUSB_ERROR_NOT_FOUND: return ERROR_NOT_FOUND;
    case LIBUSB_ERROR_BUSY: return ERROR_BUSY;
    case LIBUSB_ERROR_TIMEOUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_ERROR_INTERRUPTED: return ERROR_OPERATION_ABORTED;
    case LIBUSB_ERROR_NO_MEM: return ERROR_NOT_ENOUGH_MEMORY;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;  // pipe (stall), overflow, other
    }
}

// The Win32 code for the outcome of a finished transfer.
DWORD ErrorOfStatus(int status) {
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return ERROR_SUCCESS;
    case LIBUSB_TRANSFER_TIMED_OUT: return ERROR_SEM_TIMEOUT;
    case LIBUSB_TRANSFER_CANCELLED: return ERROR_OPERATION_ABORTED;
    case LIBUSB_TRANSFER_NO_DEVICE: return ERROR_DEVICE_NOT_CONNECTED;
    default: return ERROR_GEN_FAILURE;  // error, stall, overflow
    }
}

// Devices are found through udev, never by libusb's own scan (which would also start
// a hot-plug thread the program does not need).
void SkipDeviceDiscovery() {
    // The null context makes this a default for contexts created later, so it has to run before
    // the first libusb_init. The once flag covers handles that are claimed on different threads.
    static std::once_flag once;
    std::call_once(once, [] { libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY); });
}

} // namespace

// Travels as the transfer's user_data, so that the static callback can find the handle and the
// completion. OnTransferDone deletes it, or SubmitBulk itself when the submission fails.
struct CLibUsbCableHandle::Transfer {
    CLibUsbCableHandle* owner;
    Completion completion;
};

CLibUsbCableHandle::CLibUsbCableHandle(int fd) : fd_(fd) {}

CLibUsbCableHandle::~CLibUsbCableHandle() { Close(); }

DWORD CLibUsbCableHandle::ClaimInterface() {
    if (fd_ < 0)
        return ERROR_INVALID_HANDLE;
    // Context and device are each created only when still null, so a call after a failed claim
    // resumes at the step that is missing.
    if (context_ == nullptr) {
        SkipDeviceDiscovery();
        if (const int r = libusb_init(&context_); r != LIBUSB_SUCCESS) {
            context_ = nullptr;
            return ErrorOfCall(r);
        }
    }
    if (device_ == nullptr) {
        if (const int r = libusb_wrap_sys_device(context_, static_cast<intptr_t>(fd_), &device_); r != LIBUSB_SUCCESS) {
            device_ = nullptr;
            return ErrorOfCall(r);
        }
        // Has to be set before the claim below, because libusb detaches the kernel driver inside
        // libusb_claim_interface. The result is ignored: without this support the claim is still
        // tried and gives its own error.
        libusb_set_auto_detach_kernel_driver(device_, 1);
    }
    libusb_config_descriptor* config = nullptr;
    if (const int r = libusb_get_active_config_descriptor(libusb_get_device(device_), &config); r != LIBUSB_SUCCESS)
        return ErrorOfCall(r);
    // Takes the first interface of the active configuration. The number is copied out because the
    // descriptor is freed next; -1 cannot clash with a real number, which is an unsigned byte.
    const int number = config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0
                           ? config->interface[0].altsetting[0].bInterfaceNumber
                           : -1;
    libusb_free_config_descriptor(config);
    if (number < 0)
        return ERROR_NOT_FOUND;
    if (const int r = libusb_claim_interface(device_, number); r != LIBUSB_SUCCESS)
        return ErrorOfCall(r);
    interfaceNumber_ = number;

    // Rebuilt and not appended to, so a repeated claim does not list a descriptor twice. The flag
    // is true for a descriptor that is waited on for writing. Where libusb returns no array, the
    // list stays empty.
    pollFds_.clear();
    if (const libusb_pollfd** fds = libusb_get_pollfds(context_)) {
        for (const libusb_pollfd** p = fds; *p != nullptr; ++p)
            pollFds_.push_back({(*p)->fd, ((*p)->events & POLLOUT) != 0});
        libusb_free_pollfds(fds);
    }
    return ERROR_SUCCESS;
}

DWORD CLibUsbCableHandle::QueryPipes(std::uint8_t alternate, std::vector<UsbPipeInformation>& pipes) {
    pipes.clear();
    if (device_ == nullptr || interfaceNumber_ < 0)
        return ERROR_INVALID_HANDLE;
    libusb_config_descriptor* config = nullptr;
    if (const int r = libusb_get_active_config_descriptor(libusb_get_device(device_), &config); r != LIBUSB_SUCCESS)
        return ErrorOfCall(r);
    // Stays the answer unless a setting matches both the claimed interface and the alternate
    // number. A matching setting without endpoints gives success and an empty list.
    DWORD result = ERROR_NOT_FOUND;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        for (int a = 0; a < interface.num_altsetting; ++a) {
            const libusb_interface_descriptor& setting = interface.altsetting[a];
            if (setting.bInterfaceNumber != interfaceNumber_ || setting.bAlternateSetting != alternate)
                continue;
            for (int e = 0; e < setting.bNumEndpoints; ++e) {
                const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                UsbPipeInformation pipe;
                // The low two bits hold the USB transfer type, for example 2 for bulk; the higher
                // bits have other uses and are masked off. UsbPipeType has to number its values
                // the same way for the cast to hold.
                pipe.pipeType = static_cast<UsbPipeType>(endpoint.bmAttributes & 0x03);
                pipe.pipeId = endpoint.bEndpointAddress;
                pipe.maximumPacketSize = endpoint.wMaxPacketSize;
                pipe.interval = endpoint.bInterval;
                pipes.push_back(pipe);
            }
            result = ERROR_SUCCESS;
        }
    }
    libusb_free_config_descriptor(config);
    return result;
}

// Success means only that the transfer is under way; its outcome comes later through the
// completion. The buffer is not copied, so it has to stay valid until then. When an error is
// returned, the completion is not called. A timeout of 0 means no time limit to libusb.
DWORD CLibUsbCableHandle::SubmitBulk(std::uint8_t pipe, std::uint8_t* buffer, DWORD length, DWORD timeoutMs,
                                     Completion completion) {
    if (device_ == nullptr || interfaceNumber_ < 0)
        return ERROR_INVALID_HANDLE;
    // libusb takes the length as a signed int, so a value above 2147483647 would turn negative in
    // the cast below.
    if (length > 0x7FFFFFFFu)
        return ERROR_INVALID_PARAMETER;
    libusb_transfer* transfer = libusb_alloc_transfer(0);
    if (transfer == nullptr)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* record = new Transfer{this, std::move(completion)};
    libusb_fill_bulk_transfer(transfer, device_, pipe, buffer, static_cast<int>(length), &OnTransferDone, record,
                              timeoutMs);
    // Bit 7 of the endpoint address gives the direction: 0x81 is an IN pipe and skips the flag,
    // 0x02 is an OUT pipe and gets it.
    if ((pipe & LIBUSB_ENDPOINT_IN) == 0)
        transfer->flags |= LIBUSB_TRANSFER_ADD_ZERO_PACKET;
    // libusb does not call back for a transfer it refused, so the record and the transfer have to
    // be freed here.
    if (const int r = libusb_submit_transfer(transfer); r != LIBUSB_SUCCESS) {
        delete record;
        libusb_free_transfer(transfer);
        return ErrorOfCall(r);
    }
    // Adding it after the submission relies on the single thread: events handled elsewhere could
    // run the callback, and its erase, before this insert.
    inFlight_.insert(transfer);
    return ERROR_SUCCESS;
}

// Runs inside libusb_handle_events*, on the thread that handles this context's events.
void CLibUsbCableHandle::OnTransferDone(libusb_transfer* transfer) {
    auto* record = static_cast<Transfer*>(transfer->user_data);
    record->owner->inFlight_.erase(transfer);
    const DWORD error = ErrorOfStatus(transfer->status);
    const DWORD moved = transfer->actual_length > 0 ? static_cast<DWORD>(transfer->actual_length) : 0;
    // The outcome, the count and the completion are taken out before the record and the transfer
    // are freed. The completion runs last, touching neither, so it can submit the next transfer. A
    // timed-out or cancelled transfer may still have moved bytes, which is why the count is passed
    // on with an error too.
    Completion completion = std::move(record->completion);
    delete record;
    libusb_free_transfer(transfer);
    if (completion)
        completion(error, moved);
}

void CLibUsbCableHandle::GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds) {
    if (device_ != nullptr)
        fds.insert(fds.end(), pollFds_.begin(), pollFds_.end());
}

void CLibUsbCableHandle::HandleEvents() {
    if (context_ == nullptr)
        return;
    // With a zero timeout only what is ready gets handled and the call does not block. The waiting
    // is done beforehand, on the descriptors from GetWaitDescriptors.
    timeval zero{0, 0};
    libusb_handle_events_timeout_completed(context_, &zero, nullptr);
}

bool CLibUsbCableHandle::DrainCancelled() {
    // Each pass waits 100 ms at most, so 50 passes limit the whole wait to about 5 seconds. It
    // ends early as soon as the last callback has emptied the set.
    for (int slice = 0; slice < DrainSlices && !inFlight_.empty(); ++slice) {
        timeval wait{0, 100000};
        libusb_handle_events_timeout_completed(context_, &wait, nullptr);
    }
    return inFlight_.empty();
}

// Can be called again, as the destructor does: each member is reset once released, so a second
// call finds nothing to do.
void CLibUsbCableHandle::Close() {
    bool drained = true;
    if (!inFlight_.empty()) {
        // Cancelling is only a request. The set does not change during this loop; entries leave it
        // when their callbacks run in the drain, normally with ERROR_OPERATION_ABORTED.
        for (libusb_transfer* transfer : inFlight_) libusb_cancel_transfer(transfer);
        drained = DrainCancelled();
    }
    if (!drained) {
        // Transfers the kernel never gave back: their records stay, and so do the
        // context and the device, because freeing them under a live transfer is worse
        // than keeping them. No completion can run any more, as nothing handles this
        // context's events again.
        for (libusb_transfer* transfer : inFlight_) static_cast<Transfer*>(transfer->user_data)->completion = nullptr;
        inFlight_.clear();
        // With both pointers null the release, close and exit steps below are skipped, and only
        // the device node is still closed.
        device_ = nullptr;
        context_ = nullptr;
    }
    if (device_ != nullptr) {
        if (interfaceNumber_ >= 0)
            libusb_release_interface(device_, interfaceNumber_);
        libusb_close(device_);
        device_ = nullptr;
    }
    interfaceNumber_ = -1;
    pollFds_.clear();
    if (context_ != nullptr) {
        libusb_exit(context_);
        context_ = nullptr;
    }
    // libusb_close leaves a descriptor passed to libusb_wrap_sys_device open, so it is closed
    // here, after the libusb objects that used it.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace Transports
