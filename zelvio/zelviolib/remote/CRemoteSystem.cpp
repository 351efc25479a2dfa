/*
 * Ties one channel to one remote file-system client: the constructor sets both, and nothing here
 * replaces them afterwards.
 */
#include "zelviolib/remote/CRemoteSystem.h"

#include "base/Exception.h"
#include "transportsex/CommunicationChannel.h"
#include "zelviolib/remote/CRemoteFileSystem.h"

namespace ZelvioLib {

CRemoteSystem::CRemoteSystem(Base::SmartPtr<Transports::CCommunicationChannel> channel) {
    if (channel.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument channel is NULL");
    channel_ = channel;
    fileSystem_ = Base::MakeSmart<CRemoteFileSystem>(channel);
}

CRemoteSystem::~CRemoteSystem() = default;

// The conversion to IFileSystem needs the full CRemoteFileSystem type, which the header only
// declares.
Base::SmartPtr<IFileSystem> CRemoteSystem::get_FileSystem() { return fileSystem_; }

} // namespace ZelvioLib
