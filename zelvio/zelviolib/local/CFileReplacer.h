#pragma once
#include <functional>
#include <string>

namespace ZelvioLib {

// Replaces a file by another one of the same folder so that the name holds one of the
// two versions at every moment: the two names are exchanged in one step (the new
// version at the name, the old one where the new one was), and only then does the old
// version go. Entries are names in open folders (or paths with AT_FDCWD), the file
// system's bytes; results are 0 or an errno value.
class CFileReplacer {
public:
    CFileReplacer() = delete;

    // Takes the old version away from where it lies after the exchange (the name `oldAt`
    // in the open folder `folder`); 0 or an errno value, after which the exchange is
    // undone.
    using RemoveOld = std::function<int(int folder, const std::string& oldAt)>;

    // Puts the file `from` of the open folder fromFolder in place of the file `dest` of
    // destFolder and hands the old version to removeOld. A dest that is a folder is
    // refused (EISDIR); a dest that is gone by now is simply taken (no replacement).
    // EOPNOTSUPP when the volume cannot exchange two names: nothing was done, and the
    // caller may replace in two steps.
    static int Replace(int fromFolder, const std::string& from, int destFolder, const std::string& dest,
                       const RemoveOld& removeOld);
};

} // namespace ZelvioLib
