#pragma once
#include "advancedplatform/FirewallBackend.h"
#include "advancedplatform/FirewallRule.h"
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"

namespace AdvancedPlatform {

// The computer's firewall, as far as the program manages it: its rules, found by name,
// and new ones added. Without a managed firewall (no policy) every query answers null
// and every change 0.
class CWindowsFirewall : public virtual Base::Object {
public:
    // The system's firewall: firewalld where it runs, else none.
    CWindowsFirewall();
    // Over `policy` (null: none).
    explicit CWindowsFirewall(Base::SmartPtr<CFirewallBackend> policy);

    bool HasPolicy() const { return !policy.IsNull(); }

    // The rules in the firewall's order; null without a policy or when they cannot be read.
    Base::SmartPtr<Base::List<Base::SmartPtr<CFirewallRule>>> GetRules();
    // The first rule whose name is exactly `name` (letter case counts), or null. A null
    // or empty name throws ArgumentNullException "Argument name is NULL or empty".
    Base::SmartPtr<CFirewallRule> FindRule(Base::String name);
    // Adds a new rule: 1, or 0 without a policy or when the firewall refuses it. A null
    // rule throws ArgumentNullException "Argument rule is NULL".
    int AddRule(Base::SmartPtr<CFirewallRule> rule);
    // Writes the properties of a rule read from the firewall back into it: 1, or 0.
    // A null rule throws ArgumentNullException "Argument rule is NULL".
    int UpdateRule(Base::SmartPtr<CFirewallRule> rule);

private:
    Base::SmartPtr<CFirewallBackend> policy;
};

} // namespace AdvancedPlatform
