#pragma once
#include <QString>

#include <cstdint>

namespace UILib {

// A file's date and time as every window shows it: the user's locale's short date
// and time format (LC_ALL, LC_TIME, LANG as the system locale reads them), local time.
class CDateText {
public:
    static QString FromUnixSeconds(std::int64_t seconds);
};

} // namespace UILib
