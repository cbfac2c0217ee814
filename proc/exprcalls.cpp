#include "proc/exprcalls.h"

#include "core/numbers.h"
#include "core/runtime.h"
#include "expr/eval.h"
#include "expr/scan.h"

namespace tessera {

TextRef ProcExpand(Runtime& rt, TextRef text) {
    return ExpandBrackets(rt, text, kBracketsProcedure, TextEmpty());
}

std::uint16_t ProcEval(Runtime& rt, TextRef text) { return EvalExpr(rt, text); }

std::uint16_t ProcCondition(Runtime& rt, TextRef text) { return EvalCondition(rt, text); }

std::int16_t ProcEvalInt(Runtime& rt, TextRef text) { return EvalInt(rt, text); }

StatusCode ProcExecStatement(Runtime& rt, TextRef text) { return ExecStatement(rt, text); }

TextRef ProcArgumentText(Runtime&, TextRef list, int n) { return ArgumentText(list, n); }

int ProcKindOfName(TextRef name) { return KindOfName(name); }

StatusCode ProcAssign(Runtime& rt, TextRef name, TextRef value) {
    return AssignVariable(rt, name, value);
}

StatusCode ProcReadVariable(Runtime& rt, TextRef name) { return ReadVariable(rt, name); }

std::int16_t ProcNumberToInt(Runtime& rt, TextRef number) {
    return static_cast<std::int16_t>(NumberToInt(rt, NumberOf(number)));
}

TextRef ProcNumberText(Runtime& rt, TextRef number) { return NumberText(rt, NumberOf(number)); }

ProcVarMark ProcSnapshotVariables(Runtime& rt) { return SnapshotVariables(rt); }

StatusCode ProcRestoreVariables(Runtime& rt, const ProcVarMark& mark) {
    return RestoreVariables(rt, mark);
}

// The data files are not part of this build yet: none is registered.
std::uint16_t ProcFileCount(Runtime&) { return 0; }

}  // namespace tessera
