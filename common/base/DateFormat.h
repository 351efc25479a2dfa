#pragma once
#include "base/String.h"

#include <ctime>
#include <string>
#include <string_view>

namespace Base {

// Date and time texts from strftime formats written for the Microsoft runtime. Its "#"
// flag ("%#d": no leading zero) becomes glibc's "-" flag where glibc has that form, and
// is dropped where it has none ("%#c", the long form of "%c", prints as "%c").
class DateFormat {
public:
    // The glibc strftime format for a format written with "%#" flags.
    static std::string ToPosix(std::string_view windowsFormat);
    // The broken-down time formatted in the process's locale.
    static String Format(const char16_t* windowsFormat, const std::tm& time);
    // The local time of `when` formatted in the process's locale.
    static String Local(const char16_t* windowsFormat, std::time_t when);
};

} // namespace Base
