#pragma once
// A mount namespace of the calling process alone (and of the children it makes from
// then on), whose mount table changes only by what the process does there: its mounts
// are private (MS_PRIVATE | MS_REC), so that no mount or unmount elsewhere propagates
// in or out, and it holds no copy of a network namespace's pin. Those pins (`ip netns
// add` mounts each network namespace at /run/netns/<name>) are the mounts other tests
// make and remove while this one runs: `ip netns del` unlinks the pin's mount point,
// and the kernel then takes the mount off that place in every namespace, a private
// one too, which changes this namespace's table behind the test's back. Needs root;
// the process must have no other thread.
#include "platform/MountTable.h"

#include <fstream>
#include <iterator>
#include <string>

#include <sched.h>
#include <sys/mount.h>

namespace TestSupport {

// False (the namespace may be the caller's still) when no mount namespace of its own
// can be made. A pin that cannot be detached stays (the namespace is private still).
inline bool EnterOwnMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::ifstream table("/proc/self/mountinfo");
    const std::string text(std::istreambuf_iterator<char>(table), {});
    for (const Platform::MountEntry& entry : Platform::CMountTable::Parse(text))
        if (entry.fsType == "nsfs")
            ::umount2(entry.mountPoint.c_str(), MNT_DETACH);
    return true;
}

} // namespace TestSupport
