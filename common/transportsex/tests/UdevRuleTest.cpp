// The cable rule shipped with the program is the one list of bridge cables: every line
// of it must mark a cable the way the code looks for it, and give the desktop user
// access to what it marked.
#include "transportsex/LibUsbBackend.h"
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

TEST(UdevRuleTest, EveryCableLineMarksTheCableForTheProgramAndTheDesktopUserGetsAccess) {
    std::ifstream rules(std::string(QUOLVEX_SOURCE_DIR) + "/packaging/udev/70-quolvex-cable.rules");
    ASSERT_TRUE(rules.good());
    const std::string property = Transports::CLibUsbBackend::CableProperty;
    const std::regex cableLine("ATTR\\{idVendor\\}==\"[0-9a-f]{4}\", ATTR\\{idProduct\\}==\"[0-9a-f]{4}\", ENV\\{" +
                               property + "\\}=\"1\"");
    const std::string access = "ENV{" + property + "}==\"1\", TAG+=\"uaccess\"";
    int cables = 0;
    bool accessGiven = false;
    bool accessAfterCables = true;
    std::string line;
    while (std::getline(rules, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.find("idVendor") != std::string::npos || line.find("idProduct") != std::string::npos) {
            EXPECT_TRUE(std::regex_match(line, cableLine)) << line;
            ++cables;
            accessAfterCables = !accessGiven;
        }
        if (line == access)
            accessGiven = true;
    }
    EXPECT_GT(cables, 0);
    EXPECT_TRUE(accessGiven);
    EXPECT_TRUE(accessAfterCables);
}

// A cable's arrival wants Kestrun's service for the "DeviceArrival" event, and that
// service, shipped beside the rule, runs Kestrun with the event's name.
TEST(UdevRuleTest, CableArrivalStartsKestrunWithTheEventName) {
    std::ifstream rules(std::string(QUOLVEX_SOURCE_DIR) + "/packaging/udev/70-quolvex-cable.rules");
    const std::string wants = "ENV{" + std::string(Transports::CLibUsbBackend::CableProperty) +
                              "}==\"1\", TAG+=\"systemd\", ENV{SYSTEMD_USER_WANTS}+=\"kestrun@DeviceArrival.service\"";
    bool found = false;
    for (std::string line; std::getline(rules, line);)
        found = found || line == wants;
    EXPECT_TRUE(found);
    std::ifstream unit(std::string(QUOLVEX_SOURCE_DIR) + "/packaging/systemd/kestrun@.service.in");
    std::stringstream text;
    text << unit.rdbuf();
    EXPECT_NE(text.str().find("\nExecStart=@QUOLVEX_PROGRAM_DIR@/Kestrun %i\n"), std::string::npos);
}

// The cable's "driver" is its rule: found in any of the rules folders, and when it is
// missing, a search that finds no cable says so in the log, once.
TEST(UdevRuleTest, MissingRuleIsFoundAndLoggedOnce) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("udev-rules-" + std::to_string(::getpid()));
    const std::vector<std::string> folders = {(root / "etc").string(), (root / "lib").string()};
    for (const auto& f : folders)
        fs::create_directories(f);
    TransportsTest::LogPath();
    const std::string said = "No bridge cable found: the cable rule 70-quolvex-cable.rules is not installed";
    const std::size_t logBefore = TransportsTest::LogText().size();  // the log is the process's

    Base::SmartPtr<Transports::CLibUsbBackend> missing = new Transports::CLibUsbBackend(folders);
    EXPECT_FALSE(missing->IsCableRuleInstalled());
    DWORD error = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(missing->OpenFirstCable(error).IsNull());
    EXPECT_EQ(error, static_cast<DWORD>(Transports::ERROR_NO_MORE_ITEMS));
    const std::string log = TransportsTest::LogText();
    const auto first = log.find(said, logBefore);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find(said, first + 1), std::string::npos);

    std::ofstream(folders[1] + "/" + Transports::CLibUsbBackend::CableRuleFileName) << "# rule\n";
    EXPECT_TRUE(Transports::CLibUsbBackend(folders).IsCableRuleInstalled());
    fs::remove_all(root);
}

} // namespace
