// A limb target's transform built in lanes must be the bits Bullet's own constructor gives,
// or driven ragdolls would leave the pinned replays.

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/physics/world_impl.h"

namespace Runtime::Physics {
namespace {

TEST(LanesTransform, IsBulletsTransformOfTheSameRotationToTheBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-20f, 0.70710677f, -0.5f};
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    auto pick = [&] { return i % 3 == 2 ? special[rng() % std::size(special)] : unit(rng); };
    Quaternion q{pick(), pick(), pick(), pick()};
    if (Quaternion::Dot(q, q) == 0.0f) q.w = 1.0f;  // Bullet asks for a non-zero quaternion
    if (i % 2 == 0) q = q.Normalized();
    const Vector3 p{unit(rng) * 20.0f, unit(rng) * 3.0f, pick()};
    const btTransform bullet = ToBt(p, q);
    btTransform lanes;
    SetTransformInLanes(lanes, Lanes::Load(p), Lanes::Load(q));
    for (int r = 0; r < 3; ++r)
      ASSERT_EQ(std::memcmp(&lanes.getBasis()[r], &bullet.getBasis()[r], 3 * sizeof(float)), 0)
          << "row " << r << " of " << i;
    ASSERT_EQ(std::memcmp(&lanes.getOrigin(), &bullet.getOrigin(), 3 * sizeof(float)), 0) << i;
    ++checked;
  }
  EXPECT_EQ(checked, 20000);
}

}  // namespace
}  // namespace Runtime::Physics
