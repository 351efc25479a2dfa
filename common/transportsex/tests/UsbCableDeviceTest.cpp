// The cable device over the fake cable: finding and opening the cable, choosing its
// pipes, the staging read, pieces of writes, time-outs and failures; and the system's
// cables on a machine that has none.
#include "testsupport/FakeUsbBackend.h"
#include "testsupport/FakeUsbCable.h"
#include "transportsex/LibUsbBackend.h"
#include "transportsex/UsbCableDevice.h"

#include "ChannelTestSupport.h"
#include "UsbTestSupport.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using namespace Transports;
using namespace TransportsTest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes depend only on size and seed, and a shorter run is the start of a longer one with the
// same seed, so a test can compare what arrived against a second call.
Bytes Sequence(std::size_t size, unsigned seed = 3) {
    Bytes bytes(size);
    std::uint32_t x = seed;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low byte of this generator repeats every 256 steps:
        // pieces of 1 MiB arriving in the wrong order would then still compare equal.
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

class UsbCableDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { LogPath(); }

    // Opens both ends.
    void OpenBoth() {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(1, a->Open());
        ASSERT_EQ(1, b->Open());
    }

    // Log lines written since `mark` (a size of the log text).
    static std::string LogSince(std::size_t mark) { return LogText().substr(mark); }

    // Members are built in this order and each needs the ones above it: the pair needs the cable,
    // the devices need the pair, the drivers need the devices. In the cable's calls, end 0 is a's
    // and end 1 is b's.
    Base::SmartPtr<CFakeUsbCable> cable = new CFakeUsbCable();
    CFakeUsbBackend::Pair pcs = CFakeUsbBackend::CreatePair(cable);
    Base::SmartPtr<CUsbCableDevice> a = new CUsbCableDevice(pcs.first);
    Base::SmartPtr<CUsbCableDevice> b = new CUsbCableDevice(pcs.second);
    CableDriver driveA{a};
    CableDriver driveB{b};
};

// One list of pipes as the cable reports it, order included, and the pipe addresses Open() must
// pick from it.
struct PipeCase {
    const char* name;
    std::vector<UsbPipeInformation> pipes;
    std::uint8_t in;  // 0: no usable pair
    std::uint8_t out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PipeCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

// In a USB endpoint address the top bit gives the direction: 0x81 is endpoint 1 towards the host,
// 0x01 is endpoint 1 away from it.
const UsbPipeInformation BulkIn1{UsbdPipeTypeBulk, 0x81, 512, 0};
const UsbPipeInformation BulkIn3{UsbdPipeTypeBulk, 0x83, 512, 0};
const UsbPipeInformation BulkOut1{UsbdPipeTypeBulk, 0x01, 512, 0};
const UsbPipeInformation BulkOut2{UsbdPipeTypeBulk, 0x02, 512, 0};
const UsbPipeInformation InterruptIn2{UsbdPipeTypeInterrupt, 0x82, 16, 8};
const UsbPipeInformation InterruptOut4{UsbdPipeTypeInterrupt, 0x04, 16, 8};

class PipeChoiceTest : public UsbCableDeviceTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeChoiceTest, TakesTheFirstBulkInAndOutOrFailsKeepingNothingOpen) {
    const PipeCase& c = GetParam();
    cable->SetPipes(0, c.pipes);
    const int opened = a->Open();
    EXPECT_EQ(c.in != 0 ? 1 : 0, opened);
    EXPECT_EQ(opened, a->IsReady());
    EXPECT_EQ(c.in, a->GetInPipe());
    EXPECT_EQ(c.out, a->GetOutPipe());
    EXPECT_EQ(opened, cable->GetOpenHandles(0));
    // The count is 1 even when no pair is found: the cable was opened to look at its pipes and
    // then let go, which is why the open handles above drop to 0.
    EXPECT_EQ(1, cable->GetOpenCount(0));
    if (!opened) {
        // The next attempt starts from a closed device and fails the same way.
        EXPECT_EQ(0, a->Open());
        EXPECT_EQ(0, cable->GetOpenHandles(0));
    }
}

// "First" means first in the list, not the lowest number: OutBeforeInAndSpares lists 0x83 ahead of
// 0x81 and expects 0x83. In NoBulkOut and NoBulkIn an interrupt pipe has the missing direction,
// and it must not be taken as a substitute.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, PipeChoiceTest,
    ::testing::Values(PipeCase{"InterruptPipeFirst", {InterruptIn2, BulkIn1, BulkOut2}, 0x81, 0x02},
                      PipeCase{"OutBeforeInAndSpares", {BulkOut1, InterruptOut4, BulkIn3, BulkIn1, BulkOut2}, 0x83, 0x01},
                      PipeCase{"NoBulkOut", {BulkIn1, InterruptOut4}, 0, 0},
                      PipeCase{"NoBulkIn", {InterruptIn2, BulkOut2}, 0, 0},
                      PipeCase{"NoPipes", {}, 0, 0}),
    [](const ::testing::TestParamInfo<PipeCase>& info) { return std::string(info.param.name); });

TEST_F(UsbCableDeviceTest, OperationsBeforeOpenFailAtOnceAndLogNothing) {
    const std::size_t mark = LogText().size();
    CAsyncOperationData op;
    op.EnsureCapacity(16);
    DWORD moved = 0;
    // The failure has to be the return value itself. A Pending here would leave a caller waiting
    // on an event that no transfer will ever set.
    EXPECT_EQ(CBaseDevice::Failed, a->WriteAsync(op.buffer, 16, &moved, &op.overlapped));
    EXPECT_EQ(CBaseDevice::Failed, a->ReadAsync(op.buffer, 16, &moved, &op.overlapped));
    EXPECT_EQ(0, a->IsReady());
    EXPECT_EQ("", LogSince(mark));
}

TEST_F(UsbCableDeviceTest, AMissingOrRefusedCableIsNotOpenedAndSaysWhy) {
    const std::size_t mark = LogText().size();
    cable->SetPlugged(0, false);
    EXPECT_EQ(0, a->Open());
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, a->GetLastFindError());

    cable->SetPlugged(0, true);
    cable->SetOpenError(0, ERROR_ACCESS_DENIED);
    EXPECT_EQ(0, a->Open());
    EXPECT_EQ(ERROR_ACCESS_DENIED, a->GetLastFindError());

    cable->SetOpenError(0, ERROR_SUCCESS);
    // The claim comes after a successful open, so this failure has a handle to give back, unlike
    // the two before it.
    cable->SetClaimError(0, ERROR_BUSY);
    EXPECT_EQ(0, a->Open());
    EXPECT_EQ(0, cable->GetOpenHandles(0));

    cable->SetClaimError(0, ERROR_SUCCESS);
    EXPECT_EQ(1, a->Open());
    EXPECT_EQ(1, a->Open());  // already open: nothing more
    // The two are the open whose claim failed and the one that succeeded. The unplugged and the
    // refused attempts do not count, nor does the call on a device already open.
    EXPECT_EQ(2, cable->GetOpenCount(0));
    EXPECT_EQ("", LogSince(mark));
}

TEST_F(UsbCableDeviceTest, OnlyTheFirstCablePresentIsUsed) {
    Base::SmartPtr<CFakeUsbCable> second = new CFakeUsbCable();
    pcs.first->Plug(second, 0);
    ASSERT_EQ(1, a->Open());
    EXPECT_EQ(1, cable->GetOpenHandles(0));
    EXPECT_EQ(0, second->GetOpenHandles(0));
    // Without the Close() the next Open() would return 1 at once and never look for a cable again.
    a->Close();

    cable->SetPlugged(0, false);
    ASSERT_EQ(1, a->Open());
    EXPECT_EQ(1, second->GetOpenHandles(0));
}

TEST_F(UsbCableDeviceTest, SmallReadsAreServedFromOneTransferAndLargeWritesGoInPiecesOfOneMib) {
    OpenBoth();
    // A frame header and its body, written at once, read as a channel reads them.
    const Bytes frame = Sequence(100);
    CAsyncOperationData writeOp;
    DWORD moved = 0;
    ASSERT_EQ(CBaseDevice::Done, driveA.Write(writeOp, frame, moved));
    EXPECT_EQ(100u, moved);
    Bytes header;
    Bytes body;
    // The 100 bytes came in one write, so the 88 that this read leaves over must be kept by the
    // device for the next one.
    ASSERT_TRUE(driveB.ReadExactly(header, 12));
    ASSERT_TRUE(driveB.ReadExactly(body, 88));
    header.insert(header.end(), body.begin(), body.end());
    EXPECT_EQ(frame, header);

    // 3 MiB and a few bytes: whole, in order, never more than 1 MiB per transfer.
    const Bytes big = Sequence(3 * 1024 * 1024 + 5, 9);
    ASSERT_EQ(CBaseDevice::Done, driveA.Write(writeOp, big, moved));
    // The count covers the whole write, not its last piece: 3 MiB and 5 bytes take three full
    // pieces and one of 5 bytes.
    EXPECT_EQ(big.size(), moved);
    EXPECT_EQ(CUsbCableDevice::MaxWritePiece, cable->GetLongestWrite(0));
    Bytes received;
    ASSERT_TRUE(driveB.ReadExactly(received, big.size()));
    EXPECT_EQ(big, received);
}

TEST_F(UsbCableDeviceTest, AReadThatTimesOutDeliversWhatItReceivedOrReportsTheTimeOut) {
    OpenBoth();
    const std::size_t mark = LogText().size();
    CAsyncOperationData readOp;
    readOp.EnsureCapacity(12);
    DWORD moved = 0;

    // Bytes, then the time-out: the bytes count.
    cable->TimeOutNextRead(1, true);
    CAsyncOperationData writeOp;
    ASSERT_EQ(CBaseDevice::Done, driveA.Write(writeOp, Sequence(5), moved));
    EXPECT_EQ(CBaseDevice::Done, driveB.Read(readOp, 12, moved));
    // Twelve bytes were asked for and five came, so a read that is Done may be short, and callers
    // must go by the count.
    EXPECT_EQ(5u, moved);
    EXPECT_EQ(Bytes(readOp.buffer, readOp.buffer + 5), Sequence(5));

    // Nothing, then the time-out: reported as such, and the cable stays usable.
    const int started = b->ReadAsync(readOp.buffer, 12, &readOp.transferred, &readOp.overlapped);
    // The read must already be waiting, with nothing received, so that the time-out set next ends
    // a waiting operation.
    ASSERT_EQ(CBaseDevice::Pending, started);
    cable->TimeOutNextRead(1, false);
    EXPECT_EQ(CBaseDevice::TimedOut, driveB.Finish(readOp, started, moved));
    EXPECT_EQ(1, b->IsReady());
    ASSERT_EQ(CBaseDevice::Done, driveA.Write(writeOp, Sequence(7), moved));
    EXPECT_EQ(CBaseDevice::Done, driveB.Read(readOp, 12, moved));
    // Exactly 7 shows that nothing was left over from the earlier reads. The bytes alone would not
    // tell, as Sequence(5) and Sequence(7) begin alike.
    EXPECT_EQ(7u, moved);
    EXPECT_EQ("", LogSince(mark));
}

TEST_F(UsbCableDeviceTest, AWriteNobodyReadsTimesOutAndTheDeviceStaysOpen) {
    // Only a is opened, so nobody at the other end takes the bytes.
    ASSERT_EQ(1, a->Open());
    CAsyncOperationData writeOp;
    DWORD moved = 0;
    EXPECT_EQ(CBaseDevice::TimedOut, driveA.Write(writeOp, Sequence(64), moved));
    EXPECT_EQ(1, a->IsReady());
}

// One fault on b's end of the cable and the log line it must leave, with the error code in decimal
// in its brackets. For a write, whileWaiting has no effect.
struct FailureCase {
    const char* name;
    bool read;         // a read fails, else a write
    bool whileWaiting; // the read waits when it fails, else it is asked for afterwards
    DWORD error;
    const char* line;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class TransferFailureTest : public UsbCableDeviceTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TransferFailureTest, LogsTheCodeThenShutsTheDeviceDown) {
    const FailureCase& c = GetParam();
    OpenBoth();
    const std::size_t mark = LogText().size();
    CAsyncOperationData op;
    op.EnsureCapacity(12);
    DWORD moved = 0;
    int result;
    if (!c.read) {
        cable->FailNextWrite(1, c.error);
        result = driveB.Write(op, Sequence(12), moved);
    } else if (c.whileWaiting) {
        const int started = b->ReadAsync(op.buffer, 12, &op.transferred, &op.overlapped);
        ASSERT_EQ(CBaseDevice::Pending, started);
        cable->FailNextRead(1, c.error);
        result = driveB.Finish(op, started, moved);
    } else {
        // No read has been asked for yet, so the fault strikes the read the device keeps going by
        // itself. The device must remember it and report it to the next caller.
        cable->FailNextRead(1, c.error);
        // Let the failure come in before anyone asks.
        driveB.RunCompletions();
        result = b->ReadAsync(op.buffer, 12, &op.transferred, &op.overlapped);
    }
    EXPECT_EQ(CBaseDevice::Failed, result);
    EXPECT_EQ(0, b->IsReady());
    EXPECT_EQ(0, cable->GetOpenHandles(1));
    const std::string log = LogSince(mark);
    const std::size_t failure = log.find(c.line);
    ASSERT_NE(std::string::npos, failure) << log;
    // The search starts at the failure's line, so a shutdown logged before it does not count.
    EXPECT_NE(std::string::npos, log.find("CUsbCableDevice - shutdown...", failure)) << log;
    // Opened again, it works.
    ASSERT_EQ(1, b->Open());
    ASSERT_EQ(CBaseDevice::Done, driveA.Write(op, Sequence(3), moved));
    EXPECT_EQ(CBaseDevice::Done, driveB.Read(op, 12, moved));
    EXPECT_EQ(3u, moved);
}

// The first two cases carry the same error but expect different lines: one is logged when a
// waiting operation ends, the other when a read is asked for after the failure.
INSTANTIATE_TEST_SUITE_P(
    Faults, TransferFailureTest,
    ::testing::Values(
        FailureCase{"WaitingReadFails", true, true, ERROR_GEN_FAILURE, "WinUSB - bad async result (31)"},
        FailureCase{"ReadAskedAfterFailure", true, false, ERROR_GEN_FAILURE, "WinUSB - bad read async result (31)"},
        FailureCase{"WriteFails", false, false, ERROR_GEN_FAILURE, "WinUSB - bad async result (31)"},
        FailureCase{"CableUnplugged", true, true, ERROR_DEVICE_NOT_CONNECTED, "WinUSB - bad async result (1167)"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(UsbCableDeviceTest, ClosingFailsTheOperationsItHeld) {
    OpenBoth();
    CAsyncOperationData op;
    op.EnsureCapacity(12);
    ASSERT_EQ(CBaseDevice::Pending, b->ReadAsync(op.buffer, 12, &op.transferred, &op.overlapped));
    b->Close();
    // A wait of 0 does not block and no completions are run after Close(), so Close() itself must
    // have finished the read before it returned.
    ASSERT_EQ(WAIT_OBJECT_0, op.event->Wait(0));
    EXPECT_EQ(ERROR_OPERATION_ABORTED, op.overlapped.error.load());
    EXPECT_EQ(0, cable->GetOpenHandles(1));
}

// This machine has no USB at all: the system's cables are simply not there, quietly,
// except for the one line that says the cable rule is missing, when it is.
TEST_F(UsbCableDeviceTest, WithoutAnyUsbTheSystemBackendFindsNoCableAndSaysNothing) {
    const std::size_t mark = LogText().size();
    Base::SmartPtr<CUsbCableDevice> device = new CUsbCableDevice();
    if (device->Open())
        GTEST_SKIP() << "a bridge cable is plugged into this machine";
    // With the attempt above this makes four searches, yet the line about the missing rule may
    // appear only once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, device->Open());
    EXPECT_EQ(0, device->IsReady());
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, device->GetLastFindError());
    std::string said = LogSince(mark);
    const std::string ruleMissing = "No bridge cable found: the cable rule 70-quolvex-cable.rules is not installed";
    if (const auto at = said.find(ruleMissing); at != std::string::npos) {
        EXPECT_FALSE(Transports::CLibUsbBackend().IsCableRuleInstalled());
        EXPECT_EQ(said.find(ruleMissing, at + 1), std::string::npos);
        // Cuts everything up to the end of that line, including whatever the log puts ahead of the
        // text. If the line had no end, npos + 1 would wrap to 0, nothing would be cut and the
        // last check would fail.
        said.erase(0, said.find('\n', at) + 1);
    }
    EXPECT_EQ("", said);
}

} // namespace
