// The run-time's state, one part per layer. Each layer adds its part on top of
// the one below (format/runtime.h, expr/runtime.h, ... host/runtime.h), and
// its code takes its own part, so it sees its state and the state below it but
// nothing above. The whole (host/runtime.h) is created at start-up and
// destroyed at shutdown; tests make a fresh one per case.
#pragma once
#include <memory>
#include <type_traits>

#include "core/errors.h"
#include "core/layout.h"
#include "core/mem.h"
#include "core/messages.h"
#include "core/slots.h"
#include "core/streams.h"
#include "core/text.h"
#include "platform/window_system.h"

namespace tessera {

struct CoreLayer {
    CoreLayer() = default;
    CoreLayer(const CoreLayer&) = delete;
    CoreLayer& operator=(const CoreLayer&) = delete;

    // Memory and texts.
    MemState mem;
    StringArea area;
    // Numbered stores.
    SlotTables slots;
    RuntimeArrays arrays;
    // Errors.
    ErrorLocation errloc;
    // Messages: the loaded language catalogue and the message box.
    MessageState messages;
    // File streams.
    StreamTable streams;
    // Screen settings fixed by the entry point.
    LayoutState layout;
    // Platform instance handle handed over by the entry point.
    void* instance = nullptr;
    // The window system; null when the run-time has none. The whole run-time
    // lets it go first, so that it delivers nothing into destroyed state.
    std::unique_ptr<platform::WindowSystem> ws;
};

// A layer's part of the run-time, from the part a lower layer hands to one of
// its callbacks. The run-time is only ever made whole, so every part belongs
// to a whole Runtime.
template <typename Part, typename Lower>
Part& LayerOf(Lower& rt) {
    static_assert(std::is_base_of_v<Lower, Part>);
    return static_cast<Part&>(rt);
}

}  // namespace tessera
