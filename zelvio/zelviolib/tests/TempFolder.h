#pragma once
// A fresh folder under $TMPDIR (or /tmp) for one test, removed with everything in
// it when the test ends.
#include "base/String.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ZelvioLibTests {

class TempFolder {
public:
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/zelviolib-XXXXXX";
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            // Give back write permission that tests took away, then remove the tree.
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
                if (!entry.is_symlink() && entry.is_directory())
                    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                                 std::filesystem::perm_options::add, ignored);
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // A path inside the folder, as bytes and as the file system's text.
    std::string Bytes(const std::string& name) const { return path_ + "/" + name; }
    Base::String Text(const std::string& name) const { return Base::String::FromUtf8(Bytes(name)); }
    Base::String Text() const { return Base::String::FromUtf8(path_); }

private:
    std::string path_;
};

} // namespace ZelvioLibTests
