#pragma once
// A file system that passes every call to a real one and injects the faults a
// synchronisation must survive: a volume that runs full, writes or moves that fail,
// folders that cannot be listed, entries with names no listing may carry, and a peer
// that goes away in the middle of a copy (every call then throws IOException, as the
// remote client does).
//
// Calls may come from several threads (the synchroniser keeps copies in flight): each
// call holds the double's lock, and the error GetLastError gives is that of the
// calling thread's last call.
#include "base/Exception.h"
#include "base/List.h"
#include "platform/LastError.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ZelvioLibTests {

using namespace ZelvioLib;

class FaultInjectingFileSystem : public virtual IFileSystem {
public:
    explicit FaultInjectingFileSystem(IFileSystem* inner) : inner(inner) {}

    // Bytes WriteFile_ may still write before each further write fails with
    // writeError (-1: no limit).
    std::int64_t writeBudget = -1;
    DWORD writeError = ERROR_DISK_FULL;
    // Bytes read and written before the peer is lost (-1: never).
    std::int64_t loseAfterBytes = -1;
    bool lost = false;
    // Paths (or last names) whose deletion, rename (as its source) or listing fails;
    // "*" stands for every name but those of temporary files (".quolvex-...").
    std::set<std::u16string> failDelete, failRename, failList;
    // Extra entries that GetFiles / GetSubFolders report for a folder.
    std::map<std::u16string, std::vector<Base::SmartPtr<CFileInfo>>> extraFiles, extraFolders;
    // Runs once before the first file is created for writing.
    std::function<void()> beforeFirstCreate;
    // Every path created for writing, in order.
    std::vector<std::u16string> created;
    // The error FlushWrites fails with, as a disk that lost what was written to it
    // (0: the flush is passed on), for the files written in the folders below
    // `flushFailsUnder` (empty: every file).
    DWORD flushError = 0;
    std::u16string flushFailsUnder;
    // Runs once before the first flush.
    std::function<void()> beforeFlush;
    // The flushes asked of it (a lost peer's throw, as the remote client's, and count none).
    int flushes = 0;
    // Flushes that throw IOException as the remote client's does where the link went
    // after the batch's writes; the ones after them are passed on, as a client answers a
    // flush on a fresh link with nothing written on it.
    int flushesLost = 0;

    Base::SmartPtr<DriveRootList> GetDriveRoots() override { return Live(), inner->GetDriveRoots(); }
    Base::SmartPtr<DriveList> GetDrives() override { return Live(), inner->GetDrives(); }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        return Live(), inner->GetVolumeInformation_(root);
    }
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        return Live(), inner->ExpandEnvironmentVariables(text);
    }
    HANDLE CreateFile_(const char16_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        auto held = Live();
        if ((access & GENERIC_WRITE) != 0 && disposition == CREATE_ALWAYS) {
            if (beforeFirstCreate) {
                auto hook = std::move(beforeFirstCreate);
                beforeFirstCreate = nullptr;
                hook();
            }
            created.emplace_back(path);
        }
        return Own(inner->CreateFile_(path, access, share, disposition, flags));
    }
    BOOL ReadFile_(HANDLE handle, void* buffer, DWORD count, DWORD* read) override {
        auto held = Live();
        const BOOL ok = Own(inner->ReadFile_(handle, buffer, count, read));
        if (read != nullptr)
            Spend(*read);
        return ok;
    }
    BOOL WriteFile_(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override {
        auto held = Live();
        if (written != nullptr)
            *written = 0;
        if (writeBudget >= 0 && static_cast<std::int64_t>(count) > writeBudget) {
            writeBudget = 0;
            return Fail(writeError);
        }
        const BOOL ok = Own(inner->WriteFile_(handle, buffer, count, written));
        if (ok && writeBudget >= 0)
            writeBudget -= count;
        Spend(count);
        return ok;
    }
    BOOL SetFilePointerEx_(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) override {
        return Live(), Own(inner->SetFilePointerEx_(handle, distance, position, method));
    }
    BOOL SetFileTime_(HANDLE handle, const FILETIME* c, const FILETIME* a, const FILETIME* w) override {
        return Live(), Own(inner->SetFileTime_(handle, c, a, w));
    }
    BOOL CloseFile(HANDLE handle) override { return Live(), Own(inner->CloseFile(handle)); }
    Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t* path) override { return Live(), inner->GetFileInfo(path); }
    BOOL DeleteFile_(const char16_t* path) override {
        auto held = Live();
        return Matches(failDelete, path) ? Fail(ERROR_ACCESS_DENIED) : Own(inner->DeleteFile_(path));
    }
    BOOL RenameFile(const char16_t* from, const char16_t* to) override {
        auto held = Live();
        return Matches(failRename, from) ? Fail(ERROR_ACCESS_DENIED) : Own(inner->RenameFile(from, to));
    }
    DWORD GetFileAttributes_(const char16_t* path) override { return Live(), inner->GetFileAttributes_(path); }
    BOOL SetFileAttributes_(const char16_t* path, DWORD attributes) override {
        return Live(), Own(inner->SetFileAttributes_(path, attributes));
    }
    BOOL FolderExists(const char16_t* path) override { return Live(), inner->FolderExists(path); }
    BOOL CreateFolder(const char16_t* path) override { return Live(), Own(inner->CreateFolder(path)); }
    BOOL DeleteFolder(const char16_t* path) override {
        auto held = Live();
        return Matches(failDelete, path) ? Fail(ERROR_ACCESS_DENIED) : Own(inner->DeleteFolder(path));
    }
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* path) override { return List(path, false); }
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* path) override { return List(path, true); }
    DWORD GetLastError() override { return ownError != 0 ? ownError : inner->GetLastError(); }
    ULONGLONG GetTimeResolution(const char16_t* path) override { return Live(), inner->GetTimeResolution(path); }
    BOOL FlushWrites(Unconfirmed unconfirmed) override {
        if (beforeFlush)
            std::exchange(beforeFlush, nullptr)();
        auto held = Live();
        if (flushesLost > 0) {
            --flushesLost;
            Base::Throw<Base::IOException>(u"the link ended before the flush");
        }
        ++flushes;
        return flushError != 0 ? Fail(flushError) : Own(inner->FlushWrites(unconfirmed));
    }
    // An injected failure is no failure of the inner file system, which took back nothing.
    bool TakesBackUnconfirmed() override {
        auto held = Live();
        return flushError == 0 && inner->TakesBackUnconfirmed();
    }
    bool GetChangeStamp(const char16_t* path, ChangeStamp& stamp) override {
        auto held = Live();
        return inner->GetChangeStamp(path, stamp);
    }
    DWORD GetFlushError(const char16_t* path) override {
        auto held = Live();
        if (flushError == 0)
            return inner->GetFlushError(path);
        const std::u16string_view text(path);
        const bool under = flushFailsUnder.empty() ||
                           (text.size() > flushFailsUnder.size() && text.substr(0, flushFailsUnder.size()) == flushFailsUnder &&
                            text[flushFailsUnder.size()] == u'/');
        return under ? flushError : ERROR_SUCCESS;
    }
    Base::String GetLinkTarget(const char16_t* path) override { return Live(), inner->GetLinkTarget(path); }

private:
    std::unique_lock<std::recursive_mutex> Live() {
        std::unique_lock<std::recursive_mutex> held(mutex);
        if (lost)
            Base::Throw<Base::IOException>(u"the peer is gone");
        return held;
    }
    void Spend(std::int64_t bytes) {
        if (loseAfterBytes < 0)
            return;
        loseAfterBytes -= bytes;
        if (loseAfterBytes <= 0)
            lost = true;
    }
    static bool Matches(const std::set<std::u16string>& names, const char16_t* path) {
        const std::u16string p(path);
        const std::u16string last = p.substr(p.rfind(u'/') + 1);
        return names.count(p) != 0 || names.count(last) != 0 ||
               (names.count(u"*") != 0 && last.rfind(u".quolvex-", 0) != 0);
    }
    BOOL Fail(DWORD error) {
        ownError = error;
        return FALSE;
    }
    template <class T>
    T Own(T result) {
        ownError = 0;
        return result;
    }
    Base::SmartPtr<FileInfoList> List(const char16_t* path, bool folders) {
        auto held = Live();
        if (Matches(failList, path)) {
            ownError = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        ownError = 0;
        Base::SmartPtr<FileInfoList> list = folders ? inner->GetSubFolders(path) : inner->GetFiles(path);
        auto& extra = folders ? extraFolders : extraFiles;
        if (list && extra.count(path) != 0)
            for (const auto& info : extra[path])
                list->Add(info);
        return list;
    }

    IFileSystem* inner;
    std::recursive_mutex mutex;
    static inline thread_local DWORD ownError = 0;
};

} // namespace ZelvioLibTests
