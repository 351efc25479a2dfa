#include "zelviolib/sync/CFolderSynchronizer.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/ICanceled.h"
#include "platform/LastError.h"
#include "platform/Util.h"
#include "zelviolib/sync/CDefaultFolderItemFilter.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/model/CFileAttributes.h"
#include "zelviolib/model/CFileHandleGuard.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/operations/CStagedFile.h"
#include "zelviolib/operations/ConcurrentFor.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/sync/CSyncLog.h"
#include "zelviolib/sync/CSyncProgress.h"
#include "zelviolib/operations/CSyncTexts.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"


#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <functional>

namespace ZelvioLib {

namespace {

constexpr unsigned kLogLevel = 1;
constexpr DWORD kBlockSize = 0x100000;
constexpr int kCopyNameAttempts = 501;
// The coarsest step to which a volume keeps last-write times (FAT's two seconds).
constexpr ULONGLONG kFatTicks = 2 * CFileTime::kTicksPerSecond;
// Temporary entries older than this were left by a copy that will never finish.
constexpr ULONGLONG kStaleStagingAge = 24ull * 3600 * CFileTime::kTicksPerSecond;

void CheckNotNull(const void* p, const char16_t* message) {
    if (p == nullptr)
        Base::Throw<Base::ArgumentNullException>(message);
}

Base::String PathOf(CFolder* folder, const Base::String& name) {
    return Platform::CFileSystem::Combine(folder->get_DirFullPath(), name);
}

// A folder's path as the log shows it: with a closing separator.
Base::String FolderPathOf(const Base::String& path) { return Platform::CUtil::AppendWack(path); }

// What a listing may name: one entry, never the folder itself, its parent or a path.
bool IsSingleName(const Base::String& name) {
    if (name.IsNullOrEmpty() || name == u"." || name == u"..")
        return false;
    for (char16_t c : name.View())
        if (c == u'/' || c == 0)
            return false;
    return true;
}

bool IsLink(CFileInfo* info) { return (info->get_Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// How many listings that have arrived may wait for the walk, per listing read at once.
constexpr unsigned kListingsHeldPerReader = 4;

} // namespace

CFolderSynchronizer::CFolderSynchronizer()
    : folderPairs(Base::MakeSmart<PairList>()), itemFilter(Base::MakeSmart<CDefaultFolderItemFilter>()),
      SendingStr(CSyncTexts::Get(CSyncTexts::Sending)), ReceivingStr(CSyncTexts::Get(CSyncTexts::Receiving)),
      CopyStr(CSyncTexts::Get(CSyncTexts::CopyInfix)), syncLog(Base::MakeSmart<CSyncLog>()) {}

CFolderSynchronizer::~CFolderSynchronizer() = default;

void CFolderSynchronizer::AddFolderPair(Base::SmartPtr<CFolderPair> pair) {
    CheckNotNull(pair, u"Argument FolderPair is NULL");
    folderPairs->Add(pair);
}

void CFolderSynchronizer::set_SendingStr(Base::String value) {
    if (value.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument val is NULL");
    SendingStr = value;
}

// ---- The run --------------------------------------------------------------------

void CFolderSynchronizer::BeginRun(Platform::ICanceled* canceledSource, IFileSystem* local, IFileSystem* remote) {
    canceled = canceledSource;
    localFileSystem = local;
    remoteFileSystem = remote;
    failureCount = 0;
    reported.clear();
}

SyncResult CFolderSynchronizer::SynchronizeFolders(Platform::IProgress* progress, Platform::ICanceled* canceledSource,
                                                   IFileSystem* local, IFileSystem* remote) {
    CheckNotNull(local, u"Argument LocalFileSystem is NULL");
    CheckNotNull(remote, u"Argument RemoteFileSystem is NULL");
    spaceMessage = Base::String();
    syncLog = Base::MakeSmart<CSyncLog>();
    diskSpaceEstimator = Base::MakeSmart<CDiskSpaceEstimator>();
    syncProgress = Base::MakeSmart<CSyncProgress>(progress);
    estimateWhole = false;
    BeginRun(canceledSource, local, remote);
    struct EndOfRun {
        CFolderSynchronizer* self;
        ~EndOfRun() {
            self->diskSpaceEstimator = nullptr;
            self->syncProgress = nullptr;
            self->canceled = nullptr;
            self->localFileSystem = nullptr;
            self->remoteFileSystem = nullptr;
        }
    } endOfRun {this};
    return SynchronizeFolderPairs();
}

bool CFolderSynchronizer::IsCanceled() { return canceled != nullptr && canceled->IsCanceled() != 0; }

void CFolderSynchronizer::RunPass(bool estimatingPass) {
    estimating = estimatingPass ? 1 : 0;
    struct EndOfPass {
        CFolderSynchronizer* self;
        ~EndOfPass() { self->readAhead.reset(); }
    } endOfPass {this};
    if (listingDepth > 0)
        StartReadAhead();
    // The file systems take calls from the readers already: the destinations' volumes
    // may be asked as many at once.
    if (estimatingPass && !diskSpaceEstimator.IsNull())
        diskSpaceEstimator->set_Concurrency(listingDepth);
    if (!estimatingPass && pipelineDepth > 1) {
        RunPipelinedPass();
        return;
    }
    for (const Base::SmartPtr<CFolderPair>& pair : *folderPairs) {
        if (IsCanceled())
            return;
        Sync(pair->get_Left(), pair->get_Right());
    }
}

void CFolderSynchronizer::StartReadAhead() {
    readAhead = std::make_unique<CListingReadAhead>(
        listingDepth, listingDepth * kListingsHeldPerReader,
        [this](const CListingReadAhead::Node& node, CFolder* folder) {
            CListingReadAhead::Listing listing;
            if (IsMeasured(node)) {
                // Once cancelled, the walk reads what it still measures itself.
                listing.unread = IsCanceled();
                if (!listing.unread)
                    ReadWhole(folder, listing);
                return listing;
            }
            listing.refused = Base::MakeSmart<Base::List<Base::String>>();
            listing.links = Base::MakeSmart<Base::List<Base::String>>();
            // Once cancelled, nothing more is read; the walk stops before it needs it.
            if (!IsCanceled())
                listing.list = ListItems(folder, listing.refused, listing.links);
            return listing;
        },
        [this](const CListingReadAhead::Node& node, const CListingReadAhead::Listing* listings) {
            return WalkedBelow(node, listings);
        });
    for (const Base::SmartPtr<CFolderPair>& pair : *folderPairs)
        readAhead->AddRoot({pair->get_Left(), pair->get_Right()});
}

void CFolderSynchronizer::RunPipelinedPass() {
    pipeline = std::make_unique<CCopyPipeline>(pipelineDepth);
    struct EndOfPass {
        CFolderSynchronizer* self;
        ~EndOfPass() {
            self->copyGuard = nullptr;
            self->pipeline.reset();
        }
    } endOfPass {this};
    try {
        for (const Base::SmartPtr<CFolderPair>& pair : *folderPairs) {
            if (IsCanceled())
                break;
            Sync(pair->get_Left(), pair->get_Right());
        }
        pipeline->FinishAll();
    } catch (...) {
        // What was done before the failure is still entered in the log.
        copyGuard = nullptr;
        pipeline->FinishSucceeded();
        throw;
    }
}

void CFolderSynchronizer::SettleWrites() {
    // This PC first: what it received is settled also when the other PC is gone.
    SettleWrites(localFileSystem, 0);
    SettleWrites(remoteFileSystem, 1);
}

void CFolderSynchronizer::SettleWritesOfALostLink() {
    SettleWrites(localFileSystem, 0);
    try {
        SettleWrites(remoteFileSystem, 1);
    } catch (Base::IOException* raw) {
        // The copies it took are told failed (SettleWrites); the loss itself is the
        // caller's to report.
        const std::unique_ptr<Base::Exception> e(raw);
    }
}

void CFolderSynchronizer::SettleWrites(IFileSystem* fileSystem, int sent) {
    DWORD error = 0;
    try {
        if (!fileSystem->FlushWrites(IFileSystem::Unconfirmed::TakenBack))
            error = fileSystem->GetLastError() != 0 ? fileSystem->GetLastError() : ERROR_IO_DEVICE;
    } catch (Base::IOException*) {
        // The link went before the flush answered: no flush can confirm these copies any
        // more (a peer that flushes takes back, at its next start, what none confirmed).
        failureCount += static_cast<int>(syncLog->SettleWrites(sent, WSAENOTCONN).size());
        throw;
    }
    // Each copy by its own volume: a failing stick fails no copy on a healthy disk.
    const std::vector<CSyncLog::Unsettled> failed =
        syncLog->SettleWrites(sent, [&](const Base::String& destPath) -> DWORD {
            return error == 0 ? ERROR_SUCCESS : fileSystem->GetFlushError(destPath);
        });
    if (error == 0)
        return;
    failureCount += static_cast<int>(failed.size());
    Base::CLog::Instance().Write(kLogLevel, u"The files written to %s did not all reach its disk: %s (%d told failed)",
                                 sent != 0 ? u"the other computer" : u"this computer",
                                 Platform::DescribeWin32Error(error), static_cast<int>(failed.size()));
    // A file system that records its copies took them back itself, by what it recorded.
    if (!fileSystem->TakesBackUnconfirmed())
        TakeBack(fileSystem, failed);
}

void CFolderSynchronizer::TakeBack(IFileSystem* fileSystem, const std::vector<CSyncLog::Unsettled>& copies) {
    for (const CSyncLog::Unsettled& copy : copies) {
        const Base::SmartPtr<CFileInfo> there = fileSystem->GetFileInfo(copy.destPath);
        if (there.IsNull() || (there->get_Attributes() & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            there->get_Size() != copy.bytes)
            continue; // gone, or no longer the copy
        const ULONGLONG unit = std::max(fileSystem->GetTimeResolution(copy.destPath), kFatTicks);
        if (!CFileTime::WithinTicks(there->get_LastWriteTime(), copy.lastWrite, unit))
            continue; // saved since
        if (!fileSystem->DeleteFile_(copy.destPath))
            Base::CLog::Instance().Write(kLogLevel, u"Cannot take back %s, a copy that did not reach its disk: %s",
                                         copy.destPath, Platform::DescribeWin32Error(fileSystem->GetLastError()));
    }
}

SyncResult CFolderSynchronizer::FinalResult() {
    if (IsCanceled())
        return SyncResult::Canceled;
    return failureCount > 0 ? SyncResult::SuccessWithFailures : SyncResult::Success;
}

CopiesLeft CFolderSynchronizer::get_CopiesLeft() const {
    return estimateWhole && !syncProgress.IsNull() ? syncProgress->get_CopiesLeft() : CopiesLeft();
}

SyncResult CFolderSynchronizer::SynchronizeFolderPairs() {
    try {
        syncProgress->SetText(CSyncTexts::Get(CSyncTexts::Determining));
        RunPass(true);
        if (IsCanceled())
            return SyncResult::Canceled;
        estimateWhole = true;
        if (diskSpaceEstimator->CheckFreeSpace(spaceMessage) == 0)
            return SyncResult::NotEnoughSpace;
        if (syncProgress->get_ItemCount() != 0) {
            syncProgress->SetText(CSyncTexts::Get(CSyncTexts::Synchronizing));
            syncProgress->Begin();
            RunPass(false);
            SettleWrites();
        }
        return FinalResult();
    } catch (Base::IOException* raw) {
        const std::unique_ptr<Base::Exception> e(raw);
        // What was copied before the link went is settled all the same.
        SettleWritesOfALostLink();
        if (IsCanceled())
            return SyncResult::Canceled;
        syncLog->MarkConnectionLost(get_CopiesLeft());
        return SyncResult::ConnectionLost;
    }
}

// ---- Listings and the walk -----------------------------------------------------

bool CFolderSynchronizer::IsUsableFolder(CFolder* parent, CFolder* folder) {
    // The folder's path was joined from the listed name; a name that was not a single
    // entry either fails the name test or no longer sits directly in the parent.
    return IsSingleName(folder->get_Name()) && PathOf(parent, folder->get_Name()) == folder->get_DirFullPath();
}

void CFolderSynchronizer::RemoveStaleStaging(CFolder* folder, IFileSystem::FileInfoList* staging) {
    if (staging == nullptr)
        return;
    IFileSystem* fs = folder->get_FileSystem();
    const ULONGLONG now = CFileTime::Now();
    for (const Base::SmartPtr<CFileInfo>& entry : *staging) {
        // Only what the program wrote itself: a file set aside (perhaps a user's only
        // copy of it) or a user's file under a name like those is never removed here.
        if (!CRemovalPolicy::IsProgramCopy(entry->get_Name().ToUtf8()))
            continue;
        const ULONGLONG newest = std::max(CFileTime::ToTicks(entry->get_CreationTime()),
                                          CFileTime::ToTicks(entry->get_LastWriteTime()));
        // A younger one may belong to a copy that is still being made.
        if (newest + kStaleStagingAge > now)
            continue;
        const Base::String path = PathOf(folder, entry->get_Name());
        const bool isFolder = (entry->get_Attributes() & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder ? fs->DeleteFolder(path) : fs->DeleteFile_(path))
            Base::CLog::Instance().Write(kLogLevel, u"Removed the temporary %s %s left by an earlier copy",
                                         isFolder ? u"folder" : u"file", path);
        else
            Base::CLog::Instance().Write(kLogLevel, u"Cannot remove the temporary %s %s left by an earlier copy: %s",
                                         isFolder ? u"folder" : u"file", path,
                                         Platform::DescribeWin32Error(fs->GetLastError()));
    }
    staging->Clear();
}

Base::SmartPtr<CFolderItemList> CFolderSynchronizer::ListItems(CFolder* folder, Base::List<Base::String>* refused,
                                                               Base::List<Base::String>* links) {
    // What earlier runs left half-made is never listed; the start of a run clears
    // away what is old enough to be certainly abandoned.
    Base::SmartPtr<IFileSystem::FileInfoList> leftOvers =
        estimating != 0 ? Base::MakeSmart<IFileSystem::FileInfoList>() : nullptr;
    Base::SmartPtr<IFileSystem::FileInfoList> files = folder->GetFiles(leftOvers);
    if (files.IsNull())
        return nullptr;
    Base::SmartPtr<CFolder::FolderList> subFolders = folder->GetSubFolders(leftOvers);
    if (subFolders.IsNull())
        return nullptr;
    RemoveStaleStaging(folder, leftOvers.get());
    auto refuse = [&](const Base::String& path) {
        Base::CLog::Instance().Write(kLogLevel, u"Refused the listed entry \"%s\"", path);
        if (refused != nullptr)
            refused->Add(path);
    };
    auto list = Base::MakeSmart<CFolderItemList>();
    for (const Base::SmartPtr<CFileInfo>& file : *files) {
        if (!IsSingleName(file->get_Name())) {
            refuse(PathOf(folder, file->get_Name()));
            continue;
        }
        auto item = Base::MakeSmart<CFolderItem>(file);
        if (IsLink(file)) {
            if (links != nullptr && itemFilter->IncludeItem(item) != 0)
                links->Add(file->get_Name());
            continue;
        }
        if (itemFilter->IncludeItem(item) != 0)
            list->Add(item);
    }
    for (const Base::SmartPtr<CFolder>& subFolder : *subFolders) {
        if (!IsUsableFolder(folder, subFolder)) {
            refuse(subFolder->get_DirFullPath());
            continue;
        }
        auto item = Base::MakeSmart<CFolderItem>(subFolder);
        if (itemFilter->IncludeItem(item) != 0)
            list->Add(item);
    }
    list->Sort();
    // A name listed twice (only a faulty peer does that): neither entry can be told
    // to be the real one, so neither is used.
    for (int i = list->get_Count() - 1; i > 0; --i) {
        const Base::String name = list->get_Item(i)->get_Name();
        int first = i;
        while (first > 0 && list->get_Item(first - 1)->get_Name() == name)
            --first;
        if (first < i) {
            refuse(PathOf(folder, name));
            list->RemoveRange(first, i - first + 1);
            i = first;
        }
    }
    return list;
}

Base::SmartPtr<CFolderItemList> CFolderSynchronizer::GetItems(CFolder* folder) {
    CheckNotNull(folder, u"Argument folder is NULL");
    return ListItems(folder, nullptr);
}

Base::SmartPtr<CFolderItemList> CFolderSynchronizer::ListSide(CFolder* folder, CFolder* otherFolder, bool once,
                                                              Base::SmartPtr<Base::List<Base::String>>& links) {
    const int sent = IsLocalFolder(folder);
    CListingReadAhead::Listing taken;
    if (readAhead == nullptr || !readAhead->Take(folder, taken)) {
        taken.refused = Base::MakeSmart<Base::List<Base::String>>();
        taken.links = Base::MakeSmart<Base::List<Base::String>>();
        taken.list = ListItems(folder, taken.refused, taken.links);
    }
    Base::SmartPtr<CFolderItemList> list = taken.list;
    Base::SmartPtr<Base::List<Base::String>> refused = taken.refused;
    links = taken.links;
    if (list.IsNull() && (pipeline != nullptr || readAhead != nullptr)) {
        // Read again alone, so that the error is this listing's and not that of a call
        // made beside it.
        CListingReadAhead::Quiet alone(readAhead.get());
        if (pipeline != nullptr)
            pipeline->WaitAll();
        refused->Clear();
        links->Clear();
        list = ListItems(folder, refused, links);
    }
    if (list.IsNull()) {
        const DWORD error = folder->get_FileSystem()->GetLastError();
        const Base::String path = FolderPathOf(folder->get_DirFullPath());
        if (!once || FirstReport(Base::String::Concat(u"list:", path)))
            LogFailure(sent, path, error != 0 ? error : ERROR_PATH_NOT_FOUND,
                       FolderPathOf(otherFolder->get_DirFullPath()), 0);
        return nullptr;
    }
    for (const Base::String& path : *refused)
        if (!once || FirstReport(Base::String::Concat(u"name:", path)))
            LogFailure(sent, path, ERROR_INVALID_NAME, FolderPathOf(otherFolder->get_DirFullPath()), 0);
    return list;
}

void CFolderSynchronizer::ReportLinks(CFolder* folder, CFolder* destFolder, const Base::List<Base::String>& links,
                                      const Base::List<Base::String>* linksThere, bool once) {
    for (const Base::String& name : links) {
        // The same link on both sides: there is nothing to carry.
        if (linksThere != nullptr && linksThere->Contains(name))
            continue;
        const Base::String sourcePath = PathOf(folder, name);
        if (once && !FirstReport(Base::String::Concat(u"link:", sourcePath)))
            continue;
        const Base::String target = folder->get_FileSystem()->GetLinkTarget(sourcePath);
        Record([this, sent = IsLocalFolder(folder), sourcePath, target,
                shownDest = ShownPath(PathOf(destFolder, name))] {
            ++failureCount;
            syncLog->AddNotCopiedLink(sent, sourcePath, target, shownDest);
        });
    }
}

void CFolderSynchronizer::Sync(CFolder* left, CFolder* right) {
    CheckNotNull(left, u"Argument LeftFolder is NULL");
    CheckNotNull(right, u"Argument RightFolder is NULL");
    // Both passes list the same folders; what fails is reported once.
    Base::SmartPtr<Base::List<Base::String>> leftLinks;
    Base::SmartPtr<Base::List<Base::String>> rightLinks;
    Base::SmartPtr<CFolderItemList> leftList = ListSide(left, right, true, leftLinks);
    Base::SmartPtr<CFolderItemList> rightList = ListSide(right, left, true, rightLinks);
    if (!leftList.IsNull() && !rightList.IsNull()) {
        if (Allows(SyncLeftToRight))
            ReportLinks(left, right, *leftLinks, rightLinks.get(), true);
        if (Allows(SyncRightToLeft))
            ReportLinks(right, left, *rightLinks, leftLinks.get(), true);
    }
    if (leftList.IsNull() || rightList.IsNull()) {
        // The estimate counts a side that cannot be read as empty; nothing is copied
        // into or out of it.
        if (estimating == 0)
            return;
        if (leftList.IsNull())
            leftList = Base::MakeSmart<CFolderItemList>();
        if (rightList.IsNull())
            rightList = Base::MakeSmart<CFolderItemList>();
    }
    // Times compare within the coarser clock of the two volumes.
    const ULONGLONG tolerance = std::max(left->get_FileSystem()->GetTimeResolution(left->get_DirFullPath()),
                                         right->get_FileSystem()->GetTimeResolution(right->get_DirFullPath()));
    Base::SmartPtr<CFolderItem> li;
    Base::SmartPtr<CFolderItem> ri;
    int hasL = leftList->GetNext(li);
    int hasR = rightList->GetNext(ri);
    while (hasL != 0 || hasR != 0) {
        if (IsCanceled())
            return;
        const int c = li->Compare(ri, tolerance);
        if (c == CFolderItem::First) {
            if (Allows(SyncLeftToRight))
                CopyItem(li, left, right, 1);
            hasL = leftList->GetNext(li);
            continue;
        }
        if (c == CFolderItem::Second) {
            if (Allows(SyncRightToLeft))
                CopyItem(ri, right, left, 1);
            hasR = rightList->GetNext(ri);
            continue;
        }
        if (c == CFolderItem::Same && li->IsFolder()) {
            Sync(li->get_Folder(), ri->get_Folder());
            FinishLeftFilling(li->get_Folder(), ri->get_Folder());
        } else if (c != CFolderItem::Same) {
            timeTolerance = tolerance;
            HandleConflict(li, ri, left, right, conflictResolution);
        }
        if (hasL != 0)
            hasL = leftList->GetNext(li);
        if (hasR != 0)
            hasR = rightList->GetNext(ri);
    }
}

std::vector<CListingReadAhead::Node> CFolderSynchronizer::WalkedBelow(const CListingReadAhead::Node& node,
                                                                       const CListingReadAhead::Listing* listings) const {
    std::vector<CListingReadAhead::Node> below;
    if (IsMeasured(node)) {
        // A folder being measured: the measure goes into each of its sub-folders.
        if (!listings[0].subFolders.IsNull())
            for (const Base::SmartPtr<CFolder>& subFolder : *listings[0].subFolders)
                if (IsUsableFolder(node.first, subFolder))
                    below.push_back({subFolder, nullptr});
        return below;
    }
    if (listings[0].list.IsNull() || (!node.second.IsNull() && listings[1].list.IsNull()))
        return below;
    const auto& first = *listings[0].list;
    if (node.second.IsNull()) {
        // A folder being copied: the copy goes into each of its sub-folders in turn.
        for (const Base::SmartPtr<CFolderItem>& item : first)
            if (item->IsFolder())
                below.push_back({item->get_Folder(), nullptr});
        return below;
    }
    // The walk's merge of the two sorted listings, by name: a folder on both sides is
    // walked, one on a single side copied (where the direction allows), or measured
    // for the estimate; a name that is a folder on one side only is a conflict,
    // handled alone.
    const auto& second = *listings[1].list;
    auto copied = [this](const Base::SmartPtr<CFolderItem>& item, int directionBit) {
        return item->IsFolder() && Allows(directionBit);
    };
    int i = 0;
    int j = 0;
    while (i < first.get_Count() || j < second.get_Count()) {
        const int order = i == first.get_Count()    ? 1
                          : j == second.get_Count() ? -1
                                                    : first.get_Item(i)->get_Name().View().compare(
                                                          second.get_Item(j)->get_Name().View());
        if (order < 0) {
            if (copied(first.get_Item(i), SyncLeftToRight))
                below.push_back({first.get_Item(i)->get_Folder(), nullptr});
            ++i;
        } else if (order > 0) {
            if (copied(second.get_Item(j), SyncRightToLeft))
                below.push_back({second.get_Item(j)->get_Folder(), nullptr});
            ++j;
        } else {
            if (first.get_Item(i)->IsFolder() && second.get_Item(j)->IsFolder())
                below.push_back({first.get_Item(i)->get_Folder(), second.get_Item(j)->get_Folder()});
            ++i;
            ++j;
        }
    }
    return below;
}

// ---- Sizes ------------------------------------------------------------------------

bool CFolderSynchronizer::IsMeasured(const CListingReadAhead::Node& node) const {
    return estimating != 0 && node.second.IsNull();
}

void CFolderSynchronizer::ReadWhole(CFolder* folder, CListingReadAhead::Listing& contents) {
    contents.leftOvers = estimating != 0 ? Base::MakeSmart<IFileSystem::FileInfoList>() : nullptr;
    contents.files = folder->GetFiles(contents.leftOvers);
    contents.subFolders = folder->GetSubFolders(contents.leftOvers);
}

std::uint64_t CFolderSynchronizer::GetItemSize(CFolder* folder) {
    CheckNotNull(folder, u"Argument Folder is NULL");
    CListingReadAhead::Listing contents;
    if (readAhead == nullptr || estimating == 0 || !readAhead->Take(folder, contents))
        ReadWhole(folder, contents);
    std::uint64_t size = 0;
    if (!contents.files.IsNull()) {
        for (const Base::SmartPtr<CFileInfo>& file : *contents.files)
            size += file->get_Size();
        filesMeasured += static_cast<std::uint64_t>(contents.files->get_Count());
    }
    if (!contents.subFolders.IsNull())
        for (const Base::SmartPtr<CFolder>& subFolder : *contents.subFolders)
            if (IsUsableFolder(folder, subFolder))
                size += GetItemSize(subFolder.get());
    if (!contents.leftOvers.IsNull() && contents.leftOvers->get_Count() != 0) {
        // Alone on the file systems, so that a failed removal is logged with its error.
        CListingReadAhead::Quiet alone(readAhead.get());
        RemoveStaleStaging(folder, contents.leftOvers.get());
    }
    return size;
}

std::uint64_t CFolderSynchronizer::GetItemSize(CFolderItem* item) {
    CheckNotNull(item, u"Argument Item is NULL");
    if (item->IsFile())
        return item->get_FileInfo()->get_Size();
    if (item->IsFolder())
        return GetItemSize(item->get_Folder().get());
    return 0;
}

CFolderSynchronizer::ItemMeasure CFolderSynchronizer::Measure(CFolderItem* item) {
    const std::uint64_t measuredBefore = filesMeasured;
    ItemMeasure measure;
    measure.bytes = GetItemSize(item);
    measure.files = item->IsFile() ? 1 : filesMeasured - measuredBefore;
    return measure;
}

// ---- Copies -----------------------------------------------------------------------

int CFolderSynchronizer::IsLocalFolder(CFolder* folder) {
    return localFileSystem == nullptr || folder == nullptr || folder->get_FileSystem() == localFileSystem ? 1 : 0;
}

bool CFolderSynchronizer::FirstReport(const Base::String& key) {
    return reported.insert(std::u16string(key.View())).second;
}

Base::String CFolderSynchronizer::ShownPath(const Base::String& path) const {
    if (stagingFolder.IsNull() || !path.StartsWith(stagingFolder, 0))
        return path;
    const Base::String rest = path.Substring(stagingFolder.get_Length());
    if (!rest.IsNullOrEmpty() && rest.get_Chars(0) != u'/')
        return path;
    return Base::String::Concat(2, finalFolder.c_str(), rest.c_str());
}

void CFolderSynchronizer::Record(std::function<void()> entry) {
    if (Pipelined() && !pipeline->IsFinishing()) {
        // Behind the copies queued before it, and only when the folder it belongs to
        // could be made (the walk went on into it before knowing).
        pipeline->Defer(std::move(entry), copyGuard, true);
        return;
    }
    entry();
}

void CFolderSynchronizer::CountSettled(int trackProgress, CFileInfo* file) {
    if (trackProgress != 0)
        syncProgress->CountSettled(file->get_Size());
}

void CFolderSynchronizer::EnterFailure(int sent, const Base::String& sourcePath, DWORD sourceError,
                                       const Base::String& shownDest, DWORD destError) {
    ++failureCount;
    syncLog->AddEntry(0, sent, sourcePath, sourceError, shownDest, destError, 0);
}

void CFolderSynchronizer::LogFailure(int sent, const Base::String& sourcePath, DWORD sourceError,
                                     const Base::String& destPath, DWORD destError) {
    Record([this, sent, sourcePath, sourceError, shownDest = ShownPath(destPath), destError] {
        EnterFailure(sent, sourcePath, sourceError, shownDest, destError);
    });
}

void CFolderSynchronizer::LogCopied(int sent, const Base::String& sourcePath, const Base::String& destPath,
                                    std::uint64_t bytes, const FILETIME& lastWrite) {
    // A copy into a folder being staged counts only once the folder is in place.
    if (!stagingFolder.IsNull()) {
        stagedCopies.push_back({sent, sourcePath, ShownPath(destPath), bytes, lastWrite});
        return;
    }
    Record([this, sent, sourcePath, shownDest = ShownPath(destPath), bytes, lastWrite] {
        syncLog->AddCopy(sent, sourcePath, shownDest, bytes, lastWrite);
    });
}

int CFolderSynchronizer::CopyItem(CFolderItem* item, CFolder* source, CFolder* dest, int trackProgress) {
    CheckNotNull(item, u"Argument Item is NULL");
    CheckNotNull(source, u"Argument SourceFolder is NULL");
    CheckNotNull(dest, u"Argument DestFolder is NULL");
    if (estimating != 0) {
        const ItemMeasure measure = Measure(item);
        syncProgress->AddEstimate(measure.bytes, measure.files);
        diskSpaceEstimator->AddBytes(measure.bytes, dest);
        return 1;
    }
    if (item->IsFile())
        return CopyFile(item->get_FileInfo(), source, dest, trackProgress);
    if (item->IsFolder())
        return CopyDir(item->get_Folder(), source, dest, trackProgress);
    return 1;
}

void CFolderSynchronizer::ShowCopyText(CFolder* source, CFolder* dest, const Base::String& name) {
    if (localFileSystem == nullptr)
        return;
    const bool sending = IsLocalFolder(source) != 0;
    const Base::String path = PathOf(sending ? source : dest, name);
    syncProgress->SetText(Base::String::Concat(2, (sending ? SendingStr : ReceivingStr).c_str(), path.c_str()));
}

int CFolderSynchronizer::CopyFile(CFileInfo* file, CFolder* source, CFolder* dest, int trackProgress) {
    CheckNotNull(file, u"Argument File is NULL");
    CheckNotNull(source, u"Argument SourceFolder is NULL");
    CheckNotNull(dest, u"Argument DestFolder is NULL");
    if (Pipelined()) {
        if (file->get_Size() <= kBlockSize) {
            QueueFileCopy(file, source, dest, trackProgress);
            return 1;
        }
        // A large file is copied alone on this thread (its calls are large enough to
        // fill the link), after what came before it has been recorded (its progress
        // moves as it goes) and once the folder it goes into is known to exist.
        pipeline->FinishAll();
        if (copyGuard != nullptr && !pipeline->Succeeded(copyGuard))
            return 0;
    }
    // Alone on the file systems, so that a failure is entered with its own error.
    CListingReadAhead::Quiet alone(readAhead.get());
    return PlaceFileCopy(file, source, dest, trackProgress, nullptr);
}

void CFolderSynchronizer::QueueFileCopy(CFileInfo* file, CFolder* source, CFolder* dest, int trackProgress) {
    const Base::SmartPtr<CFileInfo> fileRef(file);
    const Base::SmartPtr<CFolder> sourceRef(source);
    const Base::SmartPtr<CFolder> destRef(dest);
    auto outcome = std::make_shared<CopyOutcome>();
    ShowCopyText(source, dest, file->get_Name());
    pipeline->Queue(
        [this, fileRef, sourceRef, destRef, outcome] {
            return StageAndPlace(fileRef, sourceRef, destRef, *outcome) != 0;
        },
        [this, fileRef, sourceRef, destRef, outcome, trackProgress](bool ok) {
            const int sending = IsLocalFolder(sourceRef);
            const Base::String sourcePath = PathOf(sourceRef, fileRef->get_Name());
            const Base::String destPath = PathOf(destRef, fileRef->get_Name());
            if (ok) {
                if (trackProgress != 0 && outcome->bytes != 0)
                    syncProgress->Tick(outcome->bytes);
                LogCopied(sending, sourcePath, destPath, outcome->bytes, fileRef->get_LastWriteTime());
                CountSettled(trackProgress, fileRef);
            } else if (outcome->notStarted) {
                return;
            } else if (IsCanceled()) {
                LogFailure(sending, sourcePath, outcome->readError, destPath, outcome->writeError);
                CountSettled(trackProgress, fileRef);
            } else {
                // The last error the failure read may be that of a call of another copy
                // that ran beside it: alone, the copy is made once more, and that attempt
                // is what the log records.
                CListingReadAhead::Quiet alone(readAhead.get());
                pipeline->WaitAll();
                PlaceFileCopy(fileRef, sourceRef, destRef, trackProgress, nullptr);
            }
        },
        copyGuard);
}

int CFolderSynchronizer::StageAndPlace(CFileInfo* file, CFolder* source, CFolder* dest, CopyOutcome& outcome) {
    if (IsCanceled()) {
        outcome.notStarted = true;
        return 0;
    }
    CStagedFile staged(dest->get_FileSystem(), PathOf(dest, file->get_Name()));
    if (StageCopy(file, source, dest, staged, 0, outcome, false) == 0)
        return 0;
    if (const DWORD error = staged.Commit(file->get_Attributes(), false)) {
        outcome.readError = 0;
        outcome.writeError = error;
        return 0;
    }
    return 1;
}

int CFolderSynchronizer::PlaceFileCopy(CFileInfo* file, CFolder* source, CFolder* dest, int trackProgress,
                                       const std::function<bool()>& makeRoom) {
    const int sending = IsLocalFolder(source);
    const Base::String sourcePath = PathOf(source, file->get_Name());
    const Base::String destPath = PathOf(dest, file->get_Name());
    CStagedFile staged(dest->get_FileSystem(), destPath);
    CopyOutcome outcome;
    if (StageCopy(file, source, dest, staged, trackProgress, outcome) == 0) {
        LogFailure(sending, sourcePath, outcome.readError, destPath, outcome.writeError);
        CountSettled(trackProgress, file);
        return 0;
    }
    if (makeRoom && !makeRoom())
        return 0;
    // Never over an entry that turned up at the destination since the listing.
    if (const DWORD error = staged.Commit(file->get_Attributes(), false)) {
        LogFailure(sending, sourcePath, 0, destPath, error);
        CountSettled(trackProgress, file);
        return 0;
    }
    LogCopied(sending, sourcePath, destPath, outcome.bytes, file->get_LastWriteTime());
    CountSettled(trackProgress, file);
    return 1;
}

int CFolderSynchronizer::StageCopy(CFileInfo* file, CFolder* source, CFolder* dest, CStagedFile& staged,
                                   int trackProgress, CopyOutcome& outcome, bool showText) {
    IFileSystem* sourceFs = source->get_FileSystem();
    IFileSystem* destFs = dest->get_FileSystem();
    CFileHandleGuard input(sourceFs, sourceFs->CreateFile_(PathOf(source, file->get_Name()), GENERIC_READ,
                                                            FILE_SHARE_READ, OPEN_EXISTING,
                                                            FILE_FLAG_SEQUENTIAL_SCAN));
    if (!input.IsOpen()) {
        outcome.readError = sourceFs->GetLastError();
        return 0;
    }
    // A file copied in sections gets more writing handles, which its permission bits
    // could refuse: it is the owner's alone until it takes them, when it is put in place.
    const bool sectioned = CopiesInSections(file, source, dest);
    const DWORD attributes = file->get_Attributes();
    CFileHandleGuard output(destFs, staged.Create(FILE_FLAG_SEQUENTIAL_SCAN |
                                                  (sectioned ? CFileAttributes::WritingAttributes(attributes)
                                                             : CFileAttributes::CarriedAttributes(attributes))));
    if (!output.IsOpen()) {
        outcome.writeError = destFs->GetLastError();
        return 0;
    }
    if (showText)
        ShowCopyText(source, dest, file->get_Name());
    int ok = sectioned ? CopySections(file, input.get(), output.get(), sourceFs, destFs,
                                      PathOf(source, file->get_Name()), staged, trackProgress, outcome)
                       : CopyContents(input.get(), output.get(), sourceFs, destFs, file->get_Size(), trackProgress,
                                      outcome);
    if (ok != 0) {
        // The copy carries the source's time, so that the next run finds both equal.
        const FILETIME lastWrite = file->get_LastWriteTime();
        if (!destFs->SetFileTime_(output.get(), nullptr, nullptr, &lastWrite)) {
            outcome.writeError = destFs->GetLastError();
            ok = 0;
        }
    }
    input.Close();
    if (ok != 0 && !IsUnchanged(file, sourceFs, PathOf(source, file->get_Name()), outcome.bytes)) {
        // Written to while it was read: the copy may match neither version, and the
        // listing's time would make it pass for the new one. The next run tries again.
        outcome.readError = ERROR_SHARING_VIOLATION;
        ok = 0;
    }
    // The volume may report a failed write only when the file is closed.
    if (!output.Close() && ok != 0) {
        outcome.writeError = destFs->GetLastError();
        ok = 0;
    }
    if (ok == 0)
        staged.Discard();
    return ok;
}

bool CFolderSynchronizer::IsUnchanged(CFileInfo* listed, IFileSystem* fs, const Base::String& path,
                                      std::uint64_t bytesRead) {
    if (bytesRead != listed->get_Size())
        return false;
    Base::SmartPtr<CFileInfo> now = fs->GetFileInfo(path);
    return !now.IsNull() && now->get_Size() == listed->get_Size() &&
           CFileTime::ToTicks(now->get_LastWriteTime()) == CFileTime::ToTicks(listed->get_LastWriteTime());
}

bool CFolderSynchronizer::CopiesInSections(CFileInfo* file, CFolder* source, CFolder* dest) {
    return file->get_Size() > kSectionedCopyBytes && source->get_FileSystem() != dest->get_FileSystem();
}

struct CFolderSynchronizer::SectionedCopy {
    SectionedCopy(IFileSystem* source, IFileSystem* dest, std::uint64_t bytes, bool ticks)
        : sourceFs(source), destFs(dest), size(bytes), tick(ticks) {}

    IFileSystem* const sourceFs;
    IFileSystem* const destFs;
    const std::uint64_t size;
    const bool tick;
    std::vector<std::uint64_t> starts; // of each run; the last run reads to the end
    std::vector<HANDLE> inputs;        // of each run
    std::vector<HANDLE> outputs;       // of each run
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> copied{0};
    std::uint64_t ticked = 0; // by the calling thread only
    std::mutex errorLock;
    DWORD readError = 0;  // guarded by errorLock: the first failure's
    DWORD writeError = 0; // guarded by errorLock

    void Fail(DWORD read, DWORD write) {
        const std::lock_guard<std::mutex> hold(errorLock);
        if (!stop.exchange(true)) {
            readError = read;
            writeError = write;
        }
    }
};

int CFolderSynchronizer::CopySections(CFileInfo* file, HANDLE input, HANDLE output, IFileSystem* sourceFs,
                                      IFileSystem* destFs, const Base::String& sourcePath, CStagedFile& staged,
                                      int trackProgress, CopyOutcome& outcome) {
    SectionedCopy copy(sourceFs, destFs, file->get_Size(), trackProgress != 0);
    copy.inputs.push_back(input);
    copy.outputs.push_back(output);
    // Runs of whole blocks; the file is large enough for every run to start inside it.
    const std::uint64_t blocks = (copy.size + kBlockSize - 1) / kBlockSize;
    const std::uint64_t runBlocks = (blocks + kCopySections - 1) / kCopySections;
    for (unsigned i = 0; i < kCopySections; ++i)
        copy.starts.push_back(runBlocks * kBlockSize * i);
    // The other runs' handles, opened here (the staged file is used by one thread) and
    // closed before the staged file is put in place or discarded.
    std::vector<CFileHandleGuard> inputs;
    std::vector<CFileHandleGuard> outputs;
    for (unsigned i = 1; i < kCopySections; ++i) {
        LARGE_INTEGER distance{};
        distance.QuadPart = static_cast<LONGLONG>(copy.starts[i]);
        inputs.emplace_back(sourceFs, sourceFs->CreateFile_(sourcePath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                                            FILE_FLAG_SEQUENTIAL_SCAN));
        if (!inputs.back().IsOpen() || !sourceFs->SetFilePointerEx_(inputs.back().get(), distance, nullptr, FILE_BEGIN)) {
            outcome.readError = sourceFs->GetLastError();
            return 0;
        }
        outputs.emplace_back(destFs, staged.OpenAnother(FILE_FLAG_SEQUENTIAL_SCAN));
        if (!outputs.back().IsOpen() || !destFs->SetFilePointerEx_(outputs.back().get(), distance, nullptr, FILE_BEGIN)) {
            outcome.writeError = destFs->GetLastError();
            return 0;
        }
        copy.inputs.push_back(inputs.back().get());
        copy.outputs.push_back(outputs.back().get());
    }
    ForEachConcurrently(kCopySections, kCopySections, [this, &copy](std::size_t run) { CopySection(copy, run); });
    outcome.bytes = copy.copied;
    if (copy.tick && copy.copied > copy.ticked)
        syncProgress->Tick(copy.copied - copy.ticked);
    outcome.readError = copy.readError;
    outcome.writeError = copy.writeError;
    if (copy.stop || IsCanceled())
        return 0;
    // The volume may report a failed write only when the file is closed.
    inputs.clear();
    for (CFileHandleGuard& run : outputs)
        if (!run.Close()) {
            outcome.writeError = destFs->GetLastError();
            return 0;
        }
    return 1;
}

void CFolderSynchronizer::CopySection(SectionedCopy& copy, std::size_t run) {
    const bool last = run + 1 == copy.starts.size();
    const std::uint64_t end = last ? copy.size : copy.starts[run + 1];
    std::uint64_t at = copy.starts[run];
    std::vector<std::uint8_t> buffer(kBlockSize);
    try {
        for (;;) {
            if (copy.stop || IsCanceled())
                return;
            const DWORD wanted = last ? kBlockSize : static_cast<DWORD>(std::min<std::uint64_t>(kBlockSize, end - at));
            if (wanted == 0)
                return;
            DWORD read = 0;
            if (!copy.sourceFs->ReadFile_(copy.inputs[run], buffer.data(), wanted, &read))
                return copy.Fail(copy.sourceFs->GetLastError(), 0);
            DWORD written = 0;
            if (read != 0 && !copy.destFs->WriteFile_(copy.outputs[run], buffer.data(), read, &written))
                return copy.Fail(0, copy.destFs->GetLastError());
            if (written != read)
                return copy.Fail(0, 0);
            at += read;
            copy.copied += read;
            if (copy.tick && std::this_thread::get_id() == copy.caller) {
                const std::uint64_t now = copy.copied;
                syncProgress->Tick(now - copy.ticked);
                copy.ticked = now;
            }
            // The last run ends as CopyContents ends; an earlier run that comes short
            // of the next run's start saw the source shrink while it was read.
            if (last && (read == 0 || (read < wanted && at == copy.size)))
                return;
            if (!last && read < wanted)
                return copy.Fail(ERROR_SHARING_VIOLATION, 0);
        }
    } catch (...) {
        copy.Fail(0, 0);
        throw;
    }
}

int CFolderSynchronizer::CopyContents(HANDLE source, HANDLE dest, IFileSystem* sourceFs, IFileSystem* destFs,
                                      std::uint64_t listedSize, int trackProgress, CopyOutcome& outcome) {
    // One per thread: copies run on the walk's thread and on the pipeline's workers.
    thread_local std::vector<std::uint8_t> buffer;
    // A small file is read whole in one call, asking for a byte more than listed so
    // that the short read shows its end; the buffer is only as large as the calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::uint64_t>(listedSize + 1, kBlockSize));
    if (buffer.size() < chunk)
        buffer.resize(chunk);
    for (;;) {
        if (IsCanceled())
            return 0;
        DWORD read = 0;
        if (!sourceFs->ReadFile_(source, buffer.data(), chunk, &read)) {
            outcome.readError = sourceFs->GetLastError();
            return 0;
        }
        if (read == 0)
            return 1;
        DWORD written = 0;
        if (!destFs->WriteFile_(dest, buffer.data(), read, &written)) {
            outcome.writeError = destFs->GetLastError();
            return 0;
        }
        if (written != read)
            return 0;
        outcome.bytes += written;
        if (trackProgress != 0)
            syncProgress->Tick(written);
        // A short read that reaches the listed size is the end of the file: asking for
        // more would cost a call that returns nothing. A file that grew meanwhile is
        // caught when its size and time are checked after the copy.
        if (read < chunk && outcome.bytes == listedSize)
            return 1;
    }
}

int CFolderSynchronizer::CopyDir(CFolder* folder, CFolder* sourceBase, CFolder* destBase, int trackProgress) {
    CheckNotNull(folder, u"Argument Folder is NULL");
    CheckNotNull(sourceBase, u"Argument SourceBaseFolder is NULL");
    CheckNotNull(destBase, u"Argument DestBaseFolder is NULL");
    if (IsCanceled())
        return 0;
    return CopyDirTo(folder, sourceBase, destBase->get_FileSystem(), PathOf(destBase, folder->get_Name()),
                     trackProgress);
}

int CFolderSynchronizer::CopyDirTo(CFolder* folder, CFolder* sourceBase, IFileSystem* destFs,
                                   const Base::String& destPath, int trackProgress) {
    if (Pipelined())
        return QueueDirCopy(folder, sourceBase, destFs, destPath, trackProgress);
    const int sending = IsLocalFolder(sourceBase);
    if (CListingReadAhead::Quiet alone(readAhead.get()); !destFs->CreateFolder(destPath)) {
        LogFailure(sending, FolderPathOf(PathOf(sourceBase, folder->get_Name())), 0, FolderPathOf(destPath),
                   destFs->GetLastError());
        return 0;
    }
    // The folder's permission bits travel like a file's. While it is filled it has the
    // source's with the owner's added (CFileAttributes::FillingAttributes): a private
    // folder is never open to others, a read-only one can still take its contents,
    // and one whose copy is cut short is left open to the others as the source is.
    // Volumes without permissions refuse, which does not fail the copy.
    const DWORD attributes = folder->get_Attributes();
    if (CFileAttributes::CarriesMode(attributes))
        destFs->SetFileAttributes_(destPath, CFileAttributes::FillingAttributes(attributes));
    auto newDest = Base::MakeSmart<CFolder>(destPath, destFs);
    const int copied = CopyContentsOf(folder, newDest, trackProgress);
    GiveFilledFolderMode(destFs, destPath, attributes, nullptr);
    return copied;
}

int CFolderSynchronizer::QueueDirCopy(CFolder* folder, CFolder* sourceBase, IFileSystem* destFs,
                                      const Base::String& destPath, int trackProgress) {
    const int sending = IsLocalFolder(sourceBase);
    const Base::String sourcePath = FolderPathOf(PathOf(sourceBase, folder->get_Name()));
    const DWORD attributes = folder->get_Attributes();
    auto outcome = std::make_shared<CopyOutcome>();
    CCopyPipeline::StepRef made = pipeline->Queue(
        [this, destFs, destPath, attributes, outcome] {
            if (IsCanceled()) {
                outcome->notStarted = true;
                return false;
            }
            if (!destFs->CreateFolder(destPath)) {
                outcome->writeError = destFs->GetLastError();
                return false;
            }
            // With the bits it is filled with, as in CopyDirTo.
            if (CFileAttributes::CarriesMode(attributes))
                destFs->SetFileAttributes_(destPath, CFileAttributes::FillingAttributes(attributes));
            return true;
        },
        [this, sending, sourcePath, destFs, destPath, outcome](bool ok) {
            if (ok || outcome->notStarted)
                return;
            DWORD error = outcome->writeError;
            if (!IsCanceled()) {
                // The error of the creation alone, as for a file (a creation that
                // succeeds now stays; what was to go into it was dropped already).
                CListingReadAhead::Quiet alone(readAhead.get());
                pipeline->WaitAll();
                if (!destFs->CreateFolder(destPath))
                    error = destFs->GetLastError();
            }
            LogFailure(sending, sourcePath, 0, FolderPathOf(destPath), error);
        },
        copyGuard);
    const CCopyPipeline::StepRef outer = copyGuard;
    copyGuard = made;
    int copied = 0;
    try {
        copied = CopyContentsOf(folder, Base::MakeSmart<CFolder>(destPath, destFs), trackProgress);
    } catch (...) {
        copyGuard = outer;
        throw;
    }
    copyGuard = outer;
    GiveFilledFolderMode(destFs, destPath, attributes, made);
    return copied;
}

void CFolderSynchronizer::GiveFilledFolderMode(IFileSystem* destFs, const Base::String& destPath, DWORD attributes,
                                               const CCopyPipeline::StepRef& since) {
    if (!CFileAttributes::CarriesMode(attributes))
        return;
    auto setMode = [destFs, destPath, attributes] {
        destFs->SetFileAttributes_(destPath, CFileAttributes::CarriedAttributes(attributes));
        return true;
    };
    if (!Pipelined()) {
        setMode();
        return;
    }
    // On a worker, once everything copied into it has ended (a read-only folder
    // refuses new entries): the walk goes on. When a copy inside failed, its finish
    // may copy it again: the permissions then follow that, in the walk's order.
    pipeline->QueueAfterAll(
        setMode,
        [setMode](bool done) {
            if (!done)
                setMode();
        },
        since);
}

void CFolderSynchronizer::FinishLeftFilling(CFolder* left, CFolder* right) {
    if (estimating != 0 || IsCanceled())
        return;
    const DWORD leftAttributes = left->get_Attributes();
    const DWORD rightAttributes = right->get_Attributes();
    if (Allows(SyncLeftToRight) && CFileAttributes::IsLeftFilling(rightAttributes, leftAttributes))
        GiveFilledFolderMode(right->get_FileSystem(), right->get_DirFullPath(), leftAttributes, copyGuard);
    else if (Allows(SyncRightToLeft) && CFileAttributes::IsLeftFilling(leftAttributes, rightAttributes))
        GiveFilledFolderMode(left->get_FileSystem(), left->get_DirFullPath(), rightAttributes, copyGuard);
}

int CFolderSynchronizer::CopyContentsOf(CFolder* folder, CFolder* newDest, int trackProgress) {
    Base::SmartPtr<Base::List<Base::String>> links;
    Base::SmartPtr<CFolderItemList> items = ListSide(folder, newDest, false, links);
    if (items.IsNull())
        return 1;
    ReportLinks(folder, newDest, *links, nullptr, false);
    for (const Base::SmartPtr<CFolderItem>& item : *items) {
        if (IsCanceled())
            return 0;
        if (item->IsFile())
            CopyFile(item->get_FileInfo(), folder, newDest, trackProgress);
        else
            CopyDir(item->get_Folder(), folder, newDest, trackProgress);
    }
    return 1;
}

// ---- Conflicts --------------------------------------------------------------------

int CFolderSynchronizer::HandleConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                        CFolder* rightFolder, ConflictResolution rule) {
    CheckNotNull(leftItem, u"Argument LeftItem is NULL");
    CheckNotNull(rightItem, u"Argument RightItem is NULL");
    CheckNotNull(leftFolder, u"Argument LeftFolder is NULL");
    CheckNotNull(rightFolder, u"Argument RightFolder is NULL");
    if (estimating != 0) {
        EstimateConflict(leftItem, rightItem, leftFolder, rightFolder, rule);
        return 1;
    }
    if (pipeline != nullptr && unpipelined == 0)
        pipeline->FinishAll();
    // Its steps read the errors of their own calls, with nothing else on the file systems.
    CListingReadAhead::Quiet quiet(readAhead.get());
    struct Alone {
        int& depth;
        explicit Alone(int& d) : depth(d) { ++depth; }
        ~Alone() { --depth; }
    } alone {unpipelined};
    syncProgress->TickConflict(leftItem->get_Name());
    const int result = ApplyRule(leftItem, rightItem, leftFolder, rightFolder, rule);
    // Handled, whatever came of it (a lost link throws past this): the run has no more
    // copies to make for it.
    syncProgress->CountConflictSettled(PathOf(leftFolder, leftItem->get_Name()),
                                       PathOf(rightFolder, rightItem->get_Name()));
    return result;
}

int CFolderSynchronizer::ApplyRule(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                   CFolder* rightFolder, ConflictResolution rule) {
    switch (rule) {
    case ConflictResolution::AskUser:
        return HandleAskUser(leftItem, rightItem, leftFolder, rightFolder);
    case ConflictResolution::MakeCopies:
        return MakeCopies(leftItem, rightItem, leftFolder, rightFolder);
    case ConflictResolution::UseLeft:
        return Allows(SyncLeftToRight) ? ReplaceItem(leftItem, leftFolder, rightItem, rightFolder)
                                       : LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 1);
    case ConflictResolution::UseRight:
        return Allows(SyncRightToLeft) ? ReplaceItem(rightItem, rightFolder, leftItem, leftFolder)
                                       : LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 1);
    case ConflictResolution::UseNewest:
        return UseNewest(leftItem, rightItem, leftFolder, rightFolder);
    default:
        return LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 1);
    }
}

int CFolderSynchronizer::LeaveConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                       CFolder* rightFolder, int result) {
    Record([this, leftPath = PathOf(leftFolder, leftItem->get_Name()),
            rightPath = PathOf(rightFolder, rightItem->get_Name())] {
        syncLog->AddConflictLeft(leftPath, rightPath);
    });
    return result;
}

CFolderSynchronizer::ConflictWays CFolderSynchronizer::WaysOf(CFolderItem* leftItem, CFolderItem* rightItem,
                                                              ConflictResolution rule) const {
    ConflictWays ways;
    switch (rule) {
    case ConflictResolution::MakeCopies:
        ways.toRight = ways.toLeft = true;
        break;
    case ConflictResolution::UseLeft:
        ways.toRight = true;
        break;
    case ConflictResolution::UseRight:
        ways.toLeft = true;
        break;
    case ConflictResolution::UseNewest:
        if (leftItem->IsFile() && rightItem->IsFile() && !SameTime(leftItem, rightItem)) {
            const ULONGLONG l = CFileTime::ToTicks(leftItem->get_FileInfo()->get_LastWriteTime());
            const ULONGLONG r = CFileTime::ToTicks(rightItem->get_FileInfo()->get_LastWriteTime());
            ways.toRight = l > r;
            ways.toLeft = r > l;
        }
        break;
    default:
        break;
    }
    ways.toRight = ways.toRight && Allows(SyncLeftToRight);
    ways.toLeft = ways.toLeft && Allows(SyncRightToLeft);
    return ways;
}

void CFolderSynchronizer::EstimateConflict(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                           CFolder* rightFolder, ConflictResolution rule) {
    const ItemMeasure leftSize = Measure(leftItem);
    const ItemMeasure rightSize = Measure(rightItem);
    syncProgress->EstimateConflict(leftItem->get_Name(), std::max(leftSize.bytes, rightSize.bytes));
    const bool asks = rule == ConflictResolution::AskUser && !conflictResolver.IsNull();
    // Room for the winner's copy while the loser still exists; for a question whose
    // answer is not known yet, room for either answer.
    const ConflictWays room = WaysOf(leftItem, rightItem, asks ? ConflictResolution::MakeCopies : rule);
    if (room.toRight)
        diskSpaceEstimator->AddBytes(leftSize.bytes, rightFolder);
    if (room.toLeft)
        diskSpaceEstimator->AddBytes(rightSize.bytes, leftFolder);
    // The copies it makes, for the account of a run cut short. Of a question, the copy
    // of the newer file over the older one is counted: the replacement the user is
    // asked about.
    const ConflictWays copies = WaysOf(leftItem, rightItem, asks ? ConflictResolution::UseNewest : rule);
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    if (copies.toRight) {
        files += leftSize.files;
        bytes += leftSize.bytes;
    }
    if (copies.toLeft) {
        files += rightSize.files;
        bytes += rightSize.bytes;
    }
    syncProgress->EstimateConflictCopies(PathOf(leftFolder, leftItem->get_Name()),
                                         PathOf(rightFolder, rightItem->get_Name()), bytes, files);
}

int CFolderSynchronizer::HandleAskUser(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                       CFolder* rightFolder) {
    if (conflictResolver.IsNull())
        return LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 1);
    const ConflictResolution answer = conflictResolver->ResolveConflict(leftItem, rightItem, leftFolder, rightFolder);
    if (answer != ConflictResolution::AskUser)
        HandleConflict(leftItem, rightItem, leftFolder, rightFolder, answer);
    else
        LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 1);
    return 1;
}

bool CFolderSynchronizer::SameTime(CFolderItem* leftItem, CFolderItem* rightItem) const {
    return CFileTime::WithinTicks(leftItem->get_FileInfo()->get_LastWriteTime(),
                                  rightItem->get_FileInfo()->get_LastWriteTime(), timeTolerance);
}

int CFolderSynchronizer::UseNewest(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                   CFolder* rightFolder) {
    // A file against a folder, or two files of one time: neither is newer.
    if (!leftItem->IsFile() || !rightItem->IsFile())
        return LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 0);
    if (SameTime(leftItem, rightItem))
        return LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 1);
    const ULONGLONG l = CFileTime::ToTicks(leftItem->get_FileInfo()->get_LastWriteTime());
    const ULONGLONG r = CFileTime::ToTicks(rightItem->get_FileInfo()->get_LastWriteTime());
    HandleConflict(leftItem, rightItem, leftFolder, rightFolder,
                   l > r ? ConflictResolution::UseLeft : ConflictResolution::UseRight);
    return 1;
}

int CFolderSynchronizer::ReplaceItem(CFolderItem* winner, CFolder* winnerFolder, CFolderItem* loser,
                                     CFolder* loserFolder) {
    if (winner->IsFile())
        return ReplaceWithFile(winner->get_FileInfo(), winnerFolder, loser, loserFolder);
    if (winner->IsFolder())
        return ReplaceWithFolder(winner->get_Folder(), winnerFolder, loser, loserFolder);
    return 0;
}

int CFolderSynchronizer::ReplaceWithFile(CFileInfo* winner, CFolder* winnerFolder, CFolderItem* loser,
                                         CFolder* loserFolder) {
    // Only once the winner is whole beside it does the loser go (to the Trash).
    return PlaceFileCopy(winner, winnerFolder, loserFolder, 0, [&] {
        if (DeleteItem(loser, loserFolder))
            return true;
        LogFailure(IsLocalFolder(winnerFolder), PathOf(winnerFolder, winner->get_Name()), 0,
                   PathOf(loserFolder, loser->get_Name()), loserFolder->get_FileSystem()->GetLastError());
        return false;
    });
}

int CFolderSynchronizer::ReplaceWithFolder(CFolder* winner, CFolder* winnerFolder, CFolderItem* loser,
                                           CFolder* loserFolder) {
    const int sending = IsLocalFolder(winnerFolder);
    IFileSystem* fs = loserFolder->get_FileSystem();
    const Base::String sourcePath = FolderPathOf(PathOf(winnerFolder, winner->get_Name()));
    const Base::String destPath = PathOf(loserFolder, loser->get_Name());
    const Base::String tempPath = CStagingNames::UnusedPath(fs, loserFolder->get_DirFullPath(), CStagingNames::Kind::Part);
    if (tempPath.IsNull()) {
        LogFailure(sending, sourcePath, 0, FolderPathOf(destPath), ERROR_FILE_EXISTS);
        return 0;
    }
    const int failuresBefore = failureCount;
    // The copies inside are entered in the log under the name they are copied for,
    // and only once the folder has taken that name.
    stagingFolder = tempPath;
    finalFolder = destPath;
    stagedCopies.clear();
    const int copied = CopyDirTo(winner, winnerFolder, fs, tempPath, 0);
    stagingFolder = finalFolder = Base::String::Null();
    std::vector<StagedCopy> copies;
    copies.swap(stagedCopies);
    if (copied == 0 || failureCount != failuresBefore || IsCanceled()) {
        // Not all of it arrived: the loser stays, the partial copy goes.
        if (fs->GetFileAttributes_(tempPath) != INVALID_FILE_ATTRIBUTES)
            fs->DeleteFolder(tempPath);
        return 0;
    }
    if (!DeleteItem(loser, loserFolder)) {
        LogFailure(sending, sourcePath, 0, FolderPathOf(destPath), fs->GetLastError());
        fs->DeleteFolder(tempPath);
        return 0;
    }
    if (!fs->RenameFile(tempPath, destPath)) {
        LogFailure(sending, sourcePath, 0, FolderPathOf(destPath), fs->GetLastError());
        fs->DeleteFolder(tempPath);
        return 0;
    }
    for (const StagedCopy& copy : copies)
        syncLog->AddCopy(copy.sent, copy.sourcePath, copy.destPath, copy.bytes, copy.lastWrite);
    return 1;
}

int CFolderSynchronizer::RenameAside(CFolderItem* item, CFolder* folder, const Base::String& copyName,
                                     CFolder* otherFolder) {
    IFileSystem* fs = folder->get_FileSystem();
    const Base::String path = PathOf(folder, item->get_Name());
    if (fs->RenameFile(path, PathOf(folder, copyName)))
        return 1;
    // The other side's version could not take the name: that copy failed.
    LogFailure(IsLocalFolder(otherFolder), PathOf(otherFolder, item->get_Name()), 0, path, fs->GetLastError());
    return 0;
}

int CFolderSynchronizer::ReplaceAside(CFolderItem* incoming, CFolder* sourceFolder, CFolderItem* local,
                                      CFolder* destFolder, const Base::String& copyName) {
    if (!incoming->IsFile()) {
        if (!RenameAside(local, destFolder, copyName, sourceFolder))
            return 0;
        return CopyItem(incoming, sourceFolder, destFolder, 0);
    }
    // The incoming file is complete beside the local version before that is renamed:
    // a copy that cannot be made leaves the local version under its own name.
    bool renamed = false;
    if (PlaceFileCopy(incoming->get_FileInfo(), sourceFolder, destFolder, 0, [&] {
            return (renamed = RenameAside(local, destFolder, copyName, sourceFolder) != 0);
        }) != 0)
        return 1;
    IFileSystem* fs = destFolder->get_FileSystem();
    if (renamed && !fs->RenameFile(PathOf(destFolder, copyName), PathOf(destFolder, local->get_Name())))
        Base::CLog::Instance().Write(kLogLevel, u"Cannot give %s its name back: %s", PathOf(destFolder, copyName),
                                     Platform::DescribeWin32Error(fs->GetLastError()));
    return 0;
}

int CFolderSynchronizer::MakeCopies(CFolderItem* leftItem, CFolderItem* rightItem, CFolder* leftFolder,
                                    CFolder* rightFolder) {
    const int direction = syncDirection & SyncBothWays;
    if (direction == 0)
        return LeaveConflict(leftItem, rightItem, leftFolder, rightFolder, 1);
    const Base::String name = leftItem->get_Name();
    const Base::String copyName = GetCopyName(name, leftFolder, rightFolder);
    if (copyName.IsNull()) {
        LogFailure(IsLocalFolder(leftFolder), PathOf(leftFolder, name), 0, PathOf(rightFolder, name),
                   ERROR_FILE_EXISTS);
        return 0;
    }
    if (direction == SyncRightToLeft)
        return ReplaceAside(rightItem, rightFolder, leftItem, leftFolder, copyName);
    if (!ReplaceAside(leftItem, leftFolder, rightItem, rightFolder, copyName))
        return 0;
    if (direction == SyncLeftToRight)
        return 1;
    Base::SmartPtr<CFolderItem> renamed = GetItem(copyName, rightFolder);
    if (renamed.IsNull()) {
        LogFailure(IsLocalFolder(rightFolder), PathOf(rightFolder, copyName), ERROR_FILE_NOT_FOUND,
                   PathOf(leftFolder, copyName), 0);
        return 0;
    }
    return CopyItem(renamed, rightFolder, leftFolder, 0);
}

Base::String CFolderSynchronizer::GetCopyName(const char16_t* itemName, CFolder* leftFolder, CFolder* rightFolder) {
    CheckNotNull(itemName, u"Argument ItemName is NULL");
    CheckNotNull(leftFolder, u"Argument LeftFolder is NULL");
    CheckNotNull(rightFolder, u"Argument RightFolder is NULL");
    const Base::String name(itemName);
    Base::String base = name;
    Base::String extension;
    const int dot = name.LastIndexOf(u'.');
    if (dot >= 0) {
        extension = name.Substring(dot);
        base = name.Substring(0, dot);
    }
    // A copy name counts on from its own number rather than growing a second infix.
    std::int64_t k = 1;
    const int infix = base.LastIndexOf(CopyStr);
    int number = 0;
    if (infix >= 0 && Platform::CUtil::StringToInt(base.Substring(infix + CopyStr.get_Length()), number) != 0 &&
        number > 0) {
        k = static_cast<std::int64_t>(number) + 1;
        base = base.Substring(0, infix);
    }
    for (int attempt = 0; attempt < kCopyNameAttempts; ++attempt, ++k) {
        const Base::String candidate = Base::String::Format(u"%s%s%I64d%s", base, CopyStr, k, extension);
        if (leftFolder->get_FileSystem()->GetFileAttributes_(PathOf(leftFolder, candidate)) ==
                INVALID_FILE_ATTRIBUTES &&
            rightFolder->get_FileSystem()->GetFileAttributes_(PathOf(rightFolder, candidate)) ==
                INVALID_FILE_ATTRIBUTES)
            return candidate;
    }
    return Base::String::Null();
}

Base::SmartPtr<CFolderItem> CFolderSynchronizer::GetItem(const char16_t* itemName, CFolder* folder) {
    CheckNotNull(itemName, u"Argument ItemName is NULL");
    CheckNotNull(folder, u"Argument Folder is NULL");
    Base::SmartPtr<CFolderItemList> list = ListItems(folder, nullptr);
    if (list.IsNull())
        return nullptr;
    for (const Base::SmartPtr<CFolderItem>& item : *list)
        if (item->get_Name() == Base::String(itemName))
            return item;
    return nullptr;
}

int CFolderSynchronizer::DeleteItem(CFolderItem* item, CFolder* folder) {
    CheckNotNull(item, u"Argument Item is NULL");
    CheckNotNull(folder, u"Argument Folder is NULL");
    IFileSystem* fs = folder->get_FileSystem();
    if (item->IsFile())
        return fs->DeleteFile_(PathOf(folder, item->get_Name())) ? 1 : 0;
    if (item->IsFolder())
        return fs->DeleteFolder(item->get_Folder()->get_DirFullPath()) ? 1 : 0;
    return 0;
}

} // namespace ZelvioLib
