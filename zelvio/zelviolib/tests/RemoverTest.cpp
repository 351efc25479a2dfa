// What the remover deletes for good, checked against the disk as the caller leaves it.
#include "LocalFixture.h"

#include "zelviolib/local/CUniqueFd.h"
#include "zelviolib/local/records/CRemover.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

class Remover : public LocalFixture {};

// A folder goes whole only as the folder the caller judged and holds: its tree is
// emptied through the held descriptor (a link inside removed, never followed), a tree
// over the bound is left whole, and when its name holds another folder by then nothing
// at all is deleted, neither the folder put there nor the one judged.
TEST_F(Remover, AFolderGoesWholeOnlyWhileItsNameHoldsTheFolderJudged) {
    const std::string outside = temp.Bytes("outside");
    ASSERT_EQ(Run("mkdir '" + outside + "' && echo kept > '" + outside + "/file' && echo ok"), "ok\n");
    const struct {
        const char* name;
        std::int64_t maxEntries;
        bool swapped; // another folder is put under the name after the caller judged it
        int error;
        std::int64_t entries;
    } cases[] = {
        {"unbounded", 0, false, 0, 0},
        {"within the bound", 4, false, 0, 4},
        {"over the bound", 3, false, EFBIG, 4},
        {"swapped", 0, true, ENOENT, 0},
    };
    CUniqueFd parent(::open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent.IsValid());
    for (const auto& c : cases) {
        const std::string tree = temp.Bytes(c.name);
        ASSERT_EQ(Run("mkdir -p '" + tree + "/a/b' && echo x > '" + tree + "/a/b/f' && ln -s '" + outside + "' '" +
                      tree + "/link' && echo ok"),
                  "ok\n");
        CUniqueFd held(::openat(parent.get(), c.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        ASSERT_TRUE(held.IsValid()) << c.name;
        const std::string judged = c.swapped ? tree + ".judged" : tree;
        if (c.swapped) {
            ASSERT_EQ(::rename(tree.c_str(), judged.c_str()), 0);
            ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
            Write(tree + "/newcomer", "someone else's");
        }
        std::int64_t entries = -1;
        EXPECT_EQ(CRemover::RemoveFolder(parent.get(), c.name, tree, held.get(), c.maxEntries, entries), c.error)
            << c.name;
        EXPECT_EQ(entries, c.entries) << c.name;
        EXPECT_EQ(Exists(tree), c.error != 0) << c.name;
        EXPECT_EQ(Read(judged + "/a/b/f"), c.error != 0 ? "x\n" : "") << c.name;
        if (c.swapped) {
            EXPECT_EQ(Read(tree + "/newcomer"), "someone else's");
        }
        EXPECT_EQ(Read(outside + "/file"), "kept\n") << c.name;
    }
}

} // namespace
} // namespace ZelvioLibTests
