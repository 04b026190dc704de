#pragma once
// Internal to the physics module: the Bullet objects behind PhysicsWorld and Ragdoll.

#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math/rotation_lanes.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/ragdoll.h"

namespace Runtime::Physics {

inline btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion ToBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
inline Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline btTransform ToBt(Vector3 p, Quaternion q) { return btTransform(ToBt(q), ToBt(p)); }

// btTransform(ToBt(q), ToBt(p)) from a rotation in lanes: the basis is btMatrix3x3::setRotation's
// scalar formula (this Bullet's interface has no SSE), each lane doing its entries' products
// and sums in that order, so the matrix is the same bits.
inline void SetTransformInLanes(btTransform& t, Lanes::V position, Lanes::Q rotation) {
  const Vector3 p = Lanes::Store(position);
  t.setOrigin(ToBt(p));
#if defined(__SSE2__) && \
    !(defined(BT_USE_SIMD_VECTOR3) && defined(BT_USE_SSE_IN_API) && defined(BT_USE_SSE))
  const __m128 q = rotation.v;
  const float d = Lanes::Dot(rotation, rotation);
  const __m128 qs = _mm_mul_ps(q, _mm_set1_ps(2.0f / d));  // xs ys zs -
  using Lanes::Detail::Shuffle;
  // (yy, xx, xx) + (zz, zz, yy) under 1; (xy, xz, yz) with (wz, wy, wx). Lane 3 is not read.
  const __m128 a = _mm_mul_ps(Shuffle<1, 0, 0, 3>(q), Shuffle<1, 0, 0, 3>(qs));
  const __m128 b = _mm_mul_ps(Shuffle<2, 2, 1, 3>(q), Shuffle<2, 2, 1, 3>(qs));
  const __m128 diag = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_add_ps(a, b));
  const __m128 prod = _mm_mul_ps(Shuffle<0, 0, 1, 3>(q), Shuffle<1, 2, 2, 3>(qs));
  const __m128 spin = _mm_mul_ps(Shuffle<3, 3, 3, 3>(q), Shuffle<2, 1, 0, 3>(qs));
  alignas(16) float dg[4], sum[4], diff[4];
  _mm_store_ps(dg, diag);
  _mm_store_ps(sum, _mm_add_ps(prod, spin));   // xy + wz, xz + wy, yz + wx
  _mm_store_ps(diff, _mm_sub_ps(prod, spin));  // xy - wz, xz - wy, yz - wx
  t.getBasis().setValue(dg[0], diff[0], sum[1], sum[0], dg[1], diff[2], diff[1], sum[2], dg[2]);
#else
  t.setRotation(ToBt(Lanes::Store(rotation)));
#endif
}

struct Body {
  BodyId id;
  BodyKind kind = BodyKind::Dynamic;
  float mass = 1.0f;
  int layer = 0;
  bool reportContacts = true;
  std::uint32_t group = 0;
  std::uint64_t userData = 0;
  RagdollId ragdoll;        // owner, if a ragdoll limb
  bool neverSleep = false;  // a driven ragdoll limb must not fall asleep between pushes
  bool continuous = false;  // continuous collision asked for (applied while dynamic)
  float rollingFriction = -1, spinningFriction = -1;  // as asked for; negative: suited
  bool turningFriction = true;  // false: none whatever was asked (ragdoll limbs)
  bool twoWayFriction = false;  // change through Impl::SetTwoWayFriction (counted)
  std::vector<ShapeDesc> shapeDescs;
  std::vector<std::unique_ptr<btCollisionShape>> shapes;  // one per desc, enabled or not
  std::unique_ptr<btCompoundShape> compound;              // when not a single centred shape
  std::unique_ptr<btDefaultMotionState> motionState;      // feeds kinematic targets
  std::unique_ptr<btRigidBody> rb;
  std::vector<BodyId> ignored;  // pairs set with SetIgnoreCollision
};

// Tags each broadphase pair by the layer matrix, kinds and collision groups. Pairs rejected here
// never get a manifold, so they cost nothing and report nothing.
struct LayerFilter : btOverlapFilterCallback {
  const std::array<std::uint32_t, kLayerCount>* matrix = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

// Bullet's solver with the friction model chosen per contact pair: a manifold where either body
// asks for two-way friction is set up as if the world used two friction directions per point,
// kept from step to step (Bullet's own modes); every other manifold as the world says.
class PairFrictionSolver : public btSequentialImpulseConstraintSolver {
 public:
  // Bodies that ask for it: with none, contacts are set up by Bullet's own code alone.
  std::size_t twoWayBodies = 0;

 protected:
  void convertContacts(btPersistentManifold** manifolds, int count,
                       const btContactSolverInfo& info) override;
  btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int count,
                                         const btContactSolverInfo& info) override;

 private:
  // Ranges of the contact pool set up with two directions, for the write-back.
  std::vector<std::pair<int, int>> twoWay_;
};

struct PhysicsWorld::Impl {
  Impl();
  ~Impl();

  Body& Get(BodyId id);
  const Body& Get(BodyId id) const;
  BodyId Create(const BodyDesc& desc, RagdollId owner);
  void Destroy(BodyId id);
  // Re-enters the body into the broadphase so that filtering is decided again.
  void Refresh(Body& b);
  void ApplyKind(Body& b, BodyKind kind);
  void SetupKind(Body& b);  // flags, mass and motion state for b.kind
  void WakeNeighbours(Body& b);
  void RebuildShape(Body& b);
  void UpdateMassProps(Body& b);
  void UpdateContinuous(Body& b);      // after a change of kind, shapes or the flag
  void ApplyTurningFriction(Body& b);  // after a change of shapes or the limb's state
  void Teleport(Body& b, const btTransform& t);
  void SetIgnore(Body& a, Body& b, bool ignore);
  void SetTwoWayFriction(Body& b, bool on);
  void ComputeContacts();

  std::array<std::uint32_t, kLayerCount> layerMatrix{};
  LayerFilter filter;
  std::unique_ptr<btDefaultCollisionConfiguration> config;
  std::unique_ptr<btCollisionDispatcher> dispatcher;
  std::unique_ptr<btDbvtBroadphase> broadphase;
  std::unique_ptr<PairFrictionSolver> solver;
  std::unique_ptr<btDiscreteDynamicsWorld> world;

  // Slot i holds the body with id i + 1; destroyed bodies leave an empty slot (ids are unique).
  std::vector<std::unique_ptr<Body>> bodies;
  std::size_t liveBodies = 0;
  std::vector<std::unique_ptr<Ragdoll>> ragdolls;  // slot i: ragdoll id i + 1
  std::uint32_t nextGroup = 0x80000000u;           // groups handed to ragdolls

  struct Pair {
    std::uint32_t lo = 0, hi = 0;
    btVector3 point;
    btVector3 normalOnLo;  // points from hi towards lo
    float distance = 0;
  };
  std::vector<Pair> contacts;  // reported pairs in contact after the last step, sorted
  std::vector<Pair> scratch;
  std::vector<ContactEvent> events;
  std::vector<ContactEvent> pendingEvents;  // ends caused by destroys between steps
};

}  // namespace Runtime::Physics
