#pragma once
// Starting a program for the user on whose behalf this process runs, also when it
// runs as root through pkexec or sudo: the program never gets more rights than that
// user has.
#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class CUserProgram {
public:
    // The user who asked for this run: the real user, or, for a process that runs as
    // root on someone's behalf, the user that pkexec (PKEXEC_UID) or sudo (SUDO_UID)
    // names. False when that user would be root, or cannot be told.
    static bool InvokingUser(uid_t& uid);

    // Starts argv[0] (a path, never looked up on PATH) with argv as its argument
    // vector, no shell, as user uid, and returns without waiting; the program is
    // nobody's child here and lives on after this process. When uid is not the
    // effective user, the program gets that user's groups, group and id, and an
    // environment of its own (HOME, USER, LOGNAME, SHELL from the password database,
    // a standard PATH, XDG_RUNTIME_DIR /run/user/<uid> when it exists, and the
    // display and language variables of this process). Only descriptors 0 to 2 are
    // passed on. False, with errno set, when uid is 0 (EPERM), the user is unknown
    // or the program could not be started.
    static bool StartAs(const std::vector<std::string>& argv, uid_t uid);
};

} // namespace Platform
