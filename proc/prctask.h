// The PrcExec task: a menu command that runs an entry of a procedure file.
#pragma once

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ProcLayer;

// Runs «ENTRY,FILE[,ARG...]» as CALL runs «ENTRY,FILE (ARG;...)»: the file is
// loaded for the call and unloaded after it, each argument is an expression
// bound by the entry's LOCALVARS, and the variables the run creates go with
// it. A status of 122 or more is the result (the error detail names the
// failing line); lower statuses are the procedure's own outcome and give 0.
StatusCode PrcExecTask(ProcLayer& rt, TextRef rest);

}  // namespace tessera
