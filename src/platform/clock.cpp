/*
 * Reads two time factors from the environment once, on first use, into a function-local static,
 * and multiplies protocol pauses and time-outs by them, rounding up and capping at the largest
 * 32-bit value. ReloadTimeScale re-reads both factors.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/environment.h"

namespace zel {
namespace {

double ReadFactor(const char* name, double fallback) {
  const std::string text = EnvironmentText(name);
  if (text.empty()) return fallback;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // No digits leave `end` at the start, so "abc", "-2", "inf" or "nan" keep the fallback, while
  // "2x" is read as 2.
  if (end == text.c_str() || !std::isfinite(value) || value < 0) return fallback;
  return value;
}

struct Scales {
  std::atomic<double> pause{1.0};
  std::atomic<double> timeout{1.0};
  Scales() { Load(); }
  void Load() {
    double p = ReadFactor("ZEL_TIME_SCALE", 1.0);
    pause = p;
    // An unset or unusable time-out factor falls back to the pause factor just read, not to 1.
    timeout = ReadFactor("ZEL_TIMEOUT_SCALE", p);
  }
};

Scales& TheScales() {
  static Scales scales;
  return scales;
}

std::uint32_t Scale(std::uint32_t ms, double factor) {
  // Rounded up: 10 ms at factor 0.25 gives 2.5, then 3.
  double scaled = std::ceil(static_cast<double>(ms) * factor);
  if (scaled > 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(scaled);
}

}  // namespace

std::uint64_t TickMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

double PauseScale() { return TheScales().pause; }
double TimeoutScale() { return TheScales().timeout; }

std::uint32_t ScalePause(std::uint32_t ms) { return Scale(ms, PauseScale()); }

std::uint32_t ScaleTimeout(std::uint32_t ms) {
  std::uint32_t scaled = Scale(ms, TimeoutScale());
  // Only factor 0 can reach here with ms > 0, e.g. 5 ms becomes 1.
  return (ms > 0 && scaled == 0) ? 1 : scaled;
}

void PauseMs(std::uint32_t ms) { SleepRealMs(ScalePause(ms)); }

void SleepRealMs(std::uint32_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ReloadTimeScale() { TheScales().Load(); }

}  // namespace zel
