#include "zelviolib/local/CLocalFileSystem.h"

#include "base/CLog.h"
#include "base/Exception.h"
#include "base/List.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/MountTable.h"
#include "platform/VolumeLocator.h"
#include "platform/Platform.h"
#include "platform/UserFolders.h"
#include "platform/Util.h"
#include "platform/VolumeInformation.h"
#include "platform/VolumeKeys.h"
#include "zelviolib/local/CCreatedFileTracker.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/local/CDriveTypes.h"
#include "zelviolib/model/CFileAttributes.h"
#include "zelviolib/local/CFileHandleTable.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/local/records/CFileMover.h"
#include "zelviolib/local/CFileOpenFlags.h"
#include "zelviolib/local/CFileReplacer.h"
#include "zelviolib/local/CFileStatus.h"
#include "zelviolib/local/CFolderListing.h"
#include "zelviolib/local/CJudgedFolder.h"
#include "zelviolib/model/CFileTime.h"
#include "zelviolib/local/CKernelVolumes.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/local/CMadeFolders.h"
#include "zelviolib/local/CPlacedCopies.h"
#include "zelviolib/local/CUnflushedVolumes.h"
#include "zelviolib/local/CSystemInterfacePaths.h"
#include "zelviolib/local/COpenFile.h"
#include "zelviolib/local/CPosixIo.h"
#include "zelviolib/local/records/CRemovalPolicy.h"
#include "zelviolib/local/records/CRemover.h"
#include "zelviolib/local/records/CSetAsides.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/records/CStagingAnnouncement.h"
#include "zelviolib/local/records/CStagingJournal.h"
#include "zelviolib/local/records/CTrash.h"
#include "zelviolib/local/records/CUnconfirmedCopies.h"
#include "zelviolib/local/records/CUnfinishedFiles.h"
#include "zelviolib/local/CStagedCopies.h"
#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/CVolumeClocks.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLib {

namespace {

// Flags every open carries: links are not followed, a FIFO cannot block the open,
// no terminal becomes ours, and no child process inherits the descriptor.
constexpr int kSafeOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// True when the entry named in folder is the root of a mounted volume: the kernel
// says so, or its volume differs from the folder's.
bool IsMountRoot(const CJudgedFolder& folder, const CFileStatus& status) {
    if (folder.get_Path() == "/" || status.IsMountRoot())
        return true;
    struct stat parent {};
    return folder.ReadFolderStatus(parent) == 0 && parent.st_dev != status.get_Device();
}

// The mounts, taken once per listing and only when a listing meets a mount point.
class MountSet {
public:
    // Bind mounts, sub-volumes and other volumes of real file systems are walked
    // into; kernel, memory and container file systems are not.
    bool IsRealVolume(const std::string& mountPoint) {
        if (!entries_)
            entries_ = Platform::CVolumeLocator::Mounts();
        const Platform::MountEntry* entry = Platform::CMountTable::Find(*entries_, mountPoint);
        return entry != nullptr && !Platform::CMountTable::IsPseudo(*entry);
    }

private:
    std::shared_ptr<const std::vector<Platform::MountEntry>> entries_;
};

// What a volume's root holds for the system rather than the user: the volume's
// trash folders and the checker's lost+found.
bool IsVolumeSystemFolder(const std::string& name) {
    if (name == "lost+found" || name == ".Trash")
        return true;
    constexpr std::string_view prefix = ".Trash-";
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

} // namespace

CLocalFileSystem::CLocalFileSystem()
    : lastError(0), createdFileTracker(Base::MakeSmart<CCreatedFileTracker>(this)),
      handles(Base::MakeSmart<CFileHandleTable>()), stagedCopies(std::make_unique<CStagedCopies>()),
      madeFolders(std::make_unique<CMadeFolders>()), placedCopies(std::make_unique<CPlacedCopies>()),
      unflushed(std::make_shared<CUnflushedVolumes>()) {}

CLocalFileSystem::~CLocalFileSystem() = default;

BOOL CLocalFileSystem::Fail(DWORD code) {
    lastError = code;
    return FALSE;
}

BOOL CLocalFileSystem::FailWithErrno(int error, const std::string& path, bool creatingFile) {
    // The translation of a file call's errno, also without a path to refine ENOENT by.
    return Fail(Platform::Win32ErrorFromErrno(error, Base::String::FromUtf8(path), creatingFile));
}

DWORD CLocalFileSystem::JudgeFolder(const char16_t* text, CJudgedFolder& folder, CJudgedFolder::Need need) const {
    std::string path;
    if (const DWORD error = CLocalPath::Parse(text, path))
        return error;
    return folder.Open(path, hidesSystemInterfaces.load(), need);
}

DWORD CLocalFileSystem::JudgeFolderBeside(const char16_t* text, const CJudgedFolder& first, CJudgedFolder& folder,
                                          CJudgedFolder::Need need) const {
    std::string path;
    if (const DWORD error = CLocalPath::Parse(text, path))
        return error;
    return folder.OpenBeside(first, path, hidesSystemInterfaces.load(), need);
}

DWORD CLocalFileSystem::ReadShownStatus(const CJudgedFolder& folder, CFileStatus& status) {
    CUnconfirmedCopies::Instance().RetryWhenDue();
    if (const int error = status.Read(folder.get_AtFd(), folder.get_AtTarget()))
        return folder.ErrorOf(error);
    if (IsCopyLeftToTakeBack(folder.get_AtFd(), folder.get_AtTarget(), status))
        return folder.ErrorOf(ENOENT);
    return CFileAttributes::IsShownKind(status.get_Mode()) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool CLocalFileSystem::IsCopyLeftToTakeBack(int folder, const char* name, const CFileStatus& status) {
    CUnconfirmedCopies& copies = CUnconfirmedCopies::Instance();
    return copies.AnyLeft() && S_ISREG(status.get_Mode()) && copies.IsHidden(folder, name, status.get_State());
}

BOOL CLocalFileSystem::DeleteCreatedFiles() {
    createdFileTracker->DeleteCreatedFiles();
    return TRUE;
}

int CLocalFileSystem::ReadIdentity(int folderFd, const char* name, int flags, FileIdentity& identity,
                                   bool& regular) {
    return FileIdentity::Read(folderFd, name, flags, identity, regular);
}

bool CLocalFileSystem::GetFileIdentity(HANDLE handle, FileIdentity& identity) {
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return false;
    COpenFile::Use use(*file);
    if (use.get_Fd() < 0)
        return false;
    identity = file->get_Identity();
    return true;
}

DWORD CLocalFileSystem::BeginUnfinished(HANDLE handle, const char16_t* path, const FileIdentity& identity,
                                        bool& begun) {
    begun = false;
    std::string parsed;
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return ERROR_INVALID_HANDLE;
    if (const DWORD error = CLocalPath::Parse(path, parsed))
        return error;
    COpenFile::Use use(*file);
    if (use.get_Fd() < 0)
        return ERROR_INVALID_HANDLE;
    const int error = CUnfinishedFiles::Instance().Begin(use.get_Fd(), parsed, identity, begun);
    // Not to be written: taken back while it is as its open made it; else it stays
    // announced, for the next start.
    CJudgedFolder folder;
    if (error != 0 && folder.Open(parsed, false) == 0 && DropUnrecorded(folder, use.get_Fd(), identity))
        CUnfinishedFiles::Instance().Withdraw(parsed);
    file->set_Unfinished(begun);
    // The mark this put on the file is a change of this file system's.
    NoteWritten(*file, use.get_Fd());
    return error != 0 ? CJudgedFolder::Error(error) : 0;
}

BOOL CLocalFileSystem::CloseFile(HANDLE handle, const FileIdentity* unfinished, Closing& closing,
                                 WriteProof proof, Flush flush) {
    lastError = 0;
    closing = Closing();
    if (proof == WriteProof::Wanted)
        closing.writeProof = GetWriteProof(handle);
    createdFileTracker->Remove(handle);
    Base::SmartPtr<COpenFile> file = handles->Remove(handle);
    if (file.IsNull())
        return Fail(ERROR_INVALID_HANDLE);
    // The close is what reports a write the volume could not make (a FUSE driver that
    // went away, a network volume): the mark comes off only after it, through a second
    // descriptor of the same open file that the close leaves.
    const bool flushes = flush == Flush::AtClose && file->get_CanWrite();
    CUniqueFd kept;
    if (unfinished != nullptr || flushes) {
        COpenFile::Use use(*file);
        if (use.get_Fd() >= 0)
            kept.Reset(::fcntl(use.get_Fd(), F_DUPFD_CLOEXEC, 0));
    }
    const int closeError = file->Close();
    closing.complete = closeError == 0 && !file->get_WriteFailed();
    if (closeError != 0) {
        file->NoteFailure(closeError);
        return FailWithErrno(closeError, {});
    }
    if (unfinished == nullptr && flushes && closing.complete)
        return PutOnDevice(*file, kept.get(), closing);
    if (unfinished == nullptr || !closing.complete)
        return TRUE;
    // A volume that is gone by now took what it had not written with it.
    struct stat status {};
    const int lookError = !kept.IsValid() ? errno : ::fstat(kept.get(), &status) != 0 ? errno : 0;
    closing.complete = lookError == 0;
    if (!closing.complete)
        return FailWithErrno(lookError != 0 ? lookError : EIO, {});
    // Complete only once on its device and recorded so: a file told complete that a
    // failing stick never got, or that the record still calls unfinished (which the
    // next start would take from its name), is not complete.
    if (const int error = CUnfinishedFiles::Instance().Finish(kept.get(), *unfinished)) {
        closing.complete = false;
        return FailWithErrno(error, {});
    }
    file->set_Unfinished(false);
    return TRUE;
}

BOOL CLocalFileSystem::PutOnDevice(const COpenFile& file, int fd, Closing& closing) {
    // The data, then, for a file this open made, its name: with the whole volume, as
    // the folder it was made in may have been renamed since.
    int error = fd < 0 ? EBADF : CPosixIo::Flush(fd, CPosixIo::Part::Data);
    if (error == 0 && file.get_Created())
        error = CPosixIo::FlushVolume(fd);
    closing.complete = error == 0;
    file.NoteFailure(error);
    return error != 0 ? FailWithErrno(error, {}) : TRUE;
}

int CLocalFileSystem::NoteWritten(COpenFile& file, int fd) {
    CRemover::Written written;
    if (!CRemover::ReadWritten(fd, written))
        return 0;
    file.NoteWritten(written.changed);
    // Where the volume keeps no birth times, a copy's record holds its last change.
    if (file.get_Identity().birth == 0)
        CStagingJournal::Instance().Wrote(file.get_Identity(), written.changed);
    if (!file.get_Unfinished())
        return 0;
    // A write the record cannot vouch for leaves a file the next start could not tell
    // from a save of the user's: it fails, and the file is a half file.
    const int error = CUnfinishedFiles::Instance().Wrote(file.get_Identity(), written.changed);
    if (error != 0)
        file.NoteWriteFailed();
    return error;
}

long long CLocalFileSystem::GetWriteProof(HANDLE handle) {
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return 0;
    COpenFile::Use use(*file);
    const long long changed = file->get_ChangeCell()->load();
    return use.get_Fd() < 0 || changed == 0 ? 0 : CRemovalPolicy::ProofOfOwnWrite(use.get_Fd(), changed);
}

bool CLocalFileSystem::GetReadableBytes(HANDLE handle, ULONGLONG& bytes) {
    bytes = 0;
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return false;
    COpenFile::Use use(*file);
    struct stat status {};
    if (use.get_Fd() < 0 || ::fstat(use.get_Fd(), &status) != 0)
        return false;
    const off_t position = ::lseek(use.get_Fd(), 0, SEEK_CUR);
    if (position >= 0 && status.st_size > position)
        bytes = static_cast<ULONGLONG>(status.st_size - position);
    return true;
}

bool CLocalFileSystem::WasCreated(HANDLE handle) {
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    return !file.IsNull() && file->get_Created();
}

BOOL CLocalFileSystem::DeleteFileIfSame(const char16_t* FileFullPath, const FileIdentity& identity,
                                        Removal removal, long long changed) {
    lastError = 0;
    // The check and the removal name the entry in the same open folder, so a folder
    // swapped on the way cannot send it elsewhere; and they hold the name's lock, so a
    // replace of the name by another call cannot put another version there between.
    CJudgedFolder folder;
    if (const DWORD error = JudgeFolder(FileFullPath, folder))
        return Fail(error);
    const CPathLocks::Guard guard = LockPaths(folder.get_Path());
    FileIdentity found;
    bool regular = false;
    const int readError = ReadIdentity(folder.get_Fd(), folder.get_Name().c_str(), 0, found, regular);
    if (readError != 0 && readError != ENOENT)
        return Fail(CJudgedFolder::Error(readError));
    if (readError == 0 && found.device != identity.device)
        return Fail(ERROR_PATH_NOT_FOUND);
    // The name holds nothing or another file: a sign the file went only in a folder on
    // its own volume. Where that volume went, a path at its root leads into the folder
    // it was mounted on.
    if (readError != 0 || !regular || !(found == identity)) {
        struct stat status {};
        const bool onVolume = folder.ReadFolderStatus(status) == 0 && status.st_dev == identity.device;
        return Fail(onVolume ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    if (const int error = BeforeStep(Step::Unlink))
        return Fail(CJudgedFolder::Error(error));
    if (removal == Removal::Trash) {
        if (const int error = CRemover::TrashOrDelete(folder.get_Fd(), folder.get_Name(), folder.get_Path()))
            return Fail(CJudgedFolder::Error(error));
        return TRUE;
    }
    if (changed == 0)
        if (const COpenFile::ChangeCell cell = stagedCopies->CellOf(folder.get_Path(), identity))
            changed = cell->load();
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    if (const int error = CRemover::Remove(folder.get_Fd(), folder.get_Name(), folder.get_Path(),
                                           CRemover::Written {identity, changed}, outcome))
        return Fail(error == ENOENT ? ERROR_FILE_NOT_FOUND : CJudgedFolder::Error(error));
    stagedCopies->Forget(folder.get_Path());
    return TRUE;
}

int CLocalFileSystem::GetOpenHandleCount() { return handles->get_Count(); }

DWORD CLocalFileSystem::GetLastError() { return lastError.OfThisThread(); }

ULONGLONG CLocalFileSystem::GetTimeResolution(const char16_t* DirFullPath) {
    std::string path;
    if (CLocalPath::Parse(DirFullPath, path) != 0)
        return 1;
    return CVolumeClocks::Resolution(path);
}

// ---- Drives and variables ----

Base::SmartPtr<IFileSystem::DriveRootList> CLocalFileSystem::GetDriveRoots() {
    lastError = 0;
    auto roots = Base::MakeSmart<DriveRootList>();
    const Base::SmartPtr<DriveList> drives = GetDrives();
    for (const Base::SmartPtr<CDriveInfo>& drive : *drives)
        if (drive->get_DriveType() == DRIVE_FIXED)
            roots->Add(drive->get_Name());
    return roots;
}

Base::SmartPtr<IFileSystem::DriveList> CLocalFileSystem::GetDrives() {
    lastError = 0;
    auto drives = Base::MakeSmart<DriveList>();
    const auto mounts = Platform::CVolumeLocator::Mounts();
    const std::vector<Platform::MountEntry>& entries = *mounts;
    for (const std::string& root : Platform::CMountTable::DriveRoots(entries)) {
        const Platform::MountEntry* entry = Platform::CMountTable::Find(entries, root);
        // "/" is a drive even where the table cannot be read.
        const DWORD type = entry != nullptr ? CDriveTypes::Classify(*entry) : DRIVE_FIXED;
        drives->Add(Base::MakeSmart<CDriveInfo>(Base::String::FromUtf8(root), type));
    }
    return drives;
}

Base::SmartPtr<Platform::CVolumeInformation> CLocalFileSystem::GetVolumeInformation_(const char16_t* DriveRoot) {
    lastError = 0;
    if (DriveRoot == nullptr)
        return nullptr;
    std::string root;
    if (const DWORD error = CLocalPath::Parse(DriveRoot, root)) {
        Fail(error);
        return nullptr;
    }
    CUniqueFd volumeFolder;
    if (const DWORD error = OpenVolumeFolder(root, volumeFolder)) {
        Fail(error);
        return nullptr;
    }
    Platform::SetLastError(ERROR_SUCCESS);
    auto information = Platform::CFileSystem::GetVolumeInformation(volumeFolder.get());
    if (information.IsNull())
        Fail(Platform::GetLastError() != ERROR_SUCCESS ? Platform::GetLastError() : ERROR_INVALID_NAME);
    return information;
}

DWORD CLocalFileSystem::OpenVolumeFolder(std::string path, CUniqueFd& out) const {
    const bool hides = hidesSystemInterfaces.load();
    for (;;) {
        CJudgedFolder folder;
        const DWORD error = folder.Open(path, hides);
        if (error == ERROR_PATH_NOT_FOUND && path != "/") {
            // Not there yet (a copy's destination): its nearest existing folder's volume.
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            const std::size_t slash = path.find_last_of('/');
            path = slash == 0 ? std::string("/") : path.substr(0, slash);
            continue;
        }
        if (error != 0)
            return error;
        // The root's last name is followed (a link to a folder measures the folder it
        // leads to), from the judged folder, and where it led is judged on the descriptor.
        out.Reset(::openat(folder.get_Fd(), folder.get_Target(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!out.IsValid()) {
            if (errno != ENOENT && errno != ENOTDIR)
                return CJudgedFolder::Error(errno);
            out.Reset(::fcntl(folder.get_Fd(), F_DUPFD_CLOEXEC, 0));
            if (!out.IsValid())
                return CJudgedFolder::Error(errno);
        }
        return hides ? CSystemInterfacePaths::CheckDescriptor(out.get()) : 0;
    }
}

Base::String CLocalFileSystem::ExpandEnvironmentVariables(const char16_t* Text) {
    lastError = 0;
    // Only the platform's folder variables: the process environment may hold
    // secrets and is never part of the expansion.
    if (Text == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"SourceStr is NULL");
    Base::SmartPtr<Platform::CPlatform> platform = Platform::CPlatform::GetPlatform();
    if (platform.IsNull())
        Base::Throw<Base::InvalidOperationException>(u"The platform is not initialized");
    Base::String result = platform->get_Environment()->Expand(Text);
    if (Base::SmartPtr<Platform::CUserProfile> profile = platform->get_CurrentUserProfile())
        result = profile->get_Environment()->Expand(result);
    return result;
}

// ---- Open files ----

int CLocalFileSystem::OpenFile(const CJudgedFolder& folder, DWORD desiredAccess, DWORD creationDisposition,
                               DWORD flagsAndAttributes, bool staged, Making making, OpenOutcome& outcome) {
    // A file that appears between the look and the open is opened as an existing one.
    bool raced = false;
    int fd = OpenFileOnce(folder, desiredAccess, creationDisposition, flagsAndAttributes, staged, making, outcome,
                          raced);
    if (raced)
        fd = OpenFileOnce(folder, desiredAccess, creationDisposition, flagsAndAttributes, staged, making, outcome,
                          raced);
    return fd;
}

int CLocalFileSystem::OpenFileOnce(const CJudgedFolder& folder, DWORD desiredAccess, DWORD creationDisposition,
                                   DWORD flagsAndAttributes, bool staged, Making making, OpenOutcome& outcome,
                                   bool& raced) {
    raced = false;
    outcome = OpenOutcome();
    CFileOpenFlags flags;
    if (!CFileOpenFlags::Translate(desiredAccess, creationDisposition, flags))
        return Fail(ERROR_INVALID_PARAMETER), -1;
    const bool backupSemantics = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    CFileStatus before;
    bool existed = false;
    if (const DWORD error = ReadEntryToOpen(folder, flags, before, existed))
        return Fail(error), -1;
    int openFlags = flags.openFlags;
    bool readable = flags.canRead;
    bool writable = flags.canWrite;
    if (existed) {
        // Decided before opening: a device is never opened, not even to look at it.
        if (before.IsLink())
            return Fail(CJudgedFolder::Error(ELOOP)), -1;
        if (!before.IsFileOrFolder())
            return Fail(ERROR_ACCESS_DENIED), -1;
        if (before.IsFolder()) {
            // As on Windows, a folder opens only with backup semantics, and only to
            // read or set its times.
            if (creationDisposition == CREATE_NEW)
                return Fail(ERROR_FILE_EXISTS), -1;
            if (!backupSemantics || flags.replaces)
                return Fail(ERROR_ACCESS_DENIED), -1;
            openFlags = O_RDONLY | O_DIRECTORY;
            readable = writable = false;
        }
    }
    // A file that is to be made is made by this open or not at all, so that the open
    // knows whether the file is its own.
    const bool creates = !existed;
    if (creates)
        openFlags |= O_EXCL;
    // An open that makes its file opens nothing that exists (a FIFO included), so it
    // needs no O_NONBLOCK, nor the two calls that take it off again.
    const int safeFlags = creates ? kSafeOpenFlags & ~O_NONBLOCK : kSafeOpenFlags;
    CStagingAnnouncement announcement;
    bool unnamed = false;
    int error = 0;
    if (!creates || (staged && !writable))
        making = Making::Plain;
    else if (staged)
        making = Making::Copy;
    CUniqueFd fd(OpenEntry(folder, openFlags | safeFlags, CFileAttributes::CreationMode(flagsAndAttributes), making,
                           announcement, unnamed, error));
    if (!fd.IsValid()) {
        raced = creates && error == EEXIST && creationDisposition != CREATE_NEW;
        return Fail(folder.ErrorOf(error, true)), -1;
    }
    // A failure from here on leaves an announced file announced, for the next start.
    if (making == Making::Announced)
        if (const int stepError = BeforeStep(Step::Made))
            return Fail(CJudgedFolder::Error(stepError)), -1;
    // The entry's kind, and its identity for whoever keeps track of the file (read once
    // here, from the descriptor).
    struct statx status {};
    if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_BTIME, &status) != 0)
        return Fail(CJudgedFolder::Error(errno)), -1;
    const bool regular = S_ISREG(status.stx_mode);
    // The entry may have been replaced between the look and the open.
    const bool allowed = regular || (S_ISDIR(status.stx_mode) && backupSemantics);
    int unknown = 0;
    if (!allowed || CKernelVolumes::IsKernelInterface(fd.get(), unknown))
        return Fail(unknown != 0 ? CJudgedFolder::Error(unknown) : ERROR_ACCESS_DENIED), -1;
    // A carried mode is restored on a file this open made or emptied; volumes
    // without permissions (FAT) refuse, which does not fail the open.
    if (regular && CFileAttributes::CarriesMode(flagsAndAttributes) && (!existed || flags.replaces))
        ::fchmod(fd.get(), CFileAttributes::CreationMode(flagsAndAttributes));
    // The status flags are the open's own: set without O_NONBLOCK, with no look first.
    if (!creates)
        ::fcntl(fd.get(), F_SETFL, (openFlags | safeFlags) & ~O_NONBLOCK);
    outcome.readable = readable;
    outcome.writable = writable;
    outcome.created = creates;
    outcome.regular = regular;
    outcome.identity = FileIdentity::Of(status);
    if (staged && regular &&
        !HoldStagedCopy(folder, fd.get(), outcome.identity, unnamed, creates, creationDisposition, raced))
        return -1;
    return fd.Release();
}

DWORD CLocalFileSystem::ReadEntryToOpen(const CJudgedFolder& folder, const CFileOpenFlags& flags, CFileStatus& status,
                                        bool& existed) {
    CUnconfirmedCopies::Instance().RetryWhenDue();
    const int statError = status.Read(folder.get_AtFd(), folder.get_AtTarget());
    existed = statError == 0;
    if (!existed)
        return statError != ENOENT || !flags.mayCreate ? folder.ErrorOf(statError) : ERROR_SUCCESS;
    // The program's own copy, which the lookups answer is not there: nothing of it is
    // opened, nor its name taken.
    if (IsCopyLeftToTakeBack(folder.get_AtFd(), folder.get_AtTarget(), status))
        return flags.mayCreate ? ERROR_FILE_EXISTS : folder.ErrorOf(ENOENT);
    return ERROR_SUCCESS;
}

int CLocalFileSystem::OpenEntry(const CJudgedFolder& folder, int openFlags, mode_t mode, Making making,
                                CStagingAnnouncement& announcement, bool& unnamed, int& error) {
    // A copy to be staged is made without a name first where the volume can: nobody
    // sees it before it is held.
    unnamed = false;
    if (making == Making::Announced) {
        if ((error = CUnfinishedFiles::Instance().Announce(folder.get_Path())))
            return -1;
        const int fd = ::openat(folder.get_AtFd(), folder.get_AtTarget(), openFlags, mode);
        error = fd < 0 ? errno : 0;
        if (fd < 0)
            CUnfinishedFiles::Instance().Withdraw(folder.get_Path());
        return fd;
    }
    if (making == Making::Copy) {
        const int fd = ::openat(folder.get_Fd(), ".", (openFlags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_TMPFILE, mode);
        if (fd >= 0)
            return unnamed = true, fd;
        // Elsewhere it has its name the moment it is made: its folder is recorded first.
        if ((error = announcement.Begin(folder.get_Fd(), CLocalPath::Parent(folder.get_Path()), folder.get_Name())))
            return -1;
    }
    const int fd = ::openat(folder.get_AtFd(), folder.get_AtTarget(), openFlags, mode);
    error = fd < 0 ? errno : 0;
    return fd;
}

bool CLocalFileSystem::HoldStagedCopy(const CJudgedFolder& folder, int fd, const FileIdentity& copy, bool unnamed,
                                      bool created, DWORD creationDisposition, bool& raced) {
    CStagingJournal& journal = CStagingJournal::Instance();
    // A copy of ours opened again to be rewritten is held by us already.
    const bool ours = !unnamed && stagedCopies->Holds(folder.get_Path(), copy);
    if (const int error =
            journal.Hold(fd, folder.get_Fd(), CLocalPath::Parent(folder.get_Path()), folder.get_Name(), copy, ours)) {
        // A copy that could not be recorded is not written: a crash would leave it.
        if (error != EWOULDBLOCK && !unnamed && created)
            DropUnrecorded(folder, fd, copy);
        return Fail(error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : folder.ErrorOf(error, true)), false;
    }
    if (!unnamed) {
        // Made under its name (the volume makes no unnamed files), it may have been
        // taken and unlinked before the hold: then it is no copy to write.
        struct stat status {};
        if (::fstat(fd, &status) == 0 && status.st_nlink > 0)
            return true;
        journal.Release(copy);
        return Fail(ERROR_SHARING_VIOLATION), false;
    }
    // Linked through the descriptor's entry in /proc (AT_EMPTY_PATH needs a privilege
    // a user lacks), else through the descriptor itself.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folder.get_Fd(), folder.get_Name().c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::linkat(fd, "", folder.get_Fd(), folder.get_Name().c_str(), AT_EMPTY_PATH) == 0))
        return true;
    const int error = errno;
    journal.Release(copy);
    raced = error == EEXIST && creationDisposition != CREATE_NEW;
    return Fail(folder.ErrorOf(error, true)), false;
}

bool CLocalFileSystem::DropUnrecorded(const CJudgedFolder& folder, int fd, const FileIdentity& made) {
    // Just made, empty and never given to anyone: taken back while it is still that.
    CRemover::Written written;
    if (!CRemover::ReadWritten(fd, written) || !(written.identity == made))
        return false;
    const int error = CRemover::DeleteIfUnchanged(folder.get_Fd(), folder.get_Name(), written);
    return error == 0 || error == ENOENT;
}

HANDLE CLocalFileSystem::CreateFile_(const char16_t* FileFullPath, DWORD desiredAccess, DWORD /*shareMode*/,
                                     DWORD creationDisposition, DWORD flagsAndAttributes) {
    return CreateFileMaking(FileFullPath, desiredAccess, creationDisposition, flagsAndAttributes, Making::Plain);
}

HANDLE CLocalFileSystem::CreatePeerFile(const char16_t* FileFullPath, DWORD desiredAccess, DWORD /*shareMode*/,
                                        DWORD creationDisposition, DWORD flagsAndAttributes) {
    return CreateFileMaking(FileFullPath, desiredAccess, creationDisposition, flagsAndAttributes, Making::Announced);
}

HANDLE CLocalFileSystem::CreateFileMaking(const char16_t* FileFullPath, DWORD desiredAccess,
                                          DWORD creationDisposition, DWORD flagsAndAttributes, Making making) {
    lastError = 0;
    std::string parsed;
    if (const DWORD error = CLocalPath::Parse(FileFullPath, parsed))
        return Fail(error), INVALID_HANDLE_VALUE;
    // A copy being staged keeps its folder's descriptor (below); any other open only
    // opens the entry.
    const bool staged = CRemovalPolicy::HoldsWhileWritten(creationDisposition, CLocalPath::LastComponent(parsed));
    CJudgedFolder folder;
    if (const DWORD error = folder.Open(parsed, hidesSystemInterfaces.load(),
                                        staged ? CJudgedFolder::Need::Descriptor : CJudgedFolder::Need::AtCalls))
        return Fail(error), INVALID_HANDLE_VALUE;
    const std::string& path = folder.get_Path();
    OpenOutcome opened;
    // Read before the copy is made: no time of the copy lies before it.
    const long long made = staged ? CVolumeClocks::Now() : 0;
    const int fd = OpenFile(folder, desiredAccess, creationDisposition, flagsAndAttributes, staged,
                            staged ? Making::Plain : making, opened);
    if (fd < 0)
        return INVALID_HANDLE_VALUE;
    // A copy being staged was held for this process and its folder recorded, so that
    // the next start removes it when this process dies before it is put in place; it
    // is remembered until then. Both act on the folder the file was made in, also when
    // it was renamed since.
    auto file = Base::MakeSmart<COpenFile>(fd, opened.readable, opened.writable, opened.created, opened.identity);
    if (staged) {
        if (opened.regular)
            stagedCopies->Remember(path, folder.ReleaseFd(), fd, opened.identity, file->get_ChangeCell(), made);
    } else if (opened.writable) {
        // Another handle on a copy staged here writes the same file: the change time its
        // writes leave is the copy's.
        if (COpenFile::ChangeCell cell = stagedCopies->CellOf(path, opened.identity))
            file->set_ChangeCell(std::move(cell));
    }
    if (opened.writable) {
        if (tracksWrites.load()) {
            file->set_Batch(unflushed);
            unflushed->Note(opened.identity.device, fd, CLocalPath::Parent(path));
        }
        NoteWritten(*file, fd);
    }
    const HANDLE handle = handles->Add(file);
    if (creationDisposition == CREATE_ALWAYS)
        createdFileTracker->Add(handle, Base::String(FileFullPath));
    return handle;
}

BOOL CLocalFileSystem::ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead) {
    lastError = 0;
    if (bytesRead != nullptr)
        *bytesRead = 0;
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return Fail(ERROR_INVALID_HANDLE);
    if (!file->get_CanRead())
        return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && count != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    COpenFile::Use use(*file);
    if (use.get_Fd() < 0)
        return Fail(ERROR_INVALID_HANDLE);
    std::size_t done = 0;
    const int error = CPosixIo::ReadFull(use.get_Fd(), buffer, count, done);
    if (bytesRead != nullptr)
        *bytesRead = static_cast<DWORD>(done);
    return error != 0 ? FailWithErrno(error, {}) : TRUE;
}

BOOL CLocalFileSystem::WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* bytesWritten) {
    lastError = 0;
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return Fail(ERROR_INVALID_HANDLE);
    if (!file->get_CanWrite())
        return Fail(ERROR_ACCESS_DENIED);
    if (buffer == nullptr && count != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    COpenFile::Use use(*file);
    if (use.get_Fd() < 0)
        return Fail(ERROR_INVALID_HANDLE);
    std::size_t done = 0;
    const int error = CPosixIo::WriteAll(use.get_Fd(), buffer, count, done);
    if (bytesWritten != nullptr)
        *bytesWritten = static_cast<DWORD>(done);
    if (error != 0) {
        file->NoteWriteFailed();
        file->NoteFailure(error);
    }
    const int unrecorded = NoteWritten(*file, use.get_Fd());
    if (error != 0 || unrecorded != 0)
        return FailWithErrno(error != 0 ? error : unrecorded, {});
    return TRUE;
}

BOOL CLocalFileSystem::SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                         DWORD moveMethod) {
    lastError = 0;
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return Fail(ERROR_INVALID_HANDLE);
    int whence = SEEK_SET;
    switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
    COpenFile::Use use(*file);
    if (use.get_Fd() < 0)
        return Fail(ERROR_INVALID_HANDLE);
    const off_t position = ::lseek(use.get_Fd(), distance.QuadPart, whence);
    if (position < 0)
        return FailWithErrno(errno, {});
    if (newPosition != nullptr)
        newPosition->QuadPart = position;
    return TRUE;
}

BOOL CLocalFileSystem::SetFileTime_(HANDLE handle, const FILETIME* /*creationTime*/, const FILETIME* lastAccessTime,
                                    const FILETIME* lastWriteTime) {
    lastError = 0;
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull())
        return Fail(ERROR_INVALID_HANDLE);
    // Linux keeps no settable creation time; it is left as the volume has it.
    struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    const FILETIME* given[2] = {lastAccessTime, lastWriteTime};
    for (int i = 0; i < 2; ++i) {
        if (given[i] == nullptr)
            continue;
        std::int64_t seconds = 0;
        std::uint32_t nanoseconds = 0;
        CFileTime::ToUnix(*given[i], seconds, nanoseconds);
        times[i].tv_sec = static_cast<time_t>(seconds);
        times[i].tv_nsec = nanoseconds;
    }
    COpenFile::Use use(*file);
    if (use.get_Fd() < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (::futimens(use.get_Fd(), times) != 0)
        return FailWithErrno(errno, {});
    if (const int unrecorded = NoteWritten(*file, use.get_Fd()))
        return FailWithErrno(unrecorded, {});
    return TRUE;
}

BOOL CLocalFileSystem::CloseFile(HANDLE handle) {
    lastError = 0;
    // Forget the handle before closing it: a DeleteCreatedFiles running now then
    // either never sees it or has closed (and deleted) it first, never deletes a file
    // this close completed.
    createdFileTracker->Remove(handle);
    Base::SmartPtr<COpenFile> file = handles->Remove(handle);
    if (file.IsNull())
        return Fail(ERROR_INVALID_HANDLE);
    if (const int error = file->Close()) {
        file->NoteFailure(error);
        return FailWithErrno(error, {});
    }
    return TRUE;
}

// ---- Entries ----

Base::SmartPtr<CFileInfo> CLocalFileSystem::GetFileInfo(const char16_t* FileFullPath) {
    if (FileFullPath == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument FileFullPath is NULL");
    lastError = 0;
    CJudgedFolder folder;
    if (const DWORD error = JudgeFolder(FileFullPath, folder, CJudgedFolder::Need::AtCalls))
        return Fail(error), nullptr;
    // A path that ends in '/' names no entry (as a drive root names none on Windows).
    if (folder.get_Name().empty())
        return Fail(folder.ErrorOf(ENOENT)), nullptr;
    CFileStatus status;
    if (const DWORD error = ReadShownStatus(folder, status))
        return Fail(error), nullptr;
    return status.ToFileInfo(Platform::CUtil::GetStringAfterLastWack(FileFullPath), folder.get_Name());
}

bool CLocalFileSystem::GetChangeStamp(const char16_t* path, ChangeStamp& stamp) {
    if (path == nullptr)
        Base::Throw<Base::ArgumentNullException>(u"Argument path is NULL");
    CJudgedFolder folder;
    CFileStatus status;
    Platform::MountedVolume volume;
    if (JudgeFolder(path, folder, CJudgedFolder::Need::AtCalls) != 0 || folder.get_Name().empty() ||
        ReadShownStatus(folder, status) != 0 ||
        !Platform::CVolumeKeys::Of(folder.get_AtFd(), folder.get_AtTarget(), volume) || !volume.numbersLast)
        return false;
    const FileState& state = status.get_State();
    stamp = ChangeStamp {state.identity.device, state.identity.inode, state.identity.birth, state.changed};
    return true;
}

Base::String CLocalFileSystem::GetLinkTarget(const char16_t* LinkFullPath) {
    CJudgedFolder folder;
    if (const DWORD error = JudgeFolder(LinkFullPath, folder))
        return Fail(error), Base::String::Null();
    // The target's length is the link's size; a link rewritten meanwhile may have
    // grown, and is read again with more room.
    for (std::size_t room = 256; room <= (1u << 20); room *= 4) {
        std::string target(room, '\0');
        const ssize_t length = ::readlinkat(folder.get_Fd(), folder.get_Name().c_str(), target.data(), target.size());
        if (length < 0)
            return Fail(CJudgedFolder::Error(errno)), Base::String::Null();
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            lastError = 0;
            return Base::String::FromUtf8(target);
        }
    }
    return Fail(ERROR_FILENAME_EXCED_RANGE), Base::String::Null();
}

DWORD CLocalFileSystem::GetFileAttributes_(const char16_t* FileOrDirName) {
    CJudgedFolder folder;
    if (const DWORD error = JudgeFolder(FileOrDirName, folder, CJudgedFolder::Need::AtCalls))
        return Fail(error), INVALID_FILE_ATTRIBUTES;
    CFileStatus status;
    if (const DWORD error = ReadShownStatus(folder, status))
        return Fail(error), INVALID_FILE_ATTRIBUTES;
    lastError = 0;
    return status.Attributes(folder.get_Name());
}

BOOL CLocalFileSystem::SetFileAttributes_(const char16_t* FileFullPath, DWORD attributes) {
    CJudgedFolder folder;
    if (const DWORD error = JudgeFolder(FileFullPath, folder))
        return Fail(error);
    CFileStatus status;
    if (const DWORD error = ReadShownStatus(folder, status))
        return Fail(error);
    // A link's own permissions mean nothing on Linux, and its target is not ours to change.
    if (status.IsLink())
        return Fail(ERROR_ACCESS_DENIED);
    const std::uint32_t mode = CFileAttributes::ApplyToMode(attributes, status.get_Mode());
    if (mode != (status.get_Mode() & 07777)) {
        if (const int error = ChangeMode(folder, mode))
            return Fail(CJudgedFolder::Error(error));
        NoteStagedChange(folder);
    }
    lastError = 0;
    return TRUE;
}

void CLocalFileSystem::NoteStagedChange(const CJudgedFolder& folder) {
    // A copy staged here given its permissions before it is put in place is still as
    // this file system left it.
    CRemover::Written written;
    CUniqueFd entry(::openat(folder.get_Fd(), folder.get_Name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.IsValid() || !CRemover::ReadWritten(entry.get(), written))
        return;
    if (const COpenFile::ChangeCell cell = stagedCopies->CellOf(folder.get_Path(), written.identity))
        COpenFile::NoteChange(*cell, written.changed);
}

int CLocalFileSystem::ChangeMode(const CJudgedFolder& folder, std::uint32_t mode) {
    // The entry itself, never a link in its place: opened as a location without
    // following, checked, and changed through that descriptor.
    CUniqueFd entry(::openat(folder.get_Fd(), folder.get_Target(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.IsValid())
        return errno;
    struct stat status {};
    if (::fstat(entry.get(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return EACCES;
    // A location descriptor takes a mode through its /proc link, which leads to the
    // entry itself; without /proc, by the name in the judged folder, just seen to be no
    // link.
    const std::string link = "/proc/self/fd/" + std::to_string(entry.get());
    if (::chmod(link.c_str(), mode) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    return ::fchmodat(folder.get_Fd(), folder.get_Target(), mode, 0) == 0 ? 0 : errno;
}

BOOL CLocalFileSystem::FolderExists(const char16_t* DirFullPath) {
    CJudgedFolder folder;
    if (const DWORD error = JudgeFolder(DirFullPath, folder, CJudgedFolder::Need::AtCalls))
        return Fail(error);
    CFileStatus status;
    if (const DWORD error = ReadShownStatus(folder, status))
        return Fail(error);
    lastError = 0;
    return status.IsFolder() ? TRUE : FALSE;
}

BOOL CLocalFileSystem::CreateFolder(const char16_t* DirFullPath) {
    std::string path;
    if (const DWORD error = CLocalPath::Parse(DirFullPath, path))
        return Fail(error);
    path = CLocalPath::WithoutTrailingSlashes(path);
    if (path == "/")
        return Fail(ERROR_ALREADY_EXISTS);
    if (const DWORD error = MakeFolder(path, FolderLevel::Last))
        return Fail(error);
    lastError = 0;
    return TRUE;
}

DWORD CLocalFileSystem::MakeFolder(const std::string& path, FolderLevel level) {
    CJudgedFolder folder;
    DWORD error = folder.Open(path, hidesSystemInterfaces.load());
    // The folder that holds it is made first (judged in its turn), then this one is
    // judged again: once, so that a hidden folder fails rather than repeats.
    if (error == ERROR_PATH_NOT_FOUND && CLocalPath::Parent(path) != "/") {
        if (const DWORD parentError = MakeFolder(CLocalPath::Parent(path), FolderLevel::OnTheWay))
            return parentError;
        error = folder.Open(path, hidesSystemInterfaces.load());
    }
    if (error != 0)
        return error;
    // A folder made under a staging name is recorded from before it appears.
    CStagingAnnouncement announcement;
    if (const int unrecorded = announcement.Begin(folder.get_Fd(), CLocalPath::Parent(path), folder.get_Name()))
        return CJudgedFolder::Error(unrecorded);
    if (::mkdirat(folder.get_Fd(), folder.get_Name().c_str(), 0777) == 0) {
        // A folder staged to be renamed into place goes at the next start when this
        // process ends first; one that cannot be recorded is not kept (it is empty yet).
        const int unrecorded =
            CStagingJournal::Instance().RecordStagedFolder(folder.get_Fd(), CLocalPath::Parent(path), folder.get_Name());
        if (unrecorded != 0) {
            CRemover::TakeBackMadeFolder(folder.get_Fd(), folder.get_Name());
            return CJudgedFolder::Error(unrecorded);
        }
        // Known as made here by what it is, should it be taken back.
        FileIdentity made;
        bool regular = false;
        if (FileIdentity::Read(folder.get_Fd(), folder.get_Name().c_str(), 0, made, regular) == 0 && !regular) {
            madeFolders->Remember(made);
        }
        return 0;
    }
    const int made = errno;
    // A folder on the way that exists (or a link to one, as the kernel follows it) is
    // what was wanted; what the caller named must be new.
    struct stat status {};
    if (made == EEXIST && level == FolderLevel::OnTheWay &&
        ::fstatat(folder.get_Fd(), folder.get_Name().c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode))
        return 0;
    return CJudgedFolder::Error(made);
}

int CLocalFileSystem::MoveToTrash(const CJudgedFolder& folder, bool& trashUsable, const std::string& recordedAs) {
    return CRemover::Trash(folder.get_Fd(), folder.get_Name(), folder.get_Path(), trashUsable, recordedAs);
}

bool CLocalFileSystem::MayDeletePermanently(int trashError, bool trashUsable, const CJudgedFolder& folder) {
    return CRemover::MayDeleteInstead(trashError, trashUsable, folder.get_Fd(), folder.get_Name());
}

CPathLocks::Guard CLocalFileSystem::LockPaths(const std::string& path, const std::string& second) {
    return CPathLocks::Shared().Lock(path, second, [this] { BeforeStep(Step::PathBusy); });
}

int CLocalFileSystem::ExchangeNames(int fromFolder, const char* from, int toFolder, const char* to) {
    return CFileReplacer::SystemExchange(fromFolder, from, toFolder, to);
}

int CLocalFileSystem::TrashOrAllowDelete(const CJudgedFolder& folder, bool& deletePermanently) {
    // Whatever its name: a name of the program's own proves nothing (anyone can give
    // it), so only a volume without a Trash lets a deletion go for good.
    bool trashUsable = true;
    const int trashError = MoveToTrash(folder, trashUsable);
    deletePermanently = trashError != 0 && MayDeletePermanently(trashError, trashUsable, folder);
    return deletePermanently ? 0 : trashError;
}

bool CLocalFileSystem::TakeBackMadeFolder(const CJudgedFolder& folder, BOOL& result) {
    // Judged through the descriptor of the folder as it is now: one made here is known
    // by its identity, not by the program's name it was given to be taken back.
    CUniqueFd held(::openat(folder.get_Fd(), folder.get_Name().c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    FileIdentity identity;
    bool regular = false;
    if (!held.IsValid() || FileIdentity::Read(held.get(), "", AT_EMPTY_PATH, identity, regular) != 0 ||
        !madeFolders->Made(identity))
        return false;
    if (const int error = BeforeStep(Step::Unlink)) {
        result = Fail(CJudgedFolder::Error(error));
        return true;
    }
    // What this file system wrote into it and the folders it made there are its own.
    const CRemover::Made made {
        [this](const FileIdentity& file, CRemover::Written& written) { return placedCopies->Take(file, written); },
        [this](const FileIdentity& inner) { return madeFolders->Made(inner); }};
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    const int error = CRemover::TakeBackFolder(folder.get_Fd(), folder.get_Name(), folder.get_Path(), held.get(),
                                               made, outcome);
    if (outcome != CRemover::Outcome::Left)
        madeFolders->Forget(identity);
    result = error == 0 ? (lastError = 0, TRUE) : Fail(CJudgedFolder::Error(error));
    return true;
}

bool CLocalFileSystem::TakeBackPlacedCopy(const CJudgedFolder& folder, BOOL& result) {
    CUniqueFd entry(::openat(folder.get_Fd(), folder.get_Name().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    CRemover::Written now;
    CRemover::Written placed;
    if (!entry.IsValid() || !CRemover::ReadWritten(entry.get(), now) || !placedCopies->Take(now.identity, placed))
        return false;
    CRemover::Outcome outcome = CRemover::Outcome::Left;
    const int error = CRemover::Remove(folder.get_Fd(), folder.get_Name(), folder.get_Path(), placed, outcome);
    result = error == 0 ? TRUE : Fail(CJudgedFolder::Error(error));
    return true;
}

BOOL CLocalFileSystem::DeleteFile_(const char16_t* FileFullPath) {
    lastError = 0;
    std::string path;
    if (const DWORD error = CLocalPath::Parse(FileFullPath, path))
        return Fail(error);
    // A copy staged here is removed where it lies now, also when its folder was
    // renamed since (and its path leads nowhere); never what took its old path. Its
    // folder was judged when the copy was made, and is held open since.
    const CPathLocks::Guard guard = LockPaths(path);
    int stagedError = 0;
    if (stagedCopies->Delete(path, stagedError))
        return stagedError != 0 ? FailWithErrno(stagedError, path) : TRUE;
    CJudgedFolder folder;
    if (const DWORD error = folder.Open(path, hidesSystemInterfaces.load()))
        return Fail(error);
    // A file is deleted for good only with the proof that this file system wrote it and
    // nobody changed it since (CStagedCopies, above, and a copy it put in place and
    // takes back under a copy's name); anything else goes to the Trash.
    BOOL takenBack = FALSE;
    if (CRemovalPolicy::IsProgramCopy(folder.get_Name()) && placedCopies->Count() != 0 &&
        TakeBackPlacedCopy(folder, takenBack))
        return takenBack;
    if (const int error = CRemover::TrashOrDelete(folder.get_Fd(), folder.get_Name(), folder.get_Path()))
        return Fail(CJudgedFolder::Error(error));
    return TRUE;
}

BOOL CLocalFileSystem::DeleteFolder(const char16_t* DirFullPath) {
    lastError = 0;
    std::string path;
    if (const DWORD error = CLocalPath::Parse(DirFullPath, path))
        return Fail(error);
    path = CLocalPath::WithoutTrailingSlashes(path);
    const BOOL deleted = DeleteFolderAt(path);
    // A folder filled to replace another ends its step once it is gone.
    if (deleted && placedCopies->HasFolderSteps())
        placedCopies->EndFolder(path);
    return deleted;
}

BOOL CLocalFileSystem::DeleteFolderAt(const std::string& path) {
    CJudgedFolder folder;
    if (const DWORD error = folder.Open(path, hidesSystemInterfaces.load()))
        return Fail(error);
    CFileStatus status;
    if (const int error = status.Read(folder.get_Fd(), folder.get_Target()))
        return Fail(CJudgedFolder::Error(error));
    // A volume's root cannot go to its own trash, and emptying it would wipe the
    // whole volume while still failing to remove the root itself.
    if (status.IsFolder() && IsMountRoot(folder, status))
        return Fail(ERROR_ACCESS_DENIED);
    BOOL takenBack = FALSE;
    if (status.IsFolder() && CRemovalPolicy::IsProgramCopy(folder.get_Name()) && TakeBackMadeFolder(folder, takenBack))
        return takenBack;
    bool deletePermanently = false;
    if (const int trashError = TrashOrAllowDelete(folder, deletePermanently))
        return Fail(CJudgedFolder::Error(trashError));
    if (!deletePermanently)
        return TRUE;
    if (!status.IsFolder())
        return Fail(ERROR_DIRECTORY);
    return DeleteFolderForGood(folder);
}

BOOL CLocalFileSystem::DeleteFolderForGood(const CJudgedFolder& folder) {
    // The folder checked above is held from here on: it is the tree emptied, and its
    // name goes only while it still holds it, never a folder put there meanwhile.
    CUniqueFd held(::openat(folder.get_Fd(), folder.get_Name().c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.IsValid())
        return Fail(CJudgedFolder::Error(errno == ELOOP ? ENOTDIR : errno));
    if (const int error = BeforeStep(Step::Unlink))
        return Fail(CJudgedFolder::Error(error));
    std::int64_t entries = 0;
    if (const int error =
            CRemover::RemoveFolder(folder.get_Fd(), folder.get_Name(), folder.get_Path(), held.get(), 0, entries))
        return Fail(CJudgedFolder::Error(error));
    return TRUE;
}

namespace {

// A name the program sets a user's file aside under (a replacing move's first step).
bool IsSetAsideName(const std::string& name) {
    return CStagingNames::IsStagingName(name) && !CStagingNames::IsCopyName(name);
}

} // namespace

BOOL CLocalFileSystem::RenameFile(const char16_t* FileFullPathExisting, const char16_t* FileFullPathNew) {
    return Rename(FileFullPathExisting, FileFullPathNew, Placement::Final, TrackedBatch());
}

BOOL CLocalFileSystem::PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath) {
    return Rename(FromPath, DestPath, Placement::Ahead, TrackedBatch());
}

BOOL CLocalFileSystem::RenameFile(const char16_t* existing, const char16_t* renamed, CUnflushedVolumes* batch) {
    return Rename(existing, renamed, Placement::Final, batch);
}

BOOL CLocalFileSystem::PlaceCopyAhead(const char16_t* from, const char16_t* dest, CUnflushedVolumes* batch) {
    return Rename(from, dest, Placement::Ahead, batch);
}

CUnflushedVolumes* CLocalFileSystem::TrackedBatch() const { return tracksWrites.load() ? unflushed.get() : nullptr; }

int CLocalFileSystem::RecordPlacing(const CJudgedFolder& from, const CJudgedFolder& to, CUnflushedVolumes* batch,
                                    std::optional<FileIdentity>& placing) {
    placing.reset();
    // Only a copy staged here, taking a name of the user's.
    CStagedCopies::Placing copy;
    if (batch == nullptr || CStagingNames::IsStagingName(to.get_Name()) ||
        !stagedCopies->ReadPlacing(from.get_Path(), copy))
        return 0;
    if (const int error = batch->Placing(copy.copy.device, copy.copy, copy.folder, to.get_Path(), copy.made,
                                         copy.changed))
        return error;
    placing = copy.copy;
    return 0;
}

void CLocalFileSystem::SettlePlacing(const CJudgedFolder& from, CUnflushedVolumes* batch,
                                     const std::optional<FileIdentity>& placing, bool moved) {
    if (!placing)
        return;
    CRemover::Written now;
    long long lastWritten = 0;
    // At its name, its change time as the rename left it, read through its own descriptor.
    if (moved && stagedCopies->ReadCopy(from.get_Path(), now, lastWritten) && now.identity == *placing)
        batch->Placed(*placing, now.changed);
    else if (!moved)
        batch->NotPlaced(*placing);
}

void CLocalFileSystem::BeginCopiesAhead() { placedCopies->HoldAhead(); }

void CLocalFileSystem::EndCopiesAhead() { placedCopies->ReleaseAhead(); }

BOOL CLocalFileSystem::FlushWrites(Unconfirmed unconfirmed) { return FlushWrites(*unflushed, unconfirmed); }

BOOL CLocalFileSystem::FlushWrites(CUnflushedVolumes& volumes, Unconfirmed unconfirmed,
                                   std::vector<CUnflushedVolumes::Flushed>* outcome) {
    lastError = 0;
    std::vector<CUnflushedVolumes::Flushed> flushed = volumes.Flush(
        unconfirmed == Unconfirmed::TakenBack ? CUnflushedVolumes::Unconfirmed::TakenBack
                                              : CUnflushedVolumes::Unconfirmed::Kept);
    // What earlier batches could not take back is tried again while their volumes may be
    // back.
    CUnconfirmedCopies::Instance().Retry();
    int first = 0;
    for (const CUnflushedVolumes::Flushed& volume : flushed)
        if (first == 0)
            first = volume.error;
    if (outcome != nullptr)
        *outcome = std::move(flushed);
    return first != 0 ? FailWithErrno(first, {}) : TRUE;
}

DWORD CLocalFileSystem::GetFlushError(const char16_t* path) {
    std::string parsed;
    const int error = CLocalPath::Parse(path, parsed) == 0 ? unflushed->ErrorOf(CLocalPath::Parent(parsed))
                                                          : unflushed->ErrorOf(std::string());
    return error != 0 ? Platform::Win32ErrorFromErrno(error) : ERROR_SUCCESS;
}

std::uint32_t CLocalFileSystem::NoteWriting(HANDLE handle, const char16_t* path,
                                            const std::shared_ptr<CUnflushedVolumes>& into) {
    std::string parsed;
    Base::SmartPtr<COpenFile> file = handles->Find(handle);
    if (file.IsNull() || !file->get_CanWrite() || CLocalPath::Parse(path, parsed) != 0)
        return 0;
    file->set_Batch(into);
    COpenFile::Use use(*file);
    return into->Note(file->get_Identity().device, use.get_Fd(), CLocalPath::Parent(parsed));
}

std::size_t CLocalFileSystem::GetPlacedCopyCount() { return placedCopies->Count(); }

BOOL CLocalFileSystem::Rename(const char16_t* existing, const char16_t* renamed, Placement placement,
                              CUnflushedVolumes* batch) {
    CJudgedFolder from;
    CJudgedFolder to;
    constexpr CJudgedFolder::Need atCalls = CJudgedFolder::Need::AtCalls;
    if (const DWORD error = JudgeFolder(existing, from, atCalls))
        return Fail(error);
    if (const DWORD error = JudgeFolderBeside(renamed, from, to, atCalls))
        return Fail(error);
    const CPathLocks::Guard guard = LockPaths(from.get_Path(), to.get_Path());
    // A file set aside (or coming back from aside) is recorded before it goes, so that
    // the next start puts it back should this process end before its move is done; a
    // file whose set-aside cannot be recorded is not moved.
    const bool settingAside = IsSetAsideName(to.get_Name());
    const bool fromAside = IsSetAsideName(from.get_Name());
    FileIdentity moved;
    bool regular = false;
    const bool known = (settingAside || fromAside) &&
                       ReadIdentity(from.get_AtFd(), from.get_AtName(), 0, moved, regular) == 0;
    if (known && settingAside)
        if (const int error = CSetAsides::Instance().Record(moved, to.get_Path(), from.get_Path()))
            return Fail(CJudgedFolder::Error(error));
    MovedCopy copy;
    const bool placing = UnchangedCopy(from, to, placement, copy);
    // A copy of a batch is recorded before it takes its final name.
    std::optional<FileIdentity> unconfirmed;
    if (const int error = RecordPlacing(from, to, batch, unconfirmed))
        return Fail(CJudgedFolder::Error(error));
    std::optional<FileIdentity> copied; // a set-aside copied to another volume, recorded
    int error = CFileMover::Rename(from.get_AtFd(), from.get_AtName(), to.get_AtFd(), to.get_AtName());
    const bool acrossVolumes = error == EXDEV;
    if (acrossVolumes) {
        DWORD judged = 0;
        error = MoveAcrossVolumes(existing, renamed, from, to, known && settingAside, copied, judged);
        if (judged != 0)
            return Fail(judged);
    }
    if (known)
        SettleSetAsides(to, moved, copied, settingAside, error);
    SettlePlacing(from, batch, unconfirmed, error == 0 && !acrossVolumes);
    if (error == 0) {
        // A copy moved to another volume is another file there, which no step placed.
        if (placing && !acrossVolumes)
            RememberPlaced(from, copy);
        SettleFolderStep(from, to);
        stagedCopies->Forget(from.get_Path());
        // A folder written in by this batch is found at its new place when the batch is
        // settled.
        if (tracksWrites.load())
            unflushed->Renamed(from.get_Path(), to.get_Path());
        lastError = 0;
        return TRUE;
    }
    return Fail(to.ErrorOf(error) == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : from.ErrorOf(error));
}

int CLocalFileSystem::MoveAcrossVolumes(const char16_t* existing, const char16_t* renamed, CJudgedFolder& from,
                                        CJudgedFolder& to, bool recordAside, std::optional<FileIdentity>& copied,
                                        DWORD& judged) {
    // A move to another volume copies through the two folders' own descriptors.
    if (from.get_Fd() < 0 || to.get_Fd() < 0) {
        if ((judged = JudgeFolder(existing, from)) != 0 || (judged = JudgeFolderBeside(renamed, from, to)) != 0)
            return EINVAL;
    }
    // The set-aside is a copy of another identity there: recorded again before the
    // original goes.
    const auto recordCopy = [&](const FileIdentity& copy) {
        const int recordError = CSetAsides::Instance().Record(copy, to.get_Path(), from.get_Path());
        if (recordError == 0)
            copied = copy;
        return recordError;
    };
    return CFileMover::MoveAcrossVolumes(from.get_Fd(), from.get_Name(), to.get_Fd(), to.get_Name(),
                                         CLocalPath::Parent(to.get_Path()),
                                         recordAside ? recordCopy : CFileMover::BeforeRemovingSource());
}

std::optional<std::string> CLocalFileSystem::TakeBackStep(const CJudgedFolder& to, Placement placement) {
    if (placement == Placement::Ahead)
        return CPlacedCopies::kAhead;
    // Below a folder of the program's own (a copy's name): one being filled to replace
    // another, whose step is named by the highest such folder on the path. The names
    // are looked at only where they start as the program's do, with a dot.
    const std::string& path = to.get_Path();
    for (std::size_t start = 1, end = 0; (end = path.find('/', start)) != std::string::npos; start = end + 1) {
        const std::string_view name(path.data() + start, end - start);
        if (!name.empty() && name.front() == '.' && CRemovalPolicy::IsProgramCopy(name))
            return path.substr(0, end);
    }
    return std::nullopt;
}

bool CLocalFileSystem::UnchangedCopy(const CJudgedFolder& from, const CJudgedFolder& to, Placement placement,
                                     MovedCopy& copy) {
    long long lastWritten = 0;
    // A copy staged here, put in place where a step may take it back, read through its
    // staging's descriptor. No other rename reads anything but a take-back's (below).
    copy.step = TakeBackStep(to, placement);
    if (copy.step && stagedCopies->ReadCopy(from.get_Path(), copy.before, lastWritten))
        return lastWritten != 0 && lastWritten == copy.before.changed;
    copy.step.reset();
    // A copy put in place here before, taken back under a copy's name: remembered anew
    // with the time the rename leaves, while nobody changed it since.
    if (!CRemovalPolicy::IsProgramCopy(to.get_Name()) || placedCopies->Count() == 0)
        return false;
    CRemover::Written placed;
    copy.entry.Reset(::openat(from.get_AtFd(), from.get_AtName(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    copy.renewed = copy.entry.IsValid() && CRemover::ReadWritten(copy.entry.get(), copy.before) &&
                   placedCopies->Find(copy.before.identity, placed) && placed.changed != 0 &&
                   placed.changed == copy.before.changed;
    return copy.renewed;
}

void CLocalFileSystem::RememberPlaced(const CJudgedFolder& from, MovedCopy& copy) {
    // The rename moved the change time on: the copy is remembered as it is now, read
    // through the descriptor it was read through before, where that time proves
    // anything.
    CRemover::Written placed;
    if (copy.renewed) {
        if (CRemover::ReadWritten(copy.entry.get(), placed) && placed.identity == copy.before.identity)
            placedCopies->Renew({placed.identity, CRemovalPolicy::ProofOfOwnWrite(copy.entry.get(), placed.changed)});
        return;
    }
    if (stagedCopies->ReadProof(from.get_Path(), placed) && placed.identity == copy.before.identity)
        placedCopies->Remember(*copy.step, placed);
}

void CLocalFileSystem::SettleFolderStep(const CJudgedFolder& from, const CJudgedFolder& to) {
    // Only a folder of the program's own names a step.
    if (!placedCopies->HasFolderSteps() || !CRemovalPolicy::IsProgramCopy(from.get_Name()))
        return;
    if (CRemovalPolicy::IsProgramCopy(to.get_Name()))
        placedCopies->MoveFolder(from.get_Path(), to.get_Path());
    else
        placedCopies->EndFolder(from.get_Path());
}

void CLocalFileSystem::SettleSetAsides(const CJudgedFolder& to, const FileIdentity& moved,
                                       const std::optional<FileIdentity>& copied, bool settingAside, int error) {
    // A version coming back from aside is at a name of its own once its move is done;
    // one that failed stays recorded. A version being set aside stays recorded while
    // the set-aside name holds it.
    if (!settingAside) {
        if (error == 0)
            CSetAsides::Instance().Done(moved);
        return;
    }
    FileIdentity aside;
    bool regular = false;
    const bool found = ReadIdentity(to.get_AtFd(), to.get_AtName(), 0, aside, regular) == 0;
    for (const std::optional<FileIdentity>& version : {std::optional<FileIdentity>(moved), copied})
        if (version && !(found && aside == *version))
            CSetAsides::Instance().Done(*version);
}

BOOL CLocalFileSystem::ReplaceFile(const char16_t* FromPath, const char16_t* DestPath) {
    return Replace(FromPath, DestPath, TrackedBatch());
}

BOOL CLocalFileSystem::ReplaceFile(const char16_t* from, const char16_t* dest, CUnflushedVolumes* batch) {
    return Replace(from, dest, batch);
}

namespace {

// The version a replace just moved into the Trash at `deposited`, as the Trash holds it
// (what tells that very file there later); where it cannot be read, its identity alone.
CTrash::Trashed TrashedVersion(const std::string& deposited, const FileIdentity& version) {
    CTrash::Trashed trashed;
    if (CTrash::Describe(deposited, trashed) != 0 || !(trashed.identity == version)) {
        trashed = CTrash::Trashed {};
        trashed.deposited = deposited;
    }
    trashed.identity = version;
    return trashed;
}

} // namespace

BOOL CLocalFileSystem::Replace(const char16_t* FromPath, const char16_t* DestPath, CUnflushedVolumes* batch) {
    lastError = 0;
    CJudgedFolder from;
    CJudgedFolder to;
    if (const DWORD error = JudgeFolder(FromPath, from))
        return Fail(error);
    if (const DWORD error = JudgeFolderBeside(DestPath, from, to))
        return Fail(error);
    const CPathLocks::Guard guard = LockPaths(from.get_Path(), to.get_Path());
    // The version coming from aside reaches its place here.
    FileIdentity source;
    bool regular = false;
    const bool fromAside = IsSetAsideName(from.get_Name()) &&
                           ReadIdentity(from.get_Fd(), from.get_Name().c_str(), 0, source, regular) == 0;
    std::optional<FileIdentity> recorded; // the old version, once recorded
    std::string oldAt;                    // where it lies once the step is taken
    CFileReplacer::Steps steps;
    steps.before = [&](CFileReplacer::Step step, const FileIdentity& old, int /*folder*/, const std::string& at) {
        if (step == CFileReplacer::Step::Exchange || step == CFileReplacer::Step::SetAside) {
            oldAt = step == CFileReplacer::Step::Exchange ? from.get_Path()
                                                          : CLocalPath::Join(CLocalPath::Parent(to.get_Path()), at);
            // A step whose record cannot be written is not taken.
            if (const int error = CSetAsides::Instance().Record(old, oldAt, to.get_Path()))
                return error;
            recorded = old;
        }
        switch (step) {
        case CFileReplacer::Step::Exchange: return BeforeStep(Step::Exchange);
        case CFileReplacer::Step::SetAside: return BeforeStep(Step::SetAside);
        case CFileReplacer::Step::Place: return BeforeStep(Step::Place);
        case CFileReplacer::Step::Remove: return BeforeStep(Step::Remove);
        }
        return 0;
    };
    // Where the Trash took the old version: a copy of a batch that its volume does not
    // confirm hands the name back to it (CUnconfirmedCopies::Replaced).
    std::string deposited;
    steps.removeOld = [&](int folder, const std::string& at) {
        return CRemover::TrashOrDelete(folder, at, oldAt, to.get_Path(), &deposited);
    };
    steps.exchange = [this](int fromFolder, const char* fromName, int toFolder, const char* toName) {
        return ExchangeNames(fromFolder, fromName, toFolder, toName);
    };
    // A copy staged here and unchanged since its last write, which a replace that fails
    // hands back to its name (the exchange undone: no Trash took the old version),
    // changed by nothing but these renames.
    CRemover::Written copy;
    long long copyWritten = 0;
    const bool ownCopy = stagedCopies->ReadCopy(from.get_Path(), copy, copyWritten) && copyWritten != 0 &&
                         copy.changed == copyWritten;
    // A copy of a batch is recorded before it takes its final name.
    std::optional<FileIdentity> unconfirmed;
    if (const int recordError = RecordPlacing(from, to, batch, unconfirmed))
        return Fail(CJudgedFolder::Error(recordError));
    const int error = CFileReplacer::Replace(from.get_Fd(), from.get_Name(), to.get_Fd(), to.get_Name(), steps);
    // A replace that failed after its exchange, and could not undo it (the volume turned
    // read-only between the two), leaves the copy at the name: it stays recorded, as no
    // flush confirms it, to be taken back.
    FileIdentity atName;
    const bool copyAtName = error == 0 || (unconfirmed && ReadIdentity(to.get_Fd(), to.get_Name().c_str(), 0, atName,
                                                                      regular) == 0 &&
                                           atName == *unconfirmed);
    SettlePlacing(from, batch, unconfirmed, copyAtName);
    if (error == 0 && unconfirmed && recorded && !deposited.empty())
        batch->Replaced(*unconfirmed, TrashedVersion(deposited, *recorded), oldAt);
    // Done once the old version is in the Trash, or back at its name after a failure;
    // anywhere else the record keeps it for the next start.
    if (recorded && (error == 0 || (ReadIdentity(to.get_Fd(), to.get_Name().c_str(), 0, atName, regular) == 0 &&
                                    atName == *recorded)))
        CSetAsides::Instance().Done(*recorded);
    if (error != 0) {
        // Still the program's own to delete for good (the caller discards it at once),
        // not a file for a Trash that may take nothing.
        if (ownCopy)
            NoteStagedChange(from);
        return Fail(CJudgedFolder::Error(error));
    }
    if (fromAside)
        CSetAsides::Instance().Done(source);
    stagedCopies->Forget(from.get_Path());
    return TRUE;
}

bool CLocalFileSystem::RestoreSetAside(const char16_t* path) {
    std::string parsed;
    if (CLocalPath::Parse(path, parsed) != 0)
        return false;
    const CPathLocks::Guard guard = LockPaths(parsed);
    return CSetAsides::Instance().Restore(parsed);
}

// ---- Listings ----

Base::SmartPtr<CFolderListing> CLocalFileSystem::OpenListing(const char16_t* DirFullPath, bool folders) {
    // A copy a failed batch took back, come back under its name with a volume mended, is
    // no file of the user's for a listing to show: tried again when due (ReadShownStatus),
    // and left out while it stays (List).
    lastError = 0;
    CJudgedFolder folder;
    if (const DWORD error = JudgeFolder(DirFullPath, folder, CJudgedFolder::Need::AtCalls))
        return Fail(error), nullptr;
    CFileStatus status;
    if (const DWORD error = ReadShownStatus(folder, status))
        return Fail(error), nullptr;
    if (!status.IsFolder())
        return Fail(ERROR_DIRECTORY), nullptr;
    CUniqueFd fd(::openat(folder.get_AtFd(), folder.get_AtTarget(), O_RDONLY | O_DIRECTORY | kSafeOpenFlags));
    if (!fd.IsValid())
        return Fail(folder.ErrorOf(errno == ELOOP || errno == ENOTDIR ? ENOTDIR : errno)), nullptr;
    int unknown = 0;
    if (CKernelVolumes::IsKernelInterface(fd.get(), unknown))
        return Fail(unknown != 0 ? CJudgedFolder::Error(unknown) : ERROR_ACCESS_DENIED), nullptr;
    const bool volumeRoot = folders && IsMountRoot(folder, status);
    return Base::MakeSmart<CFolderListing>(fd.Release(), folder.get_Path(), folders, status.get_Device(), volumeRoot);
}

BOOL CLocalFileSystem::List(CFolderListing& listing, const EntrySink& each) {
    lastError = 0;
    const std::string& path = listing.get_Path();
    const bool folders = listing.get_Folders();
    MountSet mounts;
    std::string name;
    while (listing.Next(name)) {
        CFileStatus child;
        if (child.Read(listing.get_Fd(), name.c_str()) != 0) {
            ReportOmission(CLocalPath::Join(path, name), "cannot be read");
            continue;
        }
        if (child.IsFolder() != folders)
            continue;
        if (!CFileAttributes::IsShownKind(child.get_Mode())) {
            ReportOmission(CLocalPath::Join(path, name), "a device, FIFO or socket");
            continue;
        }
        // What the lookups answer is not there is not listed either: the program's own.
        if (!folders && CUnconfirmedCopies::Instance().AnyLeft() &&
            IsCopyLeftToTakeBack(listing.get_Fd(), name.c_str(), child))
            continue;
        if (listing.get_VolumeRoot() && IsVolumeSystemFolder(name)) {
            ReportOmission(CLocalPath::Join(path, name), "the volume's own");
            continue;
        }
        // What the peer may never see (/run where it is no mount of its own, say) is
        // not listed to it either, rather than shown and opened empty.
        if (hidesSystemInterfaces.load() && CSystemInterfacePaths::CheckText(CLocalPath::Join(path, name)) != 0) {
            ReportOmission(CLocalPath::Join(path, name), "a system interface");
            continue;
        }
        // Folders where a kernel, memory or container file system is mounted are not
        // listed: never /proc, /sys, a tmpfs and the like.
        if (folders && (child.IsMountRoot() || child.get_Device() != listing.get_Device()) &&
            !mounts.IsRealVolume(CLocalPath::Join(path, name))) {
            ReportOmission(CLocalPath::Join(path, name), "a system mount");
            continue;
        }
        each(child.ToFileInfo(Base::String::FromUtf8(name), name));
    }
    // A read of the folder that failed half way: what came before it is not the folder.
    if (const int error = listing.get_Error())
        return Fail(CJudgedFolder::Error(error));
    return TRUE;
}

Base::SmartPtr<IFileSystem::FileInfoList> CLocalFileSystem::List(CFolderListing& listing) {
    auto list = Base::MakeSmart<FileInfoList>();
    if (!List(listing, [&](const Base::SmartPtr<CFileInfo>& info) { list->Add(info); }))
        return nullptr;
    return list;
}

Base::SmartPtr<IFileSystem::FileInfoList> CLocalFileSystem::ListFolder(const char16_t* DirFullPath, bool folders) {
    const Base::SmartPtr<CFolderListing> listing = OpenListing(DirFullPath, folders);
    return listing ? List(*listing) : nullptr;
}

void CLocalFileSystem::ReportOmission(const std::string& path, const char* why) {
    {
        std::lock_guard<std::mutex> hold(omissionLock);
        if (!reportedOmissions.insert(path).second)
            return;
    }
    Base::CLog::Instance().Write(1, u"Left out of a listing: %s (%s)", Base::String::FromUtf8(path),
                                 Base::String::FromUtf8(why));
}

void CLocalFileSystem::ForgetReportedOmissions() {
    std::lock_guard<std::mutex> hold(omissionLock);
    reportedOmissions.clear();
}

Base::SmartPtr<IFileSystem::FileInfoList> CLocalFileSystem::GetFiles(const char16_t* DirFullPath) {
    return ListFolder(DirFullPath, false);
}

Base::SmartPtr<IFileSystem::FileInfoList> CLocalFileSystem::GetSubFolders(const char16_t* DirFullPath) {
    return ListFolder(DirFullPath, true);
}

} // namespace ZelvioLib
