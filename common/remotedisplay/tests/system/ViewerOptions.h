#pragma once
// The command line of a viewer tool: "--port P [--host H]".
#include "base/WinTypes.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace RemoteDisplaySystemTest {

struct ViewerOptions {
    DWORD port = 0; // 0: none given
    std::string host = "127.0.0.1";
};

inline ViewerOptions ReadViewerOptions(int argc, char** argv) {
    ViewerOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            options.port = static_cast<DWORD>(std::strtoul(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--host") == 0)
            options.host = argv[i + 1];
    }
    return options;
}

} // namespace RemoteDisplaySystemTest
