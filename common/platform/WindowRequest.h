#pragma once
// The answer to a question that a worker thread asks a window.
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "platform/Event.h"
#include "platform/WindowMessage.h"

#include <atomic>

namespace Platform {

// Carries one answer from the window's thread to the asking thread. It ends exactly
// once: answered by the window, or abandoned (the message died undelivered, or the
// asker stopped waiting because its task was cancelled). Safe from any thread.
class CWindowRequest : public virtual Base::Object {
public:
    // A new pending request, or null with the last error set when no event can be made.
    static Base::SmartPtr<CWindowRequest> Create();

    // The window's side: stores the answer and wakes the asker. 1 for the answer that
    // ends the request; 0 when it had already ended (the answer is dropped).
    int Answer(LRESULT value);
    // Ends the request without an answer; nothing happens once it has ended.
    void Abandon();
    // 1 while nobody has answered or abandoned it: a window may skip asking the user
    // when the asker has already gone.
    int IsPending() const;

    // The asker's side: waits until the request ends or cancelEvent (may be null) is
    // signalled. 1 with the answer stored when it was answered; otherwise 0 with 0
    // stored, and a cancelled request is abandoned. `answer` may be null.
    int WaitForAnswer(CEvent* cancelEvent, LRESULT* answer);

private:
    explicit CWindowRequest(Base::SmartPtr<CEvent> done);

    enum : int { Pending = 0, Answering = 1, Answered = 2, Abandoned = 3 };
    std::atomic<int> state_{Pending};
    LRESULT answer_ = 0; // written once, before state_ becomes Answered
    const Base::SmartPtr<CEvent> done_;
};

} // namespace Platform
