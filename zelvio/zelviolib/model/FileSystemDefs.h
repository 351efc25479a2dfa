#pragma once
// The Windows-shaped values that travel through IFileSystem: access rights,
// creation dispositions, flags, attribute bits and seek origins. They keep their
// Windows values because callers and the peer compare against those values.
#include "base/WinTypes.h"

namespace ZelvioLib {

// Desired access of CreateFile_.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_READ_DATA = 0x0001u;
constexpr DWORD FILE_WRITE_DATA = 0x0002u;
constexpr DWORD FILE_APPEND_DATA = 0x0004u;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x0100u;

// Share modes (accepted; Linux has no share locks).
constexpr DWORD FILE_SHARE_READ = 0x1u;
constexpr DWORD FILE_SHARE_WRITE = 0x2u;
constexpr DWORD FILE_SHARE_DELETE = 0x4u;

// Creation dispositions.
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;

// Flags of CreateFile_ (the high bits of its flags-and-attributes word).
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;

// Attribute bits.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02u;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x04u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10u;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80u;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// The Linux permission bits (rwxrwxrwx) of a file travel in attribute bits that no
// Linux file sets and that no CreateFile_ flag uses, so the same word can be handed
// to CreateFile_ or SetFileAttributes_ to restore them. FILE_MODE_PRESENT tells a
// carried mode (000 included) from an attribute word without one.
constexpr DWORD FILE_MODE_PRESENT = 0x00000100u;
constexpr int FILE_MODE_SHIFT = 11;
constexpr DWORD FILE_MODE_MASK = 0777u << FILE_MODE_SHIFT; // 0x000FF800

// Move methods of SetFilePointerEx_.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// Drive types of CDriveInfo.
constexpr DWORD DRIVE_UNKNOWN = 0;
constexpr DWORD DRIVE_NO_ROOT_DIR = 1;
constexpr DWORD DRIVE_REMOVABLE = 2;
constexpr DWORD DRIVE_FIXED = 3;
constexpr DWORD DRIVE_REMOTE = 4;
constexpr DWORD DRIVE_CDROM = 5;
constexpr DWORD DRIVE_RAMDISK = 6;

} // namespace ZelvioLib
