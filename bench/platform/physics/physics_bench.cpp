// One physics step with N active ragdolls walking in place on a floor, through PhysicsWorld,
// against a bare Bullet world stepping the same bodies and joints (built from the same layout)
// with the same drive written directly against Bullet (which uses Bullet's default solver
// settings, as PhysicsWorld did before driven ragdolls got their solver budget); and the same
// PhysicsWorld scene with the budget against the full solver settings.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_report.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/ragdoll.h"

namespace {

using namespace Runtime;
using namespace Runtime::Physics;
using Humanoid::kBoneCount;

constexpr float kDt = 0.02f;
constexpr int kCycle = 50;  // one stride a second: the animation repeats every 50 steps

Humanoid::Pose WalkPose(float phase) {
  using Humanoid::Bone;
  Humanoid::Pose p;
  auto at = [&](Bone b) -> Quaternion& { return p.local[static_cast<std::size_t>(b)]; };
  float s = std::sin(phase);
  at(Bone::UpperLegL) = Quaternion::AngleAxis(-25.0f * s, Vector3::Right());
  at(Bone::UpperLegR) = Quaternion::AngleAxis(25.0f * s, Vector3::Right());
  at(Bone::LowerLegL) = Quaternion::AngleAxis(30.0f * std::max(0.0f, s), Vector3::Right());
  at(Bone::LowerLegR) = Quaternion::AngleAxis(30.0f * std::max(0.0f, -s), Vector3::Right());
  at(Bone::UpperArmL) = Quaternion::AngleAxis(20.0f * s, Vector3::Right());
  at(Bone::UpperArmR) = Quaternion::AngleAxis(-20.0f * s, Vector3::Right());
  at(Bone::LowerArmL) = Quaternion::AngleAxis(-20.0f, Vector3::Right());
  at(Bone::LowerArmR) = Quaternion::AngleAxis(-20.0f, Vector3::Right());
  p.rootOffset = {0, 0.02f * std::fabs(std::cos(phase)), 0};
  return p;
}

// poses[step % kCycle][ragdoll]
std::vector<std::vector<BonePose>> Animation(int count) {
  std::vector<std::vector<BonePose>> out(kCycle);
  for (int s = 0; s < kCycle; ++s) {
    // Step 25 is half a cycle. Step 49 stops one step short of the full turn, so wrapping back to
    // step 0 repeats no pose.
    Humanoid::Pose pose = WalkPose(static_cast<float>(s) / kCycle * 2.0f * kPi);
    for (int r = 0; r < count; ++r) {
      // Ragdolls stand in rows of four, 2.5 m apart: r = 5 goes to x = 2.5, z = 2.5. The root does
      // not depend on s, which is what keeps them walking in place.
      Vector3 root{2.5f * static_cast<float>(r % 4), 0, 2.5f * static_cast<float>(r / 4)};
      out[static_cast<std::size_t>(s)].push_back(
          Humanoid::Evaluate(pose, root, Quaternion::Identity()));
    }
  }
  return out;
}

// --- through the service ---

struct Ours {
  PhysicsWorld world;
  std::vector<RagdollId> ragdolls;
  // Held by reference, so the animation must outlive this object; BM_ActiveRagdolls declares it
  // before the worlds that use it.
  const std::vector<std::vector<BonePose>>& anim;
  int step = 0;

  Ours(const std::vector<std::vector<BonePose>>& a, RagdollSolverBudget budget) : anim(a) {
    BodyDesc floor;
    floor.kind = BodyKind::Static;
    floor.position = {0, -0.5f, 0};
    floor.shapes = {ShapeDesc::Box({50, 0.5f, 50})};
    floor.reportContacts = false;
    floor.friction = 0.8f;
    world.CreateBody(floor);
    // The ragdolls start in the pose of step 0, one for each entry, so index i means the same
    // ragdoll here and in every frame of the animation.
    for (const BonePose& p : anim[0]) {
      RagdollDesc d;
      d.pose = p;
      d.mode = RagdollMode::Active;
      d.solverBudget = budget;
      ragdolls.push_back(world.CreateRagdoll(d));
    }
  }
  void Step() {
    // The increment comes first because the ragdolls were created in pose 0: the first step aims
    // at pose 1, and step 50 wraps to pose 0. Bare::Step counts the same way, which keeps the
    // worlds on the same pose.
    const auto& frame = anim[static_cast<std::size_t>(++step % kCycle)];
    for (std::size_t i = 0; i < ragdolls.size(); ++i) {
      world.GetRagdoll(ragdolls[i]).SetTargetPose(frame[i]);
    }
    world.Step(kDt);
  }
  // Height of the top of the head, used to tell a standing ragdoll from a fallen one. Index 2 has
  // to match Bone::Head; Bare::Head relies on the same index.
  float Head(std::size_t i) const {
    return Humanoid::TailOf(Humanoid::Bone::Head,
                            world.GetRagdoll(ragdolls[i]).GetBoneTransforms()[2])
        .y;
  }
};

// --- bare Bullet ---

btVector3 Bt(Vector3 v) { return {v.x, v.y, v.z}; }
btQuaternion Bt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }

// Limbs of one ragdoll share a user index and never meet.
struct SelfFilter : btOverlapFilterCallback {
  // Once installed, this callback replaces Bullet's own group and mask test, so pairs of static
  // objects must be turned away here too. Limbs of ragdoll 1 skip each other but meet those of
  // ragdoll 2, and the floor, which is given no ragdoll's index, meets them all.
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    auto* a = static_cast<btCollisionObject*>(p0->m_clientObject);
    auto* b = static_cast<btCollisionObject*>(p1->m_clientObject);
    if (a->isStaticOrKinematicObject() && b->isStaticOrKinematicObject()) return false;
    return a->getUserIndex() == 0 || a->getUserIndex() != b->getUserIndex();
  }
};

// Turns a unit quaternion into its axis times its angle in radians. A quarter turn about x is
// (0.707, 0, 0, 0.707): s = 0.707, the half angle is 0.785, and the result is (1.571, 0, 0).
btVector3 RotationVector(btQuaternion q) {
  // q and -q are the same rotation; the one with positive w gives the shorter way round, so a
  // drive never turns a limb by more than half a turn.
  if (q.w() < 0) q = -q;
  btVector3 v(q.x(), q.y(), q.z());
  btScalar s = v.length();
  // For tiny angles the sine equals the angle, so twice the vector part is the answer and the
  // division by s is avoided.
  if (s < btScalar(1e-9)) return v * btScalar(2);
  return v * (btScalar(2) * btAtan2(s, q.w()) / s);
}

// Shortens v to max and keeps its direction: (3, 4, 0) with max 2 is scaled by 2/5 to (1.2, 1.6,
// 0). The root is taken only when v is too long, so a zero vector is never divided by.
btVector3 ClampLength(const btVector3& v, btScalar max) {
  btScalar l2 = v.length2();
  return l2 > max * max ? v * (max / btSqrt(l2)) : v;
}

// Bullet keeps plain pointers to shapes and bodies, so this struct owns them. Members are
// destroyed in reverse order: joints go before the bodies they link, and bodies before their
// shapes.
struct BareRagdoll {
  RagdollLayout layout;
  std::vector<std::unique_ptr<btCapsuleShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btTypedConstraint>> joints;
  std::array<btTransform, kBoneCount> target, previous;
};

// The world is built from the addresses of the four members above it, so they must stay declared
// before it.
struct Bare {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  SelfFilter filter;
  btBoxShape floorShape{btVector3(50, 0.5f, 50)};
  std::unique_ptr<btRigidBody> floor;
  std::vector<std::unique_ptr<BareRagdoll>> ragdolls;
  const std::vector<std::vector<BonePose>>& anim;
  RagdollDrive drive;
  int step = 0;

  explicit Bare(const std::vector<std::vector<BonePose>>& a) : anim(a) {
    // Installed before the first body is added, so that no overlapping pair is formed without it.
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(btVector3(0, -9.81f, 0));
    // Mass 0 makes the body static. The box takes half extents, so a centre at -0.5 puts the
    // floor's top at y = 0.
    btRigidBody::btRigidBodyConstructionInfo fi(0, nullptr, &floorShape);
    fi.m_startWorldTransform.setOrigin(btVector3(0, -0.5f, 0));
    fi.m_friction = 0.8f;
    floor = std::make_unique<btRigidBody>(fi);
    world.addRigidBody(floor.get());
    int index = 0;
    for (const BonePose& pose : anim[0]) {
      auto r = std::make_unique<BareRagdoll>();
      r->layout = ComputeRagdollLayout(pose, 70.0f);
      ++index;
      for (std::size_t i = 0; i < kBoneCount; ++i) {
        const RagdollLimbLayout& l = r->layout.limbs[i];
        // Bullet's capsule height is the distance between the centres of its end caps, without the
        // caps themselves.
        r->shapes.push_back(std::make_unique<btCapsuleShape>(l.radius, l.length));
        btVector3 inertia;
        r->shapes.back()->calculateLocalInertia(l.mass, inertia);
        BodyTransform t = LimbFromBone(l, pose[i]);
        btRigidBody::btRigidBodyConstructionInfo info(l.mass, nullptr, r->shapes.back().get(),
                                                      inertia);
        info.m_startWorldTransform = btTransform(Bt(t.rotation), Bt(t.position));
        // Friction and damping are literals here, so a change to the values PhysicsWorld uses does
        // not reach this world and would leave the two scenes unlike.
        info.m_friction = 0.8f;
        info.m_linearDamping = 0.05f;
        info.m_angularDamping = 0.85f;
        auto body = std::make_unique<btRigidBody>(info);
        body->setUserIndex(index);
        // A sleeping body is skipped by the solver, which would make this baseline cheaper than a
        // walking scene.
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        r->target[i] = info.m_startWorldTransform;
        r->bodies.push_back(std::move(body));
      }
      // Gives the first DriveOne a previous pose to take velocities from: the motion from pose 0
      // to pose 1.
      r->previous = r->target;
      for (const RagdollJointLayout& j : r->layout.joints) {
        btRigidBody& pa = *r->bodies[static_cast<std::size_t>(j.parent)];
        btRigidBody& ch = *r->bodies[static_cast<std::size_t>(j.child)];
        btTransform fa(Bt(j.frameInParent.rotation), Bt(j.frameInParent.position));
        btTransform fb(Bt(j.frameInChild.rotation), Bt(j.frameInChild.position));
        if (j.type == JointType::Hinge) {
          auto h = std::make_unique<btHingeConstraint>(pa, ch, fa, fb, false);
          h->setLimit(j.hingeLow, j.hingeHigh);
          r->joints.push_back(std::move(h));
        } else {
          auto c = std::make_unique<btConeTwistConstraint>(pa, ch, fa, fb);
          c->setLimit(j.swingSpan1, j.swingSpan2, j.twistSpan);
          r->joints.push_back(std::move(c));
        }
        // False leaves collisions between linked bodies enabled at the joint; SelfFilter already
        // keeps limbs of one ragdoll apart.
        world.addConstraint(r->joints.back().get(), false);
      }
      ragdolls.push_back(std::move(r));
    }
  }

  // The world holds plain pointers, so everything is taken out of it before the members are
  // destroyed, joints ahead of the bodies they refer to.
  ~Bare() {
    for (auto& r : ragdolls) {
      for (auto& j : r->joints) world.removeConstraint(j.get());
      for (auto& b : r->bodies) world.removeRigidBody(b.get());
    }
    world.removeRigidBody(floor.get());
  }

  // Pushes the ragdoll towards its target pose with a spring and damper on the pelvis position and
  // one on each limb's rotation. It reads target and previous, so both must be set for this step
  // first.
  void DriveOne(BareRagdoll& r) {
    const RagdollDrive& d = drive;
    btScalar inv = 1 / kDt;
    btRigidBody& pelvis = *r.bodies[0];
    // The target's own velocity, so that damping acts on the difference from the animation and not
    // on all motion: a target that moved 0.004 m in one step gives 0.2 m/s.
    btVector3 rootVel = (r.target[0].getOrigin() - r.previous[0].getOrigin()) * inv;
    btVector3 rootAcc =
        (r.target[0].getOrigin() - pelvis.getCenterOfMassPosition()) * d.rootStiffness +
        (rootVel - pelvis.getLinearVelocity()) * d.rootDamping;
    rootAcc = ClampLength(rootAcc, d.maxRootAcceleration);
    btVector3 lift = -world.getGravity() * d.gravityCompensation;
    for (std::size_t i = 0; i < kBoneCount; ++i) {
      btRigidBody& rb = *r.bodies[i];
      // Every limb gets the pelvis's acceleration times its own mass, so the body is moved as a
      // whole and the joints are not strained by it.
      rb.applyCentralForce((rootAcc + lift) * r.layout.limbs[i].mass);
      btQuaternion q = rb.getOrientation();
      btQuaternion qt = r.target[i].getRotation();
      // The rotation in world space that takes the limb from where it is to its target.
      btVector3 error = RotationVector(qt * q.inverse());
      btVector3 spin = RotationVector(qt * r.previous[i].getRotation().inverse()) * inv;
      btVector3 alpha =
          error * d.rotationStiffness + (spin - rb.getAngularVelocity()) * d.rotationDamping;
      alpha = ClampLength(alpha, d.maxAngularAcceleration);
      const btMatrix3x3& basis = rb.getWorldTransform().getBasis();
      // Vector times matrix multiplies by the transpose, which turns the world-space acceleration
      // into the limb's own axes, where the inertia is diagonal.
      btVector3 local = alpha * basis;
      const btVector3& invI = rb.getInvInertiaDiagLocal();
      // Bullet stores the inverse inertia; 0 there means the axis cannot turn, so it gets no
      // torque instead of a division by zero.
      btVector3 inertia(invI.x() > 0 ? 1 / invI.x() : 0, invI.y() > 0 ? 1 / invI.y() : 0,
                        invI.z() > 0 ? 1 / invI.z() : 0);
      rb.applyTorque(basis * (local * inertia));
    }
  }

  void Step() {
    const auto& frame = anim[static_cast<std::size_t>(++step % kCycle)];
    for (std::size_t k = 0; k < ragdolls.size(); ++k) {
      BareRagdoll& r = *ragdolls[k];
      for (std::size_t i = 0; i < kBoneCount; ++i) {
        BodyTransform t = LimbFromBone(r.layout.limbs[i], frame[k][i]);
        r.target[i] = btTransform(Bt(t.rotation), Bt(t.position));
      }
      DriveOne(r);
    }
    // One substep of exactly kDt. With Bullet's default substep of 1/60 s the number of solver
    // passes per call would not be fixed.
    world.stepSimulation(kDt, 1, kDt);
    // Must follow DriveOne, which needs the old pose, and come before the next call overwrites
    // target.
    for (auto& r : ragdolls) r->previous = r->target;
  }
  float Head(std::size_t i) const {
    const BareRagdoll& r = *ragdolls[i];
    const btTransform& t = r.bodies[2]->getWorldTransform();
    // Undoes the LimbFromBone conversion used when the bodies were placed, so the height is
    // measured at the same point as in Ours::Head.
    Humanoid::BoneTransform b = BoneFromLimb(
        r.layout.limbs[2],
        {{t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z()},
         {t.getRotation().x(), t.getRotation().y(), t.getRotation().z(), t.getRotation().w()}});
    return Humanoid::TailOf(Humanoid::Bone::Head, b).y;
  }
};

// Needs at least one sample; of the 41 per world it returns the one at index 20.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Works on any world with a Step method and returns the mean microseconds per step.
template <typename W>
double TimeSteps(W& w, int steps) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < steps; ++i) w.Step();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / steps;
}

void BM_ActiveRagdolls(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  auto anim = Animation(count);
  // All three worlds share one animation and are stepped equally often, so they differ only in
  // solver settings and in the code around Bullet.
  auto ours = std::make_unique<Ours>(anim, RagdollSolverBudget{});
  // The settings before the budget: the world's iterations and the gyroscopic term on limbs.
  auto full = std::make_unique<Ours>(anim, RagdollSolverBudget{0, true});
  auto bare = std::make_unique<Bare>(anim);
  // Two full strides, 2 s of simulated time, let the ragdolls settle before timing starts.
  for (int i = 0; i < 100; ++i) {
    ours->Step();
    full->Step();
    bare->Step();
  }
  std::vector<double> oursUs, fullUs, bareUs;
  for (auto _ : state) {
    for (int round = 0; round < 41; ++round) {
      // A different order each round, so that no world always runs first or last.
      switch (round % 3) {
        case 0:
          oursUs.push_back(TimeSteps(*ours, 25));
          fullUs.push_back(TimeSteps(*full, 25));
          bareUs.push_back(TimeSteps(*bare, 25));
          break;
        case 1:
          bareUs.push_back(TimeSteps(*bare, 25));
          oursUs.push_back(TimeSteps(*ours, 25));
          fullUs.push_back(TimeSteps(*full, 25));
          break;
        default:
          fullUs.push_back(TimeSteps(*full, 25));
          bareUs.push_back(TimeSteps(*bare, 25));
          oursUs.push_back(TimeSteps(*ours, 25));
          break;
      }
    }
  }
  // Everyone must still be standing, or the comparison would be between different scenes: the
  // head of a standing ragdoll is about 1.6 m up, of a fallen one below 0.5 m.
  float lowest = 10, lowestFull = 10, lowestBare = 10;
  // Checked after the timing, when each world has made 100 + 41 x 25 = 1,125 steps, or 22.5 s of
  // walking. One fallen ragdoll is enough to pull the lowest head down.
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
    lowest = std::min(lowest, ours->Head(i));
    lowestFull = std::min(lowestFull, full->Head(i));
    lowestBare = std::min(lowestBare, bare->Head(i));
  }
  double o = Median(oursUs), f = Median(fullUs), b = Median(bareUs);
  state.counters["ours_us"] = o;
  state.counters["full_settings_us"] = f;
  state.counters["bare_us"] = b;
  state.counters["lowest_head_m"] = lowest;
  const std::string n = std::to_string(count);
  // Cuts the text instead of rounding: 1.299 is shown as 1.29 m, so a height just under the 1.3
  // limit does not read as 1.30.
  auto head = [](float m) { return std::to_string(m).substr(0, 4) + " m"; };
  BenchReport::Fact(n + " ragdolls standing with the solver budget (lowest head " + head(lowest) +
                        ", at least 1.3 m)",
                    lowest >= 1.3f);
  BenchReport::Fact(
      n + " ragdolls standing with full solver settings (lowest head " + head(lowestFull) + ")",
      lowestFull >= 1.3f);
  BenchReport::Fact(n + " ragdolls standing in bare Bullet (lowest head " + head(lowestBare) + ")",
                    lowestBare >= 1.3f);
  BenchReport::Ratio("physics step, " + n + " active ragdolls, full solver settings vs bare Bullet",
                     f, "us", b, 1.3);
  // The 0.85 goal applies from 16 ragdolls up; the run with 4 passes -1 in its place.
  BenchReport::Ratio("physics step, " + n + " active ragdolls, solver budget vs full settings", o,
                     "us", f, count >= 16 ? 0.85 : -1);
}
// One iteration is enough because the function repeats its own rounds; more would add samples to
// the same vectors.
BENCHMARK(BM_ActiveRagdolls)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
