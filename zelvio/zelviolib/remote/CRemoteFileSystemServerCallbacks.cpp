// The procedures of CRemoteFileSystemServer: each reads the request fields in order,
// runs its operation through the peer's session and writes the answer fields in order.
// A request shorter than its fields, or with a malformed string, throws from the
// reader; the dispatcher then answers with an empty reply.
#include "zelviolib/remote/CRemoteFileSystemServer.h"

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
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/local/CLocalPath.h"
#include "zelviolib/remote/CPeerFileSession.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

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

// What a listing of `entries` names of `nameUnits` UTF-16 units in all may hold while
// its answer is made: the list (an entry object and its name each) and the answer (the
// has and count fields; per entry its wire form: a string's count and NUL, and the
// fields after the name).
constexpr std::uint64_t ListEntryBytes = 256;
constexpr std::uint64_t EntryFieldBytes = 8 + 3 * 8 + 4;  // size, three times, attributes
constexpr std::uint64_t WireEntryBytes = 4 + 2 + EntryFieldBytes;
std::uint64_t ListingCost(std::uint64_t entries, std::uint64_t nameUnits) {
    return 8 + entries * (ListEntryBytes + WireEntryBytes) + 4 * nameUnits;
}

std::uint64_t WireBytes(const CFileInfo& info) {
    const Base::String& name = info.get_Name();
    return (name.IsNull() ? 4 : 4 + 2 * (static_cast<std::uint64_t>(name.get_Length()) + 1)) + EntryFieldBytes;
}

// The answer of a listing: has, and when the list came, its count and entries, written
// into an array of exactly their size (no stream doubling its storage, nothing in the
// array that was not written). The program's own temporary entries (a copy a lost peer
// was writing, say) are not the user's files: the peer never sees them. An answer that
// would exceed the admitted limit is not made (params.answerOverBound).
void AnswerListing(Params& params, const Base::SmartPtr<IFileSystem::FileInfoList>& list) {
    if (!list) {
        Answer<INT>(params, 0);
        return;
    }
    std::uint64_t shown = 0;
    std::uint64_t nameUnits = 0;
    std::uint64_t size = 8;
    for (const Base::SmartPtr<CFileInfo>& info : *list)
        if (IsShownToThePeer(info)) {
            ++shown;
            nameUnits += info->get_Name().IsNull() ? 0 : info->get_Name().get_Length();
            size += WireBytes(*info);
        }
    if (ListingCost(shown, nameUnits) > params.answerLimit || size > Wire::MaxReadCount) {
        params.answerOverBound = ListingCost(shown, nameUnits) > params.answerLimit;
        params.outputBuffer = new Base::ByteArray();
        return;
    }
    Base::SmartPtr<Base::ByteArray> answer = new Base::ByteArray(static_cast<unsigned>(size));
    std::uint8_t* out = answer->get_Data();
    const INT head[2] = {1, static_cast<INT>(shown)};
    std::memcpy(out, head, sizeof head);
    std::uint64_t at = sizeof head;
    Base::MemoryStream entry;
    for (const Base::SmartPtr<CFileInfo>& info : *list) {
        if (!IsShownToThePeer(info))
            continue;
        entry.Seek(0, Base::SeekOrigin::Begin);
        WriteFileInfo(&entry, info);
        const auto length = static_cast<std::uint64_t>(entry.get_Position());
        if (at + length > size)
            Base::Throw<Base::InvalidOperationException>(u"A listing entry is larger than counted");
        std::memcpy(out + at, entry.GetBuffer(), length);
        at += length;
    }
    if (at != size)
        Base::Throw<Base::InvalidOperationException>(u"A listing is smaller than counted");
    params.outputBuffer = answer;
}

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
    const HANDLE handle = Read<HANDLE>(Request(params));
    Answer<INT>(params, session->CloseFile(handle));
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
    const DWORD flags = Read<DWORD>(request) & Wire::RenameKnownFlags;
    const BOOL ok = (flags & Wire::RenameReplaces) != 0 ? session->ReplaceFile(existing, renamed)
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

// What a listing's bound met when the folder could not be opened: the listing answers
// this failure rather than looking the path up once more.
class ListingFailure : public Base::Object {
public:
    explicit ListingFailure(DWORD error) : error(error) {}
    const DWORD error;
};

} // namespace

// Judged from the folder's names as they are now, through the descriptor the listing
// then reads (kept in params.prepared); a folder that cannot be listed is judged as
// empty, and the listing answers that failure (kept in params.prepared too).
std::optional<std::uint64_t> Server::CListingCallback::GetAnswerBound(Params& params) {
    params.prepared = nullptr;
    const Base::String path = ReadPath(Request(params));
    DWORD error = 0;
    const Base::SmartPtr<CFolderListing> listing = session->Run([&](CLocalFileSystem& fs) {
        Base::SmartPtr<CFolderListing> opened = fs.OpenListing(path.c_str(), folders);
        if (!opened)
            error = fs.GetLastError();
        return opened;
    });
    std::uint64_t entries = 0;
    std::uint64_t nameBytes = 0;
    if (listing) {
        listing->Count(entries, nameBytes);
        params.prepared = listing;
    } else {
        params.prepared = new ListingFailure(error);
    }
    // A name of n bytes has at most n UTF-16 units.
    return ListingCost(entries, nameBytes);
}

void Server::CListingCallback::Invoke(Params& params) {
    const Base::SmartPtr<Base::Object> prepared = std::exchange(params.prepared, nullptr);
    if (const auto* failure = dynamic_cast<const ListingFailure*>(prepared.get())) {
        session->Refuse(failure->error);
        AnswerListing(params, nullptr);
        return;
    }
    if (auto* listing = dynamic_cast<CFolderListing*>(prepared.get())) {
        AnswerListing(params, session->Run([&](CLocalFileSystem& fs) { return fs.List(*listing); }));
        return;
    }
    // No bound was judged (a channel that does not bound answers): the listing opens
    // the folder itself.
    const Base::String path = ReadPath(Request(params));
    AnswerListing(params, session->Run([&](CLocalFileSystem& fs) { return folders ? fs.GetSubFolders(path) : fs.GetFiles(path); }));
}

void Server::CGetLastErrorCallback::Invoke(Params& params) {
    // The request carries nothing and is not read.
    Answer<DWORD>(params, session->get_LastError());
}

} // namespace ZelvioLib
