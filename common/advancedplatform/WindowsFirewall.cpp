/*
 * Wraps a backend that deals in plain records: reading turns its records into rule objects, and
 * writing passes it the record inside the caller's rule. The backend pointer is the sole state and
 * may be null, so it is tested before use. Nothing is cached, so a lookup by name reads the whole
 * list again.
 */
#include "advancedplatform/WindowsFirewall.h"

#include "base/Exception.h"

#include <vector>

namespace AdvancedPlatform {

namespace {

void CheckRule(const Base::SmartPtr<CFirewallRule>& rule) {
    if (rule.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument rule is NULL");
}

} // namespace

CWindowsFirewall::CWindowsFirewall() : CWindowsFirewall(CFirewallBackend::System()) {}

CWindowsFirewall::CWindowsFirewall(Base::SmartPtr<CFirewallBackend> p) : policy(p) {}

Base::SmartPtr<Base::List<Base::SmartPtr<CFirewallRule>>> CWindowsFirewall::GetRules() {
    std::vector<Base::SmartPtr<CFirewallRuleRecord>> records;
    if (policy.IsNull() || !policy->GetRules(records))
        return nullptr;
    Base::SmartPtr<Base::List<Base::SmartPtr<CFirewallRule>>> rules = new Base::List<Base::SmartPtr<CFirewallRule>>();
    for (const Base::SmartPtr<CFirewallRuleRecord>& record : records)
        if (record)
            rules->Add(new CFirewallRule(record));
    return rules;
}

Base::SmartPtr<CFirewallRule> CWindowsFirewall::FindRule(Base::String name) {
    if (name.IsNullOrEmpty())
        Base::Throw<Base::ArgumentNullException>(u"Argument name is NULL or empty");
    Base::SmartPtr<Base::List<Base::SmartPtr<CFirewallRule>>> rules = GetRules();
    // An unreadable firewall gives the same null as a name that is not there.
    if (rules.IsNull())
        return nullptr;
    for (const Base::SmartPtr<CFirewallRule>& rule : rules)
        if (rule->get_Name() == name)
            return rule;
    return nullptr;
}

int CWindowsFirewall::AddRule(Base::SmartPtr<CFirewallRule> rule) {
    CheckRule(rule);
    // The record goes in by reference, so an id the backend sets stays in it for a later
    // UpdateRule.
    return policy && policy->AddRule(rule->GetRecord()) ? 1 : 0;
}

int CWindowsFirewall::UpdateRule(Base::SmartPtr<CFirewallRule> rule) {
    CheckRule(rule);
    return policy && policy->UpdateRule(rule->GetRecord()) ? 1 : 0;
}

} // namespace AdvancedPlatform
