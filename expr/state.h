// The state the expression language keeps in the ExprLayer: the seams through
// which the evaluator reaches the built-in functions and the record fields,
// and its recursion guard. The variables themselves live in the numbered
// stores (text slot tables 12 and 13, run-time arrays 6, 7 and 8).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ExprLayer;

// ---- Built-in functions ------------------------------------------------------------

// A function-call term as the evaluator found it.
struct FunctionCall {
    std::uint16_t number = 0;  // position in the function list, from 1
    TextRef name;              // the name as written
    TextRef args;              // the text between the parentheses, unevaluated
};

// Runs one function. On a status below 128 the function's value is the
// newest string of the string area; the evaluator reads it by the kind of
// the function's name (a name with '$' gives a text, any other a number).
using FunctionFn = StatusCode (*)(ExprLayer& rt, const FunctionCall& call);

// Numbers 1 to 33 are the built-in functions, 34 to 49 the extension slots.
constexpr int kFunctionSlots = 50;
constexpr int kBuiltinFunctions = 33;

// ---- Record fields (NAME{FILE}) ----------------------------------------------------

// The type letter of the field a reference names, 0 when it names none.
using FieldTypeFn = char (*)(ExprLayer& rt, TextRef ref);
// Reads the field of the current record as a text, the newest string of the
// area; a reference without a field name ("{FILE}") gives the file's number.
using FieldReadFn = StatusCode (*)(ExprLayer& rt, TextRef ref);
// Stores a text into the field of the current record.
using FieldWriteFn = StatusCode (*)(ExprLayer& rt, TextRef ref, TextRef value);

struct FieldAccess {
    FieldTypeFn type = nullptr;
    FieldReadFn read = nullptr;
    FieldWriteFn write = nullptr;
};

// ---- Hooks --------------------------------------------------------------------------

// Hook 0, the name resolver: mode 5 assigns the value on top of the string
// area, mode 2 reads the second value buffer, other modes read the current
// value. Answers 163 (a null TextRef carrying it) for a name it does not own.
using NameResolverFn = TextRef (*)(ExprLayer& rt, TextRef name, std::uint16_t mode);
// Hook 1, the procedure runner: runs an entry of a procedure file; with
// flag 2 it leaves its value on the result stack (table 30).
using ProcedureRunnerFn = StatusCode (*)(ExprLayer& rt, TextRef entry, TextRef file, std::uint8_t flags);
// Hook 2: array-like terms whose name begins with '_' (name, first index).
using UnderscoreArrayFn = TextRef (*)(ExprLayer& rt, TextRef name, std::int16_t index);
// Hook 3, relational updates of FILEREL (f, related file, relation, flags,
// statement): asked instead of the look-up when the flags have 4 and
// _UPSTAT has bit 4.
using RelationUpdateFn = StatusCode (*)(ExprLayer& rt, int f, int b, int relation, int flags, TextRef statement);

// The hook table: the operations that higher layers and the host put in
// place, each with its own type; null when not registered. The comments give
// each hook's number as applications know it.
struct HookTable {
    NameResolverFn nameResolver = nullptr;        // hook 0
    ProcedureRunnerFn procedureRunner = nullptr;  // hook 1
    UnderscoreArrayFn underscoreArray = nullptr;  // hook 2
    RelationUpdateFn relationUpdate = nullptr;    // hook 3
};

// Deepest nesting of groups, calls and operator chains one evaluation may reach.
constexpr std::uint16_t kEvalDepthLimit = 200;

// ---- Where the variables' names stand -------------------------------------------

// The places of recently used names in the name lists (text slot table 12),
// each valid while that table has not changed since it was found.
struct VarNameCache {
    static constexpr std::size_t kEntries = 256;
    static constexpr std::size_t kLongest = 22;  // longer names are always looked up
    struct Entry {
        std::uint32_t changes = 0;
        std::uint16_t pos = 0;
        std::uint8_t list = 0;
        std::uint8_t length = 0;  // 0: empty
        char name[kLongest] = {};
    };
    Entry entries[kEntries];
};

struct EvalState {
    FunctionFn functions[kFunctionSlots] = {};
    FieldAccess fields;
    HookTable hooks;
    std::uint16_t depth = 0;
    VarNameCache names;
};

}  // namespace tessera
