/*
 * Puts a started flag in front of the file-system server, so that repeated calls of Start and
 * Stop, and the destructor after them, do not reach it twice.
 */
#include "zelviolib/remote/CRemoteSystemServer.h"

#include "base/Exception.h"
#include "transportsex/CommunicationChannel.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"

namespace ZelvioLib {

CRemoteSystemServer::CRemoteSystemServer(Base::SmartPtr<Transports::CCommunicationChannel> channel) {
    if (channel.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument channel is NULL");
    channel_ = channel;
    server_ = Base::MakeSmart<CRemoteFileSystemServer>(channel);
    started_ = 0;
}

CRemoteSystemServer::~CRemoteSystemServer() { Stop(); }

int CRemoteSystemServer::Start() {
    if (started_ != 0)
        return 1;
    if (server_->Start() == 0)
        return 0;
    // Set only once the server reports success: after a failed start, Stop does nothing and Start
    // tries again.
    started_ = 1;
    return 1;
}

void CRemoteSystemServer::Stop() {
    if (started_ == 0)
        return;
    server_->Stop();
    started_ = 0;
}

} // namespace ZelvioLib
