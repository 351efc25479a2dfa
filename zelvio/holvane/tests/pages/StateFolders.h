#pragma once

#include <cstdlib>
#include <filesystem>

// Makes `dir` the home of what the UI state keeps for a page test: its runtime folder
// (open to the owner alone, as the session's is), its data and its settings.
inline void UseStateFoldersIn(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
}
