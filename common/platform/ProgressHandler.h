#pragma once
#include "base/Lock.h"
#include "platform/IProgress.h"
#include "platform/ProgressInfo.h"
#include "platform/WindowMessage.h"

#include <vector>

namespace Platform {

// An IProgress that any thread may call and that shows up in windows: each call is
// posted, as one CProgressInfo record per registered window, with ProgressMessage.
// The window hands each record to DispatchProgressMessage on its own thread. The
// handler remembers the current job's range, position and result, so a window
// registered late is brought up to date at once.
class CProgressHandler : public IProgress {
public:
    static constexpr UINT ProgressMessage = WM_USER + 201;

    CProgressHandler() = default;

    void Begin(int total) override;
    void SetPosition(int position) override;
    void SetText(const char16_t* text) override;
    void SetDetailText(const char16_t* text) override;
    void Finish(int result) override;

    // Registers the window (again, if it is registered already) and posts it the
    // known range, position and result. Texts are not replayed.
    virtual void AddWindow(HWND hwnd);
    // Removes the first registration of the window, if any.
    virtual void RemoveWindow(HWND hwnd);

    // Post one record to one window; nothing is built for a window that is gone.
    virtual void PostBegin(HWND hwnd, int total);
    virtual void PostPosition(HWND hwnd, int position);
    virtual void PostText(HWND hwnd, const char16_t* text);
    virtual void PostDetailText(HWND hwnd, const char16_t* text);
    virtual void PostFinish(HWND hwnd, int result);

    // Replays a record on `progress` (the window's own IProgress) and deletes it;
    // returns 1. A record of an unknown type is neither replayed nor deleted: 0.
    // Null arguments throw ArgumentNullException. The record is deleted even when
    // the replayed call throws.
    static int DispatchProgressMessage(IProgress* progress, CProgressInfo* info);

private:
    void Post(HWND hwnd, CProgressInfo* info);

    Base::Lock lock;
    std::vector<HWND> windows; // in registration order; duplicates allowed
    int total = 0;
    int position = 0;
    int finished = 0;
    int finishResult = 0;
};

} // namespace Platform
