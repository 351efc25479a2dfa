#include "platform/WindowRequest.h"

#include <array>

namespace Platform {

Base::SmartPtr<CWindowRequest> CWindowRequest::Create() {
    Base::SmartPtr<CEvent> done = CEvent::Create(true, false);
    if (!done)
        return nullptr;
    return Base::SmartPtr<CWindowRequest>(new CWindowRequest(done));
}

CWindowRequest::CWindowRequest(Base::SmartPtr<CEvent> done) : done_(std::move(done)) {}

int CWindowRequest::Answer(LRESULT value) {
    // Claiming the request first makes a second answer, or an abandon racing with
    // this one, lose cleanly; the asker reads the value only once state is Answered.
    int expected = Pending;
    if (!state_.compare_exchange_strong(expected, Answering, std::memory_order_acq_rel))
        return 0;
    answer_ = value;
    state_.store(Answered, std::memory_order_release);
    done_->Set();
    return 1;
}

void CWindowRequest::Abandon() {
    int expected = Pending;
    if (state_.compare_exchange_strong(expected, Abandoned, std::memory_order_acq_rel))
        done_->Set();
}

int CWindowRequest::IsPending() const { return state_.load(std::memory_order_acquire) == Pending ? 1 : 0; }

int CWindowRequest::WaitForAnswer(CEvent* cancelEvent, LRESULT* answer) {
    if (answer)
        *answer = 0;
    std::array<CEvent*, 2> events{done_.get(), cancelEvent};
    const std::size_t count = cancelEvent ? 2 : 1;
    if (CEvent::WaitAny(std::span<CEvent* const>(events.data(), count), INFINITE) != WAIT_OBJECT_0) {
        // Cancelled, or the wait failed: a late answer is dropped, unless the window
        // is already storing one, which then ends the request at once.
        Abandon();
        done_->Wait(INFINITE);
    }
    if (state_.load(std::memory_order_acquire) != Answered)
        return 0;
    if (answer)
        *answer = answer_;
    return 1;
}

} // namespace Platform
