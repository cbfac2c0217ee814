#include "proc/exprcalls.h"

#include "core/runtime.h"

namespace tessera {

// The expression language is not part of this build yet: every call into it
// answers 148.

TextRef ProcExpand(Runtime&, TextRef text) { return text; }
std::uint16_t ProcEval(Runtime&, TextRef) { return ST_FEATUREREMOVED; }
std::uint16_t ProcCondition(Runtime&, TextRef text) { return text.n ? ST_FEATUREREMOVED : 1; }
std::int16_t ProcEvalInt(Runtime&, TextRef) { return 0; }
StatusCode ProcExecStatement(Runtime&, TextRef) { return ST_FEATUREREMOVED; }
TextRef ProcArgumentText(Runtime&, TextRef, int) { return TextFail(ST_FEATUREREMOVED); }
int ProcKindOfName(TextRef) { return 0; }
StatusCode ProcAssign(Runtime&, TextRef, TextRef) { return ST_FEATUREREMOVED; }
StatusCode ProcReadVariable(Runtime&, TextRef) { return ST_FEATUREREMOVED; }
std::int16_t ProcNumberToInt(Runtime&, TextRef) { return 0; }
TextRef ProcNumberText(Runtime&, TextRef) { return TextEmpty(); }
ProcVarMark ProcSnapshotVariables(Runtime&) { return ProcVarMark{}; }
StatusCode ProcRestoreVariables(Runtime&, const ProcVarMark&) { return ST_OK; }
std::uint16_t ProcFileCount(Runtime&) { return 0; }

}  // namespace tessera
