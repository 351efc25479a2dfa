/*
 * Prepares one enabled rule, looked up by its fixed name, that opens a TCP and a UDP port for
 * link-local addresses. A rule already present takes the same path as a new one: its properties
 * are all set again, and only the last step differs, AddRule or UpdateRule.
 */
#include "advancedplatform/FirewallSetup.h"

#include "base/CLog.h"

namespace AdvancedPlatform {

namespace {

constexpr unsigned LogLevel = 256;
constexpr const char16_t* RuleName = u"Quolvex";
constexpr const char16_t* RuleDescription = u"For allowing access to a disconnected, private network on 169.254.x.x";
constexpr const char16_t* LinkLocalNetwork = u"169.254.0.0/16";

} // namespace

CFirewallSetup::Result CFirewallSetup::EnsureFirewallRule(Base::SmartPtr<CWindowsFirewall> firewall,
                                                          const Base::String& applicationName, DWORD tcpPort,
                                                          DWORD udpPort) {
    if (firewall.IsNull() || !firewall->HasPolicy()) {
        Base::CLog::Instance().Write(LogLevel, u"%s",
                                     u"No firewall is managed on this computer; nothing to open for the link-local network.");
        return NoFirewall;
    }
    Base::SmartPtr<CFirewallRule> rule = firewall->FindRule(RuleName);
    // Kept before rule is replaced below, because a found rule and a created one can no longer be
    // told apart afterwards.
    const bool isNew = rule.IsNull();
    if (isNew)
        rule = CFirewallRule::CreateNewRule(RuleName);
    if (rule.IsNull())
        return RuleFailed;
    rule->set_Description(RuleDescription);
    // Empty, not null, which set_Group rejects.
    rule->set_Group(u"");
    rule->set_ApplicationName(applicationName);
    rule->set_LocalAddresses(LinkLocalNetwork);
    rule->set_RemoteAddresses(LinkLocalNetwork);
    // Ports 6547 and 6548 give "6547/tcp,6548/udp".
    rule->set_LocalPorts(Base::String::Format(u"%u/tcp,%u/udp", tcpPort, udpPort));
    rule->set_Enabled(1);
    if (isNew)
        return firewall->AddRule(rule) ? RuleEnsured : RuleFailed;
    firewall->UpdateRule(rule);
    return RuleEnsured;
}

} // namespace AdvancedPlatform
