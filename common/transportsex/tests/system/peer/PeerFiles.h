#pragma once
// The file-system part of the test peer (option --files): it serves this process's
// files to the other side and drives the other side's files through the same
// interface the engines use. When the other side is lost, the serving is released as
// the application releases it (the handles the other side left open are closed, the
// files it was still creating are removed) and begun afresh for the next connection.
//
// Commands, each answered by one line that starts with the command's name:
//   fs-list PATH            "fs-list ok" then " f:NAME:SIZE" per file, " d:NAME" per folder
//   fs-mkdir PATH           "fs-mkdir ok" or "fs-mkdir failed CODE"
//   fs-put LOCAL REMOTE [CHUNK]   copies a file of this PC there: "fs-put ok BYTES MICROSECONDS"
//   fs-get REMOTE LOCAL [CHUNK]   copies a file from there:      "fs-get ok BYTES MICROSECONDS"
//   fs-rename FROM TO       "fs-rename ok" or "fs-rename failed CODE"
//   fs-delete PATH          "fs-delete ok" or "fs-delete failed CODE" (to the other side's trash)
//   fs-exists PATH          "fs-exists file", "fs-exists folder" or "fs-exists none"
//   fs-create PATH          creates PATH there (CREATE_ALWAYS), writes to it and keeps it
//                           open: "fs-create ok HANDLE"
//   fs-read HANDLE COUNT    one raw "ReadFile" call: "fs-read answer BYTES ok OK error CODE",
//                           or "fs-read failed" when no answer came
//   fs-limit-memory MIB     caps this process's address space at what it uses now plus
//                           MIB: "fs-limit-memory ok"
// Paths are absolute and contain no spaces. A call that does not come back answers
// "<command> error MESSAGE".
#include "PeerChannel.h"
#include "PeerShell.h"
#include "PeerStatus.h"

#include "zelviolib/CRemoteSystem.h"
#include "zelviolib/CRemoteSystemServer.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Peer {

// The status reports of a peer that serves files: as PeerStatus, and a lost peer is
// handed on.
class PeerFilesStatus : public PeerStatus {
public:
    void OnStatus(Transports::ChannelStatus value) override;
    void set_OnLost(std::function<void()> onLost);

private:
    std::mutex mutex_;
    std::function<void()> onLost_;
};

class PeerFiles {
public:
    PeerFiles(Base::SmartPtr<PeerChannel> channel, Base::SmartPtr<PeerFilesStatus> status);
    // Releases the serving (as when the other side is lost).
    ~PeerFiles();
    PeerFiles(const PeerFiles&) = delete;
    PeerFiles& operator=(const PeerFiles&) = delete;

    void AddCommands(PeerShell& shell);

private:
    using Args = std::vector<std::string>;

    void ReleaseLoop();
    void Serve();
    void Copy(const Args& args, bool put);
    void List(const Args& args);
    void Result(const std::string& name, BOOL ok);
    void Create(const Args& args);
    void RawRead(const Args& args);
    void LimitMemory(const Args& args);

    Base::SmartPtr<PeerChannel> channel_;
    Base::SmartPtr<PeerFilesStatus> status_;
    Base::SmartPtr<ZelvioLib::CRemoteSystem> remote_;
    Base::SmartPtr<ZelvioLib::IFileSystem> fs_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool lost_ = false;
    bool quit_ = false;
    Base::SmartPtr<ZelvioLib::CRemoteSystemServer> server_;
    std::thread releaser_;
};

} // namespace Peer
