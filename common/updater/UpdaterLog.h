#pragma once
// Where the Updater tells why it refused or failed. Run by a user, into that user's
// usual log file (Updater.log beside the other programs' logs). Run as root, never
// into a file of someone's folder: the standard error descriptor exactly as it was
// handed over (never reopened by its name, which would give root's rights to a
// descriptor the caller opened read-only) and the system journal.
#include <string>

namespace Updater {

class CUpdaterLog {
public:
    // Opens the log for this process (once; later calls change nothing).
    static void Open();
    // Closes the log file, if one was opened.
    static void Close();
    // One line of the Updater's own; also to the journal when run as root. Control
    // characters (caller text may hold line ends) are written escaped, "\n" or "\xHH",
    // so that no text makes a line of its own.
    static void Write(const std::string& text);
    // text with its control characters escaped as Write writes them.
    static std::string Escaped(const std::string& text);
};

} // namespace Updater
