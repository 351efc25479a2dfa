/*
 * Finds the first USB device node that udev has tagged with the cable property and opens it as a
 * cable handle. OpenFirstCable gets the path from FindFirstCableNode and reports the outcome
 * through lastError. When no node turns up, it also checks the rule folders, because without the
 * rule a plugged-in cable would not be tagged.
 */
#include "transportsex/LibUsbBackend.h"

#include "base/CLog.h"
#include "platform/LastError.h"
#include "transportsex/LibUsbCableHandle.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

namespace Transports {

namespace {

// One deleter with an overload per udev type lets UdevPtr release each object on every return
// path.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <class T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

} // namespace

CLibUsbBackend::CLibUsbBackend(std::vector<std::string> ruleFolders) : ruleFolders_(std::move(ruleFolders)) {}

std::vector<std::string> CLibUsbBackend::DefaultRuleFolders() {
    return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
            "/lib/udev/rules.d"};
}

bool CLibUsbBackend::IsCableRuleInstalled() const {
    for (const auto& folder : ruleFolders_)
        if (::access((folder + "/" + CableRuleFileName).c_str(), R_OK) == 0)
            return true;
    return false;
}

Base::SmartPtr<CUsbCableHandle> CLibUsbBackend::OpenFirstCable(DWORD& lastError) {
    lastError = ERROR_SUCCESS;
    const std::string node = FindFirstCableNode();
    if (node.empty()) {
        // A udev failure also yields an empty path, so it is reported like an absent cable.
        lastError = ERROR_NO_MORE_ITEMS;
        // The exchange runs only when the rule is missing, so the first such attempt logs and
        // later ones stay quiet.
        if (!IsCableRuleInstalled() && !ruleMissingLogged_.exchange(true))
            Base::CLog::Instance().Write(1, u"No bridge cable found: the cable rule %S is not installed in udev's "
                                            u"rules folders",
                                         CableRuleFileName);
        return nullptr;
    }
    int fd;
    do {
        // A signal can interrupt the open, which is then retried; O_CLOEXEC keeps the descriptor
        // out of programs started by exec.
        fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        lastError = Platform::Win32ErrorFromErrno(errno);
        return nullptr;
    }
    return new CLibUsbCableHandle(fd);
}

// Whole devices only (the rule marks usb_device nodes, not their interfaces); udev
// lists them sorted by their place on the buses, so "first" is stable from one
// attempt to the next.
std::string CLibUsbBackend::FindFirstCableNode() {
    UdevPtr<udev> context(udev_new());
    if (!context)
        return {};
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
        udev_enumerate_add_match_property(enumerate.get(), CableProperty, "1") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
        return {};
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        UdevPtr<udev_device> device(udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        // The device may have been unplugged since the scan, so a failed lookup moves on to the
        // next entry.
        if (!device)
            continue;
        const char* type = udev_device_get_devtype(device.get());
        const char* node = udev_device_get_devnode(device.get());
        // The node string belongs to the device; returning it copies it into a std::string before
        // the device is released.
        if (type != nullptr && std::strcmp(type, "usb_device") == 0 && node != nullptr)
            return node;
    }
    return {};
}

} // namespace Transports
