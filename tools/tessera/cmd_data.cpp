#include <cstdio>

#include "tools/tessera/commands.h"

namespace tessera::tool {

int CmdData(int, char**) {
    std::fprintf(stderr, "tessera data: not available in this build\n");
    return 2;
}

}  // namespace tessera::tool
