// A discovery datagram and the interface it arrived on: the parse accepts exactly the
// 8-byte form, and the admission of the sender is a pure function of the addresses.
// Input: the datagram's length (1 byte), the datagram, the sender (4 bytes), then the
// interface's addresses (address, mask, loopback flag: 9 bytes each).
#include "transportsex/BroadcastTcpChannel.h"
#include "transportsex/LinkLocalNetwork.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Transports;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t length = data[0] <= size - 1 ? data[0] : size - 1;
    std::vector<std::uint8_t> datagram(data + 1, data + 1 + length);  // exactly its bytes, for ASan
    std::uint32_t id = 0;
    const bool parsed = CBroadcastTcpChannel::ParseDatagram(datagram.data(), datagram.size(), id);
    if (parsed != (length == CBroadcastTcpChannel::DatagramSize && datagram[0] == 0x67 && datagram[1] == 0x54 &&
                   datagram[2] == 0x13 && datagram[3] == 0x00))
        std::abort();
    std::size_t at = 1 + length;
    if (size - at < 4)
        return 0;
    in_addr sender{};
    std::memcpy(&sender.s_addr, data + at, 4);
    at += 4;
    std::vector<CLinkLocalNetwork::InterfaceAddress> addresses;
    for (; size - at >= 9; at += 9) {
        CLinkLocalNetwork::InterfaceAddress a{};
        std::memcpy(&a.address, data + at, 4);
        std::memcpy(&a.netmask, data + at + 4, 4);
        a.loopback = (data[at + 8] & 1) != 0;
        addresses.push_back(a);
    }
    CLinkLocalNetwork::Admits(sender, addresses);
    return 0;
}
