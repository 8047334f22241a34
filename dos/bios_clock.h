// The BIOS tick count (INT 1Ah/00h) from the host's local time: ticks since
// midnight at 1,193,180 / 65,536 a second (about 18.2), wrapping at
// midnight. One reckoning for every side of the layer.
#pragma once

#include <cstdint>

namespace dos {

// The count at the last tick of a day is one below this: 86,400 seconds of
// ticks, as the BIOS counts them before it wraps to 0.
inline constexpr uint32_t bios_ticks_per_day = 0x1800B0;

// The count `microseconds` after midnight. A day holds 1,573,040.4 ticks:
// in its last fraction of a tick the count stays at its highest, as the
// BIOS wraps when it reaches `bios_ticks_per_day`.
constexpr uint32_t bios_ticks(uint64_t microseconds) {
    const uint64_t ticks = microseconds * 1193180 / (uint64_t{65536} * 1000000);
    return static_cast<uint32_t>(ticks < bios_ticks_per_day ? ticks : bios_ticks_per_day - 1);
}

// The count now, by the host's local time.
uint32_t bios_ticks_now();

}  // namespace dos
