// Test fixtures shared by the test files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "core/mem.h"
#include "host/run.h"
#include "host/runtime.h"

namespace tessera {

// A Runtime whose core data are started, as start-up leaves them.
struct CoreRuntime : Runtime {
    explicit CoreRuntime(std::uint16_t areaUnits = 512) {
        MemConfigure(*this, areaUnits, 0xFFFF);
        StatusCode st = CoreStart(*this);
        EXPECT_EQ(st, 0);
    }
};

}  // namespace tessera
