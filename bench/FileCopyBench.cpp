// A 1 GiB file copied by the file operations, in eight parallel sections next to one
// stream of 1 MiB blocks, in the same run on the same file: from this PC's file
// system to a loopback peer's (a remote file system over a TCP channel on 127.0.0.1,
// served in this process), and between two folders of this PC next to the cp
// command. And a folder of 2,000 files of 1 to 8 KiB in 200 folders copied to the
// loopback peer with 1 (one file after another) to 32 files in flight.
//
// The files live in $QUOLVEX_BENCH_DIR, else $TMPDIR, else /tmp. With
// QUOLVEX_BENCH_DROP_CACHES=1 (root) the page cache is dropped before every copy,
// so that the source is read from the disk.
#include "BenchFolders.h"
#include "base/CTypedCallback.h"
#include "base/List.h"
#include "platform/Platform.h"
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"
#include "zelviolib/operations/CCopyDirectoryOperation.h"
#include "zelviolib/operations/CCopyFileOperation.h"
#include "zelviolib/operations/CCopyFileParallelOperation.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystem.h"
#include "zelviolib/remote/CRemoteFileSystemServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace ZelvioLib;

constexpr std::uint64_t kFileSize = 1ULL << 30;

// A TCP channel whose server end tells the port it listens on.
class BenchTcpChannel : public Transports::CTcpChannel {
public:
    using CTcpChannel::CTcpChannel;
    DWORD ListeningPort() { return dynamic_cast<Transports::CTcpServerDevice&>(*device).GetPort(); }
};

// The peer: a server channel with the file-system server, and a client channel
// connected to it whose remote file system reaches this PC's files through TCP.
// With QUOLVEX_BENCH_PEER_PORT and QUOLVEX_BENCH_RELAY_PORT the server listens on the
// first and the client connects to the second, where a DelayRelay started beforehand
// forwards to the first.
class LoopbackPeer {
public:
    LoopbackPeer() {
        server = new BenchTcpChannel(new Base::CTypedCallback<Transports::ChannelStatus>(),
                                     PortFromEnvironment("QUOLVEX_BENCH_PEER_PORT"));
        if (!server->Start() || !WaitFor([&] { return server->ListeningPort() != 0; }))
            return;
        const DWORD relay = PortFromEnvironment("QUOLVEX_BENCH_RELAY_PORT");
        client = new BenchTcpChannel(new Base::CTypedCallback<Transports::ChannelStatus>(), u"127.0.0.1",
                                     relay != 0 ? relay : server->ListeningPort());
        if (!client->Start() || !WaitFor([&] { return client->IsConnected() && server->IsConnected(); }))
            return;
        fileServer = Base::MakeSmart<ZelvioLib::CRemoteFileSystemServer>(server);
        if (fileServer->Start())
            fileSystem = Base::MakeSmart<ZelvioLib::CRemoteFileSystem>(client);
    }
    ~LoopbackPeer() {
        if (fileServer)
            fileServer->Stop();
        if (client)
            client->Stop();
        if (server)
            server->Stop();
    }

    Base::SmartPtr<ZelvioLib::CRemoteFileSystem> fileSystem; // null when the peer did not come up

private:
    static DWORD PortFromEnvironment(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? static_cast<DWORD>(std::strtoul(value, nullptr, 10)) : 0;
    }
    template <class Condition>
    static bool WaitFor(Condition condition) {
        for (int i = 0; i < 1000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    Base::SmartPtr<BenchTcpChannel> server;
    Base::SmartPtr<BenchTcpChannel> client;
    Base::SmartPtr<ZelvioLib::CRemoteFileSystemServer> fileServer;
};

// The source file and the destination folder, made once for the whole run and
// removed at exit.
class Workspace {
public:
    static Workspace& Get() {
        static Workspace workspace;
        return workspace;
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    Base::SmartPtr<CLocalFileSystem> fileSystem = Base::MakeSmart<CLocalFileSystem>();
    Base::SmartPtr<CFolder> sourceFolder;
    Base::SmartPtr<CFolder> destFolder;
    Base::SmartPtr<CFileInfo> sourceFile;
    LoopbackPeer peer;
    Base::SmartPtr<CFolder> peerFolder; // destFolder as the peer's; null without a peer

    std::string SourcePath() const { return (root_ / "source" / "big").string(); }
    std::string DestPath() const { return (root_ / "dest" / "big").string(); }
    void PrepareCopy() const {
        std::error_code ignored;
        fs::remove(DestPath(), ignored);
        if (const char* drop = std::getenv("QUOLVEX_BENCH_DROP_CACHES"); drop != nullptr && std::string(drop) == "1")
            std::system("sync && echo 3 > /proc/sys/vm/drop_caches");
    }

private:
    Workspace() {
        root_ = BenchFolders::MakeRoot("filecopy");
        fs::create_directories(root_ / "source");
        fs::create_directories(root_ / "dest");
        WriteSource();
        sourceFolder = Base::MakeSmart<CFolder>(Base::String::FromUtf8((root_ / "source").string()), fileSystem.get());
        destFolder = Base::MakeSmart<CFolder>(Base::String::FromUtf8((root_ / "dest").string()), fileSystem.get());
        sourceFile = fileSystem->GetFileInfo(Base::String::FromUtf8(SourcePath()));
        if (peer.fileSystem)
            peerFolder = Base::MakeSmart<CFolder>(destFolder->get_DirFullPath(), peer.fileSystem.get());
    }
    // Random 1 MiB blocks, each stamped with its number so that no two are alike.
    void WriteSource() const {
        std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
        std::mt19937_64 random(42);
        for (auto& word : block)
            word = random();
        std::ofstream out(SourcePath(), std::ios::binary);
        for (std::uint64_t i = 0; i < kFileSize / (1 << 20); ++i) {
            block[0] = i;
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(1 << 20));
        }
    }

    fs::path root_;
};

template <class Operation>
void CopyWith(benchmark::State& state, bool toPeer) {
    Workspace& workspace = Workspace::Get();
    if (workspace.sourceFile.IsNull() || workspace.sourceFile->get_Size() != kFileSize) {
        state.SkipWithError("the source file could not be made");
        return;
    }
    if (toPeer && workspace.peerFolder.IsNull()) {
        state.SkipWithError("the loopback peer did not come up");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        workspace.PrepareCopy();
        auto copy = Base::MakeSmart<Operation>(workspace.sourceFolder, workspace.sourceFile,
                                               toPeer ? workspace.peerFolder : workspace.destFolder);
        state.ResumeTiming();
        if (copy->Execute(nullptr, nullptr, nullptr) != Success) {
            state.SkipWithError("the copy failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void PeerOneStream(benchmark::State& state) { CopyWith<CCopyFileOperation>(state, true); }
void PeerEightSections(benchmark::State& state) { CopyWith<CCopyFileParallelOperation>(state, true); }
void LocalOneStream(benchmark::State& state) { CopyWith<CCopyFileOperation>(state, false); }
void LocalEightSections(benchmark::State& state) { CopyWith<CCopyFileParallelOperation>(state, false); }

// The small-file tree and its destination folder, made once for the run and removed
// at exit, with a peer of its own.
class TreeWorkspace {
public:
    static TreeWorkspace& Get() {
        static TreeWorkspace workspace;
        return workspace;
    }
    ~TreeWorkspace() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        Platform::CPlatform::UninitializePlatform();
    }

    Base::SmartPtr<CLocalFileSystem> fileSystem = Base::MakeSmart<CLocalFileSystem>();
    LoopbackPeer peer;
    Base::SmartPtr<CFolder> sourceBase;
    Base::SmartPtr<CFolder> peerDest; // null without a peer
    std::uint64_t bytes = 0;
    int files = 0;

    void PrepareCopy() const {
        std::error_code ignored;
        fs::remove_all(root_ / "dest" / "tree", ignored);
    }

private:
    TreeWorkspace() {
        // Location texts of error messages name the computers.
        Platform::CPlatform::InitializePlatform();
        root_ = BenchFolders::MakeRoot("foldercopy");
        fs::create_directories(root_ / "dest");
        WriteTree();
        sourceBase = Base::MakeSmart<CFolder>(Base::String::FromUtf8(root_.string()), fileSystem.get());
        if (peer.fileSystem)
            peerDest = Base::MakeSmart<CFolder>(Base::String::FromUtf8((root_ / "dest").string()),
                                                peer.fileSystem.get());
    }
    static std::string Numbered(char letter, int number) {
        std::string name(1, letter);
        name += std::to_string(number);
        return name;
    }
    // 20 folders of 9 sub-folders each, 10 files of 1 to 8 KiB in every one of the 200.
    void WriteTree() {
        std::mt19937_64 random(42);
        std::vector<char> data(8192);
        for (char& c : data)
            c = static_cast<char>(random());
        for (int top = 0; top < 20; ++top)
            for (int sub = 0; sub < 10; ++sub) {
                fs::path folder = root_ / "tree" / Numbered('d', top);
                if (sub != 0)
                    folder /= Numbered('s', sub);
                fs::create_directories(folder);
                for (int i = 0; i < 10; ++i) {
                    const std::size_t size = 1024 + random() % (8192 - 1024 + 1);
                    std::ofstream(folder / Numbered('f', i), std::ios::binary)
                        .write(data.data(), static_cast<std::streamsize>(size));
                    bytes += size;
                    ++files;
                }
            }
    }

    fs::path root_;
};

// The tree copied to the peer with state.range(0) files in flight.
void PeerSmallFileTree(benchmark::State& state) {
    TreeWorkspace& workspace = TreeWorkspace::Get();
    if (workspace.peerDest.IsNull()) {
        state.SkipWithError("the loopback peer did not come up");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        workspace.PrepareCopy();
        auto copy = Base::MakeSmart<CCopyDirectoryOperation>(workspace.sourceBase, u"tree", workspace.peerDest);
        copy->set_PipelineDepth(static_cast<unsigned>(state.range(0)));
        state.ResumeTiming();
        if (copy->Execute(nullptr, nullptr, nullptr) != Success) {
            state.SkipWithError("the copy failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * workspace.bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * workspace.files);
}

// The cp command on the same file, process start included.
void CpCommand(benchmark::State& state) {
    Workspace& workspace = Workspace::Get();
    const std::string command =
        "cp --preserve=timestamps '" + workspace.SourcePath() + "' '" + workspace.DestPath() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        workspace.PrepareCopy();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(PeerOneStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PeerEightSections)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LocalOneStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(LocalEightSections)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(CpCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PeerSmallFileTree)
    ->ArgName("inFlight")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
