// The application host of QV0001 "Rubrella": entry configuration and task handler.
#pragma once
#include <cstdint>

#include "host/run.h"
#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct Runtime;

// Entry configuration steps 1 to 5: memory, default layout, screen size,
// first screen font and the host task handler.
void RubrellaConfigure(Runtime& rt);
// The descriptor of this executable for a raw command line.
AppDescriptor RubrellaDescriptor(TextRef commandLine);
StatusCode RubrellaTaskHandler(Runtime& rt, std::uint16_t kind, StatusCode kindStatus, TextRef rest);
// Entry point body: configure, run, and return the exit code.
std::uint16_t RubrellaMain(Runtime& rt, TextRef commandLine);

}  // namespace tessera
