#include "updater/UpdateInfo.h"

namespace Updater {
namespace {

constexpr std::string_view kLatestVersion = "LatestVersion:";
constexpr std::string_view kUpdatePath = "UpdatePath:";

bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A version is decimal digits and nothing else: no sign (a version below 1 names no
// release, and taken as unsigned -5 would outrank all), nothing after them ("99abc" is
// not 99), from 1 to below the largest 32-bit signed value.
bool ParseVersion(std::string_view text, std::uint32_t& version) {
    constexpr std::uint64_t kLimit = 0x7FFFFFFF;
    if (text.empty()) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value >= kLimit) return false;
    }
    if (value == 0) return false;
    version = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

bool CUpdateInfo::Parse(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) ParseLine(text.substr(start, end - start));
        start = end + 1;
    }
    return IsValid();
}

void CUpdateInfo::ParseLine(std::string_view line) {
    if (line.starts_with(kLatestVersion)) {
        std::uint32_t version = 0;
        if (ParseVersion(Trim(line.substr(kLatestVersion.size())), version)) latestVersion = version;
    } else if (line.starts_with(kUpdatePath)) {
        std::string_view path = Trim(line.substr(kUpdatePath.size()));
        if (!path.empty()) paths.emplace_back(path);
    }
}

} // namespace Updater
