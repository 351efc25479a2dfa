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
    // characters (caller text may hold line ends) are written escaped, so that no text
    // makes a line of its own or steers a terminal: "\n" and "\xHH" for the C0
    // controls and DEL, "\uHHHH" for the C1 controls (U+0080 to U+009F) and the line
    // and paragraph separators (U+2028, U+2029), "\xHH" for each byte that is not
    // part of valid UTF-8, and "\\" for the backslash itself.
    static void Write(const std::string& text);
    // text with its control characters escaped as Write writes them.
    static std::string Escaped(const std::string& text);
};

} // namespace Updater
