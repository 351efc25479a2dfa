/*
 * Checks the argument rules and helper calls that CCommunicationChannel, CCallbackParams and
 * ChannelStatistics give to concrete channels. ScriptedChannel runs the inherited checks, then
 * returns a result and answer chosen by the test, so no device or peer is involved. A test sets
 * those fields, calls MakeRemoteCall or SendRPC, and compares the return value, the buffer's
 * identity or the exception message. The fields persist between calls, so the steps inside a test
 * depend on their order.
 */
#include "transportsex/CommunicationChannel.h"

#include "ExpectThrow.h"

#include <gtest/gtest.h>

using namespace Transports;

namespace {

// A channel whose SendRPC answers from a script, to exercise the shared parts.
class ScriptedChannel : public CCommunicationChannel {
public:
    explicit ScriptedChannel(Base::SmartPtr<StatusCallback> cb) : CCommunicationChannel(cb) {}

    int Start() override { return 1; }
    int Stop() override { return 1; }
    int IsConnected() override { return 1; }
    ChannelStatistics GetStatistics() override { return {}; }
    int SendRPC(const char16_t* name, CCallbackParams& params, DWORD timeoutMs) override {
        // The check throws before the counter moves, so sent counts accepted calls, including
        // those with time-out 0.
        CheckSendArguments(name, params);
        ++sent;
        if (timeoutMs == 0)
            return 0;
        // A null answer leaves the caller's output buffer in place. Otherwise the handle is
        // replaced, so the caller ends up holding the same array as the script.
        if (answer)
            params.outputBuffer = answer;
        return result;
    }
    void RegisterRPC(const char16_t* name, Base::SmartPtr<CChannelCallback> callback) override {
        CheckRegisterArguments(name, callback);
    }
    void UnregisterRPC(const char16_t* name) override { CheckProcedureName(name); }
    int get_CompressionEnabled() override { return 1; }
    void set_CompressionEnabled(int) override {}
    CompressionType get_CompressionType() override { return CompressionType::Zstd; }
    void set_CompressionType(CompressionType) override {}
    int get_CompressionLevel() override { return 3; }
    void set_CompressionLevel(int) override {}
    int get_ChannelOption() override { return 1; }
    void set_ChannelOption(int) override {}
    int get_AutoReconnect() override { return 1; }
    void set_AutoReconnect(int) override {}
    int SendResponse(Base::SmartPtr<CRpcRequest>) override { return 1; }

    int result = 1;
    Base::SmartPtr<Base::ByteArray> answer;
    int sent = 0;
};

class Noop : public CChannelCallback {
    void Invoke(CCallbackParams&) override {}
};

Base::SmartPtr<ScriptedChannel> MakeChannel() {
    return new ScriptedChannel(new Base::CTypedCallback<ChannelStatus>());
}

} // namespace

TEST(CommunicationChannel, MakeRemoteCallNeedsANonEmptyAnswer) {
    auto channel = MakeChannel();
    Base::SmartPtr<Base::ByteArray> output = new Base::ByteArray(2);
    // Kept to compare identity: a call that returns 0 must leave output pointing at this very
    // array.
    Base::ByteArray* before = output.get();

    // SendRPC itself returns 1 here, so the 0 must come from MakeRemoteCall seeing an answer of
    // length 0.
    channel->answer = new Base::ByteArray();
    EXPECT_EQ(channel->MakeRemoteCall(u"P", new Base::ByteArray(1), output, 60000), 0) << "empty answer";
    EXPECT_EQ(output.get(), before);

    channel->answer = new Base::ByteArray(3);
    EXPECT_EQ(channel->MakeRemoteCall(u"P", new Base::ByteArray(1), output, 0), 0) << "time-out 0";
    EXPECT_EQ(output.get(), before);
    // The empty-answer call and the time-out 0 call add one each: 1 + 1 = 2.
    EXPECT_EQ(channel->sent, 2) << "the one-way call was still sent";

    // The 3-byte answer is still set, so the result alone makes this call fail.
    channel->result = 0;
    EXPECT_EQ(channel->MakeRemoteCall(u"P", new Base::ByteArray(1), output, 60000), 0) << "failed call";
    EXPECT_EQ(output.get(), before);

    channel->result = 1;
    EXPECT_EQ(channel->MakeRemoteCall(u"P", new Base::ByteArray(1), output, 60000), 1);
    EXPECT_EQ(output.get(), channel->answer.get());
}

TEST(CommunicationChannel, ArgumentRules) {
    auto channel = MakeChannel();
    Base::SmartPtr<Base::ByteArray> output;
    EXPECT_THROWS_MESSAGE(ScriptedChannel(nullptr), u"Argument StatusCallback is NULL");
    EXPECT_THROWS_MESSAGE(channel->MakeRemoteCall(nullptr, new Base::ByteArray(), output, 1),
                          u"Argument FunctionName is NULL");
    EXPECT_THROWS_MESSAGE(channel->MakeRemoteCall(u"P", nullptr, output, 1), u"Argument InputBuffer is NULL");
    EXPECT_THROWS_MESSAGE(channel->RegisterRPC(u"", new Noop()), u"Argument CallbackName is NULL or empty");
    EXPECT_THROWS_MESSAGE(channel->RegisterRPC(nullptr, new Noop()), u"Argument CallbackName is NULL or empty");
    EXPECT_THROWS_MESSAGE(channel->RegisterRPC(u"P", nullptr), u"Argument Callback is NULL");
    EXPECT_THROWS_MESSAGE(channel->UnregisterRPC(u""), u"Argument CallbackName is NULL or empty");
    EXPECT_TRUE(channel->GetChannelName() == u"Unknown Channel");
    EXPECT_THROWS_MESSAGE(CCallbackParams(nullptr, new Base::ByteArray()), u"Argument inputBuffer is NULL");
    EXPECT_THROWS_MESSAGE(CCallbackParams(new Base::ByteArray(), nullptr), u"Argument outputBuffer is NULL");
}

TEST(CommunicationChannel, InputLimitIsMaxPayloadSize) {
    auto channel = MakeChannel();
    // The limit is inclusive: exactly MAX_PAYLOAD_SIZE bytes pass and one more throws.
    CCallbackParams params(new Base::ByteArray(MAX_PAYLOAD_SIZE), new Base::ByteArray());
    EXPECT_EQ(channel->SendRPC(u"P", params, 1), 1);
    params.inputBuffer = new Base::ByteArray(MAX_PAYLOAD_SIZE + 1);
    EXPECT_THROWS_MESSAGE(channel->SendRPC(u"P", params, 1), u"Input Buffer is too long (> MAX_PAYLOAD_SIZE)");
    // params still holds the oversized buffer, so this message also shows that the name is checked
    // before the length.
    EXPECT_THROWS_MESSAGE(channel->SendRPC(nullptr, params, 1), u"Argument CallbackName is NULL");
}

TEST(CommunicationChannel, SetOutputTakesTheStreamsStorage) {
    Base::MemoryStream stream;
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7};
    stream.Write(bytes, 7);
    CCallbackParams params(new Base::ByteArray(), new Base::ByteArray());
    params.SetOutput(&stream);
    // The length must be the 7 bytes written, whatever capacity the stream has reserved.
    EXPECT_EQ(params.outputBuffer->get_Length(), 7u);
    EXPECT_EQ(params.outputBuffer.get(), static_cast<Base::ByteArray*>(stream.GetStorage().get()));
    EXPECT_THROWS_MESSAGE(params.SetOutput(nullptr), u"Argument stream is NULL");
}

TEST(ChannelStatistics, NewRecordIsAllZero) {
    // No initialiser is given, so the zeros must come from the type's own default construction.
    const ChannelStatistics s;
    // Reads ten 64-bit values from BytesSent onwards, so the test depends on the counters lying
    // one after another from that field.
    const std::uint64_t* counters = &s.BytesSent;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(counters[i], 0u) << i;
}
