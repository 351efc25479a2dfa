#include "InjectedCalls.h"
#include "InjectedFolderReads.h"
#include "LocalFixture.h"

#include "zelviolib/local/CFolderListing.h"
#include "zelviolib/model/CFileTime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

using LocalFileSystem = LocalFixture;

TEST_F(LocalFileSystem, DispositionsMeanWhatWindowsMeans) {
    struct Case {
        const char* name;
        bool exists;
        DWORD access;
        DWORD disposition;
        bool opens;
        DWORD error;        // when it fails
        std::string after;  // content afterwards ("-" for no file)
    };
    const Case cases[] = {
        {"create-new on missing", false, GENERIC_WRITE, CREATE_NEW, true, 0, ""},
        {"create-new on existing", true, GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
        {"create-always on existing", true, GENERIC_WRITE, CREATE_ALWAYS, true, 0, ""},
        {"open-existing on missing", false, GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
        {"open-existing on existing", true, GENERIC_READ, OPEN_EXISTING, true, 0, "old"},
        {"open-always on missing", false, GENERIC_WRITE, OPEN_ALWAYS, true, 0, ""},
        {"open-always on existing", true, GENERIC_WRITE, OPEN_ALWAYS, true, 0, "old"},
        {"truncate-existing", true, GENERIC_WRITE, TRUNCATE_EXISTING, true, 0, ""},
        {"truncate-existing without write", true, GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, "old"},
        {"truncate-existing on missing", false, GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "-"},
        {"unknown disposition", true, GENERIC_READ, 9, false, ERROR_INVALID_PARAMETER, "old"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = temp.Bytes("case" + std::to_string(i++));
        if (c.exists)
            Write(path, "old");
        const HANDLE h = fs->CreateFile_(Base::String::FromUtf8(path), c.access, 0, c.disposition, 0);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.name;
        if (h != INVALID_HANDLE_VALUE)
            EXPECT_TRUE(fs->CloseFile(h)) << c.name;
        else
            EXPECT_EQ(fs->GetLastError(), c.error) << c.name;
        EXPECT_EQ(Exists(path) ? Read(path) : "-", c.after) << c.name;
    }
    EXPECT_EQ(fs->GetOpenHandleCount(), 0);
}

TEST_F(LocalFileSystem, MissingFolderIsPathNotFound) {
    EXPECT_EQ(fs->CreateFile_(temp.Text("no/such"), GENERIC_WRITE, 0, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(fs->GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(LocalFileSystem, WriteSeekReadThroughHandles) {
    const HANDLE h = fs->CreateFile_(temp.Text("data"), GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(fs->WriteFile_(h, "hello world", 11, &written));
    EXPECT_EQ(written, 11u);
    LARGE_INTEGER distance {};
    distance.QuadPart = -5;
    LARGE_INTEGER position {};
    ASSERT_TRUE(fs->SetFilePointerEx_(h, distance, &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 6);
    char buffer[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(fs->ReadFile_(h, buffer, sizeof buffer, &read));
    EXPECT_EQ(std::string(buffer, read), "world");
    ASSERT_TRUE(fs->ReadFile_(h, buffer, sizeof buffer, &read));
    EXPECT_EQ(read, 0u) << "the end of the file reads as success with nothing";
    distance.QuadPart = -1;
    EXPECT_FALSE(fs->SetFilePointerEx_(h, distance, nullptr, FILE_BEGIN));
    EXPECT_FALSE(fs->SetFilePointerEx_(h, distance, nullptr, 7));
    EXPECT_EQ(fs->GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(fs->CloseFile(h));
    EXPECT_EQ(Read(temp.Bytes("data")), "hello world");
}

// An existing file is opened without blocking (a FIFO swapped in after the look must not
// hang the open) and then made blocking, as every other open file is: the descriptor's
// flags, read back through /proc/self/fdinfo, show no O_NONBLOCK, and the access asked.
TEST_F(LocalFileSystem, AnOpenedFileIsLeftBlockingWithTheAccessAsked) {
    Write(temp.Bytes("existing"), "data");
    // The descriptor open on the file, found by the file's identity (whatever links lead
    // to the temporary folder).
    const auto flagsOfOpen = [&](const std::string& path) {
        struct stat file {};
        if (::stat(path.c_str(), &file) != 0)
            return -1;
        for (int fd = 0; fd < 1024; ++fd) {
            struct stat open {};
            if (::fstat(fd, &open) != 0 || open.st_dev != file.st_dev || open.st_ino != file.st_ino)
                continue;
            std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
            std::string key;
            while (info >> key)
                if (key == "flags:") {
                    std::string octal;
                    info >> octal;
                    return std::stoi(octal, nullptr, 8);
                }
        }
        return -1;
    };
    for (const DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE), DWORD(GENERIC_READ | GENERIC_WRITE)}) {
        const HANDLE h = fs->CreateFile_(temp.Text("existing"), access, 0, OPEN_EXISTING, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << access;
        const int flags = flagsOfOpen(temp.Bytes("existing"));
        ASSERT_GE(flags, 0) << access;
        EXPECT_EQ(flags & O_NONBLOCK, 0) << access;
        const int wanted = access == GENERIC_READ ? O_RDONLY : access == GENERIC_WRITE ? O_WRONLY : O_RDWR;
        EXPECT_EQ(flags & O_ACCMODE, wanted) << access;
        EXPECT_TRUE(fs->CloseFile(h));
    }
}

TEST_F(LocalFileSystem, HandlesAreIdsOfThisFileSystemOnly) {
    Write(temp.Bytes("f"), "abc");
    const HANDLE h = fs->CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buffer[4];
    DWORD count = 99;
    // A raw descriptor number, a made-up id and the handle after its close are all refused.
    const int fd = ::open(temp.Bytes("f").c_str(), O_RDONLY);
    for (const HANDLE bogus : {static_cast<HANDLE>(fd), h + 1000, 0u, INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(fs->ReadFile_(bogus, buffer, sizeof buffer, &count));
        EXPECT_EQ(fs->GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(count, 0u);
    }
    ::close(fd);
    EXPECT_FALSE(fs->WriteFile_(h, "x", 1, &count)) << "opened for reading only";
    EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs->CloseFile(h));
    EXPECT_FALSE(fs->CloseFile(h));
    EXPECT_EQ(fs->GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(fs->ReadFile_(h, buffer, sizeof buffer, &count));
    // Another file system does not know this one's handles.
    const HANDLE other = fs->CreateFile_(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    CLocalFileSystem second;
    EXPECT_FALSE(second.ReadFile_(other, buffer, sizeof buffer, &count));
    EXPECT_TRUE(fs->CloseFile(other));
}

TEST_F(LocalFileSystem, TimesRoundTripTo100Nanoseconds) {
    Write(temp.Bytes("t"), "x");
    // 2021-03-04 05:06:07.1234567 UTC and 1960-01-01 00:00:00.0000001 UTC.
    const FILETIME lastWrite = CFileTime::FromUnix(1614834367, 123456700);
    const FILETIME lastAccess = CFileTime::FromUnix(-315619200, 100);
    const HANDLE h = fs->CreateFile_(temp.Text("t"), GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME creation = CFileTime::FromUnix(1, 0);
    ASSERT_TRUE(fs->SetFileTime_(h, &creation, &lastAccess, &lastWrite));
    ASSERT_TRUE(fs->CloseFile(h));
    auto info = fs->GetFileInfo(temp.Text("t"));
    ASSERT_TRUE(info);
    EXPECT_EQ(CFileTime::ToTicks(info->get_LastWriteTime()), CFileTime::ToTicks(lastWrite));
    EXPECT_EQ(CFileTime::ToTicks(info->get_LastAccessTime()), CFileTime::ToTicks(lastAccess));
    EXPECT_NE(CFileTime::ToTicks(info->get_CreationTime()), CFileTime::ToTicks(creation))
        << "creation times cannot be set";
    // Python reads the same instants in nanoseconds since 1970.
    EXPECT_EQ(Run("python3 -c 'import os,sys; s=os.stat(sys.argv[1]); print(s.st_mtime_ns, s.st_atime_ns)' " +
                  temp.Bytes("t")),
              "1614834367123456700 -315619199999999900\n");
    // FILETIME as Windows counts it: 100 ns ticks since 1601.
    EXPECT_EQ(CFileTime::ToTicks(lastWrite), 132593079671234567ULL);
}

TEST_F(LocalFileSystem, UnchangedTimesStayWhenNull) {
    Write(temp.Bytes("t"), "x");
    const FILETIME early = CFileTime::FromUnix(1000000000, 0);
    const HANDLE h = fs->CreateFile_(temp.Text("t"), GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_TRUE(fs->SetFileTime_(h, nullptr, &early, &early));
    const FILETIME later = CFileTime::FromUnix(1500000000, 500);
    ASSERT_TRUE(fs->SetFileTime_(h, nullptr, nullptr, &later));
    ASSERT_TRUE(fs->CloseFile(h));
    auto info = fs->GetFileInfo(temp.Text("t"));
    EXPECT_EQ(CFileTime::ToTicks(info->get_LastAccessTime()), CFileTime::ToTicks(early));
    EXPECT_EQ(CFileTime::ToTicks(info->get_LastWriteTime()), CFileTime::ToTicks(later));
}

TEST_F(LocalFileSystem, NamesRoundTripExactly) {
    const std::string names[] = {"back\\slash", "co:lon", "bad\xff\xfe bytes", "half\xc3", "\xc3\xbcnicode \xe2\x9c\x93",
                                 " spaces ", ".hidden"};
    for (const std::string& name : names) {
        // Made through the file system with the name's text, seen on disk as the same bytes.
        const Base::String text = Base::String::FromUtf8(name);
        const HANDLE h = fs->CreateFile_(temp.Text(name), GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        ASSERT_TRUE(fs->CloseFile(h));
        EXPECT_TRUE(Exists(temp.Bytes(name))) << name;
        auto info = Find(fs->GetFiles(temp.Text()), text);
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->get_Name().ToUtf8(), name);
        EXPECT_EQ(fs->GetFileAttributes_(temp.Text(name)) & FILE_ATTRIBUTE_HIDDEN,
                  name[0] == '.' ? FILE_ATTRIBUTE_HIDDEN : 0u)
            << name;
    }
    // The on-disk names, as Python lists them in bytes, are exactly these.
    const std::string listed = Run("python3 -c 'import os,sys; print(sorted(os.listdir(os.fsencode(sys.argv[1]))))' " +
                                   temp.Path());
    EXPECT_NE(listed.find("b'bad\\xff\\xfe bytes'"), std::string::npos) << listed;
    EXPECT_NE(listed.find("b'back\\\\slash'"), std::string::npos) << listed;
    EXPECT_EQ(fs->GetFiles(temp.Text())->get_Count(), static_cast<int>(std::size(names)));
}

TEST_F(LocalFileSystem, FileInfoKeepsTheCallersSpelling) {
    Write(temp.Bytes("report.txt"), "12345");
    ASSERT_EQ(::symlink(temp.Path().c_str(), temp.Bytes("alias").c_str()), 0);
    // Reached through another spelling of its folder, the entry carries the name as given.
    auto info = fs->GetFileInfo(temp.Text("alias/report.txt"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get_Name(), u"report.txt");
    EXPECT_EQ(info->get_Size(), 5u);
    EXPECT_EQ(info->get_Attributes() & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY), FILE_ATTRIBUTE_ARCHIVE);
    // A name that has no bytes of its own (a lone surrogate) is stored as U+FFFD and
    // still reported as the caller wrote it.
    const char16_t lone[] = {u'x', 0xD800, 0};
    const Base::String spelled = Base::String::Concat(temp.Text(), Base::String::Concat(u"/", lone));
    const HANDLE h = fs->CreateFile_(spelled, GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    fs->CloseFile(h);
    EXPECT_TRUE(Exists(temp.Bytes("x\xef\xbf\xbd")));
    info = fs->GetFileInfo(spelled);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get_Name(), Base::String(lone));
    // A folder's own entry; a path ending in '/' names no entry.
    info = fs->GetFileInfo(temp.Text());
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->get_Attributes() & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(info->get_Size(), 0u);
    EXPECT_TRUE(fs->GetFileInfo(u"/").IsNull());
    EXPECT_TRUE(fs->GetFileInfo(temp.Text("missing")).IsNull());
    EXPECT_EQ(fs->GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(LocalFileSystem, ListingsSplitFilesAndFolders) {
    Write(temp.Bytes("file"), "");
    ::mkdir(temp.Bytes("folder").c_str(), 0700);
    EXPECT_EQ(Names(fs->GetFiles(temp.Text())), std::vector<std::u16string>{u"file"});
    EXPECT_EQ(Names(fs->GetSubFolders(temp.Text())), std::vector<std::u16string>{u"folder"});
    auto empty = fs->GetFiles(temp.Text("folder"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_Count(), 0);
    EXPECT_TRUE(fs->GetFiles(temp.Text("file")).IsNull()) << "a file is not a folder";
    EXPECT_EQ(fs->GetLastError(), ERROR_DIRECTORY);
    EXPECT_TRUE(fs->GetSubFolders(temp.Text("none")).IsNull());
    EXPECT_EQ(fs->GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A link is listed as what it is: its own size (the length of the path it holds, as
// lstat gives it) and the reparse point attribute, never its target's.
TEST_F(LocalFileSystem, ALinkIsListedWithItsOwnSize) {
    const std::string target = "usr/lib/far-away";
    ASSERT_EQ(::symlink(target.c_str(), temp.Bytes("lib").c_str()), 0);
    auto files = fs->GetFiles(temp.Text());
    ASSERT_TRUE(files);
    ASSERT_EQ(files->get_Count(), 1);
    struct stat status {};
    ASSERT_EQ(::lstat(temp.Bytes("lib").c_str(), &status), 0);
    EXPECT_EQ(files->get_Item(0)->get_Size(), static_cast<ULONGLONG>(status.st_size));
    EXPECT_EQ(files->get_Item(0)->get_Size(), target.size());
    EXPECT_NE(files->get_Item(0)->get_Attributes() & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

// What a peer may never open is not listed to it either: the root's listing for a peer
// holds none of /proc, /sys, /dev and /run, whether or not a system mount lies there.
TEST_F(LocalFileSystem, APeersRootListingLeavesOutTheSystemInterfaces) {
    const Base::SmartPtr<CLocalFileSystem> serving = Base::MakeSmart<CLocalFileSystem>();
    serving->set_HidesSystemInterfaces(true);
    const std::vector<std::u16string> names = Names(serving->GetSubFolders(u"/"));
    for (const char16_t* hidden : {u"proc", u"sys", u"dev", u"run"})
        EXPECT_EQ(std::count(names.begin(), names.end(), hidden), 0) << Base::String(hidden).ToUtf8();
    EXPECT_EQ(std::count(names.begin(), names.end(), u"usr"), 1);
}

// A listing counted before it is made (as the peer bounds its answer) counts and lists
// the folder it opened, though its path names another folder by then. A folder of long
// names, whose names the count does not keep, is read again through the same descriptor.
TEST_F(LocalFileSystem, AListingCountsAndListsTheFolderItOpened) {
    constexpr int kFiles = 400;
    for (const std::size_t nameLength : {8u, 200u}) {  // 3.2 kB of names, and 80 kB
        const std::string tag = std::to_string(nameLength);
        const std::string opened = temp.Bytes("opened" + tag);
        const std::string other = temp.Bytes("other" + tag);
        ASSERT_EQ(::mkdir(opened.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
        std::set<std::u16string> expected;
        for (int i = 0; i < kFiles; ++i) {
            std::string name = std::to_string(i);
            name.insert(0, nameLength - name.size(), 'n');
            Write(opened + "/" + name, "");
            expected.insert(Base::String::FromUtf8(name).View().data());
        }
        Write(other + "/stranger", "");

        const Base::SmartPtr<CFolderListing> listing = fs->OpenListing(Base::String::FromUtf8(opened), false);
        ASSERT_TRUE(listing) << nameLength;
        ASSERT_EQ(::rename(opened.c_str(), (opened + ".moved").c_str()), 0);
        ASSERT_EQ(::rename(other.c_str(), opened.c_str()), 0);
        std::uint64_t entries = 0;
        std::uint64_t nameBytes = 0;
        listing->Count(entries, nameBytes);
        EXPECT_EQ(entries, static_cast<std::uint64_t>(kFiles)) << nameLength;
        EXPECT_EQ(nameBytes, kFiles * nameLength) << nameLength;
        const std::vector<std::u16string> names = Names(fs->List(*listing));
        EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()), expected) << nameLength;
        EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles)) << nameLength;
    }
}

// A folder that gains entries between the count and the listing is listed as it was
// counted: every counted entry, no more entries and no more bytes of names, never an
// error; whether the count kept its names or the folder is read again.
TEST_F(LocalFileSystem, AListingGivesNoMoreThanItCounted) {
    constexpr int kFiles = 400;
    for (const std::size_t nameLength : {8u, 200u}) {  // names kept by the count, and read again
        const std::string tag = std::to_string(nameLength);
        const std::string folder = temp.Bytes("grows" + tag);
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        for (int i = 0; i < kFiles; ++i) {
            std::string name = std::to_string(i);
            name.insert(0, nameLength - name.size(), 'n');
            Write(folder + "/" + name, "");
        }
        const Base::SmartPtr<CFolderListing> listing = fs->OpenListing(Base::String::FromUtf8(folder), false);
        ASSERT_TRUE(listing);
        std::uint64_t entries = 0;
        std::uint64_t nameBytes = 0;
        ASSERT_EQ(listing->Count(entries, nameBytes), 0);
        for (int i = 0; i < 100; ++i)
            Write(folder + "/" + std::string(nameLength + 20, 'g') + std::to_string(i), "");

        const auto list = fs->List(*listing);
        ASSERT_TRUE(list) << nameLength;
        std::uint64_t listedBytes = 0;
        for (const auto& info : *list)
            listedBytes += info->get_Name().ToUtf8().size();
        EXPECT_LE(static_cast<std::uint64_t>(list->get_Count()), entries) << nameLength;
        EXPECT_EQ(list->get_Count(), kFiles) << nameLength;
        EXPECT_LE(listedBytes, nameBytes) << nameLength;
        EXPECT_EQ(fs->GetLastError(), 0u);
    }
}

// While a folder of long names (more than the count keeps) is counted and listed, files
// are saved the usual way (a new file renamed over the name: a new inode) or renamed to
// longer names: every name that stood in the folder all along is listed, once, whichever
// read of the folder the changes come before, and the listing stays within its count.
TEST_F(LocalFileSystem, AListingGivesEveryEntryThatStoodInTheFolderThroughout) {
    enum class Change { SavedByRename, RenamedLonger };
    struct Case {
        const char* when;
        InjectedFolderReads::Read before;
    };
    const Case cases[] = {
        {"during the count", {0, 1}},
        {"between the count and the listing", {1, 0}},
        {"during the listing", {1, 1}},
    };
    constexpr int kFiles = 400;  // 80 kB of names
    const auto nameOf = [](int i) { return std::string(200 - std::to_string(i).size(), 'n') + std::to_string(i); };
    for (const Change change : {Change::SavedByRename, Change::RenamedLonger}) {
        for (const Case& c : cases) {
            const std::string trace = std::string(change == Change::SavedByRename ? "saved " : "renamed ") + c.when;
            SCOPED_TRACE(trace);
            const std::string folder = temp.Bytes(trace);
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            std::set<std::u16string> stood;
            for (int i = 0; i < kFiles; ++i) {
                Write(folder + "/" + nameOf(i), "old");
                if (change == Change::SavedByRename || i % 10 != 5)
                    stood.insert(Base::String::FromUtf8(nameOf(i)).View().data());
            }
            // The new files are all written before any is renamed over an old one, so that
            // none takes the inode number an old one gave back.
            const auto changeFolder = [&] {
                const bool saving = change == Change::SavedByRename;
                for (int i = 5; i < kFiles && saving; i += 10)
                    Write(folder + "/saving" + std::to_string(i), "new");
                for (int i = 5; i < kFiles; i += 10) {
                    const std::string path = folder + "/" + nameOf(i);
                    const std::string from = saving ? folder + "/saving" + std::to_string(i) : path;
                    ASSERT_EQ(::rename(from.c_str(), (saving ? path : path + "-renamed").c_str()), 0);
                }
            };
            int changes = 0;
            const InjectedFolderReads reads(folder, [&](const InjectedFolderReads::Read& read) {
                if (read.rewinds == c.before.rewinds && read.sinceStart == c.before.sinceStart && changes++ == 0)
                    changeFolder();
                return 0;
            });
            const Base::SmartPtr<CFolderListing> listing = fs->OpenListing(Base::String::FromUtf8(folder), false);
            ASSERT_TRUE(listing);
            std::uint64_t entries = 0;
            std::uint64_t nameBytes = 0;
            ASSERT_EQ(listing->Count(entries, nameBytes), 0);
            const auto list = fs->List(*listing);
            ASSERT_TRUE(list);
            EXPECT_EQ(changes, 1);

            const std::vector<std::u16string> names = Names(list);
            const std::set<std::u16string> listed(names.begin(), names.end());
            EXPECT_EQ(listed.size(), names.size()) << "a name listed twice";
            std::vector<std::u16string> leftOut;
            std::set_difference(stood.begin(), stood.end(), listed.begin(), listed.end(), std::back_inserter(leftOut));
            EXPECT_EQ(leftOut.size(), 0u) << "left out, of " << stood.size() << ", such as "
                                          << (leftOut.empty() ? "" : Base::String(leftOut[0].c_str()).ToUtf8());
            std::uint64_t listedBytes = 0;
            for (const auto& info : *list)
                listedBytes += info->get_Name().ToUtf8().size();
            EXPECT_LE(static_cast<std::uint64_t>(names.size()), entries);
            EXPECT_LE(listedBytes, nameBytes);
        }
    }
}

// Where nothing is hidden, calls on one entry reach it by its whole path rather than
// through an opened folder; the file system that hides the system's folders always
// opens the folder. Both give the same answers and errors, for every kind of path: a
// missing entry or folder, a file on the way, a trailing '/', links on the way and last.
TEST_F(LocalFileSystem, CallsAnswerAlikeWhetherOrNotTheFolderIsOpened) {
    ASSERT_EQ(::mkdir(temp.Bytes("dir").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(temp.Bytes("dir/sub").c_str(), 0755), 0);
    Write(temp.Bytes("dir/file"), "12345");
    Write(temp.Bytes("file"), "");
    ASSERT_EQ(::symlink(temp.Bytes("dir").c_str(), temp.Bytes("link").c_str()), 0);
    ASSERT_EQ(::symlink(temp.Bytes("gone").c_str(), temp.Bytes("dangling").c_str()), 0);
    const Base::SmartPtr<CLocalFileSystem> opening = Base::MakeSmart<CLocalFileSystem>();
    opening->set_HidesSystemInterfaces(true);

    const auto outcome = [](CLocalFileSystem& f, const std::string& path) {
        const Base::String text = Base::String::FromUtf8(path);
        std::ostringstream out;
        const Base::SmartPtr<CFileInfo> info = f.GetFileInfo(text);
        out << "info " << (info ? std::to_string(info->get_Size()) : "-") << " " << f.GetLastError();
        out << " | attributes " << f.GetFileAttributes_(text) << " " << f.GetLastError();
        out << " | folder " << f.FolderExists(text) << " " << f.GetLastError();
        const HANDLE handle = f.CreateFile_(text, GENERIC_READ, 0, OPEN_EXISTING, 0);
        out << " | open " << (handle != INVALID_HANDLE_VALUE) << " " << f.GetLastError();
        if (handle != INVALID_HANDLE_VALUE)
            f.CloseFile(handle);
        const HANDLE made = f.CreateFile_(Base::String::FromUtf8(path + "-new"), GENERIC_WRITE, 0, CREATE_NEW, 0);
        out << " | create " << (made != INVALID_HANDLE_VALUE) << " " << f.GetLastError();
        if (made != INVALID_HANDLE_VALUE) {
            f.CloseFile(made);
            ::unlink((path + "-new").c_str());
        }
        const Base::SmartPtr<IFileSystem::FileInfoList> files = f.GetFiles(text);
        out << " | files " << (files ? files->get_Count() : -1) << " " << f.GetLastError();
        const Base::SmartPtr<IFileSystem::FileInfoList> folders = f.GetSubFolders(text);
        out << " | folders " << (folders ? folders->get_Count() : -1) << " " << f.GetLastError();
        const BOOL renamed = f.RenameFile(text, Base::String::FromUtf8(path + "-renamed"));
        out << " | rename " << renamed << " " << f.GetLastError();
        if (renamed)
            ::rename((path + "-renamed").c_str(), path.c_str());
        return out.str();
    };
    for (const char* name : {"dir/file", "dir/missing", "missing/file", "file/x", "dir/", "dir/sub", "dir",
                             "link/file", "link", "link/", "dangling/x", "dangling", "dangling/", "file/",
                             "dir/sub/"}) {
        const std::string path = temp.Bytes(name);
        EXPECT_EQ(outcome(*fs, path), outcome(*opening, path)) << name;
    }
    EXPECT_EQ(fs->RenameFile(temp.Text("dir/file"), temp.Text("missing/file")), FALSE);
    EXPECT_EQ(fs->GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Read(temp.Bytes("dir/file")), "12345");
}

// Several threads use one file system at once (a pipelined sync's copies): a call that
// failed is told its own error on its thread, also when a call of another thread went
// through between the failure and the look at its error.
TEST_F(LocalFileSystem, AFailedCallsErrorIsItsThreadsWhateverOtherThreadsDo) {
    const std::string failing = temp.Bytes("full.bin");
    const InjectedCalls::WriteGuard full([&](int fd) { return InjectedCalls::PathOf(fd) == failing ? ENOSPC : 0; });
    const HANDLE handle = fs->CreateFile_(Base::String::FromUtf8(failing), GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    std::atomic<int> step {0};
    DWORD told = 0;
    std::thread writer([&] {
        DWORD written = 0;
        const BOOL wrote = fs->WriteFile_(handle, "data", 4, &written);
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        told = wrote ? 0 : fs->GetLastError();
    });
    while (step != 1)
        std::this_thread::yield();
    EXPECT_TRUE(fs->FolderExists(temp.Text()));
    step = 2;
    writer.join();
    EXPECT_EQ(told, static_cast<DWORD>(ERROR_DISK_FULL));
    fs->CloseFile(handle);
}

TEST_F(LocalFileSystem, CreateFolderMakesEveryLevelAndRefusesAnExistingOne) {
    EXPECT_TRUE(fs->CreateFolder(temp.Text("a/b/c")));
    EXPECT_EQ(fs->GetLastError(), 0u);
    EXPECT_TRUE(fs->FolderExists(temp.Text("a/b/c")));
    EXPECT_FALSE(fs->CreateFolder(temp.Text("a/b")));
    EXPECT_EQ(fs->GetLastError(), ERROR_ALREADY_EXISTS);
    Write(temp.Bytes("file"), "");
    EXPECT_FALSE(fs->CreateFolder(temp.Text("file/sub")));
    EXPECT_FALSE(fs->FolderExists(temp.Text("file")));
    EXPECT_TRUE(fs->FileExists(temp.Text("file")));
    EXPECT_FALSE(fs->FileExists(temp.Text("a")));
    EXPECT_FALSE(fs->FileExists(temp.Text("nothing")));
}

TEST_F(LocalFileSystem, ModeTravelsInTheAttributes) {
    Write(temp.Bytes("tool"), "#!/bin/sh\n");
    ::chmod(temp.Bytes("tool").c_str(), 04751);
    const DWORD attributes = fs->GetFileAttributes_(temp.Text("tool"));
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE), FILE_ATTRIBUTE_ARCHIVE);
    // A copy created with the source's attributes gets its permissions, never set-user-id.
    const HANDLE h = fs->CreateFile_(temp.Text("copy"), GENERIC_WRITE, 0, CREATE_ALWAYS,
                                     FILE_FLAG_SEQUENTIAL_SCAN | attributes);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(fs->WriteFile_(h, "#!", 2, &written));
    ASSERT_TRUE(fs->CloseFile(h));
    EXPECT_EQ(Mode(temp.Bytes("copy")), 0751u);
    // A read-only source (no owner write bit) makes a read-only copy that was still written.
    ::chmod(temp.Bytes("tool").c_str(), 0444);
    const DWORD readOnly = fs->GetFileAttributes_(temp.Text("tool"));
    EXPECT_TRUE(readOnly & FILE_ATTRIBUTE_READONLY);
    const HANDLE h2 = fs->CreateFile_(temp.Text("copy2"), GENERIC_WRITE, 0, CREATE_NEW, readOnly);
    ASSERT_NE(h2, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(fs->WriteFile_(h2, "ok", 2, &written));
    ASSERT_TRUE(fs->CloseFile(h2));
    EXPECT_EQ(Mode(temp.Bytes("copy2")), 0444u);
    EXPECT_EQ(Read(temp.Bytes("copy2")), "ok");
    // Without a carried mode a new file gets the usual rw under the umask.
    const mode_t mask = ::umask(022);
    const HANDLE h3 = fs->CreateFile_(temp.Text("plain"), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    ::umask(mask);
    ASSERT_TRUE(fs->CloseFile(h3));
    EXPECT_EQ(Mode(temp.Bytes("plain")), 0644u);
}

TEST_F(LocalFileSystem, SetFileAttributesTogglesReadOnlyAndRestoresModes) {
    Write(temp.Bytes("f"), "");
    ::chmod(temp.Bytes("f").c_str(), 0664);
    DWORD attributes = fs->GetFileAttributes_(temp.Text("f"));
    ASSERT_TRUE(fs->SetFileAttributes_(temp.Text("f"), attributes | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Mode(temp.Bytes("f")), 0444u);
    attributes = fs->GetFileAttributes_(temp.Text("f"));
    ASSERT_TRUE(fs->SetFileAttributes_(temp.Text("f"), attributes & ~FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Mode(temp.Bytes("f")), 0644u) << "only the owner gets write back";
    ASSERT_TRUE(fs->SetFileAttributes_(temp.Text("f"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(Mode(temp.Bytes("f")), 0644u);
    EXPECT_FALSE(fs->SetFileAttributes_(temp.Text("none"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(fs->GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(LocalFileSystem, FoldersOpenOnlyWithBackupSemantics) {
    ::mkdir(temp.Bytes("d").c_str(), 0700);
    EXPECT_EQ(fs->CreateFile_(temp.Text("d"), GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(fs->GetLastError(), ERROR_ACCESS_DENIED);
    const HANDLE h = fs->CreateFile_(temp.Text("d"), GENERIC_WRITE, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const FILETIME time = CFileTime::FromUnix(1234567890, 100);
    EXPECT_TRUE(fs->SetFileTime_(h, nullptr, nullptr, &time));
    EXPECT_TRUE(fs->CloseFile(h));
    EXPECT_EQ(CFileTime::ToTicks(fs->GetFileInfo(temp.Text("d"))->get_LastWriteTime()), CFileTime::ToTicks(time));
}

TEST_F(LocalFileSystem, PathsMustBeAbsoluteAndPlain) {
    Write(temp.Bytes("f"), "");
    const Base::String bad[] = {u"relative/path", u"", temp.Text("sub/../f"), temp.Text("./f")};
    for (const Base::String& path : bad) {
        EXPECT_EQ(fs->GetFileAttributes_(path), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(fs->GetLastError(), ERROR_INVALID_NAME);
        EXPECT_EQ(fs->CreateFile_(path, GENERIC_READ, 0, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(fs->DeleteFile_(nullptr));
    EXPECT_EQ(fs->GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(fs->DeleteFolder(nullptr));
    EXPECT_TRUE(fs->GetFiles(nullptr).IsNull());
    try {
        fs->GetFileInfo(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (Base::ArgumentNullException* e) {
        EXPECT_EQ(e->Message, u"Argument FileFullPath is NULL");
        delete e;
    }
}

} // namespace
} // namespace ZelvioLibTests
