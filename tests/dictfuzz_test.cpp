// Replays the dictionary inputs kept beside the fuzz target (seeds and inputs
// that once failed) through the same harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/fuzz/dict_harness.h"

TEST(DictFuzzInputs, ReplayWithoutHarm) {
    std::filesystem::path dir = TESSERA_SOURCE_DIR "/tests/fuzz/dict";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        tessera::fuzz::RunDictInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    EXPECT_GE(count, 2);
}
