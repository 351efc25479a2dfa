// The remote file system against the local one: the same operations over a channel
// give what the local file system gives, failures and their codes included.
#include "InjectedCalls.h"
#include "RemoteFixture.h"

#include "platform/Platform.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace ZelvioLibTests {
namespace {

// Runs file operations on a peer through the remote file system and checks the results against the
// local one. Both ends are on this machine, so a path built from temp names the same file for
// remote and for fs: a test can act through one and look through the other. A failed call gives a
// null or zero result, and its code is then fetched with GetLastError, which has to be asked
// before a later failure replaces it. Some tests send raw request bytes past the client's own
// checks, and others clear client->connected so that a call that is sent throws.
class RemoteFileSystem : public RemoteFixture {};

// The standard fixes the output of mt19937, so one seed gives the same bytes on each run and a
// failure can be repeated. Varied content also shows a chunk written at the wrong offset, which a
// constant fill would hide.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());
    return data;
}

TEST_F(RemoteFileSystem, FilesGoThereAndBack) {
    const Base::String folder = temp.Text("a/b");
    // The test has made neither "a" nor "a/b" before this, so the 1 expected here covers creating
    // the missing parent as well.
    ASSERT_EQ(remote->CreateFolder(folder), 1);
    EXPECT_EQ(remote->FolderExists(folder), 1);
    EXPECT_EQ(remote->CreateFolder(folder), 0);
    EXPECT_EQ(remote->GetLastError(), ERROR_ALREADY_EXISTS);

    const Base::String path = temp.Text("a/b/data.bin");
    const HANDLE h = remote->CreateFile_(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // 3145745 bytes: the loop below sends three chunks of 1 MiB and a last one of 17 bytes, so a
    // short final write is covered too.
    const std::string data = RandomBytes(3 * 1024 * 1024 + 17, 1);
    for (std::size_t at = 0; at < data.size(); at += 1024 * 1024) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(1024 * 1024, data.size() - at));
        DWORD written = 0;
        ASSERT_EQ(remote->WriteFile_(h, data.data() + at, chunk, &written), 1);
        ASSERT_EQ(written, chunk);
    }
    LARGE_INTEGER position{};
    // Starts at a value no seek to the beginning can give, so the 0 checked below must have been
    // stored by the call.
    position.QuadPart = -1;
    ASSERT_EQ(remote->SetFilePointerEx_(h, LARGE_INTEGER{}, &position, FILE_BEGIN), 1);
    EXPECT_EQ(position.QuadPart, 0);
    // Ten bytes more than the file holds. The read asks for 3145755 bytes and must succeed with
    // 3145745: reaching the end of the file is a short count, not a failure.
    std::string back(data.size() + 10, '\0');
    DWORD got = 0;
    ASSERT_EQ(remote->ReadFile_(h, back.data(), static_cast<DWORD>(back.size()), &got), 1);
    EXPECT_EQ(got, data.size());
    back.resize(got);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of 3 MiB on a
    // mismatch.
    EXPECT_TRUE(back == data);
    EXPECT_EQ(remote->CloseFile(h), 1);
    EXPECT_TRUE(Read(temp.Bytes("a/b/data.bin")) == data);

    // Entries and attributes as the local file system reports them.
    auto local = fs->GetFileInfo(path);
    // The peer's entry must equal the local one field by field as EntryArgs lists them; both have
    // to be non-null before they are dereferenced.
    auto far = remote->GetFileInfo(path);
    ASSERT_TRUE(local && far);
    EXPECT_EQ(EntryArgs(*far), EntryArgs(*local));
    EXPECT_EQ(remote->GetFileAttributes_(path), fs->GetFileAttributes_(path));
    EXPECT_EQ(remote->FileExists(path), 1);
    EXPECT_EQ(remote->FileExists(folder), 0);
    // Set through the peer and read back through the local file system, so the change must have
    // reached the file itself.
    ASSERT_EQ(remote->SetFileAttributes_(path, FILE_ATTRIBUTE_READONLY), 1);
    EXPECT_NE(fs->GetFileAttributes_(path) & FILE_ATTRIBUTE_READONLY, 0u);
    // A missing file gives a null entry, not an exception; the reason comes from the GetLastError
    // call that follows.
    EXPECT_EQ(remote->GetFileInfo(temp.Text("nothing")).IsNull(), true);
    EXPECT_EQ(remote->GetLastError(), ERROR_FILE_NOT_FOUND);

    auto files = remote->GetFiles(folder);
    auto folders = remote->GetSubFolders(temp.Text("a"));
    ASSERT_TRUE(files && folders);
    EXPECT_EQ(Names(files), Names(fs->GetFiles(folder)));
    EXPECT_EQ(Names(folders), std::vector<std::u16string>{u"b"});
}

TEST_F(RemoteFileSystem, RenameAndDeleteIntoTheTrash) {
    Write(temp.Bytes("x"), "x");
    Write(temp.Bytes("y"), "y");
    ::mkdir(temp.Bytes("dir").c_str(), 0755);
    Write(temp.Bytes("dir/inner"), "i");

    // Never onto an existing file; the code is the one the local file system gives.
    EXPECT_EQ(remote->RenameFile(temp.Text("x"), temp.Text("y")), 0);
    // Kept in a variable before the local rename is tried, so that each code is read straight
    // after the failure it belongs to.
    const DWORD remoteCode = remote->GetLastError();
    EXPECT_EQ(fs->RenameFile(temp.Text("x"), temp.Text("y")), 0);
    EXPECT_EQ(remoteCode, fs->GetLastError());
    EXPECT_EQ(Read(temp.Bytes("y")), "y");

    // Succeeds only if the refused rename above left "x" in place.
    ASSERT_EQ(remote->RenameFile(temp.Text("x"), temp.Text("z")), 1);
    EXPECT_FALSE(Exists(temp.Bytes("x")));
    ASSERT_EQ(remote->DeleteFile_(temp.Text("z")), 1);
    // The folder still holds "inner": one call moves a folder that is not empty.
    ASSERT_EQ(remote->DeleteFolder(temp.Text("dir")), 1);
    EXPECT_FALSE(Exists(temp.Bytes("z")));
    EXPECT_FALSE(Exists(temp.Bytes("dir")));
    // The Exists checks alone would also pass for a permanent delete. Finding the original paths
    // in the trash listing tells the two apart.
    const std::string trash = TrashList();
    EXPECT_NE(trash.find(temp.Bytes("z")), std::string::npos) << trash;
    EXPECT_NE(trash.find(temp.Bytes("dir")), std::string::npos) << trash;
}

TEST_F(RemoteFileSystem, DrivesVolumesAndNamesAreThePeers) {
    ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    auto roots = remote->GetDriveRoots();
    auto localRoots = fs->GetDriveRoots();
    ASSERT_TRUE(roots && localRoots);
    // The counts must match before the loop, which uses one index for both lists.
    ASSERT_EQ(roots->get_Count(), localRoots->get_Count());
    for (int i = 0; i < roots->get_Count(); ++i)
        EXPECT_EQ(roots->get_Item(i), localRoots->get_Item(i));
    auto drives = remote->GetDrives();
    auto localDrives = fs->GetDrives();
    ASSERT_TRUE(drives && localDrives);
    ASSERT_EQ(drives->get_Count(), localDrives->get_Count());
    for (int i = 0; i < drives->get_Count(); ++i) {
        EXPECT_EQ(drives->get_Item(i)->get_Name(), localDrives->get_Item(i)->get_Name());
        EXPECT_EQ(drives->get_Item(i)->get_DriveType(), localDrives->get_Item(i)->get_DriveType());
    }
    auto volume = remote->GetVolumeInformation_(u"/");
    auto localVolume = fs->GetVolumeInformation_(u"/");
    ASSERT_TRUE(volume && localVolume);
    EXPECT_EQ(volume->get_Name(), localVolume->get_Name());
    // The total size stays the same between the two calls, unlike the free space, so it can be
    // compared exactly.
    EXPECT_EQ(volume->get_TotalBytes(), localVolume->get_TotalBytes());
    EXPECT_TRUE(remote->GetVolumeInformation_(u"relative").IsNull());

    // One variable that is known and one that is not, with a separator between them: whatever the
    // local file system does with each, the peer must do the same.
    EXPECT_EQ(remote->ExpandEnvironmentVariables(u"%USERPROFILE%|%NOPE%"),
              fs->ExpandEnvironmentVariables(u"%USERPROFILE%|%NOPE%"));
    EXPECT_FALSE(remote->GetComputerName().IsNullOrEmpty());
    EXPECT_EQ(remote->GetComputerName(), fs->GetComputerName());
    Platform::CPlatform::UninitializePlatform();
}

TEST_F(RemoteFileSystem, ZeroTimesAreLeftAsTheyAre) {
    Write(temp.Bytes("t"), "t");
    const HANDLE h = remote->CreateFile_(temp.Text("t"), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FILETIME takes its low half first, so this is the tick count 0x01d0000012345678. All three
    // times in this test differ, so a mix-up between them shows.
    const FILETIME lastWrite{0x12345678, 0x01d00000};
    const FILETIME lastAccess{0x9abcdef0, 0x01c00000};
    ASSERT_EQ(remote->SetFileTime_(h, nullptr, &lastAccess, &lastWrite), 1);
    const FILETIME newWrite{0x11111111, 0x01d10000};
    // Passes null for the access time. The last check finds the value of the first call still
    // there, while the write time has moved on to newWrite.
    ASSERT_EQ(remote->SetFileTime_(h, nullptr, nullptr, &newWrite), 1);
    EXPECT_EQ(remote->CloseFile(h), 1);
    auto info = fs->GetFileInfo(temp.Text("t"));
    ASSERT_TRUE(info);
    EXPECT_EQ(Ticks(info->get_LastWriteTime()), Ticks(newWrite));
    EXPECT_EQ(Ticks(info->get_LastAccessTime()), Ticks(lastAccess));
}

TEST_F(RemoteFileSystem, RequestsTooShortOrNullGetAnEmptyAnswer) {
    // Tells an empty answer from no answer at all, since Raw returns an empty string for the
    // former and the checks need to know a reply came.
    bool answered = false;
    // Three bytes cannot fill even one four-byte field, so the request cannot be read whatever the
    // call expects.
    for (const char16_t* name : {u"GetFileInfo", u"CreateFile", u"ReadFile", u"SetFilePointer", u"SetFileTime",
                                 u"CloseFile", u"RenameFile", u"SetFileAttributes", u"ExpandEnvironmentVariables"}) {
        EXPECT_EQ(Raw(name, Hex("010203"), &answered), "") << Base::String(name).ToUtf8();
        EXPECT_TRUE(answered);
    }
    // A text shorter than its count.
    EXPECT_EQ(Raw(u"GetFiles", Hex("0600000041004200"), &answered), "");
    // The count 06000000 is six in little-endian order, but only four bytes follow it: the UTF-16
    // units 0x0041 and 0x0042.
    EXPECT_TRUE(answered);
    // A null path where an entry or a text must be named.
    EXPECT_EQ(Raw(u"GetFileInfo", Hex("00000000"), &answered), "");
    EXPECT_TRUE(answered);
    EXPECT_EQ(Raw(u"ExpandEnvironmentVariables", Hex("00000000"), &answered), "");
    // Elsewhere a null path is an ordinary failure.
    EXPECT_EQ(Raw(u"DeleteFile", Hex("00000000")), Hex("00000000"));
    // The zero answer to DeleteFile carries no reason; the code is asked for separately. It is 87,
    // or 0x57, which the raw request below also gets as the little-endian bytes 57000000, so
    // reading it once does not clear it.
    EXPECT_EQ(remote->GetLastError(), ERROR_INVALID_PARAMETER);
    // "GetLastError" ignores its request.
    EXPECT_EQ(Raw(u"GetLastError", Hex("0102030405")), Hex("57000000"));
    // A text with a NUL inside would name something shorter than sent: "<temp>/a",
    // which exists, in place of "<temp>/a\0".
    Write(temp.Bytes("a"), "");
    Bytes request = Oracle("getfiles_request " + Quote(temp.Bytes("ab")));
    // The request ends with 'b' as two bytes and a two-byte terminator, so the low byte of 'b' is
    // fourth from the end. Zeroing it leaves the length as sent but puts a NUL inside the text.
    request[request.size() - 4] = '\0';  // the 'b'
    EXPECT_EQ(Raw(u"GetFileAttributes", request, &answered), "");
    EXPECT_TRUE(answered);
}

TEST_F(RemoteFileSystem, EveryFailedCallThrowsButGetLastError) {
    // Nothing reaches the peer from here on, so the handle 1 and the paths in the table need not
    // exist. FileExists and GetComputerName report the names of the calls they are built on,
    // GetFileAttributes_ and ExpandEnvironmentVariables.
    client->connected = 0;
    char buffer[4] = {};
    DWORD n = 0;
    FILETIME t{};
    const std::pair<std::function<void()>, const char16_t*> calls[] = {
        {[&] { remote->GetDriveRoots(); }, u"CRemoteFileSystem::GetDriveRoots RPC failed"},
        {[&] { remote->GetDrives(); }, u"CRemoteFileSystem::GetDrives RPC failed"},
        {[&] { remote->GetVolumeInformation_(u"/"); }, u"CRemoteFileSystem::GetVolumeInformation RPC failed"},
        {[&] { remote->ExpandEnvironmentVariables(u"x"); }, u"CRemoteFileSystem::ExpandEnvironmentVariables RPC failed"},
        {[&] { remote->CreateFile_(u"/x", GENERIC_READ, 0, OPEN_EXISTING, 0); }, u"CRemoteFileSystem::CreateFile_ RPC failed"},
        {[&] { remote->ReadFile_(1, buffer, 4, &n); }, u"CRemoteFileSystem::ReadFile_ RPC failed"},
        {[&] { remote->WriteFile_(1, buffer, 4, &n); }, u"CRemoteFileSystem::WriteFile_ RPC failed"},
        {[&] { remote->SetFilePointerEx_(1, LARGE_INTEGER{}, nullptr, FILE_BEGIN); }, u"CRemoteFileSystem::SetFilePointerEx_ RPC failed"},
        {[&] { remote->SetFileTime_(1, &t, &t, &t); }, u"CRemoteFileSystem::SetFileTime_ RPC failed"},
        {[&] { remote->CloseFile(1); }, u"CRemoteFileSystem::CloseFile RPC failed"},
        {[&] { remote->GetFileInfo(u"/x"); }, u"CRemoteFileSystem::GetFileInfo RPC failed"},
        {[&] { remote->DeleteFile_(u"/x"); }, u"CRemoteFileSystem::DeleteFile_ RPC failed"},
        {[&] { remote->RenameFile(u"/x", u"/y"); }, u"CRemoteFileSystem::RenameFile RPC failed"},
        {[&] { remote->ReplaceFile(u"/x", u"/y"); }, u"CRemoteFileSystem::ReplaceFile RPC failed"},
        {[&] { remote->GetFileAttributes_(u"/x"); }, u"CRemoteFileSystem::GetFileAttributes_ RPC failed"},
        {[&] { remote->FileExists(u"/x"); }, u"CRemoteFileSystem::GetFileAttributes_ RPC failed"},
        {[&] { remote->SetFileAttributes_(u"/x", 0); }, u"CRemoteFileSystem::SetFileAttributes_ RPC failed"},
        {[&] { remote->FolderExists(u"/x"); }, u"CRemoteFileSystem::FolderExists RPC failed"},
        {[&] { remote->CreateFolder(u"/x"); }, u"CRemoteFileSystem::CreateFolder RPC failed"},
        {[&] { remote->DeleteFolder(u"/x"); }, u"CRemoteFileSystem::DeleteFolder RPC failed"},
        {[&] { remote->GetFiles(u"/x"); }, u"CRemoteFileSystem::GetFiles RPC failed"},
        {[&] { remote->GetSubFolders(u"/x"); }, u"CRemoteFileSystem::GetSubFolders RPC failed"},
        {[&] { remote->GetComputerName(); }, u"CRemoteFileSystem::ExpandEnvironmentVariables RPC failed"},
    };
    for (const auto& [call, message] : calls) {
        const Thrown thrown = Catch(call);
        EXPECT_EQ(thrown.kind, "IO") << Base::String(message).ToUtf8();
        EXPECT_EQ(thrown.message, message);
    }
    // The failed read and write must not report any bytes as moved.
    EXPECT_EQ(n, 0u);
    // With the channel still down this gives 0 instead of throwing, so it can be called after a
    // failure without a handler of its own.
    EXPECT_EQ(remote->GetLastError(), 0u);
}

TEST_F(RemoteFileSystem, ArgumentChecksRunBeforeSending) {
    client->connected = 0;  // a sent call would throw IOException instead
    char buffer[4] = {};
    DWORD n = 0;
    // With both paths null, RenameFile names the existing one, so the arguments are checked in
    // order. The second RenameFile and ReplaceFile entries reach the check of the other path.
    const std::pair<std::function<void()>, const char16_t*> calls[] = {
        {[&] { remote->GetVolumeInformation_(nullptr); }, u"Argument DriveRoot is NULL"},
        {[&] { remote->ExpandEnvironmentVariables(nullptr); }, u"Argument Text is NULL"},
        {[&] { remote->CreateFile_(nullptr, 0, 0, 0, 0); }, u"Argument FileFullPath is NULL"},
        {[&] { remote->GetFileInfo(nullptr); }, u"Argument FileFullPath is NULL"},
        {[&] { remote->DeleteFile_(nullptr); }, u"Argument FileFullPath is NULL"},
        {[&] { remote->RenameFile(nullptr, nullptr); }, u"Argument FileFullPathExisting is NULL"},
        {[&] { remote->RenameFile(u"/x", nullptr); }, u"Argument FileFullPathNew is NULL"},
        {[&] { remote->ReplaceFile(nullptr, u"/y"); }, u"Argument FromPath is NULL"},
        {[&] { remote->ReplaceFile(u"/x", nullptr); }, u"Argument DestPath is NULL"},
        {[&] { remote->GetFileAttributes_(nullptr); }, u"Argument FileOrDirName is NULL"},
        {[&] { remote->SetFileAttributes_(nullptr, 0); }, u"Argument FileFullPath is NULL"},
        {[&] { remote->FolderExists(nullptr); }, u"Argument DirFullPath is NULL"},
        {[&] { remote->CreateFolder(nullptr); }, u"Argument DirFullPath is NULL"},
        {[&] { remote->DeleteFolder(nullptr); }, u"Argument DirFullPath is NULL"},
        {[&] { remote->GetFiles(nullptr); }, u"Argument DirFullPath is NULL"},
        {[&] { remote->GetSubFolders(nullptr); }, u"Argument DirFullPath is NULL"},
        {[&] { remote->ReadFile_(1, nullptr, 4, &n); }, u"Argument buffer is NULL"},
    };
    for (const auto& [call, message] : calls) {
        const Thrown thrown = Catch(call);
        EXPECT_EQ(thrown.kind, "ArgumentNull") << Base::String(message).ToUtf8();
        EXPECT_EQ(thrown.message, message);
    }
    EXPECT_EQ(Catch([] { CRemoteFileSystem(nullptr); }).message, u"Argument Channel is NULL");
    EXPECT_EQ(Catch([] { CRemoteFileSystemServer(nullptr); }).message, u"Argument Channel is NULL");
    // More than one call carries is refused before anything is allocated for it.
    const Thrown tooLong = Catch([&] { remote->WriteFile_(1, buffer, 0xFFFFFFFF, &n); });
    // The length claimed is 4294967295 while the buffer has 4 bytes, so the refusal must also come
    // before the buffer is read. It is a different kind from the null checks above.
    EXPECT_EQ(tooLong.kind, "InvalidArgument");
    EXPECT_EQ(tooLong.message, u"Input Buffer is too long (> MAX_PAYLOAD_SIZE)");
}

// Eight threads write and read back their own section of one file at the same time,
// each through its own handle, as the parallel copy does.
TEST_F(RemoteFileSystem, SectionsOfOneFileInParallel) {
    constexpr int kThreads = 8;
    constexpr std::size_t kSection = 256 * 1024;
    const std::string data = RandomBytes(kThreads * kSection, 2);
    // The file is made once, empty, before any thread starts, because the threads open it with
    // OPEN_EXISTING.
    const HANDLE made = remote->CreateFile_(temp.Text("big"), GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    ASSERT_EQ(remote->CloseFile(made), 1);
    std::vector<std::thread> threads;
    // Threads count their failures here and the test checks the sum after the join, as a fatal
    // assertion in a thread would leave only that thread's function.
    std::atomic<int> failures{0};
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            const HANDLE h = remote->CreateFile_(temp.Text("big"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
            LARGE_INTEGER at{};
            // Thread 3 starts at 786432. Threads run in any order, so a section may be written
            // beyond the current end of the file, and the gap is filled by the others.
            at.QuadPart = static_cast<LONGLONG>(i * kSection);
            DWORD n = 0;
            std::string back(kSection, '\0');
            // The chain stops at the first call that fails, so nothing is tried on an invalid
            // handle. The second seek is needed because the write moved the position to the end of
            // the section.
            const bool ok = h != INVALID_HANDLE_VALUE && remote->SetFilePointerEx_(h, at, nullptr, FILE_BEGIN) &&
                            remote->WriteFile_(h, data.data() + i * kSection, kSection, &n) && n == kSection &&
                            remote->SetFilePointerEx_(h, at, nullptr, FILE_BEGIN) &&
                            remote->ReadFile_(h, back.data(), kSection, &n) && n == kSection &&
                            back == data.substr(i * kSection, kSection) && remote->CloseFile(h);
            // Asked even after success, to put this call among the other threads' traffic as well.
            remote->GetLastError();
            if (!ok)
                ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    // Each thread has checked only its own section, just after writing it; this finds a section
    // overwritten later by another.
    EXPECT_TRUE(Read(temp.Bytes("big")) == data);
}

// A write the volume refuses (full, failing, read-only, its driver gone) is told to the
// peer with its own error, never 0: also when another of the peer's calls finishes
// between the failed write and the peer's GetLastError (a call of its own), and when
// several of the peer's calls run at once, some failing and some not.
TEST_F(RemoteFileSystem, AFailedWriteIsToldItsErrorWhateverThePeersOtherCallsDo) {
    struct Case {
        int error;
        DWORD told;
    };
    // Each errno the injected write fails with, next to the code the peer's caller must receive
    // for it.
    const Case cases[] = {{ENOSPC, ERROR_DISK_FULL},
                          {EIO, ERROR_IO_DEVICE},
                          {EROFS, ERROR_WRITE_PROTECT},
                          {ENOTCONN, ERROR_DEVICE_NOT_CONNECTED}};
    const std::string block(64 * 1024, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // A name for each case, so CREATE_NEW finds no file left by the case before.
        const std::string failing = temp.Bytes("failing" + std::to_string(c.error));
        // Returns the errno to fail with, or 0 to let a write through. Matching on the
        // descriptor's path limits the failure to this one file. The lambda holds references to
        // failing and c, which both outlive the guard.
        const InjectedCalls::WriteGuard refused(
            [&](int fd) { return InjectedCalls::PathOf(fd) == failing ? c.error : 0; });
        const HANDLE handle = remote->CreateFile_(Base::String::FromUtf8(failing), GENERIC_WRITE, 0, CREATE_NEW, 0);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_FALSE(remote->WriteFile_(handle, block.data(), static_cast<DWORD>(block.size()), &written));
        // A call that succeeds between the failure and the question about it; it must not reset
        // the code to 0.
        ASSERT_TRUE(remote->FolderExists(temp.Text()));
        EXPECT_EQ(remote->GetLastError(), c.told);
        // Writers that fail and callers that succeed, at once.
        std::atomic<int> toldWrong {0};
        std::vector<std::thread> threads;
        // Four writers of 50 rounds make 200 failing writes on one handle. A write that succeeds
        // counts as wrong without asking for a code; otherwise the same thread asks at once. All
        // expect the same code, so what this catches is a code lost or replaced by another call.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int round = 0; round < 50; ++round) {
                    DWORD n = 0;
                    if (remote->WriteFile_(handle, block.data(), 16, &n) || remote->GetLastError() != c.told)
                        ++toldWrong;
                }
            });
        // These calls succeed throughout, so their results fall between a writer's failure and its
        // GetLastError.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int round = 0; round < 50; ++round)
                    remote->FolderExists(temp.Text());
            });
        // The threads use the handle, the counter and the block by reference, so all must end
        // before the count is read and the handle is closed.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(toldWrong.load(), 0);
        remote->CloseFile(handle);
    }
}

} // namespace
} // namespace ZelvioLibTests
