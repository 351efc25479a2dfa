#pragma once
// Expected byte forms from an outside oracle: a script that prints one case a line, as
// "<name> <hex bytes>". Tests compare what the code writes with these bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace OracleTest {

using Bytes = std::vector<unsigned char>;

inline Bytes FromHex(const std::string& hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Runs the Python script at `script` and gathers its cases by name.
inline std::map<std::string, Bytes> RunOracle(const std::string& script) {
    std::map<std::string, Bytes> cases;
    const std::string command = "python3 '" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return cases;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        auto space = text.find(' ');
        if (space == std::string::npos) continue;
        std::string hex = text.substr(space + 1);
        while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
        cases[text.substr(0, space)] = FromHex(hex);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return cases;
}

} // namespace OracleTest
