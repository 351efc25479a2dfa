#pragma once
#include "advancedplatform/FirewallBackend.h"

#include <string>

namespace AdvancedPlatform {

// firewalld, through its firewall-cmd program (run without a shell). A rule is a
// firewalld policy from any zone to this host: its short name is the rule's name, its
// description the rule's, and it holds one accepting rich rule per local port (each
// for the rule's remote addresses as sources and local addresses as destinations)
// while the rule is enabled. firewalld knows no grouping and no program a rule is for,
// so those stay with the rule object. Every change of the rich rules goes to the
// permanent configuration and to the runtime alike, never through a reload (which
// would drop other programs' runtime rules); see RuntimeTargets. Addresses and ports that are not plain IPv4 networks and
// "number/tcp" or "number/udp" items are refused before anything runs.
class CFirewalldBackend : public CFirewallBackend {
public:
    explicit CFirewalldBackend(std::string program = "firewall-cmd");

    // Whether firewalld answers that it runs.
    bool IsRunning();

    bool GetRules(std::vector<Base::SmartPtr<CFirewallRuleRecord>>& rules) override;
    bool AddRule(CFirewallRuleRecord& rule) override;
    bool UpdateRule(const CFirewallRuleRecord& rule) override;

    // The policy name firewalld gets for a rule name: lower-case letters, digits, '-'
    // and '_', at most 17 characters.
    static std::string PolicyId(const Base::String& name);

private:
    bool Run(const std::vector<std::string>& args, std::string* output = nullptr);
    // The rich rules the rule's addresses and ports make; false when one is malformed.
    static bool RichRules(const CFirewallRuleRecord& rule, std::vector<std::string>& rules);
    bool WriteProperties(const std::string& id, const CFirewallRuleRecord& rule, const std::vector<std::string>& oldRules,
                         const std::vector<std::string>& richRules);
    bool RuntimeTargets(const std::string& id, std::vector<std::string>& targets);
    bool ReplaceRichRules(const std::vector<std::string>& scope, const std::vector<std::string>& oldRules,
                          const std::vector<std::string>& newRules);

    const std::string program_;
};

} // namespace AdvancedPlatform
