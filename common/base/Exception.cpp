#include "base/Exception.h"

#include <string>

namespace Base {

Exception* SetThrowLocation(Exception* exception, const char16_t* function, const char16_t* file,
                            const char16_t* line, bool /*log*/) {
    if (exception == nullptr) return nullptr;
    std::u16string where = function ? function : u"null";
    where += u" (";
    if (file) where += file;
    where += u":";
    if (line) where += line;
    where += u")";
    exception->Location = String::FromUtf16(where);
    return exception;
}

Exception* SetThrowLocation(Exception* exception, const std::source_location& where, bool log) {
    String function(where.function_name());
    String file(where.file_name());
    String line(std::to_string(where.line()).c_str());
    return SetThrowLocation(exception, function, file, line, log);
}

} // namespace Base
