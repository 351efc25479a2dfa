#pragma once
#include "base/List.h"
#include "base/Lock.h"
#include "base/Object.h"
#include "base/SmartPtr.h"
#include "base/String.h"
#include "zelviolib/sync/CConflictResolver.h"
#include "zelviolib/sync/CSyncItem.h"
#include "zelviolib/sync/SyncDefs.h"

#include <atomic>

namespace Transports {
class CCommunicationChannel;
}
namespace UIBase {
class CUiNode;
}

namespace ZelvioLib {

class CLocalSystem;
class CRemoteSystem;
class CRemoteSystemServer;

// What the application keeps for the whole run to synchronise folders with the
// connected PC and to run the file browser's operations: the sync items (six default
// ones and the user's own) with the tree that shows them; once the peer is connected,
// the channel with this PC's system, the peer's system over the channel and the
// server that answers the peer's file-system calls; the settings of the next
// synchronisation; and its three tasks, each on a thread of its own.
//
// Calling order: construct, Start the initialisation task and wait for it; hand over
// the channel with UseTransport before the channel is started, so that the
// file-system procedures are registered in time; write the settings and items; Start
// the synchronise task (set_ConnectionTest(1) first for the connection test) and read
// its result when it ends; Uninitialize at shut-down.
//
// The engine is used from one thread (the UI thread). The tasks read the items, the
// settings and the systems while they run: the application changes neither the
// settings nor the transport during a run. The items and the transport are swapped
// under locks, so that a task always works on a whole set of them.
class CSyncEngine : public virtual Base::Object {
public:
    class CInitAsyncTask;
    class CSynchronizeAsyncTask;
    class CFileOperationTask;
    using SyncItemList = Base::List<Base::SmartPtr<CSyncItem>>;

    // Not initialised, no transport, direction both ways, conflict rule DoNothing
    // (the application sets its own), no items; the three tasks made, not started.
    CSyncEngine();
    // Cancels the tasks that still run and waits for them: they use the engine.
    ~CSyncEngine() override;

    Base::SmartPtr<CInitAsyncTask> get_InitTask() const;
    // 1 once the initialisation task has finished successfully (and until Uninitialize).
    int get_Initialized() const { return initialized.load(std::memory_order_acquire); }
    Base::SmartPtr<Transports::CCommunicationChannel> get_Channel();
    // Null before UseTransport and after ReleaseTransport.
    Base::SmartPtr<CLocalSystem> get_LocalSystem();
    Base::SmartPtr<CRemoteSystem> get_RemoteSystem();
    // The server of the peer's file-system calls; null unless UseTransport started one.
    // The migration engine is handed it too.
    Base::SmartPtr<CRemoteSystemServer> get_RemoteSystemServer();
    Base::SmartPtr<CSynchronizeAsyncTask> get_SynchronizeTask() const;
    Base::SmartPtr<CFileOperationTask> get_FileOperationTask() const;

    // SyncBothWays, SyncLeftToRight (this PC to the peer) or SyncRightToLeft.
    int get_SyncDirection() const { return syncDirection; }
    void set_SyncDirection(int value) { syncDirection = value; }
    ConflictResolution get_ConflictResolution() const { return conflictResolution; }
    void set_ConflictResolution(ConflictResolution value) { conflictResolution = value; }
    // Asked for each conflict when the rule is AskUser; may be null.
    Base::SmartPtr<CConflictResolver> get_ConflictResolver() const { return conflictResolver; }
    void set_ConflictResolver(Base::SmartPtr<CConflictResolver> value) { conflictResolver = value; }
    // Where the synchronisation log is written; null or empty: no file.
    Base::String get_LogPath() const { return logPath; }
    void set_LogPath(Base::String value) { logPath = value; }
    // 1 when items were added after the item tree was last built; the application also
    // sets it when it replaces the items, so that the tree is rebuilt.
    int get_SyncItemsChanged();
    void set_SyncItemsChanged(int value);

    // Takes over a channel: this PC's system, the peer's system over the channel and,
    // with startServer nonzero, a started server of the peer's file-system calls. A
    // channel already in use is replaced; its server is stopped first. 0 (nothing
    // kept) before the initialisation has succeeded; otherwise 1, also when the
    // server could not start. A null transport throws ArgumentNullException
    // "Argument transport is NULL".
    int UseTransport(Base::SmartPtr<Transports::CCommunicationChannel> transport, int startServer);
    // Deletes the files this PC was still creating for a broken-off copy, stops the
    // server (deleting the files the peer was still creating here), drops the systems
    // and stops the channel. The channel's Stop result; 0 without a channel.
    int ReleaseTransport();
    // ReleaseTransport, then undoes the platform start-up of the initialisation. 0
    // (nothing undone) when the initialisation failed or never ran.
    int Uninitialize();

    // Replaces the items by the six default ones (unchecked). Returns 1.
    int CreateDefaultSyncItems();
    // Appends an item of the user's once initialised (before that it is dropped
    // without notice). A null item throws ArgumentNullException "Argument item is NULL".
    void AddSyncItem(Base::SmartPtr<CSyncItem> item);
    // A new tree: a container root with one node per item, the last item's first.
    // Returns 1.
    int BuildSyncItemTree();
    // A new list of the items (shared, not copied), in order; empty before the
    // initialisation.
    Base::SmartPtr<SyncItemList> GetSyncItems();
    // The item tree, rebuilt first when items were added since; null before the
    // initialisation.
    Base::SmartPtr<UIBase::CUiNode> GetSyncItemTree();
    // A new file-operation task replaces the current one (which must have ended).
    void CreateFileOperationTask();

private:
    // The name the tree shows for item in place of its stored one; empty: the stored one.
    Base::String ShownName(CSyncItem* item);
    // The initialisation task's success.
    void set_Initialized(int value) { initialized.store(value, std::memory_order_release); }
    // Stops the server and drops what UseTransport built; the channel is kept. The
    // transport lock is held.
    void ReleaseSystems();

    Base::SmartPtr<CInitAsyncTask> initTask;
    std::atomic<int> initialized{0};

    Base::Lock transportLock;
    Base::SmartPtr<Transports::CCommunicationChannel> channel;
    Base::SmartPtr<CLocalSystem> localSystem;
    Base::SmartPtr<CRemoteSystem> remoteSystem;
    Base::SmartPtr<CRemoteSystemServer> remoteSystemServer;

    ConflictResolution conflictResolution = ConflictResolution::DoNothing;
    Base::SmartPtr<CConflictResolver> conflictResolver;
    Base::String logPath;
    int syncDirection = SyncBothWays;

    Base::Lock itemsLock;
    Base::SmartPtr<UIBase::CUiNode> syncItemTree;
    Base::SmartPtr<SyncItemList> syncItems;
    int syncItemsChanged = 0;

    Base::SmartPtr<CSynchronizeAsyncTask> synchronizeTask;
    Base::SmartPtr<CFileOperationTask> fileOperationTask;
};

} // namespace ZelvioLib
