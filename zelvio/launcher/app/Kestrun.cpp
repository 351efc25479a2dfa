// Kestrun: started with the name of a hardware event when a bridge cable arrives
// (the cable's udev rule wants the kestrun@<event> user service). It starts Holvane
// for "DeviceArrival" and always ends with exit code 0.
//
//   Kestrun <event>       handle the event
//   Kestrun --register    (installation, as root) record the Holvane beside this
//                         program as the machine's InstallPath
#include "base/CLog.h"
#include "base/String.h"
#include "launcher/HardwareAutoPlayHandler.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"

#include <cstring>
#include <iostream>

#ifndef HOLVANE_FILE_NAME
#define HOLVANE_FILE_NAME "holvane"
#endif

namespace {

int Register() {
    Base::String folder = Platform::CUtil::GetModuleFolder();
    Base::String holvane = Platform::CFileSystem::Combine(folder, Base::String::FromUtf8(HOLVANE_FILE_NAME));
    if (folder.IsNullOrEmpty() || !Launcher::CHardwareAutoPlayHandler::RegisterInstallPath(holvane)) {
        std::cerr << "Kestrun: cannot record InstallPath " << holvane.ToUtf8() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--register") == 0) return Register();
    Base::CLog& log = Base::CLog::Instance();
    log.Open(Platform::CUtil::GetLogFilePath(), 1);
    Base::String event = argc > 1 ? Base::String::FromUtf8(argv[1]) : Base::String(u"");
    try {
        Launcher::CHardwareAutoPlayHandler().HandleEvent(event);
    } catch (Base::Exception* e) {
        log.Write(4, u"Kestrun: %s", e->Message);
        delete e;
    }
    log.Close();
    return 0;
}
