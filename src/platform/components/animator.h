#pragma once
// The animation controller component: a procedural humanoid animator driven by hashed
// parameters, advanced every frame by the scaled frame time.

#include <string_view>

#include "platform/animation/humanoid_animator.h"
#include "platform/core/engine.h"

namespace Runtime {

class Animator : public Component {
  RUNTIME_TYPE(Animator, "Runtime.Animator")
 public:
  // Seconds that shift the idle breathing so that characters standing together differ.
  float PhaseOffset = 0.0f;
  void Reflect(FieldVisitor& v) override { Field(v, "PhaseOffset", PhaseOffset); }

  static int StringToHash(std::string_view name) { return Animation::StringToHash(name); }

  void SetBool(int hash, bool value) { animator_.SetBool(hash, value); }
  void SetFloat(int hash, float value) { animator_.SetFloat(hash, value); }
  void SetTrigger(int hash) { animator_.SetTrigger(hash); }
  void ResetTrigger(int hash) { animator_.ResetTrigger(hash); }
  bool GetBool(int hash) const { return animator_.Parameters().GetBool(hash); }
  float GetFloat(int hash) const { return animator_.Parameters().GetFloat(hash); }
  bool GetTrigger(int hash) const { return animator_.Parameters().GetTrigger(hash); }

  const Humanoid::Pose& Pose() const { return animator_.CurrentPose(); }
  Animation::HumanoidAnimator& humanoid() { return animator_; }
  const Animation::HumanoidAnimator& humanoid() const { return animator_; }

  void Awake() override;
  void Update() override;

 private:
  Animation::HumanoidAnimator animator_;
};

}  // namespace Runtime
