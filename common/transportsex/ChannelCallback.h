#pragma once
#include "base/Object.h"
#include "transportsex/CallbackParams.h"

#include <cstdint>
#include <optional>

namespace Transports {

// A procedure that the peer calls by name. It runs on one of the channel's dispatcher
// threads, possibly at the same time as other procedures and the application, so it
// guards any state it shares. It reads params.inputBuffer and leaves its answer in
// params.outputBuffer (normally through SetOutput); an answer should hold at least
// one byte, since callers take an empty answer for a failure.
class CChannelCallback : public virtual Base::Object {
public:
    virtual void Invoke(CCallbackParams& params) = 0;
    // The most bytes the call's answer may hold, judged from its input before it runs;
    // none for a procedure whose answers are small. When there is a figure, it counts
    // against the channel's bound of answer bytes before the call runs (the call may wait
    // for room), and Invoke gets it as params.answerLimit and produces no more. Runs on
    // the dispatcher thread that then runs Invoke. A call whose bound cannot be judged
    // (it throws) is not run: its caller gets the empty answer of a failed call.
    virtual std::optional<std::uint64_t> GetAnswerBound(CCallbackParams& /*params*/) { return std::nullopt; }
    // 0 for one-way messages, which are never answered.
    virtual int IsResponseRequired() { return 1; }
    // True when the procedure's calls must run one at a time in the order they arrived
    // (input events: a button press must not overtake the pointer move sent before it).
    // Other procedures' calls run beside them.
    virtual bool IsOrdered() { return false; }
    // The connection whose calls the procedure answered is gone (the peer was lost).
    // Runs on a dispatcher thread after the calls of that connection that were
    // already queued, so that a procedure can let go of what it kept for that peer.
    virtual void OnConnectionEnded() {}
};

} // namespace Transports
