// The system slots and option bits that the dictionary and the record buffer
// read, and the helpers they share. Internal to datafile/.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/slots.h"
#include "expr/variables.h"

namespace tessera {

struct DataLayer;

namespace dict {


constexpr std::uint16_t kAuxKeepNameCase = 8;   // _AUXSTAT: file names kept as written
constexpr std::uint16_t kCompatNdx = 2;         // _COMPAT: index extension NDX
constexpr std::uint16_t kCompatShortNames = 8;  // _COMPAT: data file names of 8 characters

inline bool AuxBit(DataLayer& rt, std::uint16_t bit) { return SysSlotTest(rt, SYS_AUXSTAT, bit) != 0; }
inline bool CompatBit(DataLayer& rt, std::uint16_t bit) { return SysSlotTest(rt, SYS_COMPAT, bit) != 0; }

inline char LowerByte(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace dict
}  // namespace tessera
