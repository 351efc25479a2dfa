/*
 * Parses a kernel release and machine name, from uname or from the caller, into version fields.
 * Both constructors go through the same parser, and the validity flag it sets last decides every
 * predicate.
 */
#include "platform/OSVersion.h"

#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>

namespace Platform {

COSVersion::COSVersion() {
    struct utsname name {};
    if (uname(&name) == 0)
        Read(name.release, name.machine);
}

COSVersion::COSVersion(const char* kernelRelease, const char* machine) {
    Read(kernelRelease, machine);
}

void COSVersion::Read(const char* kernelRelease, const char* machine) {
    // Leaves all fields at their defaults, so the version stays invalid, as after a failed uname.
    if (kernelRelease == nullptr)
        return;
    char* end = nullptr;
    // Parsing stops at the first non-digit: "6.1.0-18-amd64" gives 6, then 1 after the dot. Text
    // without a leading number gives 0 but still counts as valid.
    major_ = static_cast<int>(std::strtol(kernelRelease, &end, 10));
    if (end != nullptr && *end == '.')
        minor_ = static_cast<int>(std::strtol(end + 1, nullptr, 10));
    release_ = Base::String(kernelRelease);
    is64Bit_ = machine != nullptr && std::strcmp(machine, "x86_64") == 0 ? 1 : 0;
    isValid_ = 1;
}

int COSVersion::IsSupported() const {
    if (!isValid_)
        return 0;
    return IsWindowsXPx64() || IsWindowsServer2003() || IsWindowsServer2003R2() || IsWindowsVista() ||
                   IsWindowsServer2008() || IsWindows7() || IsWindowsServer2008R2() || IsWindows8() ||
                   IsWindowsServer2012() || IsWindows81() || IsWindowsServer2012R2() || IsWindows10() ||
                   IsWindowsServer2016() || IsLaterThanWindows10() || IsLaterThanWindowsServer2016()
               ? 1
               : 0;
}

} // namespace Platform
