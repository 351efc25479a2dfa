#pragma once
// A local file system over a temporary folder, with its own temporary trash home
// ($XDG_DATA_HOME) so that deletions land where the test can look.
#include "PrivateMounts.h"
#include "TempFolder.h"

#include "base/List.h"
#include "platform/LastError.h"
#include "zelviolib/model/CFileInfo.h"
#include "zelviolib/local/CLocalFileSystem.h"
#include "zelviolib/model/FileSystemDefs.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace ZelvioLibTests {

using namespace ZelvioLib;

class LocalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        ASSERT_FALSE(dataHome.Path().empty());
        const char* old = std::getenv("XDG_DATA_HOME");
        hadDataHome = old != nullptr;
        oldDataHome = old != nullptr ? old : "";
        ::setenv("XDG_DATA_HOME", dataHome.Path().c_str(), 1);
    }
    void TearDown() override {
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    static void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
    static unsigned Mode(const std::string& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFF;
    }
    // The output of a shell command, run with XDG_DATA_HOME set to the test's trash home.
    static std::string Run(const std::string& command) {
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            std::array<char, 4096> buffer {};
            while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
                output.append(buffer.data(), n);
            ::pclose(pipe);
        }
        return output;
    }
    std::string TrashList() { return Run("trash-list 2>/dev/null"); }

    // The names of a listing, as the file system's text.
    static std::vector<std::u16string> Names(const Base::SmartPtr<IFileSystem::FileInfoList>& list) {
        std::vector<std::u16string> names;
        if (list)
            for (const auto& info : *list)
                names.emplace_back(info->get_Name().View());
        return names;
    }
    static Base::SmartPtr<CFileInfo> Find(const Base::SmartPtr<IFileSystem::FileInfoList>& list,
                                          const Base::String& name) {
        if (list)
            for (const auto& info : *list)
                if (info->get_Name() == name)
                    return info;
        return nullptr;
    }

    // CI machines have everything a test needs: there a missing piece is a failure,
    // elsewhere the test skips itself.
    static bool MustRunEverything() { return PrivateMounts::Required(); }

    TempFolder temp;
    TempFolder dataHome;
    Base::SmartPtr<CLocalFileSystem> fs = Base::MakeSmart<CLocalFileSystem>();

private:
    bool hadDataHome = false;
    std::string oldDataHome;
};

} // namespace ZelvioLibTests
