// The user's own places on a real PC: a home kept in /var/home and reached through a
// link in /home, and a volume the desktop mounted under /run/media/<user>. Both lie in
// system folders; both are offered by the folder pickers and accepted by the sync and
// migration folder checks. The folders are made in a mount namespace of the test's own.
#include "LocalFixture.h"
#include "PrivateMounts.h"

#include "platform/Platform.h"
#include "zelviolib/sync/CDefaultFolderFilter.h"
#include "zelviolib/sync/CMigrationFolderFilter.h"
#include "zelviolib/sync/CSyncFolderValidator.h"

#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

namespace fs = std::filesystem;

class UsersOwnPlaces : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        const passwd* account = ::getpwuid(::geteuid());
        ASSERT_NE(account, nullptr);
        volume = "/run/media/" + std::string(account->pw_name) + "/USB";
        // /var and /run are replaced in this process alone; /home gets a link to the
        // home as Fedora's atomic desktops make it.
        if (!mounts.Tmpfs("/var", "4M") || !mounts.Tmpfs("/run", "4M") || !mounts.Tmpfs("/home", "4M") ||
            !MakeFolders() || !mounts.Tmpfs(volume, "4M") || !MakeFolder(volume + "/Photos")) {
            if (MustRunEverything())
                FAIL() << "cannot mount a tmpfs (needs root)";
            GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
        }
        const char* old = std::getenv("HOME");
        oldHome = old != nullptr ? old : "";
        ::setenv("HOME", "/home/bob", 1);
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
        initialized = true;
    }
    void TearDown() override {
        if (initialized)
            Platform::CPlatform::UninitializePlatform();
        if (!oldHome.empty())
            ::setenv("HOME", oldHome.c_str(), 1);
        LocalFixture::TearDown();
    }

    static bool MakeFolder(const std::string& path) {
        std::error_code error;
        fs::create_directories(path, error);
        return !error;
    }
    bool MakeFolders() {
        std::error_code error;
        fs::create_directory_symlink("/var/home/bob", "/home/bob", error);
        return !error && MakeFolder("/var/home/bob/Documents") && MakeFolder("/var/home/alice/Documents") &&
               MakeFolder("/var/lib/app") && MakeFolder(volume) && MakeFolder("/run/media/someone-else/disk");
    }

    PrivateMounts mounts;
    std::string volume;
    std::string oldHome;
    bool initialized = false;
};

Base::SmartPtr<CFileInfo> Folder() {
    return Base::MakeSmart<CFileInfo>(u"x", 0, FILETIME {}, FILETIME {}, FILETIME {}, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(UsersOwnPlaces, AHomeBehindALinkAndAUsersVolumeAreOfferedAndAccepted) {
    EXPECT_EQ(fs->ExpandEnvironmentVariables(u"%USERPROFILE%"), u"/var/home/bob") << "the home is resolved";
    const Base::String usb = Base::String::FromUtf8(volume);
    auto picker = Base::MakeSmart<CDefaultFolderFilter>(fs.get());
    auto migration = Base::MakeSmart<CMigrationFolderFilter>(fs.get());
    auto validator = Base::MakeSmart<CSyncFolderValidator>();
    const struct {
        Base::String path;
        int shown, valid;
    } cases[] = {
        {u"/var", 1, 0}, // on the way to the home: shown, not a folder to use
        {u"/var/home", 1, 0},
        {u"/var/home/bob", 1, 0}, // the home itself is no sync folder
        {u"/var/home/bob/Documents", 1, 1},
        {u"/var/home/alice/Documents", 0, 0}, // another user's
        {u"/var/lib/app", 0, 0},
        {u"/run", 1, 0},
        {u"/run/media", 1, 0},
        {usb, 1, 1},
        {usb + u"/Photos", 1, 1},
        {u"/run/media/someone-else/disk", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(picker->IncludeFolder(c.path, Folder()), c.shown) << c.path.ToUtf8();
        EXPECT_EQ(validator->IsValid(fs.get(), c.path), c.valid) << c.path.ToUtf8();
    }
    // The migration scan offers the volume's folders as loose data; the home moves
    // with the user's profile, not as a data folder.
    EXPECT_EQ(migration->IncludeFolder(usb + u"/Photos", Folder()), 1);
    EXPECT_EQ(migration->IncludeFolder(u"/var/lib/app", Folder()), 0);
}

} // namespace
} // namespace ZelvioLibTests
