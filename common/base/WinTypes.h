#pragma once
// Fixed-width names for the integer and record types that the engines, the registry
// store and the wire share. Every type has the same width on every build so that a
// record written here reads back on the peer; `long` never appears on the wire.
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using HRESULT = std::int32_t;
// The 64-bit names are long long, not std::int64_t: that is `long` here, whose width
// differs between builds, and the wire refuses `long` (see Base::IsWirePrimitive).
using LONGLONG = long long;
using ULONGLONG = unsigned long long;
using UINT64 = unsigned long long;
using INT64 = long long;
using WCHAR = char16_t;
using REGSAM = std::uint32_t;

// Handles are 32-bit ids into tables owned by the layer that made them, never raw
// pointers or descriptors.
using HANDLE = std::uint32_t;
using HWND = std::uint32_t;
using HICON = std::uint32_t;
constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

static_assert(sizeof(BYTE) == 1 && sizeof(WORD) == 2 && sizeof(DWORD) == 4 && sizeof(LONG) == 4);
static_assert(sizeof(BOOL) == 4 && sizeof(HRESULT) == 4 && sizeof(ULONGLONG) == 8 && sizeof(LONGLONG) == 8);
static_assert(sizeof(WCHAR) == 2);
static_assert(sizeof(HANDLE) == 4 && sizeof(HWND) == 4 && sizeof(HICON) == 4);
static_assert(sizeof(FILETIME) == 8 && sizeof(POINT) == 8 && sizeof(SIZE) == 8 && sizeof(RECT) == 16);
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8);
