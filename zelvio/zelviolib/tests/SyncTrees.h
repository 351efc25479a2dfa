#pragma once
// Pairs of random folder trees for comparing the synchroniser with rsync: the same
// seed gives the same trees. Names mix case variants, accents in both normal forms,
// blanks, backslashes, colons, leading dots and a byte that is not UTF-8; trees hold
// empty files and folders, files of more than one copy block, and symbolic links to
// files and folders on either side. A name is a file on both sides or a folder on both
// sides, never a file on one and a folder on the other.
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLibTests {

class SyncTrees {
public:
    // What a name found on both sides may hold.
    enum class Conflicts {
        None,       // the same file (contents and time)
        Any,        // also: other contents and time; other time only; other size only; other
                    // contents with the same size and time (which a size-and-time
                    // comparison cannot see)
        TimeDiffers // like Any, but two versions that differ in size never share a time
    };

    SyncTrees(std::string left, std::string right, unsigned seed, Conflicts conflicts)
        : left_(std::move(left)), right_(std::move(right)), rng_(seed), conflicts_(conflicts) {}

    // Builds both trees below the two (existing) roots.
    void Build() { Grow("", 0, Both); }

private:
    enum Where { LeftOnly = 1, RightOnly = 2, Both = 3 };

    int Pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    std::string Name(std::vector<std::string>& used) {
        static const char* const pool[] = {
            "a.txt",       "A.txt",       "b",           "B",          "report.docx", "Report.docx",
            "\xc3\xa9.txt", "e\xcc\x81.txt", "\xe6\x97\xa5\xe6\x9c\xac", "with space", "back\\slash",
            "colon:name",  ".hidden",     "bad\xff.bin", "z",          "Makefile",    "photo.JPG",
        };
        for (;;) {
            const int n = Pick(static_cast<int>(sizeof pool / sizeof *pool) + 20);
            std::string name = n < static_cast<int>(sizeof pool / sizeof *pool)
                                   ? pool[n]
                                   : "f" + std::to_string(n) + (Pick(2) ? ".dat" : "");
            bool taken = false;
            for (const auto& u : used)
                taken = taken || u == name;
            if (!taken) {
                used.push_back(name);
                return name;
            }
        }
    }

    std::string Contents() {
        const int kind = Pick(40);
        std::size_t size = kind == 0 ? 0 : kind == 1 ? (1u << 20) + static_cast<std::size_t>(Pick(70000))
                                                     : static_cast<std::size_t>(Pick(3000));
        std::string text(size, '\0');
        for (auto& c : text)
            c = static_cast<char>(rng_());
        return text;
    }
    long long Seconds() { return 1500000000LL + Pick(100000000); }
    long Nanos() { return 100L * Pick(10000000); }

    static void WriteFile(const std::string& path, const std::string& contents, long long seconds, long nanos) {
        std::ofstream(path, std::ios::binary) << contents;
        const timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    void PlaceFile(const std::string& rel, Where where) {
        const std::string contents = Contents();
        const long long seconds = Seconds();
        const long nanos = Nanos();
        if (where & LeftOnly)
            WriteFile(left_ + rel, contents, seconds, nanos);
        if (where == RightOnly)
            WriteFile(right_ + rel, contents, seconds, nanos);
        if (where != Both)
            return;
        const int variant = conflicts_ == Conflicts::None ? 0 : Pick(conflicts_ == Conflicts::Any ? 6 : 5);
        switch (variant) {
        case 0:
        case 1: // the same file
            WriteFile(right_ + rel, contents, seconds, nanos);
            break;
        case 2: // another version, older or newer
            WriteFile(right_ + rel, Contents(), seconds + (Pick(2) ? 1 : -1) * (1 + Pick(1000000)), Nanos());
            break;
        case 3: // the same bytes, touched at another moment (100 ns apart at least)
            WriteFile(right_ + rel, contents, seconds, nanos + (nanos >= 100 ? -100 : 100));
            break;
        case 4: { // other bytes of the same size and time: equal to both tools
            std::string other = contents;
            for (auto& c : other)
                c = static_cast<char>(~c);
            WriteFile(right_ + rel, other, seconds, nanos);
            break;
        }
        default: // another version written at the same moment
            WriteFile(right_ + rel, contents + "!", seconds, nanos);
            break;
        }
    }

    void Grow(const std::string& rel, int depth, Where where) {
        std::vector<std::string> used;
        const int entries = 3 + Pick(depth == 0 ? 10 : 6);
        for (int i = 0; i < entries; ++i) {
            const std::string child = rel + "/" + Name(used);
            Where place = where;
            if (where == Both) {
                const int p = Pick(6);
                place = p == 0 ? LeftOnly : p == 1 ? RightOnly : Both;
            }
            const int kind = Pick(10);
            if (kind < 3 && depth < 3) {
                if (place & LeftOnly)
                    ::mkdir((left_ + child).c_str(), 0755);
                if (place & RightOnly)
                    ::mkdir((right_ + child).c_str(), 0755);
                Grow(child, depth + 1, place);
            } else if (kind == 3) {
                // A link on one side: never followed, never copied.
                const std::string& root = Pick(2) ? left_ : right_;
                [[maybe_unused]] const int r = ::symlink(Pick(2) ? "." : "..", (root + child).c_str());
            } else {
                PlaceFile(child, place);
            }
        }
    }

    std::string left_;
    std::string right_;
    std::mt19937 rng_;
    Conflicts conflicts_;
};

} // namespace ZelvioLibTests
