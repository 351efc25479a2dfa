#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale.h>
#include <map>
#include <set>
#include <string>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A fresh folder under the temporary directory, removed with its contents.
class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lasterror-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

Base::String U(const std::string& utf8) { return Base::String::FromUtf8(utf8); }

} // namespace

TEST(LastError, IsPerThread) {
    Platform::SetLastError(ERROR_ACCESS_DENIED);
    DWORD other = 99;
    std::thread([&] { other = Platform::GetLastError(); Platform::SetLastError(7); }).join();
    EXPECT_EQ(other, ERROR_SUCCESS);
    EXPECT_EQ(Platform::GetLastError(), ERROR_ACCESS_DENIED);
}

// Real failing calls give the errno; the codes are what the same failure gives on Windows.
TEST(LastError, RealFailuresMapToTheirWin32Codes) {
    TempFolder dir;
    const std::string file = dir.Path() + "/file";
    const std::string sub = dir.Path() + "/sub";
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(::close(::open((sub + "/x").c_str(), O_CREAT | O_WRONLY, 0644)), 0);

    struct Case {
        const char* what;
        std::string path;
        bool creatingFile;
        int (*call)(const std::string&);
        DWORD expected;
    };
    const Case cases[] = {
        {"missing file", dir.Path() + "/none", false,
         [](const std::string& p) { return ::open(p.c_str(), O_RDONLY); }, ERROR_FILE_NOT_FOUND},
        {"missing parent", dir.Path() + "/none/x", false,
         [](const std::string& p) { return ::open(p.c_str(), O_RDONLY); }, ERROR_PATH_NOT_FOUND},
        {"new file exists", file, true,
         [](const std::string& p) { return ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644); }, ERROR_FILE_EXISTS},
        {"folder exists", sub, false, [](const std::string& p) { return ::mkdir(p.c_str(), 0755); },
         ERROR_ALREADY_EXISTS},
        {"folder not empty", sub, false, [](const std::string& p) { return ::rmdir(p.c_str()); },
         ERROR_DIR_NOT_EMPTY},
        {"file as folder", file + "/x", false, [](const std::string& p) { return ::open(p.c_str(), O_RDONLY); },
         ERROR_PATH_NOT_FOUND},
        {"disk full", "/dev/full", false,
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY);
             const int r = static_cast<int>(::write(fd, "x", 1));
             const int saved = errno;
             ::close(fd);
             errno = saved;
             return r;
         },
         ERROR_DISK_FULL},
        {"bad descriptor", "", false, [](const std::string&) { return ::close(-1); }, ERROR_INVALID_HANDLE},
        {"name too long", dir.Path() + "/" + std::string(300, 'n'), false,
         [](const std::string& p) { return ::open(p.c_str(), O_RDONLY); }, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        errno = 0;
        ASSERT_EQ(c.call(c.path), -1) << c.what;
        EXPECT_EQ(Platform::SetLastErrorFromErrno(errno, U(c.path), c.creatingFile), c.expected) << c.what;
        EXPECT_EQ(Platform::GetLastError(), c.expected) << c.what;
    }
}

TEST(LastError, TableWithoutPath) {
    const struct {
        int errnoValue;
        DWORD code;
    } cases[] = {
        {0, ERROR_SUCCESS},       {ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED}, {EEXIST, ERROR_ALREADY_EXISTS}, {ENOSPC, ERROR_DISK_FULL},
        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {EXDEV, ERROR_NOT_SAME_DEVICE}, {EINVAL, ERROR_INVALID_PARAMETER},
        {EBADF, ERROR_INVALID_HANDLE}, {ECONNREFUSED, WSAECONNREFUSED}, {ECONNRESET, WSAECONNRESET},
        {EHWPOISON, ERROR_GEN_FAILURE}, {Platform::kErrnoTrashRefused, ERROR_TRASH_REFUSED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::Win32ErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
    // A relative name has no folder part to look for.
    EXPECT_EQ(Platform::Win32ErrorFromErrno(ENOENT, u"name"), ERROR_FILE_NOT_FOUND);
}

// A call on a file of a volume whose driver went away (a FUSE volume whose process
// ended: a USB disk pulled out) fails with ENOTCONN, or with ECONNABORTED where the
// driver went while the call waited for it: either tells that the device is gone, never
// a socket's error; a socket call keeps it.
TEST(LastError, AFileCallOnAVolumeWhoseDriverWentTellsTheDeviceIsGone) {
    const struct {
        int errnoValue;
        DWORD socketCode;
    } cases[] = {{ENOTCONN, WSAENOTCONN}, {ECONNABORTED, WSAECONNABORTED}};
    for (const auto& c : cases) {
        EXPECT_EQ(Platform::Win32ErrorFromErrno(c.errnoValue, u"/media/stick/file"), ERROR_DEVICE_NOT_CONNECTED)
            << c.errnoValue;
        EXPECT_EQ(Platform::Win32ErrorFromErrno(c.errnoValue, Base::String()), ERROR_DEVICE_NOT_CONNECTED)
            << c.errnoValue;
        EXPECT_EQ(Platform::Win32ErrorFromErrno(c.errnoValue), c.socketCode) << c.errnoValue;
    }
}

TEST(LastError, EveryMappedCodeHasAText) {
    for (int e = 0; e < 200; ++e) {
        const DWORD code = Platform::Win32ErrorFromErrno(e);
        EXPECT_FALSE(Platform::GetWin32ErrorText(code).IsNullOrEmpty()) << e;
    }
    EXPECT_EQ(Platform::DescribeErrno(Platform::kErrnoTrashRefused).ToUtf8().rfind("The Trash cannot take it: ", 0), 0u);
    EXPECT_TRUE(Platform::GetWin32ErrorText(0xDEADu).IsNull());
}

// Each code reads as Linux says it: the C library's English message of an errno that
// gives the code (the path-aware ENOENT and EEXIST among them).
TEST(LastError, EachTextIsWhatTheCLibrarySaysOfItsErrno) {
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    ASSERT_NE(c, static_cast<locale_t>(0));
    std::map<DWORD, std::set<std::string>> said;
    for (int e = 1; e < 200; ++e)
        said[Platform::Win32ErrorFromErrno(e)].insert(::strerror_l(e, c));
    said[ERROR_PATH_NOT_FOUND].insert(::strerror_l(ENOENT, c));
    said[ERROR_FILE_EXISTS].insert(::strerror_l(EEXIST, c));
    ::freelocale(c);
    said.erase(ERROR_GEN_FAILURE); // the code of an errno the table does not know
    for (const auto& [code, texts] : said) {
        const std::string text = Platform::GetWin32ErrorText(code).ToUtf8();
        EXPECT_TRUE(texts.count(text) == 1) << code << ": " << text;
    }
    EXPECT_EQ(Platform::GetWin32ErrorText(ERROR_ACCESS_DENIED).ToUtf8(), "Permission denied");
}
