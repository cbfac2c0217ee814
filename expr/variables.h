// The variable store: named integers, numbers, texts and arrays, the system
// variables, the predefined text constants and snapshots of the store.
//
// A name's kind follows from its characters: '@' none, '(' array, '$' text,
// '#' number, otherwise integer. Each kind keeps its names in one comma list
// (text slot table 12, entries 0 to 3: integers, numbers, texts, arrays); a
// variable's position is the place of its name in that list. Values live by
// position: integers in run-time array 7 (the system slots), numbers in array
// 8, texts in text slot table 13, arrays as records of array 6 whose elements
// fill a block of pool 10.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/sysvars.h"
#include "core/text.h"

namespace tessera {

struct ExprLayer;

enum VarKind : std::uint8_t {
    VAR_NONE = 0,
    VAR_INT = 2,
    VAR_TEXT = 3,
    VAR_NUMBER = 6,
    VAR_ARRAY = 16,
};

constexpr int kVarNameTable = 12;
constexpr int kVarTextTable = 13;
constexpr int kVarArrayRecords = 6;
constexpr int kVarIntArray = 7;
constexpr int kVarNumberArray = 8;
constexpr int kArgumentStack = 35;
constexpr std::uint16_t kNoVariable = 0xFFFF;
constexpr int kMaxDims = 4;
// Arrays larger than this many bytes are refused with 145.
constexpr std::size_t kArrayBytesMax = std::size_t(64) << 20;

// The system variables in slot order, with their defaults after '='.
extern const char kSystemIntegers[];
extern const char kSystemTexts[];

// The kind of a name: VAR_NONE, VAR_INT, VAR_TEXT, VAR_NUMBER or VAR_ARRAY.
int KindOfName(TextRef name);

struct VarRef {
    std::uint8_t kind = VAR_NONE;
    std::uint16_t pos = kNoVariable;  // kNoVariable when the name is not in its list
};

VarRef FindVariable(ExprLayer& rt, TextRef name);
// Appends the name to the list of the kind; pos kNoVariable when the list
// cannot grow or the name is empty or holds a comma.
VarRef CreateVariable(ExprLayer& rt, TextRef name, int kind);

// Stores a value by the name's kind (integers take NumberToInt of the value
// read as a number, keeping the low 16 bits). Names beginning with '_' are
// first offered to the name resolver (hook 0). On success the value is the
// newest string of the area.
StatusCode AssignVariable(ExprLayer& rt, TextRef name, TextRef value);
// On success the value is the newest string of the area: a number (8 bytes)
// for integers and numbers, the text for texts. A variable never assigned
// reads as 0 or the empty text and is not created.
StatusCode ReadVariable(ExprLayer& rt, TextRef name);
// Assigns a text converted by the name's kind (TextToInt, as is, TextToNumber).
StatusCode DefineVariable(ExprLayer& rt, TextRef name, TextRef value);
// Defines the system variables with their defaults (start-up).
StatusCode DefineSystemVariables(ExprLayer& rt);

// The evaluator's direct paths, without the 8-byte values in the area. A
// number read or assigned here is a scaled number; kind is KindOfName(name).
StatusCode VarReadNumber(ExprLayer& rt, TextRef name, int kind, std::int64_t* out);
// The text is a copy in the area (or a constant).
StatusCode VarReadText(ExprLayer& rt, TextRef name, TextRef* out);
StatusCode VarAssignNumber(ExprLayer& rt, TextRef name, int kind, std::int64_t value);
StatusCode VarAssignText(ExprLayer& rt, TextRef name, TextRef value);

// The value of a predefined text constant (".lf$", ".tab$", ".pchr$",
// ".null$"); a failed TextRef when the name is none of them.
TextRef PredefinedText(TextRef name);

struct VarSnapshot {
    std::uint16_t listBytes[4] = {};
    std::uint16_t listNames[4] = {};
    std::uint16_t ints = 0;
    std::uint16_t numbers = 0;
    std::uint16_t arrays = 0;
    std::uint16_t texts = 0;
};

VarSnapshot SnapshotVariables(ExprLayer& rt);
// Discards every variable created after the snapshot; values of variables
// that existed then are kept as they are now.
StatusCode RestoreVariables(ExprLayer& rt, const VarSnapshot& snap);

// ---- Arrays ---------------------------------------------------------------------

// The record of an array variable in run-time array 6. The data block comes
// first: the shutdown returns each record's block to pool 10 through it.
struct ArrayRecord {
    unsigned char* data = nullptr;
    std::uint16_t kind = 0;   // element kind: VAR_INT, VAR_NUMBER or VAR_TEXT
    std::uint16_t width = 0;  // bytes per element
    std::uint16_t count = 0;  // elements in all
    std::uint16_t dims[kMaxDims] = {};  // declared bound + 1; 0 past the last dimension
};

// Reads an element (the array's name includes its '('). A missing array is
// created with one dimension per index, each of size index + 1: zeros, or
// for a text array the initial text, which also fixes the width. On success
// the element is the newest string of the area.
StatusCode ReadArrayElement(ExprLayer& rt, TextRef name, const std::int16_t* idx, int n, TextRef init);
// Writes an element of an existing array (149 when missing); the value is
// then the newest string of the area.
StatusCode WriteArrayElement(ExprLayer& rt, TextRef name, const std::int16_t* idx, int n,
                             TextRef value);
// Creates an array of the given dimension sizes unless it exists.
StatusCode CreateArray(ExprLayer& rt, TextRef name, const std::uint16_t* sizes, int n, TextRef init);
// Sets the elements first to last (last < 0: to the final element) to the
// value (read by the element kind). 149 when the array is missing.
StatusCode FillArray(ExprLayer& rt, TextRef name, std::int64_t first, std::int64_t last,
                     TextRef value);
// The record of an array, or null when it does not exist.
ArrayRecord* FindArray(ExprLayer& rt, TextRef name);
// The element number of indexes in an array (row-major), -1 when outside it.
std::int64_t ArrayElementNumber(const ArrayRecord& a, const std::int16_t* idx, int n);

// ---- Variable-defined field types --------------------------------------------------

struct VarFieldFormat {
    StatusCode status = 0;  // 181 when the variable does not exist
    char type = 0;
    std::int16_t width = 0;
};
// The type letter and width from the text variable "_V<n>$".
VarFieldFormat VarFieldType(ExprLayer& rt, int n);

// The name resolver start-up installs in hook 0 until the screens supply
// theirs: it owns no name.
TextRef NoFieldResolver(ExprLayer& rt, TextRef name, std::uint16_t mode);

}  // namespace tessera
