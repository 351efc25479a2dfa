// A stand-in for firewall-cmd in the tests. It keeps firewalld's permanent policies in
// the file FAKE_FIREWALLD_STATE and appends each call's arguments (one line, separated
// by tabs) to FAKE_FIREWALLD_CALLS. Only the options the program uses are known; the
// exit codes are firewalld's.
#include "FakeFirewallState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int NotRunning = 252;
constexpr int Usage = 2;
constexpr int InvalidPolicy = 1;
constexpr int NameConflict = 26;

int Handle(FakeFirewall::State& s, const std::vector<std::string>& args) {
    if (args == std::vector<std::string>{"--state"}) {
        std::puts(s.running ? "running" : "not running");
        return s.running ? 0 : NotRunning;
    }
    if (!s.running)
        return NotRunning;
    if (args == std::vector<std::string>{"--reload"}) {
        ++s.reloads;
        return 0;
    }
    if (args.size() < 2 || args[0] != "--permanent")
        return Usage;
    if (args.size() == 2 && args[1] == "--get-policies") {
        std::string names;
        for (const auto& n : s.order) names += (names.empty() ? "" : " ") + n;
        std::puts(names.c_str());
        return 0;
    }
    if (args.size() == 2 && args[1].rfind("--new-policy=", 0) == 0) {
        const std::string name = args[1].substr(13);
        if (s.policies.count(name))
            return NameConflict;
        s.order.push_back(name);
        s.policies[name];
        return 0;
    }
    if (args.size() != 3 || args[1].rfind("--policy=", 0) != 0)
        return Usage;
    const auto found = s.policies.find(args[1].substr(9));
    if (found == s.policies.end())
        return InvalidPolicy;
    FakeFirewall::Policy& p = found->second;
    const std::size_t equals = args[2].find('=');
    const std::string option = args[2].substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : args[2].substr(equals + 1);
    if (option == "--get-short") std::puts(p.shortName.c_str());
    else if (option == "--get-description") std::puts(p.description.c_str());
    else if (option == "--set-short") p.shortName = value;
    else if (option == "--set-description") p.description = value;
    else if (option == "--add-ingress-zone") p.ingress.push_back(value);
    else if (option == "--add-egress-zone") p.egress.push_back(value);
    else if (option == "--list-rich-rules") {
        for (const auto& r : p.rich) std::puts(r.c_str());
    } else if (option == "--add-rich-rule") {
        if (std::find(p.rich.begin(), p.rich.end(), value) == p.rich.end())
            p.rich.push_back(value);
    } else if (option == "--remove-rich-rule") {
        p.rich.erase(std::remove(p.rich.begin(), p.rich.end(), value), p.rich.end());
    } else {
        return Usage;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* statePath = std::getenv("FAKE_FIREWALLD_STATE");
    const char* callsPath = std::getenv("FAKE_FIREWALLD_CALLS");
    if (statePath == nullptr || callsPath == nullptr)
        return Usage;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (FILE* calls = std::fopen(callsPath, "a")) {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : "\t") + a;
        std::fprintf(calls, "%s\n", line.c_str());
        std::fclose(calls);
    }
    FakeFirewall::State state = FakeFirewall::State::Load(statePath);
    const int code = Handle(state, args);
    state.Save(statePath);
    return code;
}
