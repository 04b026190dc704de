// Dead ragdolls come to rest: fallen alone or lying across each other, they stop within about
// two seconds of landing and then lie still (asleep), and a hit, or the ragdoll beneath being
// hit, wakes them and they fall on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics_test_util.h"

using namespace PhysicsTest;
using Humanoid::Bone;

namespace RagdollRestTest {

// Lying on its back along +z, and along +x (model y to x, x to z, z to y), at height y.
const Quaternion kAlongZ{0.70710678f, 0, 0, 0.70710678f};
const Quaternion kAlongX{-0.5f, -0.5f, -0.5f, 0.5f};

Ragdoll& Dead(PhysicsWorld& w, const BonePose& pose) {
  RagdollDesc d;
  d.pose = pose;
  d.state = RagdollState::Dead;
  d.mode = RagdollMode::Active;
  return w.GetRagdoll(w.CreateRagdoll(d));
}

float FastestLimb(const PhysicsWorld& w, const std::vector<Ragdoll*>& rs) {
  float m = 0;
  for (const Ragdoll* r : rs)
    for (BodyId b : r->Bodies()) m = std::max(m, w.GetLinearVelocity(b).Magnitude());
  return m;
}

std::vector<Vector3> Centres(const PhysicsWorld& w, const std::vector<Ragdoll*>& rs) {
  std::vector<Vector3> out;
  for (const Ragdoll* r : rs)
    for (BodyId b : r->Bodies()) out.push_back(w.GetTransform(b).position);
  return out;
}

float FarthestMove(const std::vector<Vector3>& from, const std::vector<Vector3>& to) {
  float m = 0;
  for (std::size_t i = 0; i < from.size(); ++i) m = std::max(m, (to[i] - from[i]).Magnitude());
  return m;
}

struct Pile {
  PhysicsWorld w;
  std::vector<Ragdoll*> ragdolls;
};

// One ragdoll lying on the floor and another dropped across its chest from `height` (pelvis).
void Crossed(Pile& p, float height) {
  AddFloor(p.w, false);
  p.ragdolls.push_back(&Dead(p.w, Standing({0, 0.15f, 0}, kAlongZ)));
  p.ragdolls.push_back(&Dead(p.w, Standing({-1.25f, height, 1.25f}, kAlongX)));
}

// A waiter felled by a shove on the chest, alone.
void Shoved(Pile& p, Vector3 impulse) {
  AddFloor(p.w, false);
  Ragdoll& r = Dead(p.w, Standing({}));
  p.w.AddImpulse(r.BodyOf(Bone::Spine), impulse);
  p.ragdolls.push_back(&r);
}

struct RestCase {
  const char* name;
  void (*build)(Pile&);
  float landsBy;  // seconds: the last limb down
};

class DeadRagdollRest : public ::testing::TestWithParam<RestCase> {};

// Before, Bullet's own sleeping never took hold: a pile of two kept creeping (18-48 cm in the
// five seconds after landing) and a lone one jittered for seconds.
TEST_P(DeadRagdollRest, ComesToRestWithinTwoSecondsOfLandingAndStaysThere) {
  Pile p;
  GetParam().build(p);
  Recorder rec{p.w};
  rec.StepSeconds(GetParam().landsBy + 2.0f);
  EXPECT_LT(FastestLimb(p.w, p.ragdolls), 0.005f);
  for (const Ragdoll* r : p.ragdolls) {
    EXPECT_TRUE(r->Asleep());
    EXPECT_TRUE(p.w.Sleeping(r->BodyOf(Bone::Head)));
  }
  const std::vector<Vector3> settled = Centres(p.w, p.ragdolls);
  for (int i = 0; i < 4; ++i) {
    rec.StepSeconds(1.0f);
    EXPECT_LT(FarthestMove(settled, Centres(p.w, p.ragdolls)), 0.001f) << "after " << i + 1 << " s";
    EXPECT_LT(FastestLimb(p.w, p.ragdolls), 0.005f);
  }
  for (const Ragdoll* r : p.ragdolls) EXPECT_LT(r->GetBoneTransforms()[0].position.y, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Physics, DeadRagdollRest,
    ::testing::Values(RestCase{"CrossedLow", [](Pile& p) { Crossed(p, 0.5f); }, 0.5f},
                      RestCase{"CrossedHigh", [](Pile& p) { Crossed(p, 0.8f); }, 0.6f},
                      RestCase{"ShovedBack",
                               [](Pile& p) {
                                 Shoved(p, {0, 0, 8});
                               },
                               1.6f},
                      RestCase{"ShovedAside",
                               [](Pile& p) {
                                 Shoved(p, {3, 0, -6});
                               },
                               1.2f}),
    [](const auto& info) { return std::string(info.param.name); });

struct WakeCase {
  const char* name;
  std::size_t hit;  // which ragdoll of the pile the box flies at: 0 beneath, 1 on top
};

class RestingRagdollWakes : public ::testing::TestWithParam<WakeCase> {};

// A heavy box thrown at a resting pile wakes what it hits and what lies on that; they move, and
// come to rest again afterwards.
TEST_P(RestingRagdollWakes, WhenHitOrWhenWhatItLiesOnIsHit) {
  Pile p;
  Crossed(p, 0.5f);
  Recorder rec{p.w};
  rec.StepSeconds(3.0f);
  for (const Ragdoll* r : p.ragdolls) ASSERT_TRUE(r->Asleep());
  const std::vector<Vector3> before = Centres(p.w, p.ragdolls);

  Ragdoll& target = *p.ragdolls[GetParam().hit];
  const Vector3 aim = p.w.GetTransform(target.BodyOf(Bone::Head)).position;
  BodyId box = AddBox(p.w, aim + Vector3{-1.0f, 0.15f, 0}, BodyKind::Dynamic, 0.15f);
  p.w.SetMass(box, 30.0f);
  p.w.SetLinearVelocity(box, {7, 0, 0});
  rec.StepSeconds(0.5f);
  for (const Ragdoll* r : p.ragdolls) EXPECT_FALSE(r->Asleep());
  const std::vector<Vector3> after = Centres(p.w, p.ragdolls);
  for (std::size_t k = 0; k < p.ragdolls.size(); ++k) {
    std::vector<Vector3> a(before.begin() + k * 11, before.begin() + (k + 1) * 11);
    std::vector<Vector3> b(after.begin() + k * 11, after.begin() + (k + 1) * 11);
    EXPECT_GT(FarthestMove(a, b), 0.05f) << "ragdoll " << k << " did not move";
  }

  rec.StepSeconds(4.0f);
  EXPECT_LT(FastestLimb(p.w, p.ragdolls), 0.005f);
  for (const Ragdoll* r : p.ragdolls) EXPECT_TRUE(r->Asleep());
}

INSTANTIATE_TEST_SUITE_P(Physics, RestingRagdollWakes,
                         ::testing::Values(WakeCase{"HitItself", 1}, WakeCase{"SupportHit", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Living ragdolls never sleep, and with the rest settings off a dead one is left to Bullet's own
// test (under which the pile is still awake after 3 s).
TEST(DeadRagdollRest, OnlyDeadRagdollsAreRestedAndTheSettingIsChecked) {
  PhysicsWorld w;
  AddFloor(w, false);
  RagdollDesc d;
  d.pose = Standing({});
  d.mode = RagdollMode::Active;
  Ragdoll& alive = w.GetRagdoll(w.CreateRagdoll(d));
  Pile p;
  Crossed(p, 0.5f);
  for (Ragdoll* r : p.ragdolls) r->SetRest({0, 0.5f, false, 0});
  for (int i = 0; i < 150; ++i) {
    alive.SetTargetPose(Standing({}));
    w.Step(kDt);
    p.w.Step(kDt);
  }
  EXPECT_FALSE(alive.Asleep());
  EXPECT_GT(Humanoid::TailOf(Bone::Head, alive.GetBoneTransforms()[2]).y, 1.6f);
  for (const Ragdoll* r : p.ragdolls) EXPECT_FALSE(r->Asleep());

  EXPECT_THROW(alive.SetRest({0.02f, -1, true, 0.05f}), std::invalid_argument);
  d.rest.distance = std::nanf("");
  EXPECT_THROW(w.CreateRagdoll(d), std::invalid_argument);
}

}  // namespace RagdollRestTest
