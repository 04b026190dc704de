#pragma once
// The active-ragdoll puppet of a character: a Physics::Ragdoll over the shared humanoid, with
// one scene object per limb so that each limb can be found, drawn and told of its contacts.
//
// Limbs are direct children of the puppet's object, named after their bones, each with a
// RagdollLimb marker and a Rigidbody standing for the limb's body (so "every rigid body below
// the character" lists them and each limb object gets its own OnCollisionEnter/Exit). Each limb
// object's transform is its bone's placement, as Humanoid::Evaluate reports it: the joint
// position and the bone's rotation relative to its rest orientation. Limb objects are made
// once; a copy made by Instantiate brings its own, which its puppet takes over.
//
// The ragdoll is made when the puppet is enabled (at the next physics step), from the pose it
// is then in, and removed when it is disabled. Each physics step its target is the pose of the
// Animator on the puppet's object or below (the rest pose without one), placed at the puppet's
// transform, which the navigation agent moves:
//   Alive + Kinematic  limbs follow the pose exactly;
//   Alive + Active     limbs are driven towards it, push and are pushed, report contacts;
//   Dead               limp: the limbs fall; the puppet's object stays where it was.
// Limb transforms are written back after every step: each limb takes its new placement when it
// (or anything below it) is next read or changed, with the values it would have been given at
// the step, so limbs nobody looks at cost nothing (a headless frame reads one of eleven).

#include <array>
#include <cstddef>
#include <vector>

#include "platform/animation/skeleton.h"
#include "platform/components/animator.h"
#include "platform/components/physics_components.h"
#include "platform/physics/ragdoll.h"

namespace Runtime {

template <>
struct EnumNames<Physics::RagdollState> {
  static constexpr std::pair<Physics::RagdollState, const char*> values[] = {
      {Physics::RagdollState::Alive, "Alive"}, {Physics::RagdollState::Dead, "Dead"}};
};

template <>
struct EnumNames<Physics::RagdollMode> {
  static constexpr std::pair<Physics::RagdollMode, const char*> values[] = {
      {Physics::RagdollMode::Kinematic, "Kinematic"}, {Physics::RagdollMode::Active, "Active"}};
};

template <>
struct EnumNames<Humanoid::Bone> {
  static constexpr std::pair<Humanoid::Bone, const char*> values[] = {
      {Humanoid::Bone::Pelvis, "Pelvis"},       {Humanoid::Bone::Spine, "Spine"},
      {Humanoid::Bone::Head, "Head"},           {Humanoid::Bone::UpperArmL, "UpperArmL"},
      {Humanoid::Bone::LowerArmL, "LowerArmL"}, {Humanoid::Bone::UpperArmR, "UpperArmR"},
      {Humanoid::Bone::LowerArmR, "LowerArmR"}, {Humanoid::Bone::UpperLegL, "UpperLegL"},
      {Humanoid::Bone::LowerLegL, "LowerLegL"}, {Humanoid::Bone::UpperLegR, "UpperLegR"},
      {Humanoid::Bone::LowerLegR, "LowerLegR"}};
};

class RagdollPuppet;

// Marks a limb object of a puppet.
class RagdollLimb : public Component {
  RUNTIME_TYPE(RagdollLimb, "Runtime.RagdollLimb")
 public:
  Humanoid::Bone Bone = Humanoid::Bone::Pelvis;
  Ref<RagdollPuppet> Puppet;
  void Reflect(FieldVisitor& v) override {
    Field(v, "Bone", Bone);
    Field(v, "Puppet", Puppet);
  }
  bool WantsUpdates() const override { return false; }
};

// Runs its creation step before the other components of a build, so that the limbs exist when
// they look for the rigid bodies below them.
class RagdollPuppet : public Component, private PlacementSource {
  RUNTIME_TYPE_ORDERED(RagdollPuppet, "Runtime.RagdollPuppet", -100)
 public:
  Physics::RagdollState State = Physics::RagdollState::Alive;
  Physics::RagdollMode Mode = Physics::RagdollMode::Kinematic;
  std::int32_t Layer = 0;  // of every limb (objects and bodies)
  float TotalMass = 70.0f;
  bool SelfCollision = false;
  void Reflect(FieldVisitor& v) override;

  Physics::RagdollState state() const { return State; }
  void SetState(Physics::RagdollState s) { State = s; }
  bool isDead() const { return State == Physics::RagdollState::Dead; }
  Physics::RagdollMode mode() const { return Mode; }
  void SetMode(Physics::RagdollMode m) { Mode = m; }
  // std::out_of_range outside 0-31. Applied to the limbs at once, to their bodies at the next
  // step.
  void SetLayer(int layer);

  // The limb object of a bone (none before the puppet first woke up).
  GameObject* Limb(Humanoid::Bone bone) const;
  // The limb objects that exist, in bone order: a view over the puppet's own list (no copy), to
  // be used before the puppet's limbs change.
  class LimbRange {
   public:
    class iterator {
     public:
      using value_type = GameObject*;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const Ref<GameObject>* at, const Ref<GameObject>* end) : at_(at), end_(end) {
        Skip();
      }
      GameObject* operator*() const { return at_->get(); }
      iterator& operator++() {
        ++at_;
        Skip();
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++*this;
        return old;
      }
      bool operator==(const iterator& o) const { return at_ == o.at_; }

     private:
      void Skip() {
        while (at_ != end_ && !at_->get()) ++at_;
      }
      const Ref<GameObject>* at_ = nullptr;
      const Ref<GameObject>* end_ = nullptr;
    };
    explicit LimbRange(const std::array<Ref<GameObject>, Humanoid::kBoneCount>& limbs)
        : limbs_(&limbs) {}
    iterator begin() const { return {limbs_->data(), limbs_->data() + limbs_->size()}; }
    iterator end() const {
      return {limbs_->data() + limbs_->size(), limbs_->data() + limbs_->size()};
    }
    std::size_t size() const;

   private:
    const std::array<Ref<GameObject>, Humanoid::kBoneCount>* limbs_;
  };
  LimbRange Limbs() const { return LimbRange(limbs_); }
  // The ragdoll in the current world, or none (until the next step after enabling).
  Physics::Ragdoll* ragdoll() const;
  // The pose the ragdoll is driven towards: the animator's pose at the puppet's transform.
  Physics::BonePose TargetPose() const;

  bool WantsUpdates() const override { return false; }
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  ~RagdollPuppet() override;

 private:
  friend class PhysicsSystem;
  void EnsureLimbs();
  void PlaceLimbs(const Physics::BonePose& pose);
  void Build(PhysicsSystem& sys);
  void Release();
  void PreStep(PhysicsSystem& sys);
  void PostStep(PhysicsSystem& sys);
  // ragdoll() for the system that steps it, without looking the system up.
  Physics::Ragdoll* RagdollIn(PhysicsSystem& sys) const;
  void PlaceDeferred(const Transform& child, Vector3& localPosition,
                     Quaternion& localRotation) override;
  // Limbs still waiting for the last write-back take it now.
  void SettleLimbs();

  std::array<Ref<GameObject>, Humanoid::kBoneCount> limbs_;
  // The last write-back, for limbs that have not taken it yet: the bodies as the step left
  // them and this transform's chain at that moment.
  Physics::LimbPoseRecord written_;
  Transform::ChildFrame writtenFrame_;
  std::array<Transform*, Humanoid::kBoneCount> writtenLimbs_{};
  mutable Ref<Animator> animator_;
  const Animator* PoseSource() const;
  Physics::RagdollId ragdoll_;
  std::uint64_t generation_ = 0;
  int appliedLayer_ = -1;
  bool failed_ = false;
};

}  // namespace Runtime
