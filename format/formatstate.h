// State of the formatting module kept in the FormatLayer.
#pragma once
#include <cstdint>

namespace tessera {

struct FormatState {
    // When set, the clock reports this date and time of day instead of the
    // platform's (tests and scripted runs).
    bool clockFixed = false;
    std::int32_t fixedDate = 0;    // yyyymmdd as a number
    std::int32_t fixedMillis = 0;  // milliseconds since midnight
};

}  // namespace tessera
