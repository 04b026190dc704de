/*
 * Gives a humanoid one child object per bone and ties those objects to the bodies of a physics
 * ragdoll. Waking or enabling makes sure the limbs exist, and enabling also registers the puppet
 * with the PhysicsSystem; Build then creates the ragdoll and hands each limb's Rigidbody its body.
 * PreStep passes changed fields and the animated target pose to the ragdoll, and PostStep records
 * the simulated poses. Limb transforms normally take those poses later, through PlaceDeferred, so
 * they depend on buffers in the puppet: pending limbs are settled before those buffers are rebuilt
 * or the puppet goes away.
 */
#include "platform/components/ragdoll_puppet.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/core/log.h"

namespace Runtime {

using Humanoid::Bone;
using Humanoid::kBoneCount;

namespace {

// Values read from data files may be any integer; anything but the named ones counts as the
// default.
Physics::RagdollState Sanitized(Physics::RagdollState s) {
  return s == Physics::RagdollState::Dead ? s : Physics::RagdollState::Alive;
}
Physics::RagdollMode Sanitized(Physics::RagdollMode m) {
  return m == Physics::RagdollMode::Active ? m : Physics::RagdollMode::Kinematic;
}

}  // namespace

void RagdollPuppet::Reflect(FieldVisitor& v) {
  Field(v, "State", State);
  Field(v, "Mode", Mode);
  Field(v, "Layer", Layer);
  Field(v, "TotalMass", TotalMass);
  Field(v, "SelfCollision", SelfCollision);
}

// The range check comes first, so a throw changes nothing. Limb objects switch at once; the bodies
// follow in the next PreStep, which sees that Layer differs from appliedLayer_.
void RagdollPuppet::SetLayer(int layer) {
  if (layer < 0 || layer >= Physics::kLayerCount)
    throw std::out_of_range("RagdollPuppet: layer " + std::to_string(layer) + " is outside 0-31");
  Layer = layer;
  for (const auto& limb : limbs_)
    if (GameObject* go = limb.get()) go->SetLayer(layer);
}

GameObject* RagdollPuppet::Limb(Bone bone) const {
  auto i = static_cast<std::size_t>(bone);
  if (i >= kBoneCount) throw std::out_of_range("RagdollPuppet: no such bone");
  return limbs_[i].get();
}

// Counts only slots whose object still exists, so the result can be below kBoneCount.
std::size_t RagdollPuppet::LimbRange::size() const {
  std::size_t n = 0;
  for (const auto& limb : *limbs_) n += limb.get() ? 1 : 0;
  return n;
}

Physics::Ragdoll* RagdollPuppet::ragdoll() const {
  if (!ragdoll_.IsValid() || !gameObject()) return nullptr;
  PhysicsSystem* sys = PhysicsSystem::Find(gameObject()->engine());
  // A handle from an earlier scene's world must not be looked up in the current one, where the
  // same id could mean another ragdoll or none.
  if (!sys || sys->generation() != generation_) return nullptr;
  return &sys->world_->GetRagdoll(ragdoll_);
}

Physics::Ragdoll* RagdollPuppet::RagdollIn(PhysicsSystem& sys) const {
  if (!ragdoll_.IsValid() || sys.generation() != generation_) return nullptr;
  return &sys.world_->GetRagdoll(ragdoll_);
}

const Animator* RagdollPuppet::PoseSource() const {
  // Looked up once and kept while it stays an active part of this puppet: the target pose is
  // asked for every physics step.
  Animator* a = animator_.get();
  if (!a || !a->gameObject()->activeInHierarchy() || !a->transform()->IsChildOf(transform())) {
    // With no animator below the puppet the cache stays null, and the search is repeated on the
    // next call.
    a = GetComponentInChildren<Animator>();
    animator_ = a;
  }
  return a;
}

Physics::BonePose RagdollPuppet::TargetPose() const {
  const Animator* animator = PoseSource();
  const Transform& t = *transform();
  // Without an animator the default pose is used, still placed at the puppet's position and
  // rotation.
  return Humanoid::Evaluate(animator ? animator->Pose() : Humanoid::Pose{}, t.position(),
                            t.rotation());
}

void RagdollPuppet::Awake() { EnsureLimbs(); }

void RagdollPuppet::OnEnable() {
  // Lets a puppet whose ragdoll could not be created try again after being disabled and enabled;
  // until then Build returns at once.
  failed_ = false;
  EnsureLimbs();
  PhysicsSystem::Of(gameObject()->engine()).Register(this);
}

void RagdollPuppet::OnDisable() {
  SettleLimbs();
  Release();
  if (PhysicsSystem* sys = PhysicsSystem::Find(gameObject()->engine())) sys->Unregister(this);
}

void RagdollPuppet::EnsureLimbs() {
  // Layer is a plain field that data can set to anything, so it is corrected here instead of
  // throwing as SetLayer does.
  if (Layer < 0 || Layer >= Physics::kLayerCount) {
    Log::Error("RagdollPuppet on '" + gameObject()->GetName() + "': layer " +
                   std::to_string(Layer) + " is outside 0-31; using 0",
               gameObject());
    Layer = 0;
  }
  Transform* self = transform();
  // Limbs that are ours already, including those of a copy (their marker points at us).
  for (int i = 0; i < self->childCount(); ++i) {
    GameObject* child = self->GetChild(i)->gameObject();
    auto* marker = child->GetComponent<RagdollLimb>();
    if (!marker || marker->Puppet.get() != this) continue;
    auto b = static_cast<std::size_t>(marker->Bone);
    // A slot already filled is kept: if two children carry this puppet's marker for one bone, the
    // first in child order wins.
    if (b < kBoneCount && !limbs_[b]) limbs_[b] = child;
  }
  bool made = false;
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    // A limb that now hangs under another parent does not count, and its slot gets a new object.
    if (GameObject* limb = limbs_[b].get(); limb && limb->transform()->parent() == self) continue;
    GameObject* limb = gameObject()->engine().CreateGameObject(Humanoid::Bones()[b].name, self);
    limb->SetLayer(Layer);
    auto* marker = limb->AddComponent<RagdollLimb>();
    marker->Bone = static_cast<Bone>(b);
    marker->Puppet = this;
    limb->AddComponent<Rigidbody>();
    limbs_[b] = limb;
    made = true;
  }
  // With a live ragdoll the limbs are left alone here, since their poses come from the simulation.
  if (made && !ragdoll()) PlaceLimbs(TargetPose());
}

void RagdollPuppet::PlaceLimbs(const Physics::BonePose& pose) {
  std::array<Transform*, kBoneCount> limbs;
  std::array<Vector3, kBoneCount> positions;
  std::array<Quaternion, kBoneCount> rotations;
  std::size_t n = 0;
  for (std::size_t b = 0; b < kBoneCount; ++b)
    if (GameObject* limb = limbs_[b].get()) {
      // Missing limbs are skipped and the three arrays stay packed in step: if only bone 3 is
      // gone, bone 4 lands at index 3.
      limbs[n] = limb->transform();
      positions[n] = pose[b].position;
      rotations[n++] = pose[b].rotation;
    }
  transform()->PlaceChildren(limbs.data(), positions.data(), rotations.data(), n);
}

void RagdollPuppet::Build(PhysicsSystem& sys) {
  if (failed_) return;
  EnsureLimbs();
  Physics::RagdollDesc d;
  d.pose = TargetPose();
  d.totalMass = TotalMass;
  d.layer = Layer;
  d.selfCollision = SelfCollision;
  d.state = Sanitized(State);
  d.mode = Sanitized(Mode);
  // Relies on EnsureLimbs having filled every slot just before.
  for (std::size_t b = 0; b < kBoneCount; ++b) d.userData[b] = limbs_[b]->InstanceId();
  try {
    ragdoll_ = sys.world_->CreateRagdoll(d);
  } catch (const std::exception& e) {
    // Stops the same failure from being tried and logged again on every later call.
    failed_ = true;
    ragdoll_ = {};
    Log::Error("RagdollPuppet on '" + gameObject()->GetName() + "': " + e.what(), gameObject());
    return;
  }
  generation_ = sys.generation();
  appliedLayer_ = Layer;
  Physics::Ragdoll& r = sys.world_->GetRagdoll(ragdoll_);
  SettleLimbs();  // a write-back of an earlier ragdoll still waiting is taken with its layout
  written_.limbs = r.Layout().limbs;
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    GameObject* limb = limbs_[b].get();
    auto* rb = limb->GetComponent<Rigidbody>();
    if (!rb) rb = limb->AddComponent<Rigidbody>();
    rb->body_ = {r.Bodies()[b], generation_};
    rb->Mass = r.Layout().limbs[b].mass;
    sys.SetOwner(r.Bodies()[b], {limb, nullptr, rb});
  }
  PlaceLimbs(r.GetBoneTransforms());
}

void RagdollPuppet::Release() {
  if (!gameObject()) return;
  PhysicsSystem* sys = PhysicsSystem::Find(gameObject()->engine());
  if (sys && ragdoll_.IsValid() && sys->generation() == generation_) {
    // Contacts are ended and owners queued while the bodies still exist. If the world has been
    // replaced, this is skipped and only the handles are cleared.
    for (Physics::BodyId body : sys->world_->GetRagdoll(ragdoll_).Bodies()) {
      sys->EndContactsOf(body);
      sys->ForgetLater(body);
    }
    sys->world_->DestroyRagdoll(ragdoll_);
  }
  ragdoll_ = {};
  for (const auto& limb : limbs_)
    if (GameObject* go = limb.get())
      if (auto* rb = go->GetComponent<Rigidbody>()) rb->body_ = {};
}

void RagdollPuppet::PreStep(PhysicsSystem& sys) {
  Physics::Ragdoll* r = RagdollIn(sys);
  if (!r) return;
  if (r->State() != Sanitized(State)) r->SetState(Sanitized(State));
  if (r->Mode() != Sanitized(Mode)) r->SetMode(Sanitized(Mode));
  // An out-of-range value is ignored, and the bodies keep the last layer applied.
  if (Layer != appliedLayer_ && Layer >= 0 && Layer < Physics::kLayerCount) {
    for (Physics::BodyId body : r->Bodies()) sys.world_->SetBodyLayer(body, Layer);
    for (const auto& limb : limbs_)
      if (GameObject* go = limb.get()) go->SetLayer(Layer);
    appliedLayer_ = Layer;
  }
  r->SetTargetPose(TargetPose());
}

void RagdollPuppet::OnDestroy() { SettleLimbs(); }

// Limbs may still name this object as the source of their pending poses, so they must take them
// before its memory goes.
RagdollPuppet::~RagdollPuppet() { SettleLimbs(); }

void RagdollPuppet::PostStep(PhysicsSystem& sys) {
  Physics::Ragdoll* r = RagdollIn(sys);
  if (!r) return;
  Transform* self = transform();
  std::array<Transform*, kBoneCount> limbs;
  std::array<Transform*, kBoneCount> byBone{};
  std::size_t n = 0;
  // Two views of the same limbs: one packed for DeferChildren, one indexed by bone with null for a
  // missing limb, which PlaceDeferred searches.
  for (std::size_t b = 0; b < kBoneCount; ++b)
    if (GameObject* go = limbs_[b].get()) limbs[n++] = byBone[b] = go->transform();
  // A limb moved elsewhere in the tree, or a chain too deep to capture: placed at once.
  bool direct = true;
  for (std::size_t i = 0; i < n; ++i) direct = direct && limbs[i]->parent() == self;
  if (!direct || !writtenFrame_.Capture(*self)) {
    PlaceLimbs(r->GetBoneTransforms());
    return;
  }
  r->RecordLimbPoses(written_);
  writtenLimbs_ = byBone;
  self->DeferChildren(limbs.data(), n, *this);
}

// Turns a recorded world pose into a local one against the puppet's frame captured in PostStep,
// not its present one. With an unrotated, unscaled puppet captured at x = 10 and a bone at x =
// 10.5, local x is 0.5, even if the puppet has moved since. For a child that is not a recorded
// limb the outputs stay untouched.
void RagdollPuppet::PlaceDeferred(const Transform& child, Vector3& localPosition,
                                  Quaternion& localRotation) {
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    if (writtenLimbs_[b] != &child) continue;
    const Humanoid::BoneTransform bone = written_.Bone(b);
    writtenFrame_.Local(bone.position, bone.rotation, localPosition, localRotation);
    return;
  }
}

void RagdollPuppet::SettleLimbs() {
  for (const auto& limb : limbs_)
    if (GameObject* go = limb.get()) go->transform()->SettleDeferred();
}

}  // namespace Runtime
