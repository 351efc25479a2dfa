#include "zelviolib/sync/CSyncEngine.h"

#include "base/Exception.h"
#include "base/ScopeLock.h"
#include "platform/Platform.h"
#include "platform/Util.h"
#include "transportsex/CommunicationChannel.h"
#include "uibase/CContainerUiNode.h"
#include "zelviolib/sync/CDefaultSyncItems.h"
#include "zelviolib/sync/CFileOperationTask.h"
#include "zelviolib/sync/CInitAsyncTask.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CLocalSystem.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"
#include "zelviolib/sync/CSyncItem.h"
#include "zelviolib/sync/CSyncItemUiNode.h"
#include "zelviolib/sync/CSynchronizeAsyncTask.h"

#include <memory>

namespace ZelvioLib {

CSyncEngine::CSyncEngine()
    : initTask(Base::MakeSmart<CInitAsyncTask>(this)),
      synchronizeTask(Base::MakeSmart<CSynchronizeAsyncTask>(this)),
      fileOperationTask(Base::MakeSmart<CFileOperationTask>(this)) {}

CSyncEngine::~CSyncEngine() {
    // Only the engine hands the tasks out, so no other run can start meanwhile.
    initTask->CancelAndWait();
    synchronizeTask->CancelAndWait();
    fileOperationTask->CancelAndWait();
}

Base::SmartPtr<CSyncEngine::CInitAsyncTask> CSyncEngine::get_InitTask() const { return initTask; }

Base::SmartPtr<CSyncEngine::CSynchronizeAsyncTask> CSyncEngine::get_SynchronizeTask() const {
    return synchronizeTask;
}

Base::SmartPtr<CSyncEngine::CFileOperationTask> CSyncEngine::get_FileOperationTask() const {
    return fileOperationTask;
}

Base::SmartPtr<Transports::CCommunicationChannel> CSyncEngine::get_Channel() {
    Base::ScopeLock hold(&transportLock);
    return channel;
}

Base::SmartPtr<CLocalSystem> CSyncEngine::get_LocalSystem() {
    Base::ScopeLock hold(&transportLock);
    return localSystem;
}

Base::SmartPtr<CRemoteSystem> CSyncEngine::get_RemoteSystem() {
    Base::ScopeLock hold(&transportLock);
    return remoteSystem;
}

Base::SmartPtr<CRemoteSystemServer> CSyncEngine::get_RemoteSystemServer() {
    Base::ScopeLock hold(&transportLock);
    return remoteSystemServer;
}

int CSyncEngine::UseTransport(Base::SmartPtr<Transports::CCommunicationChannel> transport, int startServer) {
    if (get_Initialized() == 0)
        return 0;
    if (transport.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument transport is NULL");
    Base::ScopeLock hold(&transportLock);
    // The old server still answers the old peer's calls and holds the files that peer
    // was creating here: it goes before anything new is built.
    ReleaseSystems();
    channel = transport;
    localSystem = Base::MakeSmart<CLocalSystem>();
    remoteSystem = Base::MakeSmart<CRemoteSystem>(transport);
    if (startServer != 0) {
        remoteSystemServer = Base::MakeSmart<CRemoteSystemServer>(transport);
        remoteSystemServer->Start();
    }
    return 1;
}

void CSyncEngine::ReleaseSystems() {
    if (localSystem) {
        // What a copy from the peer that a lost connection broke off left half-written.
        auto* fileSystem = dynamic_cast<CLocalFileSystem*>(localSystem->get_FileSystem().get());
        if (fileSystem != nullptr)
            fileSystem->DeleteCreatedFiles();
    }
    if (remoteSystemServer) {
        remoteSystemServer->Stop();
        remoteSystemServer = nullptr;
    }
    remoteSystem = nullptr;
    localSystem = nullptr;
}

int CSyncEngine::ReleaseTransport() {
    Base::SmartPtr<Transports::CCommunicationChannel> released;
    {
        Base::ScopeLock hold(&transportLock);
        ReleaseSystems();
        released = channel;
        channel = nullptr;
    }
    // Stopping waits for the channel's threads: outside the lock, which a
    // procedure's thread may be waiting for.
    return released ? released->Stop() : 0;
}

int CSyncEngine::Uninitialize() {
    ReleaseTransport();
    int result = 0;
    initTask->WaitForResult(&result);
    // A second shut-down must not undo another user's start-up of the platform.
    if (result == 0 || get_Initialized() == 0)
        return 0;
    Platform::CPlatform::UninitializePlatform();
    set_Initialized(0);
    return 1;
}

int CSyncEngine::get_SyncItemsChanged() {
    Base::ScopeLock hold(&itemsLock);
    return syncItemsChanged;
}

void CSyncEngine::set_SyncItemsChanged(int value) {
    Base::ScopeLock hold(&itemsLock);
    syncItemsChanged = value;
}

int CSyncEngine::CreateDefaultSyncItems() {
    Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
    Base::SmartPtr<SyncItemList> items =
        CDefaultSyncItems::Create(platform ? platform->get_IconCache().get() : nullptr);
    // An item whose folder this PC does not have (Favorites, a pictures folder the
    // user dirs do not name) is not offered.
    auto fileSystem = Base::MakeSmart<CLocalFileSystem>();
    for (int i = items->get_Count() - 1; i >= 0; --i)
        if (CSyncItem::ExpandFolder(fileSystem.get(), items->get_Item(i)->get_LocalDir()).IsNull())
            items->RemoveAt(i);
    Base::ScopeLock hold(&itemsLock);
    syncItems = items;
    return 1;
}

void CSyncEngine::AddSyncItem(Base::SmartPtr<CSyncItem> item) {
    if (item.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument item is NULL");
    if (get_Initialized() == 0)
        return;
    Base::ScopeLock hold(&itemsLock);
    syncItemsChanged = 1;
    syncItems->Add(item);
}

Base::String CSyncEngine::ShownName(CSyncItem* item) {
    // A default item names a folder of this user's desktop by its variable: it is shown
    // by that folder's own name (its XDG folder, named in the user's language), while
    // its stored name stays what settings and older versions know. This PC's folder
    // variables need no connection: the tree is first built at start-up, before any.
    if (item->get_Flags() != 0)
        return Base::String();
    const Base::String fallback = CDefaultSyncItems::ShownName(item->get_DisplayName());
    const Base::String folder = item->get_LocalDir();
    if (folder.IsNullOrEmpty() || folder.get_Chars(0) != u'%')
        return fallback;
    Base::String path;
    try {
        auto fileSystem = Base::MakeSmart<CLocalFileSystem>();
        path = CSyncItem::ExpandFolder(fileSystem.get(), folder);
    } catch (Base::Exception* raw) {
        const std::unique_ptr<Base::Exception> owned(raw); // no platform to expand with
        return fallback;
    }
    const Base::String ownName = path.IsNullOrEmpty() ? Base::String() : Platform::CUtil::GetStringAfterLastWack(path);
    return ownName.IsNullOrEmpty() ? fallback : ownName;
}

int CSyncEngine::BuildSyncItemTree() {
    Base::SmartPtr<SyncItemList> items = GetSyncItems();
    Base::SmartPtr<UIBase::CUiNode> root = Base::MakeSmart<UIBase::CContainerUiNode>();
    for (const Base::SmartPtr<CSyncItem>& item : *items)
        root->AddChild(Base::MakeSmart<CSyncItemUiNode>(item, ShownName(item.get())));
    Base::ScopeLock hold(&itemsLock);
    syncItemTree = root;
    return 1;
}

Base::SmartPtr<CSyncEngine::SyncItemList> CSyncEngine::GetSyncItems() {
    auto copy = Base::MakeSmart<SyncItemList>();
    Base::ScopeLock hold(&itemsLock);
    if (syncItems)
        copy->AddRange(syncItems.get());
    return copy;
}

Base::SmartPtr<UIBase::CUiNode> CSyncEngine::GetSyncItemTree() {
    if (get_Initialized() == 0)
        return nullptr;
    Base::ScopeLock hold(&itemsLock);
    if (syncItemsChanged == 1) {
        BuildSyncItemTree();
        syncItemsChanged = 0;
    }
    return syncItemTree;
}

void CSyncEngine::CreateFileOperationTask() { fileOperationTask = Base::MakeSmart<CFileOperationTask>(this); }

} // namespace ZelvioLib
