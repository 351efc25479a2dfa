#pragma once
// The Updater's command line:
//   /c <version> <url>                          check: is the version at url newer?
//   /u <version> <url> <folder> [<restart>]     update the program in folder from url,
//                                               then run the restart command line
// The switch ignores case; the version is a decimal (blanks and a sign allowed,
// digits up to the first other character) and 0 or an overflowing value makes the
// line invalid.
#include "updater/UpdateThreadParams.h"

#include <string>
#include <vector>

namespace Updater {

class CUpdateCommandLine {
public:
    // Fills mode, version, url, folder and restartCommand of params from the
    // arguments (args[0] is the program). False, with mode None, for any other line.
    static bool Parse(const std::vector<std::string>& args, CUpdateThreadParams& params);
};

} // namespace Updater
