// The whole run-time: every layer's part, with the host's own on top (see
// core/runtime.h). Created at start-up and destroyed at shutdown; tests make
// a fresh one per case.
#pragma once

#include "host/menu.h"
#include "host/tasks.h"
#include "print/runtime.h"

namespace tessera {

struct Runtime : PrintLayer {
    Runtime() = default;
    // Releases whatever the run left recorded, as the end of a process would,
    // then lets the window system go before any other state.
    ~Runtime();

    // Task dispatch.
    TaskHandler taskHandler = nullptr;
    TaskServices tasks;
    MenuState menus;
};

}  // namespace tessera
