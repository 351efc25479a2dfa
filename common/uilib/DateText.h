#pragma once
#include <QString>

#include <cstdint>

namespace UILib {

// A file's date and time as every window shows it: the user's locale's short date
// and time format (LC_ALL, LC_TIME, LANG as the system locale reads them), local time.
class CDateText {
public:
    enum class Precision { Minutes, Seconds };

    // Minutes is the locale's short format; Seconds adds the seconds to its time.
    static QString FromUnixSeconds(std::int64_t seconds, Precision precision = Precision::Minutes);
    // The precision that tells two times apart where both are shown side by side:
    // Seconds when they fall in the same local minute, else Minutes.
    static Precision ToTellApart(std::int64_t first, std::int64_t second);
};

} // namespace UILib
