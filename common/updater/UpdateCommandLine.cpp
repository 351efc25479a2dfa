/*
 * Turns the arguments into the parameters of one run. The switch and the argument count choose the
 * mode, then the version must convert to a nonzero number before the rest is stored.
 */
#include "updater/UpdateCommandLine.h"

#include "base/String.h"
#include "platform/Util.h"

#include <strings.h>

namespace Updater {
namespace {

// The counts include the program's own name, so "/c 120 url" makes 4.
UpdateMode ModeOf(const std::vector<std::string>& args) {
    const std::size_t count = args.size();
    if (count < 2) return UpdateMode::None;
    if (::strcasecmp(args[1].c_str(), "/c") == 0 && count == 4) return UpdateMode::Check;
    if (::strcasecmp(args[1].c_str(), "/u") == 0 && (count == 5 || count == 6)) return UpdateMode::Update;
    return UpdateMode::None;
}

} // namespace

bool CUpdateCommandLine::Parse(const std::vector<std::string>& args, CUpdateThreadParams& params) {
    params.mode = UpdateMode::None;
    UpdateMode mode = ModeOf(args);
    if (mode == UpdateMode::None) return false;
    int version = 0;
    if (!Platform::CUtil::StringToInt(Base::String::FromUtf8(args[2]), version) || version == 0) return false;
    // A negative number wraps: -1 becomes 4294967295, above what the update information can hold,
    // so nothing counts as newer.
    params.version = static_cast<std::uint32_t>(version);
    params.url = args[3];
    if (mode == UpdateMode::Update) {
        params.folder = args[4];
        params.restartCommand = args.size() == 6 ? args[5] : std::string();
    }
    // Set last, so that a failed parse leaves None.
    params.mode = mode;
    return true;
}

} // namespace Updater
