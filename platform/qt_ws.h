// The desktop window system: real windows on Qt 6 Widgets, built as the
// plugin "tessera-qt.so" that CreateWindowSystem loads when it is chosen.
//
// Windows are top-level widgets placed at the frames the logic computes;
// controls are native widgets (line edits, push buttons, check boxes, list
// widgets, labels) placed in pixels on a canvas that scrolls under the
// window's scroll bars. Message boxes are QMessageBox windows shown without
// blocking; their answer comes back as a BoxAnswered event. Keys are handled
// as the interface describes, with the same results as the headless backend
// for the same input (see qt_ws_impl.h for the input path).
#pragma once
#include <memory>
#include <string>

#include "platform/window_system.h"

namespace tessera::platform {

// The Qt backend. Null, with the reason in *problem (when given), when no
// display is set (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM). When a display
// is set but cannot be opened, the program ends with status 179 and a message
// saying how to run it, instead of aborting inside Qt.
std::unique_ptr<WindowSystem> CreateQtWindowSystem(std::string* problem);

// The plugin's entry point, found by this name: CreateQtWindowSystem as a
// plain pointer the caller owns.
using QtEntryFn = WindowSystem* (*)(std::string* problem);
constexpr char kQtEntryName[] = "tessera_qt_window_system";

}  // namespace tessera::platform
