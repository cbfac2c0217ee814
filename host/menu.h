// The menu window: one level of a menu file shown as a column of buttons.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"
#include "platform/window_system.h"

namespace tessera {

struct Runtime;

constexpr int kMenuButtonFirst = 1500;

struct MenuState {
    // The base in table 5 of each open menu window's commands.
    struct Entry {
        platform::WinHandle window = platform::kNoWindow;
        std::uint16_t base = 0;
    } open[32];
};

StatusCode MenuOpen(Runtime& rt, TextRef menuRef);
StatusCode MenuChoose(Runtime& rt, platform::WinHandle menu, int item);

}  // namespace tessera
