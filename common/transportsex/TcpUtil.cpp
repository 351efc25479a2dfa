/*
 * Turns a host and port into an IPv4 socket address through getaddrinfo, blocking the caller while
 * the resolver works.
 */
#include "transportsex/TcpUtil.h"

#include "base/Exception.h"

#include <cstring>
#include <string>

#include <netdb.h>
#include <sys/socket.h>

namespace Transports {

int CTcpUtil::LookupHost(const Base::String& host, DWORD port, sockaddr_in& address) {
    if (host.IsNullOrEmpty())
        Base::Throw<Base::ArgumentNullException>(u"Argument Host is NULL or empty");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    // Passed as the service, the port comes back inside each result's address, already in network
    // byte order.
    const std::string service = std::to_string(static_cast<int>(port));
    if (::getaddrinfo(host.ToUtf8().c_str(), service.c_str(), &hints, &results) != 0)
        return 0;
    int found = 0;
    for (const addrinfo* at = results; at != nullptr; at = at->ai_next) {
        // AF_UNSPEC lets IPv6 results in, so they are skipped here; without an IPv4 one, address
        // stays untouched.
        if (at->ai_family == AF_INET && at->ai_addrlen >= sizeof address) {
            std::memcpy(&address, at->ai_addr, sizeof address);
            found = 1;
            break;
        }
    }
    ::freeaddrinfo(results);
    return found;
}

} // namespace Transports
