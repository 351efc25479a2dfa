// Runs the toolkit's tests inside one QApplication, headless unless a display is
// chosen (QT_QPA_PLATFORM), with the Adwaita icon theme from the system's icons.
#include "uilib/ApplicationResources.h"
#include "uilib/QtWindowSink.h"
#include "uilib/UiStrings.h"

#include <QApplication>
#include <QIcon>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QApplication app(argc, argv);
    UILib::CQtWindowSink::Install();
    UILib::Strings::Install();
    UILib::CApplicationResources::Instance().CreateStyles();
    return RUN_ALL_TESTS();
}
