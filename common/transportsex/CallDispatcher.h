#pragma once
#include "base/Dictionary.h"
#include "base/List.h"
#include "base/Lock.h"
#include "base/String.h"
#include "transportsex/AnswerBudget.h"
#include "transportsex/CallResponseAgent.h"
#include "transportsex/ChannelCallback.h"
#include "transportsex/DispatchedRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Transports {

// The incoming side of the remote calls: procedures by exact name, and worker threads
// that run queued calls in arrival order and hand each answer to the response agent.
// Procedures survive connections; they are registered and unregistered by their owners
// at any time. The lock guards the procedures, the queue mutex the queue; neither is
// held while a procedure runs or an answer is sent. A queued call wakes one idle
// worker, not all of them. The calls of an ordered procedure run one at a time, in
// arrival order; a call behind one of them is not held up by it.
//
// The input bytes of the calls queued or running are counted, so that the channel can
// stop reading calls while they pile up; and the channel can hold the workers (no new
// call is started) while the answers already made wait to be sent. What a call's answer
// may hold (CChannelCallback::GetAnswerBound), with what the channel makes of it on the
// way (ICallResponseAgent::GetAnswerCost), counts against the answer budget before it
// runs: the worker waits for room, and gives the call up when its connection ends
// meanwhile (ClearQueued), so that a peer that asks for much and reads nothing makes at
// most about the budget's bound of answers exist. Once a session's calls are cleared and
// every call still running has ended, the memory they freed is given back to the system
// (CMemoryPolicy::GiveBackFreeMemory).
class CCallDispatcher : public virtual Base::Object {
public:
    // The agent (the owning channel) is not reference-counted; null throws
    // ArgumentNullException "Argument ResponseAgent is NULL".
    // answerBound: the bytes of answers that may exist at once (CAnswerBudget).
    explicit CCallDispatcher(ICallResponseAgent* responseAgent, std::uint64_t answerBound = UINT64_MAX);
    // Stops first when running.
    ~CCallDispatcher() override;
    CCallDispatcher(const CCallDispatcher&) = delete;
    CCallDispatcher& operator=(const CCallDispatcher&) = delete;

    // Stores or replaces the procedure for name; 1. Null arguments throw
    // "Argument CallbackName is NULL" / "Argument Callback is NULL".
    int RegisterProcedure(const char16_t* name, Base::SmartPtr<CChannelCallback> callback);
    // 1 when name was registered; a null name throws "Argument CallbackName is NULL".
    int UnregisterProcedure(const char16_t* name);
    // Queues the call for its procedure and wakes a worker: 1. An unregistered name is
    // logged and not answered: 0. A null request throws "Argument Request is NULL".
    int DispatchRequest(Base::SmartPtr<CRpcRequest> request);
    // Queues, behind the calls already queued, the notice that the connection ended
    // for every registered procedure (once per procedure object).
    void ConnectionEnded();

    // Starts max(threadCount, 1) workers; 0 when workers run already or a thread cannot
    // be made (the workers already made keep running until Stop).
    int Start(unsigned threadCount);
    // Ends the workers, waiting for each to finish the call it runs. Calls still queued
    // stay queued and are never run.
    void Stop();
    int IsRunning() const { return running_.load(); }
    // Calls waiting for a worker.
    int GetQueuedCount();
    // Input bytes of the calls queued or running.
    std::uint64_t GetInFlightBytes() const { return inFlightBytes_.load(); }
    // While held, workers finish the calls they run but start no new one.
    void SetHeld(bool held);
    // Drops the queued calls, those a worker has taken but not begun, and those that wait
    // for room in the answer budget: they are never run.
    void ClearQueued();
    // The answer budget, whose sending source the channel sets and tells of answers
    // written.
    CAnswerBudget& get_Answers() { return answers_; }

private:
    void WorkerThread();
    void Enqueue(Base::SmartPtr<CDispatchedRequest> entry);
    // The input bytes an entry counts for: none for a notice that the connection ended.
    static std::uint64_t InputBytes(const CDispatchedRequest& entry);
    Base::SmartPtr<CDispatchedRequest> NextRequest();
    void LookBeforeSleeping();
    Base::SmartPtr<CDispatchedRequest> TakeStartable();
    void EndOrdered(CChannelCallback* procedure);
    void Run(CDispatchedRequest& entry);
    // After an entry ran: gives memory back once the session's last call has ended.
    void EndRun();
    // Invokes the procedure within its answer bound, once there is room for it (the
    // bytes reserved go to `reserved`); false when the call was given up instead.
    bool InvokeWithinBound(CDispatchedRequest& entry, CCallbackParams& params, std::uint64_t& reserved);

    ICallResponseAgent* const responseAgent_;
    using Procedures = Base::Dictionary<Base::String, Base::SmartPtr<CChannelCallback>>;
    using Requests = Base::List<Base::SmartPtr<CDispatchedRequest>>;
    Base::SmartPtr<Procedures> procedures_{new Procedures()};
    std::vector<std::thread> threads_;
    std::atomic<int> running_{0};
    std::atomic<bool> held_{false};
    std::atomic<std::uint64_t> inFlightBytes_{0};
    std::atomic<int> runningCalls_{0};       // entries a worker runs now
    std::atomic<bool> giveBackPending_{false};  // a session ended since the last give-back
    CAnswerBudget answers_;
    std::atomic<unsigned> epoch_{0};  // counts ClearQueued; changed under the queue mutex
    Base::Lock lock_;
    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    Base::SmartPtr<Requests> requests_{new Requests()};
    std::set<CChannelCallback*> runningOrdered_;  // ordered procedures with a call running
    std::atomic<int> queued_{0};   // requests_'s count, for looks without the mutex
    std::atomic<int> looking_{0};  // workers in LookBeforeSleeping
    static constexpr std::chrono::microseconds LookFor{50};
};

} // namespace Transports
