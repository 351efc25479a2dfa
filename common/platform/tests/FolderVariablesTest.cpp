/*
 * Checks which folder variables end up in the machine-wide table and in each user's table. One
 * group of tests stages a machine with a FakeSource, sets the process environment, starts the
 * platform and reads the finished tables. The source and the environment must be in place before
 * InitializePlatform, since the tables are built from them at start-up. The other group creates a
 * CPlatformNT directly and feeds it default rows or single profiles, which reaches cases a Linux
 * start-up doesn't produce. User folders are also compared with what the xdg-user-dir tool answers
 * for the same settings.
 */
#include "StartupTestSupport.h"

#include "base/Exception.h"
#include "platform/FileSystem.h"
#include "platform/PlatformNT.h"
#include "platform/ShellFolderDefaults.h"

#include <unistd.h>

using namespace StartupTest;
using Platform::CFolderValues;
using Platform::CPlatform;
using Platform::CPlatformNT;
using Platform::CShellFolderDefaults;

namespace {

// A variable that isn't set reads as "<null>", while one set to nothing reads as an empty string.
// Several tests depend on telling the two apart.
std::string Var(const Base::SmartPtr<Platform::CEnvironment>& environment, const char16_t* name) {
    return U8(environment->GetVariable(name));
}

// The length check keeps the root: "/srv/music/" becomes "/srv/music", but "/" stays as it is.
std::string StripSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// A staged machine whose only account is the process's own user, at home.
Base::SmartPtr<FakeSource> OwnUserAt(const std::string& home) {
    Base::SmartPtr<FakeSource> source(new FakeSource());
    // Taken from the running process because the tests may run under any user, and the staged
    // account has to match it to be the current one.
    source->Euid = ::geteuid();
    source->AddAccount("me", source->Euid, home);
    return source;
}

class FolderVariables : public PlatformTest {
protected:
    Base::SmartPtr<Platform::CEnvironment> StartAndGetUserTable() {
        // A function that returns a value can't use the ASSERT macros, which return nothing. A
        // failed start is therefore only recorded here, and the empty table returned further down
        // lets the caller's checks fail normally instead of using a null pointer.
        EXPECT_EQ(CPlatform::InitializePlatform(), 1);
        Base::SmartPtr<CPlatform> platform = CPlatform::GetPlatform();
        EXPECT_TRUE(platform && platform->get_CurrentUserProfile());
        if (!platform || !platform->get_CurrentUserProfile())
            return new Platform::CEnvironment();
        return platform->get_CurrentUserProfile()->get_Environment();
    }

    // Compares the user-folder variables with what xdg-user-dir answers for the same
    // HOME and XDG_CONFIG_HOME: a folder that is relative or the home itself gives no
    // variable.
    void ExpectAgreementWithXdgUserDir(const std::string& home, const std::string& configHome) {
        // ASSERT leaves this helper but not the test that called it, so the caller's later lines
        // still run.
        ASSERT_TRUE(HaveCommand("xdg-user-dir")) << "xdg-user-dir is missing (package xdg-user-dirs)";
        Base::SmartPtr<Platform::CEnvironment> table = StartAndGetUserTable();
        // One folder may feed several variables: DOCUMENTS has to give the same path to both
        // CSIDL_PERSONAL and CSIDL_MYDOCUMENTS.
        const struct {
            const char* xdgName;
            std::vector<const char16_t*> variables;
        } rows[] = {
            {"DESKTOP", {u"CSIDL_DESKTOP"}},
            {"DOCUMENTS", {u"CSIDL_PERSONAL", u"CSIDL_MYDOCUMENTS"}},
            {"PICTURES", {u"CSIDL_MYPICTURES"}},
            {"MUSIC", {u"CSIDL_MYMUSIC"}},
            {"VIDEOS", {u"CSIDL_MYVIDEO"}},
            {"DOWNLOAD", {u"CSIDL_DOWNLOADS"}},
            {"TEMPLATES", {u"CSIDL_TEMPLATES"}},
        };
        for (const auto& row : rows) {
            // The variables are set on the command itself, so the tool sees exactly the folders
            // that were passed in. They sit in single quotes, so the paths may not contain an
            // apostrophe.
            std::optional<std::string> answer = RunCommand("HOME='" + home + "' XDG_CONFIG_HOME='" + configHome +
                                                    "' xdg-user-dir " + row.xdgName);
            ASSERT_TRUE(answer.has_value()) << row.xdgName;
            std::string expected = StripSlashes(*answer);
            // An entry of "$HOME/" shows the middle step: the tool's answer loses its slash,
            // equals the home and so must give no variable. Without this the home itself would
            // pass for the user's download folder.
            if (expected.empty() || expected[0] != '/' || expected == StripSlashes(home))
                expected = "<null>";
            for (const char16_t* variable : row.variables)
                EXPECT_EQ(Var(table, variable), expected) << row.xdgName << " -> " << U8(Base::String(variable));
        }
    }

    TempFolder temp_;
    EnvironmentGuard environment_;
};

} // namespace

TEST_F(FolderVariables, UserDirsAgreeWithXdgUserDir) {
    std::string home = temp_.MakeFolder("home");
    std::string config = temp_.MakeFolder("home/.config");
    // Each entry tries one reading rule: the home itself, a relative path, escaped quotes, a
    // trailing slash, a name defined twice with both spellings of HOME, and leading blanks with an
    // escaped dollar sign. The expected results aren't written down here, as xdg-user-dir supplies
    // them.
    temp_.WriteFile("home/.config/user-dirs.dirs",
                    "# written by hand\n"
                    "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                    "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
                    "XDG_TEMPLATES_DIR=\"Templates\"\n"
                    "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
                    "XDG_MUSIC_DIR=\"/srv/music/\"\n"
                    "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                    "XDG_PICTURES_DIR=\"${HOME}/Bilder\"\n"
                    "  XDG_VIDEOS_DIR=\"$HOME/Vid\\$eos\"\n");
    environment_.Set("HOME", home.c_str());
    environment_.Set("XDG_CONFIG_HOME", config.c_str());
    // The account's home is the same folder as HOME, so the result doesn't depend on which of the
    // two is used.
    Platform::CPlatformSource::SetDefault(OwnUserAt(home));
    ExpectAgreementWithXdgUserDir(home, config);
}

TEST_F(FolderVariables, MissingUserDirsFileGivesOnlyTheDesktop) {
    std::string home = temp_.MakeFolder("home");
    // The folder exists but holds no user-dirs.dirs, and it lies outside the home, so a lookup in
    // the usual .config place would not find one either.
    std::string config = temp_.MakeFolder("elsewhere/config");
    environment_.Set("HOME", home.c_str());
    environment_.Set("XDG_CONFIG_HOME", config.c_str());
    Platform::CPlatformSource::SetDefault(OwnUserAt(home));
    ExpectAgreementWithXdgUserDir(home, config);
    // The helper above has already started the platform, so this reads the table it built and
    // needs no second start.
    Base::SmartPtr<Platform::CEnvironment> table = CPlatform::GetPlatform()->get_CurrentUserProfile()->get_Environment();
    // The desktop is the one folder with a fallback, "Desktop" below the home; the other folders
    // stay undefined without the settings file.
    EXPECT_EQ(Var(table, u"CSIDL_DESKTOP"), home + "/Desktop");
    EXPECT_EQ(Var(table, u"CSIDL_PERSONAL"), "<null>");
    // An undefined folder stays unexpanded, so callers can tell and skip it.
    EXPECT_EQ(U8(table->Expand(u"%CSIDL_MYDOCUMENTS%/x")), "%CSIDL_MYDOCUMENTS%/x");
}

TEST_F(FolderVariables, UserTableComesFromHomeAndXdgBaseFolders) {
    std::string home = temp_.MakeFolder("home");
    // Every base folder gets a place and name of its own, so a variable filled from the wrong one
    // shows up as a wrong path.
    std::string config = temp_.MakeFolder("cfg");
    std::string data = temp_.MakeFolder("data");
    std::string tmp = temp_.MakeFolder("tmp");
    environment_.Set("HOME", home.c_str());
    environment_.Set("XDG_CONFIG_HOME", config.c_str());
    environment_.Set("XDG_DATA_HOME", data.c_str());
    environment_.Set("TMPDIR", tmp.c_str());
    Platform::CPlatformSource::SetDefault(OwnUserAt(home));
    Base::SmartPtr<Platform::CEnvironment> table = StartAndGetUserTable();

    EXPECT_EQ(Var(table, u"USERPROFILE"), home);
    EXPECT_EQ(Var(table, u"USERNAME"), "me");
    EXPECT_EQ(Var(table, u"USERDOMAIN"), "stagedhost");
    EXPECT_EQ(Var(table, u"APPDATA"), config);
    EXPECT_EQ(Var(table, u"CSIDL_APPDATA"), config);
    EXPECT_EQ(Var(table, u"LOCALAPPDATA"), data);
    EXPECT_EQ(Var(table, u"CSIDL_LOCAL_APPDATA"), data);
    // Derived from the data folder, not from the home: with XDG_DATA_HOME moved, the fonts move
    // along.
    EXPECT_EQ(Var(table, u"CSIDL_FONTS"), data + "/fonts");
    EXPECT_EQ(Var(table, u"TEMP"), tmp);
    EXPECT_EQ(Var(table, u"TMP"), tmp);
    // The drive holding the home, and the rest of the home below that drive's root.
    std::string drive = U8(Platform::CFileSystem::GetDriveName(Base::String::FromUtf8(home)));
    EXPECT_EQ(Var(table, u"HOMEDRIVE"), drive);
    // The cut is at the drive's length. For a home of /tmp/x on the drive "/" the rest is "tmp/x"
    // without a leading slash; on a drive "/tmp" it is "/x". Either way the two parts join without
    // a doubled or lost slash.
    EXPECT_EQ(Var(table, u"HOMEPATH"), home.substr(drive.size()));
    EXPECT_EQ(U8(table->Expand(u"%HOMEDRIVE%%HOMEPATH%")), home);
    // Folders Linux has no counterpart for stay undefined.
    for (const char16_t* name : {u"CSIDL_FAVORITES", u"CSIDL_COOKIES", u"CSIDL_HISTORY", u"CSIDL_STARTMENU",
                                 u"CSIDL_PROGRAMS", u"CSIDL_STARTUP", u"CSIDL_RECENT", u"CSIDL_SENDTO"})
        EXPECT_EQ(Var(table, name), "<null>") << U8(Base::String(name));
}

// The drive and the rest of the home join to the home, also on the drive "/", which
// ends in the separator that a path below it starts with.
TEST_F(FolderVariables, HomeDriveAndHomePathJoinToTheHome) {
    Base::SmartPtr<CPlatformNT> platform(new CPlatformNT(new FakeSource()));
    // The qualified name calls the base class's Initialize directly, without virtual dispatch, so
    // any start-up work CPlatformNT adds in its own version is not run.
    ASSERT_EQ(platform->CPlatform::Initialize(), 1);
    // The process id keeps the name from meeting a real folder. As the path never exists, nothing
    // is mounted there and it belongs to the root drive.
    const std::string onRoot = "/quolvex-home-" + std::to_string(::getpid()); // never made
    // Covers a home directly below "/", the home "/" itself, where drive and home are the same,
    // and a home several levels down, which may lie on another drive.
    for (const std::string& home : {onRoot, std::string("/"), temp_.MakeFolder("home")}) {
        SCOPED_TRACE(home);
        Base::SmartPtr<Platform::CUserProfile> profile(
            new Platform::CUserProfile(u"S-1-22-1-1000", Base::String::FromUtf8(home)));
        // Both folder arguments may be null here; the home alone is enough for the two variables
        // being checked.
        platform->InitUserEnvironment(profile, nullptr, nullptr);
        Base::SmartPtr<Platform::CEnvironment> table = profile->get_Environment();
        const std::string drive = U8(Platform::CFileSystem::GetDriveName(Base::String::FromUtf8(home)));
        EXPECT_EQ(Var(table, u"HOMEDRIVE"), drive);
        EXPECT_EQ(U8(table->Expand(u"%HOMEDRIVE%%HOMEPATH%")), home);
    }
    Base::SmartPtr<Platform::CUserProfile> profile(new Platform::CUserProfile(u"S-1-22-1-1000", u"/quolvex-home"));
    platform->InitUserEnvironment(profile, nullptr, nullptr);
    // Callers append to the joined value, so the whole path is checked too: "/", "quolvex-home"
    // and "/Documents" must meet with single slashes.
    EXPECT_EQ(U8(profile->get_Environment()->Expand(u"%HOMEDRIVE%%HOMEPATH%/Documents")), "/quolvex-home/Documents");
}

TEST_F(FolderVariables, MachineTableHoldsTheLinuxFoldersAndNotTheProcessEnvironment) {
    std::string home = temp_.MakeFolder("home");
    // Set in the process on purpose, so that finding no HOME in the machine table below means
    // something.
    environment_.Set("HOME", home.c_str());
    Base::SmartPtr<FakeSource> source(new FakeSource());
    source->AddAccount("me", 1000, home);
    // The home staged for user id 0 is the path SYSTEMPROFILE is expected to hold.
    source->AddAccount("root", 0, "/root");
    Platform::CPlatformSource::SetDefault(source);
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<Platform::CEnvironment> machine = CPlatform::GetPlatform()->get_Environment();

    EXPECT_EQ(Var(machine, u"COMPUTERNAME"), "stagedhost");
    EXPECT_EQ(Var(machine, u"SystemDrive"), "/");
    EXPECT_EQ(Var(machine, u"WINDIR"), "/usr");
    EXPECT_EQ(Var(machine, u"PROGRAMFILES"), "/opt");
    // Without a 64-bit setting of its own this equals PROGRAMFILES; the start-up test below gives
    // it a separate folder.
    EXPECT_EQ(Var(machine, u"PROGRAMFILES64"), "/opt");
    EXPECT_EQ(Var(machine, u"PROFILESFOLDER"), "/home");
    EXPECT_EQ(Var(machine, u"SYSTEMPROFILE"), "/root");
    EXPECT_EQ(Var(machine, u"DEFAULTUSERPROFILE"), "/etc/skel");
    EXPECT_EQ(Var(machine, u"CSIDL_COMMON_FONTS"), "/usr/share/fonts");
    // Two kinds of names must be undefined: shared Windows folders with no place on Linux, and
    // PATH and HOME, which belong to the process and must not leak into the machine's table.
    for (const char16_t* name : {u"PUBLIC", u"PROGRAMDATA", u"ALLUSERSPROFILE", u"CSIDL_COMMON_DOCUMENTS",
                                 u"CSIDL_COMMON_FAVORITES", u"CSIDL_COMMON_MUSIC", u"PATH", u"HOME"})
        EXPECT_EQ(Var(machine, name), "<null>") << U8(Base::String(name));
}

TEST_F(FolderVariables, MissingRequiredFolderFailsStartUp) {
    std::string home = temp_.MakeFolder("home");
    environment_.Set("HOME", home.c_str());
    for (const char16_t* name : {u"SystemRoot", u"ProgramFilesDir", u"CommonFilesDir", u"ProfilesDirectory"}) {
        // A new source for each pass keeps the changes apart, so every failure is due to the one
        // folder named in that round.
        Base::SmartPtr<FakeSource> source = OwnUserAt(home);
        // Null takes the folder away altogether, unlike the empty string tried further down.
        source->SystemFolderChanges = {{name, nullptr}};
        Platform::CPlatformSource::SetDefault(source);
        EXPECT_EQ(CPlatform::InitializePlatform(), 0) << U8(Base::String(name));
        // A failed start must not be counted, otherwise the next round would meet a platform that
        // seems to be running already.
        EXPECT_EQ(CPlatform::GetStartupCount(), 0);
    }
    // Empty is as bad as missing, except for the profiles folder.
    for (const char16_t* name : {u"SystemRoot", u"ProgramFilesDir", u"CommonFilesDir"}) {
        Base::SmartPtr<FakeSource> source = OwnUserAt(home);
        source->SystemFolderChanges = {{name, u""}};
        Platform::CPlatformSource::SetDefault(source);
        EXPECT_EQ(CPlatform::InitializePlatform(), 0) << U8(Base::String(name));
    }
    Base::SmartPtr<FakeSource> source = OwnUserAt(home);
    // Two things in one start: an empty profiles folder is accepted, and a 64-bit programs folder
    // given separately takes precedence over the shared one.
    source->SystemFolderChanges = {{u"ProfilesDirectory", u""}, {u"ProgramW6432Dir", u"/opt64"}};
    Platform::CPlatformSource::SetDefault(source);
    ASSERT_EQ(CPlatform::InitializePlatform(), 1);
    Base::SmartPtr<Platform::CEnvironment> machine = CPlatform::GetPlatform()->get_Environment();
    // Empty, not "<null>": the variable is set even though its folder is blank.
    EXPECT_EQ(Var(machine, u"PROFILESFOLDER"), "");
    EXPECT_EQ(Var(machine, u"PROGRAMFILES64"), "/opt64");
}

// The tables' defaults, for a machine whose settings are all missing, in both columns.
TEST_F(FolderVariables, TableDefaultsInBothColumns) {
    Base::SmartPtr<CPlatformNT> platform(new CPlatformNT(new FakeSource()));
    ASSERT_EQ(platform->CPlatform::Initialize(), 1);
    Base::SmartPtr<Platform::CEnvironment> machine = platform->get_Environment();
    // A made-up path, so that "/win/Fonts" in the rows below can only have come from the
    // machine-wide table.
    machine->SetVariable(u"WINDIR", u"/win");
    // Holds no folders at all, so every row has to fall back to its default text.
    Base::SmartPtr<CFolderValues> missing(new CFolderValues(0));

    // The column picks one of two sets of default paths. In column 1 pictures, videos and
    // downloads lie below "My Documents", while in column 0 personal files and downloads sit
    // directly in the profile.
    const struct {
        int column;
        const char16_t* variable;
        const char* expected;
    } userRows[] = {
        {0, u"APPDATA", "/u/AppData/Roaming"},
        {0, u"CSIDL_PERSONAL", "/u/Documents"},
        {0, u"CSIDL_MYDOCUMENTS", "/u/Documents"},
        {0, u"CSIDL_COOKIES", "/u/Cookies"}, // the later row of the two wins
        {0, u"CSIDL_PROGRAMS", "/u/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"},
        {0, u"CSIDL_STARTUP", "/u/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"},
        {0, u"CSIDL_FONTS", "/win/Fonts"}, // second pass: the machine-wide table
        {0, u"CSIDL_DOWNLOADS", "/u/Downloads"},
        {1, u"APPDATA", "/u/Application Data"},
        {1, u"CSIDL_PERSONAL", "/u/My Documents"},
        {1, u"CSIDL_MYPICTURES", "/u/My Documents/My Pictures"},
        {1, u"CSIDL_MYVIDEO", "/u/My Documents/My Videos"},
        {1, u"CSIDL_DOWNLOADS", "/u/My Documents/Downloads"},
        {1, u"CSIDL_COOKIES", "/u/Cookies"},
        {1, u"CSIDL_LOCAL_APPDATA", "/u/Local Settings/Application Data"},
    };
    for (int column : {0, 1}) {
        // Each column starts from a fresh table, since values left from the first pass could hide
        // a row that sets nothing in the second.
        Base::SmartPtr<Platform::CEnvironment> user(new Platform::CEnvironment());
        user->SetVariable(u"USERPROFILE", u"/u");
        platform->AddShellFoldersToEnvironment(CShellFolderDefaults::UserFolders, CShellFolderDefaults::UserFolderCount,
                                               column, user, missing);
        // Adds to the same table as the call above, so the temporary folders expand against the
        // same profile.
        platform->AddShellFoldersToEnvironment(CShellFolderDefaults::TemporaryFolders,
                                               CShellFolderDefaults::TemporaryFolderCount, column, user, missing);
        // One for USERPROFILE set by hand, 26 from the user rows and 2 temporary ones, 29 in all.
        // Variables are counted, not rows, so one that two rows set counts once. Adding or
        // removing a default variable means changing this number.
        EXPECT_EQ(user->get_Count(), 1 + 26 + 2);
        for (const auto& row : userRows) {
            if (row.column != column)
                continue;
            EXPECT_EQ(Var(user, row.variable), row.expected) << column << " " << U8(Base::String(row.variable));
        }
        EXPECT_EQ(Var(user, u"TEMP"), column == 0 ? "/u/AppData/Local/Temp" : "/u/Local Settings/Temp");
    }

    for (int column : {0, 1}) {
        Base::SmartPtr<Platform::CEnvironment> all(new Platform::CEnvironment());
        // Three distinct roots show which one a default builds on: in the rows checked, column 0
        // uses PUBLIC or PROGRAMDATA and column 1 uses ALLUSERSPROFILE.
        all->SetVariable(u"PUBLIC", u"/pub");
        all->SetVariable(u"PROGRAMDATA", u"/pd");
        all->SetVariable(u"ALLUSERSPROFILE", u"/all");
        platform->AddShellFoldersToEnvironment(CShellFolderDefaults::AllUsersFolders,
                                               CShellFolderDefaults::AllUsersFolderCount, column, all, missing);
        EXPECT_EQ(Var(all, u"CSIDL_COMMON_MUSIC"), column == 0 ? "/pub/Music" : "/all/Documents/My Music");
        EXPECT_EQ(Var(all, u"CSIDL_COMMON_STARTUP"),
                  column == 0 ? "/pd/Microsoft/Windows/Start Menu/Programs/Startup" : "/all/Start Menu/Programs/Startup");
        EXPECT_EQ(Var(all, u"CSIDL_COMMON_APPDATA"), column == 0 ? "/pd" : "/all/Application Data");
    }
}

TEST_F(FolderVariables, SettingsOverrideDefaultsAndRowsWithoutCounterpartSetNothing) {
    Base::SmartPtr<CPlatformNT> platform(new CPlatformNT(new FakeSource()));
    ASSERT_EQ(platform->CPlatform::Initialize(), 1);
    Base::SmartPtr<CFolderValues> open(new CFolderValues(0));
    open->SetFolder(u"personal", u"/data/docs"); // names ignore case
    // A folder stored as null differs from one that was never stored: it says there is no such
    // folder, so the default is not used and the variable stays undefined.
    open->SetFolder(u"Favorites", nullptr);
    Base::SmartPtr<Platform::CEnvironment> user(new Platform::CEnvironment());
    user->SetVariable(u"USERPROFILE", u"/u");
    platform->AddShellFoldersToEnvironment(CShellFolderDefaults::UserFolders, CShellFolderDefaults::UserFolderCount, 1,
                                           user, open);
    EXPECT_EQ(Var(user, u"CSIDL_PERSONAL"), "/data/docs");
    EXPECT_EQ(Var(user, u"CSIDL_MYDOCUMENTS"), "/data/docs");
    // No setting was given for pictures, so the default of column 1 applies, but it builds on the
    // overridden documents folder. The documents row must therefore be handled before the rows
    // that refer to it.
    EXPECT_EQ(Var(user, u"CSIDL_MYPICTURES"), "/data/docs/My Pictures");
    EXPECT_EQ(Var(user, u"CSIDL_FAVORITES"), "<null>");

    // With 1 in place of 0, a folder that isn't stored gives no variable, where the other kind
    // falls back to the default.
    Base::SmartPtr<CFolderValues> closed(new CFolderValues(1));
    closed->SetFolder(u"Personal", u"/data/docs");
    Base::SmartPtr<Platform::CEnvironment> other(new Platform::CEnvironment());
    platform->AddShellFoldersToEnvironment(CShellFolderDefaults::UserFolders, CShellFolderDefaults::UserFolderCount, 0,
                                           other, closed);
    // The one stored folder fills CSIDL_PERSONAL and CSIDL_MYDOCUMENTS, and nothing else is added.
    // This table was given no USERPROFILE, so the count is exactly 2.
    EXPECT_EQ(other->get_Count(), 2);
}

TEST_F(FolderVariables, NullArgumentsThrow) {
    Base::SmartPtr<CPlatformNT> platform(new CPlatformNT(new FakeSource()));
    ASSERT_EQ(platform->CPlatform::Initialize(), 1);
    Base::SmartPtr<CFolderValues> values(new CFolderValues(0));
    Base::SmartPtr<Platform::CEnvironment> environment(new Platform::CEnvironment());
    // Runs a call and returns the message of the exception it throws. These exceptions are thrown
    // as pointers, so the handler owns the object: it copies the text first and then deletes it. A
    // call that throws nothing gives a text no expected message matches.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (Base::ArgumentNullException* e) {
            std::string text = e->Message.ToUtf8();
            delete e;
            return text;
        }
        return std::string("<nothing thrown>");
    };
    // Real rows with a count of 1, so that in each call below just one argument is null and the
    // message names that one.
    const CShellFolderDefaults* rows = CShellFolderDefaults::UserFolders;
    EXPECT_EQ(message([&] { platform->AddShellFoldersToEnvironment(nullptr, 1, 0, environment, values); }),
              "Argument defaults is NULL");
    EXPECT_EQ(message([&] { platform->AddShellFoldersToEnvironment(rows, 1, 0, nullptr, values); }),
              "Argument Environment is NULL");
    EXPECT_EQ(message([&] { platform->AddShellFoldersToEnvironment(rows, 1, 0, environment, nullptr); }),
              "Argument ShellFoldersKey is NULL");
    // The profile is required, while the two folder arguments may be null, as the home drive test
    // shows.
    EXPECT_EQ(message([&] { platform->InitUserEnvironment(nullptr, values, values); }),
              "Argument UserProfile is NULL");
}
