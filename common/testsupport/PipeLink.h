#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/WinTypes.h"
#include "transportsex/Overlapped.h"
#include "transportsex/TickSource.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace Transports {

// The shared state of a pair of in-memory pipe ends (CPipeDevice): two one-way byte
// streams, each with the knobs a test turns to delay, hold back or fail traffic. End 0
// writes into stream 0, which end 1 reads, and the other way round.
//
// Operations complete from whichever thread makes them possible: a read that waits is
// completed by the other end's write, a write that waits for room by the other end's
// read, delayed bytes by the clock reporting that their time has come. Bytes leave a
// stream only into a read's buffer, in order, never more than the read asked for.
// One lock guards everything; the clock's listener lock may be held when it is taken.
class CPipeLink : public virtual Base::Object, private CTickSource::IListener {
public:
    explicit CPipeLink(Base::SmartPtr<CTickSource> clock);
    ~CPipeLink() override;
    CPipeLink(const CPipeLink&) = delete;
    CPipeLink& operator=(const CPipeLink&) = delete;

    // The device operations of one end (0 or 1), as CBaseDevice describes them.
    int Open(int end);
    int IsReady(int end);
    int Close(int end);
    int Write(int end, const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped);
    int Read(int end, void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped);

    // Knobs of the stream that `end` writes into.
    void SetDelay(int end, DWORD milliseconds);
    void SetPaused(int end, bool paused);
    void SetCapacity(int end, std::size_t bytes);
    // Faults of one end.
    void FailWrites(int end, int count);
    void SetOpenRefused(int end, bool refused);
    // Drops the link: both ends closed, their waiting operations failed, the bytes in
    // the streams gone; as when the other side of a connection dies.
    void Break();

    int GetOpenCount(int end);
    bool IsOpen(int end);
    // Bytes written into `end`'s stream and not read yet.
    std::size_t GetBytesInFlight(int end);
    // Bytes `end`'s stream has taken since the link was made.
    std::uint64_t GetBytesAccepted(int end);

private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        std::size_t taken = 0;
        DWORD due = 0;  // tick from which the bytes may be read
    };
    struct Stream {
        std::deque<Chunk> chunks;
        std::size_t inFlight = 0;
        std::uint64_t accepted = 0;  // every byte the stream ever took
        DWORD delay = 0;
        bool paused = false;
        std::size_t capacity = 0;  // 0: no limit
        // The reader's waiting read, and the writer's write that waits for room.
        OVERLAPPED* readOp = nullptr;
        std::uint8_t* readBuffer = nullptr;
        DWORD readLength = 0;
        OVERLAPPED* writeOp = nullptr;
        const std::uint8_t* writeBuffer = nullptr;
        DWORD writeLength = 0;
        DWORD writeAccepted = 0;
    };
    struct End {
        bool open = false;
        bool openRefused = false;
        int openCount = 0;
        int failWrites = 0;
    };

    void OnTickChanged() override;
    void BreakLocked();
    // Moves what can move in a stream: due bytes into a waiting read, then more of a
    // waiting write into the room that freed, until neither can go on.
    void PumpLocked(Stream& stream);
    DWORD AcceptLocked(Stream& stream, const std::uint8_t* bytes, DWORD length);
    DWORD TakeLocked(Stream& stream, std::uint8_t* buffer, DWORD length);
    bool IsDueLocked(const Chunk& chunk) const;
    static void Finish(OVERLAPPED* overlapped, DWORD error, DWORD bytes);

    Base::SmartPtr<CTickSource> clock_;
    std::mutex mutex_;
    End ends_[2];
    Stream streams_[2];  // streams_[e]: written by end e, read by end 1 - e
};

} // namespace Transports
