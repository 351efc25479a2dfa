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
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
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
