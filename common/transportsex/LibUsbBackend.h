#pragma once
#include "transportsex/UsbBackend.h"

#include <atomic>
#include <string>
#include <vector>

namespace Transports {

// The system's bridge cables. udev finds them: the cable rule shipped with the program
// (packaging/udev) marks every bridge cable it knows by vendor and product id with the
// property below and lets the desktop user open it, so a new cable model needs a line
// in the rule and nothing here. libusb then drives the opened device node.
//
// Where there is no USB at all, or no marked cable, nothing is found and the channel
// simply keeps looking. Only when the cable rule itself is missing (so that no cable
// can ever be marked) is that said in the log, once.
class CLibUsbBackend : public CUsbBackend {
public:
    // The udev property that marks a bridge cable, with the value "1".
    static constexpr const char* CableProperty = "QUOLVEX_BRIDGE_CABLE";
    // The cable rule's file name, as installed into a udev rules folder.
    static constexpr const char* CableRuleFileName = "70-quolvex-cable.rules";

    // ruleFolders: where udev reads rules from (DefaultRuleFolders; others for tests).
    explicit CLibUsbBackend(std::vector<std::string> ruleFolders = DefaultRuleFolders());

    Base::SmartPtr<CUsbCableHandle> OpenFirstCable(DWORD& lastError) override;

    // udev's rules folders: /etc, /run, /usr/local/lib, /usr/lib and /lib.
    static std::vector<std::string> DefaultRuleFolders();
    // Whether the cable rule lies in one of the rules folders: the cable's "driver" on
    // this system.
    bool IsCableRuleInstalled() const;

private:
    // The device node of the first marked cable in udev's order, or empty.
    static std::string FindFirstCableNode();

    const std::vector<std::string> ruleFolders_;
    std::atomic<bool> ruleMissingLogged_{false};
};

} // namespace Transports
