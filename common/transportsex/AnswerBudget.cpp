#include "transportsex/AnswerBudget.h"

namespace Transports {

void CAnswerBudget::SetSendingSource(std::function<std::uint64_t()> sending) {
    std::lock_guard<std::mutex> hold(mutex_);
    sending_ = std::move(sending);
}

bool CAnswerBudget::Fits(std::uint64_t bytes) const {
    const std::uint64_t outstanding = reserved_ + (sending_ ? sending_() : 0);
    return outstanding == 0 || outstanding + bytes <= bound_;
}

bool CAnswerBudget::Reserve(std::uint64_t bytes) {
    std::unique_lock<std::mutex> hold(mutex_);
    const unsigned generation = generation_;
    const auto ready = [&] { return stopped_ || generation != generation_ || Fits(bytes); };
    if (!ready()) {
        // Counted before the look after which it sleeps (see Release).
        ++waiting_;
        changed_.wait(hold, ready);
        --waiting_;
    }
    if (stopped_ || generation != generation_)
        return false;
    reserved_ += bytes;
    return true;
}

void CAnswerBudget::Release(std::uint64_t bytes) {
    reserved_ -= bytes;
    if (waiting_.load() == 0)
        return;
    // A caller that counted itself waiting holds the mutex until it sleeps: once it is
    // taken here, the caller either sleeps (and is woken) or has seen the room.
    { const std::lock_guard<std::mutex> hold(mutex_); }
    changed_.notify_all();
}

// The sending source changes without the mutex: taking it here means a caller that has
// just found no room is already waiting, and is woken.
void CAnswerBudget::OnSent() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (waiting_ == 0)
            return;
    }
    changed_.notify_all();
}

void CAnswerBudget::AbandonWaiting() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void CAnswerBudget::SetStopped(bool stopped) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopped_ = stopped;
        ++generation_;
    }
    changed_.notify_all();
}

std::uint64_t CAnswerBudget::get_Reserved() { return reserved_.load(); }

} // namespace Transports
