// libFuzzer target: arbitrary data, index and journal files must open to a
// sound index (or a status), never a crash. Not part of the normal build:
//
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     tests/fuzz/datafile_fuzz.cpp core/*.cpp datafile/*.cpp platform/*.cpp \
//     -o datafile_fuzz && ./datafile_fuzz
//
// Input: two bytes of lengths (data file, index file, in units of 4 bytes),
// then the data file, the index file, and the rest as the journal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/runtime.h"
#include "datafile/data_ops.h"

using namespace tessera;

namespace {

void Write(const std::string& path, const std::uint8_t* p, std::size_t n) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t dataLen = std::min<std::size_t>(data[0] * 4u, size - 2);
    std::size_t indexLen = std::min<std::size_t>(data[1] * 4u, size - 2 - dataLen);
    const std::uint8_t* p = data + 2;
    static const std::string dir =
        (std::filesystem::temp_directory_path() / ("tessera-fuzz-" + std::to_string(std::rand()))).string();
    std::filesystem::create_directories(dir);
    FileLayout l;
    l.name = "fuzz";
    l.dataPath = dir + "/fuzz.FD";
    l.indexPath = dir + "/fuzz.DIR";
    l.recordLength = 11;
    KeyDesc a, b;
    a.count = 1;
    a.seg[0] = {0, 6};
    b.count = 2;
    b.seg[0] = {7, 4};
    b.seg[1] = {0, 2};
    l.keys = {a, b};
    Write(l.dataPath, p, dataLen);
    Write(l.indexPath, p + dataLen, indexLen);
    Write(JournalPathFor(l.indexPath), p + dataLen + indexLen, size - 2 - dataLen - indexLen);
    {
        Runtime rt;
        StatusCode st = DataOpen(rt, 1, l, OPEN_CURRENT);
        if (st == ST_OK || st == ST_ENDOFFILE) {
            if (!DataVerify(rt, 1).empty()) std::abort();
            DataFind(rt, 1, 2, "AB", 2);
            std::memcpy(DataImage(rt, 1, 1), "C00001 ABCD", 11);
            // Whatever the writes answer, the file must stay consistent.
            (void)DataInsert(rt, 1);
            if (DataMove(rt, 1, MOVE_FIRST) == ST_OK) (void)DataDelete(rt, 1, 2);
            if (!DataVerify(rt, 1).empty()) std::abort();
        }
        DataClose(rt, 1);
    }
    return 0;
}
