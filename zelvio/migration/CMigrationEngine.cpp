/*
 * Holds the state of a migration: the connection, the systems on both ends, the detected tasks,
 * their tree and the log. UseTransport supplies the systems, and direction decides which of them
 * is the old PC. DetectTasks then fills the task list, from which GetTaskTree builds the tree on
 * demand and the migration run takes its copy. CheckDestinations can test the chosen folders
 * before the run. The scan and the migration work in two asynchronous tasks that are given a
 * pointer to this object.
 */
#include "migration/CMigrationEngine.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "migration/CFolderMigrationTask.h"
#include "migration/CMigrationAsyncTask.h"
#include "migration/CMigrationTexts.h"
#include "migration/CMigrationTaskDetector.h"
#include "migration/CScanAsyncTask.h"
#include "transportsex/CommunicationChannel.h"
#include "platform/Util.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/model/CFolderWriteCheck.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;

} // namespace

CMigrationEngine::CMigrationEngine()
    : migrationLog(Base::MakeSmart<CMigrationLog>()), taskTree(Base::MakeSmart<UIBase::CUiNodeTree>()) {
    scanTask = Base::MakeSmart<CScanAsyncTask>(this);
    migrationTask = Base::MakeSmart<CMigrationAsyncTask>(this);
}

CMigrationEngine::~CMigrationEngine() {
    // The migration task reads the engine through a plain pointer, so both tasks have to end
    // before the members are destroyed.
    scanTask->CancelAndWait();
    migrationTask->CancelAndWait();
}

Base::SmartPtr<CMigrationEngine::CScanAsyncTask> CMigrationEngine::get_ScanTask() const { return scanTask; }

Base::SmartPtr<CMigrationEngine::CMigrationAsyncTask> CMigrationEngine::get_MigrationTask() const {
    return migrationTask;
}

int CMigrationEngine::UseTransport(Base::SmartPtr<Transports::CCommunicationChannel> transport,
                                   Base::SmartPtr<CLocalSystem> local, Base::SmartPtr<CRemoteSystem> remote,
                                   Base::SmartPtr<CRemoteSystemServer> server) {
    // Tested ahead of the arguments, so an engine that is not initialised answers 0 even for a
    // null transport.
    if (get_Initialized() == 0)
        return 0;
    CArgumentChecks::NotNull(transport, u"Argument transport is NULL");
    // With only a transport given, the engine builds both systems and the server itself and starts
    // the server. A server passed in by the caller is not started here.
    if (local.IsNull() && remote.IsNull() && server.IsNull()) {
        channel = transport;
        localSystem = Base::MakeSmart<CLocalSystem>();
        remoteSystem = Base::MakeSmart<CRemoteSystem>(transport);
        remoteSystemServer = Base::MakeSmart<CRemoteSystemServer>(transport);
        remoteSystemServer->Start();
        return 1;
    }
    // One or two of the three are refused before any member is assigned, so the previous set stays
    // complete.
    if (local.IsNull() || remote.IsNull() || server.IsNull())
        Base::Throw<Base::ArgumentException>(
            u"all of localSystem, remoteSystem, and remoteSystemServer parameters must be specified");
    channel = transport;
    localSystem = local;
    remoteSystem = remote;
    remoteSystemServer = server;
    return 1;
}

Base::SmartPtr<ISystem> CMigrationEngine::get_SourceSystem() {
    if (direction == 0)
        Base::Throw<Base::InvalidOperationException>(u"Migration direction not defined");
    // Direction 1 makes the local PC the old one; any other value except 0 makes it the new one.
    // get_DestSystem mirrors this, so the two always name opposite ends. The result can be null,
    // which callers test for.
    return direction == 1 ? localSystem : remoteSystem;
}

Base::SmartPtr<ISystem> CMigrationEngine::get_DestSystem() {
    if (direction == 0)
        Base::Throw<Base::InvalidOperationException>(u"Migration direction not defined");
    return direction == 1 ? remoteSystem : localSystem;
}

// The pages call this on the UI thread too, where nothing may escape: every failure,
// a lost peer included, is a failed detection.
int CMigrationEngine::DetectTasks() {
    try {
        Base::SmartPtr<ISystem> source = get_SourceSystem();
        Base::SmartPtr<ISystem> dest = get_DestSystem();
        if (source.IsNull() || dest.IsNull())
            return 0;
        auto detector = Base::MakeSmart<CMigrationTaskDetector>();
        if (detector->Initialize(source, dest) == 0)
            return 0;
        Base::SmartPtr<TaskList> found = detector->GetTasks();
        if (found.IsNull())
            return 0;
        // Assigned only after everything has succeeded, so a failed detection leaves the earlier
        // list in place.
        tasks = found;
        return 1;
    } catch (Base::Exception* e) {
        Base::CLog::Instance().Write(kLogLevel, u"Migration task detection failed: %s", e->Message);
        // The exception arrives as a pointer that this handler has to free, after its message has
        // been logged.
        delete e;
        return 0;
    }
}

int CMigrationEngine::BuildTaskTree() {
    if (get_Initialized() == 0 || tasks.IsNull())
        return 0;
    auto list = Base::MakeSmart<UIBase::CUiNodeTree::TaskList>();
    for (const Base::SmartPtr<CMigrationTask>& task : *tasks)
        list->Add(task.get());
    try {
        return taskTree->GenerateTree(list);
    } catch (Base::Exception* e) {
        Base::CLog::Instance().Write(kLogLevel, u"Migration task tree not built: %s", e->Message);
        delete e;
        return 0;
    }
}

Base::SmartPtr<UIBase::CUiNode> CMigrationEngine::GetTaskTree() {
    if (get_Initialized() == 0)
        return nullptr;
    // The tree is rebuilt only when marked stale. The mark is cleared after a successful build, so
    // a failed one returns null and is tried again on the next call.
    if (treeStale != 0) {
        if (BuildTaskTree() == 0)
            return nullptr;
        treeStale = 0;
    }
    return taskTree->get_Root();
}

Base::SmartPtr<CMigrationEngine::TaskList> CMigrationEngine::GetTasks() {
    // The list is new but the tasks in it are shared: sorting or removing entries leaves the
    // engine's list alone, while a change to a task is seen by both. Before a detection the result
    // is an empty list, not null.
    auto copy = Base::MakeSmart<TaskList>();
    if (tasks)
        copy->AddRange(tasks.get());
    return copy;
}

int CMigrationEngine::CheckDestinations(Base::String& reasons) {
    reasons = Base::String();
    // get_DestSystem throws while direction is 0, so that case is turned into null. With no
    // destination or no tasks there is nothing to object to, and the answer is 1.
    Base::SmartPtr<ISystem> dest = direction != 0 ? get_DestSystem() : nullptr;
    if (dest.IsNull() || tasks.IsNull())
        return 1;
    auto destFs = Base::MakeSmart<CExceptionlessFileSystem>(dest->get_FileSystem().get());
    // The check works through the plain pointer of destFs, which therefore has to be declared
    // first and outlive it.
    CFolderWriteCheck check(destFs.get());
    std::u16string lines;
    for (const Base::SmartPtr<CMigrationTask>& task : *tasks) {
        auto* folderTask = dynamic_cast<CFolderMigrationTask*>(task.get());
        // The same test of the two values as in the migration run, so a folder of a task that will
        // not run cannot hold up the others.
        if (folderTask == nullptr || task->get_Checked() == 0 || task->get_Value2() == 0)
            continue;
        for (const Base::SmartPtr<CMigrationFolderPair>& pair : *folderTask->get_FolderPairs()) {
            const Base::String folder = pair->get_DestFolder()->get_Folder();
            const unsigned error = check.WriteError(folder);
            if (error == 0)
                continue;
            // The break goes in only between entries: two unwritable folders give two lines with
            // one break and none at the end.
            if (!lines.empty())
                lines += u'\n';
            lines += Base::String::Format(CMigrationTexts::Get(CMigrationTexts::CannotWrite), folder,
                                          Platform::CUtil::GetErrorMessage(error))
                         .View();
        }
    }
    reasons = Base::String::FromUtf16(lines);
    return reasons.IsNullOrEmpty() ? 1 : 0;
}

int CMigrationEngine::AddMigrationTask(Base::SmartPtr<CMigrationTask> task) {
    CArgumentChecks::NotNull(task, u"Argument task is NULL");
    if (get_Initialized() == 0 || tasks.IsNull())
        return 0;
    const Base::String parent = task->get_ParentID();
    // A null parent ID marks a top-level task, which needs no parent in the list. Any other task
    // is accepted only once its parent is there, so parents have to be added before their
    // children.
    bool found = parent.IsNull();
    for (int i = 0; !found && i < tasks->get_Count(); ++i)
        found = tasks->get_Item(i)->get_ID() == parent;
    if (!found)
        return 0;
    // Makes the next GetTaskTree rebuild the tree, which would otherwise lack the new task.
    treeStale = 1;
    tasks->Add(task);
    return 1;
}

} // namespace ZelvioLib
