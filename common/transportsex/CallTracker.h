#pragma once
#include "base/Dictionary.h"
#include "base/Lock.h"
#include "platform/Event.h"
#include "transportsex/CallbackParams.h"
#include "transportsex/TrackedRpcRequest.h"

#include <cstddef>
#include <vector>

namespace Transports {

// The outgoing calls that wait for their answers, by call id. A call lives here from
// TrackRequest until its answer arrives, ReleaseAll fails it, its caller gives up, or
// a newer call with the same id replaces it. Nothing is left behind for a caller that
// timed out, so a late answer or a release can never touch an output buffer that the
// caller has taken back.
//
// Callers' events are reused: a call takes an idle event and gives it back when its wait
// is over, and never with a signal left in it or still to come, so no answer meant for
// an earlier call can wake a later one. The answering thread signals after it has let
// go of the lock, so the caller it wakes does not wait for that lock.
class CCallTracker : public virtual Base::Object {
public:
    CCallTracker() = default;
    CCallTracker(const CCallTracker&) = delete;
    CCallTracker& operator=(const CCallTracker&) = delete;

    // The next call id of the process: the low 16 bits of a process-wide counter that
    // starts at 1 (so the first call carries 2, and ids wrap after 65,536 calls).
    static unsigned short NextCallId();

    // Registers a call whose buffers are params' (the output array stays the caller's
    // until an answer replaces it), replacing any entry with the same id.
    Base::SmartPtr<CTrackedRpcRequest> TrackRequest(unsigned short callId, const char16_t* name,
                                                    CCallbackParams& params);

    // Waits up to timeoutMs for the call's answer (0: returns 1 at once). 1 with
    // params.outputBuffer set to the answer's array when it arrived, also when it
    // arrived just as the wait ran out; 0 when ReleaseAll failed the call (the output
    // then has length 0) or the time ran out (the call is forgotten and the output is
    // left as it was). A null call throws ArgumentNullException "Argument Request is NULL".
    int WaitForCallToFinish(Base::SmartPtr<CTrackedRpcRequest> call, CCallbackParams& params, DWORD timeoutMs);

    // Hands an arrived answer to the call with that id and wakes its caller; 0 when no
    // call waits under the id (its caller gave up, or a duplicate), and then nothing
    // changes. With `toSet`, the caller's event is not set but given there, and must be
    // set by whoever takes it (the caller waits for it).
    int CompleteRequest(unsigned short callId, Base::SmartPtr<Base::ByteArray> output,
                        Base::SmartPtr<Platform::CEvent>* toSet = nullptr);

    // Fails every waiting call: each output is emptied and each caller woken with 0.
    void ReleaseAll();

    // Idle events kept for reuse; more than this many idle ones are let go.
    static constexpr std::size_t MaxIdleEvents = 64;

private:
    Base::SmartPtr<Platform::CEvent> TakeIdleEvent();
    void GiveBack(const Base::SmartPtr<Platform::CEvent>& event);
    // The caller's side once its wait is over: the answer, a release, or nothing.
    int Finish(const Base::SmartPtr<CTrackedRpcRequest>& call, CCallbackParams& params, bool signalTaken);

    Base::Lock lock_;
    std::vector<Base::SmartPtr<Platform::CEvent>> idleEvents_;
    using Calls = Base::Dictionary<unsigned short, Base::SmartPtr<CTrackedRpcRequest>>;
    Base::SmartPtr<Calls> calls_{new Calls()};
};

} // namespace Transports
