#pragma once
#include "base/CCallback.h"
#include "base/Lock.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "remotedisplay/BaseDisplayWindow.h"
#include "transportsex/ChannelCallback.h"
#include "transportsex/CommunicationChannel.h"

#include <atomic>

namespace RemoteDisplay {

// Answers the viewer's remote-display calls on one channel from one display window.
// The calls are registered as soon as a channel is given, but the screen is served and
// input taken only while a session is open: until StartSession (and after
// CloseSession) the "Get" calls answer "no value" and input and clipboard are dropped.
// Callbacks run on the channel's dispatcher threads; they read the window reference
// and the session flag only, all capture locking is the display window's.
class CWindowServer : public virtual Base::Object {
public:
    static constexpr const char16_t* kGetHardwareDetails = u"GetHardwareDetails";
    static constexpr const char16_t* kGetDisplayState = u"GetDisplayState";
    static constexpr const char16_t* kGetDisplayStateChanges = u"GetDisplayStateChanges";
    static constexpr const char16_t* kSendInputEvent = u"SendInputEvent";
    static constexpr const char16_t* kSendClipboardState = u"SendClipboardState";
    static constexpr const char16_t* kCloseApplication = u"CloseApplication";

    // Builds the capture source of this session (full-frame X capture); returns 1.
    virtual int CreateDisplayWindow();
    // Registers the six calls on the channel. A null channel throws
    // ArgumentNullException "Argument Channel is NULL". Returns 1.
    virtual int UseChannel(Base::SmartPtr<Transports::CCommunicationChannel> channel);
    // Unregisters the six calls and lets go of the channel.
    virtual void ReleaseChannel();
    // Opens the session: the display window starts afresh, then the calls are served.
    // 0 without a display window or when the window refuses.
    virtual int StartSession(int flags);
    // Closes the session: calls answer "no value" again and held input is released.
    // 1 when a session was open.
    virtual int CloseSession();
    virtual void SetCloseApplicationCallback(Base::SmartPtr<Base::CCallback> callback);
    // Closes any session; the calls stay registered until the channel stops. Returns 1.
    virtual int Stop();
    virtual Base::SmartPtr<CBaseDisplayWindow> GetDisplayWindow();

    int IsSessionOpen() const;

    // What a callback may use: the display window while a session is open, else null.
    Base::SmartPtr<CBaseDisplayWindow> GetServedWindow();
    Base::SmartPtr<Base::CCallback> GetCloseApplicationCallback();

    class CBaseWindowServerCallback : public Transports::CChannelCallback {
    public:
        // A null server throws ArgumentNullException "Argument Server is NULL".
        explicit CBaseWindowServerCallback(CWindowServer* server);
        // The viewer is gone with its connection: its session ends, so that a later
        // peer is not served until a session is opened for it.
        void OnConnectionEnded() override;

    protected:
        CWindowServer* server_; // owns this callback
    };
    class CGetHardwareDetailsCallback : public CBaseWindowServerCallback {
    public:
        using CBaseWindowServerCallback::CBaseWindowServerCallback;
        void Invoke(Transports::CCallbackParams& params) override;
    };
    class CGetDisplayStateCallback : public CBaseWindowServerCallback {
    public:
        using CBaseWindowServerCallback::CBaseWindowServerCallback;
        void Invoke(Transports::CCallbackParams& params) override;
    };
    class CGetDisplayStateChangesCallback : public CBaseWindowServerCallback {
    public:
        using CBaseWindowServerCallback::CBaseWindowServerCallback;
        void Invoke(Transports::CCallbackParams& params) override;
    };
    class CSendInputEventCallback : public CBaseWindowServerCallback {
    public:
        using CBaseWindowServerCallback::CBaseWindowServerCallback;
        void Invoke(Transports::CCallbackParams& params) override;
        int IsResponseRequired() override { return 0; }
        bool IsOrdered() override { return true; }
    };
    class CSendClipboardStateCallback : public CBaseWindowServerCallback {
    public:
        using CBaseWindowServerCallback::CBaseWindowServerCallback;
        void Invoke(Transports::CCallbackParams& params) override;
        int IsResponseRequired() override { return 0; }
    };
    class CCloseApplicationCallback : public CBaseWindowServerCallback {
    public:
        using CBaseWindowServerCallback::CBaseWindowServerCallback;
        void Invoke(Transports::CCallbackParams& params) override;
        int IsResponseRequired() override { return 0; }
    };

protected:
    void SetDisplayWindow(Base::SmartPtr<CBaseDisplayWindow> window);

private:
    Base::Lock lock_; // guards the references below, not the calls made through them
    Base::SmartPtr<CBaseDisplayWindow> displayWindow_;
    Base::SmartPtr<Base::CCallback> closeApplication_;
    Base::SmartPtr<Transports::CCommunicationChannel> channel_;
    Base::SmartPtr<Transports::CChannelCallback> callbacks_[6];
    std::atomic<int> sessionOpen_{0};
};

} // namespace RemoteDisplay
