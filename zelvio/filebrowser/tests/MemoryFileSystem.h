/*
 * Answers file system queries from one sorted map of full paths, which tests fill through
 * AddFolder and AddFile or by editing it directly. Paths match exactly, letter case included. Info
 * turns a stored entry into the CFileInfo that callers see, and List picks a folder's direct
 * children out of the map. RenameFile, CreateFolder and SetFileAttributes_ note the reason for a
 * refusal in lastError, which a later success leaves as it was. Opening, reading, writing and
 * deleting simply fail, without being counted.
 */
#pragma once
// An in-memory file system for the file browser's tests: folders and files under
// absolute paths, a drive list, and a count of every call, so that tests can see how
// often a (slow, remote) file system is asked.
#include "base/List.h"
#include "platform/FileSystem.h"
#include "platform/Util.h"
#include "platform/VolumeInformation.h"
#include "zelviolib/model/CDriveInfo.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/model/FileSystemDefs.h"
#include "zelviolib/model/IFileSystem.h"

#include <map>
#include <string>
#include <vector>

namespace FileBrowserTests {

using namespace ZelvioLib;

class MemoryFileSystem : public virtual IFileSystem {
public:
    struct Entry {
        bool folder = false;
        ULONGLONG size = 0;
        ULONGLONG seconds = 0; // last write, seconds since 1601
        // ORed onto the attributes that Info derives, so a test can add bits here but cannot take
        // away the directory, archive or hidden bit.
        DWORD extraAttributes = 0;
    };
    std::map<std::u16string, Entry> entries; // by full path
    std::vector<std::pair<std::u16string, DWORD>> drives{{u"/", DRIVE_FIXED}};
    std::map<std::u16string, std::u16string> labels;
    // Keyed by the method's name with its trailing underscore, as in Calls("SetFileAttributes_").
    std::map<std::string, int> calls;
    std::map<std::u16string, int> subFolderListings; // GetSubFolders calls by folder
    // Names to answer instead of the real ones (a hostile peer): path -> name.
    std::map<std::u16string, std::u16string> forgedNames;
    DWORD lastError = 0;

    // Replaces an entry already stored at this path and is not counted as a call. Parents are not
    // created: a child of a folder that was never added can be looked up, but listing that folder
    // gives null.
    void AddFolder(const std::u16string& path, DWORD attributes = 0) {
        entries[path] = Entry{true, 0, 0, attributes};
    }
    void AddFile(const std::u16string& path, ULONGLONG size = 0, ULONGLONG seconds = 0, DWORD attributes = 0) {
        entries[path] = Entry{false, size, seconds, attributes};
    }
    int Calls(const std::string& name) const {
        auto it = calls.find(name);
        return it == calls.end() ? 0 : it->second;
    }

    Base::SmartPtr<DriveRootList> GetDriveRoots() override { return nullptr; }
    Base::SmartPtr<DriveList> GetDrives() override {
        ++calls["GetDrives"];
        auto list = Base::MakeSmart<DriveList>();
        for (const auto& [name, type] : drives)
            list->Add(new CDriveInfo(Base::String::FromUtf16(name), type));
        return list;
    }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        ++calls["GetVolumeInformation_"];
        auto it = labels.find(root);
        if (it == labels.end())
            return nullptr;
        return Base::MakeSmart<Platform::CVolumeInformation>(it->second.c_str(), 0, 0);
    }
    Base::String ExpandEnvironmentVariables(const char16_t* text) override { return text; }
    HANDLE CreateFile_(const char16_t*, DWORD, DWORD, DWORD, DWORD) override { return INVALID_HANDLE_VALUE; }
    BOOL ReadFile_(HANDLE, void*, DWORD, DWORD*) override { return FALSE; }
    BOOL WriteFile_(HANDLE, const void*, DWORD, DWORD*) override { return FALSE; }
    BOOL SetFilePointerEx_(HANDLE, LARGE_INTEGER, LARGE_INTEGER*, DWORD) override { return FALSE; }
    BOOL SetFileTime_(HANDLE, const FILETIME*, const FILETIME*, const FILETIME*) override { return FALSE; }
    BOOL CloseFile(HANDLE) override { return FALSE; }
    Base::SmartPtr<CFileInfo> GetFileInfo(const char16_t* path) override {
        ++calls["GetFileInfo"];
        auto it = entries.find(path);
        if (it == entries.end())
            return nullptr;
        return Info(it->first, it->second);
    }
    BOOL DeleteFile_(const char16_t*) override { return FALSE; }
    // Moves the entry and, for a folder, everything below it. An existing target is refused, and
    // so is renaming a path to itself; "a.txt" to "A.txt" works because the keys differ.
    BOOL RenameFile(const char16_t* from, const char16_t* to) override {
        ++calls["RenameFile"];
        auto it = entries.find(from);
        if (it == entries.end() || entries.count(to)) {
            lastError = it == entries.end() ? 2 : 183;
            return FALSE;
        }
        const std::u16string prefix = std::u16string(from) + u"/";
        // Collected apart from the map, since a new key inserted during the walk could sort ahead
        // of the iterator and be visited again.
        std::map<std::u16string, Entry> moved;
        for (auto e = entries.begin(); e != entries.end();) {
            if (e->first == from || e->first.rfind(prefix, 0) == 0) {
                moved[std::u16string(to) + e->first.substr(std::u16string(from).size())] = e->second;
                e = entries.erase(e);
            } else {
                ++e;
            }
        }
        entries.insert(moved.begin(), moved.end());
        return TRUE;
    }
    DWORD GetFileAttributes_(const char16_t* path) override {
        ++calls["GetFileAttributes_"];
        auto it = entries.find(path);
        // Goes through Info so that the answer has the same derived bits as GetFileInfo.
        return it == entries.end() ? INVALID_FILE_ATTRIBUTES : Info(it->first, it->second)->get_Attributes();
    }
    // Refused (access denied) unless acceptAttributes; the last value asked for is kept.
    bool acceptAttributes = false;
    DWORD lastAttributes = 0;
    BOOL SetFileAttributes_(const char16_t* path, DWORD attributes) override {
        ++calls["SetFileAttributes_"];
        // Kept even when the call is refused. The stored entry is not changed, so later queries
        // still report the old attributes.
        lastAttributes = attributes;
        if (!acceptAttributes || entries.find(path) == entries.end()) {
            lastError = 5;
            return FALSE;
        }
        return TRUE;
    }
    BOOL FolderExists(const char16_t* path) override {
        ++calls["FolderExists"];
        if (std::u16string(path) == u"/")
            return TRUE;
        auto it = entries.find(path);
        return it != entries.end() && it->second.folder;
    }
    BOOL CreateFolder(const char16_t* path) override {
        ++calls["CreateFolder"];
        if (entries.count(path)) {
            lastError = 183;
            return FALSE;
        }
        AddFolder(path);
        return TRUE;
    }
    BOOL DeleteFolder(const char16_t*) override { return FALSE; }
    Base::SmartPtr<FileInfoList> GetFiles(const char16_t* dir) override {
        ++calls["GetFiles"];
        return List(dir, false);
    }
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* dir) override {
        ++calls["GetSubFolders"];
        ++subFolderListings[dir];
        return List(dir, true);
    }
    DWORD GetLastError() override { return lastError; }

private:
    Base::SmartPtr<CFileInfo> Info(const std::u16string& path, const Entry& entry) {
        std::u16string name(Platform::CUtil::GetStringAfterLastWack(path.c_str()).View());
        // Replaced before the dot check below, so a forged name also decides whether the item is
        // hidden.
        auto forged = forgedNames.find(path);
        if (forged != forgedNames.end())
            name = forged->second;
        DWORD attributes = entry.extraAttributes | (entry.folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
        if (!name.empty() && name[0] == u'.')
            attributes |= FILE_ATTRIBUTE_HIDDEN;
        // FILETIME counts 100 ns units, split into two 32-bit halves: 430 seconds are
        // 4,300,000,000 units, giving high 1 and low 5,032,704. Zero seconds give an all-zero
        // time.
        const ULONGLONG ticks = entry.seconds * 10000000ULL;
        const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
        return Base::MakeSmart<CFileInfo>(name.c_str(), entry.size, time, time, time, attributes);
    }
    Base::SmartPtr<FileInfoList> List(const char16_t* dir, bool folders) {
        if (!FolderExists(dir))
            return nullptr;
        // Takes back the count of the check just made, so a successful listing does not look like
        // a FolderExists call by the code under test.
        --calls["FolderExists"];
        auto list = Base::MakeSmart<FileInfoList>();
        std::u16string prefix = dir;
        if (prefix.back() != u'/')
            prefix += u'/';
        // A direct child starts with the prefix and has no further slash: for /Docs, the path
        // /Docs/a.txt is listed and /Docs/A/x is not. Results come in the map's path order.
        for (const auto& [path, entry] : entries)
            if (path.rfind(prefix, 0) == 0 && path.find(u'/', prefix.size()) == std::u16string::npos &&
                entry.folder == folders)
                list->Add(Info(path, entry));
        return list;
    }
};

} // namespace FileBrowserTests
