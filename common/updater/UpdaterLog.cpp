#include "updater/UpdaterLog.h"

#include "base/CLog.h"
#include "base/String.h"
#include "platform/Util.h"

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
    // Every line of the log, the platform's too, to standard error.
    log.Open(u"/dev/stderr", 1);
    ::openlog("Updater", LOG_PID, LOG_USER);
}

void CUpdaterLog::Close() { Base::CLog::Instance().Close(); }

void CUpdaterLog::Write(const std::string& text) {
    Base::CLog::Instance().WriteText(kLevel, Base::String::FromUtf8(text));
    if (Elevated()) ::syslog(LOG_WARNING, "%s", text.c_str());
}

} // namespace Updater
