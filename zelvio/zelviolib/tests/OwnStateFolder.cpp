// Every test process keeps its records of steps in flight in a state folder of its
// own, removed when its tests end: the records a test leaves behind on purpose (a
// process cut short, a volume unmounted under it) never reach the user's state
// folder, where each later start of the program would find them. A test that needs
// the folder elsewhere sets XDG_STATE_HOME itself.
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ZelvioLibTests {
namespace {

class OwnStateFolder : public ::testing::Environment {
public:
    void SetUp() override {
        // A death test's child, started again from the binary, keeps its parent's.
        if (!GTEST_FLAG_GET(internal_run_death_test).empty())
            return;
        folder_ = std::make_unique<TempFolder>();
        ASSERT_FALSE(folder_->Path().empty());
        ::setenv("XDG_STATE_HOME", folder_->Path().c_str(), 1);
    }
    void TearDown() override { folder_.reset(); }

private:
    std::unique_ptr<TempFolder> folder_;
};

[[maybe_unused]] ::testing::Environment* const kOwnStateFolder =
    ::testing::AddGlobalTestEnvironment(new OwnStateFolder);

} // namespace
} // namespace ZelvioLibTests
