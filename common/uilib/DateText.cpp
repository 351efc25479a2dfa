#include "uilib/DateText.h"

#include <QDateTime>
#include <QLocale>

namespace UILib {

QString CDateText::FromUnixSeconds(std::int64_t seconds) {
    return QLocale::system().toString(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime(), QLocale::ShortFormat);
}

} // namespace UILib
