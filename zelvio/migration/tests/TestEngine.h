#pragma once
// The migration engine with its systems handed in directly, so that tests can put
// scripted or fault-injecting file systems on either side of a connected channel
// double.
#include "LoopbackChannel.h"

#include "migration/CMigrationEngine.h"

namespace MigrationTests {

using namespace ZelvioLib;

class TestEngine : public CMigrationEngine {
public:
    TestEngine() { set_Initialized(1); }

    // This PC's and the other PC's system over a channel that counts as connected.
    void Use(Base::SmartPtr<ISystem> here, Base::SmartPtr<ISystem> there) {
        channel = link;
        localSystem = here;
        remoteSystem = there;
    }
    // The task list, as a scan would leave it.
    void SetTasks(Base::SmartPtr<TaskList> list) { tasks = list; }

    Base::SmartPtr<ZelvioLibTests::LoopbackChannel> link = new ZelvioLibTests::LoopbackChannel();
};

} // namespace MigrationTests
