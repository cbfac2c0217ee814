// Connects the modules that the start-up wires together: message boxes and
// status boxes through the window system, the menu window and command
// expansion for the task dispatcher.
#pragma once

namespace tessera {

struct Runtime;

void InstallWindowBoxes(Runtime& rt);

}  // namespace tessera
