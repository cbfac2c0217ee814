// The expression layer's part of the run-time (see core/runtime.h).
#pragma once

#include "expr/funcstate.h"
#include "expr/state.h"
#include "format/runtime.h"

namespace tessera {

struct ExprLayer : FormatLayer {
    // The expression language: function table, field access, recursion guard.
    EvalState eval;
    // The built-in functions' local lists.
    FuncState funcs;
};

}  // namespace tessera
