#pragma once
#include "advancedplatform/FirewallRuleRecord.h"
#include "base/Object.h"
#include "base/SmartPtr.h"

#include <vector>

namespace AdvancedPlatform {

// The firewall that rules are read from and written to: firewalld where it runs, a
// fake one in tests.
class CFirewallBackend : public virtual Base::Object {
public:
    // firewalld when it runs on this computer; null when no firewall is managed here
    // (then there is nothing to open).
    static Base::SmartPtr<CFirewallBackend> System();

    // The firewall's rules in its own order, each with its id and name; false when they
    // cannot be read.
    virtual bool GetRules(std::vector<Base::SmartPtr<CFirewallRuleRecord>>& rules) = 0;
    // Adds a rule (and sets its id); false when the firewall refused it.
    virtual bool AddRule(CFirewallRuleRecord& rule) = 0;
    // Writes every property of a rule that is in the firewall (found by its id).
    virtual bool UpdateRule(const CFirewallRuleRecord& rule) = 0;
};

} // namespace AdvancedPlatform
