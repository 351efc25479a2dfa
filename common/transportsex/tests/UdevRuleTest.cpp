// The cable rule shipped with the program is the one list of bridge cables: every line
// of it must mark a cable the way the code looks for it, and give the desktop user
// access to what it marked.
#include "transportsex/LibUsbBackend.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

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

} // namespace
