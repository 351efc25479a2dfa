#include "launcher/HardwareAutoPlayHandler.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "platform/RegistryKey.h"
#include "platform/RegistryValue.h"
#include "LogCapture.h"
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

using Launcher::CHardwareAutoPlayHandler;
using UtilityTest::ReadFile;
using UtilityTest::U;
using UtilityTest::U8;

namespace {

// A program folder whose name holds a blank and a semicolon (a shell would split the
// path there) with a stand-in Holvane that appends one line per start to "starts":
// its argument count, and whether it could take Holvane's lock itself.
class HardwareAutoPlayHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CapturedLogPath();
        env_.Set("VANTREL_HKLM_DIR", (temp_ / "machine").c_str());
        env_.Set("XDG_RUNTIME_DIR", temp_.Path().c_str());
        ::mkdir(folder_.c_str(), 0755);
        // The temporary stream closes at the end of this statement, so the script is complete
        // before it is run. It finds its folder from $0, whatever the working folder is, and flock
        // -n reports a taken lock at once instead of waiting. The lock file is InstanceLockName
        // plus ".lock" in the runtime folder.
        std::ofstream(holvane_) << "#!/bin/sh\n"
                                   "d=$(dirname \"$0\")\n"
                                   "if flock -n \"$XDG_RUNTIME_DIR/Vantrel.Quolvex.lock\" true; then l=free; else l=taken; fi\n"
                                   "echo \"$# $l\" >> \"$d/starts\"\n";
        ::chmod(holvane_.c_str(), 0755);
    }

    // Writes the value directly, not through RegisterInstallPath, because that would refuse the
    // bad paths some tests need and offers no choice of type.
    void Register(const std::string& path, DWORD type = REG_SZ) {
        auto key = Platform::CRegistry::CreateKey(CHardwareAutoPlayHandler::MachineKey);
        ASSERT_FALSE(key.IsNull());
        Base::String text = U(path);
        // The size is in bytes, with two per UTF-16 unit and two for the closing null: "holvane"
        // has 7 units and takes 16 bytes.
        Base::SmartPtr<Platform::CRegistryValue> value = new Platform::CRegistryValue(
            CHardwareAutoPlayHandler::InstallPathValue, type, reinterpret_cast<const BYTE*>(text.c_str()),
            static_cast<DWORD>(2 * text.get_Length() + 2));
        ASSERT_EQ(key->SetValue(value), 1);
    }

    // What the stand-in wrote, once it had time to write it.
    std::string Starts(bool expectOne) {
        // Waits up to 500 times 10 ms, about 5 seconds, for the file to appear. When no start is
        // expected the loop is skipped.
        for (int i = 0; i < 500 && expectOne && ::access(starts_.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The shell creates the file before echo fills it, so its existence alone is not enough.
        // The pause also gives an unwanted start time to show up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ReadFile(starts_);
    }

    UtilityTest::TempFolder temp_;
    UtilityTest::EnvironmentGuard env_;
    // These paths build on temp_ and on one another, so their declaration order matters.
    const std::string folder_ = temp_ / "Quol vex;x";
    const std::string holvane_ = folder_ + "/holvane";
    const std::string starts_ = folder_ + "/starts";
};

TEST_F(HardwareAutoPlayHandlerTest, DeviceArrivalStartsTheRegisteredProgramOnceWithoutArgumentsOrShell) {
    Register(holvane_);
    EXPECT_EQ(CHardwareAutoPlayHandler().HandleEvent(u"DeviceArrival"), 1);
    // Started once, with no argument, after Kestrun let go of the lock it tried.
    EXPECT_EQ(Starts(true), "0 free\n");
}

TEST_F(HardwareAutoPlayHandlerTest, OtherEventsStartNothing) {
    Register(holvane_);
    // Each name differs from the accepted one in letter case, wording or a trailing blank, which
    // pins the exact comparison.
    for (const char16_t* event : {u"devicearrival", u"DEVICEARRIVAL", u"DeviceRemoval", u"", u"DeviceArrival "}) {
        SCOPED_TRACE(U8(Base::String(event)));
        EXPECT_EQ(CHardwareAutoPlayHandler().HandleEvent(event), 0);
    }
    // HandleEvent turns a null pointer into the empty event name.
    EXPECT_EQ(CHardwareAutoPlayHandler().HandleEvent(nullptr), 0);
    EXPECT_EQ(Starts(false), "");
    EXPECT_NE(CapturedLog().find("Kestrun: event \"devicearrival\" starts nothing"), std::string::npos);
}

TEST_F(HardwareAutoPlayHandlerTest, UnusableInstallPathsAreLoggedAndNeverRun) {
    // A relative name that would resolve in the working folder, and one in a shell's
    // form: neither may run anything.
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    // The leading slash makes this path absolute, so its length is the only ground for refusal.
    const std::string tooLong = "/" + std::string(PATH_MAX, 'a') + "/holvane";
    struct Case {
        const char* name;
        std::string path;
        DWORD type;
        const char* logged;
    } cases[] = {
        {"relative", "holvane", REG_SZ, "Kestrun: InstallPath \"holvane\" is not an absolute path"},
        {"shell form", "./holvane; touch marker", REG_SZ, "Kestrun: InstallPath \"./holvane; touch marker\""},
        {"too long", tooLong, REG_SZ, "is not an absolute path of a usable length"},
        {"expandable", holvane_, REG_EXPAND_SZ, "Kestrun: no InstallPath (REG_SZ)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the value of the case before. The "expandable" case has a good path, so only
        // its type can stop the start.
        Register(c.path, c.type);
        EXPECT_EQ(CHardwareAutoPlayHandler().HandleEvent(u"DeviceArrival"), 0);
        EXPECT_NE(CapturedLog().find(c.logged), std::string::npos);
    }
    // Leaves the temporary folder, which was the working folder so that the relative names could
    // resolve.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(Starts(false), "");
    // A shell given the second case would have run touch and left this file in the working folder.
    EXPECT_NE(::access((folder_ + "/marker").c_str(), F_OK), 0);
}

TEST_F(HardwareAutoPlayHandlerTest, MissingValueStartsNothing) {
    EXPECT_EQ(CHardwareAutoPlayHandler().HandleEvent(u"DeviceArrival"), 0);
    EXPECT_EQ(Starts(false), "");
}

TEST_F(HardwareAutoPlayHandlerTest, NothingStartsWhileHolvaneHoldsItsLock) {
    Register(holvane_);
    {
        // Plays the running Holvane: the handler's own try at the same name must fail until this
        // scope ends.
        Platform::CInstanceLock holvane(CHardwareAutoPlayHandler::InstanceLockName);
        ASSERT_TRUE(holvane.IsHeld());
        EXPECT_EQ(CHardwareAutoPlayHandler().HandleEvent(u"DeviceArrival"), 0);
        EXPECT_EQ(Starts(false), "");
        EXPECT_NE(CapturedLog().find("Kestrun: Holvane runs already"), std::string::npos);
    }
    // Once Holvane has ended, the next arrival starts it again.
    EXPECT_EQ(CHardwareAutoPlayHandler().HandleEvent(u"DeviceArrival"), 1);
    // A single line in total also proves that the earlier arrival started nothing, even late.
    EXPECT_EQ(Starts(true), "0 free\n");
}

TEST_F(HardwareAutoPlayHandlerTest, RegistrationTakesOnlyStartablePaths) {
    // The refused path comes first, while no value exists, so the null string read next shows that
    // nothing was written.
    EXPECT_EQ(CHardwareAutoPlayHandler::RegisterInstallPath(U("holvane")), 0);
    EXPECT_TRUE(CHardwareAutoPlayHandler::ReadInstallPath().IsNull());
    EXPECT_EQ(CHardwareAutoPlayHandler::RegisterInstallPath(U(holvane_)), 1);
    EXPECT_EQ(U8(CHardwareAutoPlayHandler::ReadInstallPath()), holvane_);
}

} // namespace
