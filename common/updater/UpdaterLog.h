#pragma once
// Where the Updater tells why it refused or failed. Run by a user, into that user's
// usual log file (Updater.log beside the other programs' logs). Run as root, never
// into a file of someone's folder: standard error and the system journal.
#include <string>

namespace Updater {

class CUpdaterLog {
public:
    // Opens the log for this process (once; later calls change nothing).
    static void Open();
    // Closes the log file, if one was opened.
    static void Close();
    // One line of the Updater's own; also to the journal when run as root.
    static void Write(const std::string& text);
};

} // namespace Updater
