#pragma once
// Helpers of the transport tests: temporary folders, files and outside commands.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace TransportsTest {

using Bytes = std::vector<std::uint8_t>;

// A private folder under TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/transportsex-XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    bool Ok() const { return !path_.empty(); }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Runs a shell command line; true when it exits with 0.
inline bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

// Debian's own interpreter, which carries the python3-snappy module.
inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline std::string OracleScript() { return std::string(QUOLVEX_TEST_DIR) + "/payload_oracle.py"; }

// Text-like, repetitive and random stretches, so every algorithm has something to
// find and something it cannot shrink. Filled through a raw pointer: the sanitizer
// builds pay per call, and these buffers run to megabytes.
inline Bytes MixedData(std::size_t size, std::uint32_t seed = 7) {
    static const char* const words[] = {"alpha ", "folder/", "sync ", "0123456789", "\n", "Quolvex ", "zz"};
    std::mt19937 rng(seed);
    Bytes out(size);
    std::uint8_t* p = out.data();
    std::size_t at = 0;
    while (at < size) {
        const auto kind = rng() % 3;
        const std::size_t end = std::min(size, at + 64 + rng() % 4096);
        if (kind == 0) {
            while (at < end)
                for (const char* w = words[rng() % 7]; *w && at < end; ++w) p[at++] = static_cast<std::uint8_t>(*w);
        } else if (kind == 1) {
            for (std::size_t i = 0; at < end; ++i) p[at++] = static_cast<std::uint8_t>(i % 17);
        } else {
            while (at < end) {
                std::uint32_t r = rng();
                for (int k = 0; k < 4 && at < end; ++k, r >>= 8) p[at++] = static_cast<std::uint8_t>(r);
            }
        }
    }
    return out;
}

} // namespace TransportsTest
