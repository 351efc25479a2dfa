/*
 * Serves the viewer's calls from one display window. Each call has a callback object that decodes
 * its input, asks the server for the window and either writes an answer or passes the input on.
 * GetServedWindow is the gate between them: it yields null while sessionOpen_ is 0, and the
 * callbacks turn that into "no value" or a dropped input. CreateDisplayWindow has to come before
 * StartSession, which fails without a window. lock_ is held just long enough to copy or replace a
 * reference.
 */
#include "server/WindowServer.h"

#include "base/Exception.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "base/ScopeLock.h"
#include "x11/DisplayWindowFactory.h"

namespace RemoteDisplay {

namespace {

// The call's input in a stream of its own, so that a read never reaches past it.
Base::SmartPtr<Base::MemoryStream> InputStream(const Transports::CCallbackParams& params) {
    const auto& input = params.inputBuffer;
    if (input->get_Length() == 0) return new Base::MemoryStream(); // an empty array may have no storage
    return new Base::MemoryStream(input->get_Data(), static_cast<unsigned>(input->get_Length()));
}

// The "Get" answer: has-value, then the record when there is one. A record that cannot
// be written fails the call rather than sending a partial form.
template <class Record>
void Answer(Transports::CCallbackParams& params, const Base::SmartPtr<Record>& record, const char16_t* failure) {
    // The answer is built in a local stream and handed over last, so a throw while serializing
    // leaves the output in params untouched.
    Base::SmartPtr<Base::MemoryStream> out(new Base::MemoryStream());
    Base::WritePrimitive<int>(out.get(), record ? 1 : 0);
    if (record && !record->Serialize(out.get())) Base::Throw<Base::IOException>(failure);
    params.SetOutput(out.get());
}

// Depth comes first, then the mask: the words 16, 0 give colorDepth 16 and monitorMask 0. Input
// too short for both throws IOException.
void ReadDepthAndMask(const Transports::CCallbackParams& params, unsigned& colorDepth, unsigned& monitorMask) {
    auto in = InputStream(params);
    Base::ReadPrimitive(in.get(), colorDepth);
    Base::ReadPrimitive(in.get(), monitorMask);
}

} // namespace

// Damage-driven capture where the X server can tell what changed, full frames elsewhere.
int CWindowServer::CreateDisplayWindow() {
    SetDisplayWindow(CDisplayWindowFactory::Create());
    return 1;
}

void CWindowServer::SetDisplayWindow(Base::SmartPtr<CBaseDisplayWindow> window) {
    Base::ScopeLock guard(&lock_);
    displayWindow_ = window;
}

int CWindowServer::UseChannel(Base::SmartPtr<Transports::CCommunicationChannel> channel) {
    if (!channel) Base::Throw<Base::ArgumentNullException>(u"Argument Channel is NULL");
    // names and made are matched by index, so both lists must keep the same order: names[3],
    // SendInputEvent, is registered with made[3], the CSendInputEventCallback.
    const char16_t* names[6] = {kGetHardwareDetails, kGetDisplayState,   kGetDisplayStateChanges,
                                kSendInputEvent,     kSendClipboardState, kCloseApplication};
    Base::SmartPtr<Transports::CChannelCallback> made[6] = {
        new CGetHardwareDetailsCallback(this), new CGetDisplayStateCallback(this),
        new CGetDisplayStateChangesCallback(this), new CSendInputEventCallback(this),
        new CSendClipboardStateCallback(this), new CCloseApplicationCallback(this)};
    {
        // The lock ends before RegisterRPC, because a call may arrive as soon as it is registered
        // and its callback takes lock_ to get the window.
        Base::ScopeLock guard(&lock_);
        channel_ = channel;
        for (int i = 0; i < 6; ++i) callbacks_[i] = made[i];
    }
    for (int i = 0; i < 6; ++i) channel->RegisterRPC(names[i], made[i]);
    return 1;
}

void CWindowServer::ReleaseChannel() {
    Base::SmartPtr<Transports::CCommunicationChannel> channel;
    {
        // Taking the channel out under the lock lets one caller do the unregistering; a second
        // call finds null and returns. callbacks_ keeps its objects.
        Base::ScopeLock guard(&lock_);
        channel = channel_;
        channel_ = nullptr;
    }
    if (!channel) return;
    for (const char16_t* name : {kGetHardwareDetails, kGetDisplayState, kGetDisplayStateChanges, kSendInputEvent,
                                 kSendClipboardState, kCloseApplication})
        channel->UnregisterRPC(name);
}

int CWindowServer::StartSession(int flags) {
    auto window = GetDisplayWindow();
    if (!window || !window->StartSession(flags)) return 0;
    // Set only after the window has started, so a callback never gets a window whose StartSession
    // has not yet returned success.
    sessionOpen_.store(1);
    return 1;
}

int CWindowServer::CloseSession() {
    // exchange clears the flag and returns its old value in one step, so when the application and
    // a lost connection close together, just one of them calls EndSession. The flag falls first,
    // which keeps new calls from getting the window while it ends.
    if (!sessionOpen_.exchange(0)) return 0;
    if (auto window = GetDisplayWindow()) window->EndSession();
    return 1;
}

void CWindowServer::SetCloseApplicationCallback(Base::SmartPtr<Base::CCallback> callback) {
    Base::ScopeLock guard(&lock_);
    closeApplication_ = callback;
}

int CWindowServer::Stop() {
    // The result is ignored on purpose of the contract: Stop returns 1 even when no session was
    // open.
    CloseSession();
    return 1;
}

Base::SmartPtr<CBaseDisplayWindow> CWindowServer::GetDisplayWindow() {
    Base::ScopeLock guard(&lock_);
    // The copy is made under the lock, so the caller keeps its own reference even if
    // SetDisplayWindow replaces the member.
    return displayWindow_;
}

int CWindowServer::IsSessionOpen() const { return sessionOpen_.load(); }

Base::SmartPtr<CBaseDisplayWindow> CWindowServer::GetServedWindow() {
    return sessionOpen_.load() ? GetDisplayWindow() : nullptr;
}

Base::SmartPtr<Base::CCallback> CWindowServer::GetCloseApplicationCallback() {
    Base::ScopeLock guard(&lock_);
    return closeApplication_;
}

// server_ is a plain pointer because the server holds its callbacks in callbacks_; a counted
// reference back would keep both alive.
CWindowServer::CBaseWindowServerCallback::CBaseWindowServerCallback(CWindowServer* server) : server_(server) {
    if (server == nullptr) Base::Throw<Base::ArgumentNullException>(u"Argument Server is NULL");
}

// May run once for each registered callback; the first run closes the session and the others find
// the flag already 0.
void CWindowServer::CBaseWindowServerCallback::OnConnectionEnded() { server_->CloseSession(); }

void CWindowServer::CGetHardwareDetailsCallback::Invoke(Transports::CCallbackParams& params) {
    auto window = server_->GetServedWindow();
    Answer(params, window ? window->GetHardwareDetails() : nullptr, u"Failed to serialize hardware details");
}

void CWindowServer::CGetDisplayStateCallback::Invoke(Transports::CCallbackParams& params) {
    unsigned colorDepth = 0, monitorMask = 0;
    // Decoded before the session is checked, so a short input fails the call even when no session
    // is open.
    ReadDepthAndMask(params, colorDepth, monitorMask);
    auto window = server_->GetServedWindow();
    Answer(params, window ? window->GetDisplayState(colorDepth, monitorMask) : nullptr,
           u"Failed to serialize display state");
}

void CWindowServer::CGetDisplayStateChangesCallback::Invoke(Transports::CCallbackParams& params) {
    unsigned colorDepth = 0, monitorMask = 0;
    ReadDepthAndMask(params, colorDepth, monitorMask);
    auto window = server_->GetServedWindow();
    Answer(params, window ? window->GetDisplayStateChanges(colorDepth, monitorMask) : nullptr,
           u"Failed to serialize display state changes");
}

void CWindowServer::CSendInputEventCallback::Invoke(Transports::CCallbackParams& params) {
    auto in = InputStream(params);
    auto event = CInputEvent::Read(in.get());
    auto window = server_->GetServedWindow();
    // event is null for an unknown event type, window is null without a session; either way the
    // input is dropped and no output is set.
    if (event && window) window->SendInputEvent(event);
}

void CWindowServer::CSendClipboardStateCallback::Invoke(Transports::CCallbackParams& params) {
    auto in = InputStream(params);
    auto clipboard = CClipboardState::Deserialize(in.get());
    auto window = server_->GetServedWindow();
    if (clipboard && window) window->SendClipboardState(clipboard);
}

void CWindowServer::CCloseApplicationCallback::Invoke(Transports::CCallbackParams&) {
    if (!server_->IsSessionOpen()) return;
    // The reference is copied under lock_ but invoked after its release, so the application's
    // handler may call back into the server.
    if (auto callback = server_->GetCloseApplicationCallback()) callback->Invoke();
}

} // namespace RemoteDisplay
