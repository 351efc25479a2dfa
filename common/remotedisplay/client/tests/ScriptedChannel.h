/*
 * Stands in for a network peer so that client code can be tested in one process. A test sets
 * answers with Script, the client's calls arrive in SendRPC, and the test then reads the counts.
 * The script and the records share one mutex, since calls may come from a polling thread while the
 * test looks at them.
 */
#pragma once
// A channel double whose peer answers from a script: each call name has a function
// that turns the input into the answer (an empty answer is a failed call). Counts the
// calls per name; one-way sends are recorded and never answered.
#include "transportsex/CommunicationChannel.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace RemoteDisplayClientTest {

using Bytes = std::vector<unsigned char>;

class ScriptedChannel : public Transports::CCommunicationChannel {
public:
    using Answer = std::function<Bytes(const Bytes&)>;

    ScriptedChannel() : CCommunicationChannel(new Base::CTypedCallback<Transports::ChannelStatus>()) {}

    void Script(const std::u16string& name, Answer answer) {
        std::lock_guard<std::mutex> guard(mutex_);
        // A later script for the same name replaces the earlier one, so a test can change the
        // peer's behaviour between polls.
        answers_[name] = std::move(answer);
    }
    int Calls(const std::u16string& name) {
        std::lock_guard<std::mutex> guard(mutex_);
        // A name that was never called gets a new entry here, which starts at 0.
        return calls_[name];
    }
    std::vector<std::u16string> Order() {
        std::lock_guard<std::mutex> guard(mutex_);
        return order_;
    }

    int Start() override { return 1; }
    int Stop() override { return 1; }
    int IsConnected() override { return connected; }
    Transports::ChannelStatistics GetStatistics() override { return {}; }
    int SendRPC(const char16_t* name, Transports::CCallbackParams& params, DWORD timeoutMs) override {
        CheckSendArguments(name, params);
        Answer answer;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Recorded before the checks below, so failed calls and one-way sends count too.
            ++calls_[name];
            order_.push_back(name);
            const auto it = answers_.find(name);
            // The function is copied so that it can run after the mutex is released; it may then
            // use this channel without deadlocking.
            if (it != answers_.end()) answer = it->second;
        }
        // A one-way send comes with a timeout of 0: it returns 0 and its script, if there is one,
        // does not run.
        if (!connected || timeoutMs == 0 || !answer) return 0;
        const auto& in = params.inputBuffer;
        const Bytes out = answer(Bytes(in->get_Data(), in->get_Data() + in->get_Length()));
        // An empty byte vector still returns 1, with a zero-length buffer, unlike a missing
        // function.
        params.outputBuffer = new Base::ByteArray(out.data(), static_cast<unsigned>(out.size()));
        return 1;
    }
    void RegisterRPC(const char16_t*, Base::SmartPtr<Transports::CChannelCallback>) override {}
    void UnregisterRPC(const char16_t*) override {}
    int get_CompressionEnabled() override { return 0; }
    void set_CompressionEnabled(int) override {}
    Transports::CompressionType get_CompressionType() override { return Transports::CompressionType::Zstd; }
    void set_CompressionType(Transports::CompressionType) override {}
    int get_CompressionLevel() override { return 3; }
    void set_CompressionLevel(int) override {}
    int get_ChannelOption() override { return 0; }
    void set_ChannelOption(int) override {}
    int get_AutoReconnect() override { return 0; }
    void set_AutoReconnect(int) override {}
    int SendResponse(Base::SmartPtr<Transports::CRpcRequest>) override { return 1; }

    // Atomic because a test may clear it while a polling thread is in SendRPC.
    std::atomic<int> connected{1};

private:
    std::mutex mutex_;
    std::map<std::u16string, Answer> answers_;
    std::map<std::u16string, int> calls_;
    std::vector<std::u16string> order_;
};

} // namespace RemoteDisplayClientTest
