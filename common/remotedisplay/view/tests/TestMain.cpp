// Runs the remote view's tests inside one QApplication, headless unless a display is
// chosen (QT_QPA_PLATFORM).
#include "uilib/QtWindowSink.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UILib::CQtWindowSink::Install();
    return RUN_ALL_TESTS();
}
