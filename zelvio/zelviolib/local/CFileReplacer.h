#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <functional>
#include <string>

namespace ZelvioLib {

// Replaces a file by another one so that, at every instant, each of the two versions
// lies at a name that is told beforehand (Steps::before), for a record to say where it
// is should the process end there: the new version at its own name or at the
// destination, the old one at the destination, at the place the step leaves it (told
// before the step) or in the Trash. Entries are names in open folders, the file
// system's bytes; results are 0 or an errno value.
//
// With the exchange of two names (renameat2 RENAME_EXCHANGE) the new version takes
// the name in one step and the old one lies where the new one was until removeOld
// takes it away. A volume without the exchange (FUSE, ntfs-3g, exFAT) replaces in
// three steps: the old version is set aside beside the name, the new one renamed to
// the name (never replacing), and only then is the old one removed; a failure undoes
// what was done.
class CFileReplacer {
public:
    CFileReplacer() = delete;

    // The steps, each told to Steps::before with the old version's identity and where
    // it lies once the step is taken.
    enum class Step {
        Exchange, // the names are about to be exchanged: the old version goes to `from`
        SetAside, // no exchange: the old version is about to be renamed to `aside`
        Place,    // no exchange: the new version is about to take the name
        Remove,   // the new version stands at the name: the old one is about to go
    };
    struct Steps {
        // Told before each step, with the folder and the name the old version lies at
        // once the step is taken; an errno value stops the replace there, as that
        // step's failure. May be empty.
        std::function<int(Step, const FileIdentity& old, int folder, const std::string& at)> before;
        // Takes the old version away from where it lies (the name `at` in `folder`); 0
        // or an errno value, after which the replace is undone.
        std::function<int(int folder, const std::string& at)> removeOld;
        // The system's exchange of two names (0 or -1 with errno), when not
        // SystemExchange; tests put in a volume that lacks it.
        std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> exchange;
    };

    // Puts the file `from` of the open folder fromFolder in place of the file `dest` of
    // destFolder and hands the old version to removeOld. A dest that is a folder is
    // refused (EISDIR); a dest that is gone by now is simply taken (no replacement).
    // When the two names are one file already (the same name, or two paths of one file)
    // nothing is done: 0.
    static int Replace(int fromFolder, const std::string& from, int destFolder, const std::string& dest,
                       const Steps& steps);
    // The system's exchange: 0 or -1 with errno set.
    static int SystemExchange(int fromFolder, const char* from, int toFolder, const char* to);
};

} // namespace ZelvioLib
