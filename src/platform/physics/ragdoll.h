#pragma once
// Active ragdoll puppet over the shared 11-bone humanoid: one capsule body per bone, jointed by
// cone-twist joints (spine, neck, shoulders, hips) and hinges (elbows, knees).
//
// State and mode:
//   Alive + Kinematic  bodies are kinematic and follow the target pose exactly (pushing dynamic
//                      bodies they meet; against static/kinematic bodies nothing is reported).
//   Alive + Active     bodies are dynamic and driven towards the target pose (see RagdollDrive);
//                      they push and are pushed, and contacts are reported.
//   Dead               bodies are dynamic and undriven: the ragdoll falls limp, whatever the mode.
//                      The mode is kept and applies again when the ragdoll is alive.
// Switching keeps every body's velocity (a kinematic body's is the one of its last motion), so
// a switch does not jolt; on returning to Kinematic the bodies ease from where the simulation
// left them onto the target over `kinematicBlendTime`. A kinematic target farther than
// `teleportDistance` from its body is taken as a teleport (revival from a fallen pose): the body
// jumps there without velocity.
//
// Created and owned by a PhysicsWorld (PhysicsWorld::CreateRagdoll); the world applies the drive
// at the start of every Step.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/animation/skeleton.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/ragdoll_layout.h"

namespace Runtime::Physics {

enum class RagdollState { Alive, Dead };
enum class RagdollMode { Kinematic, Active };

// Drive of an alive, active ragdoll. Gains are per unit mass / inertia, so they do not depend on
// the ragdoll's weight. Every step:
//  - each limb gets a torque I * (rotationStiffness * error angle + rotationDamping * (target
//    angular velocity - angular velocity)) towards its target world orientation;
//  - every limb gets the same acceleration rootStiffness * (pelvis target - pelvis) +
//    rootDamping * (pelvis target velocity - pelvis velocity), which carries the whole body
//    along with its animated root without stretching the joints;
//  - every limb is lifted by gravityCompensation times its own weight.
// Accelerations are clamped, so a puppet walking into a wall pushes hard but not infinitely.
// Target velocities come from the change of the target pose between steps.
struct RagdollDrive {
  float rootStiffness = 400.0f;  // 1/s^2
  float rootDamping = 40.0f;     // 1/s
  float maxRootAcceleration = 60.0f;
  float rotationStiffness = 600.0f;  // 1/s^2
  float rotationDamping = 50.0f;     // 1/s
  float maxAngularAcceleration = 800.0f;
  float gravityCompensation = 1.0f;  // 0 - 1
};

// What the solver spends on an alive, active (driven) ragdoll. The drive pulls every limb to its
// target each step, so its joints hold with fewer solver iterations than Bullet's default (10),
// and the implicit gyroscopic term (which keeps fast free spins stable) buys nothing on limbs
// whose spin the drive sets; most of a driven ragdoll's step is the solver. Dead and kinematic
// ragdolls always use the world's full settings.
struct RagdollSolverBudget {
  int jointIterations = 4;  // solver iterations of the joints; <= 0: the world's
  bool gyroscopicTerm = false;
};

// When a dead ragdoll counts as at rest, so that it falls asleep: it is no longer simulated, and
// costs nothing, until something that moves meets it (a thrown body, the ragdoll it lies on
// being hit), when it wakes and falls on as before.
//
// Bullet's own test (every body slower than 0.8 m/s and 1 rad/s for 2 s in a row) never holds
// for a limp ragdoll. A limb that a load (its own weight, another ragdoll lying on it) presses
// against a joint limit chatters: the limit lets go as soon as its correction has brought the
// limb back inside, and for that one step nothing holds the load, which spins the limb past the
// limit again at 1.5-2.5 rad/s; about one step in ten, for as long as the load lasts. Each kick
// starts Bullet's 2 s over, and lets what lies on the limb slip a little further. And limbs
// lying on the floor or across each other, held by friction one way only (see
// BodyDesc::twoWayFriction), walked sideways: half a metre in five seconds, in a pile of two.
// So, while dead:
//  - the joint limits get a little give (constraint force mixing `limitCfm`), so that a lasting
//    load rests on a limit steadily, a few degrees past it, instead of chattering;
//  - the limbs get two-way friction;
//  - the ragdoll is judged by where its limbs are, not by their speed: once no limb's centre has
//    left a ball of `distance` for `time` seconds, it is ready to sleep, and falls asleep with
//    whatever it touches as soon as that rests too.
struct RagdollRest {
  float distance = 0.02f;  // metres; <= 0: Bullet's own test only
  float time = 0.5f;       // seconds
  bool twoWayFriction = true;
  float limitCfm = 0.05f;  // >= 0; 0: hard limits, as while alive
};

struct RagdollDesc {
  BonePose pose{};  // spawn pose in world space (Humanoid::Evaluate); also the first target
  float totalMass = 70.0f;
  int layer = 0;
  std::array<std::uint64_t, Humanoid::kBoneCount> userData{};  // per bone, indexed by Bone
  // false: the ragdoll's limbs never collide with each other. true: only jointed neighbours
  // and limbs overlapping in the rest pose are exempt.
  bool selfCollision = false;
  RagdollState state = RagdollState::Alive;
  RagdollMode mode = RagdollMode::Kinematic;
  RagdollDrive drive{};
  RagdollSolverBudget solverBudget{};
  RagdollRest rest{};
  float friction = 0.8f;
  float teleportDistance = 0.5f;    // metres
  float kinematicBlendTime = 0.2f;  // seconds
};

// The limb bodies' world transforms as the solver holds them, copied without conversion, so
// that bone placements can be worked out from them later, one bone at a time, with the very
// arithmetic of GetBoneTransforms (a write-back that waits until a limb is looked at).
struct LimbPoseRecord {
  struct Body {
    float origin[3];
    float basis[9];  // the rotation matrix, by rows
  };
  std::array<Body, Humanoid::kBoneCount> bodies{};
  std::array<RagdollLimbLayout, Humanoid::kBoneCount> limbs{};  // the ragdoll's Layout().limbs
  // The bone's placement, as GetBoneTransforms would have given it when this was recorded.
  Humanoid::BoneTransform Bone(std::size_t bone) const;
};

class Ragdoll {
 public:
  struct Impl;  // internal; ragdolls are made by PhysicsWorld::CreateRagdoll
  explicit Ragdoll(std::unique_ptr<Impl> impl);
  ~Ragdoll();
  Ragdoll(const Ragdoll&) = delete;
  Ragdoll& operator=(const Ragdoll&) = delete;

  RagdollId Id() const;

  // The animated pose in world space, set every step before PhysicsWorld::Step.
  void SetTargetPose(const BonePose& pose);
  const BonePose& TargetPose() const;

  RagdollState State() const;
  void SetState(RagdollState state);
  RagdollMode Mode() const;
  void SetMode(RagdollMode mode);

  RagdollDrive& Drive();
  const RagdollDrive& Drive() const;
  const RagdollRest& Rest() const;
  // Applies from the next step.
  void SetRest(const RagdollRest& rest);
  // Every limb asleep (dead and at rest, see RagdollRest).
  bool Asleep() const;

  // Current placement of every bone, from its body (same convention as Humanoid::Evaluate).
  BonePose GetBoneTransforms() const;
  // The bodies of `out` (its limbs are the caller's to fill, once, from Layout()).
  void RecordLimbPoses(LimbPoseRecord& out) const;
  BodyId BodyOf(Humanoid::Bone bone) const;
  const std::array<BodyId, Humanoid::kBoneCount>& Bodies() const;
  bool Owns(BodyId body) const;
  const RagdollLayout& Layout() const;

  // Internal: called by PhysicsWorld around each Bullet step.
  void PreStep(float dt);
  void PostStep(float dt);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace Runtime::Physics
