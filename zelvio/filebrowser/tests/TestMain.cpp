// Runs the file browser's tests inside one QApplication, headless unless a display is
// chosen (QT_QPA_PLATFORM), with the toolkit's and the file browser's texts.
#include "filebrowser/TestStrings.h"
#include "uilib/QtWindowSink.h"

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
    FileBrowserTests::Strings::Install();
    return RUN_ALL_TESTS();
}
