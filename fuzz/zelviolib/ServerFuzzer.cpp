// The remote file-system server's reading of a peer's requests: the first byte picks
// one of the 21 procedures, the rest is its request. Each procedure runs as the channel's
// dispatcher runs it (a Base::Exception means an empty answer), against a file system
// that touches nothing. No request may read past its bytes or allocate on a count it
// cannot back.
#include "NullFileSystem.h"

#include "base/Exception.h"
#include "transportsex/CallbackParams.h"
#include "zelviolib/remote/CPeerFileSession.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace ZelvioLib;
using Server = CRemoteFileSystemServer;

namespace {

template <class Callback>
Base::SmartPtr<Transports::CChannelCallback> Make(const Base::SmartPtr<CPeerFileSession>& session) {
    return new Callback(session);
}

using Factory = Base::SmartPtr<Transports::CChannelCallback> (*)(const Base::SmartPtr<CPeerFileSession>&);
const Factory kProcedures[] = {
    Make<Server::CGetDriveRootsCallback>,     Make<Server::CGetDrivesCallback>,
    Make<Server::CGetVolumeInformationCallback>, Make<Server::CExpandEnvironmentVariablesCallback>,
    Make<Server::CCreateFileCallback>,        Make<Server::CReadFileCallback>,
    Make<Server::CWriteFileCallback>,         Make<Server::CSetFilePointerCallback>,
    Make<Server::CSetFileTimeCallback>,       Make<Server::CCloseFileCallback>,
    Make<Server::CGetFileInfoCallback>,       Make<Server::CDeleteFileCallback>,
    Make<Server::CRenameFileCallback>,        Make<Server::CGetFileAttributesCallback>,
    Make<Server::CSetFileAttributesCallback>, Make<Server::CFolderExistsCallback>,
    Make<Server::CCreateFolderCallback>,      Make<Server::CDeleteFolderCallback>,
    Make<Server::CGetFilesCallback>,          Make<Server::CGetSubFoldersCallback>,
    Make<Server::CGetLastErrorCallback>,      Make<Server::CFlushWritesCallback>,
};
constexpr std::size_t kProcedureCount = sizeof kProcedures / sizeof kProcedures[0];
static_assert(kProcedureCount == 22);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // One session over a file system that touches nothing; a handle opened by one input
    // stays for the next, so the calls that take handles reach their operations.
    static const Base::SmartPtr<CPeerFileSession> session =
        Base::MakeSmart<CPeerFileSession>(Base::MakeSmart<ZelvioLibFuzz::NullFileSystem>());
    Base::SmartPtr<Transports::CChannelCallback> procedure = kProcedures[data[0] % kProcedureCount](session);
    Transports::CCallbackParams params(new Base::ByteArray(data + 1, static_cast<unsigned>(size - 1)),
                                       new Base::ByteArray());
    try {
        procedure->Invoke(params);
    } catch (Base::Exception* e) {
        delete e;
    }
    return 0;
}
