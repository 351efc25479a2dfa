#pragma once
// The file-system part of the test peer (option --files): it serves this process's
// files to the other side and drives the other side's files through the same
// interface the engines use. The serving goes on across connections: when the other
// side is lost, the server itself closes what it left open and removes the files it was
// still creating.
//
// Commands, each answered by one line that starts with the command's name:
//   fs-list PATH            "fs-list ok" then " f:NAME:SIZE" per file, " d:NAME" per folder
//   fs-count PATH           the same listing: "fs-count ok FILES FOLDERS" (or "failed CODE")
//   fs-mkdir PATH           "fs-mkdir ok" or "fs-mkdir failed CODE"
//   fs-put LOCAL REMOTE [CHUNK]   copies a file of this PC there: "fs-put ok BYTES MICROSECONDS"
//   fs-get REMOTE LOCAL [CHUNK]   copies a file from there:      "fs-get ok BYTES MICROSECONDS"
//   fs-rename FROM TO       "fs-rename ok" or "fs-rename failed CODE"
//   fs-replace FROM TO      puts FROM in place of TO, whose file goes to the other side's
//                           trash: "fs-replace ok" or "fs-replace failed CODE"
//   fs-put-replace LOCAL REMOTE   copies a file of this PC there as a copy over an existing
//                           file does: a staged copy, then put in place of REMOTE (replacing
//                           what is there): "fs-put-replace ok" or "fs-put-replace failed CODE"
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

#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"

#include <functional>

namespace Peer {

class PeerFiles {
public:
    explicit PeerFiles(Base::SmartPtr<PeerChannel> channel);
    // Stops the serving.
    ~PeerFiles();
    PeerFiles(const PeerFiles&) = delete;
    PeerFiles& operator=(const PeerFiles&) = delete;

    void AddCommands(PeerShell& shell);

private:
    using Args = std::vector<std::string>;

    void Serve();
    void Copy(const Args& args, bool put);
    void PutReplace(const Args& args);
    void List(const Args& args, bool countsOnly);
    void Result(const std::string& name, BOOL ok);
    void Create(const Args& args);
    void RawRead(const Args& args);
    void LimitMemory(const Args& args);

    Base::SmartPtr<PeerChannel> channel_;
    Base::SmartPtr<ZelvioLib::CRemoteSystem> remote_;
    Base::SmartPtr<ZelvioLib::IFileSystem> fs_;
    Base::SmartPtr<ZelvioLib::CRemoteSystemServer> server_;
};

} // namespace Peer
