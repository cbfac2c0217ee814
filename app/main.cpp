// Process entry point of the Rubrella application.
#include <cstdio>
#include <string>

#include "app/rubrella.h"
#include "host/runtime.h"
#include "core/status.h"
#include "platform/process.h"
#include "platform/window_system.h"

int main(int argc, char** argv) {
    // Without a window system to show the menu on, say how to run instead of
    // failing later inside the first window.
    std::string problem = tessera::platform::WindowSystemProblem("rubrella");
    if (!problem.empty()) {
        std::fputs(problem.c_str(), stderr);
        return tessera::ST_WINDOWSCONTROLERROR;
    }
    std::string cmd = tessera::platform::CommandLineFromArgs(argc, argv);
    tessera::Runtime rt;
    std::uint16_t code = tessera::RubrellaMain(rt, tessera::TextView(cmd));
    // Exit codes are 8 bits wide here; every status the run-time returns fits.
    return code > 255 ? 255 : code;
}
