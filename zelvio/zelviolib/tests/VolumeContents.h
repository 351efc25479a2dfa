#pragma once
// What tests of a volume look at: the names in a folder, a file's bytes, what the Trash
// folders hold; and the log of the starts that put right what an ended process left.
#include "base/CLog.h"
#include "base/String.h"
#include "zelviolib/local/records/CAbandonedSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ZelvioLibTests::VolumeContents {

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in folder, hidden ones included, sorted.
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the files/ folders of the Trashes `trashes` hold, by contents, sorted.
inline std::vector<std::string> Trashed(const std::vector<std::string>& trashes) {
    std::vector<std::string> contents;
    for (const std::string& trash : trashes)
        if (std::filesystem::exists(trash + "/files"))
            for (const auto& entry : std::filesystem::directory_iterator(trash + "/files"))
                contents.push_back(Read(entry.path().string()));
    std::sort(contents.begin(), contents.end());
    return contents;
}

// The log that `starts` starts, run one after the other in one process of their own
// with the state folder `state`, wrote to `log`.
inline std::string LogOfStarts(const std::string& state, const std::string& log, int starts) {
    ::unlink(log.c_str());
    const pid_t child = ::fork();
    if (child == 0) {
        Base::CLog::Instance().Close();
        if (!Base::CLog::Instance().Open(Base::String::FromUtf8(log), 0))
            ::_exit(1);
        for (int start = 0; start < starts; ++start)
            ZelvioLib::CAbandonedSteps::RemoveAbandoned(state);
        Base::CLog::Instance().Close();
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the starts did not run";
    return Read(log);
}

// How many lines of text hold `part`.
inline int LinesWith(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace ZelvioLibTests::VolumeContents
