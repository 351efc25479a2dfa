/*
 * Checks how a kernel release and machine name are read into a version object, and how start-ups
 * of the process-wide platform instance are counted. Each fixture test installs a fake source with
 * one account, calls InitializePlatform and UninitializePlatform, and then looks at the start-up
 * count and at the instance GetPlatform returns. Count and instance are static state of CPlatform,
 * so the order of calls within a test decides what each check sees.
 */
#include "StartupTestSupport.h"

#include "platform/OSVersion.h"
#include "platform/PlatformNT.h"

#include <thread>

using namespace StartupTest;
using Platform::COSVersion;
using Platform::CPlatform;

namespace {

class PlatformStartup : public PlatformTest {
protected:
    void SetUp() override {
        // A new source for each test, so accounts or folder changes edited by one test do not
        // carry over to the next.
        source_ = new FakeSource();
        source_->AddAccount("user", 1000, temp_.Path());
        Platform::CPlatformSource::SetDefault(source_);
    }

    // Declared before source_, so the folder holding the account's home is destroyed after the
    // fixture's reference to the source.
    TempFolder temp_;
    Base::SmartPtr<FakeSource> source_;
};

} // namespace

TEST(OSVersion, ReportsTheRunningKernel) {
    std::optional<std::string> release = RunCommand("uname -r");
    std::optional<std::string> machine = RunCommand("uname -m");
    ASSERT_TRUE(release && machine);
    COSVersion version;
    ASSERT_EQ(version.get_IsValid(), 1);
    EXPECT_EQ(U8(version.get_KernelRelease()), *release);
    // Cuts the release at its second dot: "6.1.0-18-amd64" gives "6.1".
    EXPECT_EQ(std::to_string(version.get_MajorVersion()) + "." + std::to_string(version.get_MinorVersion()),
              release->substr(0, release->find('.', release->find('.') + 1)));
    EXPECT_EQ(version.get_Is64Bit(), *machine == "x86_64" ? 1 : 0);
    EXPECT_EQ(version.get_PlatformId(), 2);
    EXPECT_EQ(version.IsSupported(), 1);
}

TEST(OSVersion, EveryPredicateHoldsWhenReadAndNoneWhenNot) {
    COSVersion valid("6.1.0-18-amd64", "x86_64");
    COSVersion invalid(nullptr, nullptr);
    EXPECT_EQ(valid.get_MajorVersion(), 6);
    EXPECT_EQ(valid.get_MinorVersion(), 1);
    EXPECT_EQ(invalid.get_IsValid(), 0);
    EXPECT_EQ(invalid.get_PlatformId(), 0);
    using Predicate = int (COSVersion::*)() const;
    // The answers follow from validity, not from the number: release 6.1 satisfies IsWindowsXPx64
    // and IsLaterThanWindows10 alike.
    for (Predicate predicate :
         {&COSVersion::IsWindowsXPx64, &COSVersion::IsWindowsServer2003, &COSVersion::IsWindowsServer2003R2,
          &COSVersion::IsWindowsVista, &COSVersion::IsWindowsServer2008, &COSVersion::IsWindows7,
          &COSVersion::IsWindowsServer2008R2, &COSVersion::IsWindows8, &COSVersion::IsWindowsServer2012,
          &COSVersion::IsWindows81, &COSVersion::IsWindowsServer2012R2, &COSVersion::IsWindows10,
          &COSVersion::IsWindowsServer2016, &COSVersion::IsLaterThanWindows10,
          &COSVersion::IsLaterThanWindowsServer2016, &COSVersion::IsVistaOrLater, &COSVersion::IsSupported}) {
        EXPECT_EQ((valid.*predicate)(), 1);
        EXPECT_EQ((invalid.*predicate)(), 0);
    }
}

TEST_F(PlatformStartup, NestedStartUpsBuildOneInstanceAndCount) {
    // An instance left installed in this process by an earlier test would fail here.
    EXPECT_FALSE(CPlatform::GetPlatform());
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<CPlatform> first = CPlatform::GetPlatform();
    ASSERT_TRUE(first);
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    EXPECT_EQ(CPlatform::GetStartupCount(), 2);
    EXPECT_EQ(CPlatform::GetPlatform().get(), first.get());

    // Goes from 2 to 1, which keeps the instance; only the step from 1 to 0 drops it.
    CPlatform::UninitializePlatform();
    EXPECT_EQ(CPlatform::GetStartupCount(), 1);
    EXPECT_EQ(CPlatform::GetPlatform().get(), first.get());
    CPlatform::UninitializePlatform();
    EXPECT_EQ(CPlatform::GetStartupCount(), 0);
    EXPECT_FALSE(CPlatform::GetPlatform());
    CPlatform::UninitializePlatform(); // at 0: nothing
    EXPECT_EQ(CPlatform::GetStartupCount(), 0);
}

TEST_F(PlatformStartup, FilledInstance) {
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<CPlatform> platform = CPlatform::GetPlatform();
    EXPECT_TRUE(platform->get_Environment());
    EXPECT_TRUE(platform->get_OSVersion() && platform->get_OSVersion()->get_IsValid());
    EXPECT_TRUE(platform->get_IconCache());
    EXPECT_EQ(platform->get_UserProfiles()->get_Count(), 1);
    ASSERT_TRUE(platform->get_CurrentUserProfile());
    // The SID ends in the uid 1000 that SetUp gave the account.
    EXPECT_EQ(platform->get_CurrentUserProfile()->get_Sid(), u"S-1-22-1-1000");
}

TEST_F(PlatformStartup, FailedStepLeavesCountZeroAndRetryRebuilds) {
    // A null entry makes this folder missing. The checks below show how far start-up got:
    // PROGRAMFILES was set, COMMONPROGRAMFILES was not, and no profiles were loaded.
    source_->SystemFolderChanges = {{u"CommonFilesDir", nullptr}};
    EXPECT_EQ(CPlatform::InitializePlatform(), 0);
    EXPECT_EQ(CPlatform::GetStartupCount(), 0);
    Base::SmartPtr<CPlatform> failed = CPlatform::GetPlatform();
    ASSERT_TRUE(failed); // half-built, still installed
    EXPECT_EQ(failed->get_Environment()->GetVariable(u"PROGRAMFILES"), u"/opt");
    EXPECT_TRUE(failed->get_Environment()->GetVariable(u"COMMONPROGRAMFILES").IsNull());
    EXPECT_EQ(failed->get_UserProfiles()->get_Count(), 0);

    CPlatform::UninitializePlatform(); // count 0: the half-built instance stays
    EXPECT_EQ(CPlatform::GetPlatform().get(), failed.get());

    source_->SystemFolderChanges.clear();
    // With the count at 0 this builds anew although an instance is installed. The variable failed
    // still holds the old one, so its address cannot be reused and comparing pointers is
    // meaningful.
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    EXPECT_EQ(CPlatform::GetStartupCount(), 1);
    Base::SmartPtr<CPlatform> rebuilt = CPlatform::GetPlatform();
    EXPECT_NE(rebuilt.get(), failed.get());
    EXPECT_EQ(rebuilt->get_UserProfiles()->get_Count(), 1);
}

TEST_F(PlatformStartup, NoAccountsFailsStartUp) {
    source_->Accounts.clear();
    EXPECT_EQ(CPlatform::InitializePlatform(), 0);
    EXPECT_EQ(CPlatform::GetStartupCount(), 0);
}

TEST_F(PlatformStartup, ParallelStartUpsBuildOneInstance) {
    std::vector<std::thread> threads;
    // Starts at -1 to tell a thread that stored nothing from a failed start-up, which gives 0.
    // Each thread writes its own element, so no lock is needed, and the results are read after the
    // joins.
    std::vector<int> results(4, -1);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&results, i] { results[i] = CPlatform::InitializePlatform(); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(results, std::vector<int>(4, 1));
    EXPECT_EQ(CPlatform::GetStartupCount(), 4);
}
