/*
 * Gives the procedure module one set of entry points into the expression evaluator, the bracket
 * expander, the argument scanner and the variable store. Each call passes its arguments straight
 * on and keeps no state of its own. The two number calls first turn their text into a number with
 * NumberOf.
 */
#include "proc/exprcalls.h"

#include "core/numbers.h"
#include "proc/runtime.h"
#include "expr/eval.h"
#include "expr/scan.h"

namespace tessera {

TextRef ProcExpand(ProcLayer& rt, TextRef text) {
    return ExpandBrackets(rt, text, kBracketsProcedure, TextEmpty());
}

std::uint16_t ProcEval(ProcLayer& rt, TextRef text) { return EvalExpr(rt, text); }

std::uint16_t ProcCondition(ProcLayer& rt, TextRef text) { return EvalCondition(rt, text); }

std::int16_t ProcEvalInt(ProcLayer& rt, TextRef text) { return EvalInt(rt, text); }

StatusCode ProcExecStatement(ProcLayer& rt, TextRef text) { return ExecStatement(rt, text); }

// The layer is not needed here, because ArgumentText works on the list alone.
TextRef ProcArgumentText(ProcLayer&, TextRef list, int n) { return ArgumentText(list, n); }

int ProcKindOfName(TextRef name) { return KindOfName(name); }

StatusCode ProcAssign(ProcLayer& rt, TextRef name, TextRef value) {
    return AssignVariable(rt, name, value);
}

StatusCode ProcReadVariable(ProcLayer& rt, TextRef name) { return ReadVariable(rt, name); }

std::int16_t ProcNumberToInt(ProcLayer& rt, TextRef number) {
    // The cast narrows NumberToInt's result to 16 bits.
    return static_cast<std::int16_t>(NumberToInt(rt, NumberOf(number)));
}

TextRef ProcNumberText(ProcLayer& rt, TextRef number) { return NumberText(rt, NumberOf(number)); }

ProcVarMark ProcSnapshotVariables(ProcLayer& rt) { return SnapshotVariables(rt); }

StatusCode ProcRestoreVariables(ProcLayer& rt, const ProcVarMark& mark) {
    return RestoreVariables(rt, mark);
}

// The data files are not part of this build yet: none is registered.
std::uint16_t ProcFileCount(ProcLayer&) { return 0; }

}  // namespace tessera
