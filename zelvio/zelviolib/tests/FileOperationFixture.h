#pragma once
// What the file-operation tests share: a handler that answers from a script and
// records what it was asked, a cancel flag, a progress that notices ticks arriving
// on two threads at once, a local file system whose calls a test can make fail, and
// a fixture over a temporary folder with the platform started (location texts name
// the computer).
#include "LocalFixture.h"

#include "platform/ICanceled.h"
#include "platform/IProgress.h"
#include "platform/ISimpleProgress.h"
#include "platform/Platform.h"
#include "zelviolib/model/CExceptionlessFileSystem.h"
#include "zelviolib/operations/CFileOperation.h"
#include "zelviolib/model/CFolder.h"
#include "zelviolib/operations/IErrorHandler.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ZelvioLibTests {

using namespace ZelvioLib;

class ScriptedHandler : public IErrorHandler {
public:
    std::deque<Answer> answers; // for AskQuestion; Cancel when it runs out
    std::deque<int> actions;    // for AskErrorAction; abort when it runs out
    std::vector<std::u16string> errors, questions, prompts;
    std::vector<int> promptCodes;

    void ReportError(const char16_t* text) override { errors.emplace_back(text != nullptr ? text : u"(null)"); }
    Answer AskQuestion(QuestionType, const char16_t* text) override {
        questions.emplace_back(text);
        return Take(answers, Cancel);
    }
    int AskErrorAction(const char16_t* text, int error) override {
        prompts.emplace_back(text != nullptr ? text : u"(null)");
        promptCodes.push_back(error);
        return Take(actions, ErrorActionAbort);
    }
    int ReportInsufficientSpace(const char16_t*, const char16_t*, std::uint64_t) override { return 3; }

private:
    template <class T>
    static T Take(std::deque<T>& queue, T otherwise) {
        if (queue.empty())
            return otherwise;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

class CancelFlag : public Platform::ICanceled {
public:
    std::atomic<int> flag {0};
    int IsCanceled() override { return flag.load(); }
};

// Sums the ticks; `overlapped` turns true when two Ticks ever ran at once. onTick
// runs inside each Tick.
class RecordingProgress : public Platform::ISimpleProgress {
public:
    std::atomic<std::uint64_t> total {0};
    std::atomic<int> ticks {0};
    std::atomic<bool> overlapped {false};
    std::vector<std::u16string> texts;
    std::function<void(std::uint64_t)> onTick;
    std::function<void(const std::u16string&)> onText;

    void Tick(ULONGLONG count) override {
        if (inside_.fetch_add(1) != 0)
            overlapped = true;
        total += count;
        ++ticks;
        if (onTick)
            onTick(total);
        inside_.fetch_sub(1);
    }
    void SetText(const char16_t* text) override {
        texts.emplace_back(text);
        if (onText)
            onText(texts.back());
    }

private:
    std::atomic<int> inside_ {0};
};

// This PC's file system with hooks in front of some calls: a hook that returns
// true makes the call fail with `code`.
class FaultyFileSystem : public CExceptionlessFileSystem {
public:
    explicit FaultyFileSystem(IFileSystem* local) : CExceptionlessFileSystem(local) {}

    std::function<bool(HANDLE)> failRead;
    std::function<bool(const std::u16string&, const std::u16string&)> failRename;
    std::function<bool(const std::u16string&)> failDelete;
    std::function<void(const std::u16string&, DWORD)> onCreate;
    // Runs, under the lock, before each write with the bytes it is asked to write.
    std::function<void(DWORD)> onWrite;
    DWORD code = 5;
    bool throwInstead = false; // an injected failure throws IOException, as a lost peer does
    std::mutex lock;           // hooks run on several threads in the parallel copy
    std::vector<std::pair<HANDLE, LONGLONG>> seeks;

    HANDLE CreateFile_(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        if (onCreate) {
            std::lock_guard<std::mutex> guard(lock);
            onCreate(path, disposition);
        }
        return CExceptionlessFileSystem::CreateFile_(path, access, share, disposition, flags);
    }
    BOOL ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
        if (failRead && failRead(handle))
            return Fail();
        return CExceptionlessFileSystem::ReadFile_(handle, buffer, count, read);
    }
    BOOL WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
        if (onWrite) {
            std::lock_guard<std::mutex> guard(lock);
            onWrite(count);
        }
        return CExceptionlessFileSystem::WriteFile_(handle, buffer, count, written);
    }
    BOOL SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            seeks.emplace_back(handle, distance.QuadPart);
        }
        return CExceptionlessFileSystem::SetFilePointerEx_(handle, distance, position, method);
    }
    BOOL RenameFile(const char16_t* from, const char16_t* to) override {
        if (failRename && failRename(from, to))
            return Fail();
        return CExceptionlessFileSystem::RenameFile(from, to);
    }
    BOOL DeleteFile_(const char16_t* path) override {
        if (failDelete && failDelete(path))
            return Fail();
        return CExceptionlessFileSystem::DeleteFile_(path);
    }
    // The injected code right after an injected failure (callers ask at once).
    DWORD GetLastError() override {
        if (failed_) {
            failed_ = false;
            return code;
        }
        return CExceptionlessFileSystem::GetLastError();
    }

private:
    BOOL Fail() {
        if (throwInstead)
            Base::Throw<Base::IOException>(u"the peer is gone");
        failed_ = true;
        return FALSE;
    }
    static inline thread_local bool failed_ = false;
};

// A large sparse file with distinct random blocks at the start, the end and around
// every eighth of it, so that a section of a parallel copy written at the wrong
// place or not at all changes the checksum. True when made.
inline bool WriteLargeFile(const std::string& path, std::uint64_t size) {
    std::string command = "truncate -s " + std::to_string(size) + " '" + path + "'";
    const std::uint64_t base = size / 8;
    for (std::uint64_t i = 0; i <= 8; ++i) {
        const std::uint64_t at = std::min(size - 4096, i * base > 2048 ? i * base - 2048 : 0);
        command += " && head -c 4096 /dev/urandom | dd of='" + path + "' bs=1 seek=" + std::to_string(at) +
                   " conv=notrunc status=none";
    }
    return std::system((command + " && touch -d @1600000000.7654321 '" + path + "'").c_str()) == 0;
}

class FileOperationTest : public LocalFixture {
protected:
    void SetUp() override {
        LocalFixture::SetUp();
        ASSERT_EQ(Platform::CPlatform::InitializePlatform(), 1);
    }
    void TearDown() override {
        Platform::CPlatform::UninitializePlatform();
        LocalFixture::TearDown();
    }

    Base::SmartPtr<CFolder> Folder(const std::string& name = "", IFileSystem* fileSystem = nullptr) {
        const std::string path = name.empty() ? temp.Path() : temp.Bytes(name);
        return Base::MakeSmart<CFolder>(Base::String::FromUtf8(path), fileSystem != nullptr ? fileSystem : fs.get());
    }
    Base::SmartPtr<CFileInfo> Info(const std::string& path) { return fs->GetFileInfo(Base::String::FromUtf8(path)); }
    static std::string Sha256(const std::string& path) { return Run("sha256sum < '" + path + "' | cut -d' ' -f1"); }
    static std::string MTime(const std::string& path) { return Run("stat -c %y '" + path + "'"); }
    // Every entry under folder, hidden ones included, one per line, sorted.
    static std::string Listing(const std::string& folder) {
        return Run("cd '" + folder + "' && find . -mindepth 1 | sort");
    }
    static void MakeFolder(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }
};

} // namespace ZelvioLibTests
