#pragma once
#include <sys/types.h>

namespace ZelvioLib {

// Tells a process forked from the one that keeps a record of its steps apart from
// that one: a child inherits the parent's objects, but the steps they hold and the
// record's lock are the parent's, and the child's own start empty.
//
// Not thread-safe: the owner serialises calls (under the lock that guards what it
// drops).
class CForkWatch {
public:
    CForkWatch();

    // True once in each process other than the one the object was made in or last
    // answered true in: the caller then drops what it kept of the parent's steps.
    bool Forked();

private:
    pid_t owner_;
};

} // namespace ZelvioLib
