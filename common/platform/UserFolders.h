#pragma once
// The current user's base folders, as the XDG base-directory rules define them. Used
// wherever the platform layer keeps per-user files (the user's registry hive, logs).
#include <string>

namespace Platform {

class CUserFolders {
public:
    // $HOME when it is an absolute path, else the home folder of the passwd entry of
    // the real user, with its links resolved (a home reached through /home -> /var/home
    // is /var/home/<user>); empty when neither is known.
    static std::string HomeFolder();
    // $XDG_CONFIG_HOME when absolute, else ~/.config; empty without a home folder.
    static std::string ConfigHome();
    // $XDG_DATA_HOME when absolute, else ~/.local/share; empty without a home folder.
    static std::string DataHome();
    // $XDG_STATE_HOME when absolute, else ~/.local/state; empty without a home folder.
    static std::string StateHome();
};

} // namespace Platform
