/*
 * Sends requests to the peer by call name and keeps one display state current from the answers.
 * Both Get calls go through CallGet, which writes the parameters and strips the has-value flag,
 * and then deserialize the rest of the stream. Update first tries to patch the current state and
 * falls back to a full one, while RefreshDisplayState goes straight to a full one. Since no lock
 * spans a remote call, Update has to check afterwards that current_ is still the state it started
 * from.
 */
#include "client/WindowClient.h"

#include "base/Exception.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "base/ScopeLock.h"

namespace RemoteDisplay {

namespace {

// Reads a record from a peer's answer. An answer that cannot be read is the peer's
// fault, not ours: it counts as a failed call.
template <class Read>
auto ReadAnswer(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (Base::Exception* e) {
        // Base exceptions are thrown as pointers, so the handler has to free the object. Other
        // exception types pass through.
        delete e;
        return nullptr;
    }
}

} // namespace

CWindowClient::CWindowClient(Base::SmartPtr<Transports::CCommunicationChannel> channel, unsigned colorDepth)
    : colorDepth_(colorDepth), channel_(channel) {
    if (!channel) Base::Throw<Base::ArgumentNullException>(u"Argument Channel is NULL");
}

Base::SmartPtr<Base::MemoryStream> CWindowClient::CallGet(const char16_t* name, unsigned colorDepth,
                                                          unsigned monitorMask) {
    Base::MemoryStream input;
    // The input is depth, then mask, four bytes each: 16 and 0 go out as 16 0 0 0 0 0 0 0.
    Base::WritePrimitive(&input, colorDepth);
    Base::WritePrimitive(&input, monitorMask);
    Base::SmartPtr<Base::ByteArray> output(new Base::ByteArray());
    if (!channel_->MakeRemoteCall(name, input.ToArray(), output, kCallTimeoutMs)) return nullptr;
    Base::SmartPtr<Base::MemoryStream> answer(new Base::MemoryStream(output->get_Data(), output->get_Length()));
    return ReadAnswer([&]() -> Base::SmartPtr<Base::MemoryStream> {
        int hasValue = 0;
        Base::ReadPrimitive(answer.get(), hasValue);
        // Reading the flag moved the stream on, so the caller's Deserialize starts at the record
        // itself.
        return hasValue ? answer : nullptr;
    });
}

Base::SmartPtr<CDisplayState> CWindowClient::GetDisplayState(unsigned colorDepth, unsigned monitorMask) {
    auto answer = CallGet(u"GetDisplayState", colorDepth, monitorMask);
    if (!answer) return nullptr;
    return ReadAnswer([&] { return CDisplayState::Deserialize(answer.get()); });
}

Base::SmartPtr<CDisplayStateChanges> CWindowClient::GetDisplayStateChanges(unsigned colorDepth, unsigned monitorMask) {
    auto answer = CallGet(u"GetDisplayStateChanges", colorDepth, monitorMask);
    if (!answer) return nullptr;
    return ReadAnswer([&] { return CDisplayStateChanges::Deserialize(answer.get()); });
}

void CWindowClient::SendOneWay(const char16_t* name, Base::MemoryStream& input) {
    Base::SmartPtr<Base::ByteArray> output(new Base::ByteArray());
    // With a timeout of 0 no answer is awaited. The result is dropped, so the senders below return
    // 1 even when the channel is down.
    channel_->MakeRemoteCall(name, input.ToArray(), output, 0);
}

int CWindowClient::SendInputEvent(Base::SmartPtr<CInputEvent> inputEvent) {
    if (!inputEvent) Base::Throw<Base::ArgumentNullException>(u"Argument inputEvent is NULL");
    Base::MemoryStream input;
    if (!inputEvent->Write(&input)) return 0;
    SendOneWay(u"SendInputEvent", input);
    return 1;
}

int CWindowClient::SendClipboardState(Base::SmartPtr<CClipboardState> clipboardState) {
    if (!clipboardState) Base::Throw<Base::ArgumentNullException>(u"Argument clipboardState is NULL");
    Base::MemoryStream input;
    if (!clipboardState->Serialize(&input)) return 0;
    SendOneWay(u"SendClipboardState", input);
    return 1;
}

void CWindowClient::GetParameters(unsigned& colorDepth, unsigned& monitorMask) {
    Base::ScopeLock guard(&lock_);
    colorDepth = colorDepth_;
    monitorMask = monitorMask_;
}

void CWindowClient::SetCurrent(Base::SmartPtr<CDisplayState> state) {
    Base::ScopeLock guard(&lock_);
    current_ = state;
}

Base::SmartPtr<CDisplayState> CWindowClient::GetCurrentDisplayState() {
    Base::ScopeLock guard(&lock_);
    // Cloned under the lock, because Update changes this same object in place while holding it.
    return current_ ? current_->Clone() : nullptr;
}

Base::SmartPtr<CDisplayState> CWindowClient::RefreshDisplayState() {
    unsigned colorDepth = 0, monitorMask = 0;
    GetParameters(colorDepth, monitorMask);
    // A failed fetch stores null, which makes the next Update ask for a full state.
    SetCurrent(GetDisplayState(colorDepth, monitorMask));
    return GetCurrentDisplayState();
}

int CWindowClient::Update(int* fullRefresh, int* changed) {
    *fullRefresh = 0;
    *changed = 0;
    unsigned colorDepth = 0, monitorMask = 0;
    GetParameters(colorDepth, monitorMask);
    Base::SmartPtr<CDisplayState> current;
    {
        Base::ScopeLock guard(&lock_);
        // This reference keeps the state alive during the unlocked call and identifies it
        // afterwards.
        current = current_;
    }
    if (current) {
        if (auto changes = GetDisplayStateChanges(colorDepth, monitorMask)) {
            Base::ScopeLock guard(&lock_);
            // A set that does not fit leaves the state partly changed: it is dropped
            // and a full state asked for below.
            if (current_.get() == current.get() && changes->Apply(current)) {
                *changed = changes->IsEmpty() ? 0 : 1;
                return 1;
            }
        }
    }
    *fullRefresh = 1;
    auto state = GetDisplayState(colorDepth, monitorMask);
    // Stored even when null, so a state that failed to take the changes does not stay current.
    SetCurrent(state);
    if (!state) return 0;
    *changed = 1;
    return 1;
}

} // namespace RemoteDisplay
