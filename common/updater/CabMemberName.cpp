#include "updater/CabMemberName.h"

namespace Updater {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

bool CCabMemberName::Split(const std::string& name, std::vector<std::string>& components) {
    components.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') return false;
    std::string part;
    auto flush = [&] {
        if (part == "..") return false;
        if (!part.empty() && part != ".") components.push_back(part);
        part.clear();
        return true;
    };
    for (char c : name) {
        if (c != '/' && c != '\\') {
            part += c;
        } else if (!flush()) {
            return false;
        }
    }
    return flush() && !components.empty();
}

std::string CCabMemberName::Join(const std::vector<std::string>& components) {
    std::string joined;
    for (const auto& part : components) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

} // namespace Updater
