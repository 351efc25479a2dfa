// Counts from the peer are judged before memory is asked for them. Runs in its own
// binary because the probe replaces operator new; the loopback channel runs the
// serving side on the calling thread, where the probe watches.
#include "../LoopbackChannel.h"
#include "../TempFolder.h"

#include "AllocationProbe.h"

#include "base/List.h"
#include "platform/LastError.h"
#include "zelviolib/remote/CRemoteFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace ZelvioLibTests {
namespace {

using namespace ZelvioLib;

constexpr std::size_t kSmall = 1024 * 1024;  // nothing here needs more

// A procedure that answers with fixed bytes.
class Canned : public Transports::CChannelCallback {
public:
    explicit Canned(std::string answer) : answer(std::move(answer)) {}
    void Invoke(Transports::CCallbackParams& params) override {
        // Passing the length explicitly keeps zero bytes inside the answer; on a little-endian
        // machine U32(1) alone holds three of them.
        params.outputBuffer = new Base::ByteArray(answer.data(), static_cast<unsigned>(answer.size()));
    }
    std::string answer;
};

// The four bytes of value in the machine's own order, so U32(1) is 01 00 00 00 on a little-endian
// one.
std::string U32(std::uint32_t value) {
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

TEST(RemoteAllocation, HostileReadCountsCostNothing) {
    TempFolder temp;
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // file is opened remotely.
    std::ofstream(temp.Bytes("f")) << "content";
    Base::SmartPtr<LoopbackChannel> client = new LoopbackChannel();
    Base::SmartPtr<LoopbackChannel> host = new LoopbackChannel();
    LoopbackChannel::Join(*client, *host);
    auto server = Base::MakeSmart<CRemoteFileSystemServer>(host);
    ASSERT_EQ(server->Start(), 1);
    CRemoteFileSystem remote(client);
    const HANDLE h = remote.CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // One past the limit, the largest 32-bit value, and one that wraps if a four-byte field is
    // added before the check: 0xFFFFFFFD + 4 is 1 in 32 bits.
    for (const std::uint32_t count : {CRemoteFileSystemWire::MaxReadCount + 1, 0xFFFFFFFFu, 0xFFFFFFFDu}) {
        // The request is handle then count, four bytes each. It goes straight through the channel,
        // so no check in CRemoteFileSystem can stop the count before the server sees it.
        Transports::CCallbackParams params(new Base::ByteArray((U32(h) + U32(count)).data(), 8), new Base::ByteArray());
        AllocationProbe probe(kSmall);
        ASSERT_EQ(client->SendRPC(u"ReadFile", params, 60000), 1);
        // A refusal still answers, with one 32-bit field and no file data after it.
        EXPECT_EQ(params.outputBuffer->get_Length(), 4u) << count;
        EXPECT_LT(probe.Largest(), kSmall) << count;
    }
    // remote made none of the raw calls, yet it must report the error the last refusal left.
    EXPECT_EQ(remote.GetLastError(), ERROR_INVALID_PARAMETER);
    server->Stop();
}

TEST(RemoteAllocation, HostileAnswerCountsCostNothing) {
    Base::SmartPtr<LoopbackChannel> client = new LoopbackChannel();
    Base::SmartPtr<LoopbackChannel> host = new LoopbackChannel();
    LoopbackChannel::Join(*client, *host);
    CRemoteFileSystem remote(client);
    host->RegisterRPC(u"GetFiles", new Canned(U32(1) + U32(0xFFFFFFFF) + std::string(64, 'x')));
    // 0x40000000 entries of four bytes make 2^32, which is 0 in 32 bits, so a size check on the
    // wrapped product would pass.
    host->RegisterRPC(u"GetDriveRoots", new Canned(U32(1) + U32(0x40000000) + U32(4)));
    // The count is still positive as a signed 32-bit number, but just two bytes follow it.
    host->RegisterRPC(u"ExpandEnvironmentVariables", new Canned(U32(0x7FFFFFFE) + "AB"));
    const std::function<void()> calls[] = {
        [&] { remote.GetFiles(u"/"); },
        [&] { remote.GetDriveRoots(); },
        [&] { remote.ExpandEnvironmentVariables(u"x"); },
    };
    for (const auto& call : calls) {
        // A new probe for each call, so one call's allocations don't count against the next.
        AllocationProbe probe(kSmall);
        bool refused = false;
        try {
            call();
        } catch (Base::IOException* e) {
            // The exception is thrown as a pointer, so the catcher has to delete it.
            refused = true;
            delete e;
        }
        EXPECT_TRUE(refused);
        EXPECT_LT(probe.Largest(), kSmall);
    }
}

} // namespace
} // namespace ZelvioLibTests
