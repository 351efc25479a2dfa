/*
 * Runs the progress window around the worker: the window is attached and progress put into params
 * before startWorker, so that no report is lost.
 */
#include "QtUpdaterProgram.h"

#include "ProgressDialog.h"
#include "updater/ElevatedRun.h"

namespace Updater {

void CQtUpdaterProgram::RunProgressWindow(CUpdateThreadParams& params, const std::function<void()>& startWorker) {
    if (CElevatedRun::IsElevated())
        application = std::make_unique<QApplication>(fixedArgc, fixedArgv);
    else
        application = std::make_unique<QApplication>(argc, argv);
    progress = Base::MakeSmart<CUpdateProgress>(params.cancelEvent);
    CProgressDialog dialog(params.cancelEvent, params.failure);
    progress->Attach(&dialog);
    params.progress = progress.get();
    dialog.show();
    startWorker();
    dialog.exec();
    // After the close box the worker may still run, and dialog dies on return.
    progress->Attach(nullptr);
}

} // namespace Updater
