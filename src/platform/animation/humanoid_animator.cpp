#include "platform/animation/humanoid_animator.h"

#include "platform/math/rotation_lanes.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace Runtime::Animation {

namespace {

using Humanoid::Bone;
using Humanoid::Pose;

// Rotations about the character's axes. About +x a positive angle tips an upward bone forward
// and swings a hanging bone backward; about +z a positive angle swings a hanging bone towards
// the character's right (+x).
Quaternion Rx(float deg) { return Quaternion::AngleAxis(deg, Vector3::Right()); }
Quaternion Ry(float deg) { return Quaternion::AngleAxis(deg, Vector3::Up()); }
Quaternion Rz(float deg) { return Quaternion::AngleAxis(deg, Vector3::Forward()); }

constexpr float kTwoPi = 2.0f * kPi;

// The poses' rotations that do not vary, made once (by the same calls, so to the same bits).
struct FixedRotations {
  Quaternion idleForearm = Rx(-8.0f);
  Quaternion walkUpperArmL = Rz(-4.0f), walkUpperArmR = Rz(4.0f), walkForearm = Rx(-20.0f);
  Quaternion walkShinStraight = Rx(5.0f);  // a knee at rest: 5 + knee * 0 degrees
  Quaternion walkSpineLean = Rx(4.0f), walkHeadLean = Rx(-4.0f);
  Quaternion sitThighL = Rx(-90.0f) * Rz(-3.0f), sitThighR = Rx(-90.0f) * Rz(3.0f);
  Quaternion sitShin = Rx(90.0f);
  Quaternion sitUpperArmL = Rx(-15.0f) * Rz(-4.0f), sitUpperArmR = Rx(-15.0f) * Rz(4.0f);
  Quaternion sitForearm = Rx(-55.0f);
  Quaternion trayUpperArm = Rx(-10.0f), trayForearm = Rx(-80.0f);
  Quaternion waveUpperArm = Rx(15.0f) * Rz(100.0f) * Ry(90.0f), waveHeadTilt = Rz(-4.0f);
  Quaternion waveSittingLean = Rz(-4.0f), waveSittingUpperArm = Rx(20.0f) * Rz(80.0f) * Ry(90.0f);
  Quaternion interactSpine = Rx(15.0f), interactHead = Rx(-5.0f);
  Quaternion interactUpperArm = Rx(-55.0f), interactForearm = Rx(-35.0f);
};

const FixedRotations& Fixed() {
  static const FixedRotations fixed;
  return fixed;
}

Quaternion& At(Pose& p, Bone b) { return p.local[static_cast<std::size_t>(b)]; }
Quaternion At(const Pose& p, Bone b) { return p.local[static_cast<std::size_t>(b)]; }

float Smooth(float w) {
  w = Mathf::Clamp01(w);
  return w * w * (3.0f - 2.0f * w);
}

// Quaternion::Slerp(a, b, t) for t >= 1, to the bit, without its trigonometry: a settled
// blend (every walking or seated character, most of the time) has its weights at 0 and 1 on
// the arc, so only the near-parallel branch still mixes the two ends. Inlined, as is Mix: as
// calls, the quaternions' trips through registers and the stack cost more than the arithmetic.
// Worked in lanes (Lanes), to the same bits.
[[gnu::always_inline]] inline Quaternion SlerpToEnd(Quaternion from, Quaternion to) {
  const Lanes::Q a = Lanes::Load(from);
  Lanes::Q b = Lanes::Load(to);
  float d = Lanes::Dot(a, b);
  if (d < 0) {
    b = Lanes::Negate(b);
    d = -d;
  }
  // Near-parallel: a + (b - a). Otherwise the arc's weights come out as exactly +0 and 1;
  // keeping the +0 term keeps signed zeros.
  const Lanes::Q mixed =
      d > 0.9995f ? Lanes::Add(a, Lanes::Sub(b, a)) : Lanes::Add(Lanes::Scale(a, 0.0f), b);
  return Lanes::Store(Lanes::Normalized(mixed));
}

[[gnu::always_inline]] inline Quaternion Mix(Quaternion a, Quaternion b, float w) {
  return w >= 1.0f ? SlerpToEnd(a, b) : Quaternion::Slerp(a, b, w);
}

void Blend(Pose& base, const Pose& target, float w) {
  if (w <= 0.0f) return;
  for (std::size_t i = 0; i < Humanoid::kBoneCount; ++i)
    base.local[i] = Mix(base.local[i], target.local[i], w);
}

void BlendBone(Pose& base, Bone b, Quaternion target, float w) {
  if (w > 0.0f) At(base, b) = Mix(At(base, b), target, w);
}

// A local rotation for the right upper arm that gives it the character-space rotation
// `inCharacter`, whatever the pelvis and spine are doing (keeps a carried tray steady).
Quaternion RightUpperArmFor(const Pose& p, Quaternion inCharacter) {
  Quaternion torso = At(p, Bone::Pelvis) * At(p, Bone::Spine);
  return (torso.Inverse() * inCharacter).Normalized();
}

// Fades a gesture in over its first kBlendTime and out over its last 0.25 s.
float Envelope(float t, float duration) {
  float in = t / HumanoidAnimator::kBlendTime;
  float out = (duration - t) / 0.25f;
  return Smooth(std::min(in, out));
}

Pose IdlePose(float t) {
  const FixedRotations& k = Fixed();
  Pose p;
  float breath = std::sin(kTwoPi * t / 3.6f);
  At(p, Bone::Spine) = Rx(1.2f * breath);
  At(p, Bone::Head) = Rx(-0.8f * breath);
  At(p, Bone::UpperArmL) = Rz(-3.0f - 0.6f * breath);
  At(p, Bone::UpperArmR) = Rz(3.0f + 0.6f * breath);
  At(p, Bone::LowerArmL) = k.idleForearm;
  At(p, Bone::LowerArmR) = k.idleForearm;
  return p;
}

Pose WalkPose(float phase, float forward) {
  const FixedRotations& k = Fixed();
  Pose p;
  float s = std::sin(kTwoPi * phase);
  float c = std::cos(kTwoPi * phase);
  float pace = Mathf::Clamp01(forward);
  float hip = 20.0f + 10.0f * pace;  // thigh swing amplitude, degrees
  float knee = 40.0f + 15.0f * pace;
  float arm = 0.7f * hip;
  // Left thigh forward while s > 0; a leg swings forward (knee bent) while its thigh angle
  // is moving forward, i.e. c > 0 for the left leg.
  At(p, Bone::UpperLegL) = Rx(-hip * s);
  At(p, Bone::UpperLegR) = Rx(hip * s);
  // One knee rests in every half of the cycle; its angle is exactly 5 degrees then.
  const float bendL = std::max(0.0f, c), bendR = std::max(0.0f, -c);
  At(p, Bone::LowerLegL) = bendL > 0.0f ? Rx(5.0f + knee * bendL) : k.walkShinStraight;
  At(p, Bone::LowerLegR) = bendR > 0.0f ? Rx(5.0f + knee * bendR) : k.walkShinStraight;
  // Arms counter-swing the legs.
  At(p, Bone::UpperArmL) = Rx(arm * s) * k.walkUpperArmL;
  At(p, Bone::UpperArmR) = Rx(-arm * s) * k.walkUpperArmR;
  At(p, Bone::LowerArmL) = k.walkForearm;
  At(p, Bone::LowerArmR) = k.walkForearm;
  // Hips turn with the forward leg, shoulders against them, the head keeps looking ahead.
  At(p, Bone::Pelvis) = Ry(5.0f * s);
  At(p, Bone::Spine) = Ry(-9.0f * s) * k.walkSpineLean;
  At(p, Bone::Head) = Ry(4.0f * s) * k.walkHeadLean;
  return p;
}

Pose SitPose(float t) {
  const FixedRotations& k = Fixed();
  Pose p;
  float breath = std::sin(kTwoPi * t / 3.6f);
  At(p, Bone::UpperLegL) = k.sitThighL;
  At(p, Bone::UpperLegR) = k.sitThighR;
  At(p, Bone::LowerLegL) = k.sitShin;
  At(p, Bone::LowerLegR) = k.sitShin;
  At(p, Bone::Spine) = Rx(2.0f + breath);
  At(p, Bone::Head) = Rx(-2.0f - 0.6f * breath);
  // Hands resting in front, as on a table edge or the lap.
  At(p, Bone::UpperArmL) = k.sitUpperArmL;
  At(p, Bone::UpperArmR) = k.sitUpperArmR;
  At(p, Bone::LowerArmL) = k.sitForearm;
  At(p, Bone::LowerArmR) = k.sitForearm;
  return p;
}

// Lowest point of the lower legs' segments in character space, for a pose without offset.
// Only the pelvis-thigh-shin chains matter; each step is Humanoid::Evaluate's, so the heights
// are the ones a whole evaluation at the origin gives.
float LowestFoot(const Pose& pose) {
  const auto& bones = Humanoid::Bones();
  const auto& pelvisDef = bones[static_cast<std::size_t>(Bone::Pelvis)];
  const Quaternion pelvis = At(pose, Bone::Pelvis);
  float lowest = 1e9f;
  for (auto [upper, lower] :
       {std::pair{Bone::UpperLegL, Bone::LowerLegL}, std::pair{Bone::UpperLegR, Bone::LowerLegR}}) {
    const auto& u = bones[static_cast<std::size_t>(upper)];
    const auto& l = bones[static_cast<std::size_t>(lower)];
    Vector3 upperAt = pelvisDef.head + pelvis * (u.head - pelvisDef.head);
    Quaternion upperRot = pelvis * At(pose, upper);
    Vector3 lowerAt = upperAt + upperRot * (l.head - u.head);
    Quaternion lowerRot = upperRot * At(pose, lower);
    lowest = std::min({lowest, lowerAt.y, (lowerAt + lowerRot * (l.tail - l.head)).y});
  }
  return lowest;
}

}  // namespace

float GestureDuration(Gesture g) {
  switch (g) {
    case Gesture::Wave:
      return HumanoidAnimator::kWaveDuration;
    case Gesture::WaveSitting:
      return HumanoidAnimator::kWaveSittingDuration;
    case Gesture::Interact:
      return HumanoidAnimator::kInteractDuration;
    case Gesture::None:
      break;
  }
  return 0.0f;
}

HumanoidAnimator::HumanoidAnimator(float phaseOffset) : phaseOffset_(phaseOffset) {
  if (!std::isfinite(phaseOffset))
    throw std::invalid_argument("HumanoidAnimator: phase offset must be finite");
  PoseChanged();
}

void HumanoidAnimator::PoseChanged() {
  poseForward_ = params_.GetFloat(Params::kForward, 1.0f);
  poseStale_ = true;
}

void HumanoidAnimator::ConsumeTriggers() {
  if (!params_.AnyTrigger()) return;
  // Consume all three even when one wins, so none fires late.
  bool interact = params_.ConsumeTrigger(Params::kInteract);
  bool waveSitting = params_.ConsumeTrigger(Params::kWaveSitting);
  bool wave = params_.ConsumeTrigger(Params::kWave);
  Gesture next = interact      ? Gesture::Interact
                 : waveSitting ? Gesture::WaveSitting
                 : wave        ? Gesture::Wave
                               : Gesture::None;
  if (next != Gesture::None) {
    gesture_ = next;
    gestureTime_ = 0.0f;
  }
}

void HumanoidAnimator::Update(float dt) {
  if (!(dt >= 0.0f) || std::isinf(dt))
    throw std::invalid_argument("HumanoidAnimator: dt must be a finite value >= 0");
  time_ += dt;
  // Keep the clock small so float precision does not erode the breathing over long sessions;
  // 36 s is a whole number of breathing periods.
  if (time_ > 36.0f) time_ = std::fmod(time_, 36.0f);

  if (gesture_ != Gesture::None) {
    gestureTime_ += dt;
    if (gestureTime_ >= GestureDuration(gesture_)) {
      gesture_ = Gesture::None;
      gestureTime_ = 0.0f;
    }
  }
  ConsumeTriggers();

  const bool sitting = params_.GetBool(Params::kIsSitting);
  const bool walking = params_.GetBool(Params::kIsWalking) && !sitting;
  const float rate = dt / kBlendTime;
  sitWeight_ = Mathf::MoveTowards(sitWeight_, sitting ? 1.0f : 0.0f, rate);
  walkWeight_ = Mathf::MoveTowards(walkWeight_, walking ? 1.0f : 0.0f, rate);
  cargoWeight_ =
      Mathf::MoveTowards(cargoWeight_, params_.GetBool(Params::kHasCargo) ? 1.0f : 0.0f, rate);

  if (walking || walkWeight_ > 0.0f) {
    float forward = params_.GetFloat(Params::kForward, 1.0f);
    if (!std::isfinite(forward)) forward = 0.0f;
    forward = Mathf::Clamp(forward, 0.0f, kMaxForward);
    phase_ += dt * kCyclesPerForward * forward;
    phase_ -= std::floor(phase_);
  }
  PoseChanged();
}

void HumanoidAnimator::SnapToParameters() {
  const bool sitting = params_.GetBool(Params::kIsSitting);
  sitWeight_ = sitting ? 1.0f : 0.0f;
  walkWeight_ = params_.GetBool(Params::kIsWalking) && !sitting ? 1.0f : 0.0f;
  cargoWeight_ = params_.GetBool(Params::kHasCargo) ? 1.0f : 0.0f;
  PoseChanged();
}

void HumanoidAnimator::BuildPose() const {
  const FixedRotations& k = Fixed();
  const float t = time_ + phaseOffset_;
  float forward = poseForward_;
  if (!std::isfinite(forward)) forward = 0.0f;

  Pose p = IdlePose(t);
  if (walkWeight_ > 0.0f) Blend(p, WalkPose(phase_, forward), Smooth(walkWeight_));
  if (sitWeight_ > 0.0f) Blend(p, SitPose(t), Smooth(sitWeight_));

  // Tray arm: upper arm slightly forward, forearm level and pointing ahead (elbow at ~80
  // degrees), held still against the torso's sway.
  if (cargoWeight_ > 0.0f) {
    float w = Smooth(cargoWeight_);
    BlendBone(p, Bone::UpperArmR, RightUpperArmFor(p, k.trayUpperArm), w);
    BlendBone(p, Bone::LowerArmR, k.trayForearm, w);
  }

  if (gesture_ != Gesture::None) {
    const float gt = gestureTime_;
    const float w = Envelope(gt, GestureDuration(gesture_));
    switch (gesture_) {
      case Gesture::Wave: {
        // Upper arm out to the side at shoulder height, twisted so the elbow bends upward;
        // the forearm waves by opening and closing the elbow.
        BlendBone(p, Bone::UpperArmR, RightUpperArmFor(p, k.waveUpperArm), w);
        BlendBone(p, Bone::LowerArmR, Rx(-(70.0f + 25.0f * std::sin(kTwoPi * 2.2f * gt))), w);
        BlendBone(p, Bone::Head, k.waveHeadTilt, w * 0.5f);
        break;
      }
      case Gesture::WaveSitting: {
        // Lower and quicker, leaning a little away from the arm.
        BlendBone(p, Bone::Spine, At(p, Bone::Spine) * k.waveSittingLean, w);
        BlendBone(p, Bone::UpperArmR, RightUpperArmFor(p, k.waveSittingUpperArm), w);
        BlendBone(p, Bone::LowerArmR, Rx(-(80.0f + 30.0f * std::sin(kTwoPi * 2.5f * gt))), w);
        break;
      }
      case Gesture::Interact: {
        // Lean in and reach forward with the forearm still level, setting the tray down.
        BlendBone(p, Bone::Spine, k.interactSpine, w);
        BlendBone(p, Bone::Head, k.interactHead, w);
        BlendBone(p, Bone::UpperArmR, RightUpperArmFor(p, k.interactUpperArm), w);
        BlendBone(p, Bone::LowerArmR, k.interactForearm, w);
        break;
      }
      case Gesture::None:
        break;
    }
  }

  // Keep the lowest foot at its rest height.
  const auto& lowerLeg = Humanoid::Def(Bone::LowerLegL);
  p.rootOffset = {0.0f, lowerLeg.tail.y - LowestFoot(p), 0.0f};
  pose_ = p;
  poseStale_ = false;
}

Humanoid::BoneTransform TrayOffsetFromLowerArmR() {
  const auto& d = Humanoid::Def(Bone::LowerArmR);
  // The cargo pose turns the forearm by -90 degrees about x (from hanging to pointing ahead);
  // undoing that turn makes the tray level there. It rests 4 cm above the hand.
  Quaternion level = Rx(90.0f);
  return {d.tail - d.head + level * Vector3{0.0f, 0.04f, 0.0f}, level};
}

Humanoid::BoneTransform TrayAnchor(const BonePlacements& bones) {
  const auto& arm = bones[static_cast<std::size_t>(Bone::LowerArmR)];
  Humanoid::BoneTransform off = TrayOffsetFromLowerArmR();
  return {arm.position + arm.rotation * off.position, (arm.rotation * off.rotation).Normalized()};
}

Humanoid::BoneTransform TrayAnchor(const Humanoid::Pose& pose, Vector3 rootPosition,
                                   Quaternion rootRotation) {
  return TrayAnchor(Humanoid::Evaluate(pose, rootPosition, rootRotation));
}

Vector3 HandPosition(const Humanoid::Pose& pose, Vector3 rootPosition, Quaternion rootRotation) {
  auto bones = Humanoid::Evaluate(pose, rootPosition, rootRotation);
  return Humanoid::TailOf(Bone::LowerArmR, bones[static_cast<std::size_t>(Bone::LowerArmR)]);
}

}  // namespace Runtime::Animation
