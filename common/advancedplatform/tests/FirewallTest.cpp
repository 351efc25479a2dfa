// The firewall rule: the rule object's argument rules, finding rules by exact name, the
// program's set-up over an in-memory firewall, and over firewalld as its command sees
// it (a stand-in that keeps firewalld's permanent policies).
#include "advancedplatform/FirewallRule.h"
#include "advancedplatform/FirewallSetup.h"
#include "advancedplatform/FirewalldBackend.h"
#include "advancedplatform/WindowsFirewall.h"
#include "base/CLog.h"
#include "base/Exception.h"

#include "FakeFirewallBackend.h"
#include "FakeFirewallState.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

using namespace AdvancedPlatform;
using AdvancedPlatformTest::FakeFirewallBackend;

namespace {

// Runs f and returns the message of the exception it throws, or a null string when it throws none,
// which matches none of the expected texts. Exceptions here are thrown as pointers, so the catcher
// owns the object: the message is copied out first and the exception deleted after.
Base::String Thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (Base::Exception* e) {
        Base::String message = e->Message;
        delete e;
        return message;
    }
    return Base::String::Null();
}

// The statement runs inside a lambda that captures by reference, so it can use the test's locals.
// Its source text is added to the failure message. A comma outside parentheses would split it into
// two macro arguments.
#define EXPECT_THROWS_MESSAGE(statement, text) EXPECT_TRUE(Thrown([&] { statement; }) == text) << #statement

// A file that does not exist reads as an empty string, which the check that no command ran depends
// on.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

constexpr const char* kDescription = "For allowing access to a disconnected, private network on 169.254.x.x";

// The rule's rich rules: the two ports, between link-local addresses only.
const std::vector<std::string> kRichRules = {
    "rule family=\"ipv4\" source address=\"169.254.0.0/16\" destination address=\"169.254.0.0/16\" "
    "port port=\"6547\" protocol=\"tcp\" accept",
    "rule family=\"ipv4\" source address=\"169.254.0.0/16\" destination address=\"169.254.0.0/16\" "
    "port port=\"6548\" protocol=\"udp\" accept"};

} // namespace

// Null and empty are different cases: a name may be neither, while a description or address list
// is tested only against null. The group accepts an empty string and gives back an empty one, not
// null.
TEST(FirewallRuleTest, ArgumentsAreCheckedAsTheRuleObjectPromises) {
    EXPECT_THROWS_MESSAGE(CFirewallRule(nullptr), u"Argument fwRule is NULL");
    EXPECT_THROWS_MESSAGE(CFirewallRule::CreateNewRule(u""), u"Argument name is NULL or empty");
    EXPECT_THROWS_MESSAGE(CFirewallRule::CreateNewRule(Base::String::Null()), u"Argument name is NULL or empty");
    Base::SmartPtr<CFirewallRule> rule = CFirewallRule::CreateNewRule(u"Quolvex");
    EXPECT_TRUE(rule->get_Name() == u"Quolvex");
    EXPECT_THROWS_MESSAGE(rule->set_Name(u""), u"Argument val is NULL or empty");
    EXPECT_THROWS_MESSAGE(rule->set_Description(Base::String::Null()), u"Argument val is NULL");
    EXPECT_THROWS_MESSAGE(rule->set_RemoteAddresses(Base::String::Null()), u"Argument val is NULL");
    rule->set_Group(u"");
    EXPECT_TRUE(rule->get_Group() == u"");
    EXPECT_FALSE(rule->get_Group().IsNull());
}

TEST(WindowsFirewallTest, FindsOnlyTheExactNameAndWithoutAPolicyAnswersNothing) {
    Base::SmartPtr<FakeFirewallBackend> backend = new FakeFirewallBackend();
    // The near misses come before the exact name. A search that ignored case would stop at
    // "rule-0", and one that matched prefixes at "rule-1", so getting "rule-2" proves an exact
    // match.
    backend->Put(u"quolvex");
    backend->Put(u"Quolvex Extra");
    backend->Put(u"Quolvex");
    Base::SmartPtr<CWindowsFirewall> firewall = new CWindowsFirewall(backend);
    EXPECT_EQ(3, firewall->GetRules()->get_Count());
    Base::SmartPtr<CFirewallRule> found = firewall->FindRule(u"Quolvex");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->GetRecord().id == u"rule-2");
    EXPECT_FALSE(firewall->FindRule(u"QUOLVEX"));
    EXPECT_THROWS_MESSAGE(firewall->FindRule(u""), u"Argument name is NULL or empty");
    EXPECT_THROWS_MESSAGE(firewall->AddRule(nullptr), u"Argument rule is NULL");
    // From here the backend exists but fails to read, which must look like null and not like an
    // empty list.
    backend->unreadable = true;
    EXPECT_FALSE(firewall->GetRules());
    EXPECT_FALSE(firewall->FindRule(u"Quolvex"));

    Base::SmartPtr<CWindowsFirewall> none = new CWindowsFirewall(nullptr);
    EXPECT_FALSE(none->HasPolicy());
    EXPECT_FALSE(none->GetRules());
    EXPECT_FALSE(none->FindRule(u"Quolvex"));
    EXPECT_EQ(0, none->AddRule(CFirewallRule::CreateNewRule(u"Quolvex")));
}

TEST(FirewallSetupTest, TheRuleIsMadeOnceAndRewrittenAfterwards) {
    Base::SmartPtr<FakeFirewallBackend> backend = new FakeFirewallBackend();
    // Put does not count as an add, so the counters below show the set-up's own changes alone.
    backend->Put(u"Other");
    Base::SmartPtr<CWindowsFirewall> firewall = new CWindowsFirewall(backend);
    const Base::String program = u"/usr/bin/holvane";
    EXPECT_EQ(CFirewallSetup::RuleEnsured, CFirewallSetup::EnsureFirewallRule(firewall, program, 6547, 6548));
    ASSERT_EQ(2u, backend->rules.size());
    // This reference is good only until the next update, which puts a new record in the slot. The
    // checks after the second set-up therefore index the list again.
    const CFirewallRuleRecord& rule = *backend->rules[1];
    EXPECT_TRUE(rule.name == u"Quolvex");
    EXPECT_EQ(kDescription, rule.description.ToUtf8());
    EXPECT_TRUE(rule.grouping == u"");
    EXPECT_TRUE(rule.applicationName == program);
    EXPECT_TRUE(rule.localAddresses == u"169.254.0.0/16");
    EXPECT_TRUE(rule.remoteAddresses == u"169.254.0.0/16");
    EXPECT_TRUE(rule.localPorts == u"6547/tcp,6548/udp");
    EXPECT_EQ(1, rule.enabled);

    // Someone turned it off; the next start turns it on again, without a second rule.
    backend->rules[1]->enabled = 0;
    EXPECT_EQ(CFirewallSetup::RuleEnsured, CFirewallSetup::EnsureFirewallRule(firewall, program, 6547, 6548));
    EXPECT_EQ(2u, backend->rules.size());
    // One add from the first set-up and one update from the second: the second found the rule by
    // name and wrote it back.
    EXPECT_EQ(1, backend->adds);
    EXPECT_EQ(1, backend->updates);
    EXPECT_EQ(1, backend->rules[1]->enabled);

    // This firewall starts empty, so the set-up has to add the rule, and the refused add must come
    // out as RuleFailed.
    Base::SmartPtr<FakeFirewallBackend> refusing = new FakeFirewallBackend();
    refusing->refuse = true;
    EXPECT_EQ(CFirewallSetup::RuleFailed,
              CFirewallSetup::EnsureFirewallRule(new CWindowsFirewall(refusing), program, 6547, 6548));
}

TEST(FirewallSetupTest, WithoutAManagedFirewallThereIsNothingToDoAndItSaysSo) {
    // The process id in the name keeps test runs at the same time from sharing a log.
    const std::string log = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
                            "/advancedplatform-" + std::to_string(::getpid()) + ".log";
    ASSERT_TRUE(Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0));
    EXPECT_EQ(CFirewallSetup::NoFirewall,
              CFirewallSetup::EnsureFirewallRule(new CWindowsFirewall(nullptr), u"/usr/bin/holvane", 6547, 6548));
    // Closed before reading, so that the message is looked for in a finished file.
    Base::CLog::Instance().Close();
    EXPECT_NE(std::string::npos, ReadAll(log).find("No firewall is managed on this computer"));
    ::unlink(log.c_str());
}

// firewalld, as its command sees the program: a policy from any zone to this host that
// accepts the two ports between link-local addresses and nothing else.
class FirewalldBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/firewalld-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
        dir = pattern;
        ::setenv("FAKE_FIREWALLD_STATE", StatePath().c_str(), 1);
        ::setenv("FAKE_FIREWALLD_CALLS", (dir + "/calls").c_str(), 1);
    }
    // Removes the state and the call log together, so no test sees another's policies. The quotes
    // keep a path with spaces in one piece.
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string StatePath() const { return dir + "/state"; }

    const std::string program = QUOLVEX_FAKE_FIREWALL_CMD;
    std::string dir;
};

TEST_F(FirewalldBackendTest, TheSetUpMakesOnePolicyThatOpensOnlyTheTwoPortsToTheLinkLocalNetwork) {
    Base::SmartPtr<CFirewalldBackend> firewalld = new CFirewalldBackend(program);
    ASSERT_TRUE(firewalld->IsRunning());
    Base::SmartPtr<CWindowsFirewall> firewall = new CWindowsFirewall(firewalld);
    // The second round must find the policy by its short name and update it. Another
    // --new-policy=quolvex would end with the name conflict code, and AddRule would then return 0.
    for (int start = 0; start < 2; ++start)
        EXPECT_EQ(CFirewallSetup::RuleEnsured,
                  CFirewallSetup::EnsureFirewallRule(firewall, u"/usr/bin/holvane", 6547, 6548));

    const FakeFirewall::State state = FakeFirewall::State::Load(StatePath());
    EXPECT_EQ((std::vector<std::string>{"allow-host-ipv6", "quolvex"}), state.permanent.order);
    const FakeFirewall::Policy& policy = state.permanent.policies.at("quolvex");
    EXPECT_EQ("Quolvex", policy.shortName);
    EXPECT_EQ(kDescription, policy.description);
    EXPECT_EQ(std::vector<std::string>{"ANY"}, policy.ingress);
    EXPECT_EQ(std::vector<std::string>{"HOST"}, policy.egress);
    // One source network, one destination network and two ports give 1 x 1 x 2 = 2 rich rules, in
    // the order of the ports.
    EXPECT_EQ(kRichRules, policy.rich);
    EXPECT_TRUE(firewall->FindRule(u"Quolvex"));
}

// firewalld makes a policy only in its permanent configuration, and a reload would throw
// away what other programs put in the runtime: the rules reach the runtime through its
// zones until firewalld has loaded the policy, and through the policy afterwards.
TEST_F(FirewalldBackendTest, TheRuleHoldsInTheRuntimeAtOnceWithoutAReload) {
    // Plays the part of another program's rule. It is added without --permanent, so it exists in
    // the runtime alone and a reload would lose it.
    const std::string other = "rule family=\"ipv4\" source address=\"10.1.0.0/16\" port port=\"22\" protocol=\"tcp\" accept";
    ASSERT_EQ(0, std::system(("'" + program + "' --zone=public '--add-rich-rule=" + other + "'").c_str()));
    Base::SmartPtr<CWindowsFirewall> firewall = new CWindowsFirewall(new CFirewalldBackend(program));
    auto setUp = [&] {
        EXPECT_EQ(CFirewallSetup::RuleEnsured,
                  CFirewallSetup::EnsureFirewallRule(firewall, u"/usr/bin/holvane", 6547, 6548));
        return FakeFirewall::State::Load(StatePath());
    };
    // The second round finds its rich rules already in place, so the lists must come out the same,
    // with no duplicates and the other program's rule still first.
    for (int start = 0; start < 2; ++start) {
        const FakeFirewall::State state = setUp();
        EXPECT_EQ(kRichRules, state.permanent.policies.at("quolvex").rich);
        // The runtime does not have the policy yet, so RuntimeTargets picks the zones, and both
        // "public" and "trusted" receive the rules.
        EXPECT_EQ(0u, state.runtime.policies.count("quolvex"));
        EXPECT_EQ((std::vector<std::string>{other, kRichRules[0], kRichRules[1]}), state.runtime.zones.at("public"));
        EXPECT_EQ(kRichRules, state.runtime.zones.at("trusted"));
    }

    // firewalld starts again and loads its permanent configuration.
    ASSERT_EQ(0, std::system(("'" + program + "' --reload").c_str()));
    // The runtime now lists the policy, so this set-up works on "--policy=quolvex" and leaves the
    // zones alone.
    const FakeFirewall::State state = setUp();
    EXPECT_EQ(kRichRules, state.runtime.policies.at("quolvex").rich);
    EXPECT_EQ(kRichRules, state.permanent.policies.at("quolvex").rich);
    // The zone copies went with the reload: they were never written to the permanent zones, which
    // have now replaced the runtime ones.
    EXPECT_TRUE(state.runtime.zones.at("trusted").empty());
    EXPECT_EQ(1, state.reloads); // firewalld's own start only
}

TEST_F(FirewalldBackendTest, MalformedAddressesOrPortsAreRefusedBeforeAnythingRuns) {
    Base::SmartPtr<CWindowsFirewall> firewall = new CWindowsFirewall(new CFirewalldBackend(program));
    const char16_t* const bad[][2] = {{u"169.254.0.0/16\" accept rule", u"6547/tcp"},
                                      {u"169.254.0.0/33", u"6547/tcp"},
                                      {u"169.254.0.0/16", u"6547/sctp"},
                                      {u"169.254.0.0/16", u"70000/tcp"}};
    for (const auto& [addresses, ports] : bad) {
        Base::SmartPtr<CFirewallRule> rule = CFirewallRule::CreateNewRule(u"Quolvex");
        rule->set_RemoteAddresses(addresses);
        rule->set_LocalPorts(ports);
        rule->set_Enabled(1);
        EXPECT_EQ(0, firewall->AddRule(rule));
    }
    EXPECT_EQ("", ReadAll(dir + "/calls"));
}

TEST_F(FirewalldBackendTest, AFirewalldThatDoesNotRunIsNoFirewall) {
    FakeFirewall::State stopped;
    stopped.running = false;
    stopped.Save(StatePath());
    EXPECT_FALSE(CFirewalldBackend(program).IsRunning());
    // A program that cannot be started counts the same as a firewalld that is stopped.
    EXPECT_FALSE(CFirewalldBackend(dir + "/no-such-program").IsRunning());
}
