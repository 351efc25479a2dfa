#pragma once
#include "base/SmartPtr.h"
#include "client/DisplayUpdateCallback.h"
#include "platform/AsyncTask.h"

namespace RemoteDisplay {

class CRemoteClientBase;

// The viewer's polling loop on a thread of its own: polls back to back, tells the
// callback about every change and about a failed poll, and after a failure waits
// 100 ms on the cancel event, so that a stop never waits out the pause.
class CPollingTask : public Platform::CAsyncTask {
public:
    static constexpr DWORD kRetryDelayMs = 100;

    explicit CPollingTask(CRemoteClientBase* client) : client_(client) {}

    void SetCallback(Base::SmartPtr<CDisplayUpdateCallback> callback) { callback_ = callback; }
    Base::SmartPtr<CDisplayUpdateCallback> GetCallback() const { return callback_; }

protected:
    int Run() override;

private:
    void Pause();

    Base::SmartPtr<CDisplayUpdateCallback> callback_; // set before the thread starts
    CRemoteClientBase* client_;                       // owns this task
};

} // namespace RemoteDisplay
