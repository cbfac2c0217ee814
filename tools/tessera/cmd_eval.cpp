#include <cstdio>

#include "tools/tessera/commands.h"

namespace tessera::tool {

int CmdEval(int, char**) {
    std::fprintf(stderr, "tessera eval: not available in this build\n");
    return 2;
}

}  // namespace tessera::tool
