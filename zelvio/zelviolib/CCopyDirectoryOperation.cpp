/*
 * Copies a folder tree by recursion and, for the estimate, adds up the bytes this will take. The
 * estimate walks the source through GetDirSize. The copy starts in PerformOperation, which checks
 * once for a copy into itself; CopyDir then makes or merges the destination folder, copies the
 * files and calls itself for the sub-folders. A skipped item is noted in a flag that travels up to
 * the parent folder while its siblings go on; Failed and Canceled end the walk at once.
 */
#include "zelviolib/CCopyDirectoryOperation.h"

#include "base/Exception.h"
#include "base/List.h"
#include "platform/FileSystem.h"
#include "zelviolib/CArgumentChecks.h"
#include "zelviolib/CCopyFileParallelOperation.h"
#include "zelviolib/CDiskSpaceEstimator.h"
#include "zelviolib/CFileInfo.h"
#include "zelviolib/CFileOperationChecks.h"
#include "zelviolib/CFolder.h"
#include "zelviolib/CSyncTexts.h"

namespace ZelvioLib {

namespace {

Base::SmartPtr<CFolder> FolderIn(CFolder* base, const char16_t* name) {
    return Base::MakeSmart<CFolder>(Platform::CFileSystem::Combine(base->get_DirFullPath(), name),
                                    base->get_FileSystem());
}

} // namespace

// Members are initialised in the order the class declares them, so SourceSubFolder has already
// checked subFolder when DestSubFolder takes the same pointer unchecked.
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

// Units are bytes here. The result is 1 even after an incomplete walk, so a folder that cannot be
// listed does not stop the operation at this stage.
int CCopyDirectoryOperation::PerformEstimation(std::uint64_t& units, CDiskSpaceEstimator* estimator) {
    std::uint64_t size = 0;
    // A walk that fails counts what it saw; the copy reports the folder it cannot read.
    GetDirSize(FolderIn(SourceBaseFolder, SourceSubFolder), size);
    units = size;
    if (estimator != nullptr)
        estimator->AddBytes(size, DestBaseFolder);
    return 1;
}

int CCopyDirectoryOperation::GetDirSize(CFolder* folder, std::uint64_t& size) {
    if (folder == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument Folder is NULL");
    size = 0;
    // A link ends the recursion here with size 0, so a link that points back up the tree cannot
    // make the walk endless.
    if (!CFileOperationChecks::IsRealFolder(folder))
        return 1;
    Base::SmartPtr<IFileSystem::FileInfoList> files = folder->GetFiles();
    if (files.IsNull())
        return 0;
    // CopyFiles applies the same test, so the files counted here are the ones the copy will
    // attempt.
    for (const Base::SmartPtr<CFileInfo>& file : *files)
        if (CFileOperationChecks::IsCopyableFile(folder, file))
            size += file->get_Size();
    Base::SmartPtr<CFolder::FolderList> subFolders = folder->GetSubFolders();
    if (subFolders.IsNull())
        return 0;
    for (const Base::SmartPtr<CFolder>& subFolder : *subFolders) {
        std::uint64_t subSize = 0;
        const int complete = GetDirSize(subFolder, subSize);
        // The partial sum is added before the result is looked at. With 100 bytes of files here
        // and a sub-folder that counted 50 before it failed, size is 150 and the result 0. The
        // recursion needs its own subSize because GetDirSize sets its argument to 0 on entry.
        size += subSize;
        if (!complete)
            return 0;
    }
    return 1;
}

OpResult CCopyDirectoryOperation::PerformOperation() {
    // This must come before CopyDir creates anything: a destination inside the source would turn
    // up again in the source's own listing. The recursion does not repeat the check.
    const OpResult refused = RefuseCopyIntoItself(SourceBaseFolder, SourceSubFolder, DestBaseFolder, DestSubFolder);
    if (refused != Success)
        return refused;
    return CopyDir(SourceBaseFolder, SourceSubFolder, DestBaseFolder, DestSubFolder);
}

// Copies one folder level and what lies below it. The destination is prepared before the source is
// listed, so an empty source folder still gets its counterpart, and the file copies find their
// folder in place.
OpResult CCopyDirectoryOperation::CopyDir(CFolder* sourceBase, const char16_t* sourceName, CFolder* destBase,
                                          const char16_t* destName) {
    CArgumentChecks::NotNull(sourceBase, u"Argument SourceBaseFolder is NULL");
    CArgumentChecks::NotEmpty(sourceName, u"Argument SourceSubFolder is NULL or empty");
    CArgumentChecks::NotNull(destBase, u"Argument DestBaseFolder is NULL");
    CArgumentChecks::NotEmpty(destName, u"Argument DestSubFolder is NULL or empty");
    if (IsCanceled())
        return Canceled;
    Base::SmartPtr<CFolder> destination = FolderIn(destBase, destName);
    Base::SmartPtr<CFolder> source = FolderIn(sourceBase, sourceName);
    // A missing folder or a link is passed over; as a skipped item, so that a move
    // does not delete what it did not copy.
    if (!CFileOperationChecks::IsRealFolder(source))
        return Skipped;
    const OpResult prepared = PrepareDestination(destBase, destName, destination->get_DirFullPath());
    if (prepared != Success)
        return prepared;
    // One flag serves both files and sub-folders. With two files copied and one link passed over,
    // the result is Skipped; the parent level then sets its own flag, so the news reaches the top
    // of the tree.
    bool skipped = false;
    OpResult result = CopyFiles(source, destination, skipped);
    if (result == Success)
        result = CopySubFolders(source, destination, skipped);
    if (result != Success)
        return result;
    return skipped ? Skipped : Success;
}

OpResult CCopyDirectoryOperation::PrepareDestination(CFolder* destBase, const char16_t* destName,
                                                     const Base::String& destPath) {
    IFileSystem* destFs = destBase->get_FileSystem();
    if (destFs->FolderExists(destPath)) {
        // Yes goes on into the existing folder. No gives Skipped, which leaves out this whole
        // subtree but lets the parent continue with the next one. Any other answer cancels the
        // entire copy.
        const Answer answer = AskQuestion(
            MergeFolder,
            Base::String::Format(u"The folder '%s' already exists.\n\nDo you want to merge with this folder?",
                                 GetLocationText(destBase, destName)));
        return answer == Yes ? Success : answer == No ? Skipped : Canceled;
    }
    const Base::String text = Base::String::Format(u"Cannot create folder %s", GetLocationText(destBase, destName));
    // The loop tries again for as long as AskRetry says so; otherwise outcome is the result, and
    // it stays Canceled if AskRetry leaves it alone. The file system's last error is fetched right
    // after the failed attempt, before another call could replace it.
    OpResult outcome = Canceled;
    do {
        if (destFs->CreateFolder(destPath))
            return Success;
    } while (AskRetry(destFs->GetLastError(), text, outcome));
    return outcome;
}

void CCopyDirectoryOperation::ReportCannotAccess(CFolder* folder) {
    ReportError(Base::String::Format(u"Cannot access '%s'", GetLocationText(folder)));
}

OpResult CCopyDirectoryOperation::CopyFiles(CFolder* source, CFolder* destination, bool& skipped) {
    Base::SmartPtr<IFileSystem::FileInfoList> files = source->GetFiles();
    // A null list means the folder could not be read and fails the copy; an empty list just runs
    // the loop zero times and succeeds.
    if (files.IsNull()) {
        ReportCannotAccess(source);
        return Failed;
    }
    for (const Base::SmartPtr<CFileInfo>& file : *files) {
        if (IsCanceled())
            return Canceled;
        // Passed over without a question, but noted, since a caller that moves the tree must learn
        // that something stayed behind.
        if (!CFileOperationChecks::IsCopyableFile(source, file)) {
            skipped = true;
            continue;
        }
        // Each file is an operation of its own, so it is given this operation's verbose setting
        // and description. Its Skipped result lets the loop continue; Failed or Canceled leaves
        // the remaining files and the sub-folders uncopied.
        auto copy = Base::MakeSmart<CCopyFileParallelOperation>(source, file, destination, file->get_Name());
        copy->set_Verbose(verbose);
        copy->set_Description(description);
        const OpResult result = ExecuteSubOperation(copy);
        if (result == Skipped)
            skipped = true;
        else if (result != Success)
            return result;
    }
    return Success;
}

OpResult CCopyDirectoryOperation::CopySubFolders(CFolder* source, CFolder* destination, bool& skipped) {
    Base::SmartPtr<CFolder::FolderList> subFolders = source->GetSubFolders();
    if (subFolders.IsNull()) {
        ReportCannotAccess(source);
        return Failed;
    }
    for (const Base::SmartPtr<CFolder>& subFolder : *subFolders) {
        if (IsCanceled())
            return Canceled;
        // The same name is used on both sides; only the top folder can be renamed by the copy. A
        // sub-folder that is a link needs no test here, because CopyDir returns Skipped for it
        // before creating anything.
        const OpResult result = CopyDir(source, subFolder->get_Name(), destination, subFolder->get_Name());
        if (result == Skipped)
            skipped = true;
        else if (result != Success)
            return result;
    }
    return Success;
}

} // namespace ZelvioLib
