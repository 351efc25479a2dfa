#pragma once
#include "zelviolib/local/FileIdentity.h"

#include <string>

namespace ZelvioLib {

// A copy or a staged folder about to be made under its name (CStagingJournal::Announce)
// for the life of the object: its folder's record is kept from before the making until
// the object ends, by which time what was made is held and recorded itself, or was not
// made. Made and ended on one thread.
class CStagingAnnouncement {
public:
    CStagingAnnouncement() = default;
    ~CStagingAnnouncement();
    CStagingAnnouncement(const CStagingAnnouncement&) = delete;
    CStagingAnnouncement& operator=(const CStagingAnnouncement&) = delete;

    // Records the open folder `folder` (at folderPath) before `name` is made in it; 0,
    // or the errno value with which it could not be recorded: then nothing may be made.
    // At most once per object.
    int Begin(int folder, const std::string& folderPath, const std::string& name);

private:
    FileIdentity folder_;
    std::string path_;
    std::string name_;
    bool live_ = false;
};

} // namespace ZelvioLib
