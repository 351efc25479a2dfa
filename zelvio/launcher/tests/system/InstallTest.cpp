// The installed product, end to end: Kestrun as the cable's service runs it, the file
// list of `cmake --install` into a fresh prefix, and the Debian package as lintian
// sees it.
#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

using UtilityTest::Quoted;
using UtilityTest::ReadFile;
using UtilityTest::Shell;

namespace {

const std::string kBuild = QUOLVEX_BINARY_DIR;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The files every installation holds, below the prefix.
const char* const kInstalled[] = {
    "lib/quolvex/Kestrun",
    "lib/quolvex/Updater",
    "lib/udev/rules.d/70-quolvex-cable.rules",
    "lib/systemd/user/kestrun@.service",
    "share/applications/holvane.desktop",
    "share/icons/hicolor/scalable/apps/quolvex.svg",
    "share/polkit-1/actions/org.vantrel.quolvex.updater.policy",
    "share/man/man1/holvane.1.gz",
    "share/doc/quolvex/copyright",
    "share/doc/quolvex/changelog.gz",
};

class InstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Set("VANTREL_HKLM_DIR", (temp_ / "machine").c_str());
        env_.Set("XDG_RUNTIME_DIR", temp_.Path().c_str());
        env_.Set("XDG_DATA_HOME", (temp_ / "data").c_str());
        env_.Set("DESTDIR", nullptr);
    }
    // Installs into <temp>/<name> and returns the prefix.
    std::string Install(const std::string& name) {
        const std::string prefix = temp_ / name;
        auto out = Shell("cmake --install " + Quoted(kBuild) + " --prefix " + Quoted(prefix) + " 2>&1");
        EXPECT_TRUE(out.has_value());
        return prefix;
    }

    UtilityTest::TempFolder temp_;
    UtilityTest::EnvironmentGuard env_;
};

TEST_F(InstallTest, InstallsTheProgramsAndTheFilesThatStartThemIntoThePrefixOnly) {
    const std::string prefix = Install("prefix");
    for (const char* file : kInstalled)
        EXPECT_TRUE(Exists(prefix + "/" + file)) << file;
    // Nothing of the machine hive is written by a plain install.
    EXPECT_FALSE(Exists(temp_ / "machine"));
    // The files that name a program name the one in this prefix.
    const std::string programs = prefix + "/lib/quolvex";
    EXPECT_NE(ReadFile(prefix + "/lib/systemd/user/kestrun@.service").find("ExecStart=" + programs + "/Kestrun %i\n"),
              std::string::npos);
    const std::string policy = ReadFile(prefix + "/share/polkit-1/actions/org.vantrel.quolvex.updater.policy");
    EXPECT_NE(policy.find(">" + programs + "/Updater</annotate>"), std::string::npos);
    EXPECT_NE(policy.find("\"org.freedesktop.policykit.exec.allow_gui\">true<"), std::string::npos);
    const std::string desktop = ReadFile(prefix + "/share/applications/holvane.desktop");
    EXPECT_NE(desktop.find("\nExec=" + programs + "/holvane\n"), std::string::npos);

    // Outside oracles: the menu entry, the policy's XML and the icon's SVG.
    EXPECT_TRUE(Shell("desktop-file-validate " + Quoted(prefix + "/share/applications/holvane.desktop") + " 2>&1"))
        << "desktop-file-validate complains";
    for (const std::string& xml : {prefix + "/share/polkit-1/actions/org.vantrel.quolvex.updater.policy",
                                  prefix + "/share/icons/hicolor/scalable/apps/quolvex.svg"})
        EXPECT_TRUE(Shell("python3 -c 'import sys, xml.dom.minidom as m; m.parse(sys.argv[1])' " + Quoted(xml)))
            << xml;
    if (Shell("udevadm verify --help >/dev/null 2>&1")) {
        EXPECT_TRUE(Shell("udevadm verify " + Quoted(prefix + "/lib/udev/rules.d/70-quolvex-cable.rules") + " 2>&1"));
    }
}

TEST_F(InstallTest, InstalledFoldersAreOpenToEveryoneWhateverTheUmask) {
    // The prefix, and a folder above it that the installation makes, too.
    auto out = Shell("umask 077 && cmake --install " + Quoted(kBuild) + " --prefix " + Quoted(temp_ / "opt/tight") +
                     " >/dev/null 2>&1 && cd " + Quoted(temp_ / "opt") + " && find . -type d ! -perm 0755");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, "") << "folders not 0755";
    auto programs = Shell("cd " + Quoted(temp_ / "opt/tight") + " && find lib/quolvex -type f ! -perm -0555");
    ASSERT_TRUE(programs.has_value());
    EXPECT_EQ(*programs, "") << "programs not runnable by everyone";
}

// The cable's wants reach every user's manager: the service's condition lets only the
// user of a seat's active session on, asked of logind through loginctl (here a
// stand-in that tells of seat0, whose active session c1 is uid 1000's, and an empty
// seat1).
TEST_F(InstallTest, OnlyTheActiveSeatsUserStartsTheLauncher) {
    const std::string unit = ReadFile(Install("prefix") + "/lib/systemd/user/kestrun@.service");
    const std::string key = "\nExecCondition=";
    const auto at = unit.find(key);
    ASSERT_NE(at, std::string::npos);
    std::string condition = unit.substr(at + key.size(), unit.find('\n', at + 1) - at - key.size());
    for (std::size_t i; (i = condition.find("$$")) != std::string::npos;) condition.replace(i, 2, "$");
    const std::string bin = temp_ / "fakebin";
    ASSERT_TRUE(Shell("mkdir -p " + Quoted(bin)));
    std::ofstream(bin + "/loginctl") << "#!/bin/sh\ncase \"$1 $2\" in\n"
                                        "  'list-seats --no-legend') printf 'seat0\\nseat1\\n' ;;\n"
                                        "  'show-seat seat0') echo c1 ;;\n"
                                        "  'show-seat seat1') echo ;;\n"
                                        "  'show-session c1') echo 1000 ;;\n"
                                        "  *) exit 1 ;;\nesac\n";
    ::chmod((bin + "/loginctl").c_str(), 0755);
    for (const char* uid : {"1000", "1001"}) {
        std::string command = condition;
        for (std::size_t i; (i = command.find("%U")) != std::string::npos;) command.replace(i, 2, uid);
        const bool passes = Shell("PATH=" + bin + ":$PATH; " + command).has_value();
        EXPECT_EQ(passes, std::string(uid) == "1000") << uid;
    }
}

// The installed Kestrun as the service runs it: "Kestrun DeviceArrival" starts the
// registered Holvane, every other event nothing, and it always exits 0.
TEST_F(InstallTest, InstalledKestrunRegistersAndStartsHolvane) {
    const std::string programs = Install("prefix") + "/lib/quolvex";
    const std::string holvane = programs + "/holvane";
    // A stand-in in Holvane's place (this prefix is the test's own).
    ::unlink(holvane.c_str());
    std::ofstream(holvane) << "#!/bin/sh\necho \"$#\" >> \"$(dirname \"$0\")/starts\"\n";
    ::chmod(holvane.c_str(), 0755);
    const std::string kestrun = Quoted(programs + "/Kestrun");

    EXPECT_TRUE(Shell(kestrun + " --register"));
    EXPECT_TRUE(Exists(temp_ / "machine"));
    EXPECT_TRUE(Shell(kestrun + " devicearrival && " + kestrun + " && " + kestrun + " DeviceRemoval"));
    EXPECT_TRUE(Shell(kestrun + " DeviceArrival"));
    for (int i = 0; i < 500 && !Exists(programs + "/starts"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ReadFile(programs + "/starts"), "0\n");
    EXPECT_NE(ReadFile(temp_ / "data/Vantrel/Logs/Kestrun.log").find("Kestrun: event \"devicearrival\" starts nothing"),
              std::string::npos);
}

TEST_F(InstallTest, DebianPackageHoldsTheInstalledFilesAndPassesLintian) {
    const std::string out = temp_ / "package";
    auto built = Shell("cd " + Quoted(kBuild) + " && cpack -G DEB -B " + Quoted(out) + " >/dev/null 2>&1 && ls " +
                       Quoted(out) + "/*.deb");
    ASSERT_TRUE(built.has_value());
    auto contents = Shell("dpkg-deb -c " + Quoted(*built) + " && echo");
    ASSERT_TRUE(contents.has_value());
    for (const char* file : kInstalled)
        EXPECT_NE(contents->find("./usr/" + std::string(file) + "\n"), std::string::npos) << file;
    auto postinst = Shell("dpkg-deb -I " + Quoted(*built) + " postinst");
    ASSERT_TRUE(postinst.has_value());
    EXPECT_NE(postinst->find("\"/usr/lib/quolvex/Kestrun\" --register"), std::string::npos);
    auto policy = Shell("dpkg-deb --fsys-tarfile " + Quoted(*built) +
                        " | tar -xOf - ./usr/share/polkit-1/actions/org.vantrel.quolvex.updater.policy");
    ASSERT_TRUE(policy.has_value());
    EXPECT_NE(policy->find(">/usr/lib/quolvex/Updater</annotate>"), std::string::npos);

    // Debian's own checker: stripped programs, the copyright, the changelog, the long
    // description and the manual page; not one error or warning.
    auto verdict = Shell("lintian --tag-display-limit 0 " + Quoted(*built) + " 2>&1; echo \"exit $?\"");
    ASSERT_TRUE(verdict.has_value());
    std::istringstream lines(*verdict);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("E: ", 0) != 0 && line.rfind("W: ", 0) != 0) << line;
    EXPECT_NE(verdict->find("exit 0"), std::string::npos) << *verdict;
    // The debug symbols the programs were stripped of went into a package of their own.
    auto symbols = Shell("dpkg-deb -c " + Quoted(out) + "/quolvex-dbgsym_*.ddeb | grep -c '/usr/lib/debug/.build-id/'");
    ASSERT_TRUE(symbols.has_value());
    EXPECT_GE(std::stoi(*symbols), 3);
}

// Builds the Debian package into <temp>/<name> and returns its path.
std::optional<std::string> BuildPackage(const std::string& folder) {
    return Shell("cd " + Quoted(kBuild) + " && cpack -G DEB -B " + Quoted(folder) + " >/dev/null 2>&1 && ls " +
                 Quoted(folder) + "/*.deb");
}

std::optional<std::string> Changelog(const std::string& package) {
    return Shell("dpkg-deb --fsys-tarfile " + Quoted(package) +
                 " | tar -xOf - ./usr/share/doc/quolvex/changelog.gz | gzip -dc");
}

TEST_F(InstallTest, DebianPackageStatesTheSizeItInstallsAndIsDatedFromTheSources) {
    auto first = BuildPackage(temp_ / "first");
    auto second = BuildPackage(temp_ / "second");
    ASSERT_TRUE(first.has_value() && second.has_value());
    // What package managers show the user is what lands on the disk: the files as
    // they are in the package, after their debug symbols were stripped.
    auto declared = Shell("dpkg-deb -f " + Quoted(*first) + " Installed-Size");
    auto files = Shell("dpkg-deb -c " + Quoted(*first) + " | awk '{ sum += $3 } END { print sum }'");
    ASSERT_TRUE(declared.has_value() && files.has_value());
    const double declaredKiB = std::stod(*declared);
    const double filesKiB = std::stod(*files) / 1024;
    EXPECT_NEAR(declaredKiB, filesKiB, filesKiB * 0.05) << *declared << " KiB declared";

    // Two builds of one commit carry one changelog, dated from the sources.
    auto one = Changelog(*first);
    auto two = Changelog(*second);
    ASSERT_TRUE(one.has_value() && two.has_value());
    EXPECT_EQ(*one, *two);
    const char* builderEpoch = std::getenv("SOURCE_DATE_EPOCH");
    auto epoch = builderEpoch != nullptr
                     ? std::optional<std::string>(builderEpoch)
                     : Shell("git -C " + Quoted(QUOLVEX_SOURCE_DIR) + " log -1 --format=%ct 2>/dev/null");
    if (!epoch.has_value() || epoch->empty())
        GTEST_SKIP() << "the sources are no git checkout: the changelog carries the date kept in them";
    auto date = Shell("LC_ALL=C date -u -R -d @" + *epoch);
    ASSERT_TRUE(date.has_value());
    EXPECT_NE(one->find(">  " + *date), std::string::npos) << *one << " wants " << *date;
}

} // namespace
