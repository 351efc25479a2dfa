#pragma once
// A PC for the detection tests, scripted: its fixed drives with their labels, its
// folder variables and a tree of folders (a name with a leading dot is hidden). A
// folder in `unreadable` cannot be listed; with `lost` set every call throws
// IOException, as the remote client does when the peer is gone.
#include "FakeFileSystem.h"

#include "zelviolib/model/ISystem.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace MigrationTests {

using namespace ZelvioLib;

class ScriptedFileSystem : public ZelvioLibTests::FakeFileSystem {
public:
    std::vector<std::u16string> drives {u"/"};
    std::map<std::u16string, std::u16string> labels;
    std::map<std::u16string, std::u16string> variables;
    std::map<std::u16string, std::vector<std::u16string>> tree;
    std::set<std::u16string> unreadable;
    bool lost = false;

    Base::SmartPtr<DriveRootList> GetDriveRoots() override {
        Live();
        auto roots = Base::MakeSmart<DriveRootList>();
        for (const auto& drive : drives)
            roots->Add(Base::String::FromUtf16(drive));
        return roots;
    }
    Base::SmartPtr<DriveList> GetDrives() override {
        Live();
        auto list = Base::MakeSmart<DriveList>();
        for (const auto& drive : drives)
            list->Add(Base::MakeSmart<CDriveInfo>(Base::String::FromUtf16(drive), DRIVE_FIXED));
        return list;
    }
    Base::SmartPtr<Platform::CVolumeInformation> GetVolumeInformation_(const char16_t* root) override {
        Live();
        const auto label = labels.find(root);
        return Base::MakeSmart<Platform::CVolumeInformation>(label != labels.end() ? label->second.c_str() : u"",
                                                             1ull << 40, 1ull << 41);
    }
    // Every %NAME% that is defined is replaced; the others stay as written.
    Base::String ExpandEnvironmentVariables(const char16_t* text) override {
        Live();
        std::u16string result(text);
        for (const auto& [name, value] : variables)
            for (std::size_t at; (at = result.find(u"%" + name + u"%")) != std::u16string::npos;)
                result.replace(at, name.size() + 2, value);
        return Base::String::FromUtf16(result);
    }
    Base::SmartPtr<FileInfoList> GetSubFolders(const char16_t* path) override {
        Live();
        const auto entry = tree.find(path);
        if (entry == tree.end() || unreadable.count(path) != 0) {
            error = 5;
            return nullptr;
        }
        error = 0;
        auto list = Base::MakeSmart<FileInfoList>();
        for (const auto& name : entry->second)
            list->Add(Base::MakeSmart<CFileInfo>(
                name.c_str(), 0, FILETIME {}, FILETIME {}, FILETIME {},
                FILE_ATTRIBUTE_DIRECTORY | (name[0] == u'.' ? FILE_ATTRIBUTE_HIDDEN : 0)));
        return list;
    }
    DWORD GetLastError() override { return error; }

    // Adds a folder and every parent up to the root.
    void AddFolder(const std::u16string& path) {
        tree[path];
        for (std::u16string child = path; child != u"/";) {
            const std::size_t slash = child.rfind(u'/');
            const std::u16string parent = slash == 0 ? u"/" : child.substr(0, slash);
            auto& names = tree[parent];
            const std::u16string name = child.substr(slash + 1);
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
            child = parent;
        }
    }

private:
    void Live() {
        if (lost)
            Base::Throw<Base::IOException>(u"the peer is gone");
    }
    DWORD error = 0;
};

// A PC around any file system.
class TestSystem : public virtual ISystem {
public:
    explicit TestSystem(Base::SmartPtr<IFileSystem> fileSystem) : fileSystem(fileSystem) {}
    Base::SmartPtr<IFileSystem> get_FileSystem() override { return fileSystem; }

private:
    Base::SmartPtr<IFileSystem> fileSystem;
};

} // namespace MigrationTests
