/*
 * Checks slash-separated absolute paths, converts them to UTF-8 and splits, joins or normalizes
 * them purely as text. Parse rejects dot components but keeps repeated and trailing slashes;
 * WithSingleSlashes removes those, and LastComponent and Parent do not.
 */
#include "zelviolib/local/CLocalPath.h"

#include "platform/FileSystem.h"
#include "platform/LastError.h"

#include <utility>


namespace ZelvioLib {

DWORD CLocalPath::Parse(const char16_t* path, std::string& bytes) {
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (path[0] != u'/')
        return ERROR_INVALID_NAME;
    if (!Platform::CFileSystem::IsDrivePath(path))
        return ERROR_FILENAME_EXCED_RANGE;
    // Written before the component check, so bytes is already overwritten when a dot component
    // makes the call fail.
    bytes = Base::String(path).ToUtf8();
    std::string::size_type start = 1;
    while (start <= bytes.size()) {
        std::string::size_type end = bytes.find('/', start);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string_view component(bytes.data() + start, end - start);
        if (component == "." || component == "..")
            return ERROR_INVALID_NAME;
        // Skips the slash; after the last component start becomes size + 1, which ends the loop.
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

std::string CLocalPath::LastComponent(const std::string& bytes) {
    const std::string::size_type slash = bytes.rfind('/');
    // A trailing slash yields an empty name: "/a/" gives "".
    return slash == std::string::npos ? bytes : bytes.substr(slash + 1);
}

std::string CLocalPath::Parent(const std::string& bytes) {
    const std::string::size_type slash = bytes.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return bytes.substr(0, slash);
}

std::string CLocalPath::Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string CLocalPath::WithoutTrailingSlashes(std::string bytes) {
    // The size test keeps the root "/" from becoming empty.
    while (bytes.size() > 1 && bytes.back() == '/')
        bytes.pop_back();
    return bytes;
}

std::string CLocalPath::WithSingleSlashes(const std::string& bytes) {
    std::string single;
    single.reserve(bytes.size());
    for (const char c : bytes)
        if (c != '/' || single.empty() || single.back() != '/')
            single.push_back(c);
    return WithoutTrailingSlashes(std::move(single));
}

} // namespace ZelvioLib
