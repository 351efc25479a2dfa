/*
 * Wraps a rule record and checks values before storing them in it. The setters change only that
 * record in memory; writing it to a firewall is a separate step. CreateNewRule starts from a fresh
 * record and names it through set_Name, while the constructor takes an existing record, which must
 * not be null.
 */
#include "advancedplatform/FirewallRule.h"

#include "base/Exception.h"

namespace AdvancedPlatform {

namespace {

// Only null throws; an empty string passes, so a caller can clear a property, as the firewall
// set-up does with the group.
void CheckValue(const Base::String& val) {
    if (val.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL");
}

} // namespace

CFirewallRule::CFirewallRule(Base::SmartPtr<CFirewallRuleRecord> fwRule) {
    if (fwRule.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument fwRule is NULL");
    rule = fwRule;
}

Base::SmartPtr<CFirewallRule> CFirewallRule::CreateNewRule(Base::String name) {
    if (name.IsNullOrEmpty())
        Base::Throw<Base::ArgumentNullException>(u"Argument name is NULL or empty");
    Base::SmartPtr<CFirewallRule> created = new CFirewallRule(new CFirewallRuleRecord());
    created->set_Name(name);
    return created;
}

void CFirewallRule::set_Name(Base::String val) {
    if (val.IsNullOrEmpty())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL or empty");
    rule->name = val;
}

void CFirewallRule::set_Description(Base::String val) {
    CheckValue(val);
    rule->description = val;
}

void CFirewallRule::set_Group(Base::String val) {
    CheckValue(val);
    rule->grouping = val;
}

void CFirewallRule::set_ApplicationName(Base::String val) {
    CheckValue(val);
    rule->applicationName = val;
}

void CFirewallRule::set_LocalAddresses(Base::String val) {
    CheckValue(val);
    rule->localAddresses = val;
}

void CFirewallRule::set_RemoteAddresses(Base::String val) {
    CheckValue(val);
    rule->remoteAddresses = val;
}

void CFirewallRule::set_LocalPorts(Base::String val) {
    CheckValue(val);
    rule->localPorts = val;
}

// Stores any nonzero value as 1, so after set_Enabled(5) get_Enabled returns 1.
void CFirewallRule::set_Enabled(int enabled) { rule->enabled = enabled ? 1 : 0; }

} // namespace AdvancedPlatform
