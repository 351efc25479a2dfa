/*
 * Turns file system operations into request streams, sends them over the channel and decodes the
 * replies field by field. The usual method checks its arguments, writes its fields in wire order
 * and goes through Call, directly or by a helper such as CallWithPath or CallRename; Reader and
 * Read then take the answer apart in order. FlushWrites and GetLastError use the channel
 * themselves. Fields that a peer may leave out come last and are read only while bytes remain.
 * CreateFile_, RenameFile, CloseFile and FlushWrites also feed volumes_, which decides whether a
 * flush is asked for and what GetFlushError reports.
 */
#include "zelviolib/remote/CRemoteFileSystem.h"

#include "base/Exception.h"
#include "base/List.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "platform/LastError.h"
#include "platform/VolumeInformation.h"
#include "transportsex/CommunicationChannel.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"

#include <cstring>

namespace ZelvioLib {

namespace {

using Wire = CRemoteFileSystemWire;

// A stream over an answer, which holds at least one byte.
Base::MemoryStream Reader(const Base::SmartPtr<Base::ByteArray>& answer) {
    return Base::MemoryStream(answer->get_Data(), answer->get_Length());
}

// T cannot be deduced, so the caller names it, and it must match the field the peer wrote at this
// position. Reads advance the stream, which makes their order part of the wire format.
template <class T>
T Read(Base::MemoryStream& s) {
    T value{};
    Base::ReadPrimitive(&s, value);
    return value;
}

// A nonzero number means that a value follows; zero stands for a null result and nothing more is
// read.
INT ReadHas(Base::MemoryStream& s) { return Read<INT>(s); }

// has, and the entry when it came.
Base::SmartPtr<CFileInfo> ReadEntry(Base::MemoryStream& s) {
    if (ReadHas(s) == 0)
        return nullptr;
    return ReadFileInfo(&s);
}

} // namespace

// The channel is required here because the methods use it without testing it again.
CRemoteFileSystem::CRemoteFileSystem(Base::SmartPtr<Transports::CCommunicationChannel> Channel) {
    if (Channel.IsNull())
        Base::Throw<Base::ArgumentNullException>(u"Argument Channel is NULL");
    // The parameter hides the member of the same name, so this-> is needed to store it.
    this->Channel = Channel;
}

// Defined here, where CommunicationChannel.h is included; the header only declares the channel
// class.
CRemoteFileSystem::~CRemoteFileSystem() = default;

// Runs before a request is built, so a null argument costs no round trip and no Base::String is
// made from a null pointer.
void CRemoteFileSystem::CheckArgument(const char16_t* value, const char16_t* message) {
    if (value == nullptr)
        Base::Throw<Base::ArgumentNullException>(message);
}

// name picks the procedure on the peer, while method only appears in the error text. The two can
// differ: a failed "SetFilePointer" call is reported as "CRemoteFileSystem::SetFilePointerEx_ RPC
// failed".
CRemoteFileSystem::Bytes CRemoteFileSystem::Call(const char16_t* name, const char16_t* method, Bytes request,
                                                 std::source_location where) {
    Bytes answer;
    if (!Channel->MakeRemoteCall(name, request, answer, Wire::CallTimeoutMs))
        Base::Throw<Base::IOException>(Base::String::Format(u"CRemoteFileSystem::%s RPC failed", method), where);
    return answer;
}

// The four result bytes are handed back as a DWORD; callers with a BOOL result cast it, which
// leaves 0 and 1 as they are.
DWORD CRemoteFileSystem::CallWithPath(const char16_t* name, const char16_t* method, const char16_t* path,
                                      std::source_location where) {
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(path));
    // where is passed on explicitly. Left to its default, it would name this helper in the
    // exception instead of the method that called it.
    Base::MemoryStream answer = Reader(Call(name, method, request.ToArray(), where));
    return Read<DWORD>(answer);
}

Base::SmartPtr<IFileSystem::FileInfoList> CRemoteFileSystem::CallListing(const char16_t* name, const char16_t* method,
                                                                         const char16_t* path,
                                                                         std::source_location where) {
    CheckArgument(path, u"Argument DirFullPath is NULL");
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(path));
    Base::MemoryStream answer = Reader(Call(name, method, request.ToArray(), where));
    // Null and empty are different results: has 0 gives a null list, while has 1 with a count of 0
    // gives a list without entries.
    if (ReadHas(answer) == 0)
        return nullptr;
    // The least size of an entry goes along so that an impossible count is refused before the loop
    // starts to build entries.
    const DWORD count = Wire::ReadCount(&answer, Wire::MinFileInfoBytes);
    auto list = Base::MakeSmart<FileInfoList>();
    for (DWORD i = 0; i < count; ++i)
        list->Add(ReadFileInfo(&answer));
    return list;
}

// ---- Drives and variables ----

Base::SmartPtr<IFileSystem::DriveRootList> CRemoteFileSystem::GetDriveRoots() {
    // The call has no arguments, but the request is still an array object of length zero, not a
    // null pointer.
    Base::MemoryStream answer = Reader(Call(u"GetDriveRoots", u"GetDriveRoots", new Base::ByteArray()));
    if (ReadHas(answer) == 0)
        return nullptr;
    const DWORD count = Wire::ReadCount(&answer, Wire::MinStringBytes);
    auto roots = Base::MakeSmart<DriveRootList>();
    for (DWORD i = 0; i < count; ++i)
        roots->Add(Wire::ReadText(&answer));
    return roots;
}

Base::SmartPtr<IFileSystem::DriveList> CRemoteFileSystem::GetDrives() {
    Base::MemoryStream answer = Reader(Call(u"GetDrives", u"GetDrives", new Base::ByteArray()));
    if (ReadHas(answer) == 0)
        return nullptr;
    const DWORD count = Wire::ReadCount(&answer, Wire::MinDriveBytes);
    auto drives = Base::MakeSmart<DriveList>();
    for (DWORD i = 0; i < count; ++i) {
        // Name and type are read in separate statements because C++ does not fix the order in
        // which function arguments are evaluated; two reads inside the MakeSmart call could swap
        // the fields.
        Base::String name = Wire::ReadText(&answer);
        const DWORD type = Read<DWORD>(answer);
        drives->Add(Base::MakeSmart<CDriveInfo>(name, type));
    }
    return drives;
}

Base::SmartPtr<Platform::CVolumeInformation> CRemoteFileSystem::GetVolumeInformation_(const char16_t* DriveRoot) {
    CheckArgument(DriveRoot, u"Argument DriveRoot is NULL");
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(DriveRoot));
    Base::MemoryStream answer = Reader(Call(u"GetVolumeInformation", u"GetVolumeInformation", request.ToArray()));
    if (ReadHas(answer) == 0)
        return nullptr;
    // The wire order is label, free bytes, total bytes. Each goes into its own local first, which
    // fixes the order of the reads.
    const Base::String label = Wire::ReadText(&answer);
    const ULONGLONG freeBytes = Read<ULONGLONG>(answer);
    const ULONGLONG totalBytes = Read<ULONGLONG>(answer);
    return Base::MakeSmart<Platform::CVolumeInformation>(label.c_str(), freeBytes, totalBytes);
}

Base::String CRemoteFileSystem::ExpandEnvironmentVariables(const char16_t* Text) {
    CheckArgument(Text, u"Argument Text is NULL");
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(Text));
    Base::MemoryStream answer =
        Reader(Call(u"ExpandEnvironmentVariables", u"ExpandEnvironmentVariables", request.ToArray()));
    return Wire::ReadText(&answer);
}

// ---- Open files ----

HANDLE CRemoteFileSystem::CreateFile_(const char16_t* FileFullPath, DWORD desiredAccess, DWORD shareMode,
                                      DWORD creationDisposition, DWORD flagsAndAttributes) {
    CheckArgument(FileFullPath, u"Argument FileFullPath is NULL");
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(FileFullPath));
    Base::WritePrimitive<DWORD>(&request, desiredAccess);
    Base::WritePrimitive<DWORD>(&request, shareMode);
    Base::WritePrimitive<DWORD>(&request, creationDisposition);
    Base::WritePrimitive<DWORD>(&request, flagsAndAttributes);
    // Taken before the call, so the handle is recorded under the link that was current when the
    // request was made. Only a valid handle opened with GENERIC_WRITE is recorded: GENERIC_READ |
    // GENERIC_WRITE counts, GENERIC_READ alone does not.
    const Link link = Channel->GetLinkNumber();
    Base::MemoryStream answer = Reader(Call(u"CreateFile", u"CreateFile_", request.ToArray()));
    const HANDLE handle = Read<HANDLE>(answer);
    // The folders a batch writes in, so that each copy is judged by its own volume.
    if (handle != INVALID_HANDLE_VALUE && (desiredAccess & GENERIC_WRITE) != 0)
        volumes_.Opened(link, handle, FileFullPath);
    return handle;
}

// Decodes the raw answer itself instead of using a stream, so the data is copied once, straight
// into the caller's buffer. bytesRead comes from the answer's length, as the peer sends no
// separate count.
BOOL CRemoteFileSystem::ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* bytesRead) {
    if (buffer == nullptr && count != 0)
        Base::Throw<Base::ArgumentNullException>(u"Argument buffer is NULL");
    Base::MemoryStream request;
    Base::WritePrimitive<HANDLE>(&request, handle);
    Base::WritePrimitive<DWORD>(&request, count);
    const Bytes answer = Call(u"ReadFile", u"ReadFile_", request.ToArray());
    // The answer is the result and the bytes read; more than asked for would not fit
    // the caller's buffer and is no answer to this call.
    const unsigned length = answer->get_Length();
    // The order of the tests matters: length is unsigned, so length - 4 would wrap for an answer
    // under four bytes. With count 100, lengths 4 to 104 are accepted; 104 means 100 bytes read,
    // and 4 means none.
    if (length < 4 || length - 4 > count)
        Base::Throw<Base::IOException>(u"CRemoteFileSystem::ReadFile_ RPC failed");
    INT ok = 0;
    std::memcpy(&ok, answer->get_Data(), sizeof ok);
    // With no data the copy is skipped, since buffer may be null when count is 0 and memcpy must
    // not be given a null pointer even for zero bytes.
    if (length > 4)
        std::memcpy(buffer, answer->get_Data() + 4, length - 4);
    // Set whether or not the read succeeded, so an answer that holds only the result reports 0
    // bytes.
    if (bytesRead != nullptr)
        *bytesRead = length - 4;
    return ok;
}

BOOL CRemoteFileSystem::WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* bytesWritten) {
    // Checked here because count + 4 must neither wrap nor be allocated in vain.
    if (count > Wire::MaxReadCount)
        Base::Throw<Base::InvalidArgumentException>(u"Input Buffer is too long (> MAX_PAYLOAD_SIZE)");
    if (buffer == nullptr && count != 0)
        Base::Throw<Base::ArgumentNullException>(u"Argument buffer is NULL");
    // The handle takes the first four bytes and the data follows directly, so a count of 10 makes
    // a request of 14 bytes. The peer can tell the data's size from the request's length, which is
    // why count is not sent.
    Bytes request = new Base::ByteArray(count + 4);
    std::memcpy(request->get_Data(), &handle, 4);
    if (count != 0)
        std::memcpy(request->get_Data() + 4, buffer, count);
    Base::MemoryStream answer = Reader(Call(u"WriteFile", u"WriteFile_", request));
    const BOOL ok = Read<INT>(answer);
    // The written count is part of the answer even when the write failed, and it is read and
    // passed on in both cases.
    const DWORD written = Read<DWORD>(answer);
    if (bytesWritten != nullptr)
        *bytesWritten = written;
    return ok;
}

// The distance travels as a signed 64-bit number, so it can move backwards: -10 from FILE_END in a
// file of 100 bytes gives position 90.
BOOL CRemoteFileSystem::SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                          DWORD moveMethod) {
    Base::MemoryStream request;
    Base::WritePrimitive<HANDLE>(&request, handle);
    Base::WritePrimitive<INT64>(&request, distance.QuadPart);
    Base::WritePrimitive<DWORD>(&request, moveMethod);
    Base::MemoryStream answer = Reader(Call(u"SetFilePointer", u"SetFilePointerEx_", request.ToArray()));
    const BOOL ok = Read<INT>(answer);
    // Read even if the caller does not want the position, so an answer without it is treated as
    // broken in either case.
    const INT64 position = Read<INT64>(answer);
    if (newPosition != nullptr)
        newPosition->QuadPart = position;
    return ok;
}

BOOL CRemoteFileSystem::SetFileTime_(HANDLE handle, const FILETIME* creationTime, const FILETIME* lastAccessTime,
                                     const FILETIME* lastWriteTime) {
    Base::MemoryStream request;
    Base::WritePrimitive<HANDLE>(&request, handle);
    // All three times are sent, in the order creation, last access, last write. A null one still
    // takes up its place; leaving it out would shift the later times into the wrong field.
    for (const FILETIME* time : {creationTime, lastAccessTime, lastWriteTime})
        Base::WritePrimitive(&request, time != nullptr ? *time : FILETIME{});
    Base::MemoryStream answer = Reader(Call(u"SetFileTime", u"SetFileTime_", request.ToArray()));
    return Read<INT>(answer);
}

// Tells the peer with ClientAsksFlush that this side knows about flushing, then reads up to three
// fields: the result, what the peer does, and a volume number. What it learns is kept in volumes_
// for a later FlushWrites.
BOOL CRemoteFileSystem::CloseFile(HANDLE handle) {
    Base::MemoryStream request;
    Base::WritePrimitive<HANDLE>(&request, handle);
    Base::WritePrimitive<DWORD>(&request, Wire::ClientAsksFlush);
    // What the answer says the peer does holds for the link it came on alone.
    const Link link = Channel->GetLinkNumber();
    Base::MemoryStream answer = Reader(Call(u"CloseFile", u"CloseFile", request.ToArray()));
    const BOOL ok = Read<INT>(answer);
    // An answer that ends after the result counts as flags 0: the peer neither flushes writes nor
    // names volumes.
    const DWORD does = answer.get_Position() < answer.get_Length() ? Read<DWORD>(answer) : 0;
    const bool namesVolumes = (does & Wire::ServerNamesVolumes) != 0;
    // The volume field is there only when its flag is set. Otherwise 0 is a mere filler, and
    // namesVolumes is handed on beside it so that the two cases stay apart.
    const DWORD volume = namesVolumes ? Read<DWORD>(answer) : 0;
    // If the link changed during the call, or there was none (0), the answer cannot be tied to one
    // link and nothing is recorded. The record is made whether or not the close itself succeeded.
    if (link != 0 && Channel->GetLinkNumber() == link)
        volumes_.Closed(link, handle, (does & Wire::ServerFlushesWrites) != 0, namesVolumes, volume);
    return ok;
}

// ---- Entries ----

CRemoteFileSystem::Bytes CRemoteFileSystem::CallFileInfo(const char16_t* method, const char16_t* path,
                                                         std::source_location where) {
    // GetFileInfo and GetLinkTarget send this same request and differ only in how much of the
    // answer they read.
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(path));
    return Call(u"GetFileInfo", method, request.ToArray(), where);
}

Base::SmartPtr<CFileInfo> CRemoteFileSystem::GetFileInfo(const char16_t* FileFullPath) {
    CheckArgument(FileFullPath, u"Argument FileFullPath is NULL");
    Base::MemoryStream answer = Reader(CallFileInfo(u"GetFileInfo", FileFullPath));
    return ReadEntry(answer);
}

Base::String CRemoteFileSystem::GetLinkTarget(const char16_t* LinkFullPath) {
    // A null path gives a null string here, where the other path methods throw.
    if (LinkFullPath == nullptr)
        return Base::String::Null();
    Base::MemoryStream answer = Reader(CallFileInfo(u"GetLinkTarget", LinkFullPath));
    // The entry has to be read first even though only its attributes are used, because the target
    // lies behind it in the stream.
    const Base::SmartPtr<CFileInfo> info = ReadEntry(answer);
    // The position is tested last: a reparse point whose answer ends with the entry has no target,
    // and reading on would throw instead of giving null.
    if (info.IsNull() || (info->get_Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
        answer.get_Position() >= answer.get_Length())
        return Base::String::Null();
    return Wire::ReadText(&answer);
}

BOOL CRemoteFileSystem::DeleteFile_(const char16_t* FileFullPath) {
    CheckArgument(FileFullPath, u"Argument FileFullPath is NULL");
    return static_cast<BOOL>(CallWithPath(u"DeleteFile", u"DeleteFile_", FileFullPath));
}

CRemoteFileSystem::Bytes CRemoteFileSystem::CallRename(const char16_t* method, const char16_t* existing,
                                                       const char16_t* renamed, DWORD flags,
                                                       std::source_location where) {
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(existing));
    Base::WritePrimitive(&request, Base::String(renamed));
    // A plain rename ends after the second name, so the request has a third field only for a
    // special rename.
    if (flags != 0)
        Base::WritePrimitive<DWORD>(&request, flags);
    return Call(u"RenameFile", method, request.ToArray(), where);
}

BOOL CRemoteFileSystem::RenameFile(const char16_t* FileFullPathExisting, const char16_t* FileFullPathNew) {
    CheckArgument(FileFullPathExisting, u"Argument FileFullPathExisting is NULL");
    CheckArgument(FileFullPathNew, u"Argument FileFullPathNew is NULL");
    Base::MemoryStream answer = Reader(CallRename(u"RenameFile", FileFullPathExisting, FileFullPathNew, 0));
    const BOOL renamed = Read<INT>(answer);
    // The record follows the file to its new name only when the peer did rename it; a refused
    // rename leaves volumes_ as it was.
    if (renamed)
        volumes_.Renamed(FileFullPathExisting, FileFullPathNew);
    return renamed;
}

BOOL CRemoteFileSystem::PlaceCopyAhead(const char16_t* FromPath, const char16_t* DestPath) {
    CheckArgument(FromPath, u"Argument FileFullPathExisting is NULL");
    CheckArgument(DestPath, u"Argument FileFullPathNew is NULL");
    // The flag only tells the peer what the rename is for. The result is read as for RenameFile,
    // and any further bytes are left unread.
    Base::MemoryStream answer = Reader(CallRename(u"PlaceCopyAhead", FromPath, DestPath, Wire::RenamePlacesAhead));
    return Read<INT>(answer);
}

BOOL CRemoteFileSystem::ReplaceFile(const char16_t* FromPath, const char16_t* DestPath) {
    CheckArgument(FromPath, u"Argument FromPath is NULL");
    CheckArgument(DestPath, u"Argument DestPath is NULL");
    Base::MemoryStream answer = Reader(CallRename(u"ReplaceFile", FromPath, DestPath, Wire::RenameReplaces));
    const BOOL ok = Read<INT>(answer);
    // Only a peer that sends the flag back has understood the request, and then its result is
    // final, success or failure. An answer of just 0 falls through to the error check below, while
    // 0 followed by the flag returns FALSE at once.
    if (answer.get_Position() < answer.get_Length() && (Read<DWORD>(answer) & Wire::RenameReplaces) != 0)
        return ok;
    // The peer renamed without replacing: done when nothing stood at the name.
    if (ok)
        return TRUE;
    // Inside this class the name means the method below, so this asks the peer for its error, not
    // this PC. It must come before any other call to the peer, which could replace that error.
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
        return FALSE;
    // The qualified name picks the base class's version; an unqualified call would enter this
    // method again without end.
    return IFileSystem::ReplaceFile(FromPath, DestPath);
}

DWORD CRemoteFileSystem::GetFileAttributes_(const char16_t* FileOrDirName) {
    CheckArgument(FileOrDirName, u"Argument FileOrDirName is NULL");
    // Passed through without a cast, as the result is a set of attribute bits and not a BOOL.
    return CallWithPath(u"GetFileAttributes", u"GetFileAttributes_", FileOrDirName);
}

BOOL CRemoteFileSystem::SetFileAttributes_(const char16_t* FileFullPath, DWORD attributes) {
    CheckArgument(FileFullPath, u"Argument FileFullPath is NULL");
    Base::MemoryStream request;
    Base::WritePrimitive(&request, Base::String(FileFullPath));
    Base::WritePrimitive<DWORD>(&request, attributes);
    Base::MemoryStream answer = Reader(Call(u"SetFileAttributes", u"SetFileAttributes_", request.ToArray()));
    return Read<INT>(answer);
}

BOOL CRemoteFileSystem::FolderExists(const char16_t* DirFullPath) {
    CheckArgument(DirFullPath, u"Argument DirFullPath is NULL");
    return static_cast<BOOL>(CallWithPath(u"FolderExists", u"FolderExists", DirFullPath));
}

BOOL CRemoteFileSystem::CreateFolder(const char16_t* DirFullPath) {
    CheckArgument(DirFullPath, u"Argument DirFullPath is NULL");
    return static_cast<BOOL>(CallWithPath(u"CreateFolder", u"CreateFolder", DirFullPath));
}

BOOL CRemoteFileSystem::DeleteFolder(const char16_t* DirFullPath) {
    CheckArgument(DirFullPath, u"Argument DirFullPath is NULL");
    return static_cast<BOOL>(CallWithPath(u"DeleteFolder", u"DeleteFolder", DirFullPath));
}

// ---- Listings ----

Base::SmartPtr<IFileSystem::FileInfoList> CRemoteFileSystem::GetFiles(const char16_t* DirFullPath) {
    return CallListing(u"GetFiles", u"GetFiles", DirFullPath);
}

Base::SmartPtr<IFileSystem::FileInfoList> CRemoteFileSystem::GetSubFolders(const char16_t* DirFullPath) {
    return CallListing(u"GetSubFolders", u"GetSubFolders", DirFullPath);
}

// Uses the channel directly instead of Call because a flush has its own time limit,
// FlushTimeoutMs. volumes_ decides first whether there is anything to ask, and it is told the
// outcome under the link read at the start.
BOOL CRemoteFileSystem::FlushWrites(Unconfirmed unconfirmed) {
    const Link link = Channel->GetLinkNumber();
    switch (volumes_.WayToFlush(link)) {
    case CPeerVolumes::FlushWay::Unasked:
        // The batch is closed as a success without a round trip; null says that no volumes were
        // named.
        volumes_.FlushEnded(link, ERROR_SUCCESS, nullptr);
        return TRUE;
    case CPeerVolumes::FlushWay::LinkLost:
        // The batch's writes are judged failed, as at a flush the link's end cut short.
        volumes_.BatchLost(link);
        Base::Throw<Base::IOException>(u"CRemoteFileSystem::FlushWrites: the link ended before the flush");
    case CPeerVolumes::FlushWay::Ask:
        break;
    }
    Base::MemoryStream request;
    Base::WritePrimitive<DWORD>(&request, unconfirmed == Unconfirmed::Kept ? Wire::FlushKeepsUnconfirmed : 0);
    Bytes answer;
    if (!Channel->MakeRemoteCall(u"FlushWrites", request.ToArray(), answer, Wire::FlushTimeoutMs))
        Base::Throw<Base::IOException>(u"CRemoteFileSystem::FlushWrites RPC failed");
    Base::MemoryStream reader = Reader(answer);
    const BOOL flushed = Read<INT>(reader);
    // Each volume the peer flushed, where it names them.
    const bool named = reader.get_Position() < reader.get_Length();
    CPeerVolumes::Flushed volumes;
    if (named) {
        // A list that came with a count of 0 is still passed on as an empty list, which FlushEnded
        // can tell from the null given when the peer sent no list.
        const DWORD count = Wire::ReadCount(&reader, Wire::FlushedVolumeBytes);
        for (DWORD i = 0; i < count; ++i) {
            // The first number of the pair gets its own statement so that it is surely read before
            // the second.
            const DWORD volume = Read<DWORD>(reader);
            volumes.emplace_back(volume, Read<DWORD>(reader));
        }
    }
    DWORD error = ERROR_SUCCESS;
    if (!flushed) {
        // Asked right after the failed flush, while that is still the peer's last error.
        // GetLastError gives 0 when its own call fails, so 0 is turned into ERROR_IO_DEVICE;
        // otherwise a failed flush would be recorded as ERROR_SUCCESS.
        error = GetLastError();
        error = error != ERROR_SUCCESS ? error : ERROR_IO_DEVICE;
    }
    volumes_.FlushEnded(link, error, named ? &volumes : nullptr);
    return flushed;
}

// Answered from what is already recorded, without a call to the peer.
bool CRemoteFileSystem::TakesBackUnconfirmed() { return volumes_.NamedVolumes(); }

DWORD CRemoteFileSystem::GetFlushError(const char16_t* path) {
    // Also a local lookup. A null path is replaced by an empty one, so ErrorOf gets a valid
    // pointer.
    return path != nullptr ? volumes_.ErrorOf(path) : volumes_.ErrorOf(u"");
}

// Goes round Call because Call throws when the channel fails. ReplaceFile and FlushWrites ask for
// the code while handling a failure, and 0 lets them go on to their own fallback.
DWORD CRemoteFileSystem::GetLastError() {
    Bytes answer;
    if (!Channel->MakeRemoteCall(u"GetLastError", new Base::ByteArray(), answer, Wire::CallTimeoutMs))
        return 0;
    Base::MemoryStream reader = Reader(answer);
    return Read<DWORD>(reader);
}

} // namespace ZelvioLib
