#pragma once
// What an Updater run as root takes from whoever started it: nothing it could turn
// against the machine. pkexec clears the environment, `sudo -E` does not; the command
// line is the caller's in both.
#include "updater/UpdateThreadParams.h"

#include <cstdint>

namespace Updater {

class CElevatedRun {
public:
    // The version of the programs this Updater was released with: the one installed
    // beside it (the main program passes the same number).
    static constexpr std::uint32_t ReleaseVersion = 9;

    // True when the process runs as root.
    static bool IsElevated();
    // Descriptors 0 to 2 that the caller left closed are opened on /dev/null, so that
    // no file this process opens later takes their place and gets the log's lines.
    static void KeepStandardDescriptors();
    // Cuts the environment to what a window on the caller's display needs: the display
    // and its authority, the language, the user pkexec or sudo names, the Qt platform
    // when it is a plain one; PATH and HOME become root's own. Nothing else the caller
    // set (plugin and library paths, the machine hive, the temporary folder, the
    // runtime folder) reaches Qt or the Updater. Called before Qt starts.
    static void CutEnvironment();
    // Either mode as root: the address is the machine hive's, and no version older
    // than this release's counts; in update mode the folder must be the one the
    // Updater lies in, and it is opened once here (params.folderFd): every later step
    // acts through that descriptor. False, logged, when the run must not go on.
    static bool Confine(CUpdateThreadParams& params);
};

} // namespace Updater
