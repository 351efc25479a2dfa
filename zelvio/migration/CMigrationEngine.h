#pragma once
#include "base/List.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "migration/CMigrationLog.h"
#include "migration/CMigrationTask.h"
#include "migration/IMigrationErrorHandler.h"
#include "transportsex/CommunicationChannel.h"
#include "uibase/CUiNode.h"
#include "uibase/CUiNodeTree.h"
#include "zelviolib/model/ISystem.h"

#include <atomic>

namespace ZelvioLib {

class CLocalSystem;
class CRemoteSystem;
class CRemoteSystemServer;

// Everything one migration of a user's data from an old PC to a new one needs: the
// peer channel and the two PCs' systems, which of them is the old PC, the tasks that
// a scan found and the user added, the tree of check boxes over them, the transfer
// log, the conflict rule with its resolver, and two tasks on threads of their own:
// the scan and the migration run. The engine answers every task it runs as its
// IMigrationErrorHandler.
//
// Calling order: set_Initialized(1); UseTransport once the peer is connected;
// set_Direction; start the scan (which detects the tasks and builds the tree); read
// GetTaskTree and GetTasks; AddMigrationTask as the user adds folders; start the
// migration run and read its result when it ends.
//
// The application calls the engine from one thread and starts a task only while no
// other runs; the run works on its own sorted copy of the task list. No lock.
class CMigrationEngine : public virtual IMigrationErrorHandler {
public:
    class CScanAsyncTask;
    class CMigrationAsyncTask;
    using TaskList = Base::List<Base::SmartPtr<CMigrationTask>>;

    // Not initialised, no transport, direction 0, conflict rule DoNothing, an empty
    // tree and log, no tasks; the scan and migration tasks made, not started.
    CMigrationEngine();
    // Cancels the tasks that still run and waits for them: they use the engine.
    ~CMigrationEngine() override;

    int get_Initialized() const { return initialized.load(); }
    void set_Initialized(int value) { initialized.store(value); }
    // 0 not set, 1 this PC is the old PC (the source), 2 this PC is the new PC.
    int get_Direction() const { return direction; }
    void set_Direction(int value) { direction = value; }
    void set_ConflictResolution(ConflictResolution value) { conflictResolution = value; }
    void set_ConflictResolver(Base::SmartPtr<CConflictResolver> value) { conflictResolver = value; }
    // Where the transfer log is saved; null or empty: no file.
    const Base::String& get_LogPath() const { return logPath; }
    void set_LogPath(Base::String value) { logPath = value; }
    int get_TreeStale() const { return treeStale; }
    void set_TreeStale(int value) { treeStale = value; }
    Base::SmartPtr<CScanAsyncTask> get_ScanTask() const;
    Base::SmartPtr<CMigrationAsyncTask> get_MigrationTask() const;
    Base::SmartPtr<Transports::CCommunicationChannel> get_Channel() const { return channel; }

    // Takes the channel and the three systems the sync engine built for it (all
    // three, or none: then the engine builds its own and starts its server). 0 (nothing
    // kept) when not initialised. A null transport throws ArgumentNullException
    // "Argument transport is NULL"; some systems but not all throw ArgumentException
    // "all of localSystem, remoteSystem, and remoteSystemServer parameters must be
    // specified".
    int UseTransport(Base::SmartPtr<Transports::CCommunicationChannel> transport,
                     Base::SmartPtr<CLocalSystem> localSystem, Base::SmartPtr<CRemoteSystem> remoteSystem,
                     Base::SmartPtr<CRemoteSystemServer> remoteSystemServer);
    // The old PC's and the new PC's system; null when not set. With direction 0 both
    // throw InvalidOperationException "Migration direction not defined".
    Base::SmartPtr<ISystem> get_SourceSystem();
    Base::SmartPtr<ISystem> get_DestSystem();

    // Replaces the task list (tasks the user added included) with a new detection's;
    // the tree is left as it is. 0, with the list kept, when the detection failed: no
    // direction, a new PC without fixed drives, or a call to the peer that failed.
    int DetectTasks();
    // A new tree from the task list; 0 when not initialised, without a list, or when
    // the list does not form a tree.
    int BuildTaskTree();
    // The tree's root, rebuilt first when the list changed; null when not initialised
    // or when the tree cannot be built.
    Base::SmartPtr<UIBase::CUiNode> GetTaskTree();
    // A new list of the engine's tasks (the same objects), in order; empty before a scan.
    Base::SmartPtr<TaskList> GetTasks();
    // Appends a task the user added and marks the tree stale. 0 (nothing added) when
    // not initialised, before a scan, or when the task's parent is not in the list
    // (the tree could not show it). A null task throws ArgumentNullException
    // "Argument task is NULL".
    int AddMigrationTask(Base::SmartPtr<CMigrationTask> task);
    // Whether the new PC's user can write the destination folder of every task the
    // run would copy (CFolderWriteCheck); 0 with one line of reason per folder that
    // cannot be written when some cannot, for the selection page to refuse before the
    // transfer starts. Asks the new PC; nothing escapes (a lost peer is a reason).
    int CheckDestinations(Base::String& reasons);

    ConflictResolution get_ConflictResolution() override { return conflictResolution; }
    Base::SmartPtr<CConflictResolver> get_ConflictResolver() override { return conflictResolver; }
    Base::SmartPtr<CMigrationLog> get_MigrationLog() override { return migrationLog; }

protected:
    std::atomic<int> initialized{0};
    Base::SmartPtr<Transports::CCommunicationChannel> channel;
    Base::SmartPtr<ISystem> localSystem;
    Base::SmartPtr<ISystem> remoteSystem;
    Base::SmartPtr<CRemoteSystemServer> remoteSystemServer;
    Base::SmartPtr<TaskList> tasks;
    Base::SmartPtr<CMigrationLog> migrationLog;

private:
    int direction = 0;
    ConflictResolution conflictResolution = ConflictResolution::DoNothing;
    Base::SmartPtr<CConflictResolver> conflictResolver;
    Base::String logPath;
    int treeStale = 0;
    Base::SmartPtr<UIBase::CUiNodeTree> taskTree;
    Base::SmartPtr<CScanAsyncTask> scanTask;
    Base::SmartPtr<CMigrationAsyncTask> migrationTask;
};

} // namespace ZelvioLib
