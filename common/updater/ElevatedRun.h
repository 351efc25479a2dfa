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
    // Forgets the environment's choices of machine hive (which holds the signing key)
    // and of temporary folder.
    static void ForgetOverrides();
    // Update mode as root: the folder must be the one the Updater lies in, the address
    // is the machine hive's, and no version older than this release's is installed.
    // False, logged, when the run must not go on.
    static bool Confine(CUpdateThreadParams& params);
};

} // namespace Updater
