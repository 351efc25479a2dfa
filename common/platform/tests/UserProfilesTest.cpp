/*
 * Checks how accounts become user profiles, who counts as an administrator and which capabilities
 * a privilege raises. Some tests compare the real machine with the output of getent, id and /proc,
 * so their expected values depend on where they run. The others stage accounts, groups and an
 * effective uid in a FakeSource. Tests that start the platform on staged data pass the source to
 * SetDefault first, then call InitializePlatform, and only then read profiles through GetPlatform.
 */
#include "LogCapture.h"
#include "StartupTestSupport.h"

#include "platform/PlatformNT.h"

#include <linux/capability.h>
#include <sstream>
#include <unistd.h>

using namespace StartupTest;
using Platform::CPlatform;
using Platform::CPlatformNT;

namespace {

class UserProfiles : public PlatformTest {
protected:
    // Members are destroyed in reverse order, so environment_ goes first, while the folders of
    // temp_ still exist.
    TempFolder temp_;
    EnvironmentGuard environment_;
};

// Empty items in the middle are kept, but nothing follows a trailing separator: "a::b:" gives "a",
// "" and "b". Empty text gives no items at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, separator))
        items.push_back(item);
    return items;
}

// A relative path is refused before stat, which would resolve it against the working directory.
// Because stat follows links, a home that is a link to a folder counts as a folder.
bool IsDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// The profiles of the real machine, against getent: every account with uid 0 or from
// 1000 up whose home is a folder, in the database's order.
TEST_F(UserProfiles, AgreeWithGetentPasswd) {
    std::optional<std::string> passwd = RunCommand("getent passwd");
    ASSERT_TRUE(passwd.has_value());
    std::optional<std::string> host = RunCommand("hostname");
    ASSERT_TRUE(host.has_value());
    const char* envHome = std::getenv("HOME");

    struct Expected {
        std::string sid, name, home;
    };
    std::vector<Expected> expected;
    std::string currentSid = "S-1-22-1-" + std::to_string(::geteuid());
    for (const std::string& line : Split(*passwd, '\n')) {
        std::vector<std::string> fields = Split(line, ':');
        // A passwd line has seven fields, but Split drops an empty shell at the end, so six is the
        // least that still holds the home at index 5.
        ASSERT_GE(fields.size(), 6u) << line;
        unsigned long uid = std::stoul(fields[2]);
        std::string home = fields[5];
        // For the effective user an absolute HOME replaces the home in the database. The
        // replacement happens before the folder check, so the account is judged by the folder that
        // HOME names.
        if (uid == ::geteuid() && envHome != nullptr && envHome[0] == '/')
            home = envHome;
        // Uids 1 to 999 are left out even when their home exists. An account with a high uid, such
        // as 65534, is listed only if its home is a folder.
        if ((uid == 0 || uid >= 1000) && IsDirectory(home))
            expected.push_back({"S-1-22-1-" + std::to_string(uid), fields[0], home});
    }

    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<CPlatform> platform = CPlatform::GetPlatform();
    auto profiles = platform->get_UserProfiles();
    // The loop below uses one index for both lists, so a different count must end the test here.
    ASSERT_EQ(profiles->get_Count(), static_cast<int>(expected.size()));
    bool currentListed = false;
    for (int i = 0; i < profiles->get_Count(); ++i) {
        Base::SmartPtr<Platform::CUserProfile> profile = profiles->get_Item(i);
        EXPECT_EQ(U8(profile->get_Sid()), expected[i].sid);
        EXPECT_EQ(U8(profile->get_UserName()), expected[i].name);
        EXPECT_EQ(U8(profile->get_ProfilePath()), expected[i].home);
        EXPECT_EQ(U8(profile->get_Domain()), *host);
        // The effective user may have been filtered out above, for example with uid 500 or a
        // missing home. This flag decides which of the two outcomes below is expected.
        currentListed = currentListed || expected[i].sid == currentSid;
    }
    if (currentListed) {
        // The profile is dereferenced on the next line, so a null one must stop the test first.
        ASSERT_TRUE(platform->get_CurrentUserProfile());
        EXPECT_EQ(U8(platform->get_CurrentUserProfile()->get_Sid()), currentSid);
    } else {
        EXPECT_FALSE(platform->get_CurrentUserProfile());
    }
}

// The administrator test against id: uid 0, or a member of sudo, wheel or admin.
TEST_F(UserProfiles, AdministratorTestAgreesWithId) {
    std::optional<std::string> uid = RunCommand("id -u");
    std::optional<std::string> groups = RunCommand("id -Gn");
    ASSERT_TRUE(uid && groups);
    Base::SmartPtr<Platform::CPlatformSource> source(new Platform::CPlatformSource());

    std::vector<std::string> names;
    for (const Base::String& name : source->GetGroupNames())
        names.push_back(U8(name));
    // Comparing whole vectors checks the order and the number of the groups as well as their
    // names.
    EXPECT_EQ(names, Split(*groups, ' '));

    // The comparison is exact, so it needs the command's output without its line end.
    bool admin = *uid == "0";
    for (const std::string& group : Split(*groups, ' '))
        admin = admin || group == "sudo" || group == "wheel" || group == "admin";
    EXPECT_EQ(source->IsAdministrator(), admin ? 1 : 0);
    // The started platform must reach the same verdict as the source asked directly above.
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    EXPECT_EQ(CPlatform::GetPlatform()->get_IsAdmin(), admin ? 1 : 0);
}

TEST_F(UserProfiles, AdministratorGroupsOfAStagedUser) {
    // Group names must match whole and in the same case, so "Sudo" and "sudoers" give 0. Uid 0 is
    // enough by itself: the last case has only the group "root" and still gives 1.
    const struct {
        DWORD euid;
        std::vector<Base::String> groups;
        int admin;
    } cases[] = {
        {1000, {u"users"}, 0},        {1000, {u"users", u"sudo"}, 1}, {1000, {u"wheel"}, 1},
        {1000, {u"admin", u"x"}, 1},  {1000, {u"Sudo", u"sudoers"}, 0}, {0, {u"root"}, 1},
    };
    for (const auto& c : cases) {
        Base::SmartPtr<FakeSource> source(new FakeSource());
        source->Euid = c.euid;
        source->Groups = c.groups;
        EXPECT_EQ(source->IsAdministrator(), c.admin) << c.euid << " " << c.groups.size();
    }
}

TEST_F(UserProfiles, StagedAccountsBecomeProfilesByTheRules) {
    std::string alice = temp_.MakeFolder("alice");
    std::string bob = temp_.MakeFolder("bob");
    std::string rootHome = temp_.MakeFolder("root");
    temp_.MakeFolder("alice/.config");
    // Both users get a documents folder that differs from the default. Alice's must have no effect
    // because her home is made unreadable below, while Bob's must show up in his profile.
    temp_.WriteFile("alice/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    temp_.MakeFolder("bob/.config");
    temp_.WriteFile("bob/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // HOME points to the staged folder while Bob's account entry names another path, so the test
    // can tell which of the two was used.
    environment_.Set("HOME", bob.c_str());

    Base::SmartPtr<FakeSource> source(new FakeSource());
    // Of the seven accounts three remain: root, alice and bob. The uids 1 and 999 fall in the
    // skipped range, and sys999 has an existing home, so only its uid can exclude it. The accounts
    // nobody and carol have high enough uids but no home folder.
    source->AddAccount("root", 0, rootHome);
    source->AddAccount("daemon", 1, "/usr/sbin");
    source->AddAccount("sys999", 999, alice);
    source->AddAccount("alice", 1000, alice);
    source->AddAccount("nobody", 65534, "/nonexistent");
    source->AddAccount("bob", 1001, "/home/bob-in-passwd");
    source->AddAccount("carol", 1002, temp_.Path() + "/carol-missing");
    source->UnreadableHomes = {Base::String::FromUtf8(alice)};
    // This makes bob the process's own user, so HOME applies to his entry and to no other.
    source->Euid = 1001;
    // The source has to be in place before InitializePlatform, which builds the profiles from it.
    Platform::CPlatformSource::SetDefault(source);
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<CPlatform> platform = CPlatform::GetPlatform();

    auto profiles = platform->get_UserProfiles();
    ASSERT_EQ(profiles->get_Count(), 3);
    // The profiles keep the order in which the accounts were added, and each Sid ends in the
    // account's uid.
    EXPECT_EQ(U8(profiles->get_Item(0)->get_Sid()), "S-1-22-1-0");
    EXPECT_EQ(U8(profiles->get_Item(1)->get_Sid()), "S-1-22-1-1000");
    EXPECT_EQ(U8(profiles->get_Item(2)->get_Sid()), "S-1-22-1-1001");

    // A home that cannot be read leaves the profile listed with an empty table.
    Base::SmartPtr<Platform::CUserProfile> alicesProfile = profiles->get_Item(1);
    EXPECT_EQ(U8(alicesProfile->get_UserName()), "alice");
    EXPECT_EQ(U8(alicesProfile->get_Domain()), "stagedhost");
    EXPECT_EQ(alicesProfile->get_Environment()->get_Count(), 0);
    // With an empty table the variable is unknown, and Expand leaves its text as it stands,
    // percent signs included.
    EXPECT_EQ(U8(alicesProfile->get_Environment()->Expand(u"%CSIDL_PERSONAL%")), "%CSIDL_PERSONAL%");

    // The process's own user lives in $HOME, whatever the account database says.
    Base::SmartPtr<Platform::CUserProfile> current = platform->get_CurrentUserProfile();
    ASSERT_TRUE(current);
    // The pointers are compared: the current profile is the very object in the list, not an equal
    // copy.
    EXPECT_EQ(current.get(), profiles->get_Item(2).get());
    EXPECT_EQ(U8(current->get_ProfilePath()), bob);
    // The $HOME inside the user-dirs file stands for the staged folder, so "$HOME/Dokumente"
    // becomes bob + "/Dokumente".
    EXPECT_EQ(U8(current->get_Environment()->GetVariable(u"CSIDL_PERSONAL")), bob + "/Dokumente");

    // Another user's folders come from its own home with the XDG defaults.
    Base::SmartPtr<Platform::CUserProfile> root = profiles->get_Item(0);
    EXPECT_EQ(U8(root->get_Environment()->GetVariable(u"APPDATA")), rootHome + "/.config");
    EXPECT_EQ(U8(root->get_Environment()->GetVariable(u"LOCALAPPDATA")), rootHome + "/.local/share");
    // TEMP is the shared /tmp and does not lie below the user's home.
    EXPECT_EQ(U8(root->get_Environment()->GetVariable(u"TEMP")), "/tmp");
}

TEST_F(UserProfiles, NoCurrentProfileWhenTheUserHasNone) {
    std::string home = temp_.MakeFolder("someone");
    Base::SmartPtr<FakeSource> source(new FakeSource());
    source->AddAccount("someone", 1000, home);
    // No staged account has uid 500, so the list still holds one profile but the current one is
    // null.
    source->Euid = 500;
    Platform::CPlatformSource::SetDefault(source);
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    EXPECT_EQ(CPlatform::GetPlatform()->get_UserProfiles()->get_Count(), 1);
    EXPECT_FALSE(CPlatform::GetPlatform()->get_CurrentUserProfile());
}

// Neither Euid nor Groups is set, so this test relies on FakeSource's defaults describing an
// ordinary user.
TEST_F(UserProfiles, NonAdministratorSkipsPrivileges) {
    Base::SmartPtr<FakeSource> source(new FakeSource());
    source->AddAccount("user", 1000, temp_.Path());
    Platform::CPlatformSource::SetDefault(source);
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    EXPECT_EQ(CPlatform::GetPlatform()->get_IsAdmin(), 0);
    // The list also records refused attempts, as the next test shows, so an empty one means that
    // startup did not even try.
    EXPECT_TRUE(source->RaisedCapabilities.empty());
}

TEST_F(UserProfiles, AdministratorWithoutCapabilitiesStartsAndLogsIt) {
    // The returned path is not needed. The call comes before startup, whose messages are read with
    // CapturedLog below.
    CapturedLogPath();
    Base::SmartPtr<FakeSource> source(new FakeSource());
    source->AddAccount("user", 1000, temp_.Path());
    source->Groups = {u"users", u"wheel"};
    // With no capability permitted every raise is refused, yet startup must still return 1.
    source->CapabilitiesPermitted = 0;
    Platform::CPlatformSource::SetDefault(source);
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    EXPECT_EQ(CPlatform::GetPlatform()->get_IsAdmin(), 1);
    // Each privilege contributes one attempt. SeRestorePrivilege stops at its refused
    // CAP_DAC_OVERRIDE, so CAP_CHOWN and CAP_FOWNER, which follow it when raising succeeds, are
    // missing here.
    EXPECT_EQ(source->RaisedCapabilities, (std::vector<int>{CAP_DAC_READ_SEARCH, CAP_DAC_OVERRIDE}));
    std::string log = CapturedLog();
    // Both messages are required, so the first refusal must not keep the second privilege from
    // being tried.
    EXPECT_NE(log.find("SeBackupPrivilege is not available"), std::string::npos) << log;
    EXPECT_NE(log.find("SeRestorePrivilege is not available"), std::string::npos) << log;
}

TEST_F(UserProfiles, PrivilegesMapToCapabilities) {
    Base::SmartPtr<FakeSource> source(new FakeSource());
    // The platform is built directly on the source without InitializePlatform, so the list below
    // holds only what the explicit EnablePrivilege calls raise.
    Base::SmartPtr<CPlatformNT> platform(new CPlatformNT(source));
    EXPECT_EQ(platform->EnablePrivilege(u"SeRestorePrivilege"), 1);
    EXPECT_EQ(source->RaisedCapabilities, (std::vector<int>{CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER}));
    // A privilege without a mapping and a null name both return 0 and do not throw.
    EXPECT_EQ(platform->EnablePrivilege(u"SeShutdownPrivilege"), 0);
    EXPECT_EQ(platform->EnablePrivilege(nullptr), 0);
}

// Raising a capability on the real process succeeds exactly when it is permitted.
TEST_F(UserProfiles, RealCapabilityFollowsThePermittedSet) {
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long permitted = 0;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can match only at the start of the line. The text
        // after the seven characters of the label is a hexadecimal mask, and stoull skips the
        // blank before it. If the line is absent, the mask stays 0.
        if (line.rfind("CapPrm:", 0) == 0)
            permitted = std::stoull(line.substr(7), nullptr, 16);
    }
    Base::SmartPtr<Platform::CPlatformSource> source(new Platform::CPlatformSource());
    // Bit n of the mask stands for capability n. A mask of 0x5, for example, permits CAP_CHOWN (0)
    // and CAP_DAC_READ_SEARCH (2) but not CAP_DAC_OVERRIDE (1).
    for (int capability : {CAP_DAC_READ_SEARCH, CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER})
        EXPECT_EQ(source->RaiseCapability(capability), (permitted >> capability) & 1 ? 1 : 0) << capability;
    // Numbers just outside the range 0 to CAP_LAST_CAP must be refused; as shift counts or bit
    // positions they would have no meaning.
    EXPECT_EQ(source->RaiseCapability(-1), 0);
    EXPECT_EQ(source->RaiseCapability(CAP_LAST_CAP + 1), 0);
}
