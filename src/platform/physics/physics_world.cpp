/*
 * Runs a Bullet rigid-body world behind ids, checking arguments and throwing before a bad value
 * reaches Bullet. An id is a one-based index into the body list; a Body owns its shapes, motion
 * state and rigid body, and the rigid body points back to it through its user pointer. Changing a
 * body's layer, kind or enabled colliders takes it out of the Bullet world and adds it again, so
 * that its cached pairs are dropped and filtered afresh. A step runs the ragdolls' pre-step, one
 * Bullet substep and the ragdolls' post-step, then compares the current manifolds with the
 * previous step's pairs to produce begin and end events. Ends caused by destroying a body wait in
 * a pending list until the next step publishes them.
 */
#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/physics/ragdoll.h"
#include "platform/physics/world_impl.h"

namespace Runtime::Physics {

namespace {

bool Finite(float f) { return std::isfinite(f); }
bool Finite(Vector3 v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// The message is made only on failure (the checks run on every step): a text, or a callable
// that returns one.
template <class M>
void Require(bool ok, M&& what) {
  if (ok) return;
  if constexpr (std::is_invocable_v<M>) {
    throw std::invalid_argument("physics: " + std::string(what()));
  } else {
    throw std::invalid_argument("physics: " + std::string(what));
  }
}

// A layer is later used both as an index into the layer matrix and as a shift count on a 32-bit
// row, so a value outside the range must not get past here.
void CheckLayer(int layer) {
  if (layer < 0 || layer >= kLayerCount) {
    throw std::out_of_range("physics: layer " + std::to_string(layer) + " is outside 0-31");
  }
}

// Returns the rotation scaled to unit length, so (0, 0, 0, 2) comes back as (0, 0, 0, 1). A zero
// or non-finite quaternion has no direction to scale and throws, with `what` naming it in the
// message.
Quaternion CheckedRotation(Quaternion q, const char* what) {
  float n = std::sqrt(Quaternion::Dot(q, q));
  Require(Finite(n) && n > 1e-6f,
          [&] { return std::string(what) + " rotation is not a usable quaternion"; });
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

void CheckVector(Vector3 v, const char* what) {
  Require(Finite(v), [&] { return std::string(what) + " is not finite"; });
}

// w needs no test: Create has normalised the stored rotation, so zero x, y and z leave w at 1 or
// -1, which are the same orientation.
bool IsIdentity(const ShapeDesc& s) {
  return s.localPosition.x == 0 && s.localPosition.y == 0 && s.localPosition.z == 0 &&
         s.localRotation.x == 0 && s.localRotation.y == 0 && s.localRotation.z == 0;
}

// Checks one shape and builds its Bullet counterpart without the local offset, which RebuildShape
// applies. `index` only serves the error text.
std::unique_ptr<btCollisionShape> MakeShape(const ShapeDesc& s, std::size_t index) {
  std::string where = "shape " + std::to_string(index);
  CheckVector(s.localPosition, (where + " offset").c_str());
  switch (s.type) {
    case ShapeType::Box:
      Require(Finite(s.halfExtents) && s.halfExtents.x > 0 && s.halfExtents.y > 0 &&
                  s.halfExtents.z > 0,
              where + ": box half extents must be positive");
      return std::make_unique<btBoxShape>(ToBt(s.halfExtents));
    case ShapeType::Sphere:
      Require(Finite(s.radius) && s.radius > 0, where + ": sphere radius must be positive");
      return std::make_unique<btSphereShape>(s.radius);
    // A height of 1.8 with radius 0.3 gives a cylinder of 1.2. A height shorter than the two caps,
    // say 0.4, clamps the cylinder to zero and leaves a sphere of that radius.
    case ShapeType::Capsule:
      Require(Finite(s.radius) && s.radius > 0, where + ": capsule radius must be positive");
      Require(Finite(s.height) && s.height >= 0, where + ": capsule height must be >= 0");
      // Bullet's height is the cylinder between the caps; ours is the whole length.
      return std::make_unique<btCapsuleShape>(s.radius, std::max(0.0f, s.height - 2.0f * s.radius));
  }
  // Reached only when the type holds a value outside the enumerators handled above.
  throw std::invalid_argument("physics: " + where + ": unknown shape type");
}

// The rolling and spinning friction suited to a body: a tenth of the thinnest radius when every
// enabled shape is round, none when a box is among them (its flat face stops it).
float SuitedTurningFriction(const std::vector<ShapeDesc>& shapes) {
  constexpr float kLeverPerRadius = 0.1f;
  // Zero stands for "no round shape seen yet", which is unambiguous because MakeShape rejects
  // radii that are not positive. A sphere of 0.5 and a capsule of 0.2 give 0.1 * 0.2 = 0.02; with
  // no enabled shape the result stays 0.
  float radius = 0;
  for (const ShapeDesc& s : shapes) {
    if (!s.enabled) continue;
    if (s.type == ShapeType::Box) return 0;
    radius = radius == 0 ? s.radius : std::min(radius, s.radius);
  }
  return kLeverPerRadius * radius;
}

}  // namespace

// Bullet asks this when two bounds begin to overlap, and a refusal means no pair is stored. The
// answer is not asked again for a stored pair, which is why layer and kind changes remove the body
// and add it back.
bool LayerFilter::needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const {
  const auto* oa = static_cast<const btCollisionObject*>(p0->m_clientObject);
  const auto* ob = static_cast<const btCollisionObject*>(p1->m_clientObject);
  const auto* a = static_cast<const Body*>(oa->getUserPointer());
  const auto* b = static_cast<const Body*>(ob->getUserPointer());
  if (a == nullptr || b == nullptr) return true;
  // Two bodies that cannot be pushed have nothing to resolve and nothing to report.
  if (a->kind != BodyKind::Dynamic && b->kind != BodyKind::Dynamic) return false;
  // Group 0 means no group, so two ungrouped bodies are not taken for members of the same one.
  if (a->group != 0 && a->group == b->group) return false;
  // Reading one row is enough because SetLayersCollide writes both directions. For layers 3 and 5
  // this tests bit 5 of row 3.
  return (((*matrix)[static_cast<std::size_t>(a->layer)] >> b->layer) & 1u) != 0;
}

// --- Solver ---

void PairFrictionSolver::convertContacts(btPersistentManifold** manifolds, int count,
                                         const btContactSolverInfo& info) {
  // Converts the manifolds one by one so that those touching a two-way body get a second friction
  // direction while the rest keep the world's mode. The pool ranges of the two-way rows are
  // remembered for solveGroupCacheFriendlyFinish; they are valid for this solve only, hence the
  // clear.
  twoWay_.clear();
  // With no two-way body in the world the base class does the whole job and no manifold has to be
  // inspected.
  if (twoWayBodies == 0) {
    btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
    return;
  }
  // The copy leaves the world's own settings alone. The three modes belong together: they add a
  // second friction row and keep the friction directions from following the slip velocity, so an
  // impulse carried over from the last step still acts along the same direction.
  btContactSolverInfo twoWay = info;
  twoWay.m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS |
                         SOLVER_ENABLE_FRICTION_DIRECTION_CACHING |
                         SOLVER_DISABLE_VELOCITY_DEPENDENT_FRICTION_DIRECTION;
  const bool worldHasIt = (info.m_solverMode & SOLVER_USE_2_FRICTION_DIRECTIONS) != 0;
  for (int i = 0; i < count; ++i) {
    btPersistentManifold* m = manifolds[i];
    const auto* a = static_cast<const Body*>(m->getBody0()->getUserPointer());
    const auto* b = static_cast<const Body*>(m->getBody1()->getUserPointer());
    // When the world already uses two directions Bullet saves the second impulse itself, so
    // nothing needs recording. Either body asking for it is enough; a body without a user pointer
    // does not count.
    if (worldHasIt || !((a && a->twoWayFriction) || (b && b->twoWayFriction))) {
      convertContact(m, info);
      continue;
    }
    // convertContact appends its rows to the pool, so the sizes before and after it bound this
    // manifold's rows. A manifold that adds no row is not recorded.
    const int first = m_tmpSolverContactConstraintPool.size();
    convertContact(m, twoWay);
    if (m_tmpSolverContactConstraintPool.size() > first)
      twoWay_.emplace_back(first, m_tmpSolverContactConstraintPool.size());
  }
}

btScalar PairFrictionSolver::solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int count,
                                                           const btContactSolverInfo& info) {
  // Bullet keeps the second direction's impulse (the next step's warm start) only when the
  // whole world uses two directions; the pools are gone after the base's finish.
  for (auto [first, end] : twoWay_) {
    for (int j = first; j < end; ++j) {
      const btSolverConstraint& c = m_tmpSolverContactConstraintPool[j];
      // A contact's two friction rows are adjacent, so the second direction sits one past
      // m_frictionIndex.
      auto* point = static_cast<btManifoldPoint*>(c.m_originalContactPoint);
      point->m_appliedImpulseLateral2 =
          m_tmpSolverContactFrictionConstraintPool[c.m_frictionIndex + 1].m_appliedImpulse;
    }
  }
  twoWay_.clear();
  return btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, count, info);
}

// --- Impl ---

PhysicsWorld::Impl::Impl() {
  // All bits set: to begin with, each layer collides with each layer, itself included.
  layerMatrix.fill(0xFFFFFFFFu);
  // The filter holds a pointer to the matrix, so edits by SetLayersCollide are seen by it without
  // installing it again.
  filter.matrix = &layerMatrix;
  // The order matters: the dispatcher takes the configuration, and the world takes raw pointers to
  // the dispatcher, broadphase, solver and configuration made before it.
  config = std::make_unique<btDefaultCollisionConfiguration>();
  dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
  broadphase = std::make_unique<btDbvtBroadphase>();
  broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&filter);
  solver = std::make_unique<PairFrictionSolver>();
  world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(),
                                                    solver.get(), config.get());
  world->setGravity(btVector3(0, -9.81f, 0));
  // Static bodies refresh their bounds when moved (Teleport), not every step.
  world->setForceUpdateAllAabbs(false);
}

PhysicsWorld::Impl::~Impl() {
  ragdolls.clear();  // removes their joints and limbs
  // Bullet holds raw pointers to the rigid bodies, so they leave the world before they are freed.
  // Slots of destroyed bodies are null.
  for (auto& b : bodies) {
    if (b) world->removeRigidBody(b->rb.get());
  }
  bodies.clear();
}

Body& PhysicsWorld::Impl::Get(BodyId id) {
  return const_cast<Body&>(static_cast<const Impl*>(this)->Get(id));
}

// Id 1 is slot 0, and 0 is no body. Create appends instead of refilling the null slots left by
// Destroy, so a stale id throws rather than reaching a newer body.
const Body& PhysicsWorld::Impl::Get(BodyId id) const {
  if (id.value == 0 || id.value > bodies.size() || !bodies[id.value - 1]) {
    throw std::invalid_argument("physics: unknown body id " + std::to_string(id.value));
  }
  return *bodies[id.value - 1];
}

// Checks the description and builds the shapes before the world is touched, so a rejected
// description leaves no trace. `owner` is an invalid id for a body that is not a ragdoll limb.
BodyId PhysicsWorld::Impl::Create(const BodyDesc& d, RagdollId owner) {
  CheckLayer(d.layer);
  CheckVector(d.position, "body position");
  Quaternion rot = CheckedRotation(d.rotation, "body");
  Require(Finite(d.mass) && (d.kind != BodyKind::Dynamic ? d.mass >= 0 : d.mass > 0),
          "a dynamic body needs a positive mass, got " + std::to_string(d.mass));
  Require(Finite(d.friction) && d.friction >= 0, "friction must be >= 0");
  Require(Finite(d.restitution) && d.restitution >= 0 && d.restitution <= 1,
          "restitution must be within 0-1");
  // Negative values are allowed here: ApplyTurningFriction reads them as a request for the value
  // suited to the shapes.
  Require(Finite(d.rollingFriction) && Finite(d.spinningFriction),
          "rolling and spinning friction must be finite");
  Require(Finite(d.linearDamping) && d.linearDamping >= 0 && d.linearDamping <= 1 &&
              Finite(d.angularDamping) && d.angularDamping >= 0 && d.angularDamping <= 1,
          "damping must be within 0-1");

  auto body = std::make_unique<Body>();
  body->id = BodyId{static_cast<std::uint32_t>(bodies.size() + 1)};
  body->kind = d.kind;
  // A static or kinematic body may come with mass 0. It is stored as 1 so that the body has a
  // usable mass if it later becomes dynamic.
  body->mass = d.mass > 0 ? d.mass : 1.0f;
  body->layer = d.layer;
  body->reportContacts = d.reportContacts;
  body->group = d.collisionGroup;
  body->userData = d.userData;
  body->ragdoll = owner;
  body->continuous = d.continuousCollision;
  body->rollingFriction = d.rollingFriction;
  body->spinningFriction = d.spinningFriction;
  body->shapeDescs = d.shapes;
  for (std::size_t i = 0; i < d.shapes.size(); ++i) {
    // The stored copy holds the normalised rotation, which IsIdentity and the compound transforms
    // rely on.
    body->shapeDescs[i].localRotation = CheckedRotation(d.shapes[i].localRotation, "shape");
    body->shapes.push_back(MakeShape(body->shapeDescs[i], i));
  }
  btTransform t = ToBt(d.position, rot);
  body->motionState = std::make_unique<btDefaultMotionState>(t);
  // The rigid body starts with no mass, motion state or shape. RebuildShape and SetupKind supply
  // them, and both have to run before the body enters the world.
  btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, nullptr);
  info.m_startWorldTransform = t;
  info.m_friction = d.friction;
  info.m_restitution = d.restitution;
  info.m_linearDamping = d.linearDamping;
  info.m_angularDamping = d.angularDamping;
  body->rb = std::make_unique<btRigidBody>(info);
  body->rb->setUserPointer(body.get());
  // The shape comes before the kind because a dynamic body's inertia is calculated from its
  // collision shape.
  RebuildShape(*body);
  SetupKind(*body);
  world->addRigidBody(body->rb.get());
  if (body->kind == BodyKind::Static) world->updateSingleAabb(body->rb.get());
  SetTwoWayFriction(*body, d.twoWayFriction);
  // Moving the pointer does not move the Body, so the user pointer given to Bullet stays valid
  // even when the list grows.
  bodies.push_back(std::move(body));
  ++liveBodies;
  return bodies.back()->id;
}

// Gives the rigid body a collision shape made from the enabled shapes only. Callers do this while
// the body is outside the world and then bring mass and sweep values up to date. A compound of
// more than eight children gets a bounding tree of its own.
void PhysicsWorld::Impl::RebuildShape(Body& b) {
  std::vector<std::size_t> enabled;
  for (std::size_t i = 0; i < b.shapeDescs.size(); ++i) {
    if (b.shapeDescs[i].enabled) enabled.push_back(i);
  }
  if (enabled.size() == 1 && IsIdentity(b.shapeDescs[enabled[0]])) {
    // A lone centred shape goes in directly: no compound indirection in the narrowphase.
    b.rb->setCollisionShape(b.shapes[enabled[0]].get());
    // The old compound is released only after the rigid body has been pointed at the new shape.
    b.compound.reset();
    ApplyTurningFriction(b);
    return;
  }
  // No enabled collider leaves an empty compound: the body still moves but touches nothing.
  auto compound = std::make_unique<btCompoundShape>(enabled.size() > 8);
  // The compound holds plain pointers to the children, which remain owned by the body's shape list
  // and must outlive it.
  for (std::size_t i : enabled) {
    const ShapeDesc& s = b.shapeDescs[i];
    compound->addChildShape(ToBt(s.localPosition, s.localRotation), b.shapes[i].get());
  }
  // Set before the member is replaced, since the assignment below frees the compound the rigid
  // body was using until now.
  b.rb->setCollisionShape(compound.get());
  b.compound = std::move(compound);
  ApplyTurningFriction(b);
}

// Switched off, both values are zero. Otherwise a value of zero or more is used as given and a
// negative one selects the suited friction: a lone sphere of radius 0.2 with -1 gets 0.02, a box
// gets 0.
void PhysicsWorld::Impl::ApplyTurningFriction(Body& b) {
  const float suited = b.turningFriction ? SuitedTurningFriction(b.shapeDescs) : 0.0f;
  b.rb->setRollingFriction(!b.turningFriction       ? 0.0f
                           : b.rollingFriction >= 0 ? b.rollingFriction
                                                    : suited);
  b.rb->setSpinningFriction(!b.turningFriction        ? 0.0f
                            : b.spinningFriction >= 0 ? b.spinningFriction
                                                      : suited);
}

// Sets flags, motion state, mass and activation for the body's current kind. ApplyKind calls it
// while the body is out of the world, because Bullet sorts bodies by these flags when they are
// added.
void PhysicsWorld::Impl::SetupKind(Body& b) {
  btRigidBody& rb = *b.rb;
  // Only the two kind bits are cleared; other collision flags survive a change of kind.
  int flags = rb.getCollisionFlags() &
              ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT);
  switch (b.kind) {
    case BodyKind::Static:
      rb.setCollisionFlags(flags | btCollisionObject::CF_STATIC_OBJECT);
      rb.setMotionState(nullptr);
      rb.setMassProps(0, btVector3(0, 0, 0));
      rb.setLinearVelocity(btVector3(0, 0, 0));
      rb.setAngularVelocity(btVector3(0, 0, 0));
      rb.forceActivationState(ISLAND_SLEEPING);
      break;
    case BodyKind::Kinematic: {
      rb.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
      rb.setMassProps(0, btVector3(0, 0, 0));
      // Targets come through the motion state; start it where the body is.
      b.motionState->setWorldTransform(rb.getWorldTransform());
      rb.setMotionState(b.motionState.get());
      // Bullet derives a kinematic body's velocity from the move between this transform and the
      // target. Making them equal starts it at rest.
      rb.setInterpolationWorldTransform(rb.getWorldTransform());
      // Bullet does not read the motion state of a sleeping body, so a kinematic one is kept awake
      // to follow its targets.
      rb.forceActivationState(DISABLE_DEACTIVATION);
      break;
    }
    case BodyKind::Dynamic:
      rb.setCollisionFlags(flags);
      // A dynamic body is driven by the solver, so the kinematic target is detached. Its velocity
      // is not cleared here, unlike in the static case.
      rb.setMotionState(nullptr);
      UpdateMassProps(b);
      rb.forceActivationState(b.neverSleep ? DISABLE_DEACTIVATION : ACTIVE_TAG);
      // The sleep timer starts over, so time spent at rest before the change does not count
      // towards falling asleep.
      rb.setDeactivationTime(0);
      break;
  }
  rb.updateInertiaTensor();
  UpdateContinuous(b);
}

void PhysicsWorld::Impl::UpdateContinuous(Body& b) {
  // A step longer than the body's thinnest half-size is swept. The sweep is a sphere at the
  // body's centre as wide as the body's footprint (a box's middle half-extent, a round shape's
  // radius): a plate or a tray flying edge first stops at a wall instead of half inside it.
  float thinnest = 0, sphere = 0;
  // For other bodies, and when no shape is enabled, both values stay zero, which turns Bullet's
  // sweep off.
  if (b.continuous && b.kind == BodyKind::Dynamic) {
    for (const ShapeDesc& s : b.shapeDescs) {
      if (!s.enabled) continue;
      float thin = s.radius, wide = s.radius;
      if (s.type == ShapeType::Box) {
        const Vector3 h = s.halfExtents;
        thin = std::min({h.x, h.y, h.z});
        // This picks the middle of the three half extents. For (0.5, 0.3, 0.02) it is max(min(0.5,
        // 0.3), min(0.5, 0.02)) = 0.3, while the threshold is the thinnest, 0.02.
        wide = std::max(std::min(h.x, h.y), std::min(std::max(h.x, h.y), h.z));
      }
      // Zero again means "none yet"; across several enabled shapes the smallest of each value
      // wins.
      thinnest = thinnest == 0 ? thin : std::min(thinnest, thin);
      sphere = sphere == 0 ? wide : std::min(sphere, wide);
    }
  }
  b.rb->setCcdMotionThreshold(thinnest);
  b.rb->setCcdSweptSphereRadius(sphere);
}

void PhysicsWorld::Impl::UpdateMassProps(Body& b) {
  // The mass stays stored in the body and takes effect when SetupKind makes it dynamic.
  if (b.kind != BodyKind::Dynamic) return;
  btVector3 inertia(0, 0, 0);
  // An empty compound has no extent to work out inertia from, so that of a solid ball, 2/5 m r²,
  // is used instead: a mass of 2 gives 0.4 * 2 * 0.0625 = 0.05.
  if (b.compound && b.compound->getNumChildShapes() == 0) {
    float i = 0.4f * b.mass * 0.25f * 0.25f;  // a 0.25 m ball, so it still turns
    inertia.setValue(i, i, i);
  } else {
    b.rb->getCollisionShape()->calculateLocalInertia(b.mass, inertia);
  }
  b.rb->setMassProps(b.mass, inertia);
  // Bullet keeps gravity on the body as a force scaled by its mass, so it is set after the mass.
  b.rb->setGravity(world->getGravity());
  b.rb->updateInertiaTensor();
}

// Wakes the dynamic bodies whose bounds overlap this one, so that sleepers resting on it notice a
// change. It must run before the body is removed, because removal discards the pairs it searches.
// It scans the whole pair list, so its cost grows with the world.
void PhysicsWorld::Impl::WakeNeighbours(Body& b) {
  btBroadphaseProxy* proxy = b.rb->getBroadphaseHandle();
  // A body that is not in the world has no proxy and therefore no pairs.
  if (proxy == nullptr) return;
  btBroadphasePairArray& pairs = broadphase->getOverlappingPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i) {
    btBroadphaseProxy* other = nullptr;
    if (pairs[i].m_pProxy0 == proxy) other = pairs[i].m_pProxy1;
    if (pairs[i].m_pProxy1 == proxy) other = pairs[i].m_pProxy0;
    if (other == nullptr) continue;
    auto* co = static_cast<btCollisionObject*>(other->m_clientObject);
    if (!co->isStaticOrKinematicObject()) co->activate(true);
  }
}

// Forces the layer filter to be asked again: removing the body drops its stored pairs, and adding
// it back creates them anew under the current rules.
void PhysicsWorld::Impl::Refresh(Body& b) {
  WakeNeighbours(b);
  world->removeRigidBody(b.rb.get());
  world->addRigidBody(b.rb.get());
  if (b.kind == BodyKind::Dynamic) {
    b.rb->activate(true);
  } else if (b.kind == BodyKind::Static) {
    world->updateSingleAabb(b.rb.get());
  }
}

// The neighbours are woken while the pairs still exist, and the kind changes between removal and
// addition, so that both Bullet's lists and the pair filter see the new one.
void PhysicsWorld::Impl::ApplyKind(Body& b, BodyKind kind) {
  WakeNeighbours(b);
  world->removeRigidBody(b.rb.get());
  b.kind = kind;
  SetupKind(b);
  world->addRigidBody(b.rb.get());
  if (kind == BodyKind::Static) world->updateSingleAabb(b.rb.get());
}

void PhysicsWorld::Impl::Teleport(Body& b, const btTransform& t) {
  btRigidBody& rb = *b.rb;
  rb.setWorldTransform(t);
  // The interpolation transform jumps too; otherwise Bullet would turn the distance of a kinematic
  // body's teleport into a velocity.
  rb.setInterpolationWorldTransform(t);
  switch (b.kind) {
    case BodyKind::Static:
      // The bounds are updated first, so that the bodies overlapping the new place are among those
      // woken.
      world->updateSingleAabb(&rb);
      WakeNeighbours(b);
      break;
    case BodyKind::Kinematic:
      // The stored target has to move as well, or the next step would pull the body back to the
      // old one.
      b.motionState->setWorldTransform(t);
      rb.setLinearVelocity(btVector3(0, 0, 0));
      rb.setAngularVelocity(btVector3(0, 0, 0));
      rb.setInterpolationLinearVelocity(btVector3(0, 0, 0));
      rb.setInterpolationAngularVelocity(btVector3(0, 0, 0));
      break;
    case BodyKind::Dynamic:
      // Velocity is left alone: a dynamic body carries on from the new place at the speed it had.
      rb.activate(true);
      break;
  }
}

void PhysicsWorld::Impl::SetIgnore(Body& a, Body& b, bool ignore) {
  // Searching one list is enough, because the two bodies' lists are always changed together.
  auto it = std::find(a.ignored.begin(), a.ignored.end(), b.id);
  bool now = it != a.ignored.end();
  // A repeated request does nothing, which keeps duplicates out of both lists.
  if (now == ignore) return;
  a.rb->setIgnoreCollisionCheck(b.rb.get(), ignore);
  b.rb->setIgnoreCollisionCheck(a.rb.get(), ignore);
  if (ignore) {
    a.ignored.push_back(b.id);
    b.ignored.push_back(a.id);
    // Bullet stops updating an ignored pair but keeps its manifold: drop it, or the stale points
    // would read as a lasting contact.
    if (a.rb->getBroadphaseHandle() != nullptr) {
      broadphase->getOverlappingPairCache()->cleanProxyFromPairs(a.rb->getBroadphaseHandle(),
                                                                 dispatcher.get());
    }
  } else {
    a.ignored.erase(it);
    b.ignored.erase(std::find(b.ignored.begin(), b.ignored.end(), a.id));
  }
  // A sleeping body would not react to the change, for example by starting to fall through one it
  // had rested on.
  if (a.kind == BodyKind::Dynamic) a.rb->activate(true);
  if (b.kind == BodyKind::Dynamic) b.rb->activate(true);
}

// Keeps the solver's count equal to the number of bodies with the flag, which lets it skip its
// per-manifold path at zero. The early return stops repeated calls from shifting the count.
void PhysicsWorld::Impl::SetTwoWayFriction(Body& b, bool on) {
  if (b.twoWayFriction == on) return;
  b.twoWayFriction = on;
  if (on) {
    ++solver->twoWayBodies;
  } else {
    --solver->twoWayBodies;
  }
}

void PhysicsWorld::Impl::Destroy(BodyId id) {
  Body& b = Get(id);
  // The flag is cleared first so that the solver's count does not keep including a body that is
  // gone.
  SetTwoWayFriction(b, false);
  // Open contacts end now; the survivors hear of it with the next step's events.
  auto ends = [&](const Pair& p) { return p.lo == id.value || p.hi == id.value; };
  for (const Pair& p : contacts) {
    if (!ends(p)) continue;
    // The event goes to the survivor alone, with the normal seen from its side. For pair 2-5,
    // destroying 5 reports to body 2 with the stored normal; destroying 2 reports to body 5 with
    // it negated.
    bool selfIsLo = p.hi == id.value;
    BodyId other{selfIsLo ? p.lo : p.hi};
    btVector3 n = selfIsLo ? p.normalOnLo : -p.normalOnLo;
    pendingEvents.push_back({other, id, false, FromBt(p.point), FromBt(n)});
  }
  // With these pairs gone, ComputeContacts cannot report their end a second time.
  contacts.erase(std::remove_if(contacts.begin(), contacts.end(), ends), contacts.end());
  while (!b.ignored.empty()) SetIgnore(b, Get(b.ignored.back()), false);
  WakeNeighbours(b);
  world->removeRigidBody(b.rb.get());
  // The slot stays behind as null, so the ids of the other bodies keep their meaning.
  bodies[id.value - 1].reset();
  --liveBodies;
}

// Reduces the manifolds to one entry per touching pair, sorted by id, then walks this list
// alongside the previous step's: a pair only in the old list has ended, one only in the new list
// has begun, and one in both raises no event.
void PhysicsWorld::Impl::ComputeContacts() {
  scratch.clear();
  const float threshold = gContactBreakingThreshold;
  int count = dispatcher->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    const btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
    int n = m->getNumContacts();
    if (n == 0) continue;
    // Bullet's distance is negative when the bodies overlap, so the smallest marks the deepest
    // point, which stands for the whole manifold.
    int best = 0;
    for (int k = 1; k < n; ++k) {
      if (m->getContactPoint(k).getDistance() < m->getContactPoint(best).getDistance()) best = k;
    }
    const btManifoldPoint& pt = m->getContactPoint(best);
    if (pt.getDistance() > threshold) continue;
    const auto* a = static_cast<const Body*>(m->getBody0()->getUserPointer());
    const auto* b = static_cast<const Body*>(m->getBody1()->getUserPointer());
    // Both bodies must report contacts; one that does not silences the pair for the other as well.
    if (a == nullptr || b == nullptr || !a->reportContacts || !b->reportContacts) continue;
    if (a->kind != BodyKind::Dynamic && b->kind != BodyKind::Dynamic) continue;
    Pair p;
    // Bullet's normal points from body1 towards body0.
    bool aIsLo = a->id.value < b->id.value;
    p.lo = aIsLo ? a->id.value : b->id.value;
    p.hi = aIsLo ? b->id.value : a->id.value;
    p.normalOnLo = aIsLo ? pt.m_normalWorldOnB : -pt.m_normalWorldOnB;
    p.point = (pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f;
    p.distance = pt.getDistance();
    scratch.push_back(p);
  }
  // The lower id fills the upper 32 bits, so pairs order by lo and then by hi: 1-9 comes before
  // 2-3.
  auto key = [](const Pair& p) { return (std::uint64_t{p.lo} << 32) | p.hi; };
  // A pair of compound bodies has one manifold per touching child pair: keep the deepest.
  std::sort(scratch.begin(), scratch.end(), [&](const Pair& x, const Pair& y) {
    return key(x) != key(y) ? key(x) < key(y) : x.distance < y.distance;
  });
  // unique keeps the first entry of each run, and the sort has put the deepest one there.
  scratch.erase(std::unique(scratch.begin(), scratch.end(),
                            [&](const Pair& x, const Pair& y) { return key(x) == key(y); }),
                scratch.end());

  // Both bodies are told, each as the first id of its own event and with the normal turned to its
  // side.
  auto emit = [&](const Pair& p, bool begin) {
    events.push_back({BodyId{p.lo}, BodyId{p.hi}, begin, FromBt(p.point), FromBt(p.normalOnLo)});
    events.push_back({BodyId{p.hi}, BodyId{p.lo}, begin, FromBt(p.point), FromBt(-p.normalOnLo)});
  };
  // Both lists are in key order; Destroy only erases, which preserves it. With 1-2 and 1-3 before
  // and 1-3 and 2-4 now, the walk emits an end for 1-2, nothing for 1-3 and a begin for 2-4.
  std::size_t i = 0, j = 0;
  while (i < contacts.size() || j < scratch.size()) {
    if (j == scratch.size() || (i < contacts.size() && key(contacts[i]) < key(scratch[j]))) {
      emit(contacts[i++], false);
    } else if (i == contacts.size() || key(scratch[j]) < key(contacts[i])) {
      emit(scratch[j++], true);
    } else {
      ++i;
      ++j;
    }
  }
  // The new list becomes the reference for the next step. The old one becomes scratch, so its
  // storage is used again.
  contacts.swap(scratch);
}

// --- PhysicsWorld ---

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying the Impl pointer needs the complete type.
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::Step(float dt) {
  Require(Finite(dt) && dt > 0,
          [&] { return "step length must be finite and positive, got " + std::to_string(dt); });
  for (auto& r : impl_->ragdolls) {
    // Slots in the ragdoll list can be empty, so each is tested before use.
    if (r) r->PreStep(dt);
  }
  // One fixed substep of exactly dt: the local time returns to zero every call.
  impl_->world->stepSimulation(dt, 1, dt);
  for (auto& r : impl_->ragdolls) {
    if (r) r->PostStep(dt);
  }
  // Ends queued by Destroy since the last step go first, followed by what ComputeContacts finds.
  // Clearing before the swap leaves the pending list empty. Events that nobody read after the
  // previous step are lost here.
  impl_->events.clear();
  impl_->events.swap(impl_->pendingEvents);
  impl_->ComputeContacts();
}

void PhysicsWorld::SetGravity(Vector3 g) {
  CheckVector(g, "gravity");
  impl_->world->setGravity(ToBt(g));
}

Vector3 PhysicsWorld::Gravity() const { return FromBt(impl_->world->getGravity()); }

// The invalid ragdoll id marks a free-standing body, which is what DestroyBody and SetKind test
// for.
BodyId PhysicsWorld::CreateBody(const BodyDesc& desc) { return impl_->Create(desc, RagdollId{}); }

void PhysicsWorld::DestroyBody(BodyId id) {
  const Body& b = impl_->Get(id);
  if (b.ragdoll.IsValid()) {
    throw std::invalid_argument("physics: body " + std::to_string(id.value) +
                                " is a ragdoll limb; destroy its ragdoll instead");
  }
  impl_->Destroy(id);
}

// Unlike Get this does not throw: zero, an id not yet handed out and a destroyed body all give
// false.
bool PhysicsWorld::Exists(BodyId id) const {
  return id.value != 0 && id.value <= impl_->bodies.size() && impl_->bodies[id.value - 1];
}

BodyKind PhysicsWorld::Kind(BodyId id) const { return impl_->Get(id).kind; }

void PhysicsWorld::SetKind(BodyId id, BodyKind kind) {
  Body& b = impl_->Get(id);
  if (b.ragdoll.IsValid()) {
    throw std::invalid_argument("physics: body " + std::to_string(id.value) +
                                " is a ragdoll limb; its kind follows the ragdoll's mode");
  }
  // Asking for the current kind does nothing, so velocities and contacts are not disturbed.
  if (b.kind != kind) impl_->ApplyKind(b, kind);
}

float PhysicsWorld::Mass(BodyId id) const { return impl_->Get(id).mass; }

// On a static or kinematic body the new mass is only stored; it applies once the body becomes
// dynamic.
void PhysicsWorld::SetMass(BodyId id, float mass) {
  Body& b = impl_->Get(id);
  Require(Finite(mass) && mass > 0,
          [&] { return "mass must be positive, got " + std::to_string(mass); });
  b.mass = mass;
  impl_->UpdateMassProps(b);
}

int PhysicsWorld::Layer(BodyId id) const { return impl_->Get(id).layer; }

void PhysicsWorld::SetBodyLayer(BodyId id, int layer) {
  Body& b = impl_->Get(id);
  CheckLayer(layer);
  if (b.layer == layer) return;
  b.layer = layer;
  // Existing pairs were filtered under the old layer, so the body has to be added again for the
  // new one to count.
  impl_->Refresh(b);
}

std::uint64_t PhysicsWorld::UserData(BodyId id) const { return impl_->Get(id).userData; }
void PhysicsWorld::SetUserData(BodyId id, std::uint64_t userData) {
  impl_->Get(id).userData = userData;
}
bool PhysicsWorld::Sleeping(BodyId id) const {
  const Body& b = impl_->Get(id);
  // SetupKind also puts static bodies in the sleeping state, so the kind is tested to report sleep
  // for dynamic bodies only.
  return b.kind == BodyKind::Dynamic && b.rb->getActivationState() == ISLAND_SLEEPING;
}

bool PhysicsWorld::ReportsContacts(BodyId id) const { return impl_->Get(id).reportContacts; }
// Switching this off during a contact makes the pair drop out of the next comparison, so both
// sides get an end event although the bodies may still touch.
void PhysicsWorld::SetReportContacts(BodyId id, bool report) {
  impl_->Get(id).reportContacts = report;
}

bool PhysicsWorld::ContinuousCollision(BodyId id) const { return impl_->Get(id).continuous; }
void PhysicsWorld::SetContinuousCollision(BodyId id, bool on) {
  Body& b = impl_->Get(id);
  b.continuous = on;
  impl_->UpdateContinuous(b);
}

std::size_t PhysicsWorld::ShapeCount(BodyId id) const { return impl_->Get(id).shapeDescs.size(); }

bool PhysicsWorld::ColliderEnabled(BodyId id, std::size_t shapeIndex) const {
  const Body& b = impl_->Get(id);
  if (shapeIndex >= b.shapeDescs.size()) {
    throw std::out_of_range("physics: body " + std::to_string(id.value) + " has no shape " +
                            std::to_string(shapeIndex));
  }
  return b.shapeDescs[shapeIndex].enabled;
}

void PhysicsWorld::SetColliderEnabled(BodyId id, std::size_t shapeIndex, bool enabled) {
  // ColliderEnabled also checks the id and the index, so shapeDescs can be indexed directly below.
  if (ColliderEnabled(id, shapeIndex) == enabled) return;
  Body& b = impl_->Get(id);
  b.shapeDescs[shapeIndex].enabled = enabled;
  impl_->WakeNeighbours(b);
  // The shape is exchanged while the body is out of the world, so no pair or manifold made with
  // the old shape survives. Mass and sweep values depend on the enabled shapes and follow.
  impl_->world->removeRigidBody(b.rb.get());
  impl_->RebuildShape(b);
  impl_->UpdateMassProps(b);
  impl_->UpdateContinuous(b);
  impl_->world->addRigidBody(b.rb.get());
  if (b.kind == BodyKind::Dynamic) b.rb->activate(true);
  if (b.kind == BodyKind::Static) impl_->world->updateSingleAabb(b.rb.get());
}

BodyTransform PhysicsWorld::GetTransform(BodyId id) const {
  const btTransform& t = impl_->Get(id).rb->getWorldTransform();
  return {FromBt(t.getOrigin()), FromBt(t.getRotation())};
}

// Jumps at once, and a kinematic body gains no velocity from it. For a move that should push other
// bodies use SetKinematicTarget.
void PhysicsWorld::SetTransform(BodyId id, Vector3 position, Quaternion rotation) {
  Body& b = impl_->Get(id);
  CheckVector(position, "position");
  impl_->Teleport(b, ToBt(position, CheckedRotation(rotation, "target")));
}

// Writes only the motion state. Bullet reads it in the next Step, moves the body there and derives
// a velocity from the distance, which is what pushes the bodies it meets.
void PhysicsWorld::SetKinematicTarget(BodyId id, Vector3 position, Quaternion rotation) {
  Body& b = impl_->Get(id);
  Require(b.kind == BodyKind::Kinematic, [&] {
    return "body " + std::to_string(id.value) + " is not kinematic; it takes no kinematic target";
  });
  CheckVector(position, "kinematic target");
  b.motionState->setWorldTransform(ToBt(position, CheckedRotation(rotation, "target")));
}

Vector3 PhysicsWorld::GetLinearVelocity(BodyId id) const {
  const Body& b = impl_->Get(id);
  return b.kind == BodyKind::Static ? Vector3{} : FromBt(b.rb->getLinearVelocity());
}

// The vector is checked before the kind: a non-finite one throws for any body, while a valid one
// is silently ignored unless the body is dynamic. The force and impulse calls below work the same
// way.
void PhysicsWorld::SetLinearVelocity(BodyId id, Vector3 v) {
  Body& b = impl_->Get(id);
  CheckVector(v, "velocity");
  if (b.kind != BodyKind::Dynamic) return;
  b.rb->setLinearVelocity(ToBt(v));
  b.rb->activate(true);
}

Vector3 PhysicsWorld::GetAngularVelocity(BodyId id) const {
  const Body& b = impl_->Get(id);
  return b.kind == BodyKind::Static ? Vector3{} : FromBt(b.rb->getAngularVelocity());
}

void PhysicsWorld::SetAngularVelocity(BodyId id, Vector3 w) {
  Body& b = impl_->Get(id);
  CheckVector(w, "angular velocity");
  if (b.kind != BodyKind::Dynamic) return;
  b.rb->setAngularVelocity(ToBt(w));
  b.rb->activate(true);
}

// Bullet clears accumulated forces at the end of a step, so a lasting push has to be added again
// before each Step.
void PhysicsWorld::AddForce(BodyId id, Vector3 force) {
  Body& b = impl_->Get(id);
  CheckVector(force, "force");
  if (b.kind != BodyKind::Dynamic) return;
  b.rb->applyCentralForce(ToBt(force));
  b.rb->activate(true);
}

void PhysicsWorld::AddTorque(BodyId id, Vector3 torque) {
  Body& b = impl_->Get(id);
  CheckVector(torque, "torque");
  if (b.kind != BodyKind::Dynamic) return;
  b.rb->applyTorque(ToBt(torque));
  b.rb->activate(true);
}

// Changes the velocity at once by impulse / mass: 10 on a mass of 2 adds 5.
void PhysicsWorld::AddImpulse(BodyId id, Vector3 impulse) {
  Body& b = impl_->Get(id);
  CheckVector(impulse, "impulse");
  if (b.kind != BodyKind::Dynamic) return;
  b.rb->applyCentralImpulse(ToBt(impulse));
  b.rb->activate(true);
}

void PhysicsWorld::AddImpulseAtPoint(BodyId id, Vector3 impulse, Vector3 worldPoint) {
  Body& b = impl_->Get(id);
  CheckVector(impulse, "impulse");
  CheckVector(worldPoint, "impulse point");
  if (b.kind != BodyKind::Dynamic) return;
  // Bullet wants the point relative to the centre of mass: a world point (1, 2, 0) on a body
  // centred at (1, 1, 0) becomes (0, 1, 0).
  b.rb->applyImpulse(ToBt(impulse), ToBt(worldPoint) - b.rb->getCenterOfMassPosition());
  b.rb->activate(true);
}

void PhysicsWorld::SetIgnoreCollision(BodyId a, BodyId b, bool ignore) {
  Require(a != b, "a body cannot ignore itself");
  impl_->SetIgnore(impl_->Get(a), impl_->Get(b), ignore);
}

void PhysicsWorld::SetLayersCollide(int a, int b, bool collide) {
  CheckLayer(a);
  CheckLayer(b);
  if (LayersCollide(a, b) == collide) return;
  auto& m = impl_->layerMatrix;
  auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
  // Both rows are written to keep the matrix symmetric: for layers 3 and 5, bit 5 of row 3 and bit
  // 3 of row 5. When a equals b both lines touch the same bit.
  if (collide) {
    m[ua] |= 1u << b;
    m[ub] |= 1u << a;
  } else {
    m[ua] &= ~(1u << b);
    m[ub] &= ~(1u << a);
  }
  // Bodies on either layer may hold pairs filtered under the old rule, so they are added again;
  // the others are unaffected.
  for (auto& body : impl_->bodies) {
    if (body && (body->layer == a || body->layer == b)) impl_->Refresh(*body);
  }
}

bool PhysicsWorld::LayersCollide(int a, int b) const {
  CheckLayer(a);
  CheckLayer(b);
  return ((impl_->layerMatrix[static_cast<std::size_t>(a)] >> b) & 1u) != 0;
}

const std::vector<ContactEvent>& PhysicsWorld::ContactEvents() const { return impl_->events; }

// Hands the events over by swapping, so the caller's old storage serves the next step and
// ContactEvents is empty until then.
void PhysicsWorld::TakeContactEvents(std::vector<ContactEvent>& out) {
  out.clear();
  out.swap(impl_->events);
}

std::vector<BodyId> PhysicsWorld::ContactsOf(BodyId id) const {
  std::vector<BodyId> out;
  ContactsOf(id, out);
  return out;
}

void PhysicsWorld::ContactsOf(BodyId id, std::vector<BodyId>& out) const {
  // Called only for its check: an unknown id throws before `out` is touched.
  impl_->Get(id);
  out.clear();
  // These are the pairs of the last Step, less those of bodies destroyed since. A pair is stored
  // once, so no id appears twice.
  for (const auto& p : impl_->contacts) {
    if (p.lo == id.value) out.push_back(BodyId{p.hi});
    if (p.hi == id.value) out.push_back(BodyId{p.lo});
  }
  std::sort(out.begin(), out.end());
}

std::optional<RayHit> PhysicsWorld::RayCast(Vector3 origin, Vector3 direction, float maxDistance,
                                            std::uint32_t layerMask) const {
  CheckVector(origin, "ray origin");
  CheckVector(direction, "ray direction");
  Require(direction.SqrMagnitude() > 1e-12f, "ray direction must not be zero");
  Require(Finite(maxDistance) && maxDistance > 0, "ray length must be finite and positive");
  struct Callback : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
    std::uint32_t mask = kAllLayers;
    // Replaces Bullet's own group and mask test, so only layerMask decides what the ray can meet;
    // an object without a Body behind it is passed through.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
      const auto* co = static_cast<const btCollisionObject*>(proxy->m_clientObject);
      const auto* b = static_cast<const Body*>(co->getUserPointer());
      return b != nullptr && ((mask >> b->layer) & 1u) != 0;
    }
  };
  // With a unit direction the ray is exactly maxDistance long, so the hit fraction times
  // maxDistance is the distance: 0.25 of 20 is 5.
  Vector3 dir = direction.Normalized();
  btVector3 from = ToBt(origin), to = ToBt(origin + dir * maxDistance);
  Callback cb(from, to);
  cb.mask = layerMask;
  impl_->world->rayTest(from, to, cb);
  if (!cb.hasHit()) return std::nullopt;
  const auto* b = static_cast<const Body*>(cb.m_collisionObject->getUserPointer());
  return RayHit{b->id, FromBt(cb.m_hitPointWorld), FromBt(cb.m_hitNormalWorld.normalized()),
                cb.m_closestHitFraction * maxDistance};
}

// The body list keeps null slots for destroyed bodies, so its size would count too many.
std::size_t PhysicsWorld::BodyCount() const { return impl_->liveBodies; }

// Counts manifolds with at least one point, whether or not the bodies report contacts. Two
// compound bodies touching through several child pairs therefore count more than once, unlike in
// ContactsOf.
std::size_t PhysicsWorld::TouchingPairCount() const {
  const btCollisionDispatcher& d = *impl_->dispatcher;
  std::size_t n = 0;
  for (int i = 0, count = d.getNumManifolds(); i < count; ++i)
    n += d.getManifoldByIndexInternal(i)->getNumContacts() > 0 ? 1 : 0;
  return n;
}

}  // namespace Runtime::Physics
