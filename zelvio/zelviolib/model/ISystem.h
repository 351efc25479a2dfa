#pragma once
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "zelviolib/model/IFileSystem.h"

namespace ZelvioLib {

// One PC as the engines see it: this PC (CLocalSystem) or the connected one
// (CRemoteSystem). Handing an engine one or the other is the only difference
// between working here and working on the peer.
class ISystem : public virtual Base::Object {
public:
    // The PC's file system; the same object on every call.
    virtual Base::SmartPtr<IFileSystem> get_FileSystem() = 0;

protected:
    ISystem() = default;
    ~ISystem() override = default;
};

} // namespace ZelvioLib
