#pragma once
// The peer of a synchronisation in the same process: a remote file system client over
// the in-process channel double, answered by a remote file-system server on the other
// end, which works on the process-wide local file system as the peer's program would.
#include "LoopbackChannel.h"

#include "zelviolib/remote/CRemoteFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"

namespace ZelvioLibTests {

struct SyncLoopbackPeer {
    SyncLoopbackPeer() {
        LoopbackChannel::Join(*client, *host);
        server->Start();
    }
    ~SyncLoopbackPeer() { server->Stop(); }
    SyncLoopbackPeer(const SyncLoopbackPeer&) = delete;
    SyncLoopbackPeer& operator=(const SyncLoopbackPeer&) = delete;

    Base::SmartPtr<LoopbackChannel> client = new LoopbackChannel();
    Base::SmartPtr<LoopbackChannel> host = new LoopbackChannel();
    Base::SmartPtr<CRemoteFileSystemServer> server = Base::MakeSmart<CRemoteFileSystemServer>(host);
    Base::SmartPtr<CRemoteFileSystem> fileSystem = Base::MakeSmart<CRemoteFileSystem>(client);
};

} // namespace ZelvioLibTests
