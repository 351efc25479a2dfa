#pragma once
// The permanent configuration the firewall-cmd stand-in keeps between its runs: a text
// file of "key value" lines, policies after a "policy NAME" line.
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

struct State {
    bool running = true;
    int reloads = 0;
    std::vector<std::string> order;  // policy names in the order they were made
    std::map<std::string, Policy> policies;

    // A fresh firewall has one policy of its own.
    static State Initial() {
        State s;
        s.order = {"allow-host-ipv6"};
        s.policies["allow-host-ipv6"].shortName = "Allow host IPv6";
        return s;
    }

    static State Load(const std::string& path) {
        std::ifstream in(path);
        if (!in)
            return Initial();
        State s;
        Policy* policy = nullptr;
        for (std::string line; std::getline(in, line);) {
            const std::size_t space = line.find(' ');
            const std::string key = line.substr(0, space);
            const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
            if (key == "running") s.running = value == "1";
            else if (key == "reloads") s.reloads = std::stoi(value);
            else if (key == "policy") {
                s.order.push_back(value);
                policy = &s.policies[value];
            } else if (policy == nullptr) continue;
            else if (key == "short") policy->shortName = value;
            else if (key == "description") policy->description = value;
            else if (key == "ingress") policy->ingress.push_back(value);
            else if (key == "egress") policy->egress.push_back(value);
            else if (key == "rich") policy->rich.push_back(value);
        }
        return s;
    }

    void Save(const std::string& path) const {
        std::ofstream out(path);
        out << "running " << (running ? 1 : 0) << "\nreloads " << reloads << "\n";
        for (const std::string& name : order) {
            const Policy& p = policies.at(name);
            out << "policy " << name << "\nshort " << p.shortName << "\ndescription " << p.description << "\n";
            for (const auto& z : p.ingress) out << "ingress " << z << "\n";
            for (const auto& z : p.egress) out << "egress " << z << "\n";
            for (const auto& r : p.rich) out << "rich " << r << "\n";
        }
    }
};

} // namespace FakeFirewall
