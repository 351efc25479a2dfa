/*
 * Drives the other side's file system from text commands and serves this process's own files over
 * the same channel. The constructor builds a remote system on the channel, keeps its file system
 * as fs_ and starts a server; AddCommands then hangs one function per command on the shell. File
 * commands call through fs_, except fs-read, which goes straight to the channel, and they answer
 * with Say. The commands hold a bare this, so the object must live as long as the shell can run
 * them.
 */
#include "PeerFiles.h"

#include "PeerOutput.h"

#include "base/Exception.h"
#include "base/List.h"
#include "platform/Platform.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/operations/CStagedFile.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Peer {

namespace {

constexpr unsigned kDefaultChunk = 1024 * 1024;

Base::String Text(const std::string& utf8) { return Base::String::FromUtf8(utf8); }

// A missing argument gives 1 MiB. A word that is no number makes stoul throw, which the wrapper in
// AddCommands turns into the command's error line.
unsigned Chunk(const std::vector<std::string>& args, std::size_t index) {
    return index < args.size() ? static_cast<unsigned>(std::stoul(args[index])) : kDefaultChunk;
}

// This process's address space in bytes (VmSize).
std::uint64_t AddressSpace() {
    std::ifstream status("/proc/self/status");
    // The kernel gives the size in kB after a 7-character label: "VmSize:   20480 kB" parses as
    // 20480 and returns 20971520. stoull skips the blanks before the number and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) * 1024;
    return 0;
}

} // namespace

PeerFiles::PeerFiles(Base::SmartPtr<PeerChannel> channel) : channel_(channel) {
    // The other side's variables ("%COMPUTERNAME%" ...) are expanded by the platform.
    Platform::CPlatform::InitializePlatform();
    // fs_ comes out of remote_, so the remote system has to exist first.
    remote_ = new ZelvioLib::CRemoteSystem(channel);
    fs_ = remote_->get_FileSystem();
    Serve();
}

PeerFiles::~PeerFiles() {
    // The server is stopped while the platform is still initialized; the members themselves are
    // released only after this body.
    server_->Stop();
    Platform::CPlatform::UninitializePlatform();
}

void PeerFiles::Serve() {
    server_ = new ZelvioLib::CRemoteSystemServer(channel_);
    if (!server_->Start())
        Say("fs-serve failed");
}

void PeerFiles::AddCommands(PeerShell& shell) {
    // Every command answers on one line, also when its call does not come back.
    const auto add = [&](const std::string& name, std::function<void(const Args&)> run) {
        // name and run are captured by value because the shell keeps this function after
        // AddCommands has returned and its locals are gone.
        shell.AddCommand(name, [name, run](const Args& args) {
            try {
                // A missing argument ends up here too: at() throws std::out_of_range, and the test
                // reads "fs-mkdir error ..." instead of waiting for a line that never comes.
                run(args);
            } catch (Base::Exception* e) {
                Say(name + " error " + e->Message.ToUtf8());
                // Base exceptions are thrown as pointers, so the handler that catches one has to
                // free it.
                delete e;
            } catch (const std::exception& e) {
                Say(name + " error " + e.what());
            }
        });
    };
    add("fs-list", [this](const Args& a) { List(a, false); });
    add("fs-count", [this](const Args& a) { List(a, true); });
    add("fs-mkdir", [this](const Args& a) { Result("fs-mkdir", fs_->CreateFolder(Text(a.at(1)))); });
    add("fs-put", [this](const Args& a) { Copy(a, true); });
    add("fs-get", [this](const Args& a) { Copy(a, false); });
    add("fs-put-replace", [this](const Args& a) { PutReplace(a); });
    add("fs-rename", [this](const Args& a) { Result("fs-rename", fs_->RenameFile(Text(a.at(1)), Text(a.at(2)))); });
    add("fs-replace", [this](const Args& a) { Result("fs-replace", fs_->ReplaceFile(Text(a.at(1)), Text(a.at(2)))); });
    add("fs-delete", [this](const Args& a) { Result("fs-delete", fs_->DeleteFile_(Text(a.at(1)))); });
    add("fs-exists", [this](const Args& a) {
        const Base::String path = Text(a.at(1));
        Say(fs_->FolderExists(path) ? "fs-exists folder" : fs_->FileExists(path) ? "fs-exists file" : "fs-exists none");
    });
    add("fs-create", [this](const Args& a) { Create(a); });
    add("fs-read", [this](const Args& a) { RawRead(a); });
    add("fs-limit-memory", [this](const Args& a) { LimitMemory(a); });
}

// The operation has already run as the caller's argument, so the error code is still its own as
// long as no other fs_ call comes in between.
void PeerFiles::Result(const std::string& name, BOOL ok) {
    Say(ok ? name + " ok" : name + " failed " + std::to_string(fs_->GetLastError()));
}

void PeerFiles::List(const Args& args, bool countsOnly) {
    const std::string name = countsOnly ? "fs-count" : "fs-list";
    const Base::String path = Text(args.at(1));
    auto files = fs_->GetFiles(path);
    auto folders = fs_->GetSubFolders(path);
    // Both lists are checked before either is used, since the code below dereferences them;
    // fs-count fetches the same two lists and only prints less.
    if (!files || !folders) {
        Say(name + " failed " + std::to_string(fs_->GetLastError()));
        return;
    }
    if (countsOnly) {
        Say(name + " ok " + std::to_string(files->get_Count()) + " " + std::to_string(folders->get_Count()));
        return;
    }
    std::string line = "fs-list ok";
    // A folder holding a.txt of 5 bytes and a subfolder sub gives "fs-list ok f:a.txt:5 d:sub".
    for (const auto& file : *files)
        line += " f:" + file->get_Name().ToUtf8() + ":" + std::to_string(file->get_Size());
    for (const auto& folder : *folders)
        line += " d:" + folder->get_Name().ToUtf8();
    Say(line);
}

// One file in calls of CHUNK bytes: this PC's file to the other side (put) or back.
void PeerFiles::Copy(const Args& args, bool put) {
    const std::string name = put ? "fs-put" : "fs-get";
    // The two paths swap places between the commands: fs-put names the local file first, fs-get
    // the remote one.
    const std::string local = args.at(put ? 1 : 2);
    const Base::String remote = Text(args.at(put ? 2 : 1));
    std::vector<char> buffer(Chunk(args, 3));
    // The clock starts before both files are opened and is read after both are closed, so the time
    // reported covers more than the data calls.
    const auto start = std::chrono::steady_clock::now();
    const int fd = put ? ::open(local.c_str(), O_RDONLY | O_CLOEXEC)
                       : ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Say(name + " failed local");
        return;
    }
    const HANDLE h = put ? fs_->CreateFile_(remote, ZelvioLib::GENERIC_WRITE, 0, ZelvioLib::CREATE_ALWAYS,
                                            ZelvioLib::FILE_ATTRIBUTE_NORMAL)
                         : fs_->CreateFile_(remote, ZelvioLib::GENERIC_READ, ZelvioLib::FILE_SHARE_READ,
                                            ZelvioLib::OPEN_EXISTING, 0);
    if (h == INVALID_HANDLE_VALUE) {
        ::close(fd);
        Say(name + " failed " + std::to_string(fs_->GetLastError()));
        return;
    }
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        DWORD n = 0;
        if (put) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            // Zero is the end of the file and a success, a negative value is a read error. With
            // the default chunk a file of 2500000 bytes goes out as 1048576, 1048576 and 402848
            // bytes, and the fourth read returns 0.
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            // A short write counts as a failure; the rest of the chunk is not sent again.
            ok = fs_->WriteFile_(h, buffer.data(), static_cast<DWORD>(got), &n) && n == static_cast<DWORD>(got);
        } else {
            ok = fs_->ReadFile_(h, buffer.data(), static_cast<DWORD>(buffer.size()), &n) != 0;
            // A successful read of no bytes marks the end of the remote file and leaves ok true.
            if (!ok || n == 0)
                break;
            ok = ::write(fd, buffer.data(), n) == static_cast<ssize_t>(n);
        }
        if (!ok)
            break;
        total += n;
    }
    // The close stands before "&& ok" so that it runs even after a failed copy; the other way
    // round the handle would stay open. A close that fails also turns a finished copy into a
    // failed one, here and for the local file.
    ok = fs_->CloseFile(h) && ok;
    ok = ::close(fd) == 0 && ok;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    Say(ok ? name + " ok " + std::to_string(total) + " " + std::to_string(us.count())
           : name + " failed " + std::to_string(fs_->GetLastError()));
}

// The copy's own road to the other side: its bytes into a staged file beside REMOTE,
// then the staged file put in place, over the file at REMOTE, and told done once the
// other side's flush confirmed it (a batch of one copy).
void PeerFiles::PutReplace(const Args& args) {
    std::ifstream in(args.at(1), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened has failbit set without eofbit and is caught here. Reading
    // through istreambuf_iterator sets no flags, so an opened file, even an empty one, passes.
    if (!in.good() && !in.eof()) {
        Say("fs-put-replace failed local");
        return;
    }
    ZelvioLib::CStagedFile staged(fs_.get(), Text(args.at(2)));
    const HANDLE h = staged.Create(ZelvioLib::FILE_FLAG_SEQUENTIAL_SCAN);
    if (h == INVALID_HANDLE_VALUE) {
        Say("fs-put-replace failed " + std::to_string(fs_->GetLastError()));
        return;
    }
    DWORD n = 0;
    // The whole file goes out in one call, unlike fs-put, and must be taken in full.
    const bool written = fs_->WriteFile_(h, data.data(), static_cast<DWORD>(data.size()), &n) != 0 && n == data.size();
    // Closing does not depend on the write's result, and it comes before Commit puts the staged
    // file in place.
    const bool closed = fs_->CloseFile(h) != 0;
    if (!written || !closed) {
        Say("fs-put-replace failed " + std::to_string(fs_->GetLastError()));
        return;
    }
    // The flush is asked for only when Commit returned 0, and its error is looked up under the
    // final path, not the staged one. "ok" therefore needs both steps to succeed.
    DWORD error = staged.Commit(ZelvioLib::FILE_ATTRIBUTE_NORMAL, true);
    if (error == 0 && !fs_->FlushWrites(ZelvioLib::IFileSystem::Unconfirmed::TakenBack))
        error = fs_->GetFlushError(Text(args.at(2)).c_str());
    Say(error == 0 ? "fs-put-replace ok" : "fs-put-replace failed " + std::to_string(error));
}

void PeerFiles::Create(const Args& args) {
    const HANDLE h = fs_->CreateFile_(Text(args.at(1)), ZelvioLib::GENERIC_WRITE, 0, ZelvioLib::CREATE_ALWAYS,
                                      ZelvioLib::FILE_ATTRIBUTE_NORMAL);
    DWORD n = 0;
    // No CloseFile follows a successful write: the file stays open with 4 bytes in it, and the
    // printed number is the only record of the handle kept here.
    if (h == INVALID_HANDLE_VALUE || !fs_->WriteFile_(h, "half", 4, &n)) {
        Say("fs-create failed " + std::to_string(fs_->GetLastError()));
        return;
    }
    Say("fs-create ok " + std::to_string(h));
}

void PeerFiles::RawRead(const Args& args) {
    // The request is two 32-bit words, handle then count: "fs-read 5 100" sends 8 bytes holding 5
    // and 100.
    const std::uint32_t fields[2] = {static_cast<std::uint32_t>(std::stoul(args.at(1))),
                                     static_cast<std::uint32_t>(std::stoul(args.at(2)))};
    Base::SmartPtr<Base::ByteArray> answer;
    if (!channel_->MakeRemoteCall(u"ReadFile", new Base::ByteArray(fields, sizeof fields), answer, 60000)) {
        Say("fs-read failed");
        return;
    }
    std::int32_t ok = 0;
    // The answer begins with a 32-bit success flag. One shorter than 4 bytes is not read and is
    // reported as ok 0.
    if (answer->get_Length() >= 4)
        std::memcpy(&ok, answer->get_Data(), 4);
    Say("fs-read answer " + std::to_string(answer->get_Length()) + " ok " + std::to_string(ok) + " error " +
        std::to_string(fs_->GetLastError()));
}

void PeerFiles::LimitMemory(const Args& args) {
    // The limit is relative to the present use: at 200 MiB in use, an argument of 64 gives 264
    // MiB, or 276824064 bytes.
    const std::uint64_t limit = AddressSpace() + std::stoull(args.at(1)) * 1024 * 1024;
    // Soft and hard limit are set alike, so an unprivileged process cannot raise it again; it
    // holds for the rest of the run.
    const rlimit value{limit, limit};
    Say(::setrlimit(RLIMIT_AS, &value) == 0 ? "fs-limit-memory ok" : "fs-limit-memory failed");
}

} // namespace Peer
