#pragma once
// Asking the Updater for a newer version, on the user's request.

// Runs the Updater's check and tells the user its answer: an error reaching the
// server, an error starting the Updater, or no update; a newer version is installed
// at once by starting the Updater's update. UI thread.
class CUpdateCheck {
public:
    // The Updater's answer (the check's exit code).
    static int CheckAndReport();
    // The reaction to one answer.
    static void Report(int result);
};
