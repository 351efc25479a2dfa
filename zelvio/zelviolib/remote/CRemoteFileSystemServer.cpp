/*
 * Connects the file system procedures to a channel and takes them off again. The constructor makes
 * one session over the process-wide file system, Start gives that session to a callback for each
 * procedure name, and Stop closes the session before it unregisters them. As the callbacks share
 * the session, a handle opened by one call can be used by the next. Stop is final: it drops the
 * channel, so a later Start returns 0.
 */
#include "zelviolib/remote/CRemoteFileSystemServer.h"

#include "base/Exception.h"
#include "transportsex/CommunicationChannel.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/remote/CPeerFileSession.h"

namespace ZelvioLib {

// The order must match the callbacks made in Start, since the two arrays are paired by index:
// entry 7, "SetFilePointer", gets CSetFilePointerCallback. A swap would compile and answer calls
// with the wrong operation.
const char16_t* const CRemoteFileSystemServer::ProcedureNames[ProcedureCount] = {
    u"GetDriveRoots", u"GetDrives",         u"GetVolumeInformation", u"ExpandEnvironmentVariables",
    u"CreateFile",    u"ReadFile",          u"WriteFile",            u"SetFilePointer",
    u"SetFileTime",   u"CloseFile",         u"GetFileInfo",          u"DeleteFile",
    u"RenameFile",    u"GetFileAttributes", u"SetFileAttributes",    u"FolderExists",
    u"CreateFolder",  u"DeleteFolder",      u"GetFiles",             u"GetSubFolders",
    u"GetLastError",  u"FlushWrites",
};

CRemoteFileSystemServer::CRemoteFileSystemServer(Base::SmartPtr<Transports::CCommunicationChannel> Channel) {
    if (Channel.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Channel is NULL");
    this->Channel = Channel;
    session = Base::MakeSmart<CPeerFileSession>(GetSharedFileSystem());
}

CRemoteFileSystemServer::~CRemoteFileSystemServer() = default;

Base::SmartPtr<CLocalFileSystem> CRemoteFileSystemServer::GetSharedFileSystem() {
    // Lives until the process ends; servers and their callbacks hold references, so a
    // call still running at exit keeps it alive.
    static const Base::SmartPtr<CLocalFileSystem> shared = [] {
        // Both settings are made before the object is published. C++ runs this initializer once,
        // even if several threads come here first together.
        Base::SmartPtr<CLocalFileSystem> fs = Base::MakeSmart<CLocalFileSystem>();
        fs->set_HidesSystemInterfaces(true);
        fs->set_TracksWrites(false);
        return fs;
    }();
    return shared;
}

int CRemoteFileSystemServer::Start() {
    if (Channel.IsNull())
        return 0;
    // The array has a fixed size, so a callback left out would not stop the build but leave a null
    // entry at the end.
    const Base::SmartPtr<Transports::CChannelCallback> made[ProcedureCount] = {
        new CGetDriveRootsCallback(session),   new CGetDrivesCallback(session),
        new CGetVolumeInformationCallback(session), new CExpandEnvironmentVariablesCallback(session),
        new CCreateFileCallback(session),      new CReadFileCallback(session),
        new CWriteFileCallback(session),       new CSetFilePointerCallback(session),
        new CSetFileTimeCallback(session),     new CCloseFileCallback(session),
        new CGetFileInfoCallback(session),     new CDeleteFileCallback(session),
        new CRenameFileCallback(session),      new CGetFileAttributesCallback(session),
        new CSetFileAttributesCallback(session), new CFolderExistsCallback(session),
        new CCreateFolderCallback(session),    new CDeleteFolderCallback(session),
        new CGetFilesCallback(session),        new CGetSubFoldersCallback(session),
        new CGetLastErrorCallback(session),    new CFlushWritesCallback(session),
    };
    for (int i = 0; i < ProcedureCount; ++i) {
        // The member keeps a reference to each callback after this local array is gone.
        callbacks[i] = made[i];
        Channel->RegisterRPC(ProcedureNames[i], callbacks[i]);
    }
    return 1;
}

int CRemoteFileSystemServer::Stop() {
    // A call that the dispatcher runs meanwhile finds the session closed: nothing it
    // opens outlives this.
    session->CloseAll();
    // A second Stop finds no channel and skips this part, though it still closes the session.
    if (Channel) {
        for (const char16_t* name : ProcedureNames)
            Channel->UnregisterRPC(name);
        Channel = nullptr;
    }
    return 1;
}

} // namespace ZelvioLib
