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
};

// Where Linux has one errno for what Windows tells apart, the code is the one the
// common case yields; the path-aware overload refines ENOENT and EEXIST.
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
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

struct ErrorText {
    DWORD code;
    const char16_t* text;
};

constexpr ErrorText textTable[] = {
    {ERROR_SUCCESS, u"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, u"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, u"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, u"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, u"Access is denied."},
    {ERROR_INVALID_HANDLE, u"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"Not enough memory resources are available to process this command."},
    {ERROR_NOT_SAME_DEVICE, u"The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, u"There are no more files."},
    {ERROR_WRITE_PROTECT, u"The media is write protected."},
    {ERROR_NOT_READY, u"The device is not ready."},
    {ERROR_GEN_FAILURE, u"A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, u"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     u"The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, u"Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, u"The request is not supported."},
    {ERROR_FILE_EXISTS, u"The file exists."},
    {ERROR_INVALID_PARAMETER, u"The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, u"The pipe has been ended."},
    {ERROR_DISK_FULL, u"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, u"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, u"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_DIR_NOT_EMPTY, u"The directory is not empty."},
    {ERROR_BUSY, u"The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, u"Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, u"The filename or extension is too long."},
    {ERROR_FILE_TOO_LARGE, u"The file size exceeds the limit allowed and cannot be saved."},
    {ERROR_DIRECTORY, u"The directory name is invalid."},
    {ERROR_INVALID_ADDRESS, u"Attempt to access invalid address."},
    {ERROR_OPERATION_ABORTED,
     u"The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_NO_UNICODE_TRANSLATION, u"No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_IO_DEVICE, u"The request could not be performed because of an I/O device error."},
    {ERROR_POSSIBLE_DEADLOCK, u"A potential deadlock condition has been detected."},
    {ERROR_TOO_MANY_LINKS, u"An attempt was made to create more links on a file than the file system supports."},
    {ERROR_DEVICE_NOT_CONNECTED, u"The device is not connected."},
    {ERROR_NOT_FOUND, u"Element not found."},
    {ERROR_CANCELLED, u"The operation was canceled by the user."},
    {ERROR_DISK_QUOTA_EXCEEDED, u"The requested file operation failed because the storage quota was exceeded."},
    {ERROR_INTERNAL_ERROR, u"An internal error occurred."},
    {ERROR_TIMEOUT, u"This operation returned because the timeout period expired."},
    {ERROR_CANT_RESOLVE_FILENAME, u"The name of the file cannot be resolved by the system."},
    {WSAEWOULDBLOCK, u"A non-blocking socket operation could not be completed immediately."},
    {WSAENOTSOCK, u"An operation was attempted on something that is not a socket."},
    {WSAEMSGSIZE,
     u"A message sent on a datagram socket was larger than the internal message buffer or some other network "
     u"limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {WSAEADDRINUSE, u"Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {WSAEADDRNOTAVAIL, u"The requested address is not valid in its context."},
    {WSAENETDOWN, u"A socket operation encountered a dead network."},
    {WSAENETUNREACH, u"A socket operation was attempted to an unreachable network."},
    {WSAECONNABORTED, u"An established connection was aborted by the software in your host machine."},
    {WSAECONNRESET, u"An existing connection was forcibly closed by the remote host."},
    {WSAEISCONN, u"A connect request was made on an already connected socket."},
    {WSAENOTCONN,
     u"A request to send or receive data was disallowed because the socket is not connected and (when sending on "
     u"a datagram socket using a sendto call) no address was supplied."},
    {WSAESHUTDOWN,
     u"A request to send or receive data was disallowed because the socket had already been shut down in that "
     u"direction with a previous shutdown call."},
    {WSAETIMEDOUT,
     u"A connection attempt failed because the connected party did not properly respond after a period of time, "
     u"or established connection failed because connected host has failed to respond."},
    {WSAECONNREFUSED, u"No connection could be made because the target machine actively refused it."},
    {WSAEHOSTUNREACH, u"A socket operation was attempted to an unreachable host."},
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

} // namespace

void SetLastError(DWORD code) { lastError = code; }

DWORD GetLastError() { return lastError; }

DWORD Win32ErrorFromErrno(int errnoValue) {
    for (const ErrnoMapping& m : errnoTable)
        if (m.errnoValue == errnoValue)
            return m.code;
    return ERROR_GEN_FAILURE;
}

DWORD Win32ErrorFromErrno(int errnoValue, const Base::String& path, bool creatingFile) {
    if (errnoValue == EEXIST)
        return creatingFile ? ERROR_FILE_EXISTS : ERROR_ALREADY_EXISTS;
    if (errnoValue == ENOENT && !path.IsNullOrEmpty()) {
        const std::string parent = ParentFolder(path.ToUtf8());
        if (!parent.empty() && !FolderExists(parent))
            return ERROR_PATH_NOT_FOUND;
    }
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

} // namespace Platform
