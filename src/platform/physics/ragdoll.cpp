#include "platform/physics/ragdoll.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/physics/world_impl.h"

namespace Runtime::Physics {

using Humanoid::Bone;
using Humanoid::kBoneCount;

namespace {

// Rotation vector (axis * angle) of a unit quaternion, taking the short way round.
btVector3 RotationVector(btQuaternion q) {
  if (q.w() < 0) q = -q;
  btVector3 v(q.x(), q.y(), q.z());
  btScalar s = v.length();
  if (s < btScalar(1e-9)) return v * btScalar(2);
  return v * (btScalar(2) * btAtan2(s, q.w()) / s);
}

btVector3 ClampLength(const btVector3& v, btScalar max) {
  btScalar l2 = v.length2();
  return l2 > max * max ? v * (max / btSqrt(l2)) : v;
}

void CheckRest(const RagdollRest& r) {
  if (!std::isfinite(r.distance) || !std::isfinite(r.time) || r.time < 0 ||
      !std::isfinite(r.limitCfm) || r.limitCfm < 0) {
    throw std::invalid_argument(
        "physics: ragdoll rest needs a finite distance, a time >= 0 and a limit CFM >= 0");
  }
}

}  // namespace

struct Ragdoll::Impl {
  PhysicsWorld::Impl* world = nullptr;  // owns this ragdoll, so outlives it
  RagdollId id;
  RagdollLayout layout;
  std::array<BodyId, kBoneCount> bodies{};
  std::array<Body*, kBoneCount> limbs{};
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  bool jointsInWorld = false;
  RagdollState state = RagdollState::Alive;
  RagdollMode mode = RagdollMode::Kinematic;
  RagdollDrive drive;
  RagdollSolverBudget budget;
  RagdollRest rest;
  // While dead: where the limbs' centres were when they last moved more than rest.distance,
  // and how long ago that was.
  std::array<btVector3, kBoneCount> restAnchor;
  bool anchored = false;
  float restFor = 0;
  bool softLimits = false;  // the joints' limits have the dead ragdoll's give
  float teleportDistance = 0.5f;
  float blendTime = 0.2f;
  float blendLeft = 0;  // > 0: still easing from the simulated pose onto the target
  std::array<btTransform, kBoneCount> blendOffset;  // world-space gap to the target at the switch
  BonePose target{};
  std::array<btTransform, kBoneCount> limbTarget;
  std::array<btTransform, kBoneCount> previousTarget;  // the target of the last step
  // The targets' bases as the drive turned them into quaternions, taken by the next step's drive
  // for the previous targets', so that each basis is converted once. They are limbTarget's while
  // rotationsOfTarget and previousTarget's while rotationsOfPrevious; after a step without the
  // drive, or a target set after the drive within its step, the drive makes them afresh.
  std::array<btQuaternion, kBoneCount> targetRotation;
  bool rotationsOfTarget = false;
  bool rotationsOfPrevious = false;

  ~Impl() {
    if (jointsInWorld) {
      for (auto& j : joints) world->world->removeConstraint(j.get());
    }
    joints.clear();
    for (BodyId b : bodies) {
      if (b.IsValid()) world->Destroy(b);
    }
  }

  bool Simulated() const { return state == RagdollState::Dead || mode == RagdollMode::Active; }

  void Apply() {
    bool simulated = Simulated();
    bool wasSimulated = limbs[0]->kind == BodyKind::Dynamic;
    if (wasSimulated && !simulated) {
      blendLeft = blendTime;
      for (std::size_t i = 0; i < kBoneCount; ++i) {
        const btTransform& now = limbs[i]->rb->getWorldTransform();
        blendOffset[i] = btTransform(now.getRotation() * limbTarget[i].getRotation().inverse(),
                                     now.getOrigin() - limbTarget[i].getOrigin());
      }
    }
    BodyKind kind = simulated ? BodyKind::Dynamic : BodyKind::Kinematic;
    bool driven = state == RagdollState::Alive && mode == RagdollMode::Active;
    if (!simulated && jointsInWorld) {
      for (auto& j : joints) world->world->removeConstraint(j.get());
      jointsInWorld = false;
    }
    for (Body* limb : limbs) {
      limb->neverSleep = driven;
      if (limb->kind != kind) {
        world->ApplyKind(*limb, kind);
      } else if (kind == BodyKind::Dynamic) {
        limb->rb->forceActivationState(driven ? DISABLE_DEACTIVATION : ACTIVE_TAG);
        limb->rb->setDeactivationTime(0);
      }
    }
    if (simulated && !jointsInWorld) {
      // Jointed limbs are exempted from collision by the ragdoll itself, not by Bullet.
      for (auto& j : joints) world->world->addConstraint(j.get(), false);
      jointsInWorld = true;
    }
    ApplyBudget(driven);
    ApplyRest();
  }

  void ApplyRest() {
    // Living joints are left as they were made (hard limits, never touched here).
    const bool dead = state == RagdollState::Dead;
    if (dead || softLimits) {
      const btScalar cfm = dead ? btScalar(rest.limitCfm) : btScalar(0);
      // Axis 5: a hinge's limit, a cone-twist's swing and twist limits.
      for (auto& j : joints) j->setParam(BT_CONSTRAINT_STOP_CFM, cfm, 5);
      softLimits = dead;
    }
    for (Body* limb : limbs) {
      world->SetTwoWayFriction(*limb, state == RagdollState::Dead && rest.twoWayFriction);
    }
    anchored = false;
    restFor = 0;
  }

  // After each step, while dead: once the limbs have stayed put for rest.time, they are marked
  // as wanting to sleep (Bullet's own mark after its 2 s), every step until they sleep, so that
  // Bullet puts them to sleep with their island as soon as everything else in it wants to too.
  // Whatever wakes them (a body that moves into their island) makes them move on as Bullet
  // would; once a limb leaves its ball the count starts again.
  void Settle(float dt) {
    if (state != RagdollState::Dead || !(rest.distance > 0)) return;
    const btScalar reach2 = btScalar(rest.distance) * rest.distance;
    bool asleep = true, still = anchored;
    for (std::size_t i = 0; i < kBoneCount; ++i) {
      const btRigidBody& rb = *limbs[i]->rb;
      asleep = asleep && rb.getActivationState() == ISLAND_SLEEPING;
      still = still && (rb.getCenterOfMassPosition() - restAnchor[i]).length2() <= reach2;
    }
    if (asleep) return;
    if (!still) {
      // Moving: awake, even where Bullet would let a slow body woken in its island sleep again.
      for (std::size_t i = 0; i < kBoneCount; ++i) {
        btRigidBody& rb = *limbs[i]->rb;
        restAnchor[i] = rb.getCenterOfMassPosition();
        if (rb.getActivationState() == WANTS_DEACTIVATION) {
          rb.setActivationState(ACTIVE_TAG);
          rb.setDeactivationTime(0);
        }
      }
      anchored = true;
      restFor = 0;
      return;
    }
    restFor += dt;
    if (restFor < rest.time) return;
    for (Body* limb : limbs) {
      btRigidBody& rb = *limb->rb;
      if (rb.getActivationState() == ACTIVE_TAG) rb.setActivationState(WANTS_DEACTIVATION);
      rb.setDeactivationTime(std::max(rb.getDeactivationTime(), gDeactivationTime + dt));
    }
  }

  void ApplyBudget(bool driven) {
    const int iterations = driven && budget.jointIterations > 0 ? budget.jointIterations : -1;
    for (auto& j : joints) j->setOverrideNumSolverIterations(iterations);
    const bool gyroscopic = !driven || budget.gyroscopicTerm;
    for (Body* limb : limbs) {
      int flags = limb->rb->getFlags();
      if (gyroscopic) {
        flags |= BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
      } else {
        flags &= ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY;
      }
      limb->rb->setFlags(flags);
    }
  }

  void Follow(float dt) {
    // Easing in: the gap left by the simulation shrinks linearly to zero over the blend time,
    // while the target's own motion is followed in full from the first step.
    blendLeft = std::max(0.0f, blendLeft - dt);
    btScalar keep = blendTime > 0 ? blendLeft / blendTime : btScalar(0);
    for (std::size_t i = 0; i < kBoneCount; ++i) {
      Body& b = *limbs[i];
      const btTransform& t = limbTarget[i];
      btScalar jump = (t.getOrigin() - b.rb->getWorldTransform().getOrigin()).length();
      if (jump > teleportDistance) {
        world->Teleport(b, t);
        blendOffset[i].setIdentity();
      } else if (keep > 0) {
        btQuaternion spin = btQuaternion::getIdentity().slerp(blendOffset[i].getRotation(), keep);
        btTransform eased(spin * t.getRotation(),
                          t.getOrigin() + blendOffset[i].getOrigin() * keep);
        b.motionState->setWorldTransform(eased);
      } else {
        b.motionState->setWorldTransform(t);
      }
    }
  }

  void Drive(float dt) {
    const RagdollDrive& d = drive;
    btScalar inv = btScalar(1) / dt;
    btRigidBody& pelvis = *limbs[0]->rb;
    btVector3 rootTargetVel = (limbTarget[0].getOrigin() - previousTarget[0].getOrigin()) * inv;
    btVector3 rootAcc =
        (limbTarget[0].getOrigin() - pelvis.getCenterOfMassPosition()) * d.rootStiffness +
        (rootTargetVel - pelvis.getLinearVelocity()) * d.rootDamping;
    rootAcc = ClampLength(rootAcc, d.maxRootAcceleration);
    btVector3 lift = -world->world->getGravity() * d.gravityCompensation;
    if (!rotationsOfPrevious) {
      for (std::size_t i = 0; i < kBoneCount; ++i) {
        targetRotation[i] = previousTarget[i].getRotation();
      }
    }
    for (std::size_t i = 0; i < kBoneCount; ++i) {
      btRigidBody& rb = *limbs[i]->rb;
      rb.applyCentralForce((rootAcc + lift) * layout.limbs[i].mass);

      const btQuaternion qt = limbTarget[i].getRotation();
      btVector3 targetSpin = RotationVector(qt * targetRotation[i].inverse()) * inv;
      targetRotation[i] = qt;
      btVector3 error = RotationVector(qt * rb.getOrientation().inverse());
      btVector3 alpha =
          error * d.rotationStiffness + (targetSpin - rb.getAngularVelocity()) * d.rotationDamping;
      alpha = ClampLength(alpha, d.maxAngularAcceleration);
      // Torque = world inertia * alpha, through the body's principal axes.
      const btMatrix3x3& basis = rb.getWorldTransform().getBasis();
      btVector3 local = alpha * basis;  // basis^T * alpha
      const btVector3& invI = rb.getInvInertiaDiagLocal();
      btVector3 inertia(invI.x() > 0 ? 1 / invI.x() : 0, invI.y() > 0 ? 1 / invI.y() : 0,
                        invI.z() > 0 ? 1 / invI.z() : 0);
      rb.applyTorque(basis * (local * inertia));
    }
    rotationsOfTarget = true;
  }
};

Ragdoll::Ragdoll(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Ragdoll::~Ragdoll() = default;

RagdollId Ragdoll::Id() const { return impl_->id; }

void Ragdoll::SetTargetPose(const BonePose& pose) {
  // Checked whole first, so that a bad pose leaves the targets as they were; then placed
  // straight into them.
  std::array<float, kBoneCount> norms;
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const Humanoid::BoneTransform& b = pose[i];
    const float n = std::sqrt(Quaternion::Dot(b.rotation, b.rotation));
    if (!std::isfinite(b.position.x) || !std::isfinite(b.position.y) ||
        !std::isfinite(b.position.z) || !std::isfinite(n) || n < 1e-6f) {
      throw std::invalid_argument(std::string("ragdoll: target of bone ") +
                                  Humanoid::Bones()[i].name + " is not a finite placement");
    }
    norms[i] = n;
  }
  // LimbFromBone of the unit rotation, in lanes (the same bits).
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const Humanoid::BoneTransform& b = pose[i];
    const RagdollLimbLayout& limb = impl_->layout.limbs[i];
    const Lanes::Q unit = Lanes::Divide(Lanes::Load(b.rotation), norms[i]);
    SetTransformInLanes(
        impl_->limbTarget[i],
        Lanes::Add(Lanes::Load(b.position), Lanes::Rotate(unit, Lanes::Load(limb.centerOffset))),
        Lanes::Mul(unit, Lanes::Load(limb.align)));
  }
  impl_->target = pose;
  impl_->rotationsOfTarget = false;
}

const BonePose& Ragdoll::TargetPose() const { return impl_->target; }

RagdollState Ragdoll::State() const { return impl_->state; }
void Ragdoll::SetState(RagdollState state) {
  if (impl_->state == state) return;
  impl_->state = state;
  impl_->Apply();
}

RagdollMode Ragdoll::Mode() const { return impl_->mode; }
void Ragdoll::SetMode(RagdollMode mode) {
  if (impl_->mode == mode) return;
  impl_->mode = mode;
  impl_->Apply();
}

RagdollDrive& Ragdoll::Drive() { return impl_->drive; }
const RagdollDrive& Ragdoll::Drive() const { return impl_->drive; }

const RagdollRest& Ragdoll::Rest() const { return impl_->rest; }
void Ragdoll::SetRest(const RagdollRest& rest) {
  CheckRest(rest);
  impl_->rest = rest;
  impl_->ApplyRest();
}

bool Ragdoll::Asleep() const {
  for (const Body* limb : impl_->limbs) {
    if (limb->rb->getActivationState() != ISLAND_SLEEPING) return false;
  }
  return true;
}

BonePose Ragdoll::GetBoneTransforms() const {
  BonePose out{};
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const btTransform& t = impl_->limbs[i]->rb->getWorldTransform();
    out[i] = BoneFromLimb(impl_->layout.limbs[i], {FromBt(t.getOrigin()), FromBt(t.getRotation())});
  }
  return out;
}

void Ragdoll::RecordLimbPoses(LimbPoseRecord& out) const {
  static_assert(sizeof(btScalar) == sizeof(float));
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const btTransform& t = impl_->limbs[i]->rb->getWorldTransform();
    LimbPoseRecord::Body& b = out.bodies[i];
    for (int k = 0; k < 3; ++k) b.origin[k] = t.getOrigin()[k];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) b.basis[r * 3 + c] = t.getBasis()[r][c];
  }
}

Humanoid::BoneTransform LimbPoseRecord::Bone(std::size_t bone) const {
  const Body& b = bodies.at(bone);
  const btMatrix3x3 basis(b.basis[0], b.basis[1], b.basis[2], b.basis[3], b.basis[4], b.basis[5],
                          b.basis[6], b.basis[7], b.basis[8]);
  btQuaternion q;
  basis.getRotation(q);
  const Vector3 origin{b.origin[0], b.origin[1], b.origin[2]};
  return BoneFromLimb(limbs[bone], {origin, FromBt(q)});
}

BodyId Ragdoll::BodyOf(Bone bone) const {
  auto i = static_cast<std::size_t>(bone);
  if (i >= kBoneCount) throw std::out_of_range("ragdoll: no such bone");
  return impl_->bodies[i];
}

const std::array<BodyId, kBoneCount>& Ragdoll::Bodies() const { return impl_->bodies; }

bool Ragdoll::Owns(BodyId body) const {
  for (BodyId b : impl_->bodies) {
    if (b == body) return true;
  }
  return false;
}

const RagdollLayout& Ragdoll::Layout() const { return impl_->layout; }

void Ragdoll::PreStep(float dt) {
  if (impl_->state == RagdollState::Dead) return;
  if (impl_->mode == RagdollMode::Kinematic) {
    impl_->Follow(dt);
  } else {
    impl_->Drive(dt);
  }
}

void Ragdoll::PostStep(float dt) {
  impl_->previousTarget = impl_->limbTarget;
  impl_->rotationsOfPrevious = impl_->rotationsOfTarget;
  impl_->rotationsOfTarget = false;
  impl_->Settle(dt);
}

// --- world side ---

RagdollId PhysicsWorld::CreateRagdoll(const RagdollDesc& desc) {
  if (desc.layer < 0 || desc.layer >= kLayerCount) {
    throw std::out_of_range("physics: ragdoll layer " + std::to_string(desc.layer) +
                            " is outside 0-31");
  }
  if (!(desc.teleportDistance > 0) || !std::isfinite(desc.friction) || desc.friction < 0 ||
      !(desc.kinematicBlendTime >= 0) || !std::isfinite(desc.kinematicBlendTime)) {
    throw std::invalid_argument(
        "physics: ragdoll needs a positive teleport distance, friction >= 0 and blend time >= 0");
  }
  CheckRest(desc.rest);
  auto impl = std::make_unique<Ragdoll::Impl>();
  impl->world = impl_.get();
  impl->id = RagdollId{static_cast<std::uint32_t>(impl_->ragdolls.size() + 1)};
  impl->layout = ComputeRagdollLayout(desc.pose, desc.totalMass);
  impl->state = desc.state;
  impl->mode = desc.mode;
  impl->drive = desc.drive;
  impl->budget = desc.solverBudget;
  impl->rest = desc.rest;
  impl->teleportDistance = desc.teleportDistance;
  impl->blendTime = desc.kinematicBlendTime;
  impl->target = desc.pose;

  std::uint32_t group = desc.selfCollision ? 0 : impl_->nextGroup++;
  BodyKind kind = impl->Simulated() ? BodyKind::Dynamic : BodyKind::Kinematic;
  for (std::size_t i = 0; i < kBoneCount; ++i) {
    const RagdollLimbLayout& limb = impl->layout.limbs[i];
    BodyTransform t = LimbFromBone(limb, desc.pose[i]);
    BodyDesc bd;
    bd.kind = kind;
    bd.mass = limb.mass;
    bd.position = t.position;
    bd.rotation = t.rotation;
    bd.layer = desc.layer;
    bd.shapes = {ShapeDesc::Capsule(limb.radius, limb.length + 2 * limb.radius)};
    bd.friction = desc.friction;
    bd.linearDamping = 0.05f;
    bd.angularDamping = 0.85f;
    bd.collisionGroup = group;
    bd.userData = desc.userData[i];
    impl->bodies[i] = impl_->Create(bd, impl->id);
    // None: a living limb's turning is the drive's or the animation's, and a dead ragdoll's
    // joints and damping settle it; on limbs lying across each other it kept them turning.
    impl_->Get(impl->bodies[i]).turningFriction = false;
    impl_->ApplyTurningFriction(impl_->Get(impl->bodies[i]));
    impl->limbs[i] = &impl_->Get(impl->bodies[i]);
    impl->limbTarget[i] = ToBt(t.position, t.rotation);
  }
  impl->previousTarget = impl->limbTarget;
  if (desc.selfCollision) {
    for (auto [a, b] : impl->layout.ignoredPairs) {
      impl_->SetIgnore(*impl->limbs[static_cast<std::size_t>(a)],
                       *impl->limbs[static_cast<std::size_t>(b)], true);
    }
  }
  for (const RagdollJointLayout& j : impl->layout.joints) {
    btRigidBody& parent = *impl->limbs[static_cast<std::size_t>(j.parent)]->rb;
    btRigidBody& child = *impl->limbs[static_cast<std::size_t>(j.child)]->rb;
    btTransform fa = ToBt(j.frameInParent.position, j.frameInParent.rotation);
    btTransform fb = ToBt(j.frameInChild.position, j.frameInChild.rotation);
    if (j.type == JointType::Hinge) {
      auto hinge = std::make_unique<btHingeConstraint>(parent, child, fa, fb, false);
      hinge->setLimit(j.hingeLow, j.hingeHigh);
      impl->joints.push_back(std::move(hinge));
    } else {
      auto cone = std::make_unique<btConeTwistConstraint>(parent, child, fa, fb);
      cone->setLimit(j.swingSpan1, j.swingSpan2, j.twistSpan);
      impl->joints.push_back(std::move(cone));
    }
  }
  impl->Apply();
  impl_->ragdolls.push_back(std::make_unique<Ragdoll>(std::move(impl)));
  return impl_->ragdolls.back()->Id();
}

void PhysicsWorld::DestroyRagdoll(RagdollId id) {
  GetRagdoll(id);
  impl_->ragdolls[id.value - 1].reset();
}

Ragdoll& PhysicsWorld::GetRagdoll(RagdollId id) {
  return const_cast<Ragdoll&>(static_cast<const PhysicsWorld*>(this)->GetRagdoll(id));
}

const Ragdoll& PhysicsWorld::GetRagdoll(RagdollId id) const {
  if (id.value == 0 || id.value > impl_->ragdolls.size() || !impl_->ragdolls[id.value - 1]) {
    throw std::invalid_argument("physics: unknown ragdoll id " + std::to_string(id.value));
  }
  return *impl_->ragdolls[id.value - 1];
}

}  // namespace Runtime::Physics
