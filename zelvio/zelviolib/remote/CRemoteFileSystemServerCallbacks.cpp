// The procedures of CRemoteFileSystemServer: each reads the request fields in order,
// runs its operation through the peer's session and writes the answer fields in order.
// A request shorter than its fields, or with a malformed string, throws from the
// reader; the dispatcher then answers with an empty reply.
#include "zelviolib/remote/CRemoteFileSystemServer.h"

#include "base/CLog.h"
#include "base/List.h"
#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "platform/LastError.h"
#include "platform/VolumeInformation.h"
#include "transportsex/CallbackParams.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/CFolderListing.h"
#include "zelviolib/local/CJudgedFolder.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/remote/CPeerFileSession.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ZelvioLib {

namespace {

using Wire = CRemoteFileSystemWire;
using Params = Transports::CCallbackParams;
using Stream = Base::SmartPtr<Base::MemoryStream>;

// A stream over the request bytes; an empty request reads as an empty stream.
Stream Request(const Params& params) {
    const Base::SmartPtr<Base::ByteArray>& input = params.inputBuffer;
    if (input->get_Length() == 0)
        return new Base::MemoryStream();
    return new Base::MemoryStream(input->get_Data(), input->get_Length());
}

template <class T>
T Read(const Stream& s) {
    T value{};
    Base::ReadPrimitive(s.get(), value);
    return value;
}

Base::String ReadPath(const Stream& s) { return Wire::ReadText(s.get()); }

template <class T>
void Answer(Params& params, T value) {
    Base::MemoryStream answer;
    Base::WritePrimitive<T>(&answer, value);
    params.SetOutput(&answer);
}

bool IsShownToThePeer(const Base::SmartPtr<CFileInfo>& info) {
    return info.IsNull() || info->get_Name().IsNull() || !CStagingNames::IsStagingName(info->get_Name().View());
}

// The most bytes the answer of a listing of `entries` names of `nameUnits` UTF-16 units
// in all takes: the has and count fields, and per entry its wire form (a string's count
// and NUL, then the fields after the name). The answer is written straight from the
// folder's entries, so it is also the most the listing holds while it is made.
constexpr std::uint64_t EntryFieldBytes = 8 + 3 * 8 + 4;  // size, three times, attributes
constexpr std::uint64_t WireEntryBytes = 4 + 2 + EntryFieldBytes;
constexpr std::uint64_t ListingHeadBytes = 8;
std::uint64_t ListingBytes(std::uint64_t entries, std::uint64_t nameUnits) {
    return ListingHeadBytes + entries * WireEntryBytes + 2 * nameUnits;
}

// The answer of a listing that failed: has 0; the reason is the peer's last error.
constexpr std::uint64_t FailedListingBytes = 4;

} // namespace

using Server = CRemoteFileSystemServer;

void Server::CGetDriveRootsCallback::Invoke(Params& params) {
    const auto roots = session->Run([](CLocalFileSystem& fs) { return fs.GetDriveRoots(); });
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, roots ? 1 : 0);
    if (roots) {
        Base::WritePrimitive<INT>(&answer, roots->get_Count());
        for (const Base::String& root : *roots)
            Base::WritePrimitive(&answer, root);
    }
    params.SetOutput(&answer);
}

void Server::CGetDrivesCallback::Invoke(Params& params) {
    const auto drives = session->Run([](CLocalFileSystem& fs) { return fs.GetDrives(); });
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, drives ? 1 : 0);
    if (drives) {
        Base::WritePrimitive<INT>(&answer, drives->get_Count());
        for (const Base::SmartPtr<CDriveInfo>& drive : *drives) {
            Base::WritePrimitive(&answer, drive->get_Name());
            Base::WritePrimitive<DWORD>(&answer, drive->get_DriveType());
        }
    }
    params.SetOutput(&answer);
}

void Server::CGetVolumeInformationCallback::Invoke(Params& params) {
    const Base::String root = ReadPath(Request(params));
    const auto volume = session->Run([&](CLocalFileSystem& fs) { return fs.GetVolumeInformation_(root); });
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, volume ? 1 : 0);
    if (volume) {
        Base::WritePrimitive(&answer, volume->get_Name());
        Base::WritePrimitive<ULONGLONG>(&answer, volume->get_FreeBytesAvailable());
        Base::WritePrimitive<ULONGLONG>(&answer, volume->get_TotalBytes());
    }
    params.SetOutput(&answer);
}

void Server::CExpandEnvironmentVariablesCallback::Invoke(Params& params) {
    const Base::String text = ReadPath(Request(params));
    Answer(params, session->Run([&](CLocalFileSystem& fs) { return fs.ExpandEnvironmentVariables(text); }));
}

void Server::CCreateFileCallback::Invoke(Params& params) {
    const Stream request = Request(params);
    const Base::String path = ReadPath(request);
    const DWORD access = Read<DWORD>(request);
    const DWORD share = Read<DWORD>(request);
    const DWORD creation = Read<DWORD>(request);
    const DWORD flags = Read<DWORD>(request);
    Answer<HANDLE>(params, session->CreateFile(path, access, share, creation, flags));
}

// The count, clipped to what the file can give now; nothing for a count that is refused.
std::optional<std::uint64_t> Server::CReadFileCallback::GetAnswerBound(Params& params) {
    const Stream request = Request(params);
    const HANDLE handle = Read<HANDLE>(request);
    const DWORD count = Read<DWORD>(request);
    if (count > Wire::MaxReadCount)
        return 0;
    if (count <= kCountedAsAsked)
        return count;
    return std::min<std::uint64_t>(count, session->GetReadableBytes(handle));
}

void Server::CReadFileCallback::Invoke(Params& params) {
    const Stream request = Request(params);
    const HANDLE handle = Read<HANDLE>(request);
    const DWORD count = Read<DWORD>(request);
    // The answer is the result followed by the bytes read, read straight into place; a
    // large read reaches no further than the file did when the call was admitted (the
    // limit admitted is already clipped to it), and allocates no more than it can give.
    Base::SmartPtr<Base::ByteArray> answer = new Base::ByteArray(4);
    BOOL ok = FALSE;
    if (count > Wire::MaxReadCount)
        ok = session->Refuse(ERROR_INVALID_PARAMETER);
    else if (session->Holds(handle)) {
        const std::uint64_t limit =
            params.answerBounded ? params.answerLimit : session->GetReadableBytes(handle);
        const DWORD wanted = static_cast<DWORD>(std::min<std::uint64_t>(count, limit));
        answer->Allocate(wanted + 4);
        DWORD read = 0;
        ok = session->Run([&](CLocalFileSystem& fs) { return fs.ReadFile_(handle, answer->get_Data() + 4, wanted, &read); });
        answer->Resize(read + 4);
    }
    const INT result = ok;
    std::memcpy(answer->get_Data(), &result, sizeof result);
    params.outputBuffer = answer;
}

void Server::CWriteFileCallback::Invoke(Params& params) {
    const Base::SmartPtr<Base::ByteArray>& input = params.inputBuffer;
    if (input->get_Length() < 4) {
        params.outputBuffer = new Base::ByteArray();
        return;
    }
    HANDLE handle = 0;
    std::memcpy(&handle, input->get_Data(), sizeof handle);
    DWORD written = 0;
    BOOL ok = FALSE;
    if (session->Holds(handle))
        ok = session->Run([&](CLocalFileSystem& fs) {
            return fs.WriteFile_(handle, input->get_Data() + 4, input->get_Length() - 4, &written);
        });
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, ok);
    Base::WritePrimitive<DWORD>(&answer, written);
    params.SetOutput(&answer);
}

void Server::CSetFilePointerCallback::Invoke(Params& params) {
    const Stream request = Request(params);
    const HANDLE handle = Read<HANDLE>(request);
    LARGE_INTEGER distance{};
    distance.QuadPart = Read<INT64>(request);
    const DWORD method = Read<DWORD>(request);
    LARGE_INTEGER position{};
    BOOL ok = FALSE;
    if (session->Holds(handle))
        ok = session->Run([&](CLocalFileSystem& fs) { return fs.SetFilePointerEx_(handle, distance, &position, method); });
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, ok);
    Base::WritePrimitive<INT64>(&answer, ok ? position.QuadPart : 0);
    params.SetOutput(&answer);
}

void Server::CSetFileTimeCallback::Invoke(Params& params) {
    const Stream request = Request(params);
    const HANDLE handle = Read<HANDLE>(request);
    FILETIME times[3] = {Read<FILETIME>(request), Read<FILETIME>(request), Read<FILETIME>(request)};
    // A time of zero stands for "unchanged".
    const FILETIME* given[3] = {};
    for (int i = 0; i < 3; ++i)
        given[i] = times[i].dwLowDateTime == 0 && times[i].dwHighDateTime == 0 ? nullptr : &times[i];
    BOOL ok = FALSE;
    if (session->Holds(handle))
        ok = session->Run([&](CLocalFileSystem& fs) { return fs.SetFileTime_(handle, given[0], given[1], given[2]); });
    Answer<INT>(params, ok);
}

void Server::CCloseFileCallback::Invoke(Params& params) {
    const Stream request = Request(params);
    const HANDLE handle = Read<HANDLE>(request);
    // A client of an earlier version sends the handle alone.
    const DWORD said = request->get_Position() < request->get_Length() ? Read<DWORD>(request) : 0;
    const auto flushing = (said & Wire::ClientAsksFlush) != 0 ? CPeerFileSession::Flushing::Asked
                                                               : CPeerFileSession::Flushing::NotAsked;
    std::uint32_t volume = 0;
    const BOOL closed = session->CloseFile(handle, flushing, volume);
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, closed);
    Base::WritePrimitive<DWORD>(&answer, Wire::ServerFlushesWrites | Wire::ServerNamesVolumes);
    Base::WritePrimitive<DWORD>(&answer, volume);
    params.SetOutput(&answer);
}

void Server::CGetFileInfoCallback::Invoke(Params& params) {
    const Base::String path = ReadPath(Request(params));
    // A symbolic link's entry is followed by its target, which the peer's log shows
    // for a link it does not carry (CRemoteFileSystemWire.h).
    Base::String target = Base::String::Null();
    const auto info = session->Run([&](CLocalFileSystem& fs) {
        auto found = fs.GetFileInfo(path);
        if (found && (found->get_Attributes() & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            target = fs.GetLinkTarget(path);
        return found;
    });
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, info ? 1 : 0);
    if (info) {
        WriteFileInfo(&answer, info);
        if (!target.IsNull())
            Base::WritePrimitive(&answer, target);
    }
    params.SetOutput(&answer);
}

void Server::CDeleteFileCallback::Invoke(Params& params) {
    const Base::String path = ReadPath(Request(params));
    Answer<INT>(params, session->DeleteFile(path));
}

void Server::CRenameFileCallback::Invoke(Params& params) {
    const Stream request = Request(params);
    const Base::String existing = ReadPath(request);
    const Base::String renamed = ReadPath(request);
    // A client of an earlier version sends the paths alone and gets the result alone.
    if (request->get_BytesLeft() == 0) {
        Answer<INT>(params, session->RenameFile(existing, renamed));
        return;
    }
    DWORD flags = Read<DWORD>(request) & Wire::RenameKnownFlags;
    if ((flags & Wire::RenameReplaces) != 0)
        flags = Wire::RenameReplaces;
    const BOOL ok = (flags & Wire::RenameReplaces) != 0      ? session->ReplaceFile(existing, renamed)
                    : (flags & Wire::RenamePlacesAhead) != 0 ? session->PlaceCopyAhead(existing, renamed)
                                                             : session->RenameFile(existing, renamed);
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, ok);
    Base::WritePrimitive<DWORD>(&answer, flags);
    params.SetOutput(&answer);
}

void Server::CGetFileAttributesCallback::Invoke(Params& params) {
    const Base::String path = ReadPath(Request(params));
    Answer<DWORD>(params, session->Run([&](CLocalFileSystem& fs) { return fs.GetFileAttributes_(path); }));
}

void Server::CSetFileAttributesCallback::Invoke(Params& params) {
    const Stream request = Request(params);
    const Base::String path = ReadPath(request);
    const DWORD attributes = Read<DWORD>(request);
    Answer<INT>(params, session->Run([&](CLocalFileSystem& fs) { return fs.SetFileAttributes_(path, attributes); }));
}

void Server::CFolderExistsCallback::Invoke(Params& params) {
    const Base::String path = ReadPath(Request(params));
    Answer<INT>(params, session->Run([&](CLocalFileSystem& fs) { return fs.FolderExists(path); }));
}

void Server::CCreateFolderCallback::Invoke(Params& params) {
    const Base::String path = ReadPath(Request(params));
    Answer<INT>(params, session->Run([&](CLocalFileSystem& fs) { return fs.CreateFolder(path); }));
}

void Server::CDeleteFolderCallback::Invoke(Params& params) {
    const Base::String path = ReadPath(Request(params));
    Answer<INT>(params, session->Run([&](CLocalFileSystem& fs) { return fs.DeleteFolder(path); }));
}

namespace {

// What a listing's bound found: the folder opened and counted, and the most bytes its
// answer takes; or the error that fails the listing (the folder could not be opened or
// read, or its answer would not fit one frame). The listing answers what was judged
// here: it never looks the path up again.
class JudgedListing : public Base::Object {
public:
    JudgedListing(Base::SmartPtr<CFolderListing> listing, std::uint64_t bytes) : listing(std::move(listing)), bytes(bytes) {}
    explicit JudgedListing(DWORD error) : error(error) {}
    const Base::SmartPtr<CFolderListing> listing;
    const std::uint64_t bytes = FailedListingBytes;
    const DWORD error = 0;
};

// The answer of a listing: has, its count and entries, written into an array of the
// judged size as the folder is read (no list of entries is kept, no stream doubles its
// storage). The program's own temporary entries (a copy a lost peer was writing, say)
// are not the user's files: the peer never sees them. The listing gives no more entries
// and name bytes than were counted, and a name of n bytes has at most n UTF-16 units,
// so the answer stays within what was judged; a read of the folder that fails half way
// fails the listing.
void AnswerListing(Params& params, CPeerFileSession& session, const JudgedListing& judged) {
    Base::SmartPtr<Base::ByteArray> answer = new Base::ByteArray(static_cast<unsigned>(judged.bytes));
    std::uint8_t* out = answer->get_Data();
    std::uint64_t at = ListingHeadBytes;
    INT shown = 0;
    Base::MemoryStream entry;
    const BOOL listed = session.Run([&](CLocalFileSystem& fs) {
        return fs.List(*judged.listing, [&](const Base::SmartPtr<CFileInfo>& info) {
            if (!IsShownToThePeer(info))
                return;
            entry.Seek(0, Base::SeekOrigin::Begin);
            WriteFileInfo(&entry, info);
            const auto length = static_cast<std::uint64_t>(entry.get_Position());
            if (at + length > judged.bytes)
                Base::Throw<Base::InvalidOperationException>(u"A listing entry is larger than counted");
            std::memcpy(out + at, entry.GetBuffer(), length);
            at += length;
            ++shown;
        });
    });
    if (!listed) {
        Answer<INT>(params, 0);
        return;
    }
    const INT head[2] = {1, shown};
    std::memcpy(out, head, sizeof head);
    answer->Resize(static_cast<unsigned>(at));
    params.outputBuffer = answer;
}

} // namespace

// Judged from the folder's names as they are now, through the descriptor the listing
// then reads (kept in params.prepared with the figure). A folder that cannot be opened
// or read, and one whose answer would not fit one frame, is refused here, before
// anything is listed: its answer is has 0, with the reason as the peer's last error.
std::optional<std::uint64_t> Server::CListingCallback::GetAnswerBound(Params& params) {
    params.prepared = nullptr;
    const Base::String path = ReadPath(Request(params));
    DWORD error = 0;
    const Base::SmartPtr<CFolderListing> listing = session->Run([&](CLocalFileSystem& fs) {
        Base::SmartPtr<CFolderListing> opened = fs.OpenListing(path.c_str(), folders);
        if (!opened)
            error = fs.GetLastError() != 0 ? fs.GetLastError() : ERROR_PATH_NOT_FOUND;
        return opened;
    });
    std::uint64_t entries = 0;
    std::uint64_t nameBytes = 0;
    if (listing)
        if (const int readError = listing->Count(entries, nameBytes))
            error = CJudgedFolder::Error(readError);
    // A name of n bytes has at most n UTF-16 units.
    const std::uint64_t bytes = ListingBytes(entries, nameBytes);
    if (listing && error == 0 && bytes > Wire::MaxReadCount) {
        Base::CLog::Instance().Write(1, u"A listing of %s (%I64u entries) is too large to answer", path,
                                     static_cast<unsigned long long>(entries));
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error != 0) {
        params.prepared = Base::MakeSmart<JudgedListing>(error);
        return FailedListingBytes;
    }
    params.prepared = Base::MakeSmart<JudgedListing>(listing, bytes);
    // The count's record of the entries it found lives until the answer is made.
    return bytes + entries * CFolderListing::kCountedEntryBytes;
}

// A call that came without its bound judged (a channel that runs procedures directly)
// is judged here first, the same way.
void Server::CListingCallback::Invoke(Params& params) {
    if (!params.prepared)
        GetAnswerBound(params);
    const Base::SmartPtr<Base::Object> prepared = std::exchange(params.prepared, nullptr);
    const auto* judged = dynamic_cast<const JudgedListing*>(prepared.get());
    if (judged == nullptr)
        Base::Throw<Base::InvalidOperationException>(u"A listing was not judged");
    if (judged->error != 0) {
        session->Refuse(judged->error);
        Answer<INT>(params, 0);
        return;
    }
    AnswerListing(params, *session, *judged);
}

void Server::CFlushWritesCallback::Invoke(Params& params) {
    // A client of an earlier version sends nothing.
    const Stream request = Request(params);
    const DWORD asked = request->get_Position() < request->get_Length() ? Read<DWORD>(request) : 0;
    const auto unconfirmed = (asked & Wire::FlushKeepsUnconfirmed) != 0 ? IFileSystem::Unconfirmed::Kept
                                                                        : IFileSystem::Unconfirmed::TakenBack;
    std::vector<CUnflushedVolumes::Flushed> outcome;
    const BOOL flushed = session->FlushWrites(unconfirmed, outcome);
    Base::MemoryStream answer;
    Base::WritePrimitive<INT>(&answer, flushed);
    Base::WritePrimitive<DWORD>(&answer, static_cast<DWORD>(outcome.size()));
    for (const CUnflushedVolumes::Flushed& volume : outcome) {
        Base::WritePrimitive<DWORD>(&answer, volume.number);
        Base::WritePrimitive<DWORD>(&answer, volume.error != 0 ? Platform::Win32ErrorFromErrno(volume.error)
                                                               : DWORD(ERROR_SUCCESS));
    }
    params.SetOutput(&answer);
}

void Server::CGetLastErrorCallback::Invoke(Params& params) {
    // The request carries nothing and is not read.
    Answer<DWORD>(params, session->get_LastError());
}

} // namespace ZelvioLib
