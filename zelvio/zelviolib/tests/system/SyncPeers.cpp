/*
 * Sets up two stand-alone PCs in one temporary folder and runs a real peer process for each, so
 * that tests can synchronise them and look at the outcome. A test first fills the two documents
 * folders, then, if it wants rsync's verdict, has it worked out on linked copies before anything
 * is synchronised. Connecting starts B first, because A needs the port B reports. From then on the
 * processes are driven by text commands, and their one-line answers are picked apart by field
 * name. The folders, and the memory file system under them where there is one, last as long as the
 * SyncPeers object.
 */
#include "SyncPeers.h"

#include "platform/Util.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SyncSystemTest {

namespace fs = std::filesystem;

namespace {

// Seconds since the epoch. Generate adds up to 49,999,999 to it, so a file's first time lies
// between 1600000000 and 1649999999.
constexpr long long kBaseTime = 1600000000;

// Sets variables for the life of the object (the peers inherit them when started).
class Environment {
public:
    // Only the value found at the first call for a name is kept, so setting a variable twice still
    // restores the original. An empty optional records that the variable did not exist.
    void Set(const char* name, const std::string& value) {
        if (saved_.find(name) == saved_.end()) {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed again, since an empty value is not the same
    // as none to a program that reads it.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// For the shell commands given to Output: names with spaces such as "/folder 1" stay one word. The
// text must hold no single quote, which would end the quoting early.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Puts a memory file system on the folder where that is allowed (as root), in a mount
// namespace of this process's own, which the peers share and which ends with the
// process, so that no mount outlives the test. The gigabytes the tests write then never
// wait for a disk that other builds keep busy. False (the folder stays on disk)
// otherwise.
bool MountMemory(const std::string& folder) {
    // Static, as one namespace serves every SyncPeers of the process. The recursive private
    // remount is needed because a new namespace can still pass its mounts on to the one it was
    // copied from.
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // The mode repeats what mkdtemp gave the folder, as a tmpfs root is otherwise open to all
    // users.
    return privateMounts && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0700") == 0;
}

} // namespace

// When the folder cannot be made, root_ stays empty and no PC is set up; the destructor takes the
// empty root_ as nothing to remove.
SyncPeers::SyncPeers() {

    std::error_code ignored;
    fs::create_directories(QUOLVEX_BINARY_DIR "/Testing", ignored);
    // mkdtemp writes the final name over the X's, so it needs this modifiable string and not the
    // literal.
    std::string pattern = QUOLVEX_BINARY_DIR "/Testing/sync-peers-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return;
    root_ = pattern;
    // The mount has to come before MakePc: folders made earlier would be hidden beneath it.
    memory_ = MountMemory(root_);
    a_ = MakePc("a");
    b_ = MakePc("b");
}

SyncPeers::~SyncPeers() {
    std::error_code ignored;
    if (root_.empty())
        return;
    // Detaching works even if something still holds a file open there. The mount point is then an
    // ordinary empty folder, which remove_all deletes; without a mount, remove_all deletes the
    // whole tree.
    if (memory_)
        ::umount2(root_.c_str(), MNT_DETACH);
    fs::remove_all(root_, ignored);
}

Pc SyncPeers::MakePc(const std::string& name) {
    Pc pc;
    pc.dir = root_ + "/" + name;
    pc.home = pc.dir + "/home";
    pc.documents = pc.home + "/Documents";
    pc.log = pc.dir + "/process.log";
    for (const char* folder : {"/.config", "/.local/share", "/Documents", "/Desktop"})
        fs::create_directories(pc.home + folder);
    fs::create_directories(pc.dir + "/hkcu");
    fs::create_directories(pc.dir + "/hklm");
    // The $HOME is written literally and left for the reader of the file to expand; Start sets
    // HOME to this PC's own home.
    std::ofstream(pc.home + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                                                          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    return pc;
}

std::unique_ptr<PeerProcess> SyncPeers::Start(const Pc& pc, std::vector<std::string> args, const std::string& netns) {
    // A peer that is killed is noticed at once (the socket closes); the keep-alive
    // only has to catch a frozen one.
    for (const char* a : {"--sync", "--ping-ready", "100", "--ping-connected", "250", "--lost-peer", "5000"})
        args.push_back(a);
    args.insert(args.end(), {"--log", pc.log});
    if (!netns.empty())
        args.insert(args.end(), {"--netns", netns});
    // Lives until the return value has been built, so PeerProcess is constructed with this PC's
    // variables and the test's own are back afterwards. The environment belongs to the whole test
    // process, so two peers must not be started from different threads at once.
    Environment environment;
    environment.Set("HOME", pc.home);
    environment.Set("XDG_CONFIG_HOME", pc.home + "/.config");
    environment.Set("XDG_DATA_HOME", pc.home + "/.local/share");
    environment.Set("XDG_STATE_HOME", pc.home + "/.local/state");
    environment.Set("VANTREL_HKCU_DIR", pc.dir + "/hkcu");
    environment.Set("VANTREL_HKLM_DIR", pc.dir + "/hklm");
    return std::make_unique<PeerProcess>(args);
}

std::unique_ptr<PeerProcess> SyncPeers::StartServer(const Pc& pc, const std::string& netns) {
    // Port 0 leaves the choice of port open; the one in use is read from the "listening " line in
    // Connect.
    return Start(pc, {"--server", "0"}, netns);
}

std::unique_ptr<PeerProcess> SyncPeers::StartClient(const Pc& pc, const std::string& host, const std::string& port,
                                                    const std::string& netns) {
    return Start(pc, {"--client", host, port}, netns);
}

// On false, failure holds the transcripts, and processes already started stay in a and b. Each new
// process is made before the old one in its pointer is destroyed, so a caller that reconnects
// resets both first, or two processes would share one PC's folders.
bool SyncPeers::Connect(std::unique_ptr<PeerProcess>& a, std::unique_ptr<PeerProcess>& b, std::string& failure,
                        const std::string& host, const std::string& netnsA, const std::string& netnsB) {
    b = StartServer(b_, netnsB);
    const std::string listening = b->WaitFor("listening ", PeerProcess::Patient(std::chrono::seconds(20)));
    if (listening.empty()) {
        failure = "B did not listen:\n" + b->Transcript();
        return false;
    }
    // What follows the prefix is the port: "listening 40123" gives "40123".
    a = StartClient(a_, host, listening.substr(std::string("listening ").size()), netnsA);
    if (a->WaitFor("status connected", PeerProcess::Patient(std::chrono::seconds(20))).empty() ||
        b->WaitFor("status connected", PeerProcess::Patient(std::chrono::seconds(20))).empty()) {
        failure = "not connected:\nA:\n" + a->Transcript() + "B:\n" + b->Transcript();
        return false;
    }
    // Only A gets settings. A test that runs the synchronisation from B has to send B these two
    // commands itself.
    if (Ask(*a, "sync-enable 0 1") != "sync-enable ok" || Ask(*a, "sync-log " + a_.dir + "/sync.log") != "sync-log ok") {
        failure = "A refused its settings:\n" + a->Transcript();
        return false;
    }
    return true;
}

// The bytes depend on size and seed alone, so two calls with the same pair give identical files;
// Generate relies on this. A failed open or write is not reported.
void SyncPeers::WriteFile(const std::string& path, std::uint64_t size, std::uint64_t seed, long long seconds,
                          long nanoseconds) {
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // xorshift64*: fast enough to write hundreds of MiB in a blink, and never sparse.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    // At most 131072 words, 1 MiB, and for small files just enough: 10 bytes need (10 + 7) / 8 = 2
    // words. Size 0 gives an empty block and skips the loop, leaving an empty file.
    std::vector<std::uint64_t> block(std::min<std::uint64_t>(1 << 17, (size + 7) / 8));
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, block.size() * 8));
        // The generator's state runs on from one block to the next, so a large file does not
        // repeat its first MiB.
        for (std::size_t i = 0; i < (n + 7) / 8; ++i) {
            x ^= x >> 12;
            x ^= x << 25;
            x ^= x >> 27;
            block[i] = x * 0x2545F4914F6CDD1Dull;
        }
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            break;
        done += n;
    }
    ::close(fd);
    // Set last, because each write would move the modification time to the present.
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds}, {static_cast<time_t>(seconds), nanoseconds}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The folders: twenty at the top, four in each, two deeper in half of those, shared by
// both sides; and a few new ones on each side only. The files go round the folders.
void SyncPeers::Generate(const TreeShape& shape) {
    std::mt19937_64 rng(shape.seed);
    const auto pick = [&](std::uint64_t n) { return rng() % n; };
    std::vector<std::string> shared, onlyA, onlyB;
    for (int i = 0; i < 20; ++i) {
        const std::string top = "/folder " + std::to_string(i);
        // Each top folder adds nine entries (itself, four subs, four deeper ones), 180 in all.
        shared.push_back(top);
        for (int j = 0; j < 4; ++j) {
            shared.push_back(top + "/sub" + std::to_string(j));
            if (j % 2 == 0)
                for (int k = 0; k < 2; ++k)
                    shared.push_back(top + "/sub" + std::to_string(j) + "/deep" + std::to_string(k));
        }
    }
    // These are not created here: WriteFile makes one when its first file arrives, so a small
    // shape may leave some out.
    for (int i = 0; i < 3; ++i) {
        onlyA.push_back("/new here " + std::to_string(i) + "/inside");
        onlyB.push_back("/new there " + std::to_string(i) + "/inside");
    }
    for (const std::string& folder : shared) {
        fs::create_directories(a_.documents + folder);
        fs::create_directories(b_.documents + folder);
    }
    // The shape's seed fills the upper half and the file counter the lower, so trees of different
    // shapes do not share contents.
    std::uint64_t seed = static_cast<std::uint64_t>(shape.seed) << 32;
    const auto time = [&] { return kBaseTime + static_cast<long long>(pick(50000000)); };
    // Multiples of 100 ns from 0 to 999,999,900, matching the step in which times are compared.
    const auto nanos = [&] { return 100L * static_cast<long>(pick(10000000)); };
    for (int i = 0; i < shape.smallFiles; ++i) {
        const std::string name = "/file " + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".dat");
        const std::uint64_t size = pick(16384);
        const long long t = time();
        const long n = nanos();
        // Of every twenty files, thirteen are equal on both sides, one is changed here, one there,
        // one only touched, and two are new on each side.
        switch (i % 20) {
        case 13: // changed here later
            WriteFile(b_.documents + shared[i % shared.size()] + name, size, ++seed, t, n);
            WriteFile(a_.documents + shared[i % shared.size()] + name, pick(16384), ++seed, t + 1 + pick(100000), n);
            break;
        case 14: // changed there later
            WriteFile(a_.documents + shared[i % shared.size()] + name, size, ++seed, t, n);
            WriteFile(b_.documents + shared[i % shared.size()] + name, pick(16384), ++seed, t + 1 + pick(100000), n);
            break;
        case 15: // the same bytes, touched 100 ns apart: the later one wins
            // The first call passes seed + 1 and the second ++seed, which is the same number, so
            // the bytes agree.
            WriteFile(a_.documents + shared[i % shared.size()] + name, size, seed + 1, t, n);
            // The nanoseconds must not go below zero: 500 becomes 400, which leaves A later, while
            // 0 becomes 100, which leaves B later.
            WriteFile(b_.documents + shared[i % shared.size()] + name, size, ++seed, t, n >= 100 ? n - 100 : n + 100);
            break;
        case 16:
        case 17: // new here
            // Even numbers go into a folder both sides have, odd ones into a folder the other side
            // lacks and must create.
            WriteFile(a_.documents + (i % 2 ? onlyA[i % onlyA.size()] : shared[i % shared.size()]) + name, size,
                      ++seed, t, n);
            break;
        case 18:
        case 19: // new there
            WriteFile(b_.documents + (i % 2 ? onlyB[i % onlyB.size()] : shared[i % shared.size()]) + name, size,
                      ++seed, t, n);
            break;
        default: // the same on both sides
            WriteFile(a_.documents + shared[i % shared.size()] + name, size, seed + 1, t, n);
            WriteFile(b_.documents + shared[i % shared.size()] + name, size, ++seed, t, n);
            break;
        }
    }
    // One big file goes each way: one is new here, the other changed there later.
    const long long t = time();
    if (shape.bigFiles > 0)
        WriteFile(a_.documents + "/folder 1/big here.bin", shape.bigSize, ++seed, t);
    if (shape.bigFiles > 1) {
        // B's version is an hour newer and 4096 bytes shorter, so a test can tell from the size
        // alone which version it finds.
        WriteFile(a_.documents + "/folder 2/sub1/big changed.bin", shape.bigSize, ++seed, t);
        WriteFile(b_.documents + "/folder 2/sub1/big changed.bin", shape.bigSize - 4096, ++seed, t + 3600);
    }
}

// To be called once the files are written and before any synchronisation, since it starts from the
// folders as they are at that moment.
void SyncPeers::RunOracle() {
    // Hard links: rsync never writes into an existing file (it renames a new one into
    // place), so the copies stay as they were, and no gigabyte is written twice.
    Output("cp -al " + Quote(a_.documents) + " " + Quote(OracleA()) + " && cp -al " + Quote(b_.documents) + " " +
           Quote(OracleB()));
    // Times compared to the nanosecond, as the synchroniser compares them (to 100 ns).
    const std::string rsync = "rsync -rtu --modify-window=-1 ";
    // The first pass gives B whatever is new or newer in A, and the second brings back what B had
    // new or newer. The closing slash on the source makes rsync copy the folder's contents, not
    // the folder itself.
    Output(rsync + Quote(OracleA() + "/") + " " + Quote(OracleB() + "/") + " && " + rsync + Quote(OracleB() + "/") +
           " " + Quote(OracleA() + "/"));
}

std::vector<std::string> SyncPeers::Manifest(const std::string& folder) {
    std::vector<std::string> lines;
    std::istringstream text(
        Output("/usr/bin/python3 " QUOLVEX_SOURCE_DIR "/zelvio/zelviolib/tests/data/sync-manifest.py " + Quote(folder)));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Looks at any depth. A folder that does not exist also gives an empty list, so the caller must
// name the place where the files lie now, as the test that renames the folder does.
std::vector<std::string> SyncPeers::TemporaryFiles(const std::string& folder) {
    std::vector<std::string> lines;
    std::istringstream text(Output("find " + Quote(folder) + " -name '.quolvex-*'"));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Returns standard output only, unless the command redirects more into it; the exit status is
// dropped, and a command that cannot be started gives an empty text.
std::string SyncPeers::Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 65536> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
            out.append(buffer.data(), n);
        ::pclose(pipe);
    }
    return out;
}

std::string SyncPeers::FilesStillToCopy(const std::string& from, const std::string& to, bool bothWays) {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::vector<std::pair<std::string, std::string>> ways = {{from, to}};
    // Both ways are dry runs, so the first does not affect the second. A file whose times differ
    // counts once, because -u skips it where the destination is newer.
    if (bothWays)
        ways.emplace_back(to, from);
    for (const auto& [source, dest] : ways) {
        // A temporary copy that a killed program left is no file of the user's.
        const std::string stats = Output("rsync -rtun --stats --exclude='.quolvex-*' " + Quote(source + "/") + " " +
                                         Quote(dest + "/") + " 2>&1");
        // "Number of regular files transferred: 11", "Total transferred file size: 1,234 bytes".
        auto number = [&stats](const std::string& label) -> std::optional<std::uint64_t> {
            const std::size_t at = stats.find(label);
            if (at == std::string::npos)
                return std::nullopt;
            std::string digits;
            // Collecting just the digits drops the thousands separators, so "1,234 bytes" gives
            // 1234; stopping at the line's end keeps out the next figure.
            for (std::size_t i = at + label.size(); i < stats.size() && stats[i] != '\n'; ++i)
                if (std::isdigit(static_cast<unsigned char>(stats[i])))
                    digits += stats[i];
            return digits.empty() ? std::nullopt : std::optional<std::uint64_t>(std::stoull(digits));
        };
        const auto wayFiles = number("Number of regular files transferred:");
        const auto wayBytes = number("Total transferred file size:");
        // An empty text means rsync gave no figures, which differs from "0 files (" when nothing
        // is left to copy.
        if (!wayFiles || !wayBytes)
            return "";
        files += *wayFiles;
        bytes += *wayBytes;
    }
    const std::string size = Platform::CUtil::FormatByteSize(bytes).ToUtf8();
    // Tests search the log for this exact text, so its wording and size format must match the
    // log's.
    return std::to_string(files) + (files == 1 ? " file (" : " files (") + size + ")";
}

std::string SyncPeers::ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compares whole words and returns the one after the first match: in "sync-run code 9 sent 12",
// "code" gives "9". A missing name, or one at the end of the line, gives an empty text, and a
// value is cut at its first space.
std::string SyncPeers::Field(const std::string& line, const std::string& name) {
    std::istringstream words(line);
    for (std::string word; words >> word;)
        if (word == name && words >> word)
            return word;
    return {};
}

std::string SyncPeers::Ask(PeerProcess& peer, const std::string& command, std::chrono::milliseconds deadline) {
    peer.Send(command);
    // An answer starts with the command's first word: "sync-run cancel-at 300" waits for "sync-run
    // ". The space after it keeps a longer word with the same beginning from matching.
    return peer.WaitFor(command.substr(0, command.find(' ')) + " ", deadline);
}

// Needs Generate, RunOracle and Connect to have been called, in that order, with a shape that
// includes both big files.
void SynchroniseTwiceAndCompare(SyncPeers& pcs, PeerProcess& a) {
    // With this rule the newer version wins, as with rsync -u; under another rule the oracle would
    // not be the expected result.
    ASSERT_EQ(SyncPeers::Ask(a, "sync-rule 5"), "sync-rule ok");
    const std::string first = SyncPeers::Ask(a, "sync-run");
    EXPECT_EQ(SyncPeers::Field(first, "code"), "9") << first << "\n" << a.Transcript();
    EXPECT_EQ(SyncPeers::Field(first, "log"), pcs.A().dir + "/sync.log");
    EXPECT_EQ(SyncPeers::Manifest(pcs.A().documents), SyncPeers::Manifest(pcs.OracleA()));
    EXPECT_EQ(SyncPeers::Manifest(pcs.B().documents), SyncPeers::Manifest(pcs.OracleB()));
    // Keeps the comparison from passing on a tree with little to copy. Three small files in twenty
    // are meant for A, so more than 300 received takes about 2000 of them.
    EXPECT_GT(std::atoi(SyncPeers::Field(first, "sent").c_str()), 300) << first;
    EXPECT_GT(std::atoi(SyncPeers::Field(first, "received").c_str()), 300) << first;
    EXPECT_TRUE(SyncPeers::TemporaryFiles(pcs.A().documents).empty());
    EXPECT_TRUE(SyncPeers::TemporaryFiles(pcs.B().documents).empty());
    // A's older version, replaced by B's newer one, must have been moved to the trash under A's
    // own data folder and not lost.
    EXPECT_TRUE(fs::exists(pcs.A().home + "/.local/share/Trash/files/big changed.bin"));

    // A copy left with another time than its source would show up here as a file sent or received
    // again.
    const std::string second = SyncPeers::Ask(a, "sync-run");
    EXPECT_EQ(SyncPeers::Field(second, "code"), "9") << second;
    EXPECT_EQ(SyncPeers::Field(second, "sent"), "0") << second;
    EXPECT_EQ(SyncPeers::Field(second, "received"), "0") << second;
    EXPECT_EQ(SyncPeers::Manifest(pcs.A().documents), SyncPeers::Manifest(pcs.OracleA()));
    EXPECT_EQ(SyncPeers::Manifest(pcs.B().documents), SyncPeers::Manifest(pcs.OracleB()));
}

} // namespace SyncSystemTest
