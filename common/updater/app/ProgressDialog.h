#pragma once
// The Updater's small progress window: an icon, the status text, the progress bar
// and Cancel, on white. Cancel (or Esc) asks the worker to stop and waits for it to
// finish; the close box ends the window at once. When the worker finishes, a failed
// download or installation is reported in a message box and the window closes.
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/Event.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Updater {

class CProgressDialog : public QDialog {
    Q_OBJECT
public:
    // failure: what went wrong as the worker tells it, read when it has finished.
    CProgressDialog(Base::SmartPtr<Platform::CEvent> cancelEvent, const Base::String& failure);

    // The result the worker finished with; -1 while it runs.
    int Result() const { return result; }

protected:
    bool event(QEvent* e) override;
    void reject() override;

private:
    void OnFinish(int code);

    Base::SmartPtr<Platform::CEvent> cancelEvent;
    const Base::String& failure;
    QLabel* status;
    QProgressBar* bar;
    QPushButton* cancelButton;
    int result = -1;
};

} // namespace Updater
