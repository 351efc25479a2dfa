#include "platform/LastError.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace Platform {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

struct ErrnoMapping {
    int errnoValue;
    DWORD code;
    // The code a file call's errno gives where it differs (0: the same).
    DWORD fileCode = 0;
};

// Where Linux has one errno for what Windows tells apart, the code is the one the
// common case yields; the path-aware overload, for file calls, refines ENOENT and
// EEXIST and takes fileCode where a row has one.
constexpr ErrnoMapping errnoTable[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {EIO, ERROR_IO_DEVICE},
    {ENXIO, ERROR_DEVICE_NOT_CONNECTED},
    {ENODEV, ERROR_DEVICE_NOT_CONNECTED},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EFAULT, ERROR_INVALID_ADDRESS},
    {EBUSY, ERROR_BUSY},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {ENOSPC, ERROR_DISK_FULL},
    {EROFS, ERROR_WRITE_PROTECT},
    {EMLINK, ERROR_TOO_MANY_LINKS},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ERANGE, ERROR_INSUFFICIENT_BUFFER},
    {EDEADLK, ERROR_POSSIBLE_DEADLOCK},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EILSEQ, ERROR_NO_UNICODE_TRANSLATION},
    {EDQUOT, ERROR_DISK_QUOTA_EXCEEDED},
    {ECANCELED, ERROR_OPERATION_ABORTED},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEWOULDBLOCK},
    {ENOTSOCK, WSAENOTSOCK},
    {EMSGSIZE, WSAEMSGSIZE},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    // On a file, a call that waited for a volume's driver when it went away.
    {ECONNABORTED, WSAECONNABORTED, ERROR_DEVICE_NOT_CONNECTED},
    {ECONNRESET, WSAECONNRESET},
    {EISCONN, WSAEISCONN},
    // A socket that is not connected; on a file, a volume whose driver went away (a
    // FUSE file system whose process ended: a USB disk pulled out).
    {ENOTCONN, WSAENOTCONN, ERROR_DEVICE_NOT_CONNECTED},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {kErrnoTrashRefused, ERROR_TRASH_REFUSED},
};

struct ErrorText {
    DWORD code;
    const char16_t* text;
};

// What Linux says (the C library's English message of the errno each code is made
// from, the common one where several give the code); the few codes no errno gives
// keep a plain sentence of their own.
constexpr ErrorText textTable[] = {
    {ERROR_SUCCESS, u"Success"},
    {ERROR_INVALID_FUNCTION, u"Inappropriate ioctl for device"},
    {ERROR_FILE_NOT_FOUND, u"No such file or directory"},
    {ERROR_PATH_NOT_FOUND, u"No such file or directory"},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many open files"},
    {ERROR_ACCESS_DENIED, u"Permission denied"},
    {ERROR_INVALID_HANDLE, u"Bad file descriptor"},
    {ERROR_NOT_ENOUGH_MEMORY, u"Cannot allocate memory"},
    {ERROR_NOT_SAME_DEVICE, u"Invalid cross-device link"},
    {ERROR_NO_MORE_FILES, u"No more files"},
    {ERROR_WRITE_PROTECT, u"Read-only file system"},
    {ERROR_NOT_READY, u"Device not ready"},
    {ERROR_GEN_FAILURE, u"Unknown error"},
    {ERROR_SHARING_VIOLATION, u"Text file busy"},
    {ERROR_LOCK_VIOLATION, u"Part of the file is locked by another process"},
    {ERROR_HANDLE_EOF, u"End of file"},
    {ERROR_NOT_SUPPORTED, u"Operation not supported"},
    {ERROR_FILE_EXISTS, u"File exists"},
    {ERROR_INVALID_PARAMETER, u"Invalid argument"},
    {ERROR_BROKEN_PIPE, u"Broken pipe"},
    {ERROR_DISK_FULL, u"No space left on device"},
    {ERROR_INSUFFICIENT_BUFFER, u"Numerical result out of range"},
    {ERROR_INVALID_NAME, u"Invalid file name"},
    {ERROR_DIR_NOT_EMPTY, u"Directory not empty"},
    {ERROR_BUSY, u"Device or resource busy"},
    {ERROR_ALREADY_EXISTS, u"File exists"},
    {ERROR_FILENAME_EXCED_RANGE, u"File name too long"},
    {ERROR_FILE_TOO_LARGE, u"File too large"},
    {ERROR_DIRECTORY, u"Not a directory"},
    {ERROR_INVALID_ADDRESS, u"Bad address"},
    {ERROR_OPERATION_ABORTED, u"Operation canceled"},
    {ERROR_NO_UNICODE_TRANSLATION, u"Invalid or incomplete multibyte or wide character"},
    {ERROR_IO_DEVICE, u"Input/output error"},
    {ERROR_POSSIBLE_DEADLOCK, u"Resource deadlock avoided"},
    {ERROR_TOO_MANY_LINKS, u"Too many links"},
    {ERROR_DEVICE_NOT_CONNECTED, u"No such device"},
    {ERROR_NOT_FOUND, u"Not found"},
    {ERROR_CANCELLED, u"Canceled by the user"},
    {ERROR_DISK_QUOTA_EXCEEDED, u"Disk quota exceeded"},
    {ERROR_INTERNAL_ERROR, u"Internal error"},
    {ERROR_TIMEOUT, u"Timer expired"},
    {ERROR_CANT_RESOLVE_FILENAME, u"Too many levels of symbolic links"},
    {ERROR_TRASH_REFUSED, u"The Trash cannot take it: no Trash of yours can be reached from its folder"},
    {WSAEWOULDBLOCK, u"Resource temporarily unavailable"},
    {WSAENOTSOCK, u"Socket operation on non-socket"},
    {WSAEMSGSIZE, u"Message too long"},
    {WSAEADDRINUSE, u"Address already in use"},
    {WSAEADDRNOTAVAIL, u"Cannot assign requested address"},
    {WSAENETDOWN, u"Network is down"},
    {WSAENETUNREACH, u"Network is unreachable"},
    {WSAECONNABORTED, u"Software caused connection abort"},
    {WSAECONNRESET, u"Connection reset by peer"},
    {WSAEISCONN, u"Transport endpoint is already connected"},
    {WSAENOTCONN, u"Transport endpoint is not connected"},
    {WSAESHUTDOWN, u"Cannot send after transport endpoint shutdown"},
    {WSAETIMEDOUT, u"Connection timed out"},
    {WSAECONNREFUSED, u"Connection refused"},
    {WSAEHOSTUNREACH, u"No route to host"},
};

// The folder that should hold `path`: everything before its last '/' ("/" for a
// top-level name); empty when the path has no folder part.
std::string ParentFolder(const std::string& path) {
    std::string::size_type end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    const std::string::size_type slash = path.rfind('/', end - 1);
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const ErrnoMapping* FindMapping(int errnoValue) {
    for (const ErrnoMapping& m : errnoTable)
        if (m.errnoValue == errnoValue)
            return &m;
    return nullptr;
}

} // namespace

void SetLastError(DWORD code) { lastError = code; }

DWORD GetLastError() { return lastError; }

DWORD Win32ErrorFromErrno(int errnoValue) {
    const ErrnoMapping* found = FindMapping(errnoValue);
    return found != nullptr ? found->code : ERROR_GEN_FAILURE;
}

DWORD Win32ErrorFromErrno(int errnoValue, const Base::String& path, bool creatingFile) {
    if (errnoValue == EEXIST)
        return creatingFile ? ERROR_FILE_EXISTS : ERROR_ALREADY_EXISTS;
    if (errnoValue == ENOENT && !path.IsNullOrEmpty()) {
        const std::string parent = ParentFolder(path.ToUtf8());
        if (!parent.empty() && !FolderExists(parent))
            return ERROR_PATH_NOT_FOUND;
    }
    const ErrnoMapping* found = FindMapping(errnoValue);
    if (found != nullptr && found->fileCode != 0)
        return found->fileCode;
    return Win32ErrorFromErrno(errnoValue);
}

DWORD SetLastErrorFromErrno(int errnoValue) {
    const DWORD code = Win32ErrorFromErrno(errnoValue);
    SetLastError(code);
    return code;
}

DWORD SetLastErrorFromErrno(int errnoValue, const Base::String& path, bool creatingFile) {
    const DWORD code = Win32ErrorFromErrno(errnoValue, path, creatingFile);
    SetLastError(code);
    return code;
}

Base::String GetWin32ErrorText(DWORD code) {
    for (const ErrorText& t : textTable)
        if (t.code == code)
            return Base::String(t.text);
    return Base::String::Null();
}

Base::String DescribeWin32Error(DWORD code) {
    const Base::String text = GetWin32ErrorText(code);
    return text.IsNullOrEmpty() ? Base::String::Format(u"error %u", static_cast<unsigned>(code)) : text;
}

Base::String DescribeErrno(int errnoValue) { return DescribeWin32Error(Win32ErrorFromErrno(errnoValue)); }

} // namespace Platform
