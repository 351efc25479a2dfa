// Two copies of the test peer over TCP on 127.0.0.1, each serving its files and
// driving the other's through the remote file system: listing, copying there and back,
// renaming, deleting into the other's trash, and what happens to a peer's half-written
// files when it is lost. Each peer has its own folder and trash home.
#include "PeerProcess.h"
#include "SavedVariable.h"

#include "zelviolib/remote/CRemoteFileSystemWire.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TransportsSystemTest;

namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
class Folder {
public:
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/remotefiles-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

// The digest sha256sum gives for a file.
std::string Sha256(const std::string& path) { return Output("sha256sum '" + path + "'").substr(0, 64); }

void WriteRandom(const std::string& path, std::size_t size) {
    std::mt19937 rng(42);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary) << data;
}

class RemoteFilesTwoPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(serverHome.Path().empty());
        ASSERT_FALSE(serverFiles.Path().empty());
        server = Start({"--server", "0"}, serverHome);
        const std::string listening = server->WaitFor("listening ");
        ASSERT_FALSE(listening.empty()) << server->Transcript();
        port = listening.substr(std::string("listening ").size());
        client = Start({"--client", "127.0.0.1", port}, clientHome);
        ASSERT_FALSE(server->WaitFor("status connected").empty()) << server->Transcript();
        ASSERT_FALSE(client->WaitFor("status connected").empty()) << client->Transcript();
    }

    // A peer with its own trash home and state folder, serving its files, with a fast
    // keep-alive so that a dead connection is found within a fraction of a second.
    static std::unique_ptr<PeerProcess> Start(std::vector<std::string> args, const Folder& dataHome,
                                              bool serveFiles = true) {
        if (serveFiles)
            args.push_back("--files");
        for (const char* a : {"--ping-ready", "100", "--ping-connected", "250", "--lost-peer", "5000"})
            args.push_back(a);
        ::setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dataHome / "state").c_str(), 1);
        auto peer = std::make_unique<PeerProcess>(args);
        EXPECT_TRUE(peer->IsStarted());
        return peer;
    }

    static std::string Ask(PeerProcess& peer, const std::string& command) {
        peer.Send(command);
        return peer.WaitFor(command.substr(0, command.find(' ')) + " ");
    }

    // The trash home's file for a name, once trashed.
    static bool InTrash(const Folder& home, const std::string& name) {
        return fs::exists(home / ("Trash/files/" + name)) && fs::exists(home / ("Trash/info/" + name + ".trashinfo"));
    }

    SavedVariable dataHome{"XDG_DATA_HOME"}, stateHome{"XDG_STATE_HOME"};
    Folder serverHome, clientHome, serverFiles, clientFiles;
    std::unique_ptr<PeerProcess> server;
    std::unique_ptr<PeerProcess> client;
    std::string port;
};

TEST_F(RemoteFilesTwoPeers, EachWorksOnTheOthersFiles) {
    std::ofstream(serverFiles / "there.txt") << "there";
    fs::create_directory(serverFiles / "inside");
    std::ofstream(clientFiles / "here.txt") << "here!";
    EXPECT_EQ(Ask(*client, "fs-list " + serverFiles.Path()), "fs-list ok f:there.txt:5 d:inside");
    EXPECT_EQ(Ask(*server, "fs-list " + clientFiles.Path()), "fs-list ok f:here.txt:5");

    // 3 MiB there and back in 1 MiB calls.
    WriteRandom(clientFiles / "source.bin", 3 * 1024 * 1024);
    EXPECT_EQ(Ask(*client, "fs-mkdir " + (serverFiles / "new/deeper")), "fs-mkdir ok");
    const std::string put = Ask(*client, "fs-put " + (clientFiles / "source.bin") + " " + (serverFiles / "new/deeper/copy.bin"));
    EXPECT_EQ(put.rfind("fs-put ok 3145728 ", 0), 0u) << client->Transcript();
    const std::string get = Ask(*client, "fs-get " + (serverFiles / "new/deeper/copy.bin") + " " + (clientFiles / "back.bin"));
    EXPECT_EQ(get.rfind("fs-get ok 3145728 ", 0), 0u) << client->Transcript();
    EXPECT_EQ(Sha256(serverFiles / "new/deeper/copy.bin"), Sha256(clientFiles / "source.bin"));
    EXPECT_EQ(Sha256(clientFiles / "back.bin"), Sha256(clientFiles / "source.bin"));

    // Renamed, never onto an existing file, then into the other's trash.
    EXPECT_EQ(Ask(*client, "fs-rename " + (serverFiles / "new/deeper/copy.bin") + " " + (serverFiles / "there.txt")),
              "fs-rename failed 183");
    EXPECT_EQ(Ask(*client, "fs-rename " + (serverFiles / "new/deeper/copy.bin") + " " + (serverFiles / "moved.bin")),
              "fs-rename ok");
    EXPECT_EQ(Ask(*client, "fs-exists " + (serverFiles / "moved.bin")), "fs-exists file");
    EXPECT_EQ(Ask(*client, "fs-delete " + (serverFiles / "moved.bin")), "fs-delete ok");
    EXPECT_EQ(Ask(*client, "fs-exists " + (serverFiles / "moved.bin")), "fs-exists none");
    EXPECT_TRUE(InTrash(serverHome, "moved.bin"));
    EXPECT_FALSE(InTrash(clientHome, "moved.bin"));
    EXPECT_EQ(Sha256(serverHome / "Trash/files/moved.bin"), Sha256(clientFiles / "source.bin"));
}

// A folder of some thousands of entries that gains entries while the other PC lists it
// (a copy writing into it) is listed as it was when read: every listing is answered,
// never refused or empty, and holds at least what the folder held before. One folder
// of files that gains files, one of folders that gains folders, each listed both ways
// (GetFiles and GetSubFolders).
TEST_F(RemoteFilesTwoPeers, AFolderThatGrowsWhileListedIsListedAsItWas) {
    struct Growing {
        const char* name;
        bool ofFolders;
        int held;
    };
    for (const Growing& growing : {Growing{"files", false, 4000}, Growing{"folders", true, 2000}}) {
        SCOPED_TRACE(growing.name);
        const std::string folder = serverFiles / growing.name;
        fs::create_directory(folder);
        // Names of some 40 bytes: more than a count keeps, so the listing reads the folder again.
        const auto make = [&](const std::string& name) {
            if (growing.ofFolders)
                fs::create_directory(folder + "/" + name);
            else
                std::ofstream(folder + "/" + name);
        };
        for (int i = 0; i < growing.held; ++i)
            make("an-entry-that-was-there-before-the-copy-" + std::to_string(i));

        // Some thousands of entries a second, as long as the listings go on.
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            for (int i = 0; !stop.load(); ++i) {
                make("written-while-listed-" + std::to_string(i));
                if (i % 4 == 3)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        for (int round = 0; round < 6; ++round) {
            const std::string answer = Ask(*client, "fs-count " + folder);
            std::istringstream words(answer);
            std::string command, result;
            long files = -1, folders = -1;
            words >> command >> result >> files >> folders;
            EXPECT_EQ(result, "ok") << answer;
            EXPECT_GE(growing.ofFolders ? folders : files, growing.held) << answer;
            EXPECT_EQ(growing.ofFolders ? files : folders, 0) << answer;
        }
        stop = true;
        writer.join();
    }
}

// A replace driven by the other PC puts the new version at the name before the old one
// goes to the serving PC's Trash: a reader there, looking at the name all along, always
// finds one of the two versions, and the Trash keeps each old one under its own name.
TEST_F(RemoteFilesTwoPeers, AReplaceFromTheOtherPcNeverLeavesTheNameEmpty) {
    const std::string dest = serverFiles / "report.txt";
    const std::string fresh = serverFiles / "fresh.txt";
    std::ofstream(dest) << "version 0";
    std::atomic<bool> done{false};
    std::atomic<int> missing{0};
    std::thread reader([&] {
        while (!done) {
            struct stat status {};
            if (::lstat(dest.c_str(), &status) != 0)
                ++missing;
        }
    });
    constexpr int kReplaces = 100;
    int replaced = 0;
    for (int i = 1; i <= kReplaces; ++i) {
        std::ofstream(fresh) << "version " << i;
        const std::string answer = Ask(*client, "fs-replace " + fresh + " " + dest);
        if (answer != "fs-replace ok") {
            ADD_FAILURE() << i << ": " << answer << "\n" << client->Transcript();
            break;
        }
        ++replaced;
    }
    done = true;
    reader.join();
    EXPECT_EQ(missing, 0) << "times the name held neither version";
    ASSERT_EQ(replaced, kReplaces);
    std::ifstream in(dest);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
              "version " + std::to_string(kReplaces));
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_TRUE(InTrash(serverHome, "report.txt"));
    std::ifstream info(serverHome / "Trash/info/report.txt.trashinfo");
    const std::string record((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    EXPECT_NE(record.find("Path=" + dest + "\n"), std::string::npos) << record;
    EXPECT_EQ(std::distance(fs::directory_iterator(serverHome / "Trash/files"), fs::directory_iterator()), kReplaces);
    EXPECT_FALSE(InTrash(clientHome, "report.txt"));
}

// The serving peer lets go of what a lost peer was still writing as soon as the
// connection ends, while it goes on serving: a file the peer made is unlinked, under the
// program's own temporary name or a real one (the Trash never sees it: it is an
// incomplete file, nobody's).
TEST_F(RemoteFilesTwoPeers, ALostPeersHalfWrittenFilesGoWithItsConnection) {
    std::ofstream(serverFiles / "finished.bin") << "old";
    const std::string staged = ".quolvex-0123456789abcdef-0123456789abcdef.part";
    for (const std::string& name : {std::string("partial.bin"), staged}) {
        const std::string created = Ask(*client, "fs-create " + (serverFiles / name));
        ASSERT_EQ(created.rfind("fs-create ok ", 0), 0u) << client->Transcript();
        ASSERT_TRUE(fs::exists(serverFiles / name));
    }
    EXPECT_EQ(Ask(*client, "fs-put " + (serverFiles / "finished.bin") + " " + (serverFiles / "complete.bin")).rfind("fs-put ok 3 ", 0), 0u);

    client->Kill();
    ASSERT_FALSE(server->WaitFor("status disconnected").empty()) << server->Transcript();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((fs::exists(serverFiles / "partial.bin") || fs::exists(serverFiles / staged)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(serverFiles / "partial.bin")) << server->Transcript();
    EXPECT_FALSE(fs::exists(serverFiles / staged)) << server->Transcript();
    EXPECT_FALSE(InTrash(serverHome, "partial.bin"));
    EXPECT_FALSE(fs::exists(serverHome / ("Trash/files/" + staged)));
    EXPECT_FALSE(fs::exists(serverHome / ("Trash/info/" + staged + ".trashinfo")));
    // What the peer finished stays.
    EXPECT_TRUE(fs::exists(serverFiles / "complete.bin"));
}

// A peer killed while it writes a staged copy leaves it behind; its program's next
// start removes it, whatever that start is for.
TEST_F(RemoteFilesTwoPeers, AKilledPeersStagedCopyGoesAtItsNextStart) {
    const std::string staged = serverFiles / ".quolvex-0123456789abcdef-0123456789abcdef.part";
    const std::string created = Ask(*client, "fs-create " + staged);
    ASSERT_EQ(created.rfind("fs-create ok ", 0), 0u) << client->Transcript();
    server->Kill();
    client.reset();
    // (Else the test would not show what it is for.)
    ASSERT_TRUE(fs::exists(staged));
    ASSERT_FALSE(fs::is_empty(serverHome / "state/vantrel/quolvex/staging"));

    const std::string log = serverHome / "process.log";
    server = Start({"--server", "0", "--log", log}, serverHome, false);
    ASSERT_FALSE(server->WaitFor("listening ").empty()) << server->Transcript();
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::is_empty(serverHome / "state/vantrel/quolvex/staging"));
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Removed the temporary file " + staged), std::string::npos) << text;
}

// A peer killed while the other writes files under their final names leaves them
// half-written; its next start removes each that still is the very file it was
// writing, and nothing else: not a finished file, not a user's, not one put under the
// name after the crash, not one another process holds.
TEST_F(RemoteFilesTwoPeers, AKilledPeersHalfWrittenFilesGoAtItsNextStart) {
    std::ofstream(serverFiles / "user.txt") << "the user's";
    std::ofstream(serverFiles / "source.txt") << "complete";
    for (const std::string name : {"partial.bin", "replaced.bin", "held.bin"}) {
        const std::string created = Ask(*client, "fs-create " + (serverFiles / name));
        ASSERT_EQ(created.rfind("fs-create ok ", 0), 0u) << client->Transcript();
    }
    const std::string put = Ask(*client, "fs-put " + (serverFiles / "source.txt") + " " + (serverFiles / "complete.txt"));
    ASSERT_EQ(put.rfind("fs-put ok 8 ", 0), 0u) << client->Transcript();
    server->Kill();
    client.reset();
    // (Else the test would not show what it is for.)
    ASSERT_EQ(fs::file_size(serverFiles / "partial.bin"), 4u);
    ASSERT_FALSE(fs::is_empty(serverHome / "state/vantrel/quolvex/staging"));

    // After the crash: another file under one name, another process holding another.
    fs::remove(serverFiles / "replaced.bin");
    std::ofstream(serverFiles / "replaced.bin") << "new";
    const int held = ::open((serverFiles / "held.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const std::string log = serverHome / "process.log";
    server = Start({"--server", "0", "--log", log}, serverHome, false);
    ASSERT_FALSE(server->WaitFor("listening ").empty()) << server->Transcript();
    ::close(held);
    EXPECT_FALSE(fs::exists(serverFiles / "partial.bin"));
    EXPECT_FALSE(InTrash(serverHome, "partial.bin"));
    EXPECT_TRUE(fs::exists(serverFiles / "held.bin"));
    EXPECT_EQ(Output("cat '" + (serverFiles / "replaced.bin") + "'"), "new");
    EXPECT_EQ(Output("cat '" + (serverFiles / "complete.txt") + "'"), "complete");
    EXPECT_EQ(Output("cat '" + (serverFiles / "user.txt") + "'"), "the user's");
    // A finished file keeps no mark of having been written.
    EXPECT_EQ(Output("python3 -c 'import os,sys; print(os.listxattr(sys.argv[1]))' '" + (serverFiles / "complete.txt") + "'"),
              "[]\n");
    EXPECT_TRUE(fs::is_empty(serverHome / "state/vantrel/quolvex/staging"));
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Removed the unfinished file " + (serverFiles / "partial.bin")), std::string::npos) << text;
}

TEST_F(RemoteFilesTwoPeers, UnknownHandlesAndHostileCountsAreRefused) {
    std::ofstream(serverFiles / "f") << "content";
    EXPECT_EQ(Ask(*client, "fs-read 12345 16"), "fs-read answer 4 ok 0 error 6");
    EXPECT_EQ(Ask(*client, "fs-read 4294967295 16"), "fs-read answer 4 ok 0 error 6");
    const std::string created = Ask(*client, "fs-create " + (serverFiles / "g"));
    ASSERT_EQ(created.rfind("fs-create ok ", 0), 0u) << client->Transcript();
    const std::string handle = created.substr(std::string("fs-create ok ").size());

    // From now on the serving peer could not allocate what a hostile count asks for: a
    // refusal still answers, an attempt would leave the call unanswered.
    EXPECT_EQ(Ask(*server, "fs-limit-memory 48"), "fs-limit-memory ok");
    const std::string tooMuch = std::to_string(ZelvioLib::CRemoteFileSystemWire::MaxReadCount + 1);
    for (const std::string& count : {tooMuch, std::string("4294967295"), std::string("4294967293")})
        EXPECT_EQ(Ask(*client, "fs-read " + handle + " " + count), "fs-read answer 4 ok 0 error 87") << count;
    EXPECT_EQ(Ask(*client, "fs-exists " + (serverFiles / "f")), "fs-exists file");
}

} // namespace
