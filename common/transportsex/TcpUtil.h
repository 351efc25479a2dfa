#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

#include <netinet/in.h>

namespace Transports {

class CTcpUtil {
public:
    // Resolves host (a name or a dotted IPv4 address) and port through the system's
    // resolver into the first IPv4 address it gives: 1, or 0 when resolution fails or
    // yields no IPv4 address. A null or empty host throws ArgumentNullException
    // "Argument Host is NULL or empty".
    static int LookupHost(const Base::String& host, DWORD port, sockaddr_in& address);
};

} // namespace Transports
