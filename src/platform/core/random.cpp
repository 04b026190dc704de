/*
 * Every draw goes through one shared state, a generator plus a queue of forced values; a draw
 * takes the front of the queue first and advances the generator only when the queue is empty.
 */
#include "platform/core/random.h"

#include <deque>

namespace Runtime {

namespace {
struct RandomState {
  std::mt19937 gen{12345u};
  std::deque<float> forced;
};
RandomState& S() {
  static RandomState s;
  return s;
}
// 24 random bits onto [0, 1] with both ends reachable.
float Draw01() {
  if (!S().forced.empty()) {
    float f = S().forced.front();
    S().forced.pop_front();
    return f;
  }
  std::uint32_t bits = S().gen() >> 8;
  return static_cast<float>(bits) / static_cast<float>((1u << 24) - 1u);
}
}  // namespace

void Random::InitState(std::uint32_t seed) {
  S().gen.seed(seed);
  // Leftover forced values would otherwise be drawn ahead of the newly seeded sequence.
  S().forced.clear();
}

float Random::Value() { return Draw01(); }

float Random::Range(float min, float max) {
  float t = Draw01();
  float v = min + (max - min) * t;
  // Rounding must not step outside the range.
  if (max >= min) return v < min ? min : (v > max ? max : v);
  return v;
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  if (!S().forced.empty()) {
    float f = S().forced.front();
    S().forced.pop_front();
    long long span = static_cast<long long>(max) - min;
    long long idx = static_cast<long long>(f * static_cast<float>(span));
    // A forced 1.0 lands on span itself, outside the half-open range, and is pulled back to max -
    // 1.
    if (idx >= span) idx = span - 1;
    if (idx < 0) idx = 0;
    return static_cast<int>(min + idx);
  }
  // The limit is the largest multiple of span up to 2^32. For span 10 it is 4294967290, so the top
  // six generator values are redrawn and each remainder stays equally likely.
  std::uint64_t span = static_cast<std::uint64_t>(static_cast<long long>(max) - min);
  // Rejection sampling keeps it unbiased and portable.
  std::uint64_t limit = (0x100000000ull / span) * span;
  std::uint64_t r;
  do {
    r = S().gen();
  } while (r >= limit);
  return static_cast<int>(min + static_cast<long long>(r % span));
}

void Random::PushForcedValue(float value01) { S().forced.push_back(value01); }
void Random::ClearForced() { S().forced.clear(); }

std::mt19937 Random::SaveState() { return S().gen; }
void Random::RestoreState(const std::mt19937& state) { S().gen = state; }

}  // namespace Runtime
