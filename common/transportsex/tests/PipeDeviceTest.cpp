// The in-memory pipe that the channel tests run on: it must keep the device contract
// (never lose a byte, signal every finished operation) under its knobs.
#include "transportsex/AsyncOperationData.h"
#include "testsupport/ManualTickSource.h"
#include "testsupport/PipeDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Transports;

namespace {

constexpr DWORD kWaitMs = 20000;  // never reached in a passing test

class PipeDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(1, ends.first->Open());
        // One open end is not enough: the first becomes ready only when the second has opened as
        // well.
        ASSERT_EQ(0, ends.first->IsReady());
        ASSERT_EQ(1, ends.second->Open());
        ASSERT_EQ(1, ends.first->IsReady());
    }

    // The bytes a finished operation moved, reading its count the way the channel does.
    DWORD Finished(CPipeDevice& end, CAsyncOperationData& op) {
        if (op.event->Wait(kWaitMs) != WAIT_OBJECT_0)
            return 0xFFFFFFFFu;
        DWORD moved = 0;
        // Timeouts and failures both give 0xFFFFFFFF, a count no test here expects, so an equality
        // check on the result also proves that the operation succeeded.
        return end.GetAsyncResult(&op.overlapped, &moved) == CBaseDevice::Done ? moved : 0xFFFFFFFFu;
    }

    // Members are initialized in the order they are declared, so the clock has to stay above the
    // pair that is created from it.
    Base::SmartPtr<CManualTickSource> clock = new CManualTickSource(50);
    CPipeDevice::Pair ends = CPipeDevice::CreatePair(clock);
    CAsyncOperationData writeOp;
    CAsyncOperationData readOp;
    char buffer[64] = {};
};

} // namespace

TEST_F(PipeDeviceTest, AReadTakesNoMoreThanItAskedAndTheRestWaitsForTheNextRead) {
    DWORD moved = 0;
    // No read is waiting, yet the write finishes at once: the pipe holds the bytes until someone
    // asks for them.
    ASSERT_EQ(CBaseDevice::Done, ends.first->WriteAsync("0123456789", 10, &moved, &writeOp.overlapped));
    EXPECT_EQ(10u, moved);
    EXPECT_EQ(10u, Finished(*ends.first, writeOp));

    ASSERT_EQ(CBaseDevice::Done, ends.second->ReadAsync(buffer, 4, &moved, &readOp.overlapped));
    EXPECT_EQ(4u, moved);
    EXPECT_EQ(WAIT_OBJECT_0, readOp.event->Wait(0));  // finished at once, and signalled all the same
    // Asks for 60 with 6 left. A read finishes with what is there instead of waiting to fill its
    // buffer.
    ASSERT_EQ(CBaseDevice::Done, ends.second->ReadAsync(buffer + 4, 60, &moved, &readOp.overlapped));
    EXPECT_EQ(6u, moved);
    EXPECT_EQ("0123456789", std::string(buffer, 10));
}

TEST_F(PipeDeviceTest, WaitingOperationsFinishWhenTheOtherEndMakesRoomOrData) {
    DWORD moved = 0;
    ASSERT_EQ(CBaseDevice::Pending, ends.second->ReadAsync(buffer, 64, &moved, &readOp.overlapped));
    // Asking for the result of an unfinished operation reports Pending and leaves it waiting; the
    // same read completes below.
    EXPECT_EQ(CBaseDevice::Pending, ends.second->GetAsyncResult(&readOp.overlapped, &moved));

    ends.first->SetCapacity(3);
    // Only "abc" fits in the capacity of 3, so the write stays pending with five bytes still to
    // go.
    ASSERT_EQ(CBaseDevice::Pending, ends.first->WriteAsync("abcdefgh", 8, &moved, &writeOp.overlapped));
    EXPECT_EQ(3u, Finished(*ends.second, readOp));  // the waiting read took what fitted

    std::string received(buffer, 3);
    while (received.size() < 8) {
        CAsyncOperationData op;
        const int result = ends.second->ReadAsync(buffer, 64, &moved, &op.overlapped);
        // Done on every pass means that the room freed by one read is refilled from the waiting
        // write before the next read asks. A Pending here would mean the writer had stalled.
        ASSERT_EQ(CBaseDevice::Done, result);
        received.append(buffer, moved);
    }
    EXPECT_EQ("abcdefgh", received);
    EXPECT_EQ(8u, Finished(*ends.first, writeOp));  // the whole buffer, in one completion
}

TEST_F(PipeDeviceTest, DelayedBytesArriveWhenTheClockReachesThem) {
    ends.first->SetDelay(100);
    DWORD moved = 0;
    // The delay holds back the arrival, not the write: the writer is done at once while the reader
    // still has to wait.
    ASSERT_EQ(CBaseDevice::Done, ends.first->WriteAsync("x", 1, &moved, &writeOp.overlapped));
    ASSERT_EQ(CBaseDevice::Pending, ends.second->ReadAsync(buffer, 1, &moved, &readOp.overlapped));
    // At 99 of the 100 ms the byte must not be there yet; the one further step below brings it.
    clock->Advance(99);
    EXPECT_EQ(WAIT_TIMEOUT, readOp.event->Wait(0));
    clock->Advance(1);
    EXPECT_EQ(1u, Finished(*ends.second, readOp));
    EXPECT_EQ('x', buffer[0]);
}

TEST_F(PipeDeviceTest, FaultsDropTheLinkAndFailWhatWaitsOnBothEnds) {
    DWORD moved = 0;
    ASSERT_EQ(CBaseDevice::Pending, ends.second->ReadAsync(buffer, 1, &moved, &readOp.overlapped));
    ends.first->FailWrites(1);
    EXPECT_EQ(CBaseDevice::Failed, ends.first->WriteAsync("x", 1, &moved, &writeOp.overlapped));
    // A failed operation signals its event just as a finished one does, so a waiter wakes up and
    // learns of the failure only from GetAsyncResult.
    ASSERT_EQ(WAIT_OBJECT_0, readOp.event->Wait(kWaitMs));
    EXPECT_EQ(CBaseDevice::Failed, ends.second->GetAsyncResult(&readOp.overlapped, &moved));
    EXPECT_FALSE(ends.first->IsOpen());
    EXPECT_FALSE(ends.second->IsOpen());
    // The fault was set on the first end alone, but the second is closed too and refuses writes
    // until it is opened again.
    EXPECT_EQ(CBaseDevice::Failed, ends.second->WriteAsync("x", 1, &moved, &writeOp.overlapped));

    // Both ends open again and the link carries data once more.
    ends.first->SetOpenRefused(true);
    EXPECT_EQ(0, ends.first->Open());
    ends.first->SetOpenRefused(false);
    ASSERT_EQ(1, ends.first->Open());
    ASSERT_EQ(1, ends.second->Open());
    // The open in SetUp and the one just above make two; the refused attempt is not counted.
    EXPECT_EQ(2, ends.first->GetOpenCount());
    // The injected fault was good for one write, so this one passes. The read then gets 'y', which
    // shows that the 'x' of the failed write was not left in the pipe.
    EXPECT_EQ(CBaseDevice::Done, ends.first->WriteAsync("y", 1, &moved, &writeOp.overlapped));
    EXPECT_EQ(CBaseDevice::Done, ends.second->ReadAsync(buffer, 1, &moved, &readOp.overlapped));
    EXPECT_EQ('y', buffer[0]);
}
