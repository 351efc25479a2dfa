#pragma once
// The calling thread's last error, as a Win32 error code, and the one translation
// from errno to those codes. Logs, prompts and the peer speak Win32 codes, so every
// failing system call of the platform layer turns its errno into a code here and
// nowhere else.
#include "base/String.h"
#include "base/WinTypes.h"

// The Win32 codes the program produces or tests for.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_POSSIBLE_DEADLOCK = 1131;
constexpr DWORD ERROR_TOO_MANY_LINKS = 1142;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_DISK_QUOTA_EXCEEDED = 1295;
constexpr DWORD ERROR_INTERNAL_ERROR = 1359;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;
// This program's own code (bit 29 marks a code an application defines): no Trash that
// the entry can be moved into by a rename takes it, and it is not deleted for good.
constexpr DWORD ERROR_TRASH_REFUSED = 0x20000001;
constexpr DWORD WSAEWOULDBLOCK = 10035;
constexpr DWORD WSAENOTSOCK = 10038;
constexpr DWORD WSAEMSGSIZE = 10040;
constexpr DWORD WSAEADDRINUSE = 10048;
constexpr DWORD WSAEADDRNOTAVAIL = 10049;
constexpr DWORD WSAENETDOWN = 10050;
constexpr DWORD WSAENETUNREACH = 10051;
constexpr DWORD WSAECONNABORTED = 10053;
constexpr DWORD WSAECONNRESET = 10054;
constexpr DWORD WSAEISCONN = 10056;
constexpr DWORD WSAENOTCONN = 10057;
constexpr DWORD WSAESHUTDOWN = 10058;
constexpr DWORD WSAETIMEDOUT = 10060;
constexpr DWORD WSAECONNREFUSED = 10061;
constexpr DWORD WSAEHOSTUNREACH = 10065;

namespace Platform {

// The one failure the program names beyond errno, returned where an errno value is
// and translated as one (to ERROR_TRASH_REFUSED): past every value the kernel gives.
constexpr int kErrnoTrashRefused = 4096;

// The calling thread's last error; 0 on a thread that never set one.
void SetLastError(DWORD code);
DWORD GetLastError();

// The Win32 code for an errno value: 0 for 0, ERROR_ALREADY_EXISTS for EEXIST,
// ERROR_FILE_NOT_FOUND for ENOENT, and ERROR_GEN_FAILURE for a value the table
// does not know.
DWORD Win32ErrorFromErrno(int errnoValue);

// The same for a file call that failed on `path` (UTF-16, absolute; null or empty when
// the call had none, as a write to an open file): ENOENT gives ERROR_PATH_NOT_FOUND
// when the folder that should hold `path` is missing, EEXIST gives ERROR_FILE_EXISTS
// when the call was creating a file (ERROR_ALREADY_EXISTS for folders, moves and
// links), and ENOTCONN and ECONNABORTED (a volume whose driver went away, before or
// during the call) ERROR_DEVICE_NOT_CONNECTED.
DWORD Win32ErrorFromErrno(int errnoValue, const Base::String& path, bool creatingFile = false);

// Translates an errno value and stores it as the last error;
// returns the stored code.
DWORD SetLastErrorFromErrno(int errnoValue);
DWORD SetLastErrorFromErrno(int errnoValue, const Base::String& path, bool creatingFile = false);

// The English text Linux gives for the errno behind a code ("Permission denied"),
// without a line break; the null string for a code that has no text.
Base::String GetWin32ErrorText(DWORD code);

// The same text for a log line, and "error N" for a code that has none: a log names
// what went wrong in this system's words, never by another system's number alone.
Base::String DescribeWin32Error(DWORD code);
// The same for an errno value (kErrnoTrashRefused included).
Base::String DescribeErrno(int errnoValue);

} // namespace Platform
