#pragma once
// Physics in the scene: colliders and rigid bodies authored as components, over one
// Physics::PhysicsWorld per scene owned by the PhysicsSystem.
//
// Which body a collider belongs to:
//   - the nearest enabled Rigidbody on its object or an ancestor: the collider is one shape of
//     that rigid body (placed relative to it, sized by the collider object's lossy scale);
//   - none: the collider is a static body of its own at its object's world pose. A static body
//     whose object is moved is teleported there at the next step (it pushes nothing);
//   - a ragdoll limb's Rigidbody (whose shapes are the ragdoll's own): the collider is a
//     kinematic body of its own that follows its object (a carried tray).
// Bodies are runtime state: they are made when their components are enabled, at the next
// physics step (or PhysicsSystem::Sync), from where the objects are then, and never copied by
// Instantiate. Collider geometry and Rigidbody fields are read at every step; a change of
// geometry rebuilds the body, which ends its open contacts and begins them again.
//
// Contacts: after each step, for every begin and end the service reports, OnCollisionEnter /
// OnCollisionExit is called on every enabled component of the body's own object (a rigid
// body's object, a static collider's object, a ragdoll limb's object), with the other object in
// the Collision. Removing a body (a disabled Rigidbody or puppet) ends its open contacts on both
// sides at the next step. Events of objects destroyed meanwhile are skipped. A collider with
// ReportContacts false collides silently (the floor the waiters walk on); a rigid body reports
// unless all of its colliders have ReportContacts false.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/components/collision.h"
#include "platform/core/engine.h"
#include "platform/physics/physics_world.h"

namespace Runtime {

class Collider;
class Rigidbody;
class RagdollPuppet;

// A body made by the system, tagged with the world generation it lives in (the world is made
// anew for every loaded scene, so a handle of an earlier world reads as none).
struct PhysicsBodyHandle {
  Physics::BodyId id;
  std::uint64_t generation = 0;
};

struct RaycastHit {
  GameObject* gameObject = nullptr;
  Collider* collider = nullptr;
  Rigidbody* rigidbody = nullptr;
  Vector3 point;
  Vector3 normal;
  float distance = 0;
};

// One collider as a shape of a rigid body's body (in the body's space).
struct ColliderShape {
  Ref<Collider> collider;
  Physics::ShapeDesc desc;
  bool reportContacts = true;
};

class PhysicsSystem : public ISystem {
 public:
  PhysicsSystem();
  ~PhysicsSystem() override;
  // The engine's physics system, added on first use.
  static PhysicsSystem& Of(Engine& engine);
  // The engine's physics system, or none (never adds one).
  static PhysicsSystem* Find(const Engine& engine);

  // The world of the loaded scene. Components keep their bodies in it; direct use is for
  // queries and for tests.
  Physics::PhysicsWorld& world();
  // Brings the world up to date with the components now (new or changed bodies, colliders,
  // ragdolls) instead of at the next step.
  void Sync();

  // Layer collision matrix (symmetric, all pairs collide by default). Kept by the system, so it
  // carries over to the world of the next scene. std::out_of_range outside 0-31.
  void SetLayersCollide(int a, int b, bool collide);
  bool LayersCollide(int a, int b) const;
  void ResetLayerMatrix();
  void SetGravity(Vector3 g);
  Vector3 gravity() const { return gravity_; }

  // Closest hit along the ray on bodies whose layer is in layerMask (bit n = layer n).
  std::optional<RaycastHit> Raycast(Vector3 origin, Vector3 direction, float maxDistance,
                                    std::uint32_t layerMask = Physics::kAllLayers);
  // The object a body of this world belongs to, or none.
  GameObject* ObjectOf(Physics::BodyId body) const;

  std::uint64_t generation() const { return generation_; }
  bool IsCurrent(const PhysicsBodyHandle& h) const {
    return h.id.IsValid() && h.generation == generation_;
  }

  // One physics step: bodies brought up to date, kinematic bodies and ragdoll targets pushed,
  // one world step, dynamic bodies and limbs written back to their transforms, then the
  // contact events delivered.
  void FixedStep(float dt) override;
  // FixedStep in its parts, for tools that time the world step alone: PrepareStep (Sync and
  // the pushes), world().Step(dt), FinishStep (write-back and contact events).
  void PrepareStep();
  void FinishStep();
  void OnSceneUnloading() override { stale_ = true; }
  void OnSceneLoaded() override;

 private:
  friend class Collider;
  friend class Rigidbody;
  friend class RagdollPuppet;

  struct Owner {
    Ref<GameObject> object;
    Ref<Collider> collider;
    Ref<Rigidbody> rigidbody;
  };

  void EnsureWorld();
  void Recreate();
  void Register(Collider* c);
  void Unregister(Collider* c);
  void Register(Rigidbody* rb);
  void Unregister(Rigidbody* rb);
  void Register(RagdollPuppet* p);
  void Unregister(RagdollPuppet* p);
  void SetOwner(Physics::BodyId id, Owner owner);
  // Destroys a body made by the system when it belongs to the current world.
  void Release(PhysicsBodyHandle& h);
  // The owner of a removed body is kept until the events of the next step are delivered: the
  // other side of its open contacts still gets its end.
  void ForgetLater(Physics::BodyId id) { released_.push_back(id.value); }
  // Before a body is removed: its own object hears the end of each open contact too (the
  // service tells only the other side), with the events of the next step.
  void EndContactsOf(Physics::BodyId id);

  void SyncRigidbody(Rigidbody& rb);
  void SyncCollider(Collider& c);
  void PreStep();
  void PostStep();
  bool DynamicListHolds() const;
  void RebuildDynamicList();
  void DeliverContacts();
  Collision Describe(const Owner& other, Physics::BodyId otherBody, const Owner& self,
                     Physics::BodyId selfBody) const;

  std::unique_ptr<Physics::PhysicsWorld> world_;
  std::uint64_t generation_ = 0;
  bool stale_ = false;
  std::uint64_t syncStamp_ = 0;
  Vector3 gravity_{0, -9.81f, 0};
  std::array<std::uint32_t, Physics::kLayerCount> layerMatrix_{};

  std::vector<Ref<Rigidbody>> rigidbodies_;
  std::vector<Ref<Collider>> colliders_;
  std::vector<Ref<RagdollPuppet>> puppets_;
  std::unordered_map<std::uint32_t, Owner> owners_;  // by body id, current world only
  std::vector<std::uint32_t> released_;
  std::vector<Physics::ContactEvent> pendingEnds_;

  // Dynamic bodies in write-back order (by depth), kept between steps.
  struct DynamicEntry {
    Ref<Rigidbody> rigidbody;
    int depth = 0;
  };
  std::vector<DynamicEntry> dynamic_;
  bool dynamicDirty_ = true;
  // Buffers reused by every step.
  std::vector<ColliderShape> gathered_;
  std::vector<Physics::BodyId> contactScratch_;
  struct Delivery {
    std::vector<Physics::ContactEvent> events;
    std::vector<std::uint32_t> forget;
    std::vector<std::shared_ptr<Component>> components;
  };
  std::vector<std::unique_ptr<Delivery>> deliveries_;  // one per nesting depth
  std::size_t deliveryDepth_ = 0;
};

// Base of the collider components. The component's enabled flag is the collider's: a disabled
// collider neither collides, reports, nor is hit by rays (open contacts end).
class Collider : public Component {
  RUNTIME_TYPE(Collider, "Runtime.Collider")
 public:
  Vector3 Center{};  // in the object's space (scaled by it)
  bool ReportContacts = true;
  bool IsObstacle = false;  // read by navigation set-ups; physics ignores it
  void Reflect(FieldVisitor& v) override;

  // The rigid body this collider is a shape of: the nearest enabled Rigidbody on its object or
  // an ancestor, or none (a static collider).
  Rigidbody* attachedRigidbody() const;
  // The shape in the object's own space, sized by `scale` (the lossy scale). Throws
  // std::invalid_argument for sizes that give no volume.
  virtual Physics::ShapeDesc LocalShape(Vector3 scale) const = 0;

  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class PhysicsSystem;
  friend class Rigidbody;
  void ApplyEnabled(bool on);

  PhysicsBodyHandle own_;  // a static or kinematic body of its own
  Physics::ShapeDesc ownShape_;
  Physics::BodyKind ownKind_ = Physics::BodyKind::Static;
  Vector3 ownPosition_;
  Quaternion ownRotation_;
  Ref<Rigidbody> compound_;  // the rigid body whose body holds this collider as a shape
  std::uint64_t claimStamp_ = 0;
  // Whether it is live and the rigid body it is attached to, as of the engine's structure
  // stamp and its transform's placement stamp when they were last worked out.
  std::uint64_t seenStructure_ = 0, seenPlacement_ = 0;
  bool seenLive_ = false;
  Rigidbody* seenAttached_ = nullptr;
  bool failed_ = false;
};

class BoxCollider : public Collider {
  RUNTIME_TYPE(BoxCollider, "Runtime.BoxCollider")
 public:
  Vector3 Size{1, 1, 1};
  void Reflect(FieldVisitor& v) override;
  Physics::ShapeDesc LocalShape(Vector3 scale) const override;
};

class SphereCollider : public Collider {
  RUNTIME_TYPE(SphereCollider, "Runtime.SphereCollider")
 public:
  float Radius = 0.5f;  // scaled by the largest axis of the lossy scale
  void Reflect(FieldVisitor& v) override;
  Physics::ShapeDesc LocalShape(Vector3 scale) const override;
};

// Along the object's y axis. Height is the whole length, caps included (at least 2 x Radius).
class CapsuleCollider : public Collider {
  RUNTIME_TYPE(CapsuleCollider, "Runtime.CapsuleCollider")
 public:
  float Radius = 0.5f;  // scaled by the larger of the x and z scales
  float Height = 2.0f;  // scaled by the y scale
  void Reflect(FieldVisitor& v) override;
  Physics::ShapeDesc LocalShape(Vector3 scale) const override;
};

// A rigid body made of the colliders on its object and on descendants that have no enabled
// Rigidbody of their own. Dynamic bodies write their pose back to the object every step (an
// object moved by anyone else is teleported there); kinematic bodies follow their transform
// every step and push dynamic bodies. Disabling or destroying the component removes the body
// (its open contacts end); its colliders become static.
//
// On a ragdoll limb (an object made by a RagdollPuppet) the component stands for the limb's
// body: its fields are not applied, the velocity and force calls act on the limb.
class Rigidbody final : public Component {
  RUNTIME_TYPE(Rigidbody, "Runtime.Rigidbody")
 public:
  float Mass = 1.0f;  // kg, > 0
  bool IsKinematic = false;
  bool UseGravity = true;
  float Drag = 0.0f;  // 1/s: velocity decays as exp(-Drag t)
  float AngularDrag = 0.05f;
  // Sweeps fast steps so that the body cannot pass through a floor or a wall (see
  // Physics::BodyDesc::continuousCollision): for small fast bodies, thrown props.
  bool ContinuousCollision = false;
  void Reflect(FieldVisitor& v) override;

  // Velocities in m/s and rad/s. Before the body exists (until the next step after enabling)
  // they are kept and given to it when it is made.
  Vector3 velocity() const;
  void SetVelocity(Vector3 v);
  Vector3 angularVelocity() const;
  void SetAngularVelocity(Vector3 w);
  // A force acts during the next step only; an impulse changes the velocity at once.
  void AddForce(Vector3 force);
  void AddImpulse(Vector3 impulse);
  void AddTorque(Vector3 torque);

  bool isKinematic() const;
  void SetIsKinematic(bool kinematic) { IsKinematic = kinematic; }
  bool IsRagdollLimb() const;
  // The body in the current world, or none.
  Physics::BodyId body() const;
  // The colliders that make up the body (as of the last step).
  std::vector<Collider*> colliders() const;

  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class PhysicsSystem;
  friend class Collider;
  friend class RagdollPuppet;
  using Shape = ColliderShape;
  PhysicsSystem* System() const;
  void Gather(std::vector<Shape>& out) const;
  void GatherFrom(const GameObject& go, Vector3 origin, Quaternion inverse,
                  std::vector<Shape>& out) const;

  PhysicsBodyHandle body_;  // on a ragdoll limb: the limb's body, owned by its puppet
  std::vector<Shape> shapes_;
  Vector3 pendingVelocity_, pendingAngular_, pendingForce_, pendingTorque_;
  bool hasPendingVelocity_ = false, hasPendingAngular_ = false;
  Vector3 writtenPosition_;
  Quaternion writtenRotation_;
  bool failed_ = false;
};

struct PhysicsLayerPair {
  std::int32_t A = 0;
  std::int32_t B = 0;
  void Reflect(FieldVisitor& v) {
    Field(v, "A", A);
    Field(v, "B", B);
  }
};

// Scene-wide physics settings: when enabled it resets the system's layer matrix to "all
// collide", then keeps the listed pairs apart, and sets the gravity.
class PhysicsSettings : public Component {
  RUNTIME_TYPE_ORDERED(PhysicsSettings, "Runtime.PhysicsSettings", -500)
 public:
  std::vector<PhysicsLayerPair> IgnoredLayerPairs;
  Vector3 Gravity{0, -9.81f, 0};
  void Reflect(FieldVisitor& v) override {
    Field(v, "IgnoredLayerPairs", IgnoredLayerPairs);
    Field(v, "Gravity", Gravity);
  }
  bool WantsUpdates() const override { return false; }
  void OnEnable() override;
};

}  // namespace Runtime
