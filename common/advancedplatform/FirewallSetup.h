#pragma once
#include "advancedplatform/WindowsFirewall.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

namespace AdvancedPlatform {

// The program's one firewall rule: it lets the peer's discovery datagrams and TCP
// connections in from the link-local network, and nothing else.
class CFirewallSetup {
public:
    enum Result {
        RuleFailed = 0,     // the firewall refused, or the rule could not be made
        RuleEnsured = 1,    // the rule was added, or found and rewritten
        NoFirewall = 2,     // no firewall is managed here, so nothing needs opening
    };

    // Finds the rule named "Quolvex" or makes it, sets its description, an empty group,
    // the program (applicationName), "169.254.0.0/16" as local and remote addresses and
    // the two ports, enables it and writes it to the firewall; a rule that existed is
    // only rewritten, never added twice. Logs when there is no firewall to manage.
    static Result EnsureFirewallRule(Base::SmartPtr<CWindowsFirewall> firewall, const Base::String& applicationName,
                                     DWORD tcpPort, DWORD udpPort);
};

} // namespace AdvancedPlatform
