// The procedure module's calls into the expression language and the data
// files, gathered in one place. Internal to proc/.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "expr/variables.h"

namespace tessera {

struct ProcLayer;

// A procedure line's text with its bracketed expressions expanded (the
// flags of procedure lines: brackets inside quotes are expanded too).
TextRef ProcExpand(ProcLayer& rt, TextRef text);
// 0 (a number) or 1 (a text) with the value as the area's newest string, a
// warning, or a status of 122 or more.
std::uint16_t ProcEval(ProcLayer& rt, TextRef text);
// 1 true, 0 false, or a status of 122 or more; an empty condition is true.
std::uint16_t ProcCondition(ProcLayer& rt, TextRef text);
std::int16_t ProcEvalInt(ProcLayer& rt, TextRef text);
StatusCode ProcExecStatement(ProcLayer& rt, TextRef text);
// The raw text of argument n (from 1) of an argument list; a null text when
// the list has fewer arguments.
TextRef ProcArgumentText(ProcLayer& rt, TextRef list, int n);

int ProcKindOfName(TextRef name);
StatusCode ProcAssign(ProcLayer& rt, TextRef name, TextRef value);
// The variable's value as the area's newest string.
StatusCode ProcReadVariable(ProcLayer& rt, TextRef name);
std::int16_t ProcNumberToInt(ProcLayer& rt, TextRef number);
TextRef ProcNumberText(ProcLayer& rt, TextRef number);

// The variable store's sizes, to discard what a run creates.
using ProcVarMark = VarSnapshot;
ProcVarMark ProcSnapshotVariables(ProcLayer& rt);
StatusCode ProcRestoreVariables(ProcLayer& rt, const ProcVarMark& mark);

// The number of registered data files.
std::uint16_t ProcFileCount(ProcLayer& rt);

}  // namespace tessera
