// Test helpers for the data dictionary: writing dictionary files in a
// private folder and loading them.
#pragma once
#include <cstdio>
#include <initializer_list>
#include <string>

#include "core/errors.h"
#include "datafile/dictionary.h"
#include "tests/support.h"
#include "tests/tempdir.h"

namespace tessera::testing {

// Lines joined with CR LF, the last one ended too.
inline std::string DictText(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// A field line: the width in columns 10-12, the type in 14, the name from 15.
inline std::string FieldLine(const std::string& name, char type, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "01 000   %3d %c", width, type);
    return buf + name;
}

// A file line with an empty folder and attribute 00.
inline std::string FileLine(const std::string& name, int nn = 1) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", nn);
    return std::string(buf) + "**00" + name;
}

// A runtime with a private folder for dictionary files.
struct DictFixture : ::testing::Test {
    CoreRuntime rt;
    TempDir dir;

    void Write(const std::string& name, const std::string& text) { dir.Write(name, text); }
    StatusCode Load(const char* prefix = "QV") {
        std::string folder = dir.inside();
        return LoadDictionary(rt, TextView(folder), TextFromC(prefix), TextEmpty());
    }
    std::string Path(const std::string& name) { return dir.inside(name); }
    std::string Detail() { return std::string(ErrorDetail(rt).view()); }
};

}  // namespace tessera::testing
