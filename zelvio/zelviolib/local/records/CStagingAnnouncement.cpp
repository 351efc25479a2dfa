#include "zelviolib/local/records/CStagingAnnouncement.h"

#include "zelviolib/local/records/CStagingJournal.h"

namespace ZelvioLib {

CStagingAnnouncement::~CStagingAnnouncement() {
    if (live_)
        CStagingJournal::Instance().EndAnnouncement(folder_, path_, name_);
}

int CStagingAnnouncement::Begin(int folder, const std::string& folderPath, const std::string& name) {
    if (const int error = CStagingJournal::Instance().Announce(folder, folderPath, name, folder_))
        return error;
    path_ = folderPath;
    name_ = name;
    live_ = true;
    return 0;
}

} // namespace ZelvioLib
