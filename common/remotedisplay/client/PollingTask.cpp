/*
 * Repeats window client updates until cancelled, reporting changes and failures through the
 * callback on this thread.
 */
#include "client/PollingTask.h"

#include "client/RemoteClientBase.h"

namespace RemoteDisplay {

int CPollingTask::Run() {
    while (!IsCanceled()) {
        // Fetched anew each round, so a window client set or replaced meanwhile is picked up.
        auto windowClient = client_->GetWindowClient();
        if (!windowClient) {
            Pause();
            continue;
        }
        int fullRefresh = 0, changed = 0;
        if (!windowClient->Update(&fullRefresh, &changed)) {
            callback_->OnDisplayUpdate();
            // Without this wait a lasting failure would make the loop spin.
            Pause();
        } else if (changed) {
            callback_->OnDisplayUpdate();
        }
    }
    return 1;
}

void CPollingTask::Pause() {
    if (cancelEvent) cancelEvent->Wait(kRetryDelayMs);
}

} // namespace RemoteDisplay
