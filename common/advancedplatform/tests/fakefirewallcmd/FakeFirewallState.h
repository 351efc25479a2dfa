#pragma once
// What the firewall-cmd stand-in keeps between its runs: firewalld's permanent
// configuration and its runtime one, each with policies and zones, in a text file of
// "key value" lines. A "config permanent" or "config runtime" line starts each
// configuration; policies follow a "policy NAME" line, zones a "zone NAME" line.
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace FakeFirewall {

struct Policy {
    std::string shortName;
    std::string description;
    std::vector<std::string> ingress;
    std::vector<std::string> egress;
    std::vector<std::string> rich;
};

struct Config {
    std::vector<std::string> order;  // policy names in the order they were made
    std::map<std::string, Policy> policies;
    std::vector<std::string> zoneOrder;
    std::map<std::string, std::vector<std::string>> zones;  // rich rules by zone

    void AddZone(const std::string& name) {
        zoneOrder.push_back(name);
        zones[name];
    }
};

struct State {
    bool running = true;
    int reloads = 0;
    Config permanent;
    Config runtime;

    // A fresh firewall has one policy and two zones of its own, loaded into the runtime.
    static State Initial() {
        State s;
        s.permanent.order = {"allow-host-ipv6"};
        s.permanent.policies["allow-host-ipv6"].shortName = "Allow host IPv6";
        s.permanent.AddZone("public");
        s.permanent.AddZone("trusted");
        s.runtime = s.permanent;
        return s;
    }

    static State Load(const std::string& path) {
        std::ifstream in(path);
        if (!in)
            return Initial();
        State s;
        Config* config = &s.permanent;
        Policy* policy = nullptr;
        std::vector<std::string>* rich = nullptr;
        for (std::string line; std::getline(in, line);) {
            const std::size_t space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
            if (key == "running") s.running = value == "1";
            else if (key == "reloads") s.reloads = std::stoi(value);
            else if (key == "config") {
                config = value == "runtime" ? &s.runtime : &s.permanent;
                policy = nullptr;
                rich = nullptr;
            } else if (key == "policy") {
                config->order.push_back(value);
                policy = &config->policies[value];
                rich = &policy->rich;
            } else if (key == "zone") {
                config->AddZone(value);
                policy = nullptr;
                rich = &config->zones[value];
            } else if (key == "rich" && rich != nullptr) rich->push_back(value);
            else if (policy == nullptr) continue;
            else if (key == "short") policy->shortName = value;
            else if (key == "description") policy->description = value;
            else if (key == "ingress") policy->ingress.push_back(value);
            else if (key == "egress") policy->egress.push_back(value);
        }
        return s;
    }

    void Save(const std::string& path) const {
        std::ofstream out(path);
        out << "running " << (running ? 1 : 0) << "\nreloads " << reloads << "\n";
        Write(out, "permanent", permanent);
        Write(out, "runtime", runtime);
    }

private:
    static void Write(std::ofstream& out, const char* name, const Config& config) {
        out << "config " << name << "\n";
        for (const std::string& policyName : config.order) {
            const Policy& p = config.policies.at(policyName);
            out << "policy " << policyName << "\nshort " << p.shortName << "\ndescription " << p.description << "\n";
            for (const auto& z : p.ingress) out << "ingress " << z << "\n";
            for (const auto& z : p.egress) out << "egress " << z << "\n";
            for (const auto& r : p.rich) out << "rich " << r << "\n";
        }
        for (const std::string& zoneName : config.zoneOrder) {
            out << "zone " << zoneName << "\n";
            for (const auto& r : config.zones.at(zoneName)) out << "rich " << r << "\n";
        }
    }
};

} // namespace FakeFirewall
