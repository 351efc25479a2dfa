/*
 * Looks the title up on every call, keeping no copy, and treats an empty title like a null one.
 */
#include "uilib/AppName.h"

#include "platform/StringTable.h"
#include "uilib/QtText.h"
#include "uilib/UiStrings.h"

#include <QCoreApplication>

namespace UILib {

Base::String GetAppName() {
    Base::String title = Platform::CStringTable::Find(Strings::IDS_APP_TITLE);
    if (!title.IsNullOrEmpty())
        return title;
    return FromQString(QCoreApplication::applicationName());
}

} // namespace UILib
