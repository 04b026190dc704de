/*
 * Checks the animator that turns named parameters into a pose, and the skeleton step that turns a
 * pose into bone placements. A test sets booleans, floats or triggers, advances time with Update,
 * and then measures angles or bone positions. Parameters take effect over the following updates as
 * blends, so most checks first let some time pass; SnapToParameters skips that wait. The last part
 * repeats the skeleton step in simple form and compares the results bit by bit.
 */
#include "platform/animation/humanoid_animator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

using Runtime::Quaternion;
using Runtime::Vector3;
using namespace Runtime::Animation;
namespace H = Runtime::Humanoid;
using H::Bone;

namespace {

constexpr float kDt = 1.0f / 60.0f;

std::size_t Idx(Bone b) { return static_cast<std::size_t>(b); }

// The number of steps is rounded, not cut, because a quotient such as 0.3 / (1/60) may fall just
// under 18 in floating point and would lose a frame. The time that passes is thus a whole number
// of steps.
void Advance(HumanoidAnimator& a, float seconds, float dt = kDt) {
  for (int i = 0; i < static_cast<int>(std::lround(seconds / dt)); ++i) a.Update(dt);
}

// Places the character at the origin without a turn, so a bone's y is its height above the floor
// and z is forward.
BonePlacements Bones(const HumanoidAnimator& a) {
  return H::Evaluate(a.CurrentPose(), Vector3::Zero(), Quaternion::Identity());
}

Vector3 Tail(const BonePlacements& b, Bone bone) { return H::TailOf(bone, b[Idx(bone)]); }

// Lowest surface point of the two lower-leg capsules.
float LowestLegPoint(const HumanoidAnimator& a) {
  // The lowest point of a capsule lies under one of its two ends, so it is enough to take both
  // ends of each lower leg and subtract the radius.
  auto b = Bones(a);
  float lowest = 1e9f;
  for (Bone leg : {Bone::LowerLegL, Bone::LowerLegR})
    lowest = std::min(
        {lowest, b[Idx(leg)].position.y - H::Def(leg).radius, Tail(b, leg).y - H::Def(leg).radius});
  return lowest;
}

// Signed swing of a bone about the character's x axis, degrees (poses built from x rotations).
float PitchOf(const HumanoidAnimator& a, Bone bone) {
  // For a turn about x alone, q.x is the sine and q.w the cosine of half the angle, so twice the
  // arctangent gives the signed angle: 0.5 and 0.866 give 60 degrees.
  Quaternion q = a.CurrentPose().local[Idx(bone)];
  return 2.0f * std::atan2(q.x, q.w) * Runtime::kRad2Deg;
}

// The largest difference in local rotation over all bones. The root offset is not part of it, so a
// pose that only sinks or rises gives zero.
float MaxBoneAngle(const H::Pose& p, const H::Pose& q) {
  float m = 0;
  for (std::size_t i = 0; i < H::kBoneCount; ++i)
    m = std::max(m, Quaternion::Angle(p.local[i], q.local[i]));
  return m;
}

// Only sets the parameters. The walk is not blended in until the caller runs some updates.
HumanoidAnimator Walker(float forward) {
  HumanoidAnimator a;
  a.SetBool(Params::kIsWalking, true);
  a.SetFloat(Params::kForward, forward);
  return a;
}

}  // namespace

TEST(StringToHash, StableAndDistinct) {
  // The static_asserts also prove that the hash can be computed at compile time. An empty string
  // goes through no step and returns the starting value.
  static_assert(StringToHash("") == static_cast<int>(2166136261u));
  static_assert(StringToHash("a") == static_cast<int>(0xe40c292cu));  // FNV-1a reference value
  EXPECT_EQ(StringToHash("isWalking"), Params::kIsWalking);
  std::set<int> seen;
  // insert reports false in its second value when the hash is already in the set, so a collision
  // fails with the name that caused it.
  for (const char* n :
       {"isWalking", "isSitting", "hasCargo", "forward", "wave", "waveSitting", "interact"})
    EXPECT_TRUE(seen.insert(StringToHash(n)).second) << n;
  EXPECT_NE(StringToHash("wave"), StringToHash("Wave"));
}

TEST(AnimatorParameters, UnknownHashesReadAsDefaults) {
  AnimatorParameters p;
  const int h = StringToHash("neverDeclared");
  EXPECT_FALSE(p.GetBool(h));
  EXPECT_EQ(p.GetFloat(h), 0.0f);
  EXPECT_EQ(p.GetFloat(h, 1.0f), 1.0f);
  EXPECT_FALSE(p.GetTrigger(h));
  p.SetBool(h, true);
  p.SetFloat(h, 2.5f);  // a float under the same hash does not disturb the bool
  EXPECT_TRUE(p.GetBool(h));
  EXPECT_EQ(p.GetFloat(h), 2.5f);
  // Setting a trigger twice is the same as setting it once: a single reset clears it.
  p.SetTrigger(h);
  p.SetTrigger(h);
  EXPECT_TRUE(p.GetTrigger(h));
  p.ResetTrigger(h);
  EXPECT_FALSE(p.GetTrigger(h));
  p.SetTrigger(h);
  // Consuming returns the trigger's state and clears it in one call, so the second call finds
  // nothing.
  EXPECT_TRUE(p.ConsumeTrigger(h));
  EXPECT_FALSE(p.ConsumeTrigger(h));
}

TEST(HumanoidAnimator, WalkingDiffersFromIdleAndPaceSetsTheStridePeriod) {
  HumanoidAnimator idle;
  Advance(idle, 1.0f);
  for (float forward : {0.4f, 1.0f}) {
    HumanoidAnimator a = Walker(forward);
    Advance(a, 0.5f);
    // Compared exactly: after half a second the blend must have reached its end and not just come
    // close to it.
    EXPECT_EQ(a.WalkWeight(), 1.0f);
    EXPECT_GT(MaxBoneAngle(a.CurrentPose(), idle.CurrentPose()), 10.0f);
    // Upward zero crossings of the left thigh's swing, measured finely.
    const float dt = 1.0f / 480.0f;
    std::vector<float> crossings;
    float prev = PitchOf(a, Bone::UpperLegL), minA = 0, maxA = 0;
    for (int i = 1; i < 480 * 4; ++i) {
      a.Update(dt);
      float cur = PitchOf(a, Bone::UpperLegL);
      minA = std::min(minA, cur), maxA = std::max(maxA, cur);
      // Counts only the change from negative to positive, which happens once in a stride. Counting
      // both directions would halve the measured period.
      if (prev < 0 && cur >= 0) crossings.push_back(i * dt);
      prev = cur;
    }
    // With fewer than two crossings the next line would read an empty vector or divide by zero.
    ASSERT_GE(crossings.size(), 2u);
    // N crossings enclose N - 1 periods: crossings at 0.5, 1.5 and 2.5 seconds give 2 / 2 = 1
    // second.
    float period = (crossings.back() - crossings.front()) / (crossings.size() - 1);
    EXPECT_NEAR(period, 1.0f / (HumanoidAnimator::kCyclesPerForward * forward), 0.01f)
        << "forward " << forward;
    EXPECT_GT(maxA, 15.0f);  // legs really swing both ways
    EXPECT_LT(minA, -15.0f);
  }
}

TEST(HumanoidAnimator, FeetStayOnTheFloorInEveryState) {
  struct Case {
    const char* name;
    bool walking, sitting, cargo;
    int trigger;  // 0: none
  };
  const Case cases[] = {
      {"idle", false, false, false, 0},
      {"walk", true, false, false, 0},
      {"walk with tray", true, false, true, 0},
      {"serving", false, false, true, Params::kInteract},
      {"wave", false, false, false, Params::kWave},
      {"sitting", false, true, false, 0},
      {"seated wave", false, true, false, Params::kWaveSitting},
  };
  for (const Case& c : cases) {
    HumanoidAnimator a;
    a.SetBool(Params::kIsWalking, c.walking);
    a.SetBool(Params::kIsSitting, c.sitting);
    a.SetBool(Params::kHasCargo, c.cargo);
    a.SetFloat(Params::kForward, 0.5f);
    if (c.trigger) a.SetTrigger(c.trigger);
    // Checks every one of 120 frames, two seconds in all, so the blend from standing into the
    // state is covered and not only its end.
    for (int i = 0; i < 120; ++i) {
      a.Update(kDt);
      EXPECT_NEAR(LowestLegPoint(a), 0.0f, 0.1f) << c.name << " frame " << i;
      // The dot product of a quaternion with itself is its squared length. Blending has to leave
      // unit length, as otherwise the rotations would stretch the bones they carry.
      for (const Quaternion& q : a.CurrentPose().local)
        ASSERT_NEAR(std::sqrt(Quaternion::Dot(q, q)), 1.0f, 1e-4f) << c.name;
    }
  }
}

TEST(HumanoidAnimator, SittingLowersThePelvisToSeatHeight) {
  HumanoidAnimator a;
  // The pose can be read before the first update, and it is then the standing one.
  const float standing = Bones(a)[Idx(Bone::Pelvis)].position.y;
  EXPECT_NEAR(standing, H::Def(Bone::Pelvis).head.y, 0.01f);
  a.SetBool(Params::kIsSitting, true);
  a.SetBool(Params::kIsWalking, true);  // ignored while sitting
  // Short enough to land inside the blend, so the pelvis must already be lower than standing and
  // still higher than when fully seated.
  a.Update(0.1f);
  float halfway = Bones(a)[Idx(Bone::Pelvis)].position.y;
  EXPECT_LT(halfway, standing - 0.05f);
  Advance(a, 0.5f);
  EXPECT_EQ(a.WalkWeight(), 0.0f);
  auto b = Bones(a);
  EXPECT_NEAR(b[Idx(Bone::Pelvis)].position.y, 0.5f, 0.05f);
  EXPECT_LT(b[Idx(Bone::Pelvis)].position.y, halfway);
  // Thighs level and pointing ahead, shins hanging down.
  for (Bone thigh : {Bone::UpperLegL, Bone::UpperLegR}) {
    // Head to tail gives the direction the bone points in. A z above 0.99 means within about 8
    // degrees of straight ahead.
    Vector3 d = (Tail(b, thigh) - b[Idx(thigh)].position).Normalized();
    EXPECT_GT(d.z, 0.99f);
  }
  Vector3 shin = (Tail(b, Bone::LowerLegR) - b[Idx(Bone::LowerLegR)].position).Normalized();
  EXPECT_LT(shin.y, -0.99f);

  // SnapToParameters seats a character at once.
  HumanoidAnimator seated;
  seated.SetBool(Params::kIsSitting, true);
  // No Update follows, so the seated height must come from this call alone.
  seated.SnapToParameters();
  EXPECT_NEAR(Bones(seated)[Idx(Bone::Pelvis)].position.y, 0.5f, 0.05f);
}

TEST(HumanoidAnimator, TriggersFireOnceAndAreConsumed) {
  HumanoidAnimator a;
  // The shoulder height is taken from the skeleton's definition and serves as the mark that a
  // waving hand must pass.
  const float shoulder = H::Def(Bone::UpperArmR).head.y;
  a.SetTrigger(Params::kWave);
  a.Update(kDt);
  EXPECT_FALSE(a.Parameters().GetTrigger(Params::kWave));
  EXPECT_EQ(a.ActiveGesture(), Gesture::Wave);
  Advance(a, 0.7f);
  EXPECT_GT(Tail(Bones(a), Bone::LowerArmR).y, shoulder) << "hand up while waving";
  // About 1.57 seconds have now passed since the trigger was set, which is past the end of the
  // wave.
  Advance(a, 0.85f);
  EXPECT_EQ(a.ActiveGesture(), Gesture::None);
  EXPECT_LT(Tail(Bones(a), Bone::LowerArmR).y, 1.0f) << "arm down again";
  Advance(a, 2.0f);
  EXPECT_EQ(a.ActiveGesture(), Gesture::None) << "no repeat";

  // A trigger reset before the update never plays.
  a.SetTrigger(Params::kWaveSitting);
  a.ResetTrigger(Params::kWaveSitting);
  a.Update(kDt);
  EXPECT_EQ(a.ActiveGesture(), Gesture::None);

  // Several at once: interact wins and all are consumed.
  a.SetTrigger(Params::kWave);
  a.SetTrigger(Params::kInteract);
  a.Update(kDt);
  EXPECT_EQ(a.ActiveGesture(), Gesture::Interact);
  EXPECT_FALSE(a.Parameters().GetTrigger(Params::kWave));
  // The extra frame carries the clock past the end even when the duration is not a whole number of
  // frames.
  Advance(a, HumanoidAnimator::kInteractDuration + kDt);
  EXPECT_EQ(a.ActiveGesture(), Gesture::None);
}

TEST(HumanoidAnimator, TrayArmStaysLevelAndServingReachesForward) {
  HumanoidAnimator a = Walker(0.6f);
  a.SetBool(Params::kHasCargo, true);
  Advance(a, 0.3f);
  float leftSwing = 0;
  for (int i = 0; i < 60; ++i) {
    a.Update(kDt);
    auto b = Bones(a);
    Vector3 fore = (Tail(b, Bone::LowerArmR) - b[Idx(Bone::LowerArmR)].position).Normalized();
    // A dot product above 0.999 allows a tilt of about 2.5 degrees, so the forearm has to stay
    // level during the whole stride.
    ASSERT_GT(Vector3::Dot(fore, Vector3::Forward()), 0.999f) << "frame " << i;
    H::BoneTransform tray = TrayAnchor(b);
    ASSERT_GT(Vector3::Dot(tray.rotation * Vector3::Up(), Vector3::Up()), 0.999f);
    Vector3 hand = Tail(b, Bone::LowerArmR);
    // The tray sits 0.04 above the hand, at the far end of the lower arm.
    EXPECT_NEAR(tray.position.y - hand.y, 0.04f, 1e-3f);
    leftSwing = std::max(leftSwing, std::fabs(PitchOf(a, Bone::UpperArmL)));
  }
  EXPECT_GT(leftSwing, 10.0f) << "the free arm still swings";

  // Serving: the hand goes further forward with the tray still level.
  a.SetBool(Params::kIsWalking, false);
  Advance(a, 0.3f);
  // Taken after the walk has had time to fade out, so the later comparison measures the reach of
  // the gesture and not a swing of the arm.
  float carryZ = HandPosition(a.CurrentPose(), {}, Quaternion::Identity()).z;
  a.SetTrigger(Params::kInteract);
  Advance(a, 0.5f);
  auto b = Bones(a);
  EXPECT_GT(Tail(b, Bone::LowerArmR).z, carryZ + 0.1f);
  EXPECT_GT(Vector3::Dot(TrayAnchor(b).rotation * Vector3::Up(), Vector3::Up()), 0.999f);

  // The anchor follows the character's placement.
  Quaternion yaw = Quaternion::Euler(0, 90, 0);
  Vector3 root{3, 0, -2};
  // The anchor at the origin is the reference: moving the character must turn that position by the
  // yaw and then add the root, and must turn its rotation in the same way.
  H::BoneTransform local = TrayAnchor(a.CurrentPose(), {}, Quaternion::Identity());
  H::BoneTransform world = TrayAnchor(a.CurrentPose(), root, yaw);
  EXPECT_EQ(world.position, root + yaw * local.position);
  EXPECT_EQ(world.rotation, yaw * local.rotation);
}

TEST(HumanoidAnimator, BlendsSmoothlyAndDeterministically) {
  HumanoidAnimator a, b;
  for (HumanoidAnimator* x : {&a, &b}) Advance(*x, 0.5f);
  H::Pose prev = a.CurrentPose();
  float maxStep = 0;
  // Makes the same change to both animators and runs them for a second. The previous pose is kept
  // from one call to the next, so the very frame in which a parameter changes is measured too.
  auto step = [&](auto change) {
    change(a);
    change(b);
    for (int i = 0; i < 60; ++i) {
      a.Update(kDt);
      b.Update(kDt);
      maxStep = std::max(maxStep, MaxBoneAngle(prev, a.CurrentPose()));
      prev = a.CurrentPose();
    }
  };
  step([](HumanoidAnimator& x) {
    x.SetBool(Params::kIsWalking, true);
    x.SetFloat(Params::kForward, 0.5f);
  });
  step([](HumanoidAnimator& x) { x.SetBool(Params::kHasCargo, true); });
  step([](HumanoidAnimator& x) { x.SetBool(Params::kIsWalking, false); });
  step([](HumanoidAnimator& x) { x.SetBool(Params::kIsSitting, true); });
  // At 60 frames a second, 12 degrees per frame is a turn of 720 degrees a second; a jump between
  // poses would go beyond it.
  EXPECT_LT(maxStep, 12.0f) << "no pose snaps between frames";
  for (std::size_t i = 0; i < H::kBoneCount; ++i) {
    const Quaternion &p = a.CurrentPose().local[i], &q = b.CurrentPose().local[i];
    // Compares the components exactly, because equal inputs must give equal results and not merely
    // similar ones.
    EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w);
  }
  EXPECT_EQ(a.CurrentPose().rootOffset, b.CurrentPose().rootOffset);
}

TEST(HumanoidAnimator, RejectsBadTimeSteps) {
  HumanoidAnimator a;
  EXPECT_THROW(a.Update(-0.01f), std::invalid_argument);
  EXPECT_THROW(a.Update(std::numeric_limits<float>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(a.Update(std::numeric_limits<float>::infinity()), std::invalid_argument);
  // A wild pace is clamped rather than spinning the legs.
  a.SetBool(Params::kIsWalking, true);
  // The update with a NaN pace comes first and must not leave its mark on the phase: a NaN phase
  // would fail both comparisons below.
  a.SetFloat(Params::kForward, std::numeric_limits<float>::quiet_NaN());
  a.Update(kDt);
  a.SetFloat(Params::kForward, 1e30f);
  a.Update(kDt);
  EXPECT_GE(a.WalkPhase(), 0.0f);
  EXPECT_LT(a.WalkPhase(), 1.0f);
}

namespace {

// The skeleton's chain as plain operators, one bone after another: Evaluate works it in
// lanes and must give these bits for real poses at any root.
BonePlacements ScalarEvaluate(const H::Pose& pose, Vector3 rootPosition, Quaternion rootRotation) {
  // The first array holds placements relative to the character, the second those in the world.
  // Reading a parent's entry while filling the child's needs every parent to come before its
  // children in the bone table.
  BonePlacements cs{}, out{};
  const auto& bones = H::Bones();
  for (std::size_t i = 0; i < H::kBoneCount; ++i) {
    const H::BoneDef& d = bones[i];
    if (d.parent < 0) {
      // The root offset is added only where there is no parent; the other bones get it through the
      // chain.
      cs[i] = {d.head + pose.rootOffset, pose.local[i]};
    } else {
      const auto p = static_cast<std::size_t>(d.parent);
      // The difference between the two heads is the child's place relative to its parent at rest.
      // The parent's rotation swings that offset, and the child's own rotation is applied after
      // it.
      cs[i] = {cs[p].position + cs[p].rotation * (d.head - bones[p].head),
               cs[p].rotation * pose.local[i]};
    }
  }
  for (std::size_t i = 0; i < H::kBoneCount; ++i)
    out[i] = {rootPosition + rootRotation * cs[i].position, rootRotation * cs[i].rotation};
  return out;
}

TEST(HumanoidSkeleton, EvaluateGivesThePlainChainsBits) {
  HumanoidAnimator a(0.3f);
  a.SetBool(Params::kHasCargo, true);
  a.SetBool(Params::kIsWalking, true);
  a.SetFloat(Params::kForward, 0.7f);
  int frames = 0;
  for (int f = 0; f < 400; ++f, ++frames) {
    // The gesture at frame 150 and sitting down at frame 250 bring blended poses into the
    // comparison, besides the walk with a tray.
    if (f == 150) a.SetTrigger(Params::kInteract);
    if (f == 250) a.SetBool(Params::kIsSitting, true);
    a.Update(kDt);
    const float yaw = 0.37f * static_cast<float>(f);
    const Vector3 root{3.0f - 0.01f * static_cast<float>(f), 0.0f,
                       -2.5f + 0.02f * static_cast<float>(f)};
    const Quaternion turn = Quaternion::AngleAxis(yaw, Vector3::Up());
    const BonePlacements lanes = H::Evaluate(a.CurrentPose(), root, turn);
    const BonePlacements plain = ScalarEvaluate(a.CurrentPose(), root, turn);
    // Comparing memory is stricter than comparing numbers: 0.0 and -0.0 are equal as floats but
    // differ here, so the order of operations in the plain version must not be rearranged.
    ASSERT_EQ(std::memcmp(lanes.data(), plain.data(), sizeof lanes), 0) << "frame " << f;
  }
  EXPECT_EQ(frames, 400);
}

}  // namespace
