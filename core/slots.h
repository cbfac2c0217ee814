// Text slot tables, run-time arrays, system slots and the hook table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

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
StatusCode SlotsStart(Runtime& rt);
StatusCode SlotsShutdown(Runtime& rt);

TextRef SlotGet(Runtime& rt, int t, std::size_t i);
StatusCode SlotSet(Runtime& rt, int t, std::size_t i, TextRef text);
StatusCode SlotDelete(Runtime& rt, int t, std::size_t i);
std::uint16_t SlotCount(Runtime& rt, int t);
// The change counter of table t (0 for no table).
std::uint32_t SlotChanges(const Runtime& rt, int t);
TextRef SlotTop(Runtime& rt, int t);
StatusCode SlotPush(Runtime& rt, int t, TextRef text);
StatusCode SlotPop(Runtime& rt, int t);
TextRef SlotPopCopy(Runtime& rt, int t);
StatusCode SlotTruncate(Runtime& rt, int t, std::size_t n);
std::uint16_t SlotCountSum(Runtime& rt, int t);

constexpr int kArrays = 24;

struct ArrayHeader {
    unsigned char* data = nullptr;
    std::uint16_t elemSize = 0;
    std::uint16_t count = 0;
};

struct RuntimeArrays {
    ArrayHeader* dir = nullptr;  // pool 15, kArrays headers
};

StatusCode ArraysStart(Runtime& rt);
void* ArrayElement(Runtime& rt, int a, std::size_t n);
void* ArrayWrite(Runtime& rt, int a, std::size_t n, const void* bytes, std::size_t size);
StatusCode ArrayDelete(Runtime& rt, int a, std::size_t n);
std::uint16_t ArrayCount(Runtime& rt, int a);
std::uint16_t ArrayElementSize(Runtime& rt, int a);
void ArrayFree(Runtime& rt, int a);
void ArraysFree(Runtime& rt);

// Arrays 12 to 23 index arrays 0 to 11. An entry names an element of array k
// by its slot, so the address it gives stays right when array k grows.
std::uint16_t IndexAdd(Runtime& rt, int k, std::uint16_t slot, const void* bytes, std::size_t size);
void* IndexGet(Runtime& rt, int k, std::uint16_t slot);
StatusCode IndexClear(Runtime& rt, int k, std::uint16_t slot);

std::int16_t SysSlotGet(Runtime& rt, std::size_t n);
void SysSlotSet(Runtime& rt, std::size_t n, std::int16_t value);
int SysSlotTest(Runtime& rt, std::size_t n, std::uint16_t bits);
int SysSlotBits(Runtime& rt, std::size_t n, std::uint16_t bits, bool on);
std::int64_t Sys64Get(Runtime& rt, std::size_t n);
void Sys64Set(Runtime& rt, std::size_t n, std::int64_t value);

// Hooks: replaceable operations. Each hook number has one documented function
// type; HookAs casts back to it.
using HookFn = void (*)();
constexpr int kHooks = 25;

struct HookTable {
    HookFn fn[kHooks] = {};
};

int HookSet(Runtime& rt, HookFn fn, int k);
HookFn HookGet(Runtime& rt, int k);
template <typename F>
int HookSetAs(Runtime& rt, F* fn, int k) {
    return HookSet(rt, reinterpret_cast<HookFn>(fn), k);
}
template <typename F>
F* HookAs(Runtime& rt, int k) {
    return reinterpret_cast<F*>(HookGet(rt, k));
}

}  // namespace tessera
