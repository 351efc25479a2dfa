/*
 * Detects a fork by comparing the current process id with the last one stored.
 */
#include "zelviolib/local/records/CForkWatch.h"

#include <unistd.h>

namespace ZelvioLib {

CForkWatch::CForkWatch() : owner_(::getpid()) {}

bool CForkWatch::Forked() {
    const pid_t now = ::getpid();
    if (now == owner_)
        return false;
    owner_ = now;
    return true;
}

} // namespace ZelvioLib
