// The byte form of requests and answers on both sides, against Python's struct.
#include "RemoteFixture.h"

#include "base/MemoryStream.h"
#include "base/Primitive.h"
#include "transportsex/CallbackParams.h"
#include "zelviolib/remote/CPeerFileSession.h"
#include "zelviolib/remote/CRemoteFileSystemWire.h"

#include <functional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ZelvioLibTests {
namespace {

// A procedure on the serving end that records what it was sent and answers with
// canned bytes, so the client's side of the wire is seen alone.
// `requests` keeps every request, the last one also in `request`; the nth request is
// answered by answers[n] where there is one.
class Scripted : public Transports::CChannelCallback {
public:
    explicit Scripted(Bytes answer) : answer(std::move(answer)) {}
    void Invoke(Transports::CCallbackParams& params) override {
        request = Bytes(reinterpret_cast<const char*>(params.inputBuffer->get_Data()),
                        params.inputBuffer->get_Length());
        requests.push_back(request);
        const Bytes& reply = requests.size() <= answers.size() ? answers[requests.size() - 1] : answer;
        params.outputBuffer = new Base::ByteArray(reply.data(), static_cast<unsigned>(reply.size()));
    }
    Bytes answer;
    Bytes request;
    std::vector<Bytes> requests;
    std::vector<Bytes> answers;
};

// "RenameFile" as servers answered it before the rename flags: the two paths are read,
// whatever follows them is not, and the rename never replaces.
class EarlierRenameFile : public CRemoteFileSystemServer::CServerCallback {
public:
    using CServerCallback::CServerCallback;
    void Invoke(Transports::CCallbackParams& params) override {
        Base::MemoryStream request(params.inputBuffer->get_Data(), params.inputBuffer->get_Length());
        const Base::String existing = CRemoteFileSystemWire::ReadText(&request);
        const Base::String renamed = CRemoteFileSystemWire::ReadText(&request);
        Base::MemoryStream answer;
        Base::WritePrimitive<INT>(&answer, session->RenameFile(existing, renamed));
        params.SetOutput(&answer);
    }
};

class RemoteWire : public RemoteFixture {
protected:
    Base::SmartPtr<Scripted> Script(const char16_t* name, const Bytes& answer) {
        Base::SmartPtr<Scripted> procedure = new Scripted(answer);
        host->RegisterRPC(name, procedure);
        return procedure;
    }
};

TEST_F(RemoteWire, ClientGetFilesRequestAndReplies) {
    auto procedure = Script(u"GetFiles", Oracle("getfiles_reply none"));
    EXPECT_TRUE(remote->GetFiles(u"/").IsNull());
    EXPECT_EQ(ToHex(procedure->request), "040000002f000000");  // count 4, '/', NUL
    remote->GetFiles(u"/d\u00e9j\u00e0 vu");
    EXPECT_EQ(procedure->request, Oracle("getfiles_request " + Quote("/d\u00e9j\u00e0 vu")));

    procedure->answer = Hex("0100000000000000");
    auto empty = remote->GetFiles(u"/");
    ASSERT_FALSE(empty.IsNull());
    EXPECT_EQ(empty->get_Count(), 0);

    procedure->answer = Oracle("getfiles_reply 'a.txt' 3 132000000000000001 132000000000000002 "
                               "131000000000000003 32 'Übersicht \u65e5' 18446744073709551615 1 2 3 4294967295");
    auto list = remote->GetFiles(u"/");
    ASSERT_FALSE(list.IsNull());
    ASSERT_EQ(list->get_Count(), 2);
    const CFileInfo& a = *list->get_Item(0);
    EXPECT_EQ(a.get_Name(), u"a.txt");
    EXPECT_EQ(a.get_Size(), 3u);
    EXPECT_EQ(Ticks(a.get_LastWriteTime()), 132000000000000001u);
    EXPECT_EQ(Ticks(a.get_LastAccessTime()), 132000000000000002u);
    EXPECT_EQ(Ticks(a.get_CreationTime()), 131000000000000003u);
    EXPECT_EQ(a.get_Attributes(), 32u);
    const CFileInfo& b = *list->get_Item(1);
    EXPECT_EQ(b.get_Name(), u"Übersicht \u65e5");
    EXPECT_EQ(b.get_Size(), 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(b.get_Attributes(), 0xFFFFFFFFu);
}

TEST_F(RemoteWire, ClientReadAndWriteRequestsAndReplies) {
    auto read = Script(u"ReadFile", Oracle("readfile_reply 1 68656c6c6f"));
    char buffer[16] = {};
    DWORD got = 99;
    EXPECT_EQ(remote->ReadFile_(7, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(read->request, Oracle("readfile_request 7 16"));
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(std::string(buffer, 5), "hello");

    // End of file: the result alone.
    read->answer = Hex("01000000");
    EXPECT_EQ(remote->ReadFile_(7, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(got, 0u);
    // A failed read may still carry what it read before failing.
    read->answer = Oracle("readfile_reply 0 4142");
    EXPECT_EQ(remote->ReadFile_(7, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, 2u);

    auto write = Script(u"WriteFile", Oracle("writefile_reply 1 4"));
    DWORD written = 0;
    EXPECT_EQ(remote->WriteFile_(0xFFFFFFFE, "data", 4, &written), 1);
    EXPECT_EQ(write->request, Oracle("writefile_request 4294967294 64617461"));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(remote->WriteFile_(3, nullptr, 0, &written), 1);
    EXPECT_EQ(write->request, Oracle("writefile_request 3 -"));
}

TEST_F(RemoteWire, FileInfoRecordBothWays) {
    const CFileInfo info(u"r\u00e9sum\u00e9.pdf", 1234567890123ull, FILETIME{0x89abcdef, 0x01d9a0b1},
                         FILETIME{1, 2}, FILETIME{0xFFFFFFFF, 0x7FFFFFFF}, 0x000A4120);
    const Bytes expected = Oracle("fileinfo " + EntryArgs(info));
    Base::MemoryStream out;
    WriteFileInfo(&out, Base::SmartPtr<CFileInfo>(new CFileInfo(info.get_Name(), info.get_Size(),
                                                                info.get_LastWriteTime(), info.get_LastAccessTime(),
                                                                info.get_CreationTime(), info.get_Attributes())));
    EXPECT_EQ(FromArray(out.ToArray()), expected);
    EXPECT_EQ(expected.size(), 4u + 2 * 10 + 2 + 36);

    Base::MemoryStream in(reinterpret_cast<const unsigned char*>(expected.data()), static_cast<unsigned>(expected.size()));
    auto back = ReadFileInfo(&in);
    EXPECT_EQ(back->get_Name(), info.get_Name());
    EXPECT_EQ(back->get_Size(), info.get_Size());
    EXPECT_EQ(Ticks(back->get_LastWriteTime()), Ticks(info.get_LastWriteTime()));
    EXPECT_EQ(Ticks(back->get_LastAccessTime()), Ticks(info.get_LastAccessTime()));
    EXPECT_EQ(Ticks(back->get_CreationTime()), Ticks(info.get_CreationTime()));
    EXPECT_EQ(back->get_Attributes(), info.get_Attributes());
    EXPECT_EQ(in.get_BytesLeft(), 0);

    EXPECT_EQ(Catch([] { WriteFileInfo(nullptr, nullptr); }).message, u"Argument s is NULL");
    // A null name (count 0) is refused by the entry itself.
    const Bytes nullName = Hex("00000000") + Bytes(36, '\0');
    Base::MemoryStream unnamed(reinterpret_cast<const unsigned char*>(nullName.data()), 40);
    EXPECT_EQ(Catch([&] { ReadFileInfo(&unnamed); }).message, u"Argument name is NULL");
}

TEST_F(RemoteWire, ServerGetFilesAnswerMatchesTheListing) {
    Write(temp.Bytes("one.txt"), "abc");
    Write(temp.Bytes("Zwei \u00e4"), std::string(70000, 'z'));
    ::mkdir(temp.Bytes("folder").c_str(), 0755);
    auto listing = fs->GetFiles(temp.Text());
    ASSERT_FALSE(listing.IsNull());
    ASSERT_EQ(listing->get_Count(), 2);
    std::string args;
    for (const auto& info : *listing)
        args += " " + EntryArgs(*info);

    const Bytes answer = Raw(u"GetFiles", Oracle("getfiles_request " + Quote(temp.Path())));
    EXPECT_EQ(ToHex(answer), ToHex(Oracle("getfiles_reply" + args)));
    EXPECT_EQ(Raw(u"GetFiles", Oracle("getfiles_request " + Quote(temp.Bytes("missing")))),
              Oracle("getfiles_reply none"));
}

// A listing answers what its bound found, the way the dispatcher runs it (the bound
// judged, then the call): a folder that was missing when the bound was judged is
// answered as missing, even when one is made at its path before the listing runs;
// one that was there is listed from the descriptor the bound opened.
TEST_F(RemoteWire, AListingAnswersTheFolderItsBoundFound) {
    const Base::SmartPtr<CPeerFileSession> session = Base::MakeSmart<CPeerFileSession>(shared);
    CRemoteFileSystemServer::CGetFilesCallback listing(session);
    const std::string late = temp.Bytes("late");
    const auto boundThenRun = [&](const std::function<void()>& between) {
        Transports::CCallbackParams params(ToArray(Oracle("getfiles_request " + Quote(late))), new Base::ByteArray());
        listing.GetAnswerBound(params);
        between();
        listing.Invoke(params);
        return FromArray(params.outputBuffer);
    };
    EXPECT_TRUE(fs->GetFiles(temp.Text("late")).IsNull());
    const DWORD missing = fs->GetLastError();
    ASSERT_NE(missing, 0u);

    const Bytes answer = boundThenRun([&] {
        ::mkdir(late.c_str(), 0755);
        Write(late + "/made-meanwhile", "x");
    });
    EXPECT_EQ(answer, Oracle("getfiles_reply none"));
    EXPECT_EQ(session->get_LastError(), missing);

    ASSERT_EQ(::rename(late.c_str(), temp.Bytes("moved").c_str()), 0);
    ::mkdir(late.c_str(), 0755);
    const Bytes listed = boundThenRun([&] { ASSERT_EQ(::rename(temp.Bytes("moved").c_str(), late.c_str()), 0); });
    EXPECT_EQ(listed, Oracle("getfiles_reply"));  // the empty folder the bound opened
}

// A listing whose answer cannot fit one frame is refused when its bound is judged, before
// anything is listed: only the failure's few bytes are admitted, the answer is has 0 and
// the peer's last error says why; never an empty answer. 190,000 names of 255 bytes take
// 550 bytes each on the wire, more than a frame holds.
TEST_F(RemoteWire, AListingTooLargeForOneFrameIsRefusedBeforeItIsMade) {
    const std::string big = temp.Bytes("big");
    ASSERT_EQ(::mkdir(big.c_str(), 0700), 0);
    for (int i = 0; i < 190000; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, 255 - name.size(), 'n');
        const int fd = ::openat(AT_FDCWD, (big + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << i;
        ::close(fd);
    }
    const Base::SmartPtr<CPeerFileSession> session = Base::MakeSmart<CPeerFileSession>(shared);
    CRemoteFileSystemServer::CGetFilesCallback listing(session);
    Transports::CCallbackParams params(ToArray(Oracle("getfiles_request " + Quote(big))), new Base::ByteArray());
    EXPECT_EQ(listing.GetAnswerBound(params), std::optional<std::uint64_t>(4));
    listing.Invoke(params);
    EXPECT_EQ(FromArray(params.outputBuffer), Oracle("getfiles_reply none"));
    EXPECT_EQ(session->get_LastError(), ERROR_NOT_ENOUGH_MEMORY);

    // The client gets no list and the reason, not a failed call; the folder's subfolders,
    // which it has none of, are listed.
    EXPECT_TRUE(remote->GetFiles(temp.Text("big")).IsNull());
    EXPECT_EQ(remote->GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    const auto folders = remote->GetSubFolders(temp.Text("big"));
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->get_Count(), 0);
}

// A symbolic link's entry is followed by its target; a peer that sends the entry alone
// (an earlier version) leaves the client without a target, and one that does not look
// for the target reads the entry as before.
TEST_F(RemoteWire, ALinksTargetFollowsItsEntryAndAPeerWithoutItGivesNone) {
    Write(temp.Bytes("file.txt"), "abc");
    ::mkdir(temp.Bytes("dir").c_str(), 0755);
    const std::pair<const char*, std::string> links[] = {
        {"to-file", "file.txt"}, {"to-dir", "dir"}, {"dangling", "/nowhere/at all é"}};
    for (const auto& [name, target] : links) {
        ASSERT_EQ(::symlink(target.c_str(), temp.Bytes(name).c_str()), 0);
        const auto info = fs->GetFileInfo(temp.Text(name));
        ASSERT_FALSE(info.IsNull());
        EXPECT_EQ(Raw(u"GetFileInfo", Oracle("getfiles_request " + Quote(temp.Bytes(name)))),
                  Oracle("fileinfo_reply " + EntryArgs(*info) + " " + Quote(target)))
            << name;
        EXPECT_EQ(remote->GetLinkTarget(temp.Text(name)), Base::String::FromUtf8(target)) << name;
        // (Reading the link may have set its access time since.)
        const auto far = remote->GetFileInfo(temp.Text(name));
        ASSERT_FALSE(far.IsNull());
        EXPECT_EQ(far->get_Name(), info->get_Name());
        EXPECT_EQ(Ticks(far->get_LastWriteTime()), Ticks(info->get_LastWriteTime()));
        EXPECT_EQ(far->get_Attributes(), info->get_Attributes());
    }
    // A target that is no UTF-8 crosses as the local file system reads it.
    ASSERT_EQ(::symlink("caf\xe9 \xff", temp.Bytes("latin").c_str()), 0);
    const Base::String latin = fs->GetLinkTarget(temp.Text("latin"));
    ASSERT_FALSE(latin.IsNull());
    EXPECT_EQ(remote->GetLinkTarget(temp.Text("latin")), latin);
    EXPECT_EQ(latin.ToUtf8(), "caf\xe9 \xff");
    // What is no link has no target, and its answer is the entry alone.
    const auto file = fs->GetFileInfo(temp.Text("file.txt"));
    EXPECT_EQ(Raw(u"GetFileInfo", Oracle("getfiles_request " + Quote(temp.Bytes("file.txt")))),
              Oracle("fileinfo_reply " + EntryArgs(*file)));
    for (const char* name : {"file.txt", "dir", "missing"})
        EXPECT_TRUE(remote->GetLinkTarget(temp.Text(name)).IsNull()) << name;
    EXPECT_TRUE(remote->GetLinkTarget(nullptr).IsNull());

    // The client's side alone: the target is read only after a link's entry, and only
    // when the peer sent one.
    const std::string link = "'l' 3 1 2 3 1024";
    auto procedure = Script(u"GetFileInfo", Oracle("fileinfo_reply " + link));
    EXPECT_TRUE(remote->GetLinkTarget(u"/l").IsNull());
    EXPECT_EQ(remote->GetFileInfo(u"/l")->get_Attributes(), 1024u);
    EXPECT_EQ(procedure->request, Oracle("getfiles_request /l"));
    procedure->answer = Oracle("fileinfo_reply " + link + " ../x");
    EXPECT_EQ(remote->GetLinkTarget(u"/l"), u"../x");
    EXPECT_EQ(remote->GetFileInfo(u"/l")->get_Attributes(), 1024u);
    procedure->answer = Oracle("fileinfo_reply 'f' 3 1 2 3 32 ../x");
    EXPECT_TRUE(remote->GetLinkTarget(u"/f").IsNull());
    procedure->answer = Oracle("fileinfo_reply none");
    EXPECT_TRUE(remote->GetLinkTarget(u"/l").IsNull());
    // A target that the answer cannot hold is a broken answer.
    procedure->answer = Oracle("fileinfo_reply " + link) + Hex("10000000410042");
    const Thrown thrown = Catch([&] { remote->GetLinkTarget(u"/l"); });
    EXPECT_EQ(thrown.kind, "IO");
    EXPECT_EQ(thrown.message, u"ReadPrimitive failed");
}

TEST_F(RemoteWire, ServerReadAndWriteAnswers) {
    std::string content(1000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7);
    Write(temp.Bytes("f"), content);
    const HANDLE h = remote->CreateFile_(temp.Text("f"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);

    // A megabyte asked for 100 bytes before the end: the result and those 100 bytes.
    LARGE_INTEGER at{};
    at.QuadPart = 900;
    ASSERT_EQ(remote->SetFilePointerEx_(h, at, nullptr, FILE_BEGIN), 1);
    const Bytes answer = Raw(u"ReadFile", Oracle("readfile_request " + Number(h) + " 1048576"));
    EXPECT_EQ(answer.size(), 104u);
    EXPECT_EQ(answer, Oracle("readfile_reply 1 " + ToHex(content.substr(900))));

    ASSERT_EQ(remote->SetFilePointerEx_(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN), 1);
    EXPECT_EQ(Raw(u"WriteFile", Oracle("writefile_request " + Number(h) + " 00ff7f80")),
              Oracle("writefile_reply 1 4"));
    // A handle and no data writes nothing and succeeds; three bytes are no request.
    EXPECT_EQ(Raw(u"WriteFile", Oracle("writefile_request " + Number(h) + " -")), Oracle("writefile_reply 1 0"));
    bool answered = false;
    EXPECT_EQ(Raw(u"WriteFile", Hex("010000"), &answered), "");
    EXPECT_TRUE(answered);
    EXPECT_EQ(remote->CloseFile(h), 1);
    EXPECT_EQ(Read(temp.Bytes("f")), Hex("00ff7f80") + content.substr(4));
}

// The answer to "CloseFile" says that the server answers "FlushWrites" and names the volume
// the file was written on; the client says it asks for flushes, and asks one only where a
// close on the same link said so. A server of an earlier version answers the result alone
// and leaves a call it does not know unanswered: it is never asked, and its writes stay
// told done at their close, as they always were. A client of an earlier version sends the
// handle alone.
TEST_F(RemoteWire, AFlushIsAskedOnlyOfAServerWhoseCloseSaidItFlushesOnTheSameLink) {
    Write(temp.Bytes("f"), "");
    for (const char* said : {" 1", ""}) {
        const HANDLE h = remote->CreateFile_(temp.Text("f"), GENERIC_WRITE, 0, OPEN_EXISTING, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        // The fixture's server has written on one volume: its first.
        EXPECT_EQ(Raw(u"CloseFile", Oracle("close_request " + Number(h) + said)), Oracle("close_reply 1 3 1")) << said;
    }

    struct Case {
        const char* what;
        std::vector<Bytes> closes; // the server's answers to the client's closes
        bool relinked;             // the link changed between the closes and the flush
        bool asked;
    };
    const Case cases[] = {
        {"nothing closed", {}, false, false},
        {"a server of an earlier version", {Oracle("close_reply 1"), Oracle("close_reply 0")}, false, false},
        {"a server that flushes", {Oracle("close_reply 1 1")}, false, true},
        {"a server that flushes and names volumes", {Oracle("close_reply 1 3 2")}, false, true},
        {"a failed close of one", {Oracle("close_reply 0 1")}, false, true},
        {"a server that said so once", {Oracle("close_reply 1"), Oracle("close_reply 1 1"), Oracle("close_reply 1")},
         false, true},
        {"other abilities alone", {Oracle("close_reply 1 4")}, false, false},
        {"a server that flushes, then the next peer's link", {Oracle("close_reply 1 3 1")}, true, false},
    };
    for (const BOOL flushed : {TRUE, FALSE})
        for (const Case& c : cases) {
            client->link = 1;
            auto close = Script(u"CloseFile", Hex("01000000"));
            close->answers = c.closes;
            auto flush = Script(u"FlushWrites", Oracle(flushed ? "flush_reply 1 0" : "flush_reply 0"));
            Script(u"GetLastError", Hex("5d040000"));
            const auto fresh = Base::MakeSmart<CRemoteFileSystem>(client);
            for (std::size_t i = 0; i < c.closes.size(); ++i)
                fresh->CloseFile(static_cast<HANDLE>(i + 1));
            if (c.relinked)
                client->link = 2;
            EXPECT_EQ(fresh->FlushWrites(IFileSystem::Unconfirmed::TakenBack), c.asked ? flushed : TRUE) << c.what;
            EXPECT_EQ(flush->requests.size(), c.asked ? 1u : 0u) << c.what;
            EXPECT_EQ(close->request,
                      c.closes.empty() ? Bytes() : Oracle("close_request " + Number(c.closes.size()) + " 1"))
                << c.what;
        }
    client->link = 1;
}

// Each copy is judged by the volume the server named for its folder: a failing stick
// fails only what was written on it, a folder renamed after its files were written is
// found at its new name, and a folder the server named no volume for (or a server of an
// earlier version, which names none) takes the flush's error.
TEST_F(RemoteWire, AFlushFailsOnlyTheCopiesOnTheVolumesItNamesFailed) {
    auto create = Script(u"CreateFile", Hex("01000000"));
    create->answers = {Hex("01000000"), Hex("02000000"), Hex("03000000")};
    auto close = Script(u"CloseFile", Hex("01000000"));
    close->answers = {Oracle("close_reply 1 3 1"), Oracle("close_reply 1 3 2"), Oracle("close_reply 1 3 1")};
    Script(u"RenameFile", Hex("01000000"));
    Script(u"GetLastError", Hex("5d040000")); // 1117, ERROR_IO_DEVICE
    const DWORD stick = 112;                     // ERROR_DISK_FULL
    const struct {
        const char* what;
        Bytes flushAnswer;
        DWORD disk, onStick, renamed, unnamed;
    } cases[] = {
        {"a server that names its volumes",
         Oracle("flush_reply 0 2 1 0 2 " + std::to_string(stick)), 0, stick, 0, 1117},
        {"a server of an earlier version", Oracle("flush_reply 0"), 1117, 1117, 1117, 1117},
        {"a flush that went through", Oracle("flush_reply 1 2 1 0 2 0"), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        create->requests.clear();
        close->requests.clear();
        Script(u"FlushWrites", c.flushAnswer);
        const auto fresh = Base::MakeSmart<CRemoteFileSystem>(client);
        for (const char16_t* path : {u"/disk/a/x", u"/stick/b/y", u"/disk/.part/c/z"}) {
            const HANDLE h = fresh->CreateFile_(path, GENERIC_WRITE, 0, CREATE_NEW, 0);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            fresh->CloseFile(h);
        }
        ASSERT_TRUE(fresh->RenameFile(u"/disk/.part", u"/disk/copied"));
        EXPECT_EQ(fresh->FlushWrites(IFileSystem::Unconfirmed::TakenBack), c.disk == 0 && c.onStick == 0 ? TRUE : FALSE) << c.what;
        EXPECT_EQ(fresh->GetFlushError(u"/disk/a/x"), c.disk) << c.what;
        EXPECT_EQ(fresh->GetFlushError(u"/stick/b/y"), c.onStick) << c.what;
        EXPECT_EQ(fresh->GetFlushError(u"/disk/copied/c/z"), c.renamed) << c.what;
        EXPECT_EQ(fresh->GetFlushError(u"/elsewhere/w"), c.unnamed) << c.what;
    }
}

// The server's answer to "FlushWrites" names each volume it flushed, by the number its
// "CloseFile" gave, with 0 for one that took what was written.
TEST_F(RemoteWire, AServersFlushNamesEachVolumeItFlushed) {
    Write(temp.Bytes("f"), "");
    const HANDLE h = remote->CreateFile_(temp.Text("f"), GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Raw(u"CloseFile", Oracle("close_request " + Number(h) + " 1")), Oracle("close_reply 1 3 1"));
    EXPECT_EQ(Raw(u"FlushWrites", Bytes()), Oracle("flush_reply 1 1 1 0"));
    EXPECT_EQ(Raw(u"FlushWrites", Bytes()), Oracle("flush_reply 1 0"));
}

// What a read counts against the answer bound before it runs: a small count as asked,
// a large one clipped to what the file holds beyond the handle's position, and a count
// no answer can carry as nothing (the read itself is refused).
TEST_F(RemoteWire, AReadCountsItsCountAndALargeOneOnlyWhatTheFileHolds) {
    Write(temp.Bytes("f"), std::string(100000, 'x'));
    const Base::SmartPtr<CPeerFileSession> session = Base::MakeSmart<CPeerFileSession>(shared);
    CRemoteFileSystemServer::CReadFileCallback read(session);
    const HANDLE h = session->CreateFile(temp.Text("f"), GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = 99000;
    ASSERT_EQ(shared->SetFilePointerEx_(h, at, nullptr, FILE_BEGIN), 1);
    const struct {
        std::uint64_t count;
        std::uint64_t bound;
    } cases[] = {
        {10, 10},
        {CRemoteFileSystemServer::CReadFileCallback::kCountedAsAsked, 64 * 1024},
        {1 << 20, 1000},
        {std::uint64_t{CRemoteFileSystemWire::MaxReadCount} + 1, 0},
    };
    for (const auto& c : cases) {
        Transports::CCallbackParams params(
            ToArray(Oracle("readfile_request " + Number(h) + " " + std::to_string(c.count))), new Base::ByteArray());
        EXPECT_EQ(read.GetAnswerBound(params), std::optional<std::uint64_t>(c.bound)) << c.count;
    }
    EXPECT_EQ(session->CloseFile(h), 1);
}

// A replace is a "RenameFile" with the replace flag after the paths; a plain rename
// sends the paths alone, as clients always did. An answer without the flags is a server
// of an earlier version that only renamed: when that failed because the name is taken,
// the client deletes the old version and renames, and for any other failure it stops.
TEST_F(RemoteWire, AReplaceIsARenameWithFlagsAndAnEarlierServersAnswerFallsBack) {
    auto rename = Script(u"RenameFile", Oracle("rename_reply 1 1"));
    auto lastError = Script(u"GetLastError", Hex("b7000000"));  // 183, the name is taken
    auto deletion = Script(u"DeleteFile", Hex("01000000"));
    EXPECT_EQ(remote->ReplaceFile(u"/d/n\u00e9w", u"/d/f"), TRUE);
    EXPECT_EQ(rename->request, Oracle("rename_request " + Quote("/d/n\u00e9w") + " /d/f 1"));
    EXPECT_EQ(remote->RenameFile(u"/d/new", u"/d/f"), TRUE);
    EXPECT_EQ(rename->request, Oracle("rename_request /d/new /d/f"));
    EXPECT_EQ(remote->PlaceCopyAhead(u"/d/new", u"/d/f"), TRUE);
    EXPECT_EQ(rename->request, Oracle("rename_request /d/new /d/f 2")) << "a copy put ahead of its turn";

    struct Case {
        const char* name;
        Bytes answer;
        DWORD error;  // what the peer's GetLastError gives after the rename
        BOOL result;
        std::vector<Bytes> renames;  // every RenameFile request
        bool deletes;
    };
    const Bytes replace = Oracle("rename_request /d/new /d/f 1");
    const Bytes plain = Oracle("rename_request /d/new /d/f");
    const Case cases[] = {
        {"the server replaced", Oracle("rename_reply 1 1"), 183, TRUE, {replace}, false},
        {"the server could not replace", Oracle("rename_reply 0 1"), 183, FALSE, {replace}, false},
        {"an earlier server found the name taken", Oracle("rename_reply 0"), 183, TRUE, {replace, plain}, true},
        {"an earlier server found it taken (80)", Oracle("rename_reply 0"), 80, TRUE, {replace, plain}, true},
        {"an earlier server found the name free", Oracle("rename_reply 1"), 183, TRUE, {replace}, false},
        {"an earlier server found no file", Oracle("rename_reply 0"), 2, FALSE, {replace}, false},
        {"flags without the replace", Oracle("rename_reply 0 0"), 2, FALSE, {replace}, false},
    };
    for (const Case& c : cases) {
        // The fall-back's plain rename finds the name free.
        rename->answers = {c.answer, Oracle("rename_reply 1")};
        rename->requests.clear();
        deletion->requests.clear();
        lastError->answer = Bytes(reinterpret_cast<const char*>(&c.error), sizeof c.error);
        const BOOL result = remote->ReplaceFile(u"/d/new", u"/d/f");
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(rename->requests, c.renames) << c.name;
        EXPECT_EQ(deletion->requests, c.deletes ? std::vector<Bytes>{Oracle("getfiles_request /d/f")}
                                                : std::vector<Bytes>{})
            << c.name;
    }
    // A flags field the answer cannot hold is a broken answer.
    rename->answers.clear();
    rename->answer = Hex("0100000001");
    const Thrown thrown = Catch([&] { remote->ReplaceFile(u"/d/new", u"/d/f"); });
    EXPECT_EQ(thrown.kind, "IO");
    EXPECT_EQ(thrown.message, u"ReadPrimitive failed");
}

// The server replaces only when the request asks it to, and answers the flags it acted
// on; a request without flags, as every earlier client sends, gets the plain rename and
// the result alone.
TEST_F(RemoteWire, TheServerReplacesOnlyWhenAskedAndSaysSo) {
    const std::string dest = temp.Bytes("report.txt");
    const std::string fresh = temp.Bytes("fresh");
    Write(dest, "old");
    Write(fresh, "new");
    const std::string paths = Quote(fresh) + " " + Quote(dest);
    EXPECT_EQ(Raw(u"RenameFile", Oracle("rename_request " + paths)), Oracle("rename_reply 0"));
    EXPECT_EQ(Raw(u"RenameFile", Oracle("rename_request " + paths + " 12")), Oracle("rename_reply 0 0"))
        << "bits it does not know are not acted on";
    EXPECT_EQ(Raw(u"RenameFile", Oracle("rename_request " + paths + " 6")), Oracle("rename_reply 0 2"))
        << "a copy put ahead of its turn never replaces";
    EXPECT_EQ(Read(dest), "old");
    bool answered = false;
    EXPECT_EQ(Raw(u"RenameFile", Oracle("rename_request " + paths) + Hex("0100"), &answered), "");
    EXPECT_TRUE(answered);

    EXPECT_EQ(Raw(u"RenameFile", Oracle("rename_request " + paths + " 1")), Oracle("rename_reply 1 1"));
    EXPECT_EQ(Read(dest), "new");
    EXPECT_FALSE(Exists(fresh));
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/report.txt")), "old");
    const std::string trash = TrashList();
    EXPECT_NE(trash.find(" " + dest + "\n"), std::string::npos) << trash;
    // A replace that fails says so with the flags: the client does not fall back.
    EXPECT_EQ(Raw(u"RenameFile", Oracle("rename_request " + paths + " 1")), Oracle("rename_reply 0 1"));
    EXPECT_EQ(Read(dest), "new");
}

// Against a server of an earlier version the replace still ends with the new version at
// the name and the old one in that PC's Trash under its own name and place; a rename it
// refuses for another reason changes nothing.
TEST_F(RemoteWire, AnEarlierServerStillGetsTheReplaceDone) {
    const Base::SmartPtr<CPeerFileSession> session = Base::MakeSmart<CPeerFileSession>(shared);
    host->RegisterRPC(u"RenameFile", new EarlierRenameFile(session));
    host->RegisterRPC(u"GetLastError", new CRemoteFileSystemServer::CGetLastErrorCallback(session));
    const std::string dest = temp.Bytes("report.txt");
    Write(dest, "old");
    Write(temp.Bytes("fresh"), "new");
    EXPECT_EQ(remote->ReplaceFile(temp.Text("missing"), temp.Text("report.txt")), FALSE);
    EXPECT_EQ(remote->GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Read(dest), "old");
    EXPECT_EQ(TrashList(), "");

    EXPECT_EQ(remote->ReplaceFile(temp.Text("fresh"), temp.Text("report.txt")), TRUE);
    EXPECT_EQ(Read(dest), "new");
    EXPECT_FALSE(Exists(temp.Bytes("fresh")));
    EXPECT_EQ(Read(dataHome.Bytes("Trash/files/report.txt")), "old");
    const std::string trash = TrashList();
    EXPECT_NE(trash.find(" " + dest + "\n"), std::string::npos) << trash;
}

} // namespace
} // namespace ZelvioLibTests
