// Text slot tables, run-time arrays and system slots.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

constexpr int kSlotTables = 39;
constexpr int kSlotEntries = 2048;
constexpr std::size_t kSlotBlock = 65535;
constexpr std::size_t kSlotTextArea = kSlotBlock - 2 * (kSlotTables + kSlotEntries);

struct SlotTables {
    unsigned char* block = nullptr;  // pool 1
    std::uint16_t* counts = nullptr;
    std::uint16_t* lengths = nullptr;
    char* text = nullptr;
    std::size_t usedBytes = 0;
    std::size_t usedEntries = 0;
    // Bumped by every change of a table, so that what a reader derived from
    // a table (a variable's place in a name list) can be kept until it changes.
    std::uint32_t changes[kSlotTables] = {};
};

// Empties the tables' record; the change counters go on counting.
void SlotTablesReset(SlotTables& s);
StatusCode SlotsStart(CoreLayer& rt);
StatusCode SlotsShutdown(CoreLayer& rt);

TextRef SlotGet(CoreLayer& rt, int t, std::size_t i);
StatusCode SlotSet(CoreLayer& rt, int t, std::size_t i, TextRef text);
StatusCode SlotDelete(CoreLayer& rt, int t, std::size_t i);
std::uint16_t SlotCount(CoreLayer& rt, int t);
// The change counter of table t (0 for no table).
std::uint32_t SlotChanges(const CoreLayer& rt, int t);
TextRef SlotTop(CoreLayer& rt, int t);
StatusCode SlotPush(CoreLayer& rt, int t, TextRef text);
StatusCode SlotPop(CoreLayer& rt, int t);
TextRef SlotPopCopy(CoreLayer& rt, int t);
StatusCode SlotTruncate(CoreLayer& rt, int t, std::size_t n);
std::uint16_t SlotCountSum(CoreLayer& rt, int t);

constexpr int kArrays = 24;

struct ArrayHeader {
    unsigned char* data = nullptr;
    std::uint16_t elemSize = 0;
    std::uint16_t count = 0;
};

struct RuntimeArrays {
    ArrayHeader* dir = nullptr;  // pool 15, kArrays headers
};

StatusCode ArraysStart(CoreLayer& rt);
void* ArrayElement(CoreLayer& rt, int a, std::size_t n);
void* ArrayWrite(CoreLayer& rt, int a, std::size_t n, const void* bytes, std::size_t size);
StatusCode ArrayDelete(CoreLayer& rt, int a, std::size_t n);
std::uint16_t ArrayCount(CoreLayer& rt, int a);
std::uint16_t ArrayElementSize(CoreLayer& rt, int a);
void ArrayFree(CoreLayer& rt, int a);
void ArraysFree(CoreLayer& rt);

// Arrays 12 to 23 index arrays 0 to 11. An entry names an element of array k
// by its slot, so the address it gives stays right when array k grows.
std::uint16_t IndexAdd(CoreLayer& rt, int k, std::uint16_t slot, const void* bytes, std::size_t size);
void* IndexGet(CoreLayer& rt, int k, std::uint16_t slot);
StatusCode IndexClear(CoreLayer& rt, int k, std::uint16_t slot);

std::int16_t SysSlotGet(CoreLayer& rt, std::size_t n);
void SysSlotSet(CoreLayer& rt, std::size_t n, std::int16_t value);
int SysSlotTest(CoreLayer& rt, std::size_t n, std::uint16_t bits);
int SysSlotBits(CoreLayer& rt, std::size_t n, std::uint16_t bits, bool on);
std::int64_t Sys64Get(CoreLayer& rt, std::size_t n);
void Sys64Set(CoreLayer& rt, std::size_t n, std::int64_t value);

}  // namespace tessera
