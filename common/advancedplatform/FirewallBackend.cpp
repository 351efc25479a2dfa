/*
 * Picks the firewall for this computer: a firewalld backend if that reports running, otherwise
 * null.
 */
#include "advancedplatform/FirewallBackend.h"

#include "advancedplatform/FirewalldBackend.h"

namespace AdvancedPlatform {

Base::SmartPtr<CFirewallBackend> CFirewallBackend::System() {
    Base::SmartPtr<CFirewalldBackend> firewalld = new CFirewalldBackend();
    return firewalld->IsRunning() ? firewalld.get() : nullptr;
}

} // namespace AdvancedPlatform
