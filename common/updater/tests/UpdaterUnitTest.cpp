/*
 * Tests the parts of the Updater that decide what is accepted from outside (update information,
 * command line, cabinet member names, install records), and with them the log's escaping and the
 * taking on of a folder owner's rights. Where a test walks a table, each row pairs an input with
 * the expected answer, so a new rule is usually one more row. The journal tests change the record
 * file by its path, while CInstallJournal works through the folder's descriptor. The last test
 * needs root and is skipped otherwise.
 */
#include "testsupport/SharedTemporaryFolder.h"
#include "updater/AsFolderOwner.h"
#include "updater/CabMemberName.h"
#include "updater/InstallJournal.h"
#include "updater/UpdateCommandLine.h"
#include "updater/UpdateInfo.h"
#include "updater/UpdaterLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Updater;

// A line counts only when the name stands at its start in exactly this case; CR, LF or both end
// it, and blanks around a value are dropped. A later good version replaces an earlier one (12,
// then 14 gives 14), while a bad or zero one leaves it (12, then 0 or 13x gives 12). Addresses
// keep their order and their duplicates.
TEST(UpdateInfo, ReadsVersionAndAddresses) {
    struct Case {
        const char* text;
        std::uint32_t latest;
        std::vector<std::string> paths;
        bool valid;
    };
    // 2147483646 is the highest version taken here: 2147483647 is refused and leaves 0. Both a
    // version and an address are needed, yet a refused text keeps what was read, such as version
    // 12 without an UpdatePath.
    const Case cases[] = {
        {"LatestVersion: 12\r\nUpdatePath: A\r\nUpdatePath:  B \r\n", 12, {"A", "B"}, true},
        {"LatestVersion: 12\nLatestVersion: 14\nUpdatePath: A\n", 14, {"A"}, true},
        {"LatestVersion: 12\nLatestVersion: 0\nUpdatePath: A\nUpdatePath: A\n", 12, {"A", "A"}, true},
        {"latestversion: 12\n LatestVersion: 13\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: 12\n", 12, {}, false},
        {"LatestVersion: 99999999999\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: -5\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: 12\nLatestVersion: -1\nUpdatePath: A\n", 12, {"A"}, true},
        {"LatestVersion:  15beta\rUpdatePath:\rUpdatePath: x\r", 0, {"x"}, false},
        {"LatestVersion: 99abc\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: +7\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: 7 8\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion:\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: 2147483647\nUpdatePath: A\n", 0, {"A"}, false},
        {"LatestVersion: 12\nLatestVersion: 13x\nUpdatePath: A\n", 12, {"A"}, true},
        {"LatestVersion:\t2147483646 \nUpdatePath: A\n", 2147483646, {"A"}, true},
        {"LatestVersion:007\nUpdatePath: A\n", 7, {"A"}, true},
        {"", 0, {}, false},
    };
    for (const auto& c : cases) {
        CUpdateInfo info;
        EXPECT_EQ(info.Parse(c.text), c.valid) << c.text;
        EXPECT_EQ(info.LatestVersion(), c.latest) << c.text;
        EXPECT_EQ(info.Paths(), c.paths) << c.text;
    }
}

// Counting the program's name, the check takes exactly four arguments; the update takes five, or
// six with the command that starts the program again. The letter's case does not matter, but the
// slash does: -c is refused.
TEST(UpdateCommandLine, AcceptsOnlyTheTwoForms) {
    struct Case {
        std::vector<std::string> args;
        UpdateMode mode;
    };
    // The version is read leniently, so " +9x" passes, but text without a number, a plain 0 and an
    // overflow in either direction are refused.
    const Case cases[] = {
        {{"Updater", "/c", "9", "url"}, UpdateMode::Check},
        {{"Updater", "/C", " +9x", "url"}, UpdateMode::Check},
        {{"Updater", "/u", "9", "url", "/opt/q"}, UpdateMode::Update},
        {{"Updater", "/U", "9", "url", "/opt/q", "\"/opt/q/Holvane\""}, UpdateMode::Update},
        {{"Updater", "/c", "9"}, UpdateMode::None},
        {{"Updater", "/u", "9", "url"}, UpdateMode::None},
        {{"Updater", "/c", "9", "url", "x"}, UpdateMode::None},
        {{"Updater", "/c", "0", "url"}, UpdateMode::None},
        {{"Updater", "/c", "abc", "url"}, UpdateMode::None},
        {{"Updater", "/c", "99999999999", "url"}, UpdateMode::None},
        {{"Updater", "/c", "-99999999999", "url"}, UpdateMode::None},
        {{"Updater", "-c", "9", "url"}, UpdateMode::None},
        {{"Updater"}, UpdateMode::None},
    };
    for (const auto& c : cases) {
        CUpdateThreadParams params;
        EXPECT_EQ(CUpdateCommandLine::Parse(c.args, params), c.mode != UpdateMode::None) << c.args.size();
        EXPECT_EQ(params.mode, c.mode) << c.args.size() << " " << c.args.back();
    }
    // A negative version is taken and wraps into the unsigned field: -3 becomes 4294967296 - 3 =
    // 4294967293, which is 0xFFFFFFFD.
    CUpdateThreadParams params;
    ASSERT_TRUE(CUpdateCommandLine::Parse({"Updater", "/u", "-3", "http://h/i", "/opt/q", "\"x\""}, params));
    EXPECT_EQ(params.version, 0xFFFFFFFDu);
    EXPECT_EQ(params.url, "http://h/i");
    EXPECT_EQ(params.folder, "/opt/q");
    EXPECT_EQ(params.restartCommand, "\"x\"");
}

// Split cuts at slashes and backslashes alike and drops empty and "." parts, so a/./b//c gives a,
// b, c. A ".." part is refused wherever it stands, even in a/../b, which would stay inside the
// folder; "..a" and "b.." are ordinary names. A leading separator, a drive letter or a name with
// no part left is refused too.
TEST(CabMemberName, StaysBelowTheFolder) {
    struct Case {
        const char* name;
        const char* joined; // null: refused
    };
    const Case cases[] = {
        {"tool.dll", "tool.dll"},
        {"sub\\tool.dll", "sub/tool.dll"},
        {"a/./b//c", "a/b/c"},
        {"..", nullptr},
        {"../x", nullptr},
        {"a\\..\\..\\x", nullptr},
        {"a/../b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\x", nullptr},
        {"C:\\x", nullptr},
        {"c:x", nullptr},
        {"", nullptr},
        {"./", nullptr},
        {"..a/b..", "..a/b.."},
    };
    for (const auto& c : cases) {
        std::vector<std::string> parts;
        bool ok = CCabMemberName::Split(c.name, parts);
        EXPECT_EQ(ok, c.joined != nullptr) << c.name;
        // Comparing a string with a null pointer is undefined, so a wrongly accepted row is
        // reported above and goes no further.
        if (ok && c.joined) {
            EXPECT_EQ(CCabMemberName::Join(parts), c.joined) << c.name;
        }
    }
}

// A flagged name must be strict UTF-8: a lenient decoder would read E0 80 AF as '/' and so find a
// separator that the bytes do not show. In an unflagged name each byte is the code point of the
// same number, so E9 becomes C3 A9, and bytes that already were UTF-8 are encoded a second time.
TEST(CabMemberName, TakesOnlyTrueUtf8WhereTheNameIsFlaggedSoAndLatin1Elsewhere) {
    struct Case {
        std::string stored;
        bool utf8Flag;
        const char* name; // null: refused
    };
    const Case cases[] = {
        {"plain.txt", true, "plain.txt"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {std::string("a\xC0\x80", 3), true, nullptr},      // overlong NUL
        {"\xE0\x80\xAF", true, nullptr},                   // overlong '/'
        {"\xED\xA0\x80", true, nullptr},                   // a surrogate
        {"\xF4\x90\x80\x80", true, nullptr},               // above U+10FFFF
        {"\xC3", true, nullptr},                           // cut short
        {"\x80x", true, nullptr},                          // a lone continuation byte
        // Unflagged names are ISO-8859-1, every byte a code point.
        {"caf\xE9", false, "caf\xC3\xA9"},
        {"\xFF\x80x", false, "\xC3\xBF\xC2\x80x"},
        {"caf\xC3\xA9", false, "caf\xC3\x83\xC2\xA9"},
    };
    for (const auto& c : cases) {
        std::string name;
        EXPECT_EQ(CCabMemberName::Decode(c.stored, c.utf8Flag, name), c.name != nullptr) << c.stored;
        if (c.name) {
            EXPECT_EQ(name, c.name) << c.stored;
        }
    }
    // A part that begins with .upd- is refused, as the installer's backups and temporary files
    // bear that prefix and a cabinet's file could otherwise collide with one. Elsewhere in a name
    // it does not matter, so x.upd- passes.
    std::vector<std::string> parts;
    EXPECT_FALSE(CCabMemberName::Split("bin/.upd-holvane.old", parts));
    EXPECT_TRUE(CCabMemberName::Split("bin/holvane.old", parts));
    EXPECT_TRUE(CCabMemberName::Split("bin/x.upd-", parts));
}

TEST(UpdaterLog, EscapesEveryControlSeparatorAndStrayByte) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Some literals are split because a \x escape takes every hex digit after it: "\x85b" would be
    // a single escape. The text with a NUL needs its length, or it would end after three letters.
    const Case cases[] = {
        {"plain caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "plain caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\nb\rc\td\x1B[2Je\x7F", "a\\nb\\x0Dc\\x09d\\x1B[2Je\\x7F"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"back\\slash", "back\\\\slash"},
        // C1 controls: next line, the control sequence introducer, the first and last.
        {"a\xC2\x85" "b\xC2\x9B" "2Jc\xC2\x80\xC2\x9F", "a\\u0085b\\u009B2Jc\\u0080\\u009F"},
        {"\xC2\xA0 stays", "\xC2\xA0 stays"},
        {"line\xE2\x80\xA8sep\xE2\x80\xA9para", "line\\u2028sep\\u2029para"},
        // Bytes that are no part of valid UTF-8, among them the bare C1 bytes, a cut
        // sequence, an overlong form and an encoded surrogate.
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"x\x85y\x9B", "x\\x85y\\x9B"},
        {"cut\xE2\x80", "cut\\xE2\\x80"},
        {"\xC0\x8A", "\\xC0\\x8A"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(CUpdaterLog::Escaped(c.text), c.escaped) << c.escaped;
}

// Catches a control or separator that both the table above and Escaped leave out. It needs
// python3.
TEST(UpdaterLog, NoEscapedTextBreaksALineOrHoldsAControlByUnicodesOwnTables) {
    // Code points (not the surrogates), and every byte alone, escaped one a line;
    // Python's Unicode tables judge the result.
    const std::string path = ::testing::TempDir() + "escaped-" + std::to_string(::getpid()) + ".txt";
    {
        // The end of this block closes and so flushes the file, which Python reads afterwards.
        std::ofstream out(path, std::ios::binary);
        // Independent of Base::String, which Escaped itself uses. U+20AC takes the third branch:
        // 20AC >> 12 is 2, giving E2; the middle six bits are 2, giving 82; the last six are 2C,
        // giving AC.
        const auto encode = [](char32_t c) {
            std::string s;
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else if (c < 0x800) {
                s += static_cast<char>(0xC0 | (c >> 6));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                s += static_cast<char>(0xE0 | (c >> 12));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                s += static_cast<char>(0xF0 | (c >> 18));
                s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                s += static_cast<char>(0x80 | (c & 0x3F));
            }
            return s;
        };
        // Every control and separator lies in the first plane; of the others, a sample.
        for (char32_t c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 251)
            if (c < 0xD800 || c > 0xDFFF) out << CUpdaterLog::Escaped(encode(c)) << '\n';
        for (int b = 0x80; b <= 0xFF; ++b) out << CUpdaterLog::Escaped(std::string(1, static_cast<char>(b))) << '\n';
    }
    // The empty piece after the final line end is dropped. A line that is not UTF-8 makes decode
    // raise, which ends Python with a nonzero status; an unescaped "\n" raises the number of
    // lines, and other breaks show in splitlines or the categories. The shell gets the script in
    // single quotes, so it may hold none itself.
    const std::string check =
        "python3 -c 'import sys, unicodedata\n"
        "lines = open(sys.argv[1], \"rb\").read().split(b\"\\n\")[:-1]\n"
        "bad = 0\n"
        "for raw in lines:\n"
        "    text = raw.decode(\"utf-8\")\n"
        "    if len(text.splitlines()) != 1 or any(unicodedata.category(c) in (\"Cc\", \"Zl\", \"Zp\") for c in text):\n"
        "        bad += 1; print(repr(text))\n"
        "print(len(lines), bad)' " + path;
    FILE* pipe = ::popen(check.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    std::remove(path.c_str());
    // 63488 code points of the first plane (65536 less 2048 surrogates), 4178 samples above it
    // (1048576 / 251, rounded up) and 128 single bytes make 67794 lines, none of them bad.
    EXPECT_EQ(output, std::to_string(0x10000 - 0x800 + (0x100000 + 250) / 251 + 0x80) + " 0\n");
}

namespace {

// A folder of its own for the record, open.
class JournalFolder {
public:
    JournalFolder() {
        path_ = ::testing::TempDir() + "journal-XXXXXX";
        // mkdtemp replaces the X's in place, so path_ holds the real name from here on.
        if (::mkdtemp(path_.data())) fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~JournalFolder() {
        ::close(fd_);
        std::system(("rm -rf '" + path_ + "'").c_str());
    }
    int Fd() const { return fd_; }
    std::string Record() const { return path_ + "/" + CInstallJournal::FileName; }

private:
    std::string path_;
    int fd_ = -1;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(InstallJournal, ARecordCutAnywhereIsNeverTakenForAWholeOne) {
    JournalFolder folder;
    CInstallJournal::Contents written;
    written.createdFolders = {{"sub", "deep"}};
    CInstallJournal::File replaced;
    replaced.parent = {"sub"};
    // Stored as it is, the line end and the blank would break the record's lines and fields; the
    // record holds names in hex.
    replaced.name = "line\nbreak .old";
    replaced.existed = true;
    replaced.backup = ".upd-0123456789ab.old";
    replaced.temp = ".upd-ba9876543210";
    replaced.device = 2049;
    replaced.inode = 77;
    CInstallJournal::File added;
    added.parent = {"sub", "deep"};
    added.name = "tool.so";
    added.temp = ".upd-00000000000f";
    added.inode = 78;
    written.files = {replaced, added};
    ASSERT_TRUE(CInstallJournal::Write(folder.Fd(), written));
    EXPECT_FALSE(CInstallJournal::Write(folder.Fd(), written)); // one record at a time
    // Adds to the finished record, which is why a cut below can leave a record that is whole but
    // not swapped.
    ASSERT_TRUE(CInstallJournal::MarkSwapped(folder.Fd()));

    CInstallJournal::Contents read;
    ASSERT_EQ(CInstallJournal::Read(folder.Fd(), read), CInstallJournal::ReadResult::Whole);
    EXPECT_TRUE(read.swapped);
    EXPECT_EQ(read.createdFolders, written.createdFolders);
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].name, replaced.name);
    EXPECT_EQ(read.files[0].parent, replaced.parent);
    EXPECT_EQ(read.files[0].backup, replaced.backup);
    EXPECT_EQ(read.files[1].inode, 78u);
    EXPECT_FALSE(read.files[1].existed);

    // Cut at every length, as a death while writing leaves it: before "end" it is
    // incomplete; after it, whole, and swapped only with its whole line.
    const std::string text = ReadAll(folder.Record());
    // 4 is the length of "end" with its line end. The cuts begin with the empty file and stop one
    // byte short of the full text, so the longest one lacks only the last line end.
    const std::size_t end = text.find("end\n") + 4;
    for (std::size_t length = 0; length < text.size(); ++length) {
        std::ofstream(folder.Record(), std::ios::binary | std::ios::trunc) << text.substr(0, length);
        const auto result = CInstallJournal::Read(folder.Fd(), read);
        if (length < end) {
            EXPECT_EQ(result, CInstallJournal::ReadResult::Incomplete) << length;
        } else {
            EXPECT_EQ(result, CInstallJournal::ReadResult::Whole) << length;
            // read is used again for each cut and was swapped after the first reading, so this
            // also shows that Read keeps nothing of earlier contents.
            EXPECT_FALSE(read.swapped) << length;
            EXPECT_EQ(read.files.size(), 2u) << length;
        }
    }
    CInstallJournal::Remove(folder.Fd());
    EXPECT_EQ(CInstallJournal::Read(folder.Fd(), read), CInstallJournal::ReadResult::None);
}

// A complete record is still odd when a path is not made of plain parts below the folder, a backup
// or temporary name lacks the installer's form, a replaced file has no backup or an added one has
// one, or a line is unknown or repeated.
TEST(InstallJournal, RecordsOfOtherNamesThanTheInstallersOwnAreOdd) {
    JournalFolder folder;
    const std::string header = "quolvex-install-journal 1\n";
    const auto hex = [](const std::string& text) {
        std::string out;
        char pair[3];
        // Unsigned, so that a byte above 7F gives two digits and not a sign-extended ffffffXX.
        for (unsigned char c : text) {
            std::snprintf(pair, sizeof pair, "%02x", c);
            out += pair;
        }
        return out;
    };
    // The fields are whether the file existed, its parent (- for the folder itself), then name,
    // backup and temporary name in hex, and two numbers; hex("a") is 61.
    const std::string good = "file 1 - " + hex("a") + " " + hex(".upd-0123456789ab.old") + " " + hex(".upd-0123456789ab") + " 1 2\n";
    const std::string cases[] = {
        "file 1 - " + hex("../a") + " " + hex(".upd-0123456789ab.old") + " " + hex(".upd-0123456789ab") + " 1 2\n",
        "file 1 " + hex("..") + " " + hex("a") + " " + hex(".upd-0123456789ab.old") + " " + hex(".upd-0123456789ab") + " 1 2\n",
        "file 1 " + hex("sub//x") + " " + hex("a") + " " + hex(".upd-0123456789ab.old") + " " + hex(".upd-0123456789ab") + " 1 2\n",
        "file 1 - " + hex("a") + " " + hex("a.old") + " " + hex(".upd-0123456789ab") + " 1 2\n",
        "file 1 - " + hex("a") + " - " + hex(".upd-0123456789ab") + " 1 2\n",
        "file 0 - " + hex("a") + " " + hex(".upd-0123456789ab.old") + " " + hex(".upd-0123456789ab") + " 1 2\n",
        "file 1 - " + hex("a") + " " + hex(".upd-0123456789ab.old") + " " + hex("../../etc/passwd") + " 1 2\n",
        "file 1 - " + hex(".upd-journal") + " " + hex(".upd-0123456789ab.old") + " " + hex(".upd-0123456789ab") + " 1 2\n",
        "folder " + hex("/etc") + "\n",
        "remove everything\n",
        good + "end\nswapped\nswapped\n",
    };
    CInstallJournal::Contents read;
    std::ofstream(folder.Record(), std::ios::binary) << header << good << "end\n";
    // The good line must read as whole first, or the Odd answers below would prove nothing.
    ASSERT_EQ(CInstallJournal::Read(folder.Fd(), read), CInstallJournal::ReadResult::Whole);
    for (const auto& body : cases) {
        // The end line completes each body, so a refusal comes from its content and not from a
        // cut.
        std::ofstream(folder.Record(), std::ios::binary | std::ios::trunc) << header << body << "end\n";
        EXPECT_EQ(CInstallJournal::Read(folder.Fd(), read), CInstallJournal::ReadResult::Odd) << body;
    }
    // Not a regular file of this user's.
    ::unlink(folder.Record().c_str());
    // The link leads to a regular file, so Odd shows that Read judges the link itself.
    ASSERT_EQ(::symlink("/etc/passwd", folder.Record().c_str()), 0);
    EXPECT_EQ(CInstallJournal::Read(folder.Fd(), read), CInstallJournal::ReadResult::Odd);
    CInstallJournal::SetAside(folder.Fd());
    EXPECT_EQ(CInstallJournal::Read(folder.Fd(), read), CInstallJournal::ReadResult::None);
}

// The worker holds CAsFolderOwner on the user's folder while this thread checks that its own
// rights and groups are untouched. inScope tells this thread that the worker has taken the owner's
// rights; otherThreadDone keeps the worker in that scope until the check is made.
TEST(AsFolderOwner, TheCallingThreadAloneWorksWithTheOwnersRightsWhileItLives) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root takes on another user's rights";
    const std::string base = TestSupport::MakeSharedTemporaryFolder("as-owner");
    ASSERT_FALSE(base.empty());
    // A user's folder, and a folder of root's that root's group may write and the user
    // (nobody, not of root's group) may not.
    const std::string users = base + "/users", roots = base + "/roots";
    ASSERT_EQ(::mkdir(users.c_str(), 0755), 0);
    ASSERT_EQ(::chown(users.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::mkdir(roots.c_str(), 0770), 0);
    // The umask cuts the mode given to mkdir: with 022, 0770 becomes 0750 and the group could not
    // write.
    ASSERT_EQ(::chmod(roots.c_str(), 0770), 0);
    ASSERT_EQ(::chown(roots.c_str(), 0, 0), 0);
    const int usersFd = ::open(users.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int rootsFd = ::open(roots.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto make = [](const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno; };
    const auto groups = [] {
        std::vector<gid_t> list(static_cast<std::size_t>(::getgroups(0, nullptr)));
        ::getgroups(static_cast<int>(list.size()), list.data());
        return list;
    };

    const std::vector<gid_t> mainGroups = groups();
    std::promise<void> inScope, otherThreadDone;
    std::thread worker([&] {
        // Root as pkexec and sudo start it: of root's group.
        const std::vector<gid_t> rootsGroups = {0};
        // The raw call changes this thread's groups alone; the C library's setgroups would change
        // those of every thread, and with them what mainGroups is compared with below.
        ASSERT_EQ(::syscall(SYS_setgroups, rootsGroups.size(), rootsGroups.data()), 0);
        {
            const CAsFolderOwner owner(usersFd);
            EXPECT_TRUE(owner.IsReady());
            EXPECT_EQ(make(users + "/made"), 0);
            // Root's group may write here, so EACCES shows that the scope drops the extra group 0
            // as well as the user id.
            EXPECT_EQ(make(roots + "/by-owner"), EACCES);
            inScope.set_value();
            otherThreadDone.get_future().wait();
        }
        EXPECT_EQ(make(roots + "/after"), 0);
        // The groups this thread had before the scope come back, not an empty list.
        EXPECT_EQ(groups(), rootsGroups);
        // A folder of root's: root's rights stay.
        const CAsFolderOwner root(rootsFd);
        EXPECT_TRUE(root.IsReady());
        EXPECT_EQ(make(roots + "/as-root"), 0);
    });
    inScope.get_future().wait();
    // Meanwhile this thread keeps root's rights and groups.
    EXPECT_EQ(make(roots + "/other-thread"), 0);
    EXPECT_EQ(groups(), mainGroups);
    otherThreadDone.set_value();
    worker.join();
    struct stat made {};
    ASSERT_EQ(::lstat((users + "/made").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, 65534u);
    EXPECT_EQ(made.st_gid, 65534u);
    ::close(usersFd);
    ::close(rootsFd);
    std::system(("rm -rf '" + base + "'").c_str());
}
