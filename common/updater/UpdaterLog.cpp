#include "updater/UpdaterLog.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/Util.h"

#include <cstdio>
#include <syslog.h>
#include <unistd.h>

namespace Updater {
namespace {

constexpr unsigned kLevel = 1;

bool Elevated() { return ::geteuid() == 0; }

} // namespace

void CUpdaterLog::Open() {
    Base::CLog& log = Base::CLog::Instance();
    if (!Elevated()) {
        log.Open(Platform::CUtil::GetLogFilePath(), 1);
        return;
    }
    // Every line of the log, the platform's too, to standard error as it was given.
    log.OpenDescriptor(STDERR_FILENO);
    ::openlog("Updater", LOG_PID, LOG_USER);
}

void CUpdaterLog::Close() { Base::CLog::Instance().Close(); }

std::string CUpdaterLog::Escaped(const std::string& text) {
    // Decoded by the one lossless reading of UTF-8: a byte that is no part of valid
    // UTF-8 comes back as U+DC80 + byte.
    const Base::String decoded = Base::String::FromUtf8(text);
    const std::u16string_view units = decoded.View();
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](const char* format, unsigned value) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, format, value);
        out += escaped;
    };
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::size_t start = i;
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            escape("\\x%02X", static_cast<unsigned>(c));
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            escape("\\x%02X", static_cast<unsigned>(c - 0xDC00)); // a byte that is not UTF-8
        } else if ((c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
            escape("\\u%04X", static_cast<unsigned>(c)); // C1 controls, line and paragraph separators
        } else {
            out += Base::String::FromUtf16(units.substr(start, i + 1 - start)).ToUtf8();
        }
    }
    return out;
}

void CUpdaterLog::Write(const std::string& text) {
    const std::string line = Escaped(text);
    Base::CLog::Instance().WriteText(kLevel, Base::String::FromUtf8(line));
    if (Elevated()) ::syslog(LOG_WARNING, "%s", line.c_str());
}

} // namespace Updater
