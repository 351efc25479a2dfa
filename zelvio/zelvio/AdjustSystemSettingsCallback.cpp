/*
 * Handles a peer's request by reading one i32, running SwitchOn or SwitchOff under a mutex, and
 * writing the i32 result back. The two halves share the saved compression value, which SwitchOn
 * stores and SwitchOff puts back. Each looks up the channel, adjuster and server afresh and skips
 * whichever is null.
 */
#include "zelvio/AdjustSystemSettingsCallback.h"

#include "base/Primitive.h"
#include "zelvio/IShellState.h"
#include "zelvio/ShellMessages.h"

void CAdjustSystemSettingsCallback::Invoke(Transports::CCallbackParams& params) {
    Base::MemoryStream input(params.inputBuffer->get_Data(), params.inputBuffer->get_Length());
    std::int32_t on = 0;
    // Read before the lock is taken, so input that is too short throws with nothing switched.
    Base::ReadPrimitive(&input, on);
    std::int32_t result = 0;
    {
        std::lock_guard<std::mutex> hold(switching_);
        result = on != 0 ? SwitchOn() : SwitchOff();
    }
    Base::MemoryStream output;
    Base::WritePrimitive(&output, result);
    params.SetOutput(&output);
}

int CAdjustSystemSettingsCallback::SwitchOn() {
    Base::SmartPtr<Transports::CCommunicationChannel> channel = uiState_.get_Channel();
    if (!channel.IsNull() && channel->IsConnected() == 1) {
        // Must come before the set below: a setting of 0 is saved as 0, whereas reading it
        // afterwards would save the 1.
        savedCompression_.store(channel->get_CompressionEnabled());
        channel->set_CompressionEnabled(1);
    }
    uiState_.get_Windows().PostToMainWindow(WM_SYSCOMMAND, SC_MINIMIZE);
    Base::SmartPtr<ISystemSettingsAdjuster> adjuster = uiState_.get_SettingsAdjuster();
    const int result = adjuster.IsNull() ? 0 : adjuster->Adjust();
    Base::SmartPtr<IRemoteDisplayServer> server = uiState_.get_RemoteServer();
    // The session opens after Adjust has run and whatever it answered; a result of 0 doesn't stop
    // it.
    if (!server.IsNull())
        server->OpenSession();
    return result;
}

int CAdjustSystemSettingsCallback::SwitchOff() {
    Base::SmartPtr<IRemoteDisplayServer> server = uiState_.get_RemoteServer();
    if (!server.IsNull())
        server->CloseSession();
    Base::SmartPtr<Transports::CCommunicationChannel> channel = uiState_.get_Channel();
    if (!channel.IsNull() && channel->IsConnected() == 1)
        channel->set_CompressionEnabled(savedCompression_.load());
    Base::SmartPtr<ISystemSettingsAdjuster> adjuster = uiState_.get_SettingsAdjuster();
    const int result = adjuster.IsNull() ? 0 : adjuster->Restore();
    uiState_.get_Windows().PostToMainWindow(WM_SYSCOMMAND, SC_RESTORE);
    return result;
}
