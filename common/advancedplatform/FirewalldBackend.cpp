#include "advancedplatform/FirewalldBackend.h"

#include "advancedplatform/CommandRunner.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <utility>

namespace AdvancedPlatform {

namespace {

constexpr std::size_t MaxPolicyId = 17;

std::vector<std::string> Split(const std::string& text, const char* separators) {
    std::vector<std::string> items;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(separators, at)) != std::string::npos) {
        const std::size_t end = text.find_first_of(separators, at);
        items.push_back(text.substr(at, end - at));
        at = end;
    }
    return items;
}

std::vector<std::string> Lines(const std::string& text) { return Split(text, "\r\n"); }

bool Contains(const std::vector<std::string>& items, const std::string& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

bool IsNetwork(const std::string& text) {
    static const std::regex shape(R"((\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(/(\d{1,2}))?)");
    std::smatch m;
    if (!std::regex_match(text, m, shape))
        return false;
    for (int i = 1; i <= 4; ++i)
        if (std::stoi(m[i].str()) > 255)
            return false;
    return !m[6].matched || std::stoi(m[6].str()) <= 32;
}

struct Port {
    std::string number;
    std::string protocol;
};

bool ParsePort(const std::string& text, Port& port) {
    static const std::regex shape(R"((\d{1,5})/(tcp|udp))");
    std::smatch m;
    if (!std::regex_match(text, m, shape) || std::stoi(m[1].str()) == 0 || std::stoi(m[1].str()) > 65535)
        return false;
    port = Port{m[1].str(), m[2].str()};
    return true;
}

// The networks of an address list; one empty entry (no restriction) for an empty list.
bool Networks(const Base::String& list, std::vector<std::string>& networks) {
    networks = Split(list.IsNull() ? std::string() : list.ToUtf8(), ", ");
    for (const std::string& n : networks)
        if (!IsNetwork(n))
            return false;
    if (networks.empty())
        networks.push_back(std::string());
    return true;
}

} // namespace

CFirewalldBackend::CFirewalldBackend(std::string program) : program_(std::move(program)) {}

bool CFirewalldBackend::Run(const std::vector<std::string>& args, std::string* output) {
    std::string text;
    int exitCode = -1;
    const bool ok = CCommandRunner::Run(program_, args, text, exitCode) && exitCode == 0;
    if (output != nullptr)
        *output = std::move(text);
    return ok;
}

bool CFirewalldBackend::IsRunning() { return Run({"--state"}); }

std::string CFirewalldBackend::PolicyId(const Base::String& name) {
    std::string id;
    for (char c : name.IsNull() ? std::string() : name.ToUtf8()) {
        if (id.size() == MaxPolicyId)
            break;
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80)
            id += static_cast<char>(std::tolower(u));
        else if (c == '-' || c == '_' || c == ' ')
            id += c == ' ' ? '-' : c;
    }
    return id;
}

bool CFirewalldBackend::GetRules(std::vector<Base::SmartPtr<CFirewallRuleRecord>>& rules) {
    rules.clear();
    std::string ids;
    if (!Run({"--permanent", "--get-policies"}, &ids))
        return false;
    for (const std::string& id : Split(ids, " \t\r\n")) {
        std::string shortName;
        Run({"--permanent", "--policy=" + id, "--get-short"}, &shortName);
        const std::vector<std::string> lines = Lines(shortName);
        Base::SmartPtr<CFirewallRuleRecord> rule = new CFirewallRuleRecord();
        rule->id = Base::String::FromUtf8(id);
        rule->name = Base::String::FromUtf8(lines.empty() ? id : lines.front());
        rules.push_back(rule);
    }
    return true;
}

// Every source network with every destination network and every port: one accepting
// rich rule each, so that nothing but these ports opens, and only between these
// networks.
bool CFirewalldBackend::RichRules(const CFirewallRuleRecord& rule, std::vector<std::string>& rules) {
    rules.clear();
    std::vector<std::string> sources;
    std::vector<std::string> destinations;
    if (!Networks(rule.remoteAddresses, sources) || !Networks(rule.localAddresses, destinations))
        return false;
    std::vector<Port> ports;
    for (const std::string& item : Split(rule.localPorts.IsNull() ? std::string() : rule.localPorts.ToUtf8(), ", ")) {
        Port port;
        if (!ParsePort(item, port))
            return false;
        ports.push_back(port);
    }
    if (!rule.enabled)
        return true;
    for (const std::string& source : sources)
        for (const std::string& destination : destinations)
            for (const Port& port : ports) {
                std::ostringstream text;
                text << "rule family=\"ipv4\"";
                if (!source.empty())
                    text << " source address=\"" << source << "\"";
                if (!destination.empty())
                    text << " destination address=\"" << destination << "\"";
                text << " port port=\"" << port.number << "\" protocol=\"" << port.protocol << "\" accept";
                rules.push_back(text.str());
            }
    return true;
}

bool CFirewalldBackend::AddRule(CFirewallRuleRecord& rule) {
    std::vector<std::string> richRules;
    const std::string id = PolicyId(rule.name);
    if (id.empty() || !RichRules(rule, richRules))
        return false;
    const std::string policy = "--policy=" + id;
    if (!Run({"--permanent", "--new-policy=" + id}) || !Run({"--permanent", policy, "--add-ingress-zone=ANY"}) ||
        !Run({"--permanent", policy, "--add-egress-zone=HOST"}))
        return false;
    rule.id = Base::String::FromUtf8(id);
    return WriteProperties(id, rule, {}, richRules);
}

bool CFirewalldBackend::UpdateRule(const CFirewallRuleRecord& rule) {
    std::vector<std::string> richRules;
    if (rule.id.IsNullOrEmpty() || !RichRules(rule, richRules))
        return false;
    const std::string id = rule.id.ToUtf8();
    std::string existing;
    if (!Run({"--permanent", "--policy=" + id, "--list-rich-rules"}, &existing))
        return false;
    return WriteProperties(id, rule, Lines(existing), richRules);
}

// The names go to the permanent configuration, the only one that keeps them. The rich
// rules change alike in the permanent configuration and in the runtime, so that the rule
// holds at once and after the next start without a reload, which would throw away the
// runtime rules of every other program.
bool CFirewalldBackend::WriteProperties(const std::string& id, const CFirewallRuleRecord& rule,
                                        const std::vector<std::string>& oldRules,
                                        const std::vector<std::string>& richRules) {
    const std::string policy = "--policy=" + id;
    if (!Run({"--permanent", policy, "--set-short=" + (rule.name.IsNull() ? std::string() : rule.name.ToUtf8())}) ||
        !Run({"--permanent", policy,
              "--set-description=" + (rule.description.IsNull() ? std::string() : rule.description.ToUtf8())}) ||
        !ReplaceRichRules({"--permanent", policy}, oldRules, richRules))
        return false;
    std::vector<std::string> targets;
    if (!RuntimeTargets(id, targets))
        return false;
    for (const std::string& target : targets)
        if (!ReplaceRichRules({target}, oldRules, richRules))
            return false;
    return true;
}

// The rule's policy once the runtime has it. A policy made since firewalld last loaded
// its configuration is not there (firewalld makes policies only in the permanent
// configuration); until it is, the rules go to every zone of the runtime, which is what
// a policy from any zone to this host covers.
bool CFirewalldBackend::RuntimeTargets(const std::string& id, std::vector<std::string>& targets) {
    targets.clear();
    std::string policies;
    if (!Run({"--get-policies"}, &policies))
        return false;
    if (Contains(Split(policies, " \t\r\n"), id)) {
        targets.push_back("--policy=" + id);
        return true;
    }
    std::string zones;
    if (!Run({"--get-zones"}, &zones))
        return false;
    for (const std::string& zone : Split(zones, " \t\r\n"))
        targets.push_back("--zone=" + zone);
    return true;
}

// Takes the old rules that are there off the policy or zone `scope` names and puts on
// the new ones it lacks; other rules stay as they are.
bool CFirewalldBackend::ReplaceRichRules(const std::vector<std::string>& scope, const std::vector<std::string>& oldRules,
                                         const std::vector<std::string>& newRules) {
    auto with = [&scope](const std::string& option) {
        std::vector<std::string> args = scope;
        args.push_back(option);
        return args;
    };
    std::string listed;
    if (!Run(with("--list-rich-rules"), &listed))
        return false;
    const std::vector<std::string> present = Lines(listed);
    for (const std::string& old : oldRules)
        if (Contains(present, old) && !Contains(newRules, old) && !Run(with("--remove-rich-rule=" + old)))
            return false;
    for (const std::string& rule : newRules)
        if (!Contains(present, rule) && !Run(with("--add-rich-rule=" + rule)))
            return false;
    return true;
}

} // namespace AdvancedPlatform
