#pragma once
#include <cstdint>
#include <vector>

#include <netinet/in.h>

namespace Transports {

// Which discovery datagrams count: only those whose sender lies on the link-local
// network (169.254.0.0/16) that the interface they arrived on is attached to, or on the
// loopback interface's own network (two copies on one machine). A datagram from any
// other network, or one that claims a link-local sender on an interface without that
// network, decides nothing. Anyone on the same link can still offer itself: the link is
// meant for two PCs joined directly.
class CLinkLocalNetwork {
public:
    // One IPv4 address of an interface, in network byte order.
    struct InterfaceAddress {
        std::uint32_t address;
        std::uint32_t netmask;
        bool loopback;
    };

    CLinkLocalNetwork() = delete;

    // Whether `sender` is admitted on an interface with these addresses.
    static bool Admits(in_addr sender, const std::vector<InterfaceAddress>& interfaceAddresses);
    // The IPv4 addresses of the interface with this index (none for 0 or an unknown one).
    static std::vector<InterfaceAddress> AddressesOf(unsigned interfaceIndex);
};

} // namespace Transports
