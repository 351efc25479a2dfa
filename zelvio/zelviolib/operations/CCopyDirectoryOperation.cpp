#include "zelviolib/operations/CCopyDirectoryOperation.h"

#include "base/Exception.h"
#include "base/List.h"
#include "platform/FileSystem.h"
#include "zelviolib/model/CArgumentChecks.h"
#include "zelviolib/operations/CCopyPipeline.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"
#include "zelviolib/operations/CDiskSpaceEstimator.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/operations/CFileOperationChecks.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/CSyncTexts.h"

namespace ZelvioLib {

namespace {

Base::SmartPtr<CFolder> FolderIn(CFolder* base, const char16_t* name) {
    return Base::MakeSmart<CFolder>(Platform::CFileSystem::Combine(base->get_DirFullPath(), name),
                                    base->get_FileSystem());
}

} // namespace

CCopyDirectoryOperation::CCopyDirectoryOperation(Base::SmartPtr<CFolder> sourceBaseFolder, const char16_t* subFolder,
                                                 Base::SmartPtr<CFolder> destBaseFolder)
    : SourceBaseFolder(CArgumentChecks::NotNull(sourceBaseFolder, u"Argument SourceBaseFolder is NULL")),
      SourceSubFolder(CArgumentChecks::NotEmpty(subFolder, u"Argument SubFolder is NULL or empty")),
      DestBaseFolder(CArgumentChecks::NotNull(destBaseFolder, u"Argument DestBaseFolder is NULL")),
      DestSubFolder(subFolder) {
    description = CSyncTexts::Get(CSyncTexts::Copying);
}

CCopyDirectoryOperation::CCopyDirectoryOperation(Base::SmartPtr<CFolder> sourceBaseFolder,
                                                 const char16_t* sourceSubFolder,
                                                 Base::SmartPtr<CFolder> destBaseFolder, const char16_t* destSubFolder)
    : SourceBaseFolder(CArgumentChecks::NotNull(sourceBaseFolder, u"Argument SourceBaseFolder is NULL")),
      SourceSubFolder(CArgumentChecks::NotEmpty(sourceSubFolder, u"Argument SourceSubFolder is NULL or empty")),
      DestBaseFolder(CArgumentChecks::NotNull(destBaseFolder, u"Argument DestBaseFolder is NULL")),
      DestSubFolder(CArgumentChecks::NotEmpty(destSubFolder, u"Argument DestSubFolder is NULL or empty")) {
    description = CSyncTexts::Get(CSyncTexts::Copying);
}

int CCopyDirectoryOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) {
    std::uint64_t size = 0;
    std::uint64_t files = 0;
    // A walk that fails counts what it saw; the copy reports the folder it cannot read.
    GetDirSize(FolderIn(SourceBaseFolder, SourceSubFolder), size, files);
    filesToCopy_ = FileCount {files, size};
    units = size;
    if (estimator != nullptr)
        estimator->AddBytes(size, DestBaseFolder);
    return 1;
}

int CCopyDirectoryOperation::GetDirSize(CFolder* folder, std::uint64_t& size) {
    std::uint64_t files = 0;
    return GetDirSize(folder, size, files);
}

int CCopyDirectoryOperation::GetDirSize(CFolder* folder, std::uint64_t& size, std::uint64_t& fileCount) {
    if (folder == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Folder is NULL");
    size = 0;
    fileCount = 0;
    if (!CFileOperationChecks::IsRealFolder(folder))
        return 1;
    Base::SmartPtr<IFileSystem::FileInfoList> files = folder->GetFiles();
    if (files.IsNull())
        return 0;
    for (const Base::SmartPtr<CFileInfo>& file : *files)
        if (CFileOperationChecks::IsCopyableFile(folder, file)) {
            size += file->get_Size();
            ++fileCount;
        }
    Base::SmartPtr<CFolder::FolderList> subFolders = folder->GetSubFolders();
    if (subFolders.IsNull())
        return 0;
    for (const Base::SmartPtr<CFolder>& subFolder : *subFolders) {
        std::uint64_t subSize = 0;
        std::uint64_t subFiles = 0;
        const int complete = GetDirSize(subFolder, subSize, subFiles);
        size += subSize;
        fileCount += subFiles;
        if (!complete)
            return 0;
    }
    return 1;
}

CCopyDirectoryOperation::~CCopyDirectoryOperation() = default;

OpResult CCopyDirectoryOperation::PerformOperation() {
    const OpResult refused = RefuseCopyIntoItself(SourceBaseFolder, SourceSubFolder, DestBaseFolder, DestSubFolder);
    if (refused != Success)
        return refused;
    ended = Success;
    skippedItems = false;
    foldersToTakeBack.clear();
    IFileSystem* destFs = DestBaseFolder->get_FileSystem();
    if (pipelineDepth > 1) {
        pipeline = std::make_unique<CCopyPipeline>(pipelineDepth);
        // The destination knows the copies put ahead of their turn as its own until
        // this copy has ended.
        destFs->BeginCopiesAhead();
    }
    // On every way out the copies in flight end; after an exception (a lost peer),
    // those made ahead of their turn are taken back where the destination still answers.
    struct EndOfCopy {
        CCopyDirectoryOperation& self;
        IFileSystem* destFs;
        ~EndOfCopy() {
            if (self.pipeline == nullptr)
                return;
            self.pipeline->FinishSucceeded();
            self.pipeline.reset();
            self.TakeBackFolders();
            destFs->EndCopiesAhead();
        }
    } endOfCopy {*this, destFs};
    CopyDir(SourceBaseFolder, SourceSubFolder, DestBaseFolder, DestSubFolder);
    CatchUp();
    if (Ended())
        return ended;
    return skippedItems ? Skipped : Success;
}

void CCopyDirectoryOperation::Record(OpResult result) {
    if (result == Skipped)
        skippedItems = true;
    else if (result != Success && ended == Success)
        ended = result;
}

bool CCopyDirectoryOperation::CatchUp() {
    if (pipeline != nullptr)
        pipeline->FinishAll();
    return !Ended();
}

void CCopyDirectoryOperation::CopyDir(CFolder* sourceBase, const char16_t* sourceName, CFolder* destBase,
                                      const char16_t* destName) {
    CArgumentChecks::NotNull(sourceBase, u"Argument SourceBaseFolder is NULL");
    CArgumentChecks::NotEmpty(sourceName, u"Argument SourceSubFolder is NULL or empty");
    CArgumentChecks::NotNull(destBase, u"Argument DestBaseFolder is NULL");
    CArgumentChecks::NotEmpty(destName, u"Argument DestSubFolder is NULL or empty");
    if (IsCanceled()) {
        Record(Canceled);
        return;
    }
    Base::SmartPtr<CFolder> destination = FolderIn(destBase, destName);
    Base::SmartPtr<CFolder> source = FolderIn(sourceBase, sourceName);
    // A missing folder or a link is passed over; as a skipped item, so that a move
    // does not delete what it did not copy. The user hears of a link they chose.
    if (!CFileOperationChecks::IsRealFolder(source)) {
        if (CFileOperationChecks::IsLink(source)) {
            const bool chosen = sourceBase == SourceBaseFolder.get() && SourceSubFolder == sourceName;
            PassOverLink(sourceBase, sourceName, chosen ? LinkNotice::User : LinkNotice::LogOnly);
        }
        Record(Skipped);
        return;
    }
    // Within a move: a folder of the source the copy saw, which its deletion may take.
    RecordWalked(source->get_DirFullPath());
    bool made = false;
    const OpResult prepared = PrepareDestination(destBase, destName, destination->get_DirFullPath(), made);
    if (prepared != Success) {
        Record(prepared);
        return;
    }
    CopyFiles(source, destination, made);
    if (!Ended())
        CopySubFolders(source, destination);
}

bool CCopyDirectoryOperation::MakeFolderAhead(IFileSystem* destFs, const Base::String& destPath) {
    if (Ended() || destFs->FolderExists(destPath) || !destFs->CreateFolder(destPath))
        return false;
    // Its turn: had a copy before it ended the operation (a failure answered with
    // Cancel, a lost peer), the folder would not have been made; it is taken back
    // with what was copied into it ahead.
    pipeline->Defer(
        [this, destFs, destPath] {
            if (pipeline->IsSalvaging() || Ended())
                foldersToTakeBack.emplace_back(destFs, destPath);
        },
        nullptr, true);
    return true;
}

void CCopyDirectoryOperation::TakeBackFolders() noexcept {
    // The deepest first: the copies in them were taken back in their turns.
    for (auto folder = foldersToTakeBack.rbegin(); folder != foldersToTakeBack.rend(); ++folder) {
        try {
            TakeBack(folder->first, folder->second, true);
        } catch (Base::Exception* e) {
            delete e; // a lost peer: nothing more can be done there
        } catch (...) {
        }
    }
    foldersToTakeBack.clear();
}

OpResult CCopyDirectoryOperation::PrepareDestination(CFolder* destBase, const char16_t* destName,
                                                     const Base::String& destPath, bool& made) {
    IFileSystem* destFs = destBase->get_FileSystem();
    if (pipeline != nullptr) {
        if (MakeFolderAhead(destFs, destPath)) {
            made = true;
            return Success;
        }
        // Questions come in turn.
        if (!CatchUp())
            return ended;
    }
    if (destFs->FolderExists(destPath)) {
        const Answer answer = AskQuestion(
            MergeFolder,
            Base::String::Format(u"The folder '%s' already exists.\n\nDo you want to merge with this folder?",
                                 GetLocationText(destBase, destName)));
        return answer == Yes ? Success : answer == No ? Skipped : Canceled;
    }
    const Base::String text = Base::String::Format(u"Cannot create folder %s", GetLocationText(destBase, destName));
    OpResult outcome = Canceled;
    do {
        if (destFs->CreateFolder(destPath)) {
            made = true;
            return Success;
        }
    } while (AskRetry(destFs->GetLastError(), text, outcome));
    return outcome;
}

void CCopyDirectoryOperation::ReportCannotAccess(CFolder* folder) {
    if (!CatchUp())
        return;
    ReportError(Base::String::Format(u"Cannot access '%s'", GetLocationText(folder)));
    Record(Failed);
}

bool CCopyDirectoryOperation::ListTakenNames(CFolder* destination, NameSet& names) {
    Base::SmartPtr<IFileSystem::FileInfoList> files = destination->GetFiles();
    if (files.IsNull())
        return false;
    for (const Base::SmartPtr<CFileInfo>& file : *files)
        names.emplace(file->get_Name().View());
    return true;
}

void CCopyDirectoryOperation::CopyFiles(CFolder* source, CFolder* destination, bool destinationIsNew) {
    Base::SmartPtr<IFileSystem::FileInfoList> files = source->GetFiles();
    if (files.IsNull()) {
        ReportCannotAccess(source);
        return;
    }
    // Which names are free decides what may be copied ahead; a folder that cannot be
    // listed has every file copied alone.
    NameSet taken;
    const bool namesKnown = pipeline != nullptr && (destinationIsNew || ListTakenNames(destination, taken));
    for (const Base::SmartPtr<CFileInfo>& file : *files) {
        if (IsCanceled()) {
            Record(Canceled);
            return;
        }
        if (Ended())
            return;
        if (!CFileOperationChecks::IsCopyableFile(source, file)) {
            PassOverLink(source, file->get_Name(), LinkNotice::LogOnly);
            Record(Skipped);
            continue;
        }
        auto copy = Base::MakeSmart<CCopyFileParallelOperation>(source, file, destination, file->get_Name());
        copy->set_Verbose(verbose);
        copy->set_Description(description);
        if (namesKnown && file->get_Size() <= CCopyFileOperation::kBlockSize &&
            taken.count(std::u16string(file->get_Name().View())) == 0)
            QueueCopy(copy, file, Platform::CFileSystem::Combine(source->get_DirFullPath(), file->get_Name()));
        else
            CopyAlone(copy);
    }
}

void CCopyDirectoryOperation::QueueCopy(const Base::SmartPtr<CCopyFileParallelOperation>& copy,
                                        const Base::SmartPtr<CFileInfo>& file, const Base::String& sourcePath) {
    pipeline->Queue(
        [this, copy] { return copy->CopyAhead(canceled); },
        [this, copy, file, sourcePath](bool placed) {
            // Once the operation ended (or a peer was lost) before this copy's turn, the
            // copy would not have been made one file at a time: it is taken back.
            if (pipeline->IsSalvaging() || Ended()) {
                copy->UndoAhead();
                return;
            }
            if (placed) {
                // At its name in its turn: written as if copied alone.
                RecordWritten(DestBaseFolder->get_FileSystem(), copy->GetDestPath(), copy->get_BytesAhead());
                RecordCopied(SourceBaseFolder->get_FileSystem(), sourcePath, *file);
                SetProgressText(Base::String::Format(description, sourcePath));
                if (copy->get_BytesAhead() != 0)
                    Tick(copy->get_BytesAhead());
                return;
            }
            if (IsCanceled()) {
                Record(Canceled);
                return;
            }
            // Alone, the copy is made once more with its questions, and the error it
            // reports is its own rather than that of a copy beside it.
            pipeline->WaitAll();
            Record(ExecuteSubOperation(copy));
        });
}

void CCopyDirectoryOperation::CopyAlone(CCopyFileParallelOperation* copy) {
    if (!CatchUp())
        return;
    Record(ExecuteSubOperation(copy));
}

void CCopyDirectoryOperation::CopySubFolders(CFolder* source, CFolder* destination) {
    Base::SmartPtr<CFolder::FolderList> subFolders = source->GetSubFolders();
    if (subFolders.IsNull()) {
        ReportCannotAccess(source);
        return;
    }
    for (const Base::SmartPtr<CFolder>& subFolder : *subFolders) {
        if (IsCanceled()) {
            Record(Canceled);
            return;
        }
        if (Ended())
            return;
        CopyDir(source, subFolder->get_Name(), destination, subFolder->get_Name());
    }
}

IFileSystem* CCopyDirectoryOperation::get_WrittenFileSystem() { return DestBaseFolder->get_FileSystem(); }

} // namespace ZelvioLib
