#include "updater/UpdateInfo.h"

#include "base/String.h"
#include "platform/Util.h"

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

// Each byte stands for the character of the same value.
Base::String Widen(std::string_view text) {
    std::u16string wide(text.begin(), text.end());
    for (std::size_t i = 0; i < text.size(); ++i) wide[i] = static_cast<unsigned char>(text[i]);
    return Base::String::FromUtf16(wide);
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
        // A version below 1 names no release: taken as unsigned, -5 would outrank all.
        int version = 0;
        if (Platform::CUtil::StringToInt(Widen(line.substr(kLatestVersion.size())), version) && version > 0)
            latestVersion = static_cast<std::uint32_t>(version);
    } else if (line.starts_with(kUpdatePath)) {
        std::string_view path = Trim(line.substr(kUpdatePath.size()));
        if (!path.empty()) paths.emplace_back(path);
    }
}

} // namespace Updater
