#pragma once
#include "base/Object.h"
#include "base/WinTypes.h"
#include "platform/Event.h"
#include "transportsex/Overlapped.h"

#include <cstdint>
#include <vector>

namespace Transports {

// A byte link that a channel drives with asynchronous reads and writes: the cable, a
// TCP connection or an in-memory pipe.
//
// Each read or write carries the OVERLAPPED of an operation record. A device that
// returns Done or Pending has taken the operation: it signals the record's event once
// the operation has finished, also when it finished at once (then the count is already
// in *transferred), and GetAsyncResult tells the outcome afterwards. A read may deliver
// fewer bytes than asked for; a write moves the whole buffer or fails; Failed from a
// write means the device is unusable until it is opened again. A device never drops
// bytes it has received: what a read did not take stays for the next read.
//
// The channel's I/O thread waits on the operations' events together with the
// descriptors the device names in GetWaitDescriptors, and calls OnDescriptorReady when
// one of them is ready; that is where a device moves its pending operations on. Every
// operation runs on that one thread, except Close, which the channel's owner may also
// call once the thread has ended, and except the writes of a device that allows direct
// writes: those may come from any one thread at a time (never two writes at once, never
// while the device opens), while the I/O thread reads and waits.
class CBaseDevice : public virtual Base::Object {
public:
    // Outcomes of every read and write.
    static constexpr int Done = 0;
    static constexpr int TimedOut = 1;
    static constexpr int Pending = 2;
    static constexpr int Failed = 3;

    // Opens the device when it is not open; the channel asks IsReady afterwards.
    virtual int Open() = 0;
    // 1 when the device can carry data now.
    virtual int IsReady() = 0;
    // Closes the device and fails the operations it still holds. A device that serves
    // several peers in turn (a TCP server) closes only the current connection: the peers
    // waiting for it stay, and the next Open and IsReady take the first of them.
    virtual int Close() = 0;
    // Closes the device and everything it keeps between connections (a server's
    // listener and the peers waiting on it): the channel's end.
    virtual int CloseAll() { return Close(); }
    // True while another peer waits to be served after the current connection. The
    // channel asks on every pass of its I/O thread, so a device may look after the peers
    // that wait then.
    virtual bool HasWaitingPeer() { return false; }
    // True for a device whose connection may be taken and then wait, silent, until the
    // peer serves it (a client queued at a server that serves one peer at a time): its
    // silence before the peer's first bytes is its place in the queue, not a dead peer.
    virtual bool MayWaitToBeServed() const { return false; }
    virtual int WriteAsync(const void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) = 0;
    virtual int ReadAsync(void* buffer, DWORD length, DWORD* transferred, OVERLAPPED* overlapped) = 0;
    // The outcome of an operation, without waiting: Pending while it runs; Done with
    // its byte count once it succeeded.
    virtual int GetAsyncResult(OVERLAPPED* overlapped, DWORD* transferred);
    // Bytes the device has moved onto the link since it was made, including those of a
    // write that still waits: while a large write waits, this shows whether the peer
    // takes its bytes. 0 for a device that cannot tell.
    virtual std::uint64_t GetBytesWritten() { return 0; }
    // Bytes of those the peer has taken: on a link that tells (TCP's acknowledgements),
    // fewer than GetBytesWritten while the last of them are on their way. A peer that
    // reads a large write steadily shows here long before the device can take more.
    virtual std::uint64_t GetBytesTaken() { return GetBytesWritten(); }
    // True for a device that makes its connections itself (a client): after a session
    // that ended before its peer answered, the channel opens it again only after a
    // pause, so that a peer that closes every connection at once cannot make it spin.
    virtual bool PacesReconnects() const { return false; }

    // Descriptors to watch while the I/O thread waits (none by default).
    virtual void GetWaitDescriptors(std::vector<Platform::CEvent::WaitFd>& fds);
    // One of those descriptors is ready.
    virtual void OnDescriptorReady(const Platform::CEvent::WaitFd& fd);
    // Whether WriteAsync may run on another thread than the I/O thread's reads and
    // waits (see above). A device that allows it never closes itself on a failed write:
    // the write fails, and so does everything after it until the device is closed.
    virtual bool AllowsDirectWrites() const { return false; }

protected:
    // The outcome for a Win32 code: Done, Pending, TimedOut or Failed.
    static int ResultOf(DWORD error);
};

} // namespace Transports
