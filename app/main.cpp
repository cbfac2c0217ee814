// Process entry point of the Rubrella application.
#include <string>

#include "app/rubrella.h"
#include "core/runtime.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    std::string cmd = tessera::platform::CommandLineFromArgs(argc, argv);
    tessera::Runtime rt;
    std::uint16_t code = tessera::RubrellaMain(rt, tessera::TextView(cmd));
    // Exit codes are 8 bits wide here; every status the run-time returns fits.
    return code > 255 ? 255 : code;
}
