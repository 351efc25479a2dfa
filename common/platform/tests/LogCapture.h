#pragma once
// Opens the process log on a temporary file (once per test process) and reads it back.
#include "base/CLog.h"
#include "base/String.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

inline const std::string& CapturedLogPath() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/platform-tests-" +
                              std::to_string(::getpid()) + ".log";
        Base::CLog::Instance().Open(Base::String::FromUtf8(p), 0);
        std::atexit([] { ::unlink(CapturedLogPath().c_str()); });
        return p;
    }();
    return path;
}

inline std::string CapturedLog() {
    std::ifstream in(CapturedLogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
