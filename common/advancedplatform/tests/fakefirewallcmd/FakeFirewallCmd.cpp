// A stand-in for firewall-cmd in the tests. It keeps firewalld's permanent and runtime
// configurations in the file FAKE_FIREWALLD_STATE and appends each call's arguments (one
// line, separated by tabs) to FAKE_FIREWALLD_CALLS. Without --permanent an option works
// on the runtime, as firewalld's does; only the options the program uses are known, the
// ones firewalld takes only with --permanent are refused without it, and the exit codes
// are firewalld's. --reload makes the permanent configuration the runtime one.
#include "FakeFirewallState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int NotRunning = 252;
constexpr int Usage = 2;
constexpr int InvalidPolicy = 140;
constexpr int InvalidZone = 112;
constexpr int NameConflict = 26;

// An empty list still prints a line break, which the backend's splitting drops, so it reads as no
// items.
void PrintList(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
    std::puts(text.c_str());
}

// The rich-rule options, on a policy's or a zone's list.
int HandleRich(std::vector<std::string>& rich, const std::string& option, const std::string& value) {
    if (option == "--list-rich-rules") {
        // One rule per line, because a rich rule contains spaces itself and the backend splits
        // this output at line ends only.
        for (const auto& r : rich) std::puts(r.c_str());
    } else if (option == "--add-rich-rule") {
        // Adding a rule that is there, like removing one that is not, succeeds and changes
        // nothing.
        if (std::find(rich.begin(), rich.end(), value) == rich.end())
            rich.push_back(value);
    } else if (option == "--remove-rich-rule") {
        rich.erase(std::remove(rich.begin(), rich.end(), value), rich.end());
    } else {
        return Usage;
    }
    return 0;
}

int HandlePolicy(FakeFirewall::Policy& p, bool permanent, const std::string& option, const std::string& value) {
    // Names and descriptions exist in the permanent configuration alone, so these four options are
    // turned down on the runtime. The zone and rich-rule options pass on either.
    const bool permanentOnly = option == "--get-short" || option == "--get-description" || option == "--set-short" ||
                               option == "--set-description";
    if (permanentOnly && !permanent) return Usage;
    if (option == "--get-short") std::puts(p.shortName.c_str());
    else if (option == "--get-description") std::puts(p.description.c_str());
    else if (option == "--set-short") p.shortName = value;
    else if (option == "--set-description") p.description = value;
    else if (option == "--add-ingress-zone") p.ingress.push_back(value);
    else if (option == "--add-egress-zone") p.egress.push_back(value);
    else return HandleRich(p.rich, option, value);
    return 0;
}

// Carries out one call and returns its exit code. --state comes first because it must also answer
// while firewalld is stopped; whatever else is asked then ends with NotRunning.
int Handle(FakeFirewall::State& s, std::vector<std::string> args) {
    if (args == std::vector<std::string>{"--state"}) {
        std::puts(s.running ? "running" : "not running");
        return s.running ? 0 : NotRunning;
    }
    if (!s.running)
        return NotRunning;
    if (args == std::vector<std::string>{"--reload"}) {
        ++s.reloads;
        // The whole runtime is replaced, zones included, so rules added without --permanent are
        // gone afterwards.
        s.runtime = s.permanent;
        return 0;
    }
    // Recognised as the first argument only, then taken off so that the rest is parsed alike for
    // both configurations.
    const bool permanent = !args.empty() && args[0] == "--permanent";
    if (permanent)
        args.erase(args.begin());
    FakeFirewall::Config& config = permanent ? s.permanent : s.runtime;
    if (args == std::vector<std::string>{"--get-policies"}) {
        PrintList(config.order, " ");
        return 0;
    }
    if (args == std::vector<std::string>{"--get-zones"}) {
        PrintList(config.zoneOrder, " ");
        return 0;
    }
    if (args.size() == 1 && args[0].rfind("--new-policy=", 0) == 0) {
        const std::string name = args[0].substr(13);
        if (!permanent)
            return Usage;
        if (config.policies.count(name))
            return NameConflict;
        config.order.push_back(name);
        // Indexing the map is what creates the empty policy. The name also goes into the order
        // list, which --get-policies prints.
        config.policies[name];
        return 0;
    }
    if (args.size() != 2)
        return Usage;
    // Split at the first '=' only, since the value may hold more: --add-rich-rule=rule
    // family="ipv4" gives the value rule family="ipv4". Without a '=', as in --list-rich-rules,
    // the option is the whole argument and the value is empty.
    const std::size_t equals = args[1].find('=');
    const std::string option = args[1].substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : args[1].substr(equals + 1);
    if (args[0].rfind("--policy=", 0) == 0) {
        const auto found = config.policies.find(args[0].substr(9));
        return found == config.policies.end() ? InvalidPolicy : HandlePolicy(found->second, permanent, option, value);
    }
    if (args[0].rfind("--zone=", 0) == 0) {
        const auto found = config.zones.find(args[0].substr(7));
        return found == config.zones.end() ? InvalidZone : HandleRich(found->second, option, value);
    }
    return Usage;
}

} // namespace

int main(int argc, char** argv) {
    const char* statePath = std::getenv("FAKE_FIREWALLD_STATE");
    const char* callsPath = std::getenv("FAKE_FIREWALLD_CALLS");
    if (statePath == nullptr || callsPath == nullptr)
        return Usage;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Logged before the call is handled, so refused calls are recorded too.
    if (FILE* calls = std::fopen(callsPath, "a")) {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : "\t") + a;
        std::fprintf(calls, "%s\n", line.c_str());
        std::fclose(calls);
    }
    FakeFirewall::State state = FakeFirewall::State::Load(statePath);
    const int code = Handle(state, args);
    // Each call is a process of its own, so the file is what carries the state to the next one.
    state.Save(statePath);
    return code;
}
