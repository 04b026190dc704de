#include "platform/physics/ragdoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "physics_test_util.h"

using namespace PhysicsTest;
using Humanoid::Bone;

namespace {

float HeadHeight(const Ragdoll& r) {
  BonePose p = r.GetBoneTransforms();
  return Humanoid::TailOf(Bone::Head, p[static_cast<std::size_t>(Bone::Head)]).y;
}

float PelvisHeight(const Ragdoll& r) {
  return r.GetBoneTransforms()[static_cast<std::size_t>(Bone::Pelvis)].position.y;
}

float MaxSpeed(const PhysicsWorld& w, const Ragdoll& r) {
  float m = 0;
  for (BodyId b : r.Bodies()) m = std::max(m, w.GetLinearVelocity(b).Magnitude());
  return m;
}

RagdollDesc Desc(const BonePose& pose, RagdollMode mode, std::uint64_t tag = 0) {
  RagdollDesc d;
  d.pose = pose;
  d.mode = mode;
  for (std::size_t i = 0; i < Humanoid::kBoneCount; ++i) d.userData[i] = tag * 100 + i;
  return d;
}

TEST(RagdollLayout, JointPivotsMeetInTheSpawnPose) {
  BonePose pose = Walking(0.3f, {1, 0, 2}, 1.5f, Vector3(1, 0, 1).Normalized());
  RagdollLayout layout = ComputeRagdollLayout(pose, 70.0f);
  float total = 0;
  for (const RagdollLimbLayout& l : layout.limbs) total += l.mass;
  EXPECT_NEAR(total, 70.0f, 1e-3f);
  for (const RagdollJointLayout& j : layout.joints) {
    auto p = static_cast<std::size_t>(j.parent), c = static_cast<std::size_t>(j.child);
    BodyTransform pb = LimbFromBone(layout.limbs[p], pose[p]);
    BodyTransform cb = LimbFromBone(layout.limbs[c], pose[c]);
    Vector3 fromParent = pb.position + pb.rotation * j.frameInParent.position;
    Vector3 fromChild = cb.position + cb.rotation * j.frameInChild.position;
    EXPECT_LT(Vector3::Distance(fromParent, fromChild), 1e-5f) << Humanoid::Def(j.child).name;
    EXPECT_LT(Vector3::Distance(fromChild, pose[c].position), 1e-5f);
  }
  // Jointed neighbours, plus the lower spine and the thighs, which overlap at rest.
  using P = std::pair<Bone, Bone>;
  EXPECT_EQ(layout.ignoredPairs.size(), 12u);
  EXPECT_NE(std::find(layout.ignoredPairs.begin(), layout.ignoredPairs.end(),
                      P{Bone::Spine, Bone::UpperLegR}),
            layout.ignoredPairs.end());
  // Bone <-> limb conversions are inverse to each other.
  BodyTransform limb = LimbFromBone(layout.limbs[3], pose[3]);
  Humanoid::BoneTransform back = BoneFromLimb(layout.limbs[3], limb);
  EXPECT_EQ(back.position, pose[3].position);
  EXPECT_EQ(back.rotation, pose[3].rotation);
  EXPECT_THROW(ComputeRagdollLayout(pose, 0), std::invalid_argument);
}

TEST(Ragdoll, KinematicModeMatchesTheTargetPose) {
  PhysicsWorld w;
  AddFloor(w, false);
  RagdollId id = w.CreateRagdoll(Desc(Walking(0, {}, 1.5f), RagdollMode::Kinematic, 1));
  Ragdoll& r = w.GetRagdoll(id);
  EXPECT_EQ(w.UserData(r.BodyOf(Bone::LowerLegR)), 100u + 10u);
  for (BodyId b : r.Bodies()) EXPECT_EQ(w.Kind(b), BodyKind::Kinematic);
  for (int i = 1; i <= 100; ++i) {
    BonePose target = Walking(static_cast<float>(i) * kDt, {}, 1.5f);
    r.SetTargetPose(target);
    w.Step(kDt);
    BonePose got = r.GetBoneTransforms();
    for (std::size_t b = 0; b < Humanoid::kBoneCount; ++b) {
      ASSERT_LT(Vector3::Distance(got[b].position, target[b].position), 1e-5f) << i << " " << b;
      ASSERT_GT(std::fabs(Quaternion::Dot(got[b].rotation, target[b].rotation)), 1.0f - 1e-6f);
    }
  }
  // Moving at 1.5 m/s: the pelvis body carries that velocity.
  EXPECT_NEAR(w.GetLinearVelocity(r.BodyOf(Bone::Pelvis)).z, 1.5f, 0.2f);
}

TEST(Ragdoll, DeadRagdollFallsLimpAndStaysDown) {
  PhysicsWorld w;
  Recorder rec{w};
  AddFloor(w, false);
  RagdollId id = w.CreateRagdoll(Desc(Standing({}), RagdollMode::Active));
  Ragdoll& r = w.GetRagdoll(id);
  rec.StepSeconds(0.5f);
  EXPECT_GT(HeadHeight(r), 1.6f);  // held up while alive

  r.SetState(RagdollState::Dead);
  // The blow that kills a waiter: a small shove on the chest.
  w.AddImpulse(r.BodyOf(Bone::Spine), {0, 0, 8});
  float lowest = 10;
  for (int i = 0; i < 100; ++i) {
    rec.Step();
    lowest = std::min(lowest, PelvisHeight(r));
  }
  EXPECT_LT(PelvisHeight(r), 0.35f);
  rec.StepSeconds(3.0f);
  EXPECT_LT(PelvisHeight(r), 0.35f);
  EXPECT_GT(PelvisHeight(r), 0.05f);  // on the floor, not through it
  EXPECT_LT(MaxSpeed(w, r), 0.5f);
  EXPECT_TRUE(rec.events.empty());  // the floor is silent and the limbs ignore each other
  (void)lowest;
}

struct FollowCase {
  const char* name;
  float speed;  // 0: standing still
  bool walk;
};

class ActiveRagdoll : public ::testing::TestWithParam<FollowCase> {};

// An active ragdoll follows its animated target upright for 5 s, as a walking waiter does.
TEST_P(ActiveRagdoll, StaysUprightFollowingItsTarget) {
  const FollowCase& c = GetParam();
  auto target = [&](float t) {
    return c.walk ? Walking(t, {}, c.speed) : Standing({0, 0, c.speed * t});
  };
  PhysicsWorld w;
  Recorder rec{w};
  AddFloor(w, false);
  RagdollId id = w.CreateRagdoll(Desc(target(0), RagdollMode::Active));
  Ragdoll& r = w.GetRagdoll(id);
  for (BodyId b : r.Bodies()) EXPECT_EQ(w.Kind(b), BodyKind::Dynamic);
  float lowestHead = 10, worstPelvis = 0;
  for (int i = 1; i <= 250; ++i) {
    BonePose tp = target(static_cast<float>(i) * kDt);
    r.SetTargetPose(tp);
    rec.Step();
    lowestHead = std::min(lowestHead, HeadHeight(r));
    worstPelvis =
        std::max(worstPelvis, Vector3::Distance(r.GetBoneTransforms()[0].position, tp[0].position));
  }
  EXPECT_GT(lowestHead, 1.5f);
  EXPECT_LT(worstPelvis, 0.1f);
  EXPECT_TRUE(rec.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Physics, ActiveRagdoll,
                         ::testing::Values(FollowCase{"Standing", 0, false},
                                           FollowCase{"WalkingInPlace", 0, true},
                                           FollowCase{"WalkingForward", 1.5f, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ragdoll, ModeSwitchesKeepVelocityAndDoNotJolt) {
  PhysicsWorld w;
  AddFloor(w, false);
  RagdollId id = w.CreateRagdoll(Desc(Walking(0, {}, 1.5f), RagdollMode::Kinematic));
  Ragdoll& r = w.GetRagdoll(id);
  int step = 0;
  auto run = [&](int n, float& maxSpeed) {
    maxSpeed = 0;
    for (int i = 0; i < n; ++i) {
      r.SetTargetPose(Walking(static_cast<float>(++step) * kDt, {}, 1.5f));
      w.Step(kDt);
      maxSpeed = std::max(maxSpeed, MaxSpeed(w, r));
    }
  };
  float animated = 0, speed = 0;
  run(50, animated);  // the fastest limb of the walk itself (a swinging foot)
  r.SetMode(RagdollMode::Active);
  for (BodyId b : r.Bodies()) EXPECT_EQ(w.Kind(b), BodyKind::Dynamic);
  EXPECT_NEAR(w.GetLinearVelocity(r.BodyOf(Bone::Pelvis)).z, 1.5f, 0.3f);
  run(50, speed);
  EXPECT_LT(speed, animated * 1.5f);
  r.SetMode(RagdollMode::Kinematic);
  run(50, speed);
  EXPECT_LT(speed, animated * 1.5f);
  EXPECT_GT(HeadHeight(r), 1.5f);

  // Revival: dead and lying, then alive and kinematic at the standing pose in one jump.
  r.SetState(RagdollState::Dead);
  w.AddImpulse(r.BodyOf(Bone::Spine), {0, 0, 8});
  for (int i = 0; i < 150; ++i) w.Step(kDt);
  ASSERT_LT(PelvisHeight(r), 0.35f);
  r.SetState(RagdollState::Alive);
  EXPECT_EQ(r.Mode(), RagdollMode::Kinematic);
  r.SetTargetPose(Standing({0, 0, 10}));
  w.Step(kDt);
  EXPECT_NEAR(PelvisHeight(r), Standing({})[0].position.y, 1e-4f);
  EXPECT_LT(MaxSpeed(w, r), 1e-3f);  // a teleport, not a 100 m/s swipe
}

// The drive's target spin is the change of the target since the step before, however that step
// went: a target turned while the ragdoll was kinematic or dead is not taken as a spin on the
// first driven step. (No gravity, so that still limbs stay still.)
struct ResumeCase {
  const char* name;
  bool dead;      // the stretch without the drive: dead (limbs left where they were) or kinematic
  float turn;     // degrees the target turns about the vertical in that stretch
  float maxSpin;  // rad/s: the first driven step's fastest limb
};

class RagdollResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(RagdollResume, TargetTurnedWithoutTheDriveIsNoSpin) {
  const ResumeCase& c = GetParam();
  PhysicsWorld w;
  w.SetGravity({0, 0, 0});
  Ragdoll& r = w.GetRagdoll(w.CreateRagdoll(Desc(Standing({}), RagdollMode::Active)));
  for (int i = 0; i < 20; ++i) w.Step(kDt);
  if (c.dead) {
    r.SetState(RagdollState::Dead);
  } else {
    r.SetMode(RagdollMode::Kinematic);
  }
  r.SetTargetPose(Standing({}, Quaternion::AngleAxis(c.turn, Vector3::Up())));
  for (int i = 0; i < 30; ++i) w.Step(kDt);  // past the kinematic blend; still when dead
  if (c.dead) {
    r.SetState(RagdollState::Alive);
  } else {
    r.SetMode(RagdollMode::Active);
  }
  w.Step(kDt);
  float spin = 0;
  for (BodyId b : r.Bodies()) spin = std::max(spin, w.GetAngularVelocity(b).Magnitude());
  EXPECT_LT(spin, c.maxSpin);
}

// Dead, the limbs are left 5 degrees off their target, which the stiffness alone turns at about
// 1.3 rad/s in a step; taken as a spin as well, the turn gives 6.5 rad/s. Kinematic, they are on
// it, and the turn taken as a spin gives 19 rad/s.
INSTANTIATE_TEST_SUITE_P(Physics, RagdollResume,
                         ::testing::Values(ResumeCase{"AfterKinematic", false, 90, 0.5f},
                                           ResumeCase{"AfterDead", true, 5, 2.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SelfCase {
  const char* name;
  bool selfCollision;
};

class RagdollPair : public ::testing::TestWithParam<SelfCase> {};

// Two active waiters walking into each other report contacts between them, never between limbs
// of one ragdoll; dying and tangling up afterwards does not change that.
TEST_P(RagdollPair, ReportsContactsBetweenRagdollsOnly) {
  PhysicsWorld w;
  Recorder rec{w};
  AddFloor(w, false);
  RagdollDesc a = Desc(Walking(0, {0, 0, -1.2f}, 1.0f), RagdollMode::Active, 1);
  RagdollDesc b = Desc(Walking(0, {0.1f, 0, 1.2f}, 1.0f, Vector3::Back()), RagdollMode::Active, 2);
  a.selfCollision = b.selfCollision = GetParam().selfCollision;
  Ragdoll& ra = w.GetRagdoll(w.CreateRagdoll(a));
  Ragdoll& rb = w.GetRagdoll(w.CreateRagdoll(b));
  bool died = false;
  for (int i = 1; i <= 200; ++i) {
    float t = static_cast<float>(i) * kDt;
    ra.SetTargetPose(Walking(t, {0, 0, -1.2f}, 1.0f));
    rb.SetTargetPose(Walking(t, {0.1f, 0, 1.2f}, 1.0f, Vector3::Back()));
    rec.Step();
    if (!died && !rec.events.empty()) {
      died = true;
      ra.SetState(RagdollState::Dead);
      rb.SetState(RagdollState::Dead);
    }
  }
  ASSERT_TRUE(died);
  std::set<std::pair<std::uint32_t, std::uint32_t>> open;
  // With self-collision on, limbs that are not neighbours may touch and report.
  auto exempt = [&](const Ragdoll& r, BodyId x, BodyId y) {
    if (!GetParam().selfCollision) return true;
    for (auto [p, q] : r.Layout().ignoredPairs) {
      if ((r.BodyOf(p) == x && r.BodyOf(q) == y) || (r.BodyOf(p) == y && r.BodyOf(q) == x)) {
        return true;
      }
    }
    return false;
  };
  int between = 0;
  for (const Recorded& r : rec.events) {
    const ContactEvent& e = r.event;
    bool selfInA = ra.Owns(e.self), otherInA = ra.Owns(e.other);
    ASSERT_TRUE(selfInA || rb.Owns(e.self));
    ASSERT_TRUE(otherInA || rb.Owns(e.other));
    if (selfInA == otherInA) {
      EXPECT_FALSE(exempt(selfInA ? ra : rb, e.self, e.other))
          << "self-contact reported between " << w.UserData(e.self) << " and "
          << w.UserData(e.other);
    } else if (e.begin) {
      ++between;
    }
    auto key = std::make_pair(e.self.value, e.other.value);
    if (e.begin) {
      EXPECT_TRUE(open.insert(key).second) << "began twice";
    } else {
      EXPECT_EQ(open.erase(key), 1u) << "ended without beginning";
    }
  }
  EXPECT_GE(between, 2);  // at least one pair, told to both sides
}

INSTANTIATE_TEST_SUITE_P(Physics, RagdollPair,
                         ::testing::Values(SelfCase{"NoSelfCollision", false},
                                           SelfCase{"SelfCollision", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ragdoll, LimbsBelongToTheirRagdoll) {
  PhysicsWorld w;
  RagdollId id = w.CreateRagdoll(Desc(Standing({}), RagdollMode::Kinematic));
  Ragdoll& r = w.GetRagdoll(id);
  EXPECT_EQ(w.BodyCount(), Humanoid::kBoneCount);
  EXPECT_THROW(w.DestroyBody(r.BodyOf(Bone::Head)), std::invalid_argument);
  EXPECT_THROW(w.SetKind(r.BodyOf(Bone::Head), BodyKind::Dynamic), std::invalid_argument);
  BodyId head = r.BodyOf(Bone::Head);
  w.DestroyRagdoll(id);
  EXPECT_FALSE(w.Exists(head));
  EXPECT_EQ(w.BodyCount(), 0u);
  EXPECT_THROW(w.GetRagdoll(id), std::invalid_argument);
  RagdollDesc bad = Desc(Standing({}), RagdollMode::Kinematic);
  bad.layer = 32;
  EXPECT_THROW(w.CreateRagdoll(bad), std::out_of_range);
  bad.layer = 0;
  bad.pose[4].rotation = {0, 0, 0, 0};
  EXPECT_THROW(w.CreateRagdoll(bad), std::invalid_argument);
  EXPECT_EQ(w.BodyCount(), 0u);
}

// A scene with every kind of change, run twice: every transform must match bit for bit.
std::vector<float> RunScenario() {
  PhysicsWorld w;
  AddFloor(w, false);
  std::vector<BodyId> boxes;
  for (int i = 0; i < 6; ++i) {
    boxes.push_back(AddBox(w, {0.3f * static_cast<float>(i), 2.0f + static_cast<float>(i), 0.8f}));
  }
  Ragdoll& a = w.GetRagdoll(w.CreateRagdoll(Desc(Walking(0, {}, 1.5f), RagdollMode::Kinematic)));
  Ragdoll& b = w.GetRagdoll(
      w.CreateRagdoll(Desc(Walking(0, {0.2f, 0, 3}, 1.5f, Vector3::Back()), RagdollMode::Active)));
  std::vector<float> out;
  for (int i = 1; i <= 200; ++i) {
    float t = static_cast<float>(i) * kDt;
    a.SetTargetPose(Walking(t, {}, 1.5f));
    b.SetTargetPose(Walking(t, {0.2f, 0, 3}, 1.5f, Vector3::Back()));
    if (i == 30) a.SetMode(RagdollMode::Active);
    if (i == 60) w.SetKind(boxes[0], BodyKind::Kinematic);
    if (i == 90) w.SetKind(boxes[0], BodyKind::Dynamic);
    w.Step(kDt);
    for (const ContactEvent& e : w.ContactEvents()) {
      if (e.begin && a.Owns(e.self) && b.Owns(e.other)) a.SetState(RagdollState::Dead);
    }
  }
  for (const auto* r : {&a, &b}) {
    for (BodyId id : r->Bodies()) boxes.push_back(id);
  }
  for (BodyId id : boxes) {
    BodyTransform t = w.GetTransform(id);
    out.insert(out.end(), {t.position.x, t.position.y, t.position.z, t.rotation.x, t.rotation.y,
                           t.rotation.z, t.rotation.w});
  }
  return out;
}

TEST(PhysicsDeterminism, SameScenarioTwiceIsBitIdentical) {
  std::vector<float> first = RunScenario();
  std::vector<float> second = RunScenario();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

}  // namespace
