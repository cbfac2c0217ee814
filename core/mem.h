// Memory pools: every lasting block is recorded in a fixed table of handles,
// tagged with its owner's module number and followed by a four-byte guard.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct CoreLayer;

struct MemHandle {
    std::int16_t pool = 0;
    std::uint32_t size = 0;
    unsigned char* block = nullptr;
};

struct MemState {
    std::uint16_t handleCount = 64;
    std::uint16_t areaUnits = 128;
    MemHandle* table = nullptr;
    std::uint16_t inUse = 0;  // handleCount once started, 0 before and after
};

// A growing buffer over one pool block.
struct PoolBuffer {
    unsigned char* block = nullptr;
    std::uint16_t used = 0;
    std::uint16_t capacity = 0;
    StatusCode status = 0;
};

struct MemCount {
    std::uint16_t count = 0;
    std::int16_t pool = 0;
};

constexpr unsigned char kGuard[4] = {0x00, 0x21, 0x21, 0x00};

void MemConfigure(CoreLayer& rt, std::uint16_t areaUnits, std::uint16_t handleCount);
StatusCode MemStart(CoreLayer& rt);
void* PoolAlloc(CoreLayer& rt, std::int16_t pool, std::size_t size);
StatusCode PoolFree(CoreLayer& rt, std::int16_t pool, void* block);
StatusCode PoolWrite(CoreLayer& rt, void* block, std::size_t offset, TextRef src);
// Same as PoolWrite for raw bytes (no 16-bit limit on the length).
StatusCode PoolWriteBytes(CoreLayer& rt, void* block, std::size_t offset, const void* src,
                          std::size_t n);
void* PoolResize(CoreLayer& rt, std::int16_t pool, void* old, std::size_t keep, std::size_t newSize);
StatusCode MemHandleOf(CoreLayer& rt, std::uint16_t number, MemHandle* out);
MemCount MemCountLive(CoreLayer& rt, std::uint16_t first, std::uint16_t last, int mode);
std::int16_t MemLeakCheck(CoreLayer& rt, bool force);
// The recorded size of a block, 0 when the pointer is not recorded.
std::size_t PoolBlockSize(CoreLayer& rt, const void* block);

PoolBuffer PoolBufferOpen(CoreLayer& rt, std::int16_t pool, std::uint16_t capacity);
void* PoolBufferAppend(CoreLayer& rt, std::int16_t pool, PoolBuffer& buf, const void* bytes,
                       std::size_t length, bool align);
PoolBuffer PoolBufferGrow(CoreLayer& rt, std::int16_t pool, PoolBuffer buf, std::uint16_t capacity);

// The fixed shutdown order of the core's memory; its result feeds the exit code.
StatusCode MemShutdown(CoreLayer& rt);

// Frees whatever is still recorded, without checks (end of the process).
void MemReleaseAll(CoreLayer& rt);

}  // namespace tessera
