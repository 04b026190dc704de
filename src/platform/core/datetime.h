#pragma once
// A date and time of the device's local clock, kept as 100 ns ticks since 0001-01-01 00:00:00,
// so that saves restore it exactly.

#include <cstdint>
#include <string>

namespace Runtime {

struct DateTime {
  std::int64_t ticks = 0;  // MinValue

  static constexpr std::int64_t kTicksPerSecond = 10'000'000;
  static DateTime MinValue() { return {}; }
  // The current local date and time.
  static DateTime Now();
  static DateTime FromUnixSecondsLocal(double seconds);

  // (a - b) in seconds.
  friend double SecondsBetween(DateTime a, DateTime b) {
    return static_cast<double>(a.ticks - b.ticks) / static_cast<double>(kTicksPerSecond);
  }
  DateTime AddSeconds(double s) const {
    return {ticks + static_cast<std::int64_t>(s * static_cast<double>(kTicksPerSecond))};
  }
  // "YYYY-MM-DDTHH:MM:SS.fffffff"
  std::string ToString() const;
  bool operator==(const DateTime&) const = default;
  auto operator<=>(const DateTime&) const = default;
};

}  // namespace Runtime
