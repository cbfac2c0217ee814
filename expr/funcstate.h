// The state the built-in functions keep in the ExprLayer: the registry of local
// lists (SORT$). Applications hold local lists only
// through handles that name an entry of the registry by its index and its
// generation; the storage itself never leaves the run-time.
#pragma once
#include <cstdint>
#include <vector>

namespace tessera {

struct LocalList {
    unsigned char* storage = nullptr;  // pool 12: the records, in key order
    std::uint32_t capacity = 0;        // bytes of storage
    std::uint64_t generation = 0;      // 0: the entry is free
    std::uint16_t keyWidth = 0;
    std::uint16_t recordWidth = 0;
    std::uint16_t count = 0;
    std::uint16_t cursor = 0;
    std::uint8_t flags = 0;
};

struct FuncState {
    // Every loop a function runs stops with 129 after this many rounds.
    std::uint32_t loopLimit = 10000000;
    std::vector<LocalList> lists;
    std::uint64_t nextGeneration = 1;
};

}  // namespace tessera
