#include "base/DateFormat.h"

#include <cstring>
#include <vector>

namespace Base {

namespace {

// The conversions whose "#" form drops leading zeros; glibc spells that "-".
bool DropsLeadingZeros(char c) { return c != 0 && std::strchr("dHIjmMSUwWyY", c) != nullptr; }

} // namespace

std::string DateFormat::ToPosix(std::string_view windowsFormat) {
    std::string out;
    out.reserve(windowsFormat.size());
    for (std::size_t i = 0; i < windowsFormat.size(); ++i) {
        char c = windowsFormat[i];
        out += c;
        if (c != '%' || i + 1 >= windowsFormat.size()) continue;
        char next = windowsFormat[++i];
        if (next == '#') {
            char type = i + 1 < windowsFormat.size() ? windowsFormat[i + 1] : 0;
            if (DropsLeadingZeros(type)) out += '-';
            continue;
        }
        out += next; // "%%" and every other conversion pass through whole
    }
    return out;
}

String DateFormat::Format(const char16_t* windowsFormat, const std::tm& time) {
    if (String::IsNullOrEmpty(windowsFormat)) return String();
    std::string format = ToPosix(String(windowsFormat).ToUtf8());
    // strftime reports 0 both for "too small" and for an empty result; a few growing
    // tries tell them apart without a bound on the text.
    for (std::size_t size = 128; size <= 64 * 1024; size *= 4) {
        std::vector<char> buffer(size);
        std::size_t n = std::strftime(buffer.data(), buffer.size(), format.c_str(), &time);
        if (n > 0) return String::FromUtf8(std::string_view(buffer.data(), n));
    }
    return String();
}

String DateFormat::Local(const char16_t* windowsFormat, std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return Format(windowsFormat, local);
}

} // namespace Base
