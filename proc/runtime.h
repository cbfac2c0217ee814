// The procedure layer's part of the run-time (see core/runtime.h).
#pragma once

#include "datafile/runtime.h"
#include "proc/state.h"

namespace tessera {

struct ProcLayer : DataLayer {
    // Procedures: the runs in progress and the command handlers.
    ProcState proc;
};

}  // namespace tessera
