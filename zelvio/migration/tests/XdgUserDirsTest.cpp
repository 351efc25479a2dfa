// The user's folders on this PC come from the XDG user dirs of a temporary home; the
// folders the profile agent offers must be the ones xdg-user-dir names, and a folder
// that is the home itself, or missing, gives no task.
#include "EngineFixture.h"
#include "ScriptedFileSystem.h"

#include "migration/CFolderMigrationTask.h"
#include "migration/CUserProfileAgent.h"
#include "platform/Platform.h"
#include "zelviolib/local/CLocalSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace MigrationTests {
namespace {

namespace fs = std::filesystem;

// What a shell command prints, without its trailing new lines and '/'s.
std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer {};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '/'))
        out.pop_back();
    return out;
}

std::string XdgUserDir(const std::string& name) { return CommandOutput("xdg-user-dir " + name); }

class XdgUserDirs : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(QUOLVEX_BINARY_DIR "/Testing");
        std::string pattern = QUOLVEX_BINARY_DIR "/Testing/migration-xdg-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        home = root + "/home";
        for (const char* folder : {"/.config", "/.local/share", "/Docs", "/Bilder", "/Downloads", "/Desktop"})
            fs::create_directories(home + folder);
        fs::create_directories(root + "/videos elsewhere");
        std::ofstream(home + "/.config/user-dirs.dirs") << "# written by hand\n"
                                                           "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                                           "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
                                                           "XDG_MUSIC_DIR=\"$HOME/\"\n"
                                                           "XDG_VIDEOS_DIR=\"" + root + "/videos elsewhere\"\n"
                                                           "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        environment.Set("HOME", home);
        environment.Set("XDG_CONFIG_HOME", home + "/.config");
        environment.Set("XDG_DATA_HOME", home + "/.local/share");
        environment.Set("VANTREL_HKCU_DIR", root + "/hkcu");
        environment.Set("VANTREL_HKLM_DIR", root + "/hklm");
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    }
    void TearDown() override {
        Platform::CPlatform::UninitializePlatform();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Source folder of each folder task, by its folder variable.
    std::map<std::string, std::string> OfferedFolders() {
        Base::SmartPtr<ISystem> pc = Base::MakeSmart<CLocalSystem>();
        auto agent = Base::MakeSmart<CUserProfileAgent>();
        EXPECT_EQ(agent->Initialize(pc, pc), 1);
        std::map<std::string, std::string> folders;
        const auto tasks = agent->GetTasks();
        for (const auto& task : *tasks)
            if (auto* folder = dynamic_cast<CFolderMigrationTask*>(task.get()))
                folders[folder->get_ID().ToUtf8()] =
                    folder->get_FolderPairs()->get_Item(0)->get_SourceFolder()->get_Folder().ToUtf8();
        return folders;
    }

    std::string root, home;
    ZelvioLibTests::ScopedEnvironment environment;
};

TEST_F(XdgUserDirs, TheFoldersOfferedAreTheOnesXdgUserDirNames) {
    const std::map<std::string, std::string> offered = OfferedFolders();
    const struct {
        const char* variable;
        const char* xdgName;
    } folders[] = {
        {"%CSIDL_MYDOCUMENTS%", "DOCUMENTS"}, {"%CSIDL_MYPICTURES%", "PICTURES"}, {"%CSIDL_MYVIDEO%", "VIDEOS"},
        {"%CSIDL_DOWNLOADS%", "DOWNLOAD"},    {"%CSIDL_DESKTOP%", "DESKTOP"},
    };
    for (const auto& folder : folders) {
        const auto found = offered.find(std::string("UserProfile DataFolder ") + folder.variable);
        ASSERT_NE(found, offered.end()) << folder.variable;
        EXPECT_EQ(found->second, XdgUserDir(folder.xdgName)) << folder.variable;
    }
    // Music is the home itself; favourites have no counterpart; the public folders
    // none at all.
    EXPECT_EQ(XdgUserDir("MUSIC"), home);
    EXPECT_EQ(offered.count("UserProfile DataFolder %CSIDL_MYMUSIC%"), 0u);
    EXPECT_EQ(offered.size(), 5u);
}

// A folder kept elsewhere through a link is offered as the folder the link leads to
// (realpath says which); a link back to the home folder stays the link, so that no
// task takes the whole home for the user's Desktop.
TEST_F(XdgUserDirs, AFolderThatIsALinkIsTheFolderItLeadsTo) {
    Platform::CPlatform::UninitializePlatform();
    fs::create_directories(root + "/disk/pics");
    fs::remove(home + "/Bilder");
    fs::create_directory_symlink("../disk/pics", home + "/Bilder");
    fs::remove(home + "/Desktop");
    fs::create_directory_symlink(home, home + "/Desktop");
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);

    EXPECT_EQ(OfferedFolders()["UserProfile DataFolder %CSIDL_MYPICTURES%"],
              CommandOutput("realpath \"$(xdg-user-dir PICTURES)\""));
    EXPECT_EQ(CLocalSystem().get_FileSystem()->ExpandEnvironmentVariables(u"%CSIDL_DESKTOP%").ToUtf8(),
              fs::canonical(home).string() + "/Desktop");
}

TEST_F(XdgUserDirs, AFolderThatDoesNotExistIsNotOffered) {
    fs::remove(home + "/Bilder");
    EXPECT_EQ(OfferedFolders().count("UserProfile DataFolder %CSIDL_MYPICTURES%"), 0u);
}

} // namespace
} // namespace MigrationTests
