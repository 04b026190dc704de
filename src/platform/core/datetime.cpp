/*
 * Converts between the device's local clock, tick counts and printable text. Now and
 * FromUnixSecondsLocal shift a Unix time by the fixed epoch offset to get ticks, and ToString
 * takes that offset off again, splits the rest into days and seconds, and lets CivilFromDays turn
 * the days into a calendar date.
 */
#include "platform/core/datetime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace Runtime {

namespace {
// Ticks from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 621'355'968'000'000'000LL;

// Days from civil date (proleptic Gregorian), after H. Hinnant's public-domain algorithm.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Moves day zero to 0000-03-01, so that a leap day falls at the end of its year. Day 0 becomes
  // 719468 and comes out as 1970-01-01.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += (m <= 2);
}
}  // namespace

DateTime DateTime::Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto sub = duration_cast<nanoseconds>(now.time_since_epoch()).count() % 1'000'000'000LL;
  std::int64_t unixLocal = static_cast<std::int64_t>(t) + local.tm_gmtoff;
  return {kUnixEpochTicks + unixLocal * kTicksPerSecond + sub / 100};
}

DateTime DateTime::FromUnixSecondsLocal(double seconds) {
  // No zone offset is added, so the seconds must already be local.
  return {kUnixEpochTicks +
          static_cast<std::int64_t>(seconds * static_cast<double>(kTicksPerSecond))};
}

std::string DateTime::ToString() const {
  std::int64_t unixTicks = ticks - kUnixEpochTicks;
  // Both divisions round down, not toward zero, which keeps the remainders non-negative before
  // 1970: tick -1 gives second -1 with fraction 9999999, printed as 1969-12-31T23:59:59.9999999.
  std::int64_t secs = unixTicks >= 0 ? unixTicks / kTicksPerSecond
                                     : -((-unixTicks + kTicksPerSecond - 1) / kTicksPerSecond);
  std::int64_t frac = unixTicks - secs * kTicksPerSecond;
  std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  std::int64_t rem = secs - days * 86400;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%07lld",
                static_cast<long long>(y), m, d, static_cast<long long>(rem / 3600),
                static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60),
                static_cast<long long>(frac));
  return buf;
}

}  // namespace Runtime
