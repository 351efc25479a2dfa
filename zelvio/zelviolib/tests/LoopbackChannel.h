#pragma once
// A channel double joined to another in the same process: a call runs the other end's
// registered procedure on the calling thread, the way the dispatcher of a real channel
// does (a procedure that throws gets an empty answer; a name nobody registered is never
// answered). Tests can drop the connection and count registrations.
#include "base/Exception.h"
#include "transportsex/CommunicationChannel.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ZelvioLibTests {

class LoopbackChannel : public Transports::CCommunicationChannel {
public:
    LoopbackChannel() : CCommunicationChannel(new Base::CTypedCallback<Transports::ChannelStatus>()) {}

    // Joins two ends; each must outlive the calls the other makes.
    static void Join(LoopbackChannel& a, LoopbackChannel& b) {
        a.peer_ = &b;
        b.peer_ = &a;
    }

    int Start() override { return 1; }
    int Stop() override { return 1; }
    int IsConnected() override { return connected.load(); }
    // The link the peer is on while connected: a test that sets another stands for the
    // next peer's link.
    std::uint64_t GetLinkNumber() override { return connected.load() ? link.load() : 0; }
    Transports::ChannelStatistics GetStatistics() override { return {}; }

    int SendRPC(const char16_t* name, Transports::CCallbackParams& params, DWORD timeoutMs) override {
        CheckSendArguments(name, params);
        if (!connected.load() || peer_ == nullptr || timeoutMs == 0)
            return 0;
        Base::SmartPtr<Transports::CChannelCallback> procedure = peer_->Find(name);
        if (procedure.IsNull())
            return 0;
        const Base::SmartPtr<Base::ByteArray>& input = params.inputBuffer;
        Transports::CCallbackParams call(new Base::ByteArray(input->get_Data(), input->get_Length()),
                                         new Base::ByteArray());
        try {
            procedure->Invoke(call);
        } catch (Base::Exception* e) {
            delete e;
            call.outputBuffer = new Base::ByteArray();
        } catch (...) {
            call.outputBuffer = new Base::ByteArray();
        }
        params.outputBuffer = call.outputBuffer;
        return 1;
    }

    void RegisterRPC(const char16_t* name, Base::SmartPtr<Transports::CChannelCallback> callback) override {
        CheckRegisterArguments(name, callback);
        std::lock_guard<std::mutex> guard(mutex_);
        procedures_[name] = callback;
        ++registrations;
    }
    void UnregisterRPC(const char16_t* name) override {
        CheckProcedureName(name);
        std::lock_guard<std::mutex> guard(mutex_);
        procedures_.erase(name);
    }

    Base::SmartPtr<Transports::CChannelCallback> Find(const char16_t* name) {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = procedures_.find(name);
        return it == procedures_.end() ? nullptr : it->second;
    }
    int RegisteredCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return static_cast<int>(procedures_.size());
    }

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
    LinkKind GetLinkKind() override { return linkKind.load(); }

    std::atomic<int> connected{1};
    std::atomic<std::uint64_t> link{1};
    // What the channel says it runs over (the texts of a lost link follow it).
    std::atomic<LinkKind> linkKind{LinkKind::Unknown};
    std::atomic<int> registrations{0};

private:
    LoopbackChannel* peer_ = nullptr;
    std::mutex mutex_;
    std::map<std::u16string, Base::SmartPtr<Transports::CChannelCallback>> procedures_;
};

} // namespace ZelvioLibTests
