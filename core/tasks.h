// Task dispatch: the registered handler that runs menu commands.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

// kind: position in the task kind list (0 when none, with kindStatus 163);
// rest: the command without its first word.
using TaskHandler = StatusCode (*)(Runtime& rt, std::uint16_t kind, StatusCode kindStatus,
                                   TextRef rest);

// Registers the handler; null restores the default dispatcher.
void TaskHandlerSet(Runtime& rt, TaskHandler handler);
TaskHandler TaskHandlerGet(Runtime& rt);
StatusCode TaskDefault(Runtime& rt, std::uint16_t kind, StatusCode kindStatus, TextRef rest);

}  // namespace tessera
