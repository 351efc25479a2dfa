#pragma once
#include "base/Object.h"
#include "base/String.h"

namespace AdvancedPlatform {

// One rule as a firewall keeps it. Addresses are IPv4 networks ("169.254.0.0/16"),
// separated by commas; ports are "number/protocol" items ("6547/tcp,6548/udp").
class CFirewallRuleRecord : public virtual Base::Object {
public:
    Base::String id;  // the firewall's own key of the rule; empty while not in a firewall
    Base::String name;
    Base::String description;
    Base::String grouping;
    Base::String applicationName;
    Base::String localAddresses;
    Base::String remoteAddresses;
    Base::String localPorts;
    int enabled = 0;
};

} // namespace AdvancedPlatform
