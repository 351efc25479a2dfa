/*
 * Runs CSystemSettingsAdjuster against an in-memory back end, then CGnomeSettingsBackend against a
 * shell script that answers in place of gsettings. Adjusting reads a setting, switches it off and
 * keeps the value read; Restore or the destructor hands that value back. The in-memory tests judge
 * this by an exact log of calls, the GNOME tests by the script's store, its call log and a record
 * file that lasts as long as the changes do. That record lets a later start undo what a killed
 * process left behind. The GNOME fixture works through PATH, which is process-wide, so TearDown
 * must set it back.
 */
#include "remotedisplay/GnomeSettingsBackend.h"
#include "remotedisplay/SystemSettingsAdjuster.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace RemoteDisplay;
using Base::SmartPtr;

namespace {

// Settings in memory, with a log of the calls; a setting missing from `values` cannot
// be read, one in `refuseOff` cannot be switched off.
class FakeBackend : public ISystemSettingsBackend {
public:
    // Logs before the lookup, so a failed read shows up in `calls` too. On failure `value` stays
    // untouched.
    bool Read(SystemSetting s, std::string& value) override {
        calls.push_back("read " + Name(s));
        auto found = values.find(s);
        if (found == values.end())
            return false;
        value = found->second;
        return true;
    }
    bool SwitchOff(SystemSetting s, const std::string& current) override {
        // The caller must pass the value that is in force now. A wrong one adds a "stale" entry,
        // which breaks the exact comparison of the log.
        if (current != values[s])
            calls.push_back("stale");
        calls.push_back("off " + Name(s));
        // Presence alone counts: an entry mapped to false refuses as well. The value stays as it
        // was, and the attempt is already in the log.
        if (refuseOff.count(s) != 0)
            return false;
        values[s] = "off";
        return true;
    }
    void PutBack(SystemSetting s, const std::string& value) override {
        calls.push_back("put " + Name(s) + "=" + value);
        values[s] = value;
    }
    static std::string Name(SystemSetting s) { return std::to_string(static_cast<int>(s)); }

    std::map<SystemSetting, std::string> values;
    std::map<SystemSetting, bool> refuseOff;
    std::vector<std::string> calls;
};

std::map<SystemSetting, std::string> AllOn() {
    return {{SystemSetting::DragFullWindows, "1"},
            {SystemSetting::Wallpaper, "/pics/sea.png"},
            {SystemSetting::UiEffects, "1"},
            {SystemSetting::Composition, "1"},
            {SystemSetting::MinimizeAnimation, "1"}};
}

} // namespace

TEST(SystemSettingsAdjuster, AdjustsOnceAndRestoresTheFirstValues) {
    SmartPtr<FakeBackend> backend = new FakeBackend();
    backend->values = AllOn();
    backend->values[SystemSetting::Wallpaper] = ""; // no wallpaper is a value too
    CSystemSettingsAdjuster adjuster(backend);
    // With nothing adjusted yet, Restore returns 0 and must not reach the back end.
    EXPECT_EQ(adjuster.Restore(), 0);
    EXPECT_TRUE(backend->calls.empty());

    EXPECT_EQ(adjuster.Adjust(), 1);
    EXPECT_TRUE(adjuster.IsAdjusted());
    // Each "off" directly follows its own "read", so the value passed on is fresh. The order is
    // fixed too: 16 comes before 8, which is Composition, the last to go.
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"read 1", "off 1", "read 2", "off 2", "read 4", "off 4",
                                                        "read 16", "off 16", "read 8", "off 8"}));
    backend->calls.clear();
    // A second Adjust reports success without a call. If it read again it would get "off" for each
    // setting and lose the values to restore.
    EXPECT_EQ(adjuster.Adjust(), 1);
    EXPECT_TRUE(backend->calls.empty());

    EXPECT_EQ(adjuster.Restore(), 1);
    EXPECT_FALSE(adjuster.IsAdjusted());
    // Values go back in the order they were switched off, not in reverse. "put 2=" is the empty
    // wallpaper, restored like any other value.
    EXPECT_EQ(backend->calls,
              (std::vector<std::string>{"put 1=1", "put 2=", "put 4=1", "put 16=1", "put 8=1"}));
    std::map<SystemSetting, std::string> expected = AllOn();
    expected[SystemSetting::Wallpaper] = "";
    EXPECT_EQ(backend->values, expected);
    backend->calls.clear();
    EXPECT_EQ(adjuster.Restore(), 0);
    EXPECT_TRUE(backend->calls.empty());
}

TEST(SystemSettingsAdjuster, LeavesUnreadableAndRefusedSettingsAlone) {
    SmartPtr<FakeBackend> backend = new FakeBackend();
    backend->values = AllOn();
    // Two different failures: Composition fails at Read, while Wallpaper reads well and fails at
    // SwitchOff.
    backend->values.erase(SystemSetting::Composition);
    backend->refuseOff[SystemSetting::Wallpaper] = true;
    {
        CSystemSettingsAdjuster adjuster(backend);
        adjuster.Adjust();
        backend->calls.clear();
    } // the destructor restores
    // Only settings that were really switched off are put back: 8 is absent because it could not
    // be read, 2 because it refused.
    EXPECT_EQ(backend->calls, (std::vector<std::string>{"put 1=1", "put 4=1", "put 16=1"}));
}

TEST(SystemSettingsAdjuster, WithoutABackEndChangesNothing) {
    CSystemSettingsAdjuster adjuster;
    // Without a back end the adjuster still tracks its state: Adjust counts as done, so the first
    // Restore returns 1 and the second 0.
    EXPECT_EQ(adjuster.Adjust(), 1);
    EXPECT_EQ(adjuster.Restore(), 1);
    EXPECT_EQ(adjuster.Restore(), 0);
}

namespace {

// A stand-in for gsettings, first on PATH: it logs its arguments and keeps
// "schema key value" lines in a store file next to it.
class GnomeSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder;
        // remove_all clears what an earlier process with the same id left.
        dir_ = std::filesystem::temp_directory_path() / ("quolvex-gsettings-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::filesystem::path script = dir_ / "gsettings";
        // The temporary stream closes the file at the end of this statement, before anything runs
        // it. "get" prints what follows "schema key " or exits with 1 when no line matches; "set"
        // drops the old line and appends the new one, so the store's line order changes.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "dir=$(dirname \"$0\")\n"
                                 "echo \"$*\" >> \"$dir/calls\"\n"
                                 "case \"$1\" in\n"
                                 "get) line=$(grep -F \"$2 $3 \" \"$dir/store\") || exit 1\n"
                                 "     echo \"${line#\"$2 $3 \"}\" ;;\n"
                                 "set) grep -v -F \"$2 $3 \" \"$dir/store\" > \"$dir/store.new\"\n"
                                 "     echo \"$2 $3 $4\" >> \"$dir/store.new\"; mv \"$dir/store.new\" \"$dir/store\" ;;\n"
                                 "*) exit 1 ;;\n"
                                 "esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        WriteStore("org.gnome.desktop.background picture-options 'zoom'\n"
                   "org.gnome.desktop.interface enable-animations true\n");
        // Copied into a string before setenv, which may invalidate the pointer that getenv
        // returned.
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + oldPath_).c_str(), 1);
        // The "state" folder does not exist yet, so the back end has to create it before it can
        // write the record.
        record_ = (dir_ / "state" / "desktop-settings").string();
    }
    void TearDown() override {
        ::setenv("PATH", oldPath_.c_str(), 1);
        std::filesystem::remove_all(dir_);
    }
    void WriteStore(const std::string& text) { std::ofstream(dir_ / "store") << text; }
    std::string ReadFile(const std::string& name) const {
        std::ifstream in(dir_ / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Store() const { return ReadFile("store"); }
    // The added newline ties the match to the end of a line, so a longer value with the same
    // beginning does not pass.
    bool StoreHas(const std::string& line) const { return Store().find(line + "\n") != std::string::npos; }

    std::filesystem::path dir_;
    std::string oldPath_;
    std::string record_;
};

} // namespace

TEST_F(GnomeSettings, SwitchesOffWallpaperAndAnimationsAndPutsThemBack) {
    {
        CSystemSettingsAdjuster adjuster(new CGnomeSettingsBackend(record_));
        adjuster.Adjust();
        EXPECT_TRUE(StoreHas("org.gnome.desktop.background picture-options 'none'"));
        EXPECT_TRUE(StoreHas("org.gnome.desktop.interface enable-animations false"));
        EXPECT_TRUE(std::filesystem::exists(record_));
    }
    EXPECT_TRUE(StoreHas("org.gnome.desktop.background picture-options 'zoom'"));
    EXPECT_TRUE(StoreHas("org.gnome.desktop.interface enable-animations true"));
    EXPECT_FALSE(std::filesystem::exists(record_));
    // Of the five settings only two lead to gsettings calls. The quotes around 'none' and 'zoom'
    // are part of the argument, since the shell has removed its own by the time the script logs;
    // 'zoom' goes back exactly as "get" printed it.
    EXPECT_EQ(ReadFile("calls"), "get org.gnome.desktop.background picture-options\n"
                                 "set org.gnome.desktop.background picture-options 'none'\n"
                                 "get org.gnome.desktop.interface enable-animations\n"
                                 "set org.gnome.desktop.interface enable-animations false\n"
                                 "set org.gnome.desktop.background picture-options 'zoom'\n"
                                 "set org.gnome.desktop.interface enable-animations true\n");
}

TEST_F(GnomeSettings, AMissingKeyIsLeftAlone) {
    // Without the picture-options line "get" exits with 1. Comparing the whole store then shows
    // that no background line was added by either step.
    WriteStore("org.gnome.desktop.interface enable-animations true\n");
    CSystemSettingsAdjuster adjuster(new CGnomeSettingsBackend(record_));
    adjuster.Adjust();
    EXPECT_EQ(Store(), "org.gnome.desktop.interface enable-animations false\n");
    adjuster.Restore();
    EXPECT_EQ(Store(), "org.gnome.desktop.interface enable-animations true\n");
}

TEST_F(GnomeSettings, NothingIsSwitchedOffWhenTheRecordCannotBeWritten) {
    // A regular file stands where the record's folder would be, so neither folder nor record can
    // be created. Without a record a crash could not be undone, hence no "set" may run.
    std::ofstream(dir_ / "blocker") << "a file, not a folder";
    CSystemSettingsAdjuster adjuster(new CGnomeSettingsBackend((dir_ / "blocker" / "record").string()));
    adjuster.Adjust();
    EXPECT_TRUE(StoreHas("org.gnome.desktop.background picture-options 'zoom'"));
    EXPECT_TRUE(StoreHas("org.gnome.desktop.interface enable-animations true"));
    EXPECT_EQ(ReadFile("calls").find("set "), std::string::npos);
}

TEST_F(GnomeSettings, TheNextStartPutsBackWhatADeadProgramChanged) {
    // The child inherits PATH and the folder, so both processes work on the same store and record.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies adjusted, without running any destructor.
        CSystemSettingsAdjuster* adjuster = new CSystemSettingsAdjuster(new CGnomeSettingsBackend(record_));
        adjuster->Adjust();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(std::filesystem::exists(record_));
    EXPECT_TRUE(StoreHas("org.gnome.desktop.background picture-options 'none'"));
    // A line naming any other key is not acted on.
    std::ofstream(record_, std::ios::app) << "org.gnome.desktop.lockdown disable-command-line true\n";

    const std::string stateHome = (dir_ / "xdgstate").string();
    std::filesystem::create_directories(stateHome + "/vantrel/quolvex");
    // Moves the record to the default path under XDG_STATE_HOME, where ForThisSession looks for
    // it.
    std::filesystem::rename(record_, stateHome + "/vantrel/quolvex/desktop-settings");
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    EXPECT_EQ(CGnomeSettingsBackend::DefaultRecordPath(), stateHome + "/vantrel/quolvex/desktop-settings");
    // Creating the back end is enough to undo the dead process's changes; no adjuster takes part.
    SmartPtr<ISystemSettingsBackend> backend = ISystemSettingsBackend::ForThisSession();
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(backend);
    EXPECT_TRUE(StoreHas("org.gnome.desktop.background picture-options 'zoom'"));
    EXPECT_TRUE(StoreHas("org.gnome.desktop.interface enable-animations true"));
    EXPECT_EQ(Store().find("lockdown"), std::string::npos);
    // The record goes once its values are back, so another start would not apply them again.
    EXPECT_FALSE(std::filesystem::exists(stateHome + "/vantrel/quolvex/desktop-settings"));
}

// Another desktop and an unset variable both give null, while the test above gets a back end for
// "ubuntu:GNOME", where GNOME is one entry of a colon-separated list.
TEST(SystemSettingsBackend, OnlyAGnomeSessionGetsOne) {
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    EXPECT_FALSE(ISystemSettingsBackend::ForThisSession());
    ::unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_FALSE(ISystemSettingsBackend::ForThisSession());
}
