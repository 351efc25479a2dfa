#pragma once
// Asking the Updater for a newer version, on the user's request, and starting it.
class QWidget;

// Runs the Updater's check and tells the user its answer: an error reaching the
// server, an error starting the Updater, or no update; a newer version is installed
// at once by starting the Updater's update. UI thread.
class CUpdateCheck {
public:
    // The Updater's answer (the check's exit code).
    static int CheckAndReport();
    // The reaction to one answer.
    static void Report(int result);
    // Starts the Updater's update. While the administrator's permission is asked for,
    // window (when given) is disabled under a busy cursor and the event loop runs.
    // true when the Updater runs; otherwise the user is told why not (it could not be
    // started, or the permission was not given) and false.
    static bool StartUpdate(QWidget* window);
};
