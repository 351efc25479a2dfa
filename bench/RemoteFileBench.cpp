// A 1 GiB file copied through the remote file system over loopback TCP, in 1 MiB calls,
// next to `cp` of the same file on the same disk and to the same bytes carried by a
// plain TCP stream from file to file, all in the same run.
//
// The serving side is a TCP server channel with the remote file-system server on it, the
// driving side a TCP client channel with the remote file system, both in this process,
// each with its own I/O and dispatcher threads, as two programs would have them. Source
// and destinations live in one folder of one disk: $QUOLVEX_BENCH_DIR, else $TMPDIR,
// else /tmp. Between copies the destination is removed and dirty pages are written back,
// outside the timing.
#include "transportsex/TcpChannel.h"
#include "transportsex/TcpServerDevice.h"
#include "zelviolib/remote/CRemoteSystem.h"
#include "zelviolib/remote/CRemoteSystemServer.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "platform/MemoryPolicy.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Transports;
using namespace ZelvioLib;

constexpr std::size_t kMiB = 1u << 20;
constexpr std::size_t kFileSize = 1024 * kMiB;

std::string BenchFolder() {
    for (const char* name : {"QUOLVEX_BENCH_DIR", "TMPDIR"})
        if (const char* value = std::getenv(name); value != nullptr && *value == '/')
            return value;
    return "/tmp";
}

// The 1 GiB source of random 1 MiB blocks, made once per run.
struct Files {
    Files() {
        folder = BenchFolder() + "/quolvex-remote-bench";
        ::mkdir(folder.c_str(), 0755);
        source = folder + "/source.bin";
        destination = folder + "/destination.bin";
        std::vector<unsigned char> block(kMiB);
        std::mt19937 rng(11);
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (std::size_t done = 0; fd >= 0 && done < kFileSize; done += kMiB) {
            for (auto& b : block) b = static_cast<unsigned char>(rng());
            if (::write(fd, block.data(), kMiB) != static_cast<ssize_t>(kMiB))
                break;
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~Files() {
        ::unlink(source.c_str());
        ::unlink(destination.c_str());
        ::rmdir(folder.c_str());
    }
    // Removes the last copy and writes dirty pages back, so no copy pays for another.
    void Reset() const {
        ::unlink(destination.c_str());
        ::sync();
    }
    std::string folder, source, destination;
};

Files& TheFiles() {
    static Files files;
    return files;
}

class ListeningChannel : public CTcpChannel {
public:
    ListeningChannel() : CTcpChannel(new Base::CTypedCallback<ChannelStatus>(), 0) {}
    DWORD Port() { return dynamic_cast<CTcpServerDevice&>(*device).GetPort(); }
};

// The serving and the driving side, connected once for the whole run.
struct Peers {
    Peers() {
        serving = new ListeningChannel();
        server = new CRemoteSystemServer(serving);
        server->Start();
        serving->Start();
        while (serving->Port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        driving = new CTcpChannel(new Base::CTypedCallback<ChannelStatus>(), u"127.0.0.1", serving->Port());
        driving->Start();
        while (!driving->IsConnected() || !serving->IsConnected())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        remote = new CRemoteSystem(driving);
        fs = remote->get_FileSystem();
    }
    Base::SmartPtr<ListeningChannel> serving;
    Base::SmartPtr<CRemoteSystemServer> server;
    Base::SmartPtr<CTcpChannel> driving;
    Base::SmartPtr<CRemoteSystem> remote;
    Base::SmartPtr<IFileSystem> fs;
};

Peers& ThePeers() {
    static Peers peers;
    return peers;
}

// This PC's file to the peer's path: local reads, remote writes of 1 MiB.
bool PutThroughPeer(IFileSystem& fs, const std::string& from, const std::string& to) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const HANDLE h = fs.CreateFile_(Base::String::FromUtf8(to), GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    std::vector<char> buffer(kMiB);
    bool ok = fd >= 0 && h != INVALID_HANDLE_VALUE;
    while (ok) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        DWORD written = 0;
        ok = fs.WriteFile_(h, buffer.data(), static_cast<DWORD>(got), &written) && written == static_cast<DWORD>(got);
    }
    if (h != INVALID_HANDLE_VALUE)
        ok = fs.CloseFile(h) && ok;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The peer's file to this PC: remote reads of 1 MiB, local writes.
bool GetThroughPeer(IFileSystem& fs, const std::string& from, const std::string& to) {
    const HANDLE h = fs.CreateFile_(Base::String::FromUtf8(from), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(kMiB);
    bool ok = fd >= 0 && h != INVALID_HANDLE_VALUE;
    while (ok) {
        DWORD got = 0;
        ok = fs.ReadFile_(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got) != 0;
        if (!ok || got == 0)
            break;
        ok = ::write(fd, buffer.data(), got) == static_cast<ssize_t>(got);
    }
    if (h != INVALID_HANDLE_VALUE)
        ok = fs.CloseFile(h) && ok;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    return ok;
}

template <class Copy>
void TimeCopies(benchmark::State& state, Copy copy) {
    const Files& files = TheFiles();
    for (auto _ : state) {
        state.PauseTiming();
        files.Reset();
        state.ResumeTiming();
        if (!copy(files))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void RemoteWrite(benchmark::State& state) {
    Peers& peers = ThePeers();
    peers.driving->set_CompressionEnabled(static_cast<int>(state.range(0)));
    TimeCopies(state, [&](const Files& f) { return PutThroughPeer(*peers.fs, f.source, f.destination); });
}
BENCHMARK(RemoteWrite)->ArgName("compression")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void RemoteRead(benchmark::State& state) {
    Peers& peers = ThePeers();
    peers.serving->set_CompressionEnabled(static_cast<int>(state.range(0)));
    TimeCopies(state, [&](const Files& f) { return GetThroughPeer(*peers.fs, f.source, f.destination); });
}
BENCHMARK(RemoteRead)->ArgName("compression")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void CpCommand(benchmark::State& state) {
    TimeCopies(state, [](const Files& f) {
        return std::system(("cp '" + f.source + "' '" + f.destination + "'").c_str()) == 0;
    });
}
BENCHMARK(CpCommand)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same bytes from file to file over a plain loopback TCP stream: one thread reads
// the source into the socket, this one writes what arrives to the destination.
bool CopyOverPlainTcp(const Files& f) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::thread sender([&] {
        const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int in = ::open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
        std::vector<char> buffer(kMiB);
        if (::connect(out, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t n = ::send(out, buffer.data() + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    sent += n;
                }
        ::close(in);
        ::close(out);
    });
    const int link = ::accept(listener, nullptr, nullptr);
    const int fd = ::open(f.destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> buffer(kMiB);
    std::size_t total = 0;
    for (ssize_t got; (got = ::recv(link, buffer.data(), buffer.size(), 0)) > 0; total += static_cast<std::size_t>(got))
        if (::write(fd, buffer.data(), static_cast<std::size_t>(got)) != got)
            break;
    sender.join();
    ::close(fd);
    ::close(link);
    ::close(listener);
    return total == kFileSize;
}

void PlainTcpStream(benchmark::State& state) { TimeCopies(state, CopyOverPlainTcp); }
BENCHMARK(PlainTcpStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

// The allocator's policy of the programs (Holvane, the test peer), which the remote
// file system's calls are measured under.
int main(int argc, char** argv) {
    Platform::CMemoryPolicy::KeepCallSizedBlocks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
