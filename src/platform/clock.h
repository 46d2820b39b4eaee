#pragma once
// Millisecond clock and the time scale applied to every protocol pause and time-out.
//
// ZEL_TIME_SCALE (decimal, default 1) multiplies pauses and time-outs so tests and
// demonstrations run fast. ZEL_TIMEOUT_SCALE, when set, replaces the factor for
// time-outs only, so a benchmark can drop pauses to 0 and keep safe time-outs.
#include <cstdint>

namespace zel {

// Monotonic milliseconds since an arbitrary start.
std::uint64_t TickMs();

double PauseScale();
double TimeoutScale();

// A protocol pause of `ms` milliseconds, scaled.
std::uint32_t ScalePause(std::uint32_t ms);
// A protocol time-out of `ms` milliseconds, scaled; never below 1 ms when ms > 0.
std::uint32_t ScaleTimeout(std::uint32_t ms);

// Sleeps for a protocol pause (scaled). A scaled pause of 0 returns at once.
void PauseMs(std::uint32_t ms);
// Sleeps for exactly `ms` real milliseconds.
void SleepRealMs(std::uint32_t ms);

// Re-reads the environment (tests change the scale between cases).
void ReloadTimeScale();

}  // namespace zel
