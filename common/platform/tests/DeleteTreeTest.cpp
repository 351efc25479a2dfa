// Permanent deletion of folder trees: any depth on a small stack, folders the user
// made read-only, and trees that cannot go whole, which are left untouched.
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using Platform::CFileSystem;
using UtilityTest::Quoted;
using UtilityTest::Shell;
using UtilityTest::U;

namespace {

std::string Listing(const std::string& folder) {
    return Shell("cd " + Quoted(folder) + " && find . -printf '%y %p\\n' | sort").value_or("<find failed>");
}

// A chain of `depth` folders named "d" below folder, made through descriptors (the
// path is far longer than PATH_MAX).
bool MakeChain(const std::string& folder, int depth) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < depth; ++level) {
        const int next = ::mkdirat(fd, "d", 0755) == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (level == depth - 1 && next >= 0)
            ::close(::openat(next, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

struct DeleteCall {
    std::string path;
    int result = -1;
};

// Runs DeleteDirectoryTree on a thread with a stack of `stackBytes`, as small as a
// worker thread's may be.
int DeleteOnSmallStack(const std::string& path, std::size_t stackBytes) {
    DeleteCall call {path};
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        auto* call = static_cast<DeleteCall*>(argument);
        call->result = CFileSystem::DeleteDirectoryTree(U(call->path));
        return nullptr;
    };
    if (::pthread_create(&thread, &attributes, run, &call) != 0)
        return -2;
    ::pthread_join(thread, nullptr);
    ::pthread_attr_destroy(&attributes);
    return call.result;
}

TEST(DeleteTree, ATreeThirtyThousandLevelsDeepGoesOnASmallStack) {
    // In memory where it can be: a disk's journal makes 30,000 folder removals slow.
    char pattern[] = "/dev/shm/platform-deep-XXXXXX";
    std::string tree = ::access("/dev/shm", W_OK) == 0 && ::mkdtemp(pattern) != nullptr ? pattern : "";
    UtilityTest::TempFolder temp;
    if (tree.empty()) {
        tree = temp / "tree";
        ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    }
    ASSERT_TRUE(MakeChain(tree, 30000));
    EXPECT_EQ(DeleteOnSmallStack(tree, 128 * 1024), 1);
    EXPECT_EQ(Listing(tree), "d .");
    Shell("rm -rf " + Quoted(tree));
}

// Run as an unprivileged user (a child of root becomes 65534), for whom permissions
// apply: the user's own read-only folders are emptied, anyone else's stop the
// deletion before it deletes anything.
TEST(DeleteTree, TheUsersReadOnlyFoldersAreEmptiedOthersStopIt) {
    UtilityTest::TempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0777), 0);
    const std::string own = temp / "own";
    const std::string shared = temp / "shared";
    const int made = UtilityTest::RunInChild(
        [&] {
            return Shell("mkdir -p " + Quoted(own + "/locked/deeper") + " " + Quoted(shared) + " && touch " +
                         Quoted(own + "/locked/file") + " " + Quoted(own + "/locked/deeper/file") + " " +
                         Quoted(shared + "/mine") + " && chmod 555 " + Quoted(own + "/locked/deeper") + " " +
                         Quoted(own + "/locked") + " && chmod 500 " + Quoted(own))
                       ? 0
                       : 1;
        },
        true);
    ASSERT_EQ(made, 0);
    if (::geteuid() == 0) {
        // Root's own read-only folder inside the user's tree.
        ASSERT_TRUE(Shell("mkdir -p " + Quoted(shared + "/roots") + " && touch " + Quoted(shared + "/roots/file") +
                          " && chmod 555 " + Quoted(shared + "/roots")));
    }
    const std::string sharedBefore = Listing(shared);
    const int deleted = UtilityTest::RunInChild(
        [&] {
            const int ownResult = CFileSystem::DeleteDirectoryTree(U(own));
            const int sharedResult = CFileSystem::DeleteDirectoryTree(U(shared));
            const bool denied = Platform::GetLastError() == ERROR_ACCESS_DENIED;
            return ownResult * 10 + sharedResult + (denied ? 100 : 0);
        },
        true);
    EXPECT_EQ(Listing(own), "d .");
    if (::geteuid() == 0) {
        EXPECT_EQ(deleted, 110) << "own emptied; the shared tree refused with access denied";
        EXPECT_EQ(Listing(shared), sharedBefore) << "a failed deletion deleted nothing";
    } else {
        EXPECT_EQ(deleted / 10 % 10, 1);
    }
}

} // namespace
