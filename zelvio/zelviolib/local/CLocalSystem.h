#pragma once
#include "zelviolib/model/ISystem.h"

namespace ZelvioLib {

class CLocalFileSystem;

// This PC. It owns a local file system of its own, separate from the process-wide
// instance that serves the peer's calls, so the engines' last errors and created
// files never mix with the peer's. Created and released on the thread that takes and
// releases the transport; the engines' threads use its file system.
class CLocalSystem : public virtual ISystem {
public:
    CLocalSystem();
    ~CLocalSystem() override;

    Base::SmartPtr<IFileSystem> get_FileSystem() override;

private:
    Base::SmartPtr<CLocalFileSystem> fileSystem_;
};

} // namespace ZelvioLib
