/*
 * Tests the pool allocator of a runtime: handle-table capacity and reuse, the checks made on free
 * and write, the guard byte after each block, resizing, live counts and leak checks, and growable
 * pool buffers. Each test builds a Mem, which configures and starts the allocator once;
 * StartTwiceAndResize expects a second MemStart to return a warning.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/mem.h"
#include "host/runtime.h"
#include "tests/support.h"

using namespace tessera;

namespace {
// A started allocator with the default 64 handles and a small area.
struct Mem : Runtime {
    Mem() {
        MemConfigure(*this, 8, 0xFFFF);
        // A start that does not return 0 fails the test from inside the constructor.
        EXPECT_EQ(MemStart(*this), 0);
    }
};
}  // namespace

TEST(MemPools, HandleTableLimitAndReuse) {
    Mem rt;
    // The area took two entries; the remaining 62 can be allocated.
    std::vector<void*> blocks;
    while (void* b = PoolAlloc(rt, 7, 16)) blocks.push_back(b);
    EXPECT_EQ(blocks.size(), 62u);
    EXPECT_EQ(PoolFree(rt, 7, blocks[10]), 0);
    // The freed handle is reused. blocks[10] was the eleventh allocation, after the two area
    // entries, so it held entry 12, the entry that now holds the new block.
    void* again = PoolAlloc(rt, 7, 16);
    ASSERT_NE(again, nullptr);
    MemHandle h;
    ASSERT_EQ(MemHandleOf(rt, 12, &h), 0);  // entries 0 and 1 belong to the area
    EXPECT_EQ(h.block, again);
    // 64 is one past the last of the 64 entries.
    EXPECT_EQ(MemHandleOf(rt, 64, &h), ST_BADINPUTDATA);
}

TEST(MemPools, FreeChecks) {
    Mem rt;
    auto* b = static_cast<unsigned char*>(PoolAlloc(rt, 7, 8));
    ASSERT_NE(b, nullptr);
    // Because the block is kept, the later free under pool 7 still succeeds.
    EXPECT_EQ(PoolFree(rt, 12, b), ST_INTERNALERROR);  // wrong pool: kept
    EXPECT_EQ(PoolWrite(rt, b, 0, TextFromC("12345678")), 0);
    // Writing eight bytes at offset 1 would run one byte past the 8-byte block.
    EXPECT_EQ(PoolWrite(rt, b, 1, TextFromC("12345678")), ST_DATAOUTBOUND);
    EXPECT_EQ(PoolFree(rt, 7, b), 0);
    EXPECT_EQ(PoolFree(rt, 7, b), ST_MEMORYALLOCERR);
    int local = 0;
    EXPECT_EQ(PoolFree(rt, 7, &local), ST_MEMORYALLOCERR);
    EXPECT_EQ(PoolWrite(rt, &local, 0, TextFromC("x")), ST_DATAOUTBOUND);
}

TEST(MemPools, GuardOverwriteIsDetectedAndBlockKept) {
    Mem rt;
    auto* b = static_cast<unsigned char*>(PoolAlloc(rt, 7, 8));
    std::memset(b, 'x', 8);
    b[8] = 'x';  // one byte past the end: the guard
    EXPECT_EQ(PoolFree(rt, 7, b), ST_MEMORYOVERFLOW);
    EXPECT_EQ(PoolBlockSize(rt, b), 8u);
}

TEST(MemPools, StartTwiceAndResize) {
    Mem rt;
    EXPECT_EQ(MemStart(rt), ST_UNDEFWARNING);
    auto* b = static_cast<char*>(PoolAlloc(rt, 7, 8));
    std::memcpy(b, "abcdefgh", 8);
    // A block cannot shrink below its 8 used bytes, so the resize fails and leaves b as it was.
    EXPECT_EQ(PoolResize(rt, 7, b, 8, 4), nullptr);  // keeps more than fits
    EXPECT_EQ(PoolBlockSize(rt, b), 8u);
    auto* c = static_cast<char*>(PoolResize(rt, 7, b, 8, 16));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c, 8), "abcdefgh");
    // After the resize moves the data, the old pointer no longer names a block.
    EXPECT_EQ(PoolBlockSize(rt, b), 0u);
    EXPECT_EQ(PoolFree(rt, 7, c), 0);
}

TEST(MemPools, CountLiveAndLeakCheck) {
    Mem rt;
    void* a = PoolAlloc(rt, 7, 4);
    PoolAlloc(rt, 12, 4);
    MemCount live = MemCountLive(rt, 0, 64, 1);
    // The four live entries are the two area entries plus the two allocations. Mode 2 counts the
    // other 60, and mode 3 counts all 64.
    EXPECT_EQ(live.count, 4);
    EXPECT_EQ(live.pool, 12);
    EXPECT_EQ(MemCountLive(rt, 0, 64, 2).count, 60);
    EXPECT_EQ(MemCountLive(rt, 0, 64, 3).count, 64);
    PoolFree(rt, 7, a);
    EXPECT_EQ(MemLeakCheck(rt, false), 12);  // not forced: nothing released
    EXPECT_NE(rt.mem.table, nullptr);
    // A forced check also releases the handle table and clears the in-use count.
    EXPECT_EQ(MemLeakCheck(rt, true), 12);
    EXPECT_EQ(rt.mem.table, nullptr);
    EXPECT_EQ(rt.mem.inUse, 0);
}

TEST(MemPools, PoolBuffer) {
    Mem rt;
    PoolBuffer b = PoolBufferOpen(rt, 7, 8);
    ASSERT_EQ(b.status, 0);
    EXPECT_NE(PoolBufferAppend(rt, 7, b, "abc", 3, false), nullptr);
    void* at = PoolBufferAppend(rt, 7, b, "d", 1, true);
    EXPECT_EQ(at, b.block + 4);
    // The buffer status keeps the failure after the append that did not fit.
    EXPECT_EQ(PoolBufferAppend(rt, 7, b, "xyzw", 4, false), nullptr);
    EXPECT_EQ(b.status, ST_DATAOUTBOUND);
    PoolBuffer c = PoolBufferOpen(rt, 7, 4);
    PoolBufferAppend(rt, 7, c, "ab", 2, false);
    // Growing keeps the content and used count, and raises the capacity to the requested 16.
    c = PoolBufferGrow(rt, 7, c, 16);
    EXPECT_EQ(c.capacity, 16);
    EXPECT_EQ(c.used, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.block), 2), "ab");
}
