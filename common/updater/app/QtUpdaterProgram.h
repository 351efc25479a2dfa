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
    // Both outlive the worker, which the entry point joins after the window ended.
    std::unique_ptr<QApplication> application;
    Base::SmartPtr<CUpdateProgress> progress;
};

} // namespace Updater
