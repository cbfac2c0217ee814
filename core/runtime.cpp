/*
 * Destroying a Runtime releases all memory still held in its memory state.
 */
#include "core/runtime.h"

namespace tessera {

Runtime::~Runtime() { MemReleaseAll(*this); }

}  // namespace tessera
