// libFuzzer target for the dictionary loader. Not built by default:
//
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESSERA_FUZZ=ON -DTESSERA_TESTS=OFF
//   ninja -C build-fuzz -j1 dict_fuzz
//   build-fuzz/tests/fuzz/dict_fuzz -dict=tests/fuzz/dict.dict tests/fuzz/dict
//
// Inputs that once failed are kept in tests/fuzz/dict/ and replayed by the
// unit tests.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/dict_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tessera::fuzz::RunDictInput(data, size);
    return 0;
}
