#pragma once
// The Updater's exit codes: the only answer a check gives, and the outcome of an update.

namespace Updater {

enum ExitCode : int {
    // Nothing was done: no cancel event, no connection, a run as root refused its
    // folder or has no address; in update mode also when the last address tried was empty.
    NothingDone = 0,
    // The main program's code for "could not start it"; the Updater's own when it
    // cannot run: its lock cannot be made.
    NotStarted = 1,
    // The update information could not be fetched or is not valid.
    NoInformation = 2,
    // Downloading (or verifying) the cabinet of the last address tried failed.
    DownloadFailed = 3,
    // Installing the last downloaded cabinet failed; the program folder is as before.
    InstallFailed = 4,
    // Cancelled (replaces every other code but Installed: an update in place is
    // reported as installed, whenever Cancel came).
    Canceled = 5,
    // The newest version is not newer than the installed one.
    NotNewer = 6,
    // A newer version is available (check).
    NewerAvailable = 7,
    // The update was installed.
    Installed = 8,
    // Another Updater holds the lock: this one did nothing.
    AnotherRunning = 9,
    // The command line is not one of the Updater's forms.
    InvalidCommandLine = 10,
    // No temporary file for the download could be made (update).
    NoTemporaryFile = 11,
};

} // namespace Updater
