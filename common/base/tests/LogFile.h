#pragma once
// A fresh log path per test and the lines of a finished log file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

class LogFile : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(testing::TempDir()) /
               (std::string("log_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "test.log").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::u16string Path16() const { return std::u16string(path_.begin(), path_.end()); }

    std::string Contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The file's lines without their LF; a last line without LF is kept as it is.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string text = Contents();
        std::size_t start = 0;
        for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
            lines.push_back(text.substr(start, lf - start));
        if (start < text.size()) lines.push_back(text.substr(start));
        return lines;
    }

    std::filesystem::path dir_;
    std::string path_;
};
