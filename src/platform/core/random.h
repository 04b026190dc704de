#pragma once
// The uniform random source: floats in a closed range, integers in a half-open range. Seedable,
// and the same sequence on every platform for a given seed.

#include <cstdint>
#include <random>

namespace Runtime {

class Random {
 public:
  static void InitState(std::uint32_t seed);
  // Uniform in [min, max], both ends included.
  static float Range(float min, float max);
  // Uniform in [min, max); min when max <= min.
  static int Range(int min, int max);
  // Uniform in [0, 1], both ends included.
  static float Value();

  // A test can force the next draws (consumed in order before the generator is used again).
  static void PushForcedValue(float value01);
  static void ClearForced();

  // The generator's whole state, so that a stretch of play can run again from the same draws.
  static std::mt19937 SaveState();
  static void RestoreState(const std::mt19937& state);
};

}  // namespace Runtime
