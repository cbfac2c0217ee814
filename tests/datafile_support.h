// Helpers for the data-file tests: a private folder, layouts, file bytes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "datafile/data_ops.h"
#include "datafile/file_engine.h"
#include "tests/support.h"

namespace tessera {

// A fresh folder, removed with everything in it at the end.
struct TempFolder {
    std::string path;
    TempFolder() {
        std::random_device rd;
        std::filesystem::path p = std::filesystem::temp_directory_path() /
                                  ("tessera-df-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(p);
        path = p.string();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
};

// A key from (start counted from 1, length) groups, as the dictionary gives them.
inline KeyDesc KeyOf(std::initializer_list<std::pair<int, int>> groups) {
    KeyDesc k;
    for (auto [start, len] : groups) {
        k.seg[k.count].start = static_cast<std::uint16_t>(start - 1);
        k.seg[k.count].length = static_cast<std::uint16_t>(len);
        ++k.count;
    }
    return k;
}

inline FileLayout LayoutIn(const TempFolder& dir, const std::string& name, std::uint32_t length,
                           std::vector<KeyDesc> keys, bool lineFile = false) {
    FileLayout l;
    l.name = name;
    l.dataPath = dir.File(name + ".FD");
    l.indexPath = dir.File(name + ".DIR");
    l.lockPath = LockFilePathFor(l.dataPath, name);
    l.recordLength = length;
    l.keys = std::move(keys);
    l.lineFile = lineFile;
    return l;
}

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string Le32(std::int32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
}

// Index file bytes from counts and lists.
inline std::string IndexBytes(std::int32_t F, std::int32_t N, std::vector<std::vector<std::int32_t>> parts) {
    std::string s = Le32(F) + Le32(N);
    for (const auto& p : parts)
        for (std::int32_t v : p) s += Le32(v);
    return s;
}

// "F=1 N=2 | 2 | 1 0 | 0 1": counts, the free list when not empty, each key list.
inline std::string IndexText(const std::string& bytes, int keys) {
    auto at = [&](std::size_t i) {
        std::uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(bytes[i + b]);
        return static_cast<std::int32_t>(v);
    };
    if (bytes.size() < 8) return "short";
    std::int32_t F = at(0), N = at(4);
    std::string out = "F=" + std::to_string(F) + " N=" + std::to_string(N);
    std::size_t i = 8;
    auto list = [&](std::int32_t n) {
        out += " |";
        for (std::int32_t j = 0; j < n; ++j, i += 4) out += " " + std::to_string(at(i));
    };
    if (F > 0) list(F);
    for (int k = 0; k < keys; ++k) list(N);
    return out;
}

// A Runtime with the core started and data-file log lines kept.
struct DataRuntime : CoreRuntime {
    bool Logged(const std::string& part) const {
        for (const auto& l : datafiles.log.kept)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // Puts text into the current image of file f (blank-padded).
    void Put(int f, const std::string& text) {
        char* cur = DataImage(*this, f, 1);
        std::uint32_t len = DataRecordLength(*this, f);
        std::string padded = text;
        padded.resize(len, ' ');
        std::copy(padded.begin(), padded.end(), cur);
    }
    std::string Current(int f) {
        return std::string(DataImage(*this, f, 1), DataRecordLength(*this, f));
    }
};

}  // namespace tessera
