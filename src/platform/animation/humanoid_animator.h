#pragma once
// Procedural animation of the shared humanoid skeleton, driven by animator parameters.
//
// There are no clips: every pose is computed from the parameters, elapsed time and a few blend
// weights, so the same parameter history and time steps always give the same poses.
//
//   "isWalking" (bool)   walk cycle; ignored while sitting
//   "isSitting" (bool)   seated on a chair at seat height ~0.5 above the character's root
//   "hasCargo" (bool)    right forearm held forward and level, carrying a tray
//   "forward" (float)    walking pace: gait cycles per second = kCyclesPerForward * forward
//                        (the path follower sets speed * 0.2, so 5 m/s is 1.0)
//   "wave" (trigger)        standing wave with the right arm, kWaveDuration seconds
//   "waveSitting" (trigger) seated wave, kWaveSittingDuration seconds
//   "interact" (trigger)    serving gesture: lean and reach out with the tray arm,
//                           kInteractDuration seconds
//
// Each state change blends over kBlendTime. Triggers are consumed by the next Update(); a
// trigger starts its gesture at once, replacing a gesture still playing. When several are set
// in one frame, "interact" wins over "waveSitting", which wins over "wave"; all are consumed.
// The body is kept on the floor: after the pose is built, the root offset lifts or lowers the
// whole body so that the lowest foot is at its rest height (this gives the walking bob and
// lowers the pelvis onto the seat when sitting).
// docs/animation.md describes the poses in more detail.

#include <array>

#include "platform/animation/animator_parameters.h"
#include "platform/animation/skeleton.h"

namespace Runtime::Animation {

enum class Gesture { None, Wave, WaveSitting, Interact };

class HumanoidAnimator {
 public:
  static constexpr float kBlendTime = 0.2f;
  static constexpr float kWaveDuration = 1.5f;
  static constexpr float kWaveSittingDuration = 1.5f;
  static constexpr float kInteractDuration = 1.0f;
  static constexpr float kCyclesPerForward = 2.5f;  // gait cycles per second at "forward" 1
  static constexpr float kMaxForward = 4.0f;        // faster paces are clamped to this

  // `phaseOffset` (seconds) shifts the idle breathing, so that characters standing together do
  // not breathe in step.
  explicit HumanoidAnimator(float phaseOffset = 0.0f);

  AnimatorParameters& Parameters() { return params_; }
  const AnimatorParameters& Parameters() const { return params_; }
  void SetBool(int hash, bool v) { params_.SetBool(hash, v); }
  void SetFloat(int hash, float v) { params_.SetFloat(hash, v); }
  void SetTrigger(int hash) { params_.SetTrigger(hash); }
  void ResetTrigger(int hash) { params_.ResetTrigger(hash); }

  // Advances time by dt seconds, consumes triggers, moves blend weights towards the
  // parameters' states and rebuilds the pose. Throws std::invalid_argument for a negative or
  // non-finite dt (the state is left unchanged).
  void Update(float dt);
  // Sets the sit, walk and cargo weights straight to what the parameters ask (no blending) and
  // rebuilds the pose; for characters that must start a scene already seated or carrying.
  void SnapToParameters();

  // Built when first asked for after a change: a pose nobody reads in a frame (a guest's,
  // headless) costs nothing.
  const Humanoid::Pose& CurrentPose() const {
    if (poseStale_) BuildPose();
    return pose_;
  }

  // Blend weights in [0, 1] and the gait phase in [0, 1), for tools and tests.
  float WalkWeight() const { return walkWeight_; }
  float SitWeight() const { return sitWeight_; }
  float CargoWeight() const { return cargoWeight_; }
  float WalkPhase() const { return phase_; }
  Gesture ActiveGesture() const { return gesture_; }
  float GestureTime() const { return gestureTime_; }  // seconds since the gesture started

 private:
  void ConsumeTriggers();
  // The pose is due again; what it is built from is kept as it is now (the pace is a
  // parameter, which may change before the pose is asked for).
  void PoseChanged();
  void BuildPose() const;

  AnimatorParameters params_;
  mutable Humanoid::Pose pose_;
  mutable bool poseStale_ = true;
  float poseForward_ = 1.0f;
  float phaseOffset_ = 0;
  float time_ = 0;
  float phase_ = 0;
  float walkWeight_ = 0, sitWeight_ = 0, cargoWeight_ = 0;
  Gesture gesture_ = Gesture::None;
  float gestureTime_ = 0;
};

// Length of a gesture in seconds (0 for None).
float GestureDuration(Gesture g);

using BonePlacements = std::array<Humanoid::BoneTransform, Humanoid::kBoneCount>;

// Where a carried tray sits, relative to the right lower arm: `position` in that bone's frame
// (measured from its joint, in its rest orientation, as Evaluate() reports bones) and the
// tray's rotation relative to the bone's rotation. When the forearm is held forward and level
// (the cargo pose) the tray is level, faces the character's forward and rests just above the
// hand. To parent a tray to the hand: world = bone.position + bone.rotation * position,
// worldRotation = bone.rotation * rotation.
Humanoid::BoneTransform TrayOffsetFromLowerArmR();
// The tray's world placement for evaluated bones.
Humanoid::BoneTransform TrayAnchor(const BonePlacements& bones);
Humanoid::BoneTransform TrayAnchor(const Humanoid::Pose& pose, Vector3 rootPosition,
                                   Quaternion rootRotation);
// The right hand: the tail of the right lower arm, in world space.
Vector3 HandPosition(const Humanoid::Pose& pose, Vector3 rootPosition, Quaternion rootRotation);

}  // namespace Runtime::Animation
