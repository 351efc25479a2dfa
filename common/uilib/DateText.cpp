#include "uilib/DateText.h"

#include <QDateTime>
#include <QLocale>

namespace UILib {

namespace {

// A format with the seconds after its minutes ("HH:mm" becomes "HH:mm:ss", "h:mm AP"
// becomes "h:mm:ss AP"), in the separator the format puts before its minutes.
QString WithSeconds(QString format) {
    const qsizetype minutes = format.indexOf(QLatin1String("mm"));
    if (minutes < 0 || format.contains(QLatin1String("ss")))
        return format;
    const QChar separator = minutes > 0 ? format.at(minutes - 1) : QLatin1Char(':');
    format.insert(minutes + 2, QString(separator) + QLatin1String("ss"));
    return format;
}

std::int64_t LocalMinute(std::int64_t seconds) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    const QDateTime minute(local.date(), QTime(local.time().hour(), local.time().minute()));
    return minute.toSecsSinceEpoch();
}

} // namespace

QString CDateText::FromUnixSeconds(std::int64_t seconds, Precision precision) {
    const QLocale locale = QLocale::system();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    if (precision == Precision::Minutes)
        return locale.toString(local, QLocale::ShortFormat);
    return locale.toString(local, WithSeconds(locale.dateTimeFormat(QLocale::ShortFormat)));
}

CDateText::Precision CDateText::ToTellApart(std::int64_t first, std::int64_t second) {
    return LocalMinute(first) == LocalMinute(second) ? Precision::Seconds : Precision::Minutes;
}

} // namespace UILib
