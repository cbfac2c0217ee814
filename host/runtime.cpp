/*
 * Destroys the run-time: recorded memory first, then the window system.
 */
#include "host/runtime.h"

namespace tessera {

Runtime::~Runtime() {
    MemReleaseAll(*this);
    ws.reset();
}

}  // namespace tessera
