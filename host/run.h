// The frame of every run: start the core, run the application, shut down and
// turn the statuses into the exit code.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

using AppCallback = StatusCode (*)(Runtime& rt, std::uint16_t event);

enum : std::uint8_t {
    APP_LOAD = 2,           // load the application during the start
    APP_DICT_OPTIONAL = 4,  // a missing dictionary is not an error
    APP_LOAD_IF_RENAMED = 8,
};

struct AppDescriptor {
    void* instance = nullptr;
    TextRef commandLine;
    TextRef name;
    TextRef title;
    TextRef mainMenu;
    // The web address at the end of the status line; empty: none.
    TextRef webAddress;
    std::uint8_t mode = APP_LOAD;
    AppCallback callback = nullptr;
};

// The core data start: memory, string area, slot tables, run-time arrays and
// the system slots.
StatusCode CoreStart(Runtime& rt);
std::uint16_t RunApplication(Runtime& rt, const AppDescriptor& app);
std::uint16_t RunFinish(Runtime& rt, AppCallback callback, StatusCode runStatus);

}  // namespace tessera
