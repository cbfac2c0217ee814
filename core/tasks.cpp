#include "core/tasks.h"

#include "core/runtime.h"

namespace tessera {

void TaskHandlerSet(Runtime& rt, TaskHandler handler) { rt.taskHandler = handler; }

TaskHandler TaskHandlerGet(Runtime& rt) { return rt.taskHandler ? rt.taskHandler : &TaskDefault; }

StatusCode TaskDefault(Runtime&, std::uint16_t, StatusCode kindStatus, TextRef) {
    // The task kinds arrive with the menus; until then every task is undefined.
    return kindStatus ? kindStatus : ST_FEATUREREMOVED;
}

}  // namespace tessera
