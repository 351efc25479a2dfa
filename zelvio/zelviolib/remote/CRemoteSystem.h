#pragma once
#include "base/SmartPtr.h"
#include "zelviolib/model/ISystem.h"

namespace Transports {
class CCommunicationChannel;
}

namespace ZelvioLib {

class CRemoteFileSystem;

// The connected PC, reached over a channel: its file system is a remote client
// whose every call runs on the peer. The remote client is made once, by the
// constructor, so get_FileSystem gives the same object on every call.
class CRemoteSystem : public virtual ISystem {
public:
    // A null channel throws ArgumentNullException "Argument channel is NULL".
    explicit CRemoteSystem(Base::SmartPtr<Transports::CCommunicationChannel> channel);
    ~CRemoteSystem() override;

    Base::SmartPtr<IFileSystem> get_FileSystem() override;

private:
    Base::SmartPtr<Transports::CCommunicationChannel> channel_;
    Base::SmartPtr<CRemoteFileSystem> fileSystem_;
};

} // namespace ZelvioLib
