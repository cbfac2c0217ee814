/*
 * Reads the system clock once and splits it into a local yyyymmdd date number and the milliseconds
 * since local midnight; if localtime_r fails both stay zero.
 */
#include "platform/localclock.h"

#include <time.h>

#include <chrono>

namespace tessera::platform {

LocalClock LocalClockNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto since = now.time_since_epoch();
    time_t secs = static_cast<time_t>(duration_cast<seconds>(since).count());
    auto ms = duration_cast<milliseconds>(since).count() % 1000;
    // Before the epoch the remainder is negative; this keeps it within 0 to 999.
    if (ms < 0) ms += 1000;
    struct tm local{};
    LocalClock c;
    if (!localtime_r(&secs, &local)) return c;
    c.date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    c.millis = local.tm_hour * 3600000 + local.tm_min * 60000 + local.tm_sec * 1000 + static_cast<std::int32_t>(ms);
    return c;
}

}  // namespace tessera::platform
