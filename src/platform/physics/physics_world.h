#pragma once
// The physics service: one PhysicsWorld per scene, bodies addressed by opaque ids.
// Nothing here knows about scene objects; each body carries a 64-bit `userData` that the
// component layer uses to map a body back to its object.
//
// Units: metres, kilograms, seconds; angles in radians where a rate is given (angular velocity).
// A body's position is its centre of mass; collider shapes are placed relative to it.
//
// Errors: an unknown or destroyed BodyId, a layer outside 0-31 or a malformed description throws
// std::invalid_argument / std::out_of_range with a message naming the problem.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/math/math.h"

namespace Runtime::Physics {

constexpr int kLayerCount = 32;
constexpr std::uint32_t kAllLayers = 0xFFFFFFFFu;

// Opaque handle. Ids are never reused within a world, so a stale id can never address a newer
// body; value 0 is "no body".
struct BodyId {
  std::uint32_t value = 0;
  constexpr bool IsValid() const { return value != 0; }
  constexpr auto operator<=>(const BodyId&) const = default;
};

struct RagdollId {
  std::uint32_t value = 0;
  constexpr bool IsValid() const { return value != 0; }
  constexpr auto operator<=>(const RagdollId&) const = default;
};

enum class BodyKind {
  Static,     // never moves by itself; moved only by SetTransform
  Kinematic,  // moved by SetKinematicTarget; pushes dynamic bodies, never pushed back
  Dynamic,    // simulated
};

enum class ShapeType { Box, Sphere, Capsule };

struct ShapeDesc {
  ShapeType type = ShapeType::Box;
  Vector3 halfExtents{0.5f, 0.5f, 0.5f};  // box
  float radius = 0.5f;                    // sphere, capsule
  float height = 2.0f;                    // capsule: total length along local y, caps included
  Vector3 localPosition{};                // relative to the body
  Quaternion localRotation{};
  bool enabled = true;  // a disabled collider neither collides nor reports nor is hit by rays

  static ShapeDesc Box(Vector3 halfExtents, Vector3 offset = {}) {
    ShapeDesc s;
    s.type = ShapeType::Box;
    s.halfExtents = halfExtents;
    s.localPosition = offset;
    return s;
  }
  static ShapeDesc Sphere(float radius, Vector3 offset = {}) {
    ShapeDesc s;
    s.type = ShapeType::Sphere;
    s.radius = radius;
    s.localPosition = offset;
    return s;
  }
  static ShapeDesc Capsule(float radius, float height, Vector3 offset = {}) {
    ShapeDesc s;
    s.type = ShapeType::Capsule;
    s.radius = radius;
    s.height = height;
    s.localPosition = offset;
    return s;
  }
};

struct BodyDesc {
  BodyKind kind = BodyKind::Dynamic;
  float mass = 1.0f;  // used while dynamic; must be > 0 for a dynamic body
  Vector3 position{};
  Quaternion rotation{};
  int layer = 0;  // 0-31
  std::vector<ShapeDesc> shapes;
  float friction = 0.6f;
  float restitution = 0.0f;
  // Rolling friction (against turning about an axis across the contact normal) and spinning
  // friction (about the normal), as lever arms in metres, each combined with the other body's
  // friction. Negative: suited to the shapes. A body whose enabled shapes are all round (spheres,
  // capsules) gets a tenth of its thinnest radius for both, as nothing else stops it: a ball,
  // or a capsule lying on its side, touches the floor along a point or a line and would roll or
  // spin forever (the solver even feeds it a little spin); any other body gets none.
  float rollingFriction = -1.0f;
  float spinningFriction = -1.0f;
  float linearDamping = 0.0f;  // fraction of velocity lost per second, 0-1
  float angularDamping = 0.05f;
  bool reportContacts = true;  // false: collides normally but no pair with it is ever reported
  // Bodies that share a non-zero group never collide with each other (a ragdoll's own limbs).
  std::uint32_t collisionGroup = 0;
  std::uint64_t userData = 0;
  // Continuous collision (dynamic bodies): a step that would carry the body farther than its
  // own thinnest half-size is swept first, so a small fast body cannot pass through a floor or
  // a wall between two steps. For small fast bodies only: it costs a sweep per fast step.
  bool continuousCollision = false;
  // Friction across each contact both ways, along directions kept from step to step, instead of
  // Bullet's default: one direction per contact point, the one it slips in, chosen anew every
  // step. The default is cheaper and suits what slides, rolls and tumbles; it holds nothing
  // across that direction, so bodies lying on each other at single points (capsules crossing)
  // creep sideways instead of coming to rest. A pair gets it when either body asks.
  bool twoWayFriction = false;
};

struct BodyTransform {
  Vector3 position;
  Quaternion rotation;
};

// One side of a pair's contact beginning or ending. Each begin/end is listed twice, once with
// each body as `self`, so every body's owner gets its own event. `normal` points from `other`
// towards `self` (the direction in which `other` pushes `self`); `point` is the deepest contact
// point between the two (for an end: the last one seen).
struct ContactEvent {
  BodyId self;
  BodyId other;
  bool begin = true;
  Vector3 point;
  Vector3 normal;
};

struct RayHit {
  BodyId body;
  Vector3 point;
  Vector3 normal;
  float distance = 0;
};

class Ragdoll;
struct RagdollDesc;

class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // One simulation step of exactly `dt` seconds (the runtime's fixed step, 0.02 s), in this
  // order: ragdoll drives, Bullet step, contact events. Deterministic: the same calls in the same
  // order give bit-identical results. Throws std::invalid_argument unless dt is finite and > 0.
  void Step(float dt);

  void SetGravity(Vector3 g);
  Vector3 Gravity() const;

  // --- Bodies ---
  BodyId CreateBody(const BodyDesc& desc);
  // Ends the body's open contacts (reported to the other side at the next Step). Ragdoll limbs
  // belong to their ragdoll and cannot be destroyed on their own.
  void DestroyBody(BodyId id);
  bool Exists(BodyId id) const;

  BodyKind Kind(BodyId id) const;
  // Converts at run time (kinematic tray thrown, ragdoll switching mode). The current transform
  // and velocity carry over; a kinematic body keeps the velocity implied by its last motion.
  void SetKind(BodyId id, BodyKind kind);
  float Mass(BodyId id) const;
  void SetMass(BodyId id, float mass);

  int Layer(BodyId id) const;
  void SetBodyLayer(BodyId id, int layer);
  std::uint64_t UserData(BodyId id) const;
  void SetUserData(BodyId id, std::uint64_t userData);
  // Dynamic and put to sleep: not simulated until something that moves meets it (or it is
  // pushed, moved or changed through this interface).
  bool Sleeping(BodyId id) const;
  bool ReportsContacts(BodyId id) const;
  void SetReportContacts(BodyId id, bool report);
  bool ContinuousCollision(BodyId id) const;
  void SetContinuousCollision(BodyId id, bool on);

  std::size_t ShapeCount(BodyId id) const;
  bool ColliderEnabled(BodyId id, std::size_t shapeIndex) const;
  void SetColliderEnabled(BodyId id, std::size_t shapeIndex, bool enabled);

  BodyTransform GetTransform(BodyId id) const;
  // Teleports: no velocity results from the move (for a kinematic body too).
  void SetTransform(BodyId id, Vector3 position, Quaternion rotation);
  // Kinematic bodies only: the pose the body reaches at the end of the next Step. The body
  // moves through it with the matching velocity, so dynamic bodies it meets are pushed.
  void SetKinematicTarget(BodyId id, Vector3 position, Quaternion rotation);

  // Velocities of static bodies read zero; for kinematic bodies they are the ones implied by the
  // last step's motion. Setting a velocity or applying a force to a non-dynamic body does nothing.
  Vector3 GetLinearVelocity(BodyId id) const;
  void SetLinearVelocity(BodyId id, Vector3 v);
  Vector3 GetAngularVelocity(BodyId id) const;  // rad/s
  void SetAngularVelocity(BodyId id, Vector3 w);
  // A force acts during the next Step only; an impulse changes the velocity at once.
  void AddForce(BodyId id, Vector3 force);
  void AddTorque(BodyId id, Vector3 torque);
  void AddImpulse(BodyId id, Vector3 impulse);
  void AddImpulseAtPoint(BodyId id, Vector3 impulse, Vector3 worldPoint);

  // The pair never collides (and so never reports) while ignored; used for jointed limbs.
  void SetIgnoreCollision(BodyId a, BodyId b, bool ignore);

  // --- Layers: symmetric 32 x 32 matrix, all pairs collide by default ---
  void SetLayersCollide(int a, int b, bool collide);
  bool LayersCollide(int a, int b) const;

  // --- Contacts ---
  // Events of the last Step, ordered by pair (lower id first) so that runs are reproducible.
  // Rules: a pair (A, B) is in contact while any of Bullet's persistent contact points between
  // them lies within the contact breaking distance (0.02 m), so a resting pair does not flicker.
  // Each contact begins once and ends once. Nothing is reported for a pair when both bodies are
  // static or kinematic, either body has reportContacts false, the layers do not collide, the
  // pair is ignored, or the touching collider is disabled. A pair that stops qualifying (a kind,
  // layer or flag change) ends like a separation. The list stays valid until the next Step;
  // bodies created or destroyed while it is read do not disturb it.
  const std::vector<ContactEvent>& ContactEvents() const;
  // Hands the events of the last Step over by trading buffers with `out` (whose old contents
  // are dropped); ContactEvents() is empty afterwards until the next Step.
  void TakeContactEvents(std::vector<ContactEvent>& out);
  // Bodies currently in a reported contact with `id` (ascending ids).
  std::vector<BodyId> ContactsOf(BodyId id) const;
  // The same into `out` (its buffer reused).
  void ContactsOf(BodyId id, std::vector<BodyId>& out) const;

  // Closest hit along the ray within maxDistance, on bodies whose layer is in layerMask (bit n
  // = layer n). Static, kinematic and dynamic bodies are hit alike; disabled colliders are not.
  std::optional<RayHit> RayCast(Vector3 origin, Vector3 direction, float maxDistance,
                                std::uint32_t layerMask = kAllLayers) const;

  // --- Ragdolls (owned by the world; see ragdoll.h) ---
  RagdollId CreateRagdoll(const RagdollDesc& desc);
  void DestroyRagdoll(RagdollId id);
  Ragdoll& GetRagdoll(RagdollId id);
  const Ragdoll& GetRagdoll(RagdollId id) const;

  std::size_t BodyCount() const;
  // Pairs of bodies touching after the last step (a contact point within the breaking
  // distance), reported or not: what the solver had to work on, for tools and benchmarks.
  std::size_t TouchingPairCount() const;

  struct Impl;  // internal (Bullet objects), shared with the ragdoll implementation

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace Runtime::Physics
