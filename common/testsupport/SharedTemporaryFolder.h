#pragma once
// Where a test makes the folders that another user must reach (a child that drops to
// nobody, a program run through setpriv): the caller's TMPDIR only when every folder
// on its path lets other users pass, else /tmp. The caller's TMPDIR may be a folder
// only root may enter (below /root, for a clone only root may enter), which no other
// user could ever reach.
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace TestSupport {

// Whether other users may pass through folder and every folder above it.
inline bool OthersMayPass(const std::string& folder) {
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return false;
    std::string path = resolved;
    while (true) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
        if (path == "/") return true;
        const std::size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// A fresh folder named prefix + "-XXXXXX", mode 0755, that other users can reach; the
// caller removes it. Empty when none can be made.
inline std::string MakeSharedTemporaryFolder(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& base : {std::string(tmp && tmp[0] == '/' ? tmp : ""), std::string("/tmp")}) {
        if (base.empty() || !OthersMayPass(base)) continue;
        std::string pattern = base + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) continue;
        ::chmod(pattern.c_str(), 0755);
        return pattern;
    }
    return std::string();
}

} // namespace TestSupport
