/*
 * Routes window messages from any thread to one process-wide sink. The calls that use the sink
 * copy its pointer under the mutex and work on that copy after unlocking, so a sink replaced
 * meanwhile stays alive until they return. SendRequest adds a shared request to an ordinary post
 * and then blocks on it.
 */
#include "platform/WindowMessages.h"

#include "platform/WindowRequest.h"

#include <mutex>

namespace Platform {
namespace {

std::mutex sinkMutex;
// Built on first use, so static initializers elsewhere may already call in; hold sinkMutex while
// using the reference.
Base::SmartPtr<IWindowSink>& Sink() {
    static Base::SmartPtr<IWindowSink> sink;
    return sink;
}

} // namespace

void SetWindowSink(Base::SmartPtr<IWindowSink> sink) {
    Base::SmartPtr<IWindowSink> old;
    {
        std::lock_guard<std::mutex> guard(sinkMutex);
        old = Sink();
        Sink() = sink;
    }
    // The old sink is released outside the mutex: dropping its queue frees messages,
    // which may wake waiting threads.
}

Base::SmartPtr<IWindowSink> GetWindowSink() {
    std::lock_guard<std::mutex> guard(sinkMutex);
    return Sink();
}

BOOL IsWindow(HWND hwnd) {
    Base::SmartPtr<IWindowSink> sink = GetWindowSink();
    return sink && sink->IsWindow(hwnd) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, std::unique_ptr<CWindowMessage> message) {
    if (!message)
        return FALSE;
    Base::SmartPtr<IWindowSink> sink = GetWindowSink();
    if (!sink)
        return FALSE; // the message and its payload die here
    return sink->Post(hwnd, std::move(message)) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessage(hwnd, std::make_unique<CWindowMessage>(message, wParam, lParam));
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Base::SmartPtr<IWindowSink> sink = GetWindowSink();
    if (!sink)
        return 0;
    // Lives in this stack frame, so the sink must not keep a reference after Send returns.
    CWindowMessage m(message, wParam, lParam);
    return sink->Send(hwnd, m);
}

int SendRequest(HWND hwnd, std::unique_ptr<CWindowMessage> message, CEvent* cancelEvent, LRESULT* answer) {
    if (answer)
        *answer = 0;
    if (!message)
        return 0;
    Base::SmartPtr<CWindowRequest> request = CWindowRequest::Create();
    if (!request)
        return 0;
    // Attached before posting, since the window may answer before the wait below begins; the local
    // pointer keeps the request alive once the message is gone.
    message->request = request;
    if (!PostMessage(hwnd, std::move(message)))
        return 0;
    return request->WaitForAnswer(cancelEvent, answer);
}

} // namespace Platform
