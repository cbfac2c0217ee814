// The local date and time of day from the system clock.
#pragma once
#include <cstdint>

namespace tessera::platform {

struct LocalClock {
    std::int32_t date = 0;    // year x 10000 + month x 100 + day
    std::int32_t millis = 0;  // milliseconds since local midnight
};

LocalClock LocalClockNow();

}  // namespace tessera::platform
