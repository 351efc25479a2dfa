#pragma once
#include "advancedplatform/FirewallRuleRecord.h"
#include "base/SmartPtr.h"
#include "base/String.h"

namespace AdvancedPlatform {

// One firewall rule: a new one (CreateNewRule), not yet in any firewall, or one read
// from a firewall (CWindowsFirewall::GetRules). Its setters change the rule object; a
// new rule goes into the firewall with CWindowsFirewall::AddRule, the changes of a rule
// read from it with CWindowsFirewall::UpdateRule, so that a whole set-up is one change
// of the firewall.
class CFirewallRule : public virtual Base::Object {
public:
    // A null record throws ArgumentNullException "Argument fwRule is NULL".
    explicit CFirewallRule(Base::SmartPtr<CFirewallRuleRecord> fwRule);

    // A new rule named `name`. A null or empty name throws ArgumentNullException
    // "Argument name is NULL or empty".
    static Base::SmartPtr<CFirewallRule> CreateNewRule(Base::String name);

    // A null or empty value throws ArgumentNullException "Argument val is NULL or empty".
    void set_Name(Base::String val);
    // A null value throws ArgumentNullException "Argument val is NULL"; empty is kept.
    void set_Description(Base::String val);
    void set_Group(Base::String val);
    void set_ApplicationName(Base::String val);
    // IPv4 networks, comma-separated ("169.254.0.0/16").
    void set_LocalAddresses(Base::String val);
    void set_RemoteAddresses(Base::String val);
    // The ports the rule opens on this computer, "number/tcp" or "number/udp" items,
    // comma-separated: a firewall without programs in its rules opens ports.
    void set_LocalPorts(Base::String val);
    void set_Enabled(int enabled);

    Base::String get_Name() const { return rule->name; }
    Base::String get_Description() const { return rule->description; }
    Base::String get_Group() const { return rule->grouping; }
    Base::String get_ApplicationName() const { return rule->applicationName; }
    Base::String get_LocalAddresses() const { return rule->localAddresses; }
    Base::String get_RemoteAddresses() const { return rule->remoteAddresses; }
    Base::String get_LocalPorts() const { return rule->localPorts; }
    int get_Enabled() const { return rule->enabled; }

    // The record the firewall reads and writes.
    CFirewallRuleRecord& GetRecord() { return *rule; }

private:
    Base::SmartPtr<CFirewallRuleRecord> rule;
};

} // namespace AdvancedPlatform
