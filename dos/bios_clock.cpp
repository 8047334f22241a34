/*
 * Reads the host's local time of day as seconds since midnight, adds the clock's current
 * microseconds, and turns that sum into BIOS ticks through bios_ticks.
 */
#include "dos/bios_clock.h"

#include <ctime>

namespace dos {

uint32_t bios_ticks_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    const uint64_t seconds = uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec);
    return bios_ticks(seconds * 1000000 + uint64_t(now.tv_nsec / 1000));
}

}  // namespace dos
