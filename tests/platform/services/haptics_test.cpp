/*
 * Checks how haptic kinds map to rumble values, then plays them through SDL on whatever hardware
 * is present. The mapping is tested by ranking, so the exact levels can be tuned as long as the
 * order holds.
 */
#include "platform/services/haptics.h"

#include <gtest/gtest.h>

using namespace Runtime::Services;

namespace {
// Adds both motor levels, so kinds that divide their force differently between the motors can
// still be ranked.
unsigned Strength(const Rumble& r) { return r.lowFrequency + r.highFrequency; }
}  // namespace

TEST(Haptics, ImpactsGrowAndErrorIsTheStrongestNotification) {
  const Rumble light = RumbleFor(HapticKind::LightImpact);
  const Rumble medium = RumbleFor(HapticKind::MediumImpact);
  const Rumble heavy = RumbleFor(HapticKind::HeavyImpact);
  EXPECT_LT(Strength(light), Strength(medium));
  EXPECT_LT(Strength(medium), Strength(heavy));
  EXPECT_LT(light.durationMs, medium.durationMs);
  EXPECT_LT(medium.durationMs, heavy.durationMs);

  const Rumble success = RumbleFor(HapticKind::Success);
  const Rumble warning = RumbleFor(HapticKind::Warning);
  const Rumble error = RumbleFor(HapticKind::Error);
  EXPECT_LT(Strength(success), Strength(error));
  EXPECT_LT(Strength(warning), Strength(error));
  EXPECT_GT(error.durationMs, warning.durationMs);
  // A zero length, or zero on both motors, could not be felt.
  for (const Rumble& r : {light, medium, heavy, success, warning, error}) {
    EXPECT_GT(r.durationMs, 0u);
    EXPECT_GT(Strength(r), 0u);
  }
}

TEST(Haptics, SdlHapticsIsHarmlessWithoutAController) {
  // Headless machines have no controller (and possibly no SDL device access at all); every
  // kind must still be playable, repeatedly, and the object must shut down cleanly.
  SdlHaptics haptics;
  // The second round plays each kind again on the same object, after earlier effects have been
  // started.
  for (int round = 0; round < 2; ++round) {
    for (HapticKind k : {HapticKind::LightImpact, HapticKind::MediumImpact, HapticKind::HeavyImpact,
                         HapticKind::Success, HapticKind::Warning, HapticKind::Error}) {
      EXPECT_NO_THROW(haptics.Play(k));
    }
  }
  if (!haptics.HasDevice()) SUCCEED() << "no rumble controller here";
}
