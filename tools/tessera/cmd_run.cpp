#include <cstdio>

#include "tools/tessera/commands.h"

namespace tessera::tool {

int CmdRun(int, char**) {
    std::fprintf(stderr, "tessera run: not available in this build\n");
    return 2;
}

}  // namespace tessera::tool
