#pragma once
#include "base/String.h"
#include "base/WinTypes.h"

#include <string>

namespace ZelvioLib {

// A path that the local file system accepts from a caller: absolute and '/'
// separated, without "." or ".." components (so it names the place it reads as,
// never a parent it climbs to). Its bytes are the UTF-8 form of the text, with the
// characters U+DC80..U+DCFF turned back into the bytes of names that are not valid
// UTF-8; '\' and ':' are ordinary characters.
class CLocalPath {
public:
    // 0 and the bytes, or ERROR_INVALID_PARAMETER (null), ERROR_INVALID_NAME (not
    // absolute, a dot component), ERROR_FILENAME_EXCED_RANGE (too long).
    static DWORD Parse(const char16_t* path, std::string& bytes);

    // The text after the last '/'; the whole text when there is none.
    static std::string LastComponent(const std::string& bytes);
    // Everything before the last '/' ("/" for a top-level name).
    static std::string Parent(const std::string& bytes);
    static std::string Join(const std::string& folder, const std::string& name);
    // The path without the '/'s at its end ("/" stays "/").
    static std::string WithoutTrailingSlashes(std::string bytes);
    // The path as the kernel walks it: each run of '/' one '/', none at the end ("/"
    // stays "/"), so "//dev/" reads "/dev".
    static std::string WithSingleSlashes(const std::string& bytes);
};

} // namespace ZelvioLib
