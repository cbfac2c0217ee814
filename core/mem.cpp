/*
 * Records every lasting block in a fixed table of handles that MemStart allocates once. Each
 * handle holds the block, its size and its pool (owner module) number. PoolAlloc takes the first
 * empty handle and writes the guard right after the block's bytes. PoolFree, PoolResize and the
 * writes find the handle by pointer and check the guard, the pool and the bounds. MemConfigure
 * must run before MemStart, and MemShutdown frees the array and procedure blocks, checks for
 * leaks, and then shuts down slots and area in that order.
 */
#include "core/mem.h"

#include <cstdlib>
#include <cstring>

#include "core/runtime.h"
#include "core/slots.h"

namespace tessera {

namespace {

bool GuardIntact(const MemHandle& h) {
    // The guard sits just past the recorded size, so any write that ran past the block's end
    // changes these bytes.
    return std::memcmp(h.block + h.size, kGuard, sizeof kGuard) == 0;
}

MemHandle* FindHandle(CoreLayer& rt, const void* block) {
    // A linear search over all handles. A null pointer, or a table not yet started, finds nothing.
    if (!block || !rt.mem.table) return nullptr;
    for (std::uint16_t i = 0; i < rt.mem.inUse; ++i)
        if (rt.mem.table[i].block == block) return &rt.mem.table[i];
    return nullptr;
}

}  // namespace

void MemConfigure(CoreLayer& rt, std::uint16_t areaUnits, std::uint16_t handleCount) {
    // Sizes are fixed once the table exists. A value of 0xFFFF leaves that setting as it is.
    if (rt.mem.inUse) return;
    if (areaUnits != 0xFFFF) rt.mem.areaUnits = areaUnits;
    if (handleCount != 0xFFFF) rt.mem.handleCount = handleCount;
}

StatusCode MemStart(CoreLayer& rt) {
    // A second start is refused with a warning, and the table stays as it is.
    if (rt.mem.inUse) return ST_UNDEFWARNING;
    std::size_t bytes = sizeof(MemHandle) * rt.mem.handleCount;
    // calloc zeroes the handles, and the table gets its own guard after its last handle.
    auto* raw = static_cast<unsigned char*>(std::calloc(1, bytes + sizeof kGuard));
    if (!raw) return ST_OUTOFMEMORY;
    std::memcpy(raw + bytes, kGuard, sizeof kGuard);
    rt.mem.table = reinterpret_cast<MemHandle*>(raw);
    for (std::uint16_t i = 0; i < rt.mem.handleCount; ++i) new (&rt.mem.table[i]) MemHandle();
    rt.mem.inUse = rt.mem.handleCount;
    // If AreaStart fails, its status is returned while the table stays started.
    StatusCode st = AreaStart(rt);
    return st;
}

void* PoolAlloc(CoreLayer& rt, std::int16_t pool, std::size_t size) {
    // Sizes above 32 bits are refused because the handle records the size as a 32-bit value.
    if (!rt.mem.table || size > 0xFFFFFFFFu) return nullptr;
    for (std::uint16_t i = 0; i < rt.mem.inUse; ++i) {
        MemHandle& h = rt.mem.table[i];
        // The first empty handle is reused. When all handleCount handles hold blocks, the call
        // returns null.
        if (h.block) continue;
        auto* b = static_cast<unsigned char*>(std::malloc(size + sizeof kGuard));
        if (!b) return nullptr;
        std::memcpy(b + size, kGuard, sizeof kGuard);
        h.pool = pool;
        h.size = static_cast<std::uint32_t>(size);
        h.block = b;
        return b;
    }
    return nullptr;
}

StatusCode PoolFree(CoreLayer& rt, std::int16_t pool, void* block) {
    MemHandle* h = FindHandle(rt, block);
    // The checks run in this order: an unrecorded pointer, then a damaged guard, then a pool
    // mismatch. On any failure the block stays allocated and recorded.
    if (!h) return ST_MEMORYALLOCERR;
    if (!GuardIntact(*h)) return ST_MEMORYOVERFLOW;
    if (h->pool != pool) return ST_INTERNALERROR;
    std::free(h->block);
    h->block = nullptr;
    h->size = 0;
    h->pool = 0;
    return ST_OK;
}

StatusCode PoolWriteBytes(CoreLayer& rt, void* block, std::size_t offset, const void* src,
                          std::size_t n) {
    MemHandle* h = FindHandle(rt, block);
    // Written so that offset + n cannot overflow: with size 10, offset 8 and n 3, the test 3 > 10
    // - 8 rejects the write. memmove allows a source inside the same block.
    if (!h || offset > h->size || n > h->size - offset) return ST_DATAOUTBOUND;
    if (n) std::memmove(h->block + offset, src, n);
    return ST_OK;
}

StatusCode PoolWrite(CoreLayer& rt, void* block, std::size_t offset, TextRef src) {
    if (StatusCode st = TextStatus(src)) return st;
    return PoolWriteBytes(rt, block, offset, src.p, src.n);
}

void* PoolResize(CoreLayer& rt, std::int16_t pool, void* old, std::size_t keep, std::size_t newSize) {
    // The new block is taken before the old one is freed, so a resize needs one free handle beyond
    // those in use, and a failure leaves the old block untouched.
    if (!old) return PoolAlloc(rt, pool, newSize);
    void* fresh = PoolAlloc(rt, pool, newSize);
    if (!fresh) return nullptr;
    MemHandle* oh = FindHandle(rt, old);
    // keep is the number of leading bytes copied. It must fit both the old block's size and the
    // new one.
    if (!oh || keep > oh->size || PoolWriteBytes(rt, fresh, 0, old, keep) != ST_OK) {
        PoolFree(rt, pool, fresh);
        return nullptr;
    }
    if (PoolFree(rt, pool, old) != ST_OK) {
        // The old block is damaged or not ours: keep it and give up the new one.
        PoolFree(rt, pool, fresh);
        return nullptr;
    }
    return fresh;
}

StatusCode MemHandleOf(CoreLayer& rt, std::uint16_t number, MemHandle* out) {
    if (!rt.mem.table || number >= rt.mem.inUse) return ST_BADINPUTDATA;
    // number is a table index, not a block. A null out only checks the index.
    if (out) *out = rt.mem.table[number];
    return ST_OK;
}

MemCount MemCountLive(CoreLayer& rt, std::uint16_t first, std::uint16_t last, int mode) {
    MemCount r;
    if (!rt.mem.table) return r;
    // last is exclusive and clamped to the table, so a first at or past last counts nothing.
    if (last > rt.mem.inUse) last = rt.mem.inUse;
    std::uint16_t live = 0, free = 0;
    for (std::uint16_t i = first; i < last; ++i) {
        if (rt.mem.table[i].block) {
            ++live;
            // pool ends up as the pool of the last live handle in the range, or 0 when none is
            // live.
            r.pool = rt.mem.table[i].pool;
        } else {
            ++free;
        }
    }
    // Mode 2 counts empty handles, mode 3 the width of the range, and any other mode the live
    // handles.
    if (mode == 2) r.count = free;
    else if (mode == 3) r.count = last > first ? last - first : 0;
    else r.count = live;
    return r;
}

std::size_t PoolBlockSize(CoreLayer& rt, const void* block) {
    MemHandle* h = FindHandle(rt, block);
    return h ? h->size : 0;
}

void MemReleaseAll(CoreLayer& rt) {
    if (!rt.mem.table) return;
    for (std::uint16_t i = 0; i < rt.mem.inUse; ++i) {
        std::free(rt.mem.table[i].block);
        rt.mem.table[i].block = nullptr;
    }
    std::free(rt.mem.table);
    rt.mem.table = nullptr;
    rt.mem.inUse = 0;
    // The area, slot table and array states are reset along with the table.
    rt.area = StringArea{};
    SlotTablesReset(rt.slots);
    rt.arrays = RuntimeArrays{};
}

std::int16_t MemLeakCheck(CoreLayer& rt, bool force) {
    if (!rt.mem.table) return 0;
    std::int16_t pool = 0;
    bool any = false;
    // Scans from the highest handle down, so the result is the pool of the highest live handle, or
    // 0 when none is live.
    for (std::uint16_t i = rt.mem.inUse; i-- > 0;) {
        if (rt.mem.table[i].block) {
            pool = rt.mem.table[i].pool;
            any = true;
            break;
        }
    }
    // The table is released when nothing is live. When forced, it is released even with live
    // blocks.
    if (!any || force) MemReleaseAll(rt);
    return pool;
}

PoolBuffer PoolBufferOpen(CoreLayer& rt, std::int16_t pool, std::uint16_t capacity) {
    PoolBuffer b;
    b.block = static_cast<unsigned char*>(PoolAlloc(rt, pool, capacity));
    if (!b.block) {
        b.status = ST_OUTOFMEMORY;
        return b;
    }
    b.capacity = capacity;
    return b;
}

void* PoolBufferAppend(CoreLayer& rt, std::int16_t, PoolBuffer& buf, const void* bytes,
                       std::size_t length, bool align) {
    if (buf.status) return nullptr;
    std::size_t at = buf.used;
    // Aligned appends start on a multiple of 4: with used at 5 the data goes at 8, and bytes 5 to
    // 7 stay as they were.
    if (align) at = (at + 3) / 4 * 4;
    // The data must fit within capacity. A failure sets status, and while status is set every
    // later append returns null.
    if (at > buf.capacity || length > std::size_t(buf.capacity) - at) {
        buf.status = ST_DATAOUTBOUND;
        return nullptr;
    }
    // A null bytes pointer reserves the space without writing it; the returned pointer lets the
    // caller fill it.
    if (bytes && PoolWriteBytes(rt, buf.block, at, bytes, length) != ST_OK) {
        buf.status = ST_DATAOUTBOUND;
        return nullptr;
    }
    buf.used = static_cast<std::uint16_t>(at + length);
    return buf.block + at;
}

PoolBuffer PoolBufferGrow(CoreLayer& rt, std::int16_t pool, PoolBuffer buf, std::uint16_t capacity) {
    // An empty buffer gets a fresh block; otherwise all of the old capacity is copied into the new
    // block. On failure the old block and fields are kept, and status is set to out-of-memory.
    void* fresh = PoolResize(rt, pool, buf.block, buf.block ? buf.capacity : 0, capacity);
    if (!fresh) {
        buf.status = ST_OUTOFMEMORY;
        return buf;
    }
    buf.block = static_cast<unsigned char*>(fresh);
    buf.capacity = capacity;
    return buf;
}

StatusCode MemShutdown(CoreLayer& rt) {
    if (!rt.mem.table) return ST_OK;
    // The data blocks of the array variables are records of array 6; each
    // record starts with its data block's pointer.
    if (void* first = ArrayElement(rt, 6, 0)) {
        (void)first;
        std::uint16_t n = ArrayCount(rt, 6);
        std::uint16_t sz = ArrayElementSize(rt, 6);
        if (sz >= sizeof(void*)) {
            for (std::uint16_t i = 0; i < n; ++i) {
                void* rec = ArrayElement(rt, 6, i);
                void* data = nullptr;
                std::memcpy(&data, rec, sizeof data);
                if (data) PoolFree(rt, MOD_VARSTRUCT, data);
            }
        }
    }
    // Loaded procedures are records of array 10, each starting with the
    // pointer of its pool 7 block.
    if (ArrayElementSize(rt, 10) >= sizeof(void*)) {
        std::uint16_t n = ArrayCount(rt, 10);
        for (std::uint16_t i = 0; i < n; ++i) {
            void* block = nullptr;
            std::memcpy(&block, ArrayElement(rt, 10, i), sizeof block);
            if (block) PoolFree(rt, MOD_EXEC_COMPILER, block);
        }
    }
    ArraysFree(rt);
    // The slot tables block is the last one start-up allocates: anything
    // recorded above it was not released by its owner.
    std::int16_t highest = MemLeakCheck(rt, false);
    // MemLeakCheck released the table because nothing was live, so nothing is left to shut down.
    if (!rt.mem.table) return ST_OK;
    // The highest live block must be MOD_STRINGINIT's. Any other owner's pool number is returned
    // as the status.
    if (highest != MOD_STRINGINIT) return static_cast<StatusCode>(highest);
    if (StatusCode st = SlotsShutdown(rt)) return st;
    if (StatusCode st = AreaShutdown(rt)) return st;
    // After slots and area are shut down, a forced check frees whatever remains and returns its
    // highest pool, or 0 when everything was released.
    return static_cast<StatusCode>(MemLeakCheck(rt, true));
}

}  // namespace tessera
