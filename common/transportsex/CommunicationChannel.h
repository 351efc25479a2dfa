#pragma once
#include "base/ByteArray.h"
#include "base/CTypedCallback.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "transportsex/CallResponseAgent.h"
#include "transportsex/CallbackParams.h"
#include "transportsex/ChannelCallback.h"
#include "transportsex/TransportTypes.h"

#include <cstdint>

namespace Transports {

// A link to one peer that carries named remote calls both ways and reports when the
// peer becomes reachable or is lost. Users hold it as SmartPtr<CCommunicationChannel>
// and never care which kind of link it is.
//
// Everything that goes wrong on the link (not connected, peer lost, time-out, device or
// compression failure) shows only as a 0 result of SendRPC / MakeRemoteCall;
// programming errors (null or empty arguments, an over-long input) throw.
// SendRPC and MakeRemoteCall may be called from any number of threads at once.
class CCommunicationChannel : public ICallResponseAgent {
public:
    using StatusCallback = Base::CTypedCallback<ChannelStatus>;

    // A null callback throws ArgumentNullException "Argument StatusCallback is NULL".
    explicit CCommunicationChannel(Base::SmartPtr<StatusCallback> statusCallback);

    // Starts the channel's threads and begins connecting; the connection is reported
    // later through the status callback. 1 when started; 0 when already started or a
    // thread or event could not be made.
    virtual int Start() = 0;
    // Ends the channel's threads, waiting for them, and fails every waiting call. 1 when
    // the channel had been started. Never calls the status callback. Not to be called
    // from the status callback or a procedure.
    virtual int Stop() = 0;
    // 1 while the peer is connected.
    virtual int IsConnected() = 0;
    // A number that names the peer's link while it lasts: every connection of a peer
    // gets one no other link of this process had, so that what a peer said it can do is
    // never taken for the next one's; 0 while none is connected. By default 1 while
    // connected (a channel that links one peer once).
    virtual std::uint64_t GetLinkNumber();
    virtual ChannelStatistics GetStatistics() = 0;
    // Calls the peer's procedure `name` with params.inputBuffer. timeoutMs 0 sends and
    // returns 0 without waiting. Otherwise 1 when the answer arrived within timeoutMs,
    // params.outputBuffer then being the answer's array (replaced, not filled); 0 on
    // time-out, when not connected (nothing sent), or when the peer was lost or the
    // channel stopped meanwhile (the output then has length 0). A name the peer has not
    // registered is never answered. A null name throws ArgumentNullException "Argument
    // CallbackName is NULL"; an input over MAX_PAYLOAD_SIZE bytes throws
    // InvalidArgumentException "Input Buffer is too long (> MAX_PAYLOAD_SIZE)".
    virtual int SendRPC(const char16_t* name, CCallbackParams& params, DWORD timeoutMs) = 0;
    // Makes callback answer the peer's calls to name, replacing an earlier one; allowed
    // at any time. "Argument CallbackName is NULL or empty", "Argument Callback is NULL".
    virtual void RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) = 0;
    // Removes the procedure for name; an unknown name is ignored.
    // "Argument CallbackName is NULL or empty".
    virtual void UnregisterRPC(const char16_t* name) = 0;
    // A display name for logs and overlays.
    virtual Base::String GetChannelName();
    // What the link runs over, for the texts that tell the user what to check when it
    // is lost; a channel made of others answers for the member in use.
    enum class LinkKind { Unknown, Cable, Network };
    virtual LinkKind GetLinkKind();
    // Sends the channel's status reports to `callback` instead; for a channel that
    // gathers the reports of its members, before the channel starts. A null callback
    // throws ArgumentNullException "Argument StatusCallback is NULL".
    void SetStatusCallback(Base::SmartPtr<StatusCallback> callback);

    // Stored settings. CompressionEnabled (default 1): outgoing calls and responses that
    // qualify are compressed; incoming payloads are always expanded by their own header.
    virtual int get_CompressionEnabled() = 0;
    virtual void set_CompressionEnabled(int value) = 0;
    virtual CompressionType get_CompressionType() = 0;
    virtual void set_CompressionType(CompressionType value) = 0;
    virtual int get_CompressionLevel() = 0;
    virtual void set_CompressionLevel(int value) = 0;
    virtual int get_ChannelOption() = 0;
    virtual void set_ChannelOption(int value) = 0;
    virtual int get_AutoReconnect() = 0;
    virtual void set_AutoReconnect(int value) = 0;

    // The call every remote client makes: 1 with `output` set to the answer only when
    // SendRPC succeeded and the answer holds at least one byte; otherwise 0 and `output`
    // untouched (so a time-out of 0 always gives 0). A null name throws
    // ArgumentNullException "Argument FunctionName is NULL", a null input
    // "Argument InputBuffer is NULL".
    int MakeRemoteCall(const char16_t* name, Base::SmartPtr<Base::ByteArray> input,
                       Base::SmartPtr<Base::ByteArray>& output, DWORD timeoutMs);

protected:
    // The argument rules every implementation applies, in one place.
    static void CheckSendArguments(const char16_t* name, const CCallbackParams& params);
    static void CheckProcedureName(const char16_t* name);
    static void CheckRegisterArguments(const char16_t* name, const Base::SmartPtr<CChannelCallback>& callback);

    Base::SmartPtr<StatusCallback> statusCallback;
};

} // namespace Transports
