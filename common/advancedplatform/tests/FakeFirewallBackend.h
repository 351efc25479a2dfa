/*
 * Reading hands out copies and writing stores copies, so editing a rule object changes nothing in
 * the list until it goes through AddRule or UpdateRule. Tests fill the list with Put, switch
 * failures on with the two flags, then look at the list and the counters directly.
 */
#pragma once
// A firewall in memory, for the tests: rules kept in order, and every change counted.
#include "advancedplatform/FirewallBackend.h"

#include <vector>

namespace AdvancedPlatformTest {

class FakeFirewallBackend : public AdvancedPlatform::CFirewallBackend {
public:
    bool GetRules(std::vector<Base::SmartPtr<AdvancedPlatform::CFirewallRuleRecord>>& out) override {
        out.clear();
        if (unreadable)
            return false;
        for (const auto& rule : rules) {
            Base::SmartPtr<AdvancedPlatform::CFirewallRuleRecord> copy = new AdvancedPlatform::CFirewallRuleRecord(*rule);
            out.push_back(copy);
        }
        return true;
    }
    bool AddRule(AdvancedPlatform::CFirewallRuleRecord& rule) override {
        // Counted before the refusal, so refused attempts show up too.
        ++adds;
        if (refuse)
            return false;
        // The id is the list's size before the rule goes in: after two rules the next is "rule-2".
        // Ids stay unique because nothing here removes a rule.
        rule.id = Base::String::Format(u"rule-%d", static_cast<int>(rules.size()));
        rules.push_back(new AdvancedPlatform::CFirewallRuleRecord(rule));
        return true;
    }
    bool UpdateRule(const AdvancedPlatform::CFirewallRuleRecord& rule) override {
        ++updates;
        // Matched by id, so a rule can be renamed.
        for (auto& kept : rules)
            if (kept->id == rule.id) {
                kept = new AdvancedPlatform::CFirewallRuleRecord(rule);
                return !refuse;
            }
        return false;
    }

    // A rule that is there already.
    void Put(const char16_t* name) {
        Base::SmartPtr<AdvancedPlatform::CFirewallRuleRecord> rule = new AdvancedPlatform::CFirewallRuleRecord();
        rule->name = name;
        rule->id = Base::String::Format(u"rule-%d", static_cast<int>(rules.size()));
        rules.push_back(rule);
    }

    std::vector<Base::SmartPtr<AdvancedPlatform::CFirewallRuleRecord>> rules;
    int adds = 0;
    int updates = 0;
    bool refuse = false;
    bool unreadable = false;
};

} // namespace AdvancedPlatformTest
