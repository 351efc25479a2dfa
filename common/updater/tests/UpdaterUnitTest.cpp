#include "updater/CabMemberName.h"
#include "updater/UpdateCommandLine.h"
#include "updater/UpdateInfo.h"

#include <gtest/gtest.h>

using namespace Updater;

TEST(UpdateInfo, ReadsVersionAndAddresses) {
    struct Case {
        const char* text;
        std::uint32_t latest;
        std::vector<std::string> paths;
        bool valid;
    };
    const Case cases[] = {
        {"LatestVersion: 12\r\nUpdatePath: A\r\nUpdatePath:  B \r\n", 12, {"A", "B"}, true},
        {"LatestVersion: 12\nLatestVersion: 14\nUpdatePath: A\n", 14, {"A"}, true},
        {"LatestVersion: 12\nLatestVersion: 0\nUpdatePath: A\nUpdatePath: A\n", 12, {"A", "A"}, true},
        {"latestversion: 12\n LatestVersion: 13\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: 12\n", 12, {}, false},
        {"LatestVersion: 99999999999\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion:  15beta\rUpdatePath:\rUpdatePath: x\r", 15, {"x"}, true},
        {"", 0, {}, false},
    };
    for (const auto& c : cases) {
        CUpdateInfo info;
        EXPECT_EQ(info.Parse(c.text), c.valid) << c.text;
        EXPECT_EQ(info.LatestVersion(), c.latest) << c.text;
        EXPECT_EQ(info.Paths(), c.paths) << c.text;
    }
}

TEST(UpdateCommandLine, AcceptsOnlyTheTwoForms) {
    struct Case {
        std::vector<std::string> args;
        UpdateMode mode;
    };
    const Case cases[] = {
        {{"Updater", "/c", "9", "url"}, UpdateMode::Check},
        {{"Updater", "/C", " +9x", "url"}, UpdateMode::Check},
        {{"Updater", "/u", "9", "url", "/opt/q"}, UpdateMode::Update},
        {{"Updater", "/U", "9", "url", "/opt/q", "\"/opt/q/Holvane\""}, UpdateMode::Update},
        {{"Updater", "/c", "9"}, UpdateMode::None},
        {{"Updater", "/u", "9", "url"}, UpdateMode::None},
        {{"Updater", "/c", "9", "url", "x"}, UpdateMode::None},
        {{"Updater", "/c", "0", "url"}, UpdateMode::None},
        {{"Updater", "/c", "abc", "url"}, UpdateMode::None},
        {{"Updater", "/c", "99999999999", "url"}, UpdateMode::None},
        {{"Updater", "/c", "-99999999999", "url"}, UpdateMode::None},
        {{"Updater", "-c", "9", "url"}, UpdateMode::None},
        {{"Updater"}, UpdateMode::None},
    };
    for (const auto& c : cases) {
        CUpdateThreadParams params;
        EXPECT_EQ(CUpdateCommandLine::Parse(c.args, params), c.mode != UpdateMode::None) << c.args.size();
        EXPECT_EQ(params.mode, c.mode) << c.args.size() << " " << c.args.back();
    }
    CUpdateThreadParams params;
    ASSERT_TRUE(CUpdateCommandLine::Parse({"Updater", "/u", "-3", "http://h/i", "/opt/q", "\"x\""}, params));
    EXPECT_EQ(params.version, 0xFFFFFFFDu);
    EXPECT_EQ(params.url, "http://h/i");
    EXPECT_EQ(params.folder, "/opt/q");
    EXPECT_EQ(params.restartCommand, "\"x\"");
}

TEST(CabMemberName, StaysBelowTheFolder) {
    struct Case {
        const char* name;
        const char* joined; // null: refused
    };
    const Case cases[] = {
        {"tool.dll", "tool.dll"},
        {"sub\\tool.dll", "sub/tool.dll"},
        {"a/./b//c", "a/b/c"},
        {"..", nullptr},
        {"../x", nullptr},
        {"a\\..\\..\\x", nullptr},
        {"a/../b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\x", nullptr},
        {"C:\\x", nullptr},
        {"c:x", nullptr},
        {"", nullptr},
        {"./", nullptr},
        {"..a/b..", "..a/b.."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts;
        bool ok = CCabMemberName::Split(c.name, parts);
        EXPECT_EQ(ok, c.joined != nullptr) << c.name;
        if (ok && c.joined) {
            EXPECT_EQ(CCabMemberName::Join(parts), c.joined) << c.name;
        }
    }
}

TEST(CabMemberName, TakesOnlyTrueUtf8WhereTheNameIsFlaggedSoAndLatin1Elsewhere) {
    struct Case {
        std::string stored;
        bool utf8Flag;
        const char* name; // null: refused
    };
    const Case cases[] = {
        {"plain.txt", true, "plain.txt"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {std::string("a\xC0\x80", 3), true, nullptr},      // overlong NUL
        {"\xE0\x80\xAF", true, nullptr},                   // overlong '/'
        {"\xED\xA0\x80", true, nullptr},                   // a surrogate
        {"\xF4\x90\x80\x80", true, nullptr},               // above U+10FFFF
        {"\xC3", true, nullptr},                           // cut short
        {"\x80x", true, nullptr},                          // a lone continuation byte
        // Unflagged names are ISO-8859-1, every byte a code point.
        {"caf\xE9", false, "caf\xC3\xA9"},
        {"\xFF\x80x", false, "\xC3\xBF\xC2\x80x"},
        {"caf\xC3\xA9", false, "caf\xC3\x83\xC2\xA9"},
    };
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(CCabMemberName::Decode(c.stored, c.utf8Flag, name), c.name != nullptr) << c.stored;
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.stored;
        }
    }
    std::vector<std::string> parts;
    EXPECT_FALSE(CCabMemberName::Split("bin/.upd-holvane.old", parts));
    EXPECT_TRUE(CCabMemberName::Split("bin/holvane.old", parts));
    EXPECT_TRUE(CCabMemberName::Split("bin/x.upd-", parts));
}
