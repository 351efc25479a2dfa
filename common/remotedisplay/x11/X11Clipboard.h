#pragma once
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "remotedisplay/IClipboard.h"
#include "x11/X11Display.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace RemoteDisplay {

// The X clipboard (the CLIPBOARD selection) as text. A thread of its own, on a
// connection of its own, owns the selection while it holds text given to SetText and
// serves it to other programs as UTF8_STRING (in INCR pieces when it is large). It
// watches the selection's owner through XFixes and counts every change made by
// another program; its own SetText does not count, so text that came from the peer
// is never reported back to it.
class CX11Clipboard : public IClipboard {
public:
    // Null when there is no X server or it lacks XFixes.
    static Base::SmartPtr<CX11Clipboard> Create();
    ~CX11Clipboard() override;

    // Text of the current owner as UTF-8 converted to UTF-16; a null string when
    // there is no owner, the owner offers no text or does not answer within 5 s.
    Base::String GetText() override;
    // Takes the selection with this text; 1 when this program owns it afterwards.
    int SetText(const Base::String& text) override;
    // The number of owner changes made by other programs since the start.
    DWORD GetSequenceNumber() const { return sequence_.load(); }

    struct State;

private:
    explicit CX11Clipboard(Base::SmartPtr<CX11Display> display);
    // Runs work on the clipboard thread and waits for it.
    void RunOnThread(std::function<void()> work);
    void Loop();

    Base::SmartPtr<CX11Display> display_;
    std::unique_ptr<State> state_;
    std::atomic<DWORD> sequence_{0};
    std::mutex requestMutex_;
    std::mutex queueMutex_;
    std::deque<std::function<void()>> queue_;
    int wakeFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace RemoteDisplay
