#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "transportsex/ChannelCallback.h"
#include "zelviolib/remote/CPeerFileSession.h"

#include <cstdint>
#include <optional>

namespace Transports {
class CCommunicationChannel;
}

namespace ZelvioLib {

class CLocalFileSystem;

// Makes this PC's files available to the peer: answers the 21 file-system calls of
// the peer's CRemoteFileSystem by running the same operation on the process-wide
// local file system (GetSharedFileSystem) and sending its result back.
//
// Everything in a request is checked before use: strings and counts against the bytes
// that arrived (a malformed request gets an empty answer, which the peer takes for a
// failed call), paths by the local file system's own checks (absolute, no "." or ".."),
// handles against the ones opened for this peer (others fail with ERROR_INVALID_HANDLE),
// and read counts against what one answer may carry (larger ones fail with
// ERROR_INVALID_PARAMETER, without allocating). "GetLastError" answers the error of this
// peer's last call. A "RenameFile" whose flags ask to replace puts the peer's file in
// place of the one at the new name, which goes to this PC's Trash
// (CRemoteFileSystemWire.h).
//
// Calls run on the channel's dispatcher threads, several at once.
class CRemoteFileSystemServer : public virtual Base::Object {
public:
    // A null channel throws ArgumentNullException "Argument Channel is NULL". Nothing
    // is registered yet.
    explicit CRemoteFileSystemServer(Base::SmartPtr<Transports::CCommunicationChannel> Channel);
    // Releases the callbacks and the channel; does not stop.
    ~CRemoteFileSystemServer() override;

    // Registers the 21 procedures on the channel (replacing procedures of the same
    // names). 1; 0 after Stop, when the channel is gone.
    virtual int Start();
    // Closes every handle the peer left open, deleting the files it created with
    // CREATE_ALWAYS (as the end of each connection does), then unregisters the
    // procedures and lets go of the channel. 1.
    virtual int Stop();

    // The process-wide local file system that every server works on: made on first
    // use, never the one a CLocalSystem owns.
    static Base::SmartPtr<CLocalFileSystem> GetSharedFileSystem();

    // One procedure per call name; each reads its request, runs its operation through
    // the peer's session and leaves its answer. Every call is answered.
    class CServerCallback : public Transports::CChannelCallback {
    public:
        explicit CServerCallback(Base::SmartPtr<CPeerFileSession> session) : session(session) {}
        // The peer's half-written files go when its connection does, not only when the
        // server stops.
        void OnConnectionEnded() override { session->EndConnection(); }

    protected:
        Base::SmartPtr<CPeerFileSession> session;
    };

#define ZELVIOLIB_SERVER_CALLBACK(Name)                                                   \
    class Name : public CServerCallback {                                                 \
    public:                                                                               \
        using CServerCallback::CServerCallback;                                           \
        void Invoke(Transports::CCallbackParams& params) override;                        \
    }
    ZELVIOLIB_SERVER_CALLBACK(CGetDriveRootsCallback);
    ZELVIOLIB_SERVER_CALLBACK(CGetDrivesCallback);
    ZELVIOLIB_SERVER_CALLBACK(CGetVolumeInformationCallback);
    ZELVIOLIB_SERVER_CALLBACK(CExpandEnvironmentVariablesCallback);
    ZELVIOLIB_SERVER_CALLBACK(CCreateFileCallback);
    // Its answer is the read's bytes: their count counts against the channel's answer
    // bound before the read runs, and the read gives no more than that. A count above
    // kCountedAsAsked is first clipped to what the file can give; a smaller one counts
    // as asked, since looking at the file (its size and the handle's position) would
    // cost more than the few bytes it could spare, on every read of a small file.
    class CReadFileCallback : public CServerCallback {
    public:
        static constexpr DWORD kCountedAsAsked = 64 * 1024;
        using CServerCallback::CServerCallback;
        std::optional<std::uint64_t> GetAnswerBound(Transports::CCallbackParams& params) override;
        void Invoke(Transports::CCallbackParams& params) override;
    };
    ZELVIOLIB_SERVER_CALLBACK(CWriteFileCallback);
    ZELVIOLIB_SERVER_CALLBACK(CSetFilePointerCallback);
    ZELVIOLIB_SERVER_CALLBACK(CSetFileTimeCallback);
    ZELVIOLIB_SERVER_CALLBACK(CCloseFileCallback);
    ZELVIOLIB_SERVER_CALLBACK(CGetFileInfoCallback);
    ZELVIOLIB_SERVER_CALLBACK(CDeleteFileCallback);
    ZELVIOLIB_SERVER_CALLBACK(CRenameFileCallback);
    ZELVIOLIB_SERVER_CALLBACK(CGetFileAttributesCallback);
    ZELVIOLIB_SERVER_CALLBACK(CSetFileAttributesCallback);
    ZELVIOLIB_SERVER_CALLBACK(CFolderExistsCallback);
    ZELVIOLIB_SERVER_CALLBACK(CCreateFolderCallback);
    ZELVIOLIB_SERVER_CALLBACK(CDeleteFolderCallback);
    ZELVIOLIB_SERVER_CALLBACK(CFlushWritesCallback);
    // A listing's answer grows with the folder: what its answer may hold, judged from the
    // folder's names, counts against the channel's answer bound before the listing runs,
    // and the listing then gives no more than it counted (a folder that grows meanwhile
    // is answered as it was counted). One that cannot be answered (too large for a
    // frame, or its folder's read failed) is refused before anything is listed.
    class CListingCallback : public CServerCallback {
    public:
        CListingCallback(Base::SmartPtr<CPeerFileSession> session, bool folders)
            : CServerCallback(session), folders(folders) {}
        std::optional<std::uint64_t> GetAnswerBound(Transports::CCallbackParams& params) override;
        void Invoke(Transports::CCallbackParams& params) override;

    private:
        const bool folders;
    };
    class CGetFilesCallback : public CListingCallback {
    public:
        explicit CGetFilesCallback(Base::SmartPtr<CPeerFileSession> session) : CListingCallback(session, false) {}
    };
    class CGetSubFoldersCallback : public CListingCallback {
    public:
        explicit CGetSubFoldersCallback(Base::SmartPtr<CPeerFileSession> session) : CListingCallback(session, true) {}
    };
    ZELVIOLIB_SERVER_CALLBACK(CGetLastErrorCallback);
#undef ZELVIOLIB_SERVER_CALLBACK

    static constexpr int ProcedureCount = 22;
    // The call names, in registration order.
    static const char16_t* const ProcedureNames[ProcedureCount];

private:
    Base::SmartPtr<Transports::CChannelCallback> callbacks[ProcedureCount];
    Base::SmartPtr<Transports::CCommunicationChannel> Channel;
    Base::SmartPtr<CPeerFileSession> session;
};

} // namespace ZelvioLib
