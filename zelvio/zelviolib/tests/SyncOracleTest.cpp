// The synchroniser against rsync: both start from copies of the same random trees,
// and must end with the same trees (path, type, size, sha256 and time of every entry)
// and the same lists of files copied each way. Run between two local file systems and
// through a peer served over the in-process channel double.
#include "SyncFixture.h"
#include "SyncLoopbackPeer.h"
#include "SyncTrees.h"

#include <memory>

namespace ZelvioLibTests {
namespace {

struct Scenario {
    const char* name;
    int direction;
    ConflictResolution rule;
    SyncTrees::Conflicts conflicts;
    // rsync's options for left to right, then for right to left (null: not run), and
    // the options of the check that finds nothing left to do afterwards.
    const char* forward;
    const char* backward;
    const char* settled;
    bool converges; // nothing differs afterwards, so a second run has nothing to count
};

const Scenario kScenarios[] = {
    {"BothWaysWithoutConflicts", SyncBothWays, ConflictResolution::MakeCopies, SyncTrees::Conflicts::None,
     "-rt --ignore-existing", "-rt --ignore-existing", "-rtniO", true},
    {"BothWaysLeavingConflicts", SyncBothWays, ConflictResolution::DoNothing, SyncTrees::Conflicts::Any,
     "-rt --ignore-existing", "-rt --ignore-existing", "-rtniO --ignore-existing", false},
    {"OneWay", SyncLeftToRight, ConflictResolution::MakeCopies, SyncTrees::Conflicts::None, "-rt --ignore-existing",
     nullptr, "-rtniO --ignore-existing", false},
    {"KeepLeft", SyncBothWays, ConflictResolution::UseLeft, SyncTrees::Conflicts::Any, "-rt",
     "-rt --ignore-existing", "-rtniO", true},
    {"KeepNewest", SyncBothWays, ConflictResolution::UseNewest, SyncTrees::Conflicts::TimeDiffers, "-rtu", "-rtu",
     "-rtniO", true},
};

enum class Peer { Local, Loopback };

struct Param {
    Scenario scenario;
    Peer peer;
};

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    return std::string(info.param.scenario.name) + (info.param.peer == Peer::Local ? "_Local" : "_Loopback");
}

int HexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// A path of the log as bytes: the log writes "\\" for a backslash, "\xHH" for a byte
// that is not UTF-8 or a control character, and "\uHHHH" for a line separator.
std::string FromLog(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out.push_back(text[i]);
        } else if (text[i + 1] == '\\') {
            out.push_back('\\');
            ++i;
        } else if (text[i + 1] == 'x' && i + 3 < text.size()) {
            out.push_back(static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3])));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// A name as rsync prints it, as bytes: it writes "\#ooo" for the bytes it will not print.
std::string FromRsync(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "\\#") == 0 && i + 4 < text.size()) {
            out.push_back(static_cast<char>((text[i + 2] - '0') * 64 + (text[i + 3] - '0') * 8 + (text[i + 4] - '0')));
            i += 4;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

class SyncOracle : public SyncFixture, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        if (GetParam().peer == Peer::Loopback)
            loopback = std::make_unique<SyncLoopbackPeer>();
    }
    void TearDown() override {
        loopback.reset();
        SyncFixture::TearDown();
    }

    IFileSystem* Peer() {
        return loopback ? static_cast<IFileSystem*>(loopback->fileSystem.get()) : rightFileSystem.get();
    }

    // The run's result, with the links it passed over (never carried, each entered as
    // not copied) not counted as failures: any other failure still is one.
    SyncResult RunOnce(const Scenario& s, SyncProgressRecorder* progress = nullptr) {
        lastSync = NewSynchronizer(s.direction, s.rule, nullptr, Peer());
        const SyncResult result = RunSync(lastSync, nullptr, nullptr, Peer(), progress);
        if (result != SyncResult::SuccessWithFailures)
            return result;
        auto log = lastSync->get_SyncLog();
        for (const auto& failures : {log->get_SendFailures(), log->get_ReceiveFailures()})
            for (const Base::String& entry : *failures)
                if (entry.ToUtf8().find(" (not copied: symbolic link") == std::string::npos)
                    return result;
        return SyncResult::Success;
    }

    // rsync with times compared to the nanosecond, as the synchroniser compares them
    // (to the 100 ns), and without its notes on the links it skips.
    static std::string Rsync(const char* options, const std::string& from, const std::string& to) {
        return Run(std::string("rsync --modify-window=-1 --info=nonreg0 ") + options + " '" + from + "/' '" + to +
                   "/' 2>&1");
    }
    // rsync's dry-run list of files (folders left out) from one root to another, then
    // the transfer itself.
    static std::vector<std::string> RsyncStep(const char* options, const std::string& from, const std::string& to) {
        std::vector<std::string> files;
        for (const std::string& line : Lines(Rsync((std::string("-n --out-format=%n ") + options).c_str(), from, to)))
            if (line.back() != '/')
                files.push_back(FromRsync(line));
        std::sort(files.begin(), files.end());
        Rsync(options, from, to);
        return files;
    }
    static std::vector<std::string> FromLog(std::vector<std::string> paths) {
        for (auto& path : paths)
            path = ZelvioLibTests::FromLog(path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    std::unique_ptr<SyncLoopbackPeer> loopback;
};

TEST_P(SyncOracle, EndsAsRsyncDoes) {
    const Scenario& s = GetParam().scenario;
    const std::string oracleLeft = temp.Bytes("oracle-left");
    const std::string oracleRight = temp.Bytes("oracle-right");
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Run("rm -rf '" + left + "' '" + right + "' '" + oracleLeft + "' '" + oracleRight + "'");
        ::mkdir(left.c_str(), 0755);
        ::mkdir(right.c_str(), 0755);
        SyncTrees(left, right, seed, s.conflicts).Build();
        Run("cp -a '" + left + "' '" + oracleLeft + "' && cp -a '" + right + "' '" + oracleRight + "'");

        const auto sent = RsyncStep(s.forward, oracleLeft, oracleRight);
        const auto received = s.backward != nullptr ? RsyncStep(s.backward, oracleRight, oracleLeft)
                                                    : std::vector<std::string>();
        ASSERT_EQ(RunOnce(s), SyncResult::Success);
        EXPECT_EQ(Manifest(left), Manifest(oracleLeft));
        EXPECT_EQ(Manifest(right), Manifest(oracleRight));
        EXPECT_EQ(FromLog(SentPaths()), sent);
        EXPECT_EQ(FromLog(ReceivedPaths()), received);
        EXPECT_GT(sent.size() + received.size(), 5u) << "the trees gave too little to do";

        // Nothing is left to do, by either tool.
        SyncProgressRecorder progress;
        EXPECT_EQ(RunOnce(s, &progress), SyncResult::Success);
        auto log = lastSync->get_SyncLog();
        EXPECT_EQ(log->get_Sent()->get_Count() + log->get_Received()->get_Count(), 0);
        if (s.converges) {
            EXPECT_EQ(progress.begun, 0) << "nothing was even counted";
        }
        const std::string roots[2] = {left, right};
        for (int way = 0; way < (s.backward != nullptr ? 2 : 1); ++way)
            EXPECT_EQ(Rsync(s.settled, roots[way], roots[1 - way]), "");
        EXPECT_EQ(Run("find '" + temp.Path() + "' -name '.quolvex-*'"), "");
    }
}

std::vector<Param> AllParams() {
    std::vector<Param> params;
    for (const Scenario& s : kScenarios)
        for (Peer peer : {Peer::Local, Peer::Loopback})
            params.push_back({s, peer});
    return params;
}

INSTANTIATE_TEST_SUITE_P(Trees, SyncOracle, ::testing::ValuesIn(AllParams()), ParamName);

} // namespace
} // namespace ZelvioLibTests
