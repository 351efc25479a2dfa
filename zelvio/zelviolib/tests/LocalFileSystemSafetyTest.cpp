#include "LocalFixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using LocalFileSystemSafety = LocalFixture;

// A FIFO, a socket and a device in a listed folder: not listed, never opened (an
// open of the FIFO would block this test for ever), refused with "access denied".
TEST_F(LocalFileSystemSafety, SpecialFilesAreNeitherListedNorOpened) {
    Write(temp.Bytes("plain"), "x");
    ASSERT_EQ(::mkfifo(temp.Bytes("fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = temp.Bytes("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    EXPECT_EQ(Names(fs->GetFiles(temp.Text())), std::vector<std::u16string>{u"plain"});
    EXPECT_TRUE(Names(fs->GetSubFolders(temp.Text())).empty());
    const Base::String special[] = {temp.Text("fifo"), temp.Text("sock"), u"/dev/null", u"/dev/zero"};
    for (const Base::String& path : special) {
        for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
            EXPECT_EQ(fs->CreateFile_(path, GENERIC_READ | GENERIC_WRITE, 0, disposition, 0), INVALID_HANDLE_VALUE);
            EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
        }
        EXPECT_EQ(fs->GetFileAttributes_(path), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(fs->GetFileInfo(path).IsNull());
        EXPECT_FALSE(fs->FileExists(path));
    }
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
    ::close(sock);
}

TEST_F(LocalFileSystemSafety, LinksAreListedAsLinksAndNeverFollowed) {
    ::mkdir(temp.Bytes("real").c_str(), 0700);
    Write(temp.Bytes("real/inside"), "secret");
    Write(temp.Bytes("target"), "content");
    ::chmod(temp.Bytes("target").c_str(), 0640);
    ASSERT_EQ(::symlink("real", temp.Bytes("folderLink").c_str()), 0);
    ASSERT_EQ(::symlink("target", temp.Bytes("fileLink").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", temp.Bytes("dangling").c_str()), 0);

    EXPECT_EQ(Names(fs->GetSubFolders(temp.Text())), std::vector<std::u16string>{u"real"});
    auto files = fs->GetFiles(temp.Text());
    // A link's size is its own (the path it holds: "target" is 6 bytes where the file
    // it names holds 7), never its target's.
    const struct {
        const char16_t* link;
        ULONGLONG size;
    } links[] = {{u"folderLink", 4}, {u"fileLink", 6}, {u"dangling", 7}};
    for (const auto& l : links) {
        auto info = Find(files, l.link);
        ASSERT_TRUE(info) << "links are listed";
        EXPECT_EQ(info->get_Attributes() & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY),
                  FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(info->get_Size(), l.size);
    }
    EXPECT_TRUE(fs->GetFiles(temp.Text("folderLink")).IsNull()) << "never walked into";
    EXPECT_FALSE(fs->FolderExists(temp.Text("folderLink")));
    EXPECT_EQ(fs->CreateFile_(temp.Text("fileLink"), GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    // Creating through a dangling link would create its target elsewhere.
    EXPECT_EQ(fs->CreateFile_(temp.Text("dangling"), GENERIC_WRITE, 0, OPEN_ALWAYS, 0), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Exists(temp.Bytes("nowhere")));
    EXPECT_FALSE(fs->SetFileAttributes_(temp.Text("fileLink"), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Mode(temp.Bytes("target")), 0640u);
    // Deleting a link takes the link, not what it points at.
    EXPECT_TRUE(fs->DeleteFolder(temp.Text("folderLink")));
    EXPECT_EQ(Read(temp.Bytes("real/inside")), "secret");
    EXPECT_TRUE(fs->DeleteFile_(temp.Text("fileLink")));
    EXPECT_EQ(Read(temp.Bytes("target")), "content");
}

// The kernel's interface file systems are views of the running system; nothing on
// them is opened or listed (this process's environment may hold tokens).
TEST_F(LocalFileSystemSafety, KernelInterfacesAreNeverOpenedOrListed) {
    EXPECT_EQ(fs->CreateFile_(u"/proc/self/environ", GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs->GetFiles(u"/proc/sys/kernel").IsNull());
    EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs->GetSubFolders(u"/sys").IsNull());
    // The root's listing leaves out the mount points of pseudo file systems.
    const auto roots = Names(fs->GetSubFolders(u"/"));
    EXPECT_FALSE(roots.empty());
    for (const char16_t* pseudo : {u"proc", u"sys"})
        EXPECT_EQ(std::count(roots.begin(), roots.end(), std::u16string(pseudo)), 0) << "listed a pseudo mount";
    EXPECT_EQ(std::count(roots.begin(), roots.end(), std::u16string(u"usr")), 1);
}

TEST_F(LocalFileSystemSafety, DriveRootsAreNeverDeleted) {
    for (const char16_t* root : {u"/", u"/proc"}) {
        EXPECT_FALSE(fs->DeleteFolder(root));
        EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
    }
}

} // namespace
} // namespace ZelvioLibTests
