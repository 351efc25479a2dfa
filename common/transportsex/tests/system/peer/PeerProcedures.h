#pragma once
// The procedures a test peer answers. Each says on stdout that it was called, so the
// driving test knows a call has arrived.
#include "base/Exception.h"
#include "base/MemoryStream.h"
#include "transportsex/ChannelCallback.h"

#include "PeerOutput.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace Peer {

// Answers with its input.
class EchoProcedure : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams& params) override {
        Say("called Echo " + std::to_string(params.inputBuffer->get_Length()));
        params.outputBuffer = params.inputBuffer;
    }
};

// Sleeps for the milliseconds its input holds (32 bits, little-endian), then answers
// one byte.
class SleepProcedure : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams& params) override {
        std::uint32_t ms = 0;
        const Base::ByteArray& input = *params.inputBuffer;
        for (unsigned i = 0; i < 4 && i < input.get_Length(); ++i) ms |= static_cast<std::uint32_t>(input.get_Data()[i]) << (8 * i);
        Say("called Sleep " + std::to_string(ms));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        Base::MemoryStream out;
        const unsigned char done = 1;
        out.Write(&done, 1);
        params.SetOutput(&out);
    }
};

// Fails, as a procedure that meets an error does.
class FailProcedure : public Transports::CChannelCallback {
public:
    void Invoke(Transports::CCallbackParams&) override {
        Say("called Fail");
        Base::Throw<Base::InvalidOperationException>(u"Fail was called");
    }
};

} // namespace Peer
