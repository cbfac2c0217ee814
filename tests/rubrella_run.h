// Runs of the rubrella executable on the headless window system, on the
// sample application or on a copy of it in a temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tempdir.h"

namespace tessera::testing {

inline const std::string kRubrellaApp = std::string(TESSERA_SOURCE_DIR) + "/apps/rubrella";
inline const std::string kRubrellaBinary = std::string(TESSERA_BINARY_DIR) + "/rubrella";

struct RunResult {
    int exit = -1;
    std::string dump;
};

// The shell command that runs rubrella in a folder with a script (file
// name below the folder) and writes its dump beside it.
inline std::string RubrellaCommand(const TempDir& dir, const std::string& scriptFile, const std::string& dumpFile,
                                   const std::string& args, const std::string& cwd = "") {
    return "cd '" + (cwd.empty() ? dir.path().string() : cwd) + "' && TESSERA_UI=headless TESSERA_SCRIPT='" +
           (dir.path() / scriptFile).string() + "' TESSERA_DUMP='" + (dir.path() / dumpFile).string() + "' '" +
           kRubrellaBinary + "' " + args + " >/dev/null 2>&1";
}

// Runs rubrella in a folder with a script and the given arguments.
inline RunResult RunRubrella(const TempDir& dir, const std::string& script, const std::string& args,
                             const std::string& cwd = "") {
    dir.Write("script.txt", script);
    std::filesystem::remove(dir.path() / "dump.txt");
    RunResult r;
    int st = std::system(RubrellaCommand(dir, "script.txt", "dump.txt", args, cwd).c_str());
    r.exit = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.dump = dir.Read("dump.txt");
    return r;
}

inline std::string AppArg() { return "\"/DPATH:'" + kRubrellaApp + "'\""; }
inline std::string DirArg(const TempDir& dir) { return "\"/DPATH:'" + dir.path().string() + "'\""; }

inline int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline void CopyAppFiles(const TempDir& dir, std::initializer_list<const char*> files) {
    for (const char* f : files) {
        std::ifstream in(kRubrellaApp + "/" + f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        dir.Write(f, ss.str());
    }
}

// A copy of Rubrella's definition files with its sample data loaded.
inline void CopyApplicationWithData(const TempDir& dir) {
    for (const auto& e : std::filesystem::directory_iterator(kRubrellaApp)) {
        if (!e.is_regular_file()) continue;
        std::string name = e.path().filename().string();
        std::string ext = e.path().extension().string();
        if (ext == ".DAT" || ext == ".PAN" || ext == ".PPN" || ext == ".PMT" || ext == ".PRC" || ext == ".HLP" ||
            ext == ".PDC")
            std::filesystem::copy_file(e.path(), dir.path() / name);
    }
    for (const char* file : {"articles", "customers", "invoices"}) {
        std::string cmd = "cd '" + dir.path().string() + "' && '" TESSERA_BINARY_DIR "/tools/tessera/tessera' data import " +
                          file + " '" + kRubrellaApp + "/data/" + file + ".csv' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << file;
    }
}

// Runs a command of the tessera tool in an application folder; its output.
inline std::string Tool(const TempDir& dir, const std::string& command, const std::string& args) {
    std::string out = (dir.path() / "tool.txt").string();
    std::string cmd = "'" + std::string(TESSERA_BINARY_DIR) + "/tools/tessera/tessera' " + command + " -C '" +
                      dir.path().string() + "' " + args + " >'" + out + "' 2>&1";
    (void)std::system(cmd.c_str());
    return dir.Read("tool.txt");
}

// The boxes of a dump, one text each (line breaks written as \n).
inline std::vector<std::string> Boxes(const std::string& dump) {
    std::vector<std::string> boxes;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("=== box", 0) == 0) boxes.push_back(line);
    return boxes;
}

}  // namespace tessera::testing
