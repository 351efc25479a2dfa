#pragma once
// The update information text that the update server publishes:
//   LatestVersion: <decimal>
//   UpdatePath: <address of a signed update cabinet>   (one or more, in order of preference)
// Lines end with CR, LF or both; empty and unknown lines are ignored; keys are
// case-sensitive and must start the line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Updater {

class CUpdateInfo {
public:
    // Reads every line of text. True when the information is valid.
    bool Parse(std::string_view text);
    // One line: "LatestVersion:" followed by decimal digits (blanks around them
    // allowed; a sign, anything else after the digits, 0 and values from 2147483647 on
    // make the line count for nothing; the last valid line wins), or "UpdatePath:"
    // followed by an address (blanks around it removed; empty ones ignored, repeats
    // kept).
    void ParseLine(std::string_view line);

    // A version and at least one address were read.
    bool IsValid() const { return latestVersion != 0 && !paths.empty(); }
    std::uint32_t LatestVersion() const { return latestVersion; }
    const std::vector<std::string>& Paths() const { return paths; }

private:
    std::uint32_t latestVersion = 0;
    std::vector<std::string> paths;
};

} // namespace Updater
