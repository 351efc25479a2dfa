#pragma once
// Keeps the computer awake while Holvane runs.

// Holds a logind "sleep" inhibitor lock for as long as the object lives, so that the
// computer does not suspend in the middle of a transfer. Where there is no system bus
// or no logind, nothing is held and nothing is reported.
class CSleepInhibitor {
public:
    CSleepInhibitor();
    // Closing the lock's descriptor ends the inhibition.
    ~CSleepInhibitor();
    CSleepInhibitor(const CSleepInhibitor&) = delete;
    CSleepInhibitor& operator=(const CSleepInhibitor&) = delete;

    bool IsHeld() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
