/*
 * Turns integers and byte counts into display text. Digits are produced by integer arithmetic
 * alone, and only the separators and the minus sign come from the locale, which is looked up from
 * the environment while formatting. Sizes are scaled to a binary unit first and then cut to a
 * fixed number of decimals.
 */
#include "platform/NumberFormat.h"

#include <QLocale>
#include <QString>
#include <cstdlib>
#include <string>

namespace Platform {
namespace {

QLocale UserLocale() {
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        name = std::getenv(variable);
        // An empty variable counts as unset, so the search moves on; when none has a value, the C
        // locale results.
        if (name && *name) break;
    }
    std::string locale = name ? name : "";
    // "de_DE.UTF-8@euro" -> "de_DE": the code set and modifier do not change the separators.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return QLocale::c();
    return QLocale(QString::fromStdString(locale));
}

std::u16string Text(const QString& s) { return s.toStdU16String(); }

std::u16string Digits(std::uint64_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

std::u16string Grouped(std::uint64_t value, const std::u16string& separator) {
    std::u16string digits = Digits(value);
    std::u16string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three: for 1234567 before
        // the 2 (six left) and the 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
        out += digits[i];
    }
    return out;
}

} // namespace

Base::String CNumberFormat::FormatNumber(std::int64_t value) {
    QLocale locale = UserLocale();
    // Negating as unsigned keeps the lowest int64 value defined; its magnitude does not fit in a
    // signed 64-bit integer.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::u16string out = Grouped(magnitude, Text(locale.groupSeparator()));
    if (value < 0) out = Text(locale.negativeSign()) + out;
    return Base::String::FromUtf16(out);
}

Base::String CNumberFormat::FormatByteSize(std::uint64_t bytes) {
    static const char16_t* const units[] = {u" KiB", u" MiB", u" GiB", u" TiB", u" PiB", u" EiB"};
    if (bytes < 1024) return Base::String::FromUtf16(Digits(bytes) + (bytes == 1 ? u" byte" : u" bytes"));
    int unit = 0;
    // 128 bits, because bytes * 100 and 100 * size can both exceed 64 bits at the EiB end.
    unsigned __int128 size = 1024;
    while (unit < 5 && bytes >= 1000 * size) {
        size *= 1024;
        ++unit;
    }
    int decimals = bytes < 10 * size ? 2 : bytes < 100 * size ? 1 : 0;
    // There is no larger unit, so two decimals stay even from 10 EiB up; the largest input gives
    // "15.99 EiB".
    if (unit == 5) decimals = 2;
    unsigned __int128 scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
    auto figure = static_cast<std::uint64_t>(bytes * scale / size);
    std::u16string out = Digits(figure / static_cast<std::uint64_t>(scale));
    if (decimals) {
        std::u16string fraction = Digits(figure % static_cast<std::uint64_t>(scale));
        // Restores the leading zeros lost in the remainder: 1075 bytes give figure 104, remainder
        // 4, hence "1.04 KiB".
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), u'0');
        out += Text(UserLocale().decimalPoint()) + fraction;
    }
    return Base::String::FromUtf16(out + units[unit]);
}

} // namespace Platform
