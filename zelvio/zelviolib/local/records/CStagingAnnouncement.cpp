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
    // A name without a mark is no staging entry: nothing was announced.
    live_ = !(folder_ == FileIdentity());
    path_ = folderPath;
    name_ = name;
    return 0;
}

} // namespace ZelvioLib
