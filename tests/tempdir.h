// Test helpers for files: a private temporary folder, and guards that restore
// an environment variable or the current folder.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"

namespace tessera::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        auto base = std::filesystem::temp_directory_path();
        for (int i = 0; i < 1000; ++i) {
            auto p = base / ("tessera-test-" + std::to_string(::testing::UnitTest::GetInstance()
                                                                   ->random_seed()) +
                             "-" + std::to_string(counter++) + "-" + std::to_string(i));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                path_ = p;
                break;
            }
        }
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder in the run-time's form (backslashes).
    std::string inside() const { return platform::InsidePath(path_.string()); }
    std::string inside(const std::string& rel) const {
        std::string r = rel;
        for (char& c : r)
            if (c == '/') c = '\\';
        return inside() + "\\" + r;
    }
    // Writes bytes to a file below the folder (folders made as needed).
    std::filesystem::path Write(const std::string& rel, const std::string& bytes) const {
        auto p = path_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string Read(const std::string& rel) const {
        std::ifstream in(path_ / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void MakeDir(const std::string& rel) const { std::filesystem::create_directories(path_ / rel); }

private:
    std::filesystem::path path_;
};

// Sets (or removes, with a null value) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const char* value) : name_(name) {
        had_ = platform::EnvGet(name_, &old_);
        if (value) {
            std::string v = value;
            platform::EnvSet(name_, &v);
        } else {
            platform::EnvSet(name_, nullptr);
        }
    }
    ~ScopedEnv() { platform::EnvSet(name_, had_ ? &old_ : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Changes the current folder for a scope.
// A copy of Rubrella's application folder without the data files that a run
// may have left beside it (tools/run-rubrella loads the sample data there).
inline void CopyRubrella(const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(TESSERA_SOURCE_DIR "/apps/rubrella")) {
        std::string ext = e.path().extension().string();
        if (ext == ".FD" || ext == ".DIR" || ext == ".NDX" || ext == ".jnl" || ext == ".lock") continue;
        fs::copy(e.path(), to / e.path().filename(), fs::copy_options::recursive);
    }
}

class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& p) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(p);
    }
    ~ScopedCwd() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path old_;
};

}  // namespace tessera::testing
