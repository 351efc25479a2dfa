#include "transportsex/CallDispatcher.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "platform/LastError.h"

#include <array>
#include <exception>

namespace Transports {

namespace {
constexpr unsigned LogLevel = 256;
}

CCallDispatcher::CCallDispatcher(ICallResponseAgent* responseAgent) : responseAgent_(responseAgent) {
    if (responseAgent == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument ResponseAgent is NULL");
}

CCallDispatcher::~CCallDispatcher() {
    if (running_.load() || !threads_.empty())
        Stop();
}

int CCallDispatcher::RegisterProcedure(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument CallbackName is NULL");
    if (callback.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Callback is NULL");
    Base::ScopeLock hold(&lock_);
    procedures_->set_Item(Base::String(name), callback);
    return 1;
}

int CCallDispatcher::UnregisterProcedure(const char16_t* name) {
    if (name == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument CallbackName is NULL");
    Base::ScopeLock hold(&lock_);
    return procedures_->Remove(Base::String(name));
}

int CCallDispatcher::DispatchRequest(Base::SmartPtr<CRpcRequest> request) {
    if (request.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Request is NULL");
    {
        Base::ScopeLock hold(&lock_);
        Base::SmartPtr<CChannelCallback> callback;
        if (procedures_->TryGetValue(request->functionName, callback)) {
            requests_->Add(new CDispatchedRequest(request, callback));
            if (queueEvent_)
                queueEvent_->Set();
            return 1;
        }
    }
    Base::CLog::Instance().Write(LogLevel, u"Unregistered Callback called: '%s'", request->functionName);
    return 0;
}

int CCallDispatcher::Start(unsigned threadCount) {
    if (!threads_.empty())
        return 0;
    {
        Base::ScopeLock hold(&lock_);
        queueEvent_ = Platform::CEvent::Create(false, false);
        stopEvent_ = Platform::CEvent::Create(true, false);
        if (queueEvent_.IsNull() || stopEvent_.IsNull())
            return 0;
        // Calls queued before the start are picked up at once.
        if (requests_->get_Count() > 0)
            queueEvent_->Set();
    }
    running_ = 1;
    const unsigned count = threadCount == 0 ? 1 : threadCount;
    try {
        for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { WorkerThread(); });
    } catch (const std::exception&) {
        return 0;
    }
    return 1;
}

void CCallDispatcher::Stop() {
    running_ = 0;
    if (stopEvent_)
        stopEvent_->Set();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

int CCallDispatcher::GetQueuedCount() {
    Base::ScopeLock hold(&lock_);
    return requests_->get_Count();
}

void CCallDispatcher::WorkerThread() {
    Base::SmartPtr<Platform::CEvent> stop, queued;
    {
        Base::ScopeLock hold(&lock_);
        stop = stopEvent_;
        queued = queueEvent_;
    }
    // Stop comes first in the wait, so a stopping dispatcher takes no new call.
    Platform::CEvent* const events[] = {stop.get(), queued.get()};
    while (running_.load()) {
        const DWORD result = Platform::CEvent::WaitAny(events, INFINITE);
        if (result == WAIT_OBJECT_0)
            return;
        if (result != WAIT_OBJECT_0 + 1) {
            Base::CLog::Instance().Write(LogLevel, u"CCallDispatcher::WorkerThread wait failed: %d %d",
                                         static_cast<int>(result), static_cast<int>(Platform::GetLastError()));
            return;
        }
        RunOneRequest();
    }
}

void CCallDispatcher::RunOneRequest() {
    Base::SmartPtr<CDispatchedRequest> entry;
    {
        Base::ScopeLock hold(&lock_);
        if (requests_->get_Count() == 0)
            return;
        entry = requests_->get_Item(0);
        requests_->RemoveAt(0);
        // Hand the next call to another worker rather than keeping it for this one.
        if (requests_->get_Count() > 0)
            queueEvent_->Set();
    }
    Run(*entry);
}

// Runs one procedure. Whatever it throws, the caller gets an empty answer: a failed
// procedure must neither end the process nor leave its caller waiting out the time-out.
void CCallDispatcher::Run(CDispatchedRequest& entry) {
    CRpcRequest& request = *entry.request;
    Base::SmartPtr<Base::ByteArray> original = request.outputBuffer;
    int respond = 1;
    try {
        CCallbackParams params(request.inputBuffer, original);
        entry.callback->Invoke(params);
        request.outputBuffer = params.outputBuffer ? params.outputBuffer : original;
        respond = entry.callback->IsResponseRequired();
    } catch (Base::Exception* e) {
        delete e;
        request.outputBuffer = original;
        original->Resize(0);
        respond = 1;
    } catch (...) {
        request.outputBuffer = original;
        original->Resize(0);
        respond = 1;
    }
    if (respond == 0)
        return;
    try {
        responseAgent_->SendResponse(entry.request);
    } catch (Base::Exception* e) {
        delete e;
    } catch (...) {
    }
}

} // namespace Transports
