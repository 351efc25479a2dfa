#pragma once
// The Updater's entry with its Qt progress window for update mode. The check needs
// no display: Qt starts only when the window is about to show.
#include "UpdateProgress.h"
#include "updater/UpdaterProgram.h"

#include <QApplication>

#include <memory>

namespace Updater {

class CQtUpdaterProgram : public CUpdaterProgram {
public:
    CQtUpdaterProgram(int& argc, char** argv) : argc(argc), argv(argv) {}

protected:
    void RunProgressWindow(CUpdateThreadParams& params, const std::function<void()>& startWorker) override;

private:
    int& argc;
    char** argv;
    // What Qt gets in place of the caller's command line when run as root: Qt acts on
    // options of its own there (style sheets, plugin paths), which would read or load
    // files of the caller's choice with root's rights. Qt keeps both for the
    // application's life.
    int fixedArgc = 1;
    char fixedName[8] = "Updater";
    char* fixedArgv[2] = {fixedName, nullptr};
    // Both outlive the worker, which the entry point joins after the window ended.
    std::unique_ptr<QApplication> application;
    Base::SmartPtr<CUpdateProgress> progress;
};

} // namespace Updater
