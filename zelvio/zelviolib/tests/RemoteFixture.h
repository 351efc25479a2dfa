#pragma once
// A remote file system over a loopback channel to a server on the same process, with
// the local fixture's temporary folder and trash home. `remote` is the client, `host`
// the serving end; `Raw` sends hand-made bytes, `Oracle` builds bytes with Python's
// struct (wire_oracle.py).
#include "LocalFixture.h"
#include "LoopbackChannel.h"

#include "base/Exception.h"
#include "zelviolib/remote/CRemoteFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"

#include <cstdio>
#include <unistd.h>
#include <string>

namespace ZelvioLibTests {

using Bytes = std::string;

// What an exception-throwing call threw: its class name and message ("" when nothing).
struct Thrown {
    std::string kind;
    Base::String message;
};

template <class Call>
Thrown Catch(Call&& call) {
    try {
        call();
    } catch (Base::ArgumentNullException* e) {
        Thrown t{"ArgumentNull", e->Message};
        delete e;
        return t;
    } catch (Base::InvalidArgumentException* e) {
        Thrown t{"InvalidArgument", e->Message};
        delete e;
        return t;
    } catch (Base::IOException* e) {
        Thrown t{"IO", e->Message};
        delete e;
        return t;
    } catch (Base::Exception* e) {
        Thrown t{"Other", e->Message};
        delete e;
        return t;
    }
    return {"", Base::String::Null()};
}

class RemoteFixture : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        LoopbackChannel::Join(*client, *host);
        server = Base::MakeSmart<CRemoteFileSystemServer>(host);
        ASSERT_EQ(server->Start(), 1);
        remote = Base::MakeSmart<CRemoteFileSystem>(client);
    }
    void TearDown() override {
        server->Stop();
        LocalFixture::TearDown();
    }

    static Base::SmartPtr<Base::ByteArray> ToArray(const Bytes& bytes) {
        return new Base::ByteArray(bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    static Bytes FromArray(const Base::SmartPtr<Base::ByteArray>& array) {
        return array ? Bytes(reinterpret_cast<const char*>(array->get_Data()), array->get_Length()) : Bytes();
    }

    // Sends request under name from the client end; the answer's bytes, which are
    // empty for an empty answer. `answered` tells whether any answer came.
    Bytes Raw(const char16_t* name, const Bytes& request, bool* answered = nullptr) {
        Transports::CCallbackParams params(ToArray(request), new Base::ByteArray());
        const int sent = client->SendRPC(name, params, CRemoteFileSystemWire::CallTimeoutMs);
        if (answered != nullptr)
            *answered = sent != 0;
        return sent != 0 ? FromArray(params.outputBuffer) : Bytes();
    }

    static Bytes Hex(const std::string& hex) {
        Bytes out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return out;
    }
    static std::string ToHex(const Bytes& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : bytes) {
            hex.push_back(digits[c >> 4]);
            hex.push_back(digits[c & 15]);
        }
        return hex;
    }
    // The bytes wire_oracle.py prints for args (each argument quoted by the caller
    // when it needs it).
    static Bytes Oracle(const std::string& args) {
        const std::string script = std::string(QUOLVEX_TEST_DIR) + "/wire_oracle.py";
        return Hex(Run(Python() + " '" + script + "' " + args));
    }
    // Debian's own interpreter: starts fast and is what the dependency script installs.
    static std::string Python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }
    static std::string Quote(const std::string& text) { return "'" + text + "'"; }
    static std::string Number(std::uint64_t value) { return std::to_string(value); }
    static std::uint64_t Ticks(FILETIME time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    }
    // The oracle's arguments for one entry.
    static std::string EntryArgs(const CFileInfo& info) {
        return Quote(info.get_Name().ToUtf8()) + " " + Number(info.get_Size()) + " " +
               Number(Ticks(info.get_LastWriteTime())) + " " + Number(Ticks(info.get_LastAccessTime())) + " " +
               Number(Ticks(info.get_CreationTime())) + " " + Number(info.get_Attributes());
    }

    Base::SmartPtr<LoopbackChannel> client = new LoopbackChannel();
    Base::SmartPtr<LoopbackChannel> host = new LoopbackChannel();
    Base::SmartPtr<CRemoteFileSystemServer> server;
    Base::SmartPtr<CRemoteFileSystem> remote;
    Base::SmartPtr<CLocalFileSystem> shared = CRemoteFileSystemServer::GetSharedFileSystem();
};

} // namespace ZelvioLibTests
