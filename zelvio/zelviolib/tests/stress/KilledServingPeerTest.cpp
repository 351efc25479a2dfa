// The other PC replaces files of the serving PC one after another, as a copy over an
// existing file does (a staged copy, then put in place of the file), while the serving
// process is killed (SIGKILL) at random instants, many of them in the middle of a
// replace. After each kill the serving program starts again (its start-up clean-up
// runs), and every version any file ever had there is looked for by its content: at the
// file's name, anywhere else in the folder (hidden names included) or in the Trash.
// None may be nowhere; the versions that completed replaces took away must be in the
// Trash; each name holds its last version.
//
// The kill instants are random: a stress check, not a reproduction of one window. Each
// is drawn within the time a replace takes on the serving side, from the moment its
// staged copy appears there, or within the time it takes from the moment the copy takes
// the file's name (the step where the replaced version is handed to the Trash), both
// watched on the serving folder. The seed is printed; QUOLVEX_REPLACE_KILL_SEED replays
// a run's choices (not its timing).
//
// The same runs with the serving side's state folder (where it records the steps it has
// under way) on a small volume of its own that each start leaves one page free: the
// first record a serving process writes fills it. A replace whose step cannot be
// recorded is refused ("disk full"), its old version staying at its name; any other
// failure still fails the test. At the end, after a start with room, nothing but the
// files' own names may be left in the served folder.
//
// And the same with the served files on an NTFS volume (through ntfs-3g), where a copy
// cannot be made unnamed: it has its name from the instant it is made.
#include "../PrivateMounts.h"
#include "PeerProcess.h"
#include "SavedVariable.h"

#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace TransportsSystemTest;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 5;
constexpr int kReplaces = 400;     // at least this many replaces
constexpr int kMidwayKills = 20;   // and at least this many kills in the middle of one
constexpr int kMaxReplaces = 2000; // unless the kills never land where they should
constexpr unsigned kDefaultSeed = 20261214;
constexpr long kPage = 4096; // what a tmpfs hands out at a time
constexpr int kNone = -1;    // a name that holds no version

// A fresh folder for one test, removed afterwards.
class Folder {
public:
    explicit Folder(const std::string& what) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/" + what + "-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~Folder() {
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The steps of a replace as the serving folder shows them: its staged copy appears
// (a ".part" name is created), then the copy takes the file's name (moved to it), or
// is removed when the replace is refused.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
    }
    ~FolderWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Forgets what came so far.
    void Drain() {
        while (Next().has_value()) {
        }
    }
    // When a staged copy appeared; when something took the name `name`, or a staged
    // copy was removed (the replace refused). Now, when nothing did by the deadline.
    std::chrono::steady_clock::time_point WaitForStagedCopy(std::chrono::milliseconds deadline) {
        return WaitFor(deadline, [](const Event& e) { return (e.mask & IN_CREATE) != 0 && StagedCopy(e.name); });
    }
    std::chrono::steady_clock::time_point WaitForPlaced(const std::string& name, std::chrono::milliseconds deadline) {
        return WaitFor(deadline, [&](const Event& e) {
            return ((e.mask & IN_MOVED_TO) != 0 && e.name == name) || ((e.mask & IN_DELETE) != 0 && StagedCopy(e.name));
        });
    }

private:
    struct Event {
        std::uint32_t mask;
        std::string name;
    };

    static bool StagedCopy(const std::string& name) {
        return name.rfind(".quolvex-", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
    }

    template <typename Match>
    std::chrono::steady_clock::time_point WaitFor(std::chrono::milliseconds deadline, const Match& match) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            for (auto event = Next(); event.has_value(); event = Next())
                if (match(*event))
                    return std::chrono::steady_clock::now();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::chrono::steady_clock::now();
        }
    }

    // The next event read, with its name.
    std::optional<Event> Next() {
        if (at_ >= size_) {
            const ssize_t n = fd_ >= 0 ? ::read(fd_, buffer_, sizeof buffer_) : -1;
            if (n <= 0)
                return std::nullopt;
            at_ = 0;
            size_ = static_cast<std::size_t>(n);
        }
        inotify_event event{};
        std::memcpy(&event, buffer_ + at_, sizeof event);
        const std::string name = event.len != 0 ? std::string(buffer_ + at_ + sizeof event) : std::string();
        at_ += sizeof event + event.len;
        return Event{event.mask, name};
    }

    int fd_;
    alignas(inotify_event) char buffer_[4096];
    std::size_t at_ = 0, size_ = 0;
};

struct Version {
    int file;
    int generation;
    bool operator<(const Version& o) const {
        return file != o.file ? file < o.file : generation < o.generation;
    }
};

std::string Describe(const Version& v) {
    return "file " + std::to_string(v.file) + " generation " + std::to_string(v.generation);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every version of every file has content of its own: a line naming it (and the run's
// folder, so that no other run's file is taken for one of ours), then 1 to 8 KiB of
// bytes drawn from its number.
class Contents {
public:
    explicit Contents(const std::string& run) : header_("replace-kill " + run + " ") {}

    std::string Of(const Version& v) const {
        std::string text = header_ + Describe(v) + "\n";
        std::mt19937 bytes(static_cast<unsigned>(v.file * 100003 + v.generation));
        const std::size_t size = 1024 + bytes() % 7168;
        while (text.size() < size)
            text += static_cast<char>('a' + bytes() % 26);
        return text;
    }

    // The version whose whole content this is; false for anything else (another file,
    // a partial copy).
    bool Recognise(const std::string& text, Version& v) const {
        if (text.compare(0, header_.size(), header_) != 0 ||
            std::sscanf(text.c_str() + header_.size(), "file %d generation %d", &v.file, &v.generation) != 2)
            return false;
        return text == Of(v);
    }

private:
    std::string header_;
};

// Where each version lies: "name" (its file's own name), "hidden <name>" (another name
// in the folder), "trash <path>".
using Places = std::map<Version, std::vector<std::string>>;

// Where the serving side's state folder lies: on the volume of its home, or on a small
// volume of its own that is full once the first record of each start is written.
enum class StateVolume { Roomy, FullAfterFirstRecord };
// Where the served files lie: on the volume of the temporary folders, or on an NTFS
// volume (a USB disk's, through ntfs-3g: no unnamed files, no birth times).
enum class ServedVolume { Local, Ntfs };

struct StateCase {
    const char* name;
    StateVolume volume;
    ServedVolume served;
};

const StateCase kStateCases[] = {
    {"Roomy", StateVolume::Roomy, ServedVolume::Local},
    {"FullAfterFirstRecord", StateVolume::FullAfterFirstRecord, ServedVolume::Local},
    {"ServedFromNtfs", StateVolume::Roomy, ServedVolume::Ntfs},
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class KilledServingPeer : public ::testing::TestWithParam<StateCase> {
protected:
    void SetUp() override {
        for (const Folder* f : {&serverHome, &clientHome, &serverFiles, &clientFiles})
            ASSERT_FALSE(f->Path().empty());
        if (GetParam().volume == StateVolume::FullAfterFirstRecord) {
            fs::create_directories(StateFolder());
            if (!mounts.Tmpfs(StateFolder(), "1m")) {
                if (ZelvioLibTests::PrivateMounts::Required())
                    FAIL() << "cannot mount a tmpfs for the serving side's state folder";
                GTEST_SKIP() << "cannot mount a tmpfs for the serving side's state folder (needs root)";
            }
            stateFull = true;
        }
        if (GetParam().served == ServedVolume::Ntfs) {
            if (!mounts.Image(ZelvioLibTests::PrivateMounts::Volume::Ntfs, clientHome / "served.img",
                              serverFiles.Path())) {
                if (ZelvioLibTests::PrivateMounts::Required())
                    FAIL() << "cannot mount an NTFS image for the served files: " << mounts.Told();
                GTEST_SKIP() << "cannot mount an NTFS image for the served files: " << mounts.Told();
            }
            served = serverFiles / "served";
            fs::create_directories(served);
            struct stat volume {}, home {};
            ASSERT_TRUE(::stat(served.c_str(), &volume) == 0 && ::stat(clientHome.Path().c_str(), &home) == 0 &&
                        volume.st_dev != home.st_dev)
                << "the served folder is not on the NTFS volume";
        }
        watch.emplace(served);
        const char* seedText = std::getenv("QUOLVEX_REPLACE_KILL_SEED");
        seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : kDefaultSeed;
        std::cout << "seed " << seed << " (QUOLVEX_REPLACE_KILL_SEED=" << seed << " replays its choices)" << std::endl;
        random.seed(seed);
        for (int i = 0; i < kFiles; ++i) {
            std::ofstream(Name(i), std::ios::binary) << contents.Of({i, 0});
            atName.push_back(0);
            issued.push_back(0);
        }
    }

    std::string Name(int file) const { return served + "/file-" + std::to_string(file) + ".txt"; }

    // A peer with its own home, data and state folders (the Trash and the journal of
    // its copies), with a fast keep-alive.
    static std::unique_ptr<PeerProcess> Start(std::vector<std::string> args, const Folder& home) {
        for (const char* a : {"--files", "--ping-ready", "100", "--ping-connected", "250", "--lost-peer", "5000"})
            args.push_back(a);
        ::setenv("HOME", home.Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        return std::make_unique<PeerProcess>(args);
    }

    std::string StateFolder() const { return serverHome / ".local/state"; }

    // Fills the state volume but for one page, which the first record written takes.
    void LeaveOnePage() const {
        const int fd = ::open((StateFolder() + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        const std::string page(kPage, 'x');
        while (::write(fd, page.data(), page.size()) == kPage) {
        }
        struct stat filler {};
        const bool left = ::fstat(fd, &filler) == 0 && filler.st_size >= kPage &&
                          ::ftruncate(fd, filler.st_size / kPage * kPage - kPage) == 0;
        ::close(fd);
        ASSERT_TRUE(left) << std::strerror(errno);
    }

    bool StateVolumeIsFull() const {
        struct statvfs volume {};
        return ::statvfs(StateFolder().c_str(), &volume) == 0 && volume.f_bavail == 0;
    }

    // Both peers running and connected; the serving one's start-up clean-up has run.
    bool Connect(std::string& failure) {
        const std::string log = serverHome / ("process-" + std::to_string(starts++) + ".log");
        server = Start({"--server", "0", "--log", log}, serverHome);
        const std::string listening = server->WaitFor("listening ", PeerProcess::Patient(std::chrono::seconds(10)));
        if (listening.empty())
            return failure = "the server did not listen: " + server->Transcript(), false;
        client = Start({"--client", "127.0.0.1", listening.substr(std::string("listening ").size())}, clientHome);
        for (PeerProcess* p : {server.get(), client.get()})
            if (p->WaitFor("status connected", PeerProcess::Patient(std::chrono::seconds(10))).empty())
                return failure = "not connected: " + p->Transcript(), false;
        if (stateFull)
            LeaveOnePage();
        return true;
    }

    // The folders the serving PC's Trash may be in: the home's and the volume's.
    std::vector<std::string> TrashFolders() const {
        std::vector<std::string> folders{serverHome / ".local/share/Trash/files"};
        struct stat files {};
        if (::stat(served.c_str(), &files) != 0)
            return folders;
        fs::path top = served;
        for (struct stat up {}; top.has_parent_path() && top != top.root_path(); top = top.parent_path())
            if (::stat(top.parent_path().c_str(), &up) != 0 || up.st_dev != files.st_dev)
                break;
        folders.push_back((top / (".Trash-" + std::to_string(::getuid())) / "files").string());
        return folders;
    }

    Places Look() const {
        Places places;
        const auto note = [&](const fs::path& path, const std::string& where) {
            std::error_code error;
            if (!fs::is_regular_file(fs::symlink_status(path, error)) || fs::file_size(path, error) > 16384)
                return;
            Version v{};
            if (contents.Recognise(ReadAll(path), v))
                places[v].push_back(where);
        };
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(served, error); !error && it != fs::end(it);
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            Version v{};
            const bool own = name.rfind("file-", 0) == 0 && std::sscanf(name.c_str(), "file-%d.txt", &v.file) == 1 &&
                             it->path() == Name(v.file);
            note(it->path(), own ? "name" : "hidden " + name);
        }
        for (const std::string& trash : TrashFolders())
            for (auto it = fs::recursive_directory_iterator(trash, error); !error && it != fs::end(it);
                 it.increment(error))
                note(it->path(), "trash " + it->path().string());
        return places;
    }

    static bool InTrash(const std::vector<std::string>& where) {
        for (const std::string& w : where)
            if (w.rfind("trash ", 0) == 0)
                return true;
        return false;
    }
    static bool InTrash(const Places& places, const Version& v) {
        const auto p = places.find(v);
        return p != places.end() && InTrash(p->second);
    }

    // After a restart (or at the end): each name holds its last version (for the
    // replace a kill cut, the one before it or the new one, or none: a copy that took the
    // name before its flush confirmed it is taken back, and the version it replaced stays
    // in the Trash); every version is somewhere, each that a completed replace took away
    // in the Trash. The number of versions found missing that were not missing before.
    int Check(const std::string& when, const std::string& log) {
        const Places places = Look();
        int lost = 0;
        const auto fail = [&](const Version& v, const std::string& what) {
            if (!reported.insert(v).second)
                return;
            ++lost;
            ADD_FAILURE() << when << ": " << Describe(v) << " " << what << "\n" << LogLines(log);
        };
        for (int i = 0; i < kFiles; ++i) {
            const auto at = [&](int g) {
                const auto p = places.find({i, g});
                return p != places.end() && std::find(p->second.begin(), p->second.end(), "name") != p->second.end();
            };
            const auto c = cut.find(i);
            if (c != cut.end() && at(c->second)) {
                atName[i] = c->second;
                continue;
            }
            // A copy cut short before it took the name, or before its flush confirmed it,
            // is the program's own file, and it may go: the other PC still has its source.
            if (c != cut.end())
                versions.erase({i, c->second});
            if (c != cut.end() && atName[i] >= 0 && !at(atName[i]) && InTrash(places, {i, atName[i]})) {
                versions[{i, atName[i]}] = true;
                atName[i] = kNone;
                continue;
            }
            if (atName[i] != kNone && !at(atName[i]))
                fail({i, atName[i]}, c != cut.end() ? "(nor the new one) is not at its name" : "is not at its name");
        }
        for (const auto& [v, trashed] : versions) {
            const auto p = places.find(v);
            if (p == places.end())
                fail(v, "is nowhere: not at a name, not in the folder, not in the Trash");
            else if (trashed && !InTrash(p->second))
                fail(v, "was replaced but is not in the Trash; it is at: " + p->second.front());
        }
        cut.clear();
        return lost;
    }

    std::string LogLines(const std::string& log) const {
        std::string lines;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (line.find(served) != std::string::npos)
                lines += "  log: " + line + "\n";
        return lines;
    }

    // The hidden entries of the serving folder and what the Trash holds: a kill that
    // finds them changed landed in the middle of a replace.
    std::set<std::string> Traces() const {
        std::set<std::string> traces;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(served, error))
            if (entry.path().filename().string().rfind("file-", 0) != 0)
                traces.insert(entry.path().filename().string());
        for (const std::string& trash : TrashFolders())
            for (const auto& entry : fs::directory_iterator(trash, error))
                traces.insert(entry.path().string());
        return traces;
    }

    // Where a kill's instant is drawn from: the whole replace on the serving side
    // (from its staged copy to the answer) or the copy's taking the name (from then to
    // the answer); the spans are those of the replaces before that were not cut.
    enum class From { StagedCopy, Placing };
    struct Span {
        std::vector<double> micros;
        double Typical() const {
            std::vector<double> last(micros.end() - std::min<std::size_t>(micros.size(), 20), micros.end());
            std::sort(last.begin(), last.end());
            return last.empty() ? 2000.0 : last[last.size() / 2];
        }
    };

    static double Since(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t).count();
    }

    // The other PC sends the version as a copy over the file; the serving folder is
    // watched for the staged copy to appear, the start of the replace there.
    std::chrono::steady_clock::time_point Send(const Version& v) {
        const std::string source = clientFiles / "source.txt";
        std::ofstream(source, std::ios::binary) << contents.Of(v);
        watch->Drain();
        client->Send("fs-put-replace " + source + " " + Name(v.file));
        return watch->WaitForStagedCopy(Patience());
    }

    // How long a copy may take to appear or to take its name. On a full state volume the
    // serving side may refuse the copy before it makes anything (its folder's record, or
    // its own, does not fit), and then nothing appears: a short wait, as the answer says
    // why at once.
    std::chrono::milliseconds Patience() const {
        return stateFull && StateVolumeIsFull() ? std::chrono::milliseconds(50)
                                                : PeerProcess::Patient(std::chrono::seconds(10));
    }

    std::string BaseName(int file) const { return fs::path(Name(file)).filename().string(); }

    // A replace the serving side refused because it could not record its step: while
    // its state volume is full that is expected, the old version staying at its name.
    bool Refused(const std::string& answer) const {
        return stateFull && answer == "fs-put-replace failed " + std::to_string(ERROR_DISK_FULL);
    }

    bool Replace(const Version& v, std::string& failure) {
        const auto staged = Send(v);
        const auto placed = watch->WaitForPlaced(BaseName(v.file), Patience());
        const std::string answer = client->WaitFor("fs-put-replace ");
        filled += stateFull && StateVolumeIsFull() ? 1 : 0;
        whole.micros.push_back(Since(staged));
        // Refused before it took the name, or after it did, where the record could not
        // say that its flush confirmed it: then it is taken back, as a kill's is.
        if (Refused(answer)) {
            cut[v.file] = v.generation;
            return ++refused, true;
        }
        if (answer != "fs-put-replace ok")
            return failure = "replacing " + Describe(v) + ": " + answer + "\n" + client->Transcript(), false;
        placing.micros.push_back(Since(placed));
        if (atName[v.file] != kNone)
            versions[{v.file, atName[v.file]}] = true;
        versions[v] = false;
        atName[v.file] = v.generation;
        return true;
    }

    struct Cut {
        bool answered; // done or refused before the kill
        bool refused;
        From from;
        std::chrono::microseconds delay;
    };

    // The same, with the serving process killed at a random instant within one of the
    // spans; then the other PC's process goes too, and the books are written as far as
    // the other PC knows.
    Cut ReplaceAndKill(const Version& v) {
        const From from = random() % 2 == 0 ? From::StagedCopy : From::Placing;
        const double typical = (from == From::StagedCopy ? whole : placing).Typical();
        const auto delay = std::chrono::microseconds(static_cast<long>(typical * 1.1 * (random() % 1000) / 1000.0));
        auto origin = Send(v);
        // (A replace refused for a full state volume never takes the name: a short wait.)
        if (from == From::Placing)
            origin = watch->WaitForPlaced(BaseName(v.file), Patience());
        while (std::chrono::steady_clock::now() < origin + delay) {
        }
        server->Kill();
        const std::string answer = client->WaitFor("fs-put-replace ", PeerProcess::Patient(std::chrono::seconds(10)));
        client->Kill();
        if (Refused(answer)) {
            ++refused;
            cut[v.file] = v.generation;
            return {true, true, from, delay};
        }
        const bool answered = answer == "fs-put-replace ok";
        if (answered) {
            if (atName[v.file] != kNone)
                versions[{v.file, atName[v.file]}] = true;
            atName[v.file] = v.generation;
        } else {
            cut[v.file] = v.generation;
        }
        versions[v] = false;
        return {answered, false, from, delay};
    }

    // What the served folder holds besides the files' own names.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(served, error)) {
            int file = 0;
            if (std::sscanf(entry.path().filename().c_str(), "file-%d.txt", &file) != 1 || entry.path() != Name(file))
                names.push_back(entry.path().filename());
        }
        return names;
    }

    SavedVariable home{"HOME"}, dataHome{"XDG_DATA_HOME"}, stateHome{"XDG_STATE_HOME"};
    Folder serverHome{"replacekill-server-home"}, clientHome{"replacekill-client-home"};
    Folder serverFiles{"replacekill-served"}, clientFiles{"replacekill-sources"};
    std::string served = serverFiles.Path(); // the served folder (on the NTFS volume: a folder in it)
    ZelvioLibTests::PrivateMounts mounts; // (gone before the folders it mounts on)
    bool stateFull = false;               // each start leaves the state volume one page
    Contents contents{serverFiles.Path()};
    std::unique_ptr<PeerProcess> server, client;
    int starts = 0;
    unsigned seed = kDefaultSeed;
    std::mt19937 random;

    std::optional<FolderWatch> watch; // on the served folder, once it is mounted
    Span whole, placing;
    std::vector<int> atName;         // the generation each name holds (kNone: none)
    std::vector<int> issued;         // the last generation made of each file
    std::map<int, int> cut;          // file -> the new generation of a replace a kill cut
    std::map<Version, bool> versions; // every version that ever was at the serving PC -> it must be in the Trash
    std::set<Version> reported;
    int refused = 0; // replaces refused for want of room for their records
    int filled = 0;  // replaces after which the state volume was full
};

TEST_P(KilledServingPeer, NoVersionOfAReplacedFileIsLost) {
    std::string failure;
    ASSERT_TRUE(Connect(failure)) << failure;
    for (int i = 0; i < kFiles; ++i)
        versions[{i, 0}] = false;
    int replaces = 0, kills = 0, midway = 0, killsLosing = 0;
    // At least kFiles replaces between two kills: the file a kill cuts was last replaced
    // by this very serving process, as a file saved while the program runs is.
    int nextKill = kFiles + static_cast<int>(random() % 4);
    for (; (replaces < kReplaces || midway < kMidwayKills) && replaces < kMaxReplaces; ++replaces) {
        const int file = replaces % kFiles;
        const Version next{file, ++issued[file]};
        if (replaces != nextKill) {
            ASSERT_TRUE(Replace(next, failure)) << failure;
            continue;
        }
        const std::set<std::string> before = Traces();
        const Cut killed = ReplaceAndKill(next);
        ++kills;
        const bool landedMidway =
            !killed.answered &&
            (Traces() != before ||
             ReadAll(Name(file)) != (atName[file] == kNone ? std::string() : contents.Of({file, atName[file]})));
        midway += landedMidway ? 1 : 0;
        const std::string when = "kill " + std::to_string(kills) + " (" + std::to_string(killed.delay.count()) +
                                 " us after " + Describe(next) +
                                 (killed.from == From::StagedCopy ? " was staged" : " took the name") +
                                 (killed.refused    ? ", refused"
                                  : killed.answered ? ", answered"
                                  : landedMidway    ? ", mid-way"
                                                    : ", before it began") +
                                 ")";
        ASSERT_TRUE(Connect(failure)) << when << ": " << failure;
        if (Check(when, serverHome / ("process-" + std::to_string(starts - 1) + ".log")) != 0)
            ++killsLosing;
        nextKill = replaces + kFiles + static_cast<int>(random() % 4);
    }
    EXPECT_EQ(Check("at the end", ""), 0);
    int hidden = 0; // (kept, but out of the user's sight)
    for (const auto& [v, where] : Look())
        hidden += versions.count(v) != 0 && std::all_of(where.begin(), where.end(), [](const std::string& w) {
                      return w.rfind("hidden ", 0) == 0;
                  });
    std::cout << "seed " << seed << ": " << replaces << " replaces (" << refused << " refused, " << filled
              << " leaving the state volume full), " << kills << " kills, " << midway << " of them mid-way, "
              << killsLosing << " kills after which a version was missing, " << hidden
              << " versions only under hidden names" << std::endl;
    EXPECT_GE(replaces, kReplaces);
    EXPECT_GE(midway, kMidwayKills) << "the kills did not land where they should";
    if (GetParam().volume == StateVolume::FullAfterFirstRecord) {
        EXPECT_GT(filled, 0) << "the state volume never ran full";
    }

    // A start with room puts back or away whatever the kills and the full volume left.
    server->Kill();
    client->Kill();
    stateFull = false;
    fs::remove(StateFolder() + "/filler");
    ASSERT_TRUE(Connect(failure)) << "a start with room: " << failure;
    EXPECT_EQ(Check("after a start with room", serverHome / ("process-" + std::to_string(starts - 1) + ".log")), 0);
    EXPECT_EQ(Leftovers(), std::vector<std::string>()) << "left in the served folder after a start with room";
}

INSTANTIATE_TEST_SUITE_P(StateVolumes, KilledServingPeer, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

} // namespace
