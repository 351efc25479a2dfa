#pragma once
// The byte form shared by the remote file-system client and its server. Values are
// little-endian without tags or padding (base/Primitive.h); a string is its 32-bit byte
// count (0 for null, 2 for empty) and UTF-16LE text with its NUL; a handle is the
// serving PC's 32-bit id; "has" is an Int32 (1 when an object or a list follows); a
// file entry is String name, UInt64 size, FILETIME last write, last access and
// creation (low word first), UInt32 attributes.
//
// The answer to "GetFileInfo" for a symbolic link (attribute 0x400) goes on after the
// entry with the link's target as a String, as it is written in the link, when the
// server could read it. Bytes after the last field of an answer are ignored, so a
// client that does not look for the target reads the answer as before, and a server
// that does not send it leaves the client without a target.
//
// "RenameFile" may carry a UInt32 of rename flags after its two paths. A server that
// finds it answers the Int32 result and then the flags it acted on; a request without
// it gets the result alone, as from a server of an earlier version, which reads the
// two paths, ignores what follows them and renames without replacing. A client that
// asked to replace and got the result alone knows the server did not replace. A rename
// that puts a copy in place ahead of its turn says so (IFileSystem::PlaceCopyAhead);
// nothing else travels for it, and a server that does not know the flag renames as ever.
//
// The answer to "CloseFile" goes on after its Int32 result with a UInt32 of what the
// server does beyond the calls every version answers (ServerFlushesWrites: it answers
// "FlushWrites"; ServerNamesVolumes: a UInt32 follows, the number of the volume the
// closed file was written on, 0 for none). A server of an earlier version answers the
// result alone and drops a call it does not know unanswered, so a client asks
// "FlushWrites" only of a server that said it answers it, on the same link: what a peer
// can do is learnt anew on each link. The request may go on after its handle with a
// UInt32 of what the client does (ClientAsksFlush: it asks "FlushWrites" at the end of
// each batch); a server of an earlier version ignores it. A server puts what a client
// that never said so wrote on a volume on the device at its last close there, and lets
// the volume go.
//
// The request of "FlushWrites" may carry a UInt32 of what the client asks
// (FlushKeepsUnconfirmed); without it the server takes back, from their names, the copies
// it put in place for this client that a volume did not take, while they are still its
// copies (a server of an earlier version reads nothing and takes nothing back: the client
// takes back what it must).
//
// The answer to "FlushWrites" goes on after its Int32 result with a UInt32 count and,
// for each volume flushed, its number (as "CloseFile" gave it) and the Win32 error with
// which it did not take the batch's writes (0 when it took them): a failing stick fails
// only the copies on it. A server of an earlier version answers the result alone: then
// every copy of the batch takes that result.
#include "base/SmartPtr.h"
#include "base/Stream.h"
#include "base/String.h"
#include "base/WinTypes.h"
#include "transportsex/TransportTypes.h"

namespace ZelvioLib {

class CFileInfo;

// A null s throws ArgumentNullException "Argument s is NULL"; otherwise writes the
// entry's wire form.
void WriteFileInfo(Base::Stream* s, Base::SmartPtr<CFileInfo> info);
// Reads one entry. A short stream throws IOException "ReadPrimitive failed"; a null
// name throws ArgumentNullException "Argument name is NULL"; a name that is not a single
// entry name (see IsSingleName) throws IOException "Invalid entry name".
Base::SmartPtr<CFileInfo> ReadFileInfo(Base::Stream* s);

// Limits and checked readers for what arrives from the peer.
class CRemoteFileSystemWire {
public:
    // Every call waits this long for its answer.
    static constexpr DWORD CallTimeoutMs = 60000;
    // Except "FlushWrites", which waits for a batch's writes to reach a device that may
    // be a slow stick: this long.
    static constexpr DWORD FlushTimeoutMs = 30 * 60000;
    // An answer carries at most as much as a call may: "ReadFile" answers with 4 bytes
    // and the data, so no read asks for more than this.
    static constexpr DWORD MaxReadCount = Transports::MAX_PAYLOAD_SIZE - 4;
    // Fewest bytes one list item takes on the wire.
    static constexpr unsigned MinStringBytes = 4;
    static constexpr unsigned MinDriveBytes = 8;
    static constexpr unsigned MinFileInfoBytes = 40;
    // The rename flags: put the file in place of the one at the new name, which goes
    // to the Trash (IFileSystem::ReplaceFile); or put a copy in place ahead of its turn
    // (IFileSystem::PlaceCopyAhead; not with RenameReplaces, which is then acted on
    // alone). Other bits are not acted on.
    static constexpr DWORD RenameReplaces = 1;
    static constexpr DWORD RenamePlacesAhead = 2;
    static constexpr DWORD RenameKnownFlags = RenameReplaces | RenamePlacesAhead;
    // What a server says it does, after its answer to "CloseFile".
    static constexpr DWORD ServerFlushesWrites = 1;
    static constexpr DWORD ServerNamesVolumes = 2;
    // What a client says it does, after the handle of "CloseFile".
    static constexpr DWORD ClientAsksFlush = 1;
    // What a client asks of a flush, in its request: the copies a volume did not take stay
    // at their names (else the server takes them back, as far as they are its copies).
    static constexpr DWORD FlushKeepsUnconfirmed = 1;
    // Fewest bytes one volume of a "FlushWrites" answer takes.
    static constexpr unsigned FlushedVolumeBytes = 8;

    // A string that must be exactly what its count says: UTF-16 text, one NUL at its
    // end and none inside (an inner NUL would silently name something shorter). A short
    // stream or a malformed text throws IOException "ReadPrimitive failed".
    static Base::String ReadText(Base::Stream* s);
    // A list count that the bytes still in the stream can hold, items taking at least
    // itemBytes each; otherwise IOException "ReadPrimitive failed", before anything
    // is allocated for the items.
    static DWORD ReadCount(Base::Stream* s, unsigned itemBytes);
    // False for a null text, "", ".", "..", and a text with '/' or NUL: what a listing
    // may never name.
    static bool IsSingleName(const Base::String& name);
};

} // namespace ZelvioLib
