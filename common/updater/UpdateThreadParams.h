#pragma once
#include "base/SmartPtr.h"
#include "base/String.h"
#include "platform/Event.h"
#include "platform/IProgress.h"
#include "updater/UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Updater {

enum class UpdateMode { None, Check, Update };

// What the entry point, the progress window and the worker share for one run.
struct CUpdateThreadParams {
    UpdateMode mode = UpdateMode::None;
    std::uint32_t version = 0;     // the installed version
    std::string url;               // the address of the update information
    std::string folder;            // the program folder (update mode), as the log names it
    CUniqueFd folderFd;            // the program folder, opened once (update mode); acted on only through this
    std::string restartCommand;    // the command line that starts the program again; may be empty
    Platform::IProgress* progress = nullptr; // the window's sink; null in check mode
    Base::SmartPtr<Platform::CEvent> cancelEvent; // manual reset
    std::atomic<int> result{0};    // the exit code, 0 until the worker stores one
    Base::String failure;          // what went wrong, for the user; set before the progress finishes
};

} // namespace Updater
