/*
 * Decides whether a datagram's sender belongs to a network of the interface it arrived on.
 * AddressesOf collects that interface's IPv4 addresses from the system, and Admits tests the
 * sender against them. Addresses and masks all stay in network byte order, so they can be compared
 * without conversion.
 */
#include "transportsex/LinkLocalNetwork.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace Transports {

namespace {

const std::uint32_t kLinkLocal = htonl(0xA9FE0000u);  // 169.254.0.0
const std::uint32_t kLinkLocalMask = htonl(0xFFFF0000u);

} // namespace

bool CLinkLocalNetwork::Admits(in_addr sender, const std::vector<InterfaceAddress>& interfaceAddresses) {
    const std::uint32_t from = sender.s_addr;
    for (const InterfaceAddress& a : interfaceAddresses) {
        const bool sameNetwork = a.netmask != 0 && (from & a.netmask) == (a.address & a.netmask);
        const bool linkLocal = (a.address & kLinkLocalMask) == kLinkLocal && (from & kLinkLocalMask) == kLinkLocal;
        if (sameNetwork && (linkLocal || a.loopback))
            return true;
    }
    return false;
}

std::vector<CLinkLocalNetwork::InterfaceAddress> CLinkLocalNetwork::AddressesOf(unsigned interfaceIndex) {
    std::vector<InterfaceAddress> found;
    ifaddrs* all = nullptr;
    // A failed query gives an empty list, with which Admits refuses every sender.
    if (interfaceIndex == 0 || ::getifaddrs(&all) != 0)
        return found;
    for (const ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_netmask == nullptr ||
            ::if_nametoindex(i->ifa_name) != interfaceIndex)
            continue;
        found.push_back({reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr,
                         reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr,
                         (i->ifa_flags & IFF_LOOPBACK) != 0});
    }
    ::freeifaddrs(all);
    return found;
}

} // namespace Transports
