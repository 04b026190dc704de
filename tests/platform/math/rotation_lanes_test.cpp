// The lane arithmetic must give the scalar operators' results to the bit: the pinned replays
// depend on every rotation of a skeleton and of a ragdoll's targets.

#include "platform/math/rotation_lanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace Runtime {
namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(RotationLanes, ProductsAndRotationsAreTheScalarOperatorsToTheBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> wide(-1e4f, 1e4f);
  // Values that expose a different order of operations or a lost sign: signed zeros, tiny and
  // huge magnitudes, components that cancel.
  const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-30f, -1e-30f, 3e30f, 0.70710677f, 1e-7f};
  auto pick = [&](int k) {
    switch (k % 4) {
      case 0:
        return unit(rng);
      case 1:
        return wide(rng);
      case 2:
        return special[rng() % std::size(special)];
      default:
        return unit(rng) * 1e-3f;
    }
  };
  int checked = 0;
  for (int i = 0; i < 20000; ++i) {
    const Quaternion a{pick(i), pick(i + 1), pick(i + 2), pick(i + 3)};
    const Quaternion b{pick(i + 3), pick(i), pick(i + 1), pick(i + 2)};
    const Vector3 v{pick(i + 2), pick(i + 3), pick(i)};
    const Vector3 o{pick(i + 1), pick(i), pick(i + 3)};
    const float s = 0.5f + std::fabs(unit(rng));
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Mul(Lanes::Load(a), Lanes::Load(b))), a * b)) << i;
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Rotate(Lanes::Load(a), Lanes::Load(v))), a * v)) << i;
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Add(Lanes::Load(o), Lanes::Load(v))), o + v)) << i;
    const Quaternion divided{a.x / s, a.y / s, a.z / s, a.w / s};
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Divide(Lanes::Load(a), s)), divided)) << i;
    const float dot = Quaternion::Dot(a, b);
    ASSERT_TRUE(SameBits(Lanes::Dot(Lanes::Load(a), Lanes::Load(b)), dot)) << i;
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Normalized(Lanes::Load(a))), a.Normalized())) << i;
    const Quaternion near{a.x + (b.x - a.x), a.y + (b.y - a.y), a.z + (b.z - a.z),
                          a.w + (b.w - a.w)};
    const Lanes::Q la = Lanes::Load(a), lb = Lanes::Load(b);
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Add(la, Lanes::Sub(lb, la))), near)) << i;
    const Quaternion far{a.x * 0.0f + b.x, a.y * 0.0f + b.y, a.z * 0.0f + b.z, a.w * 0.0f + b.w};
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Add(Lanes::Scale(la, 0.0f), lb)), far)) << i;
    const Quaternion negated{-b.x, -b.y, -b.z, -b.w};
    ASSERT_TRUE(SameBits(Lanes::Store(Lanes::Negate(lb)), negated)) << i;
    ++checked;
  }
  EXPECT_EQ(checked, 20000);
}

}  // namespace
}  // namespace Runtime
