// What a peer can and cannot make the other side do: handles it never received,
// counts and names that do not fit what arrived, paths outside the local checks, and
// the clean-up when the work with it ends.
#include "EngineFixture.h"
#include "RemoteFixture.h"

#include "base/MemoryStream.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/remote/CPeerFileSession.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"
#include "zelviolib/model/CStagingNames.h"
#include "zelviolib/local/CSystemInterfacePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace ZelvioLibTests {
namespace {

class RemoteSafety : public RemoteFixture {
protected:
    // A second peer, with its own server on the same process.
    void JoinSecondPeer() {
        LoopbackChannel::Join(*otherClient, *otherHost);
        otherServer = Base::MakeSmart<CRemoteFileSystemServer>(otherHost);
        ASSERT_EQ(otherServer->Start(), 1);
        other = Base::MakeSmart<CRemoteFileSystem>(otherClient);
    }
    void TearDown() override {
        if (otherServer)
            otherServer->Stop();
        RemoteFixture::TearDown();
    }

    Base::SmartPtr<LoopbackChannel> otherClient = new LoopbackChannel();
    Base::SmartPtr<LoopbackChannel> otherHost = new LoopbackChannel();
    Base::SmartPtr<CRemoteFileSystemServer> otherServer;
    Base::SmartPtr<CRemoteFileSystem> other;
};

TEST_F(RemoteSafety, HandlesThePeerNeverReceivedAreRefused) {
    JoinSecondPeer();
    Write(temp.Bytes("secret"), "process data");
    Write(temp.Bytes("theirs"), "other peer");
    // One handle of this process, one of another peer, one closed, one made up.
    const HANDLE own = shared->CreateFile_(temp.Text("secret"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    const HANDLE theirs = other->CreateFile_(temp.Text("theirs"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    const HANDLE closed = remote->CreateFile_(temp.Text("theirs"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(own, INVALID_HANDLE_VALUE);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
    ASSERT_EQ(remote->CloseFile(closed), 1);
    char buffer[16] = {};
    DWORD n = 0;
    FILETIME t{1, 1};
    const std::pair<const char*, std::function<BOOL(HANDLE)>> operations[] = {
        {"read", [&](HANDLE h) { return remote->ReadFile_(h, buffer, sizeof buffer, &n); }},
        {"write", [&](HANDLE h) { return remote->WriteFile_(h, "x", 1, &n); }},
        {"seek", [&](HANDLE h) { return remote->SetFilePointerEx_(h, LARGE_INTEGER{}, nullptr, FILE_END); }},
        {"times", [&](HANDLE h) { return remote->SetFileTime_(h, nullptr, &t, &t); }},
        {"close", [&](HANDLE h) { return remote->CloseFile(h); }},
    };
    for (const HANDLE h : {own, theirs, closed, HANDLE{12345}, INVALID_HANDLE_VALUE})
        for (const auto& [what, operation] : operations) {
            EXPECT_EQ(operation(h), 0) << what << " " << h;
            EXPECT_EQ(remote->GetLastError(), ERROR_INVALID_HANDLE) << what << " " << h;
            EXPECT_EQ(n, 0u);
        }
    // Both files are untouched and their handles still work for their owners.
    EXPECT_EQ(Read(temp.Bytes("secret")), "process data");
    EXPECT_EQ(Read(temp.Bytes("theirs")), "other peer");
    EXPECT_EQ(shared->ReadFile_(own, buffer, sizeof buffer, &n), 1);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(other->ReadFile_(theirs, buffer, sizeof buffer, &n), 1);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(shared->CloseFile(own), 1);
    EXPECT_EQ(other->CloseFile(theirs), 1);
}

TEST_F(RemoteSafety, ReadCountsBeyondOneAnswerAreRefused) {
    Write(temp.Bytes("f"), "content");
    const HANDLE h = remote->CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (const DWORD count : {CRemoteFileSystemWire::MaxReadCount + 1, DWORD{0xFFFFFFFF}}) {
        EXPECT_EQ(Raw(u"ReadFile", Oracle("readfile_request " + Number(h) + " " + Number(count))),
                  Oracle("readfile_reply 0 -"));
        EXPECT_EQ(remote->GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // The handle is fine for a count that fits.
    char buffer[8] = {};
    DWORD n = 0;
    EXPECT_EQ(remote->ReadFile_(h, buffer, sizeof buffer, &n), 1);
    EXPECT_EQ(std::string(buffer, n), "content");
}

// A lost peer's half-written files go, whatever the creation mode that made them: the
// ones its open made are unlinked (they are nobody's, and must not fill the Trash), an
// existing file its open emptied goes to the Trash; each only while the name still holds
// the file that was opened.
TEST_F(RemoteSafety, StopClosesEveryHandleAndRemovesHalfWrittenFiles) {
    struct Case {
        const char* name;
        DWORD creation;
        bool existed;
        enum { Kept, Unlinked, Trashed } end;
    };
    const Case cases[] = {
        {"always-made", CREATE_ALWAYS, false, Case::Unlinked}, {"new-made", CREATE_NEW, false, Case::Unlinked},
        {"open-always-made", OPEN_ALWAYS, false, Case::Unlinked}, {"always-emptied", CREATE_ALWAYS, true, Case::Trashed},
        {"open-always-kept", OPEN_ALWAYS, true, Case::Kept},    {"opened", OPEN_EXISTING, true, Case::Kept},
    };
    const int before = shared->GetOpenHandleCount();
    for (const Case& c : cases) {
        if (c.existed)
            Write(temp.Bytes(c.name), "user's");
        const HANDLE h = remote->CreateFile_(temp.Text(c.name), GENERIC_READ | GENERIC_WRITE, 0, c.creation, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.name;
    }
    // Finished files stay; so does a file put under the name of one the peer made.
    const HANDLE finished = remote->CreateFile_(temp.Text("finished"), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_EQ(remote->CloseFile(finished), 1);
    const HANDLE replaced = remote->CreateFile_(temp.Text("replaced"), GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(replaced, INVALID_HANDLE_VALUE);
    Write(temp.Bytes("elsewhere"), "renamed here");
    ASSERT_EQ(::rename(temp.Bytes("elsewhere").c_str(), temp.Bytes("replaced").c_str()), 0);
    EXPECT_EQ(shared->GetOpenHandleCount(), before + static_cast<int>(std::size(cases)) + 1);

    ASSERT_EQ(server->Stop(), 1);
    EXPECT_EQ(shared->GetOpenHandleCount(), before);
    const std::string trash = TrashList();
    for (const Case& c : cases) {
        EXPECT_EQ(Exists(temp.Bytes(c.name)), c.end == Case::Kept) << c.name;
        EXPECT_EQ(trash.find(temp.Bytes(c.name)) != std::string::npos, c.end == Case::Trashed) << c.name;
    }
    EXPECT_TRUE(Exists(temp.Bytes("finished")));
    EXPECT_EQ(Read(temp.Bytes("replaced")), "renamed here");
    EXPECT_EQ(trash.find(temp.Bytes("replaced")), std::string::npos);
    // Nothing answers any more.
    EXPECT_EQ(host->RegisteredCount(), 0);
    for (const char16_t* name : CRemoteFileSystemServer::ProcedureNames)
        EXPECT_TRUE(host->Find(name).IsNull());
    EXPECT_EQ(server->Start(), 0);
}

// A lost link between closing a temporary copy and renaming it into place leaves
// nothing behind; only the temporary files this connection made go.
TEST_F(RemoteSafety, ALostConnectionRemovesTheTemporaryFilesThePeerMadeAndNothingElse) {
    const auto part = [] { return CStagingNames::MakeName(CStagingNames::Kind::Part).ToUtf8(); };
    const std::string closed = part(), open = part(), placed = part(), replaced = part(), foreign = part();
    const auto create = [&](const std::string& name, DWORD creation) {
        const HANDLE h = remote->CreateFile_(temp.Text(name), GENERIC_WRITE, 0, creation, 0);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << name;
        DWORD n = 0;
        EXPECT_EQ(remote->WriteFile_(h, "copy", 4, &n), 1) << name;
        return h;
    };
    for (const std::string& name : {closed, placed, replaced})
        ASSERT_EQ(remote->CloseFile(create(name, CREATE_ALWAYS)), 1) << name;
    const HANDLE stillOpen = create(open, CREATE_NEW);
    ASSERT_EQ(remote->RenameFile(temp.Text(placed), temp.Text("real")), 1);
    // A name the peer made that now holds another file, and one it never made.
    ASSERT_EQ(::unlink(temp.Bytes(replaced).c_str()), 0);
    Write(temp.Bytes(replaced), "someone else's");
    Write(temp.Bytes(foreign), "not the peer's");
    ASSERT_EQ(remote->CloseFile(remote->CreateFile_(temp.Text(foreign), GENERIC_READ, 0, OPEN_EXISTING, 0)), 1);

    host->Find(u"CloseFile")->OnConnectionEnded();
    EXPECT_FALSE(Exists(temp.Bytes(closed)));
    EXPECT_FALSE(Exists(temp.Bytes(open)));
    EXPECT_EQ(Read(temp.Bytes("real")), "copy");
    EXPECT_EQ(Read(temp.Bytes(replaced)), "someone else's");
    EXPECT_EQ(Read(temp.Bytes(foreign)), "not the peer's");
    EXPECT_EQ(remote->CloseFile(stillOpen), 0);
    // The next connection's temporary files are its own.
    ASSERT_EQ(remote->CloseFile(create(closed, CREATE_ALWAYS)), 1);
    host->Find(u"CloseFile")->OnConnectionEnded();
    EXPECT_FALSE(Exists(temp.Bytes(closed)));
    EXPECT_EQ(Read(temp.Bytes("real")), "copy");
}

// What a peer's listings leave out is logged once per connection, not once per
// listing, and not remembered for the life of the process: the next connection is told
// of it again.
TEST_F(RemoteSafety, LeftOutEntriesAreLoggedOncePerConnection) {
    EngineLogPath();
    ASSERT_EQ(::mkfifo(temp.Bytes("pipe").c_str(), 0600), 0);
    const std::string line = "Left out of a listing: " + temp.Bytes("pipe");
    const auto logged = [&] {
        const std::string log = EngineLogText();
        std::size_t count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(remote->GetFiles(Base::String::FromUtf8(temp.Path()).c_str()));
    EXPECT_EQ(logged(), 1u);
    host->Find(u"GetFiles")->OnConnectionEnded();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(remote->GetFiles(Base::String::FromUtf8(temp.Path()).c_str()));
    EXPECT_EQ(logged(), 2u);
}

TEST_F(RemoteSafety, OpenHandlesPerPeerAreCapped) {
    JoinSecondPeer();
    Write(temp.Bytes("f"), "f");
    std::vector<HANDLE> handles;
    for (int i = 0; i < CPeerFileSession::MaxOpenHandles; ++i) {
        handles.push_back(remote->CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0));
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE) << i;
    }
    EXPECT_EQ(remote->CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(remote->GetLastError(), ERROR_TOO_MANY_OPEN_FILES);
    // Another peer has its own allowance.
    const HANDLE theirs = other->CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    EXPECT_NE(theirs, INVALID_HANDLE_VALUE);
    EXPECT_EQ(other->CloseFile(theirs), 1);
    ASSERT_EQ(remote->CloseFile(handles.back()), 1);
    handles.back() = remote->CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    EXPECT_NE(handles.back(), INVALID_HANDLE_VALUE);
    // Stop (in TearDown) closes them all.
}

TEST_F(RemoteSafety, PathsGoThroughTheLocalChecks) {
    ::mkdir(temp.Bytes("in").c_str(), 0755);
    Write(temp.Bytes("in/f"), "f");
    for (const std::string& path : {std::string("relative/f"), temp.Path() + "/in/../in", temp.Path() + "/./in",
                                    temp.Path() + "/in/.."}) {
        const Base::String text = Base::String::FromUtf8(path);
        EXPECT_EQ(remote->FolderExists(text), 0) << path;
        EXPECT_EQ(remote->GetLastError(), ERROR_INVALID_NAME) << path;
        EXPECT_TRUE(remote->GetFiles(text).IsNull()) << path;
        EXPECT_EQ(remote->DeleteFolder(text), 0) << path;
        EXPECT_EQ(remote->CreateFile_(text, GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE) << path;
    }
    EXPECT_TRUE(Exists(temp.Bytes("in/f")));
}

TEST_F(RemoteSafety, TheSystemsOwnInterfacesReadAsMissingOnEveryCall) {
    const std::pair<const char16_t*, DWORD> paths[] = {
        {u"/proc", ERROR_FILE_NOT_FOUND},          {u"/sys", ERROR_FILE_NOT_FOUND},
        {u"/dev", ERROR_FILE_NOT_FOUND},           {u"/run", ERROR_FILE_NOT_FOUND},
        {u"/dev/shm", ERROR_PATH_NOT_FOUND},       {u"/proc/self/environ", ERROR_PATH_NOT_FOUND},
        {u"/sys/kernel", ERROR_PATH_NOT_FOUND},    {u"/dev/null", ERROR_PATH_NOT_FOUND},
        // Doubled slashes: the kernel walks "//dev" as "/dev".
        {u"//dev/shm", ERROR_PATH_NOT_FOUND},      {u"//proc//self/environ", ERROR_PATH_NOT_FOUND},
        {u"//sys", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& [path, missing] : paths) {
        const std::string what = Base::String(path).ToUtf8();
        EXPECT_TRUE(remote->GetFileInfo(path).IsNull()) << what;
        EXPECT_EQ(remote->GetLastError(), missing) << what;
        EXPECT_EQ(remote->FolderExists(path), 0) << what;
        EXPECT_EQ(remote->GetLastError(), missing) << what;
        EXPECT_EQ(remote->GetFileAttributes_(path), INVALID_FILE_ATTRIBUTES) << what;
        EXPECT_EQ(remote->GetLastError(), missing) << what;
        EXPECT_TRUE(remote->GetSubFolders(path).IsNull()) << what;
        EXPECT_EQ(remote->GetLastError(), missing) << what;
        EXPECT_EQ(remote->CreateFile_(path, GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE) << what;
        EXPECT_EQ(remote->GetLastError(), missing) << what;
    }
    // The same names elsewhere are ordinary folders.
    ::mkdir(temp.Bytes("proc").c_str(), 0755);
    EXPECT_EQ(remote->FolderExists(temp.Text("proc")), 1);
}

// The hidden folders are judged where the kernel takes a path: a folder link anywhere
// on the way into them leads nowhere, while links to ordinary folders work as before.
TEST_F(RemoteSafety, LinksOnThePathDoNotLeadIntoTheSystemsOwnInterfaces) {
    char shmPattern[] = "/dev/shm/quolvex-hidden-XXXXXX";
    const int shmFd = ::mkstemp(shmPattern);
    ASSERT_GE(shmFd, 0) << "no writable /dev/shm";
    ::close(shmFd);
    const std::string shmFile = shmPattern;
    const std::string shmName = shmFile.substr(std::string("/dev/shm/").size());
    Write(shmFile, "shared memory");
    ::mkdir(temp.Bytes("real").c_str(), 0755);
    Write(temp.Bytes("real/f"), "ordinary");
    ASSERT_EQ(::symlink("/dev/shm", temp.Bytes("link-shm").c_str()), 0);
    ASSERT_EQ(::symlink("/proc/self", temp.Bytes("link-proc").c_str()), 0);
    ASSERT_EQ(::symlink(temp.Bytes("link-shm").c_str(), temp.Bytes("hop").c_str()), 0);  // a link to a link
    ASSERT_EQ(::symlink("/", temp.Bytes("root").c_str()), 0);
    ASSERT_EQ(::symlink(temp.Bytes("real").c_str(), temp.Bytes("link-ok").c_str()), 0);
    const std::string hidden[] = {"link-shm/" + shmName, "hop/" + shmName, "link-proc/environ",
                                  "root/dev/shm/" + shmName, "root/proc/self/environ", "link-shm/" + shmName + "-new/deeper"};
    for (const std::string& name : hidden) {
        const Base::String path = temp.Text(name);
        EXPECT_TRUE(remote->GetFileInfo(path).IsNull()) << name;
        EXPECT_EQ(remote->GetLastError(), ERROR_PATH_NOT_FOUND) << name;
        EXPECT_EQ(remote->GetFileAttributes_(path), INVALID_FILE_ATTRIBUTES) << name;
        EXPECT_EQ(remote->CreateFile_(path, GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(remote->GetLastError(), ERROR_PATH_NOT_FOUND) << name;
        EXPECT_EQ(remote->CreateFile_(path, GENERIC_WRITE, 0, OPEN_ALWAYS, 0), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(remote->DeleteFile_(path), 0) << name;
        EXPECT_EQ(remote->SetFileAttributes_(path, FILE_ATTRIBUTE_READONLY), 0) << name;
        EXPECT_EQ(remote->CreateFolder(path), 0) << name;
        EXPECT_EQ(remote->RenameFile(path, temp.Text("taken")), 0) << name;
    }
    for (const std::string& folder : {std::string("link-shm/"), std::string("root/dev"), std::string("hop/")}) {
        EXPECT_TRUE(remote->GetFiles(temp.Text(folder)).IsNull()) << folder;
        EXPECT_EQ(remote->FolderExists(temp.Text(folder)), 0) << folder;
    }
    EXPECT_TRUE(remote->GetVolumeInformation_(temp.Text("link-shm")).IsNull());
    EXPECT_EQ(Read(shmFile), "shared memory");
    EXPECT_FALSE(Exists(shmFile + "-new"));
    EXPECT_FALSE(Exists(temp.Bytes("taken")));
    ::unlink(shmFile.c_str());
    // A link to an ordinary folder leads where it always did.
    const Base::SmartPtr<CFileInfo> info = remote->GetFileInfo(temp.Text("link-ok/f"));
    ASSERT_FALSE(info.IsNull());
    EXPECT_EQ(info->get_Size(), 8u);
    EXPECT_FALSE(remote->GetFiles(temp.Text("root/" + temp.Path().substr(1))).IsNull());
}

// What an open descriptor is, is told by the descriptor, whatever path led to it.
TEST(SystemInterfacePaths, AnOpenDescriptorIsJudgedByWhereItReallyIs) {
    const std::pair<const char*, DWORD> cases[] = {
        {"/dev/null", ERROR_PATH_NOT_FOUND}, {"/proc/self/status", ERROR_PATH_NOT_FOUND}, {"/", 0}};
    for (const auto& [path, expected] : cases) {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        EXPECT_EQ(CSystemInterfacePaths::CheckDescriptor(fd), expected) << path;
        ::close(fd);
    }
}

// A procedure on the serving end that answers with given bytes.
class Canned : public Transports::CChannelCallback {
public:
    explicit Canned(Bytes answer) : answer(std::move(answer)) {}
    void Invoke(Transports::CCallbackParams& params) override {
        params.outputBuffer = new Base::ByteArray(answer.data(), static_cast<unsigned>(answer.size()));
    }
    Bytes answer;
};

TEST_F(RemoteSafety, ClientChecksWhatThePeerAnswers) {
    const auto answer = [&](const char16_t* name, const Bytes& bytes) { host->RegisterRPC(name, new Canned(bytes)); };
    // Counts that the answer cannot hold.
    answer(u"GetFiles", Hex("01000000ffffffff") + Bytes(39, 'x'));
    answer(u"GetSubFolders", Hex("0100000002000000") + Oracle("fileinfo 'a' 1 2 3 4 5"));
    answer(u"GetDriveRoots", Hex("01000000e8030000") + Hex("040000002f000000"));
    answer(u"GetDrives", Hex("0100000002000000") + Hex("040000002f00000003000000"));
    answer(u"ExpandEnvironmentVariables", Hex("feffff7f41004200"));
    answer(u"GetFileInfo", Hex("01000000") + Hex("0500000041000000") + Bytes(36, '\0'));
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { remote->GetFiles(u"/"); }, [&] { remote->GetSubFolders(u"/"); },
             [&] { remote->GetDriveRoots(); }, [&] { remote->GetDrives(); },
             [&] { remote->ExpandEnvironmentVariables(u"%X%"); }, [&] { remote->GetFileInfo(u"/a"); }}) {
        const Thrown thrown = Catch(call);
        EXPECT_EQ(thrown.kind, "IO");
        EXPECT_EQ(thrown.message, u"ReadPrimitive failed");
    }

    // Entry names that would lead callers somewhere else.
    for (const std::string& name : {std::string(""), std::string("."), std::string(".."), std::string("../x"),
                                    std::string("a/b"), std::string("/")}) {
        answer(u"GetFiles", Oracle("getfiles_reply " + Quote(name) + " 1 2 3 4 0"));
        const Thrown thrown = Catch([&] { remote->GetFiles(u"/"); });
        EXPECT_EQ(thrown.message, u"Invalid entry name") << name;
    }
    Bytes inner = Oracle("getfiles_reply 'ab' 1 2 3 4 0");
    inner[14] = '\0';  // the 'b' of the name
    answer(u"GetFiles", inner);
    EXPECT_EQ(Catch([&] { remote->GetFiles(u"/"); }).message, u"ReadPrimitive failed");
    answer(u"GetFiles", Oracle("getfiles_reply '..x' 1 2 3 4 0"));
    EXPECT_EQ(remote->GetFiles(u"/")->get_Item(0)->get_Name(), u"..x");

    // A read answer longer than what was asked for, or too short to hold the result.
    char buffer[4] = {};
    DWORD n = 7;
    for (const Bytes& bytes : {Oracle("readfile_reply 1 0102030405"), Hex("0100")}) {
        answer(u"ReadFile", bytes);
        const Thrown thrown = Catch([&] { remote->ReadFile_(1, buffer, sizeof buffer, &n); });
        EXPECT_EQ(thrown.message, u"CRemoteFileSystem::ReadFile_ RPC failed");
        EXPECT_EQ(n, 7u);
    }
    EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
    // Short fixed answers.
    answer(u"WriteFile", Hex("01000000"));
    EXPECT_EQ(Catch([&] { remote->WriteFile_(1, "x", 1, &n); }).message, u"ReadPrimitive failed");
    answer(u"GetLastError", Hex("01"));
    EXPECT_EQ(Catch([&] { remote->GetLastError(); }).message, u"ReadPrimitive failed");
}

} // namespace
} // namespace ZelvioLibTests
