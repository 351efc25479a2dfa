#include "base/Exception.h"

#include "base/CLog.h"

#include <string>

namespace Base {

namespace {

constexpr unsigned kExceptionLevel = 4;

// The throw line: message (through ToString), location and the HResult when set.
void LogThrow(Exception* exception) {
    String hrText;
    if (exception->HResult != 0) hrText = String::Format(u"HResult: 0x%08X", exception->HResult);
    CLog::Instance().Write(kExceptionLevel, u"Throwing Exception (%s) at (%s). %s", exception->ToString(),
                           exception->Location, hrText);
}

} // namespace

Exception* SetThrowLocation(Exception* exception, const char16_t* function, const char16_t* file,
                            const char16_t* line, bool log) {
    if (exception == nullptr) return nullptr;
    try {
        exception->Location = String::Format(u"%s (%s:%s)", function ? function : u"null", file ? file : u"",
                                             line ? line : u"");
        if (log) LogThrow(exception);
    } catch (...) {
        // Stamping and logging are best effort: the exception being thrown matters more
        // than its diagnostics, and nothing here may replace it.
    }
    return exception;
}

Exception* SetThrowLocation(Exception* exception, const std::source_location& where, bool log) {
    String function(where.function_name());
    String file(where.file_name());
    String line(std::to_string(where.line()).c_str());
    return SetThrowLocation(exception, function, file, line, log);
}

} // namespace Base
