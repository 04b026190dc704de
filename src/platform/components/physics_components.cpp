/*
 * Mirrors colliders, rigid bodies and ragdoll puppets into a physics world and carries the results
 * back to the scene. Components register when enabled; Sync compares them with the bodies built
 * earlier and creates, updates or releases bodies, rigid bodies first so that they can claim their
 * colliders. A fixed step runs Sync, PreStep, the world step, PostStep and contact delivery in
 * that order. Body handles carry the generation of their world, so replacing the world outdates
 * them all. Velocities and forces given to a rigid body without a body wait in pending fields
 * until one is made.
 */
#include "platform/components/physics_components.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/components/ragdoll_puppet.h"
#include "platform/core/log.h"

namespace Runtime {

using Physics::BodyId;
using Physics::BodyKind;
using Physics::ShapeDesc;

namespace {

// The tolerance grows with a but is at least 1e-6: for a = 1000 it is 0.001, for a = 0.5 it is
// 0.000001. Rounding in a recomputed size then does not count as a change.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(a)); }

// The enabled flag is not compared: switching a shape goes through SetColliderEnabled and keeps
// the body, while a difference found here rebuilds it.
bool SameGeometry(const ShapeDesc& a, const ShapeDesc& b) {
  return a.type == b.type && a.halfExtents == b.halfExtents && Near(a.radius, b.radius) &&
         Near(a.height, b.height) && a.localPosition == b.localPosition &&
         a.localRotation == b.localRotation;
}

// Drag as a decay rate (v' = -Drag v) turned into the service's fraction lost per second.
float Damping(float drag) { return 1.0f - std::exp(-drag); }

template <class T>
void AddUnique(std::vector<Ref<T>>& list, T* item) {
  // Repeats do arrive: a collider registers on each enable but leaves the list only when
  // destroyed.
  for (const auto& r : list)
    if (r.get() == item) return;
  list.emplace_back(item);
}

// The slot is emptied, not erased: the step walks the lists by index and may be inside one.
template <class T>
bool RemoveFrom(std::vector<Ref<T>>& list, const T* item) {
  for (auto& r : list)
    if (r.get() == item) {
      r = nullptr;
      return true;
    }
  return false;
}

// Called by Sync before its loops take their counts, so the indices they use stay steady.
template <class T>
void Prune(std::vector<Ref<T>>& list) {
  std::erase_if(list, [](const Ref<T>& r) { return !r; });
}

// Counts the parents: a root has depth 0, its child 1. A parent is thus always less deep than its
// children.
int Depth(const Transform* t) {
  int d = 0;
  for (const Transform* p = t->parent(); p; p = p->parent()) ++d;
  return d;
}

std::string Named(const Component& c) {
  return c.GetType().shortName + " on '" + (c.gameObject() ? c.gameObject()->GetName() : "") + "'";
}

void ReportFailure(const Component& c, const std::exception& e) {
  Log::Error(Named(c) + ": " + e.what(), c.gameObject());
}

void CheckLayer(int layer) {
  if (layer < 0 || layer >= Physics::kLayerCount)
    throw std::out_of_range("physics layer " + std::to_string(layer) + " is outside 0-31");
}

}  // namespace

// ---------------------------------------------------------------- system

PhysicsSystem::PhysicsSystem() {
  // All bits set means that all layers collide. This must come before Recreate, which reads the
  // matrix.
  layerMatrix_.fill(0xFFFFFFFFu);
  Recreate();
}

PhysicsSystem::~PhysicsSystem() = default;

PhysicsSystem& PhysicsSystem::Of(Engine& engine) {
  if (auto* s = engine.GetSystem<PhysicsSystem>()) return *s;
  auto made = std::make_shared<PhysicsSystem>();
  PhysicsSystem& ref = *made;
  engine.AddSystem(std::move(made));
  return ref;
}

PhysicsSystem* PhysicsSystem::Find(const Engine& engine) {
  return engine.GetSystem<PhysicsSystem>();
}

Physics::PhysicsWorld& PhysicsSystem::world() {
  EnsureWorld();
  return *world_;
}

void PhysicsSystem::EnsureWorld() {
  if (stale_) Recreate();
}

void PhysicsSystem::Recreate() {
  // Every handle of the old world now reads as none; the components rebuild at the next sync.
  owners_.clear();
  // Queued ends and released ids name bodies of the old world, so they are dropped and no end
  // events are sent for them.
  released_.clear();
  pendingEnds_.clear();
  world_.reset();
  world_ = std::make_unique<Physics::PhysicsWorld>();
  world_->SetGravity(gravity_);
  // The matrix is symmetric, so half of it and the diagonal are enough. Gravity and layer rules
  // outlive a world because this system keeps its own copy.
  for (int a = 0; a < Physics::kLayerCount; ++a)
    for (int b = a; b < Physics::kLayerCount; ++b)
      if (!LayersCollide(a, b)) world_->SetLayersCollide(a, b, false);
  // Handles made before this point no longer match, and a contact delivery in progress stops when
  // it sees the number change.
  ++generation_;
  stale_ = false;
}

void PhysicsSystem::OnSceneLoaded() {
  if (stale_) Recreate();
}

void PhysicsSystem::SetLayersCollide(int a, int b, bool collide) {
  CheckLayer(a);
  CheckLayer(b);
  auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
  if (collide) {
    layerMatrix_[ua] |= 1u << b;
    layerMatrix_[ub] |= 1u << a;
  } else {
    // Both rows change, so the answer is the same for either order of the pair. With a = 3 and b =
    // 5, bit 5 of row 3 and bit 3 of row 5 are cleared.
    layerMatrix_[ua] &= ~(1u << b);
    layerMatrix_[ub] &= ~(1u << a);
  }
  // The present world follows at once; a later one gets the rule from the matrix in Recreate.
  world_->SetLayersCollide(a, b, collide);
}

bool PhysicsSystem::LayersCollide(int a, int b) const {
  CheckLayer(a);
  CheckLayer(b);
  return ((layerMatrix_[static_cast<std::size_t>(a)] >> b) & 1u) != 0;
}

void PhysicsSystem::ResetLayerMatrix() {
  for (int a = 0; a < Physics::kLayerCount; ++a)
    for (int b = a; b < Physics::kLayerCount; ++b)
      if (!LayersCollide(a, b)) SetLayersCollide(a, b, true);
}

void PhysicsSystem::SetGravity(Vector3 g) {
  world_->SetGravity(g);
  // Kept for the next world, and for PreStep, which cancels it on bodies that do not use gravity.
  gravity_ = g;
}

std::optional<RaycastHit> PhysicsSystem::Raycast(Vector3 origin, Vector3 direction,
                                                 float maxDistance, std::uint32_t layerMask) {
  // Brings the world up to date, so the ray meets colliders added, resized or switched since the
  // last step, and static ones where they stand now.
  Sync();
  auto hit = world_->RayCast(origin, direction, maxDistance, layerMask);
  if (!hit) return std::nullopt;
  RaycastHit out;
  out.point = hit->point;
  out.normal = hit->normal;
  out.distance = hit->distance;
  // A body without an owner entry still gives a hit with its point, normal and distance.
  if (auto it = owners_.find(hit->body.value); it != owners_.end()) {
    out.gameObject = it->second.object.get();
    out.collider = it->second.collider.get();
    out.rigidbody = it->second.rigidbody.get();
  }
  return out;
}

GameObject* PhysicsSystem::ObjectOf(BodyId body) const {
  auto it = owners_.find(body.value);
  return it == owners_.end() ? nullptr : it->second.object.get();
}

void PhysicsSystem::Register(Collider* c) { AddUnique(colliders_, c); }
void PhysicsSystem::Unregister(Collider* c) { RemoveFrom(colliders_, c); }
void PhysicsSystem::Register(Rigidbody* rb) {
  AddUnique(rigidbodies_, rb);
  // The list of dynamic bodies is made again at the next write-back.
  dynamicDirty_ = true;
}
void PhysicsSystem::Unregister(Rigidbody* rb) {
  RemoveFrom(rigidbodies_, rb);
  dynamicDirty_ = true;
}
void PhysicsSystem::Register(RagdollPuppet* p) { AddUnique(puppets_, p); }
void PhysicsSystem::Unregister(RagdollPuppet* p) { RemoveFrom(puppets_, p); }

void PhysicsSystem::SetOwner(BodyId id, Owner owner) { owners_[id.value] = std::move(owner); }

void PhysicsSystem::EndContactsOf(BodyId id) {
  // The body must still exist here, since the world is asked what it touches. The ends carry a
  // zero point and normal.
  world_->ContactsOf(id, contactScratch_);
  for (BodyId other : contactScratch_) pendingEnds_.push_back({id, other, false, {}, {}});
}

void PhysicsSystem::Release(PhysicsBodyHandle& h) {
  if (IsCurrent(h) && world_->Exists(h.id)) {
    EndContactsOf(h.id);
    world_->DestroyBody(h.id);
    // The owner entry has to outlive the body, because DeliverContacts looks up both sides of the
    // queued ends.
    ForgetLater(h.id);
  }
  // Reset in every case, also for a handle of an earlier world, so a second Release finds nothing
  // to do.
  h = {};
}

// ---------------------------------------------------------------- sync

void PhysicsSystem::Sync() {
  EnsureWorld();
  // A new number outdates all claims of earlier passes at once, without visiting the colliders.
  ++syncStamp_;
  Prune(rigidbodies_);
  Prune(colliders_);
  Prune(puppets_);
  // Rigid bodies first: they claim their colliders, and what is left is static. The lists are
  // walked by index over the entries there were at the start (removals only empty slots).
  for (std::size_t i = 0, n = rigidbodies_.size(); i < n; ++i) {
    Rigidbody* rb = rigidbodies_[i].get();
    // A rigid body that failed is skipped until it is enabled again, so its error is logged once
    // and not at every sync.
    if (!rb || !rb->isActiveAndEnabled() || rb->failed_) continue;
    try {
      SyncRigidbody(*rb);
    } catch (const std::exception& e) {
      rb->failed_ = true;
      ReportFailure(*rb, e);
    }
  }
  for (std::size_t i = 0, n = colliders_.size(); i < n; ++i) {
    Collider* c = colliders_[i].get();
    if (!c || c->failed_) continue;
    try {
      SyncCollider(*c);
    } catch (const std::exception& e) {
      c->failed_ = true;
      // A collider that fails gives up its body, so no outdated shape of it stays in the world.
      Release(c->own_);
      ReportFailure(*c, e);
    }
  }
  for (std::size_t i = 0, n = puppets_.size(); i < n; ++i) {
    RagdollPuppet* p = puppets_[i].get();
    if (p && p->isActiveAndEnabled() && !p->RagdollIn(*this)) p->Build(*this);
  }
}

void PhysicsSystem::SyncRigidbody(Rigidbody& rb) {
  // One buffer serves all rigid bodies and is overwritten by the next one; what has to last is
  // copied into shapes_.
  std::vector<Rigidbody::Shape>& want = gathered_;
  rb.Gather(want);
  for (auto& s : want) {
    Collider* c = s.collider.get();
    // Tells SyncCollider, later in this pass, that the collider is already part of a rigid body.
    c->claimStamp_ = syncStamp_;
    if (c->compound_.get() != &rb) c->compound_ = &rb;
  }
  // Reporting is a property of the whole body: one collider asking for it is enough, and a body
  // without colliders reports too.
  bool report = want.empty() || std::any_of(want.begin(), want.end(),
                                            [](const auto& s) { return s.reportContacts; });
  BodyKind kind = rb.IsKinematic ? BodyKind::Kinematic : BodyKind::Dynamic;
  int layer = rb.gameObject()->layer();
  Physics::PhysicsWorld& w = *world_;

  // Shapes are compared place by place, so a collider added, removed, resized or moved within the
  // body, or a changed order, leads to a new body.
  bool rebuild = !IsCurrent(rb.body_) || want.size() != rb.shapes_.size();
  for (std::size_t i = 0; !rebuild && i < want.size(); ++i)
    rebuild = want[i].collider != rb.shapes_[i].collider ||
              !SameGeometry(want[i].desc, rb.shapes_[i].desc);
  if (rebuild) {
    bool had = IsCurrent(rb.body_);
    Vector3 v, av;
    if (had) {
      // Read before Release destroys the body; the new one gets them back below, so a change of
      // shape does not stop a moving object.
      v = w.GetLinearVelocity(rb.body_.id);
      av = w.GetAngularVelocity(rb.body_.id);
      Release(rb.body_);
    }
    const Transform& t = *rb.transform();
    Physics::BodyDesc d;
    d.kind = kind;
    d.mass = rb.Mass;
    d.position = t.position();
    d.rotation = t.rotation();
    d.layer = layer;
    for (const auto& s : want) d.shapes.push_back(s.desc);
    // A drag of 0 loses nothing; a drag of 1 loses 1 - exp(-1), about 63 percent, per second.
    d.linearDamping = Damping(rb.Drag);
    d.angularDamping = Damping(rb.AngularDrag);
    d.reportContacts = report;
    d.userData = rb.InstanceId();
    d.continuousCollision = rb.ContinuousCollision;
    // Emptied before CreateBody, so that a throw there does not leave shapes listed without a
    // body.
    rb.shapes_.clear();
    BodyId id = w.CreateBody(d);
    rb.body_ = {id, generation_};
    rb.shapes_ = want;
    dynamicDirty_ = true;
    // Counts as already written, so PreStep does not take the starting pose for a move made by
    // someone else.
    rb.writtenPosition_ = d.position;
    rb.writtenRotation_ = d.rotation;
    SetOwner(id, {rb.gameObject(), nullptr, &rb});
    if (had) {
      w.SetLinearVelocity(id, v);
      w.SetAngularVelocity(id, av);
    }
    // What was set while there was no body is applied after the carried velocities, then cleared
    // so that a later rebuild does not apply it again.
    if (rb.hasPendingVelocity_) w.SetLinearVelocity(id, rb.pendingVelocity_);
    if (rb.hasPendingAngular_) w.SetAngularVelocity(id, rb.pendingAngular_);
    w.AddForce(id, rb.pendingForce_);
    w.AddTorque(id, rb.pendingTorque_);
    rb.pendingVelocity_ = rb.pendingAngular_ = rb.pendingForce_ = rb.pendingTorque_ = {};
    rb.hasPendingVelocity_ = rb.hasPendingAngular_ = false;
    return;
  }
  BodyId id = rb.body_.id;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A shape is addressed by its position in the list, which is why the stored list and the body
    // must keep the same order.
    if (want[i].desc.enabled != rb.shapes_[i].desc.enabled)
      w.SetColliderEnabled(id, i, want[i].desc.enabled);
    rb.shapes_[i].desc = want[i].desc;
    rb.shapes_[i].reportContacts = want[i].reportContacts;
  }
  if (w.Kind(id) != kind) {
    w.SetKind(id, kind);
    // The body has entered or left the set whose poses PostStep writes back.
    dynamicDirty_ = true;
  }
  // A kinematic body's mass is left alone. When it turns dynamic, this check runs right after the
  // switch and brings the mass up to date.
  if (kind == BodyKind::Dynamic && !Near(w.Mass(id), rb.Mass)) w.SetMass(id, rb.Mass);
  if (w.Layer(id) != layer) w.SetBodyLayer(id, layer);
  if (w.ReportsContacts(id) != report) w.SetReportContacts(id, report);
  if (w.ContinuousCollision(id) != rb.ContinuousCollision)
    w.SetContinuousCollision(id, rb.ContinuousCollision);
}

void PhysicsSystem::SyncCollider(Collider& c) {
  if (c.IsDestroyed()) return;
  // The shape already belongs to a rigid body in this pass; a body of its own would put the same
  // collider into the world twice.
  if (c.claimStamp_ == syncStamp_) {
    Release(c.own_);
    return;
  }
  // No longer claimed, so ApplyEnabled has to turn to the collider's own body.
  c.compound_ = nullptr;
  const Transform& t = *c.transform();
  // Both walk the parents; neither can change without a change of the scene's structure or of
  // a placement on the way up.
  const std::uint64_t structure = c.gameObject()->engine().structureStamp();
  if (c.seenStructure_ != structure || c.seenPlacement_ != t.placementStamp()) {
    c.seenLive_ = c.isActiveAndEnabled();
    c.seenAttached_ = c.attachedRigidbody();
    c.seenStructure_ = structure;
    c.seenPlacement_ = t.placementStamp();
  }
  bool live = c.seenLive_;
  // A collider that is off and has no body needs none. One that has a body keeps it with the shape
  // switched off, ready to be switched on again.
  if (!live && !IsCurrent(c.own_)) return;
  // Left unclaimed under a rigid body: a ragdoll limb's (whose shapes are fixed), so the
  // collider moves with its object as a kinematic body of its own.
  Rigidbody* attached = c.seenAttached_;
  BodyKind kind = attached ? BodyKind::Kinematic : BodyKind::Static;
  ShapeDesc shape = c.LocalShape(t.lossyScale());
  shape.enabled = live;
  Vector3 pos = t.position();
  Quaternion rot = t.rotation();
  int layer = c.gameObject()->layer();
  Physics::PhysicsWorld& w = *world_;
  // The kind changes when the collider comes under a rigid body or leaves it, and that makes a new
  // body as a new shape does.
  if (!IsCurrent(c.own_) || c.ownKind_ != kind || !SameGeometry(shape, c.ownShape_)) {
    Release(c.own_);
    Physics::BodyDesc d;
    d.kind = kind;
    d.mass = 1.0f;
    d.position = pos;
    d.rotation = rot;
    d.layer = layer;
    d.shapes = {shape};
    d.reportContacts = c.ReportContacts;
    d.userData = c.InstanceId();
    BodyId id = w.CreateBody(d);
    c.own_ = {id, generation_};
    c.ownShape_ = shape;
    c.ownKind_ = kind;
    c.ownPosition_ = pos;
    c.ownRotation_ = rot;
    SetOwner(id, {c.gameObject(), &c, attached});
    return;
  }
  BodyId id = c.own_.id;
  if (c.ownShape_.enabled != live) {
    // A collider's own body has exactly one shape, hence index 0.
    w.SetColliderEnabled(id, 0, live);
    c.ownShape_.enabled = live;
  }
  if (w.Layer(id) != layer) w.SetBodyLayer(id, layer);
  if (w.ReportsContacts(id) != c.ReportContacts) w.SetReportContacts(id, c.ReportContacts);
  // Static bodies are placed here, and only after a move. Kinematic ones get their pose as a
  // target in PreStep.
  if (kind == BodyKind::Static && (pos != c.ownPosition_ || rot != c.ownRotation_)) {
    w.SetTransform(id, pos, rot);
    c.ownPosition_ = pos;
    c.ownRotation_ = rot;
  }
}

// ---------------------------------------------------------------- step

void PhysicsSystem::FixedStep(float dt) {
  PrepareStep();
  world_->Step(dt);
  FinishStep();
}

void PhysicsSystem::PrepareStep() {
  Sync();
  PreStep();
}

void PhysicsSystem::FinishStep() {
  // Poses reach the transforms before any handler runs, so handlers see the scene as it is after
  // the step.
  PostStep();
  DeliverContacts();
}

void PhysicsSystem::PreStep() {
  Physics::PhysicsWorld& w = *world_;
  // One bad transform (not finite) is logged and keeps only its own body back.
  for (const Ref<Rigidbody>& ref : rigidbodies_) {
    Rigidbody* rb = ref.get();
    if (!rb || !rb->isActiveAndEnabled() || !IsCurrent(rb->body_)) continue;
    Guarded([&] {
      const Transform& t = *rb->transform();
      BodyId id = rb->body_.id;
      Vector3 pos = t.position();
      Quaternion rot = t.rotation();
      // A kinematic body follows its transform on every step, whereas a dynamic one is touched
      // only when its object was moved from outside.
      if (w.Kind(id) == BodyKind::Kinematic) {
        w.SetKinematicTarget(id, pos, rot);
      } else {
        // Someone else moved the object since the last write-back: the body jumps there.
        if (pos != rb->writtenPosition_ || rot != rb->writtenRotation_)
          w.SetTransform(id, pos, rot);
        // World gravity still acts on the body, so an equal and opposite force is added each step:
        // mass 2 under gravity (0, -9.81, 0) gets (0, 19.62, 0).
        if (!rb->UseGravity) w.AddForce(id, gravity_ * -w.Mass(id));
      }
      // Reached only when the calls above succeed. After a failure the old pose stays recorded, so
      // the move is tried again at the next step.
      rb->writtenPosition_ = pos;
      rb->writtenRotation_ = rot;
    });
  }
  for (std::size_t i = 0, n = colliders_.size(); i < n; ++i) {
    Collider* c = colliders_[i].get();
    // Picks the colliders with a kinematic body of their own; static ones were already placed
    // during Sync.
    if (!c || !IsCurrent(c->own_) || c->ownKind_ != BodyKind::Kinematic) continue;
    Guarded([&] {
      const Transform& t = *c->transform();
      w.SetKinematicTarget(c->own_.id, t.position(), t.rotation());
    });
  }
  for (std::size_t i = 0, n = puppets_.size(); i < n; ++i) {
    RagdollPuppet* p = puppets_[i].get();
    if (p && p->isActiveAndEnabled()) Guarded([&] { p->PreStep(*this); });
  }
}

// Depth is what the order depends on, so an object moved to another parent at the same depth does
// not force a new list.
bool PhysicsSystem::DynamicListHolds() const {
  for (const DynamicEntry& e : dynamic_) {
    Rigidbody* rb = e.rigidbody.get();
    if (!rb || !rb->isActiveAndEnabled() || !IsCurrent(rb->body_) ||
        world_->Kind(rb->body_.id) != BodyKind::Dynamic || Depth(rb->transform()) != e.depth)
      return false;
  }
  return true;
}

void PhysicsSystem::RebuildDynamicList() {
  dynamic_.clear();
  for (const Ref<Rigidbody>& ref : rigidbodies_) {
    Rigidbody* rb = ref.get();
    if (!rb || !rb->isActiveAndEnabled() || !IsCurrent(rb->body_)) continue;
    if (world_->Kind(rb->body_.id) != BodyKind::Dynamic) continue;
    dynamic_.push_back({rb, Depth(rb->transform())});
  }
  // Parents before children, so that a child's world pose is not moved again by its parent.
  std::stable_sort(dynamic_.begin(), dynamic_.end(),
                   [](const DynamicEntry& a, const DynamicEntry& b) { return a.depth < b.depth; });
  dynamicDirty_ = false;
}

void PhysicsSystem::PostStep() {
  Physics::PhysicsWorld& w = *world_;
  // Kept between steps; made again when a body comes, goes or changes kind, or the hierarchy
  // moved one to another depth.
  if (dynamicDirty_ || !DynamicListHolds()) RebuildDynamicList();
  for (const DynamicEntry& e : dynamic_) {
    Rigidbody* rb = e.rigidbody.get();
    Physics::BodyTransform bt = w.GetTransform(rb->body_.id);
    Transform& t = *rb->transform();
    t.SetPositionAndRotation(bt.position, bt.rotation);
    // Read back from the transform and not taken from bt, since passing through the parent's space
    // may round the values and PreStep compares them exactly.
    rb->writtenPosition_ = t.position();
    rb->writtenRotation_ = t.rotation();
  }
  for (std::size_t i = 0, n = puppets_.size(); i < n; ++i) {
    RagdollPuppet* p = puppets_[i].get();
    if (p && p->isActiveAndEnabled()) p->PostStep(*this);
  }
}

Collision PhysicsSystem::Describe(const Owner& other, BodyId otherBody, const Owner& self,
                                  BodyId selfBody) const {
  (void)self;
  Collision c;
  c.gameObject = other.object.get();
  c.transform = c.gameObject ? c.gameObject->transform() : nullptr;
  c.collider = other.collider.get();
  c.rigidbody = other.rigidbody.get();
  if (!c.collider && c.rigidbody) {
    // Owner entries of rigid bodies are stored without a collider, so one is picked from the
    // shapes.
    for (const auto& s : c.rigidbody->shapes_)
      if (s.desc.enabled && s.collider) {
        c.collider = s.collider.get();
        break;
      }
  }
  Vector3 vs, vo;
  // A body that is already destroyed cannot be asked and counts as at rest.
  if (world_->Exists(selfBody)) vs = world_->GetLinearVelocity(selfBody);
  if (world_->Exists(otherBody)) vo = world_->GetLinearVelocity(otherBody);
  c.relativeVelocity = vs - vo;
  return c;
}

void PhysicsSystem::DeliverContacts() {
  // The events are taken over (buffers traded, not copied) into buffers of this delivery's own,
  // because a handler may load a scene (a new world), make and remove bodies, or even step the
  // world again (a nested delivery, which gets the next set of buffers).
  if (deliveryDepth_ == deliveries_.size()) deliveries_.push_back(std::make_unique<Delivery>());
  // Held by pointer, so a nested delivery that grows the list does not move the buffers in use
  // here.
  Delivery& d = *deliveries_[deliveryDepth_++];
  // Nothing of the scene is held past the delivery, however it ends.
  struct Done {
    std::size_t& depth;
    Delivery& d;
    ~Done() {
      d.components.clear();
      --depth;
    }
  } done{deliveryDepth_, d};
  d.events.clear();
  // The ends of removed bodies go ahead of the events from the step.
  d.events.swap(pendingEnds_);
  if (d.events.empty()) {
    world_->TakeContactEvents(d.events);
  } else {
    const auto& stepped = world_->ContactEvents();
    d.events.insert(d.events.end(), stepped.begin(), stepped.end());
  }
  d.forget.clear();
  // Taken now, so bodies released by a handler keep their owner entries until the delivery that
  // sends their own ends.
  d.forget.swap(released_);
  const std::uint64_t generation = generation_;
  for (const Physics::ContactEvent& e : d.events) {
    // A handler replaced the world, and the ids in the remaining events mean nothing in the new
    // one.
    if (generation_ != generation) return;
    auto si = owners_.find(e.self.value);
    auto oi = owners_.find(e.other.value);
    if (si == owners_.end() || oi == owners_.end()) continue;
    // Copied, because a handler may change the map and leave the iterators invalid.
    const Owner self = si->second, other = oi->second;
    std::shared_ptr<GameObject> selfObject = self.object.lock();
    std::shared_ptr<GameObject> otherObject = other.object.lock();
    if (!selfObject || !otherObject) continue;
    Collision collision = Describe(other, e.other, self, e.self);
    collision.point = e.point;
    collision.normal = e.normal;
    // Held for the whole delivery, so the pointers in the collision stay valid even if a
    // handler destroys them at once.
    std::shared_ptr<Object> holdCollider =
        collision.collider ? collision.collider->shared_from_this() : nullptr;
    std::shared_ptr<Object> holdBody =
        collision.rigidbody ? collision.rigidbody->shared_from_this() : nullptr;
    // The list as it was: handlers may add or remove components.
    d.components.assign(selfObject->components().begin(), selfObject->components().end());
    for (const auto& comp : d.components) {
      // Once either object is destroyed, the remaining components hear nothing more of this event.
      if (selfObject->IsDestroyed() || otherObject->IsDestroyed()) break;
      if (comp->IsDestroyed() || !comp->isActiveAndEnabled()) continue;
      // A handler can destroy the collider alone while its object lives on; the components after
      // it then get none.
      if (collision.collider && collision.collider->IsDestroyed()) collision.collider = nullptr;
      if (collision.rigidbody && collision.rigidbody->IsDestroyed()) collision.rigidbody = nullptr;
      Component* target = comp.get();
      Guarded([&] {
        if (e.begin) {
          target->OnCollisionEnter(collision);
        } else {
          target->OnCollisionExit(collision);
        }
      });
    }
  }
  // Recreate has already emptied the map in that case, and the old ids could match bodies of the
  // new world.
  if (generation_ != generation) return;
  for (std::uint32_t id : d.forget) owners_.erase(id);
}

// ---------------------------------------------------------------- colliders

void Collider::Reflect(FieldVisitor& v) {
  Field(v, "Center", Center);
  Field(v, "ReportContacts", ReportContacts);
  Field(v, "IsObstacle", IsObstacle);
}

// Starts at the collider's own object and goes up. A disabled rigid body is passed over, which
// agrees with the way GatherFrom walks down.
Rigidbody* Collider::attachedRigidbody() const {
  for (const Transform* t = transform(); t; t = t->parent()) {
    Rigidbody* rb = t->gameObject()->GetComponent<Rigidbody>();
    if (rb && rb->enabled()) return rb;
  }
  return nullptr;
}

void Collider::OnEnable() {
  failed_ = false;
  PhysicsSystem::Of(gameObject()->engine()).Register(this);
  ApplyEnabled(true);
}

// The collider stays registered and keeps its body; both go in OnDestroy.
void Collider::OnDisable() { ApplyEnabled(false); }

void Collider::OnDestroy() {
  if (PhysicsSystem* sys = PhysicsSystem::Find(gameObject()->engine())) {
    sys->Release(own_);
    sys->Unregister(this);
  }
}

// Switching a collider takes effect at once, so that its open contacts end with the next step
// (the body keeps its other shapes and contacts).
void Collider::ApplyEnabled(bool on) {
  PhysicsSystem* sys = PhysicsSystem::Find(gameObject()->engine());
  if (!sys) return;
  Physics::PhysicsWorld& w = *sys->world_;
  Rigidbody* rb = compound_.get();
  // compound_ dates from the last sync, and the hierarchy may have changed since, so the nearest
  // rigid body is looked up again before its shapes are touched.
  if (rb && sys->IsCurrent(rb->body_) && attachedRigidbody() == rb) {
    for (std::size_t i = 0; i < rb->shapes_.size(); ++i) {
      auto& s = rb->shapes_[i];
      if (s.collider.get() != this || s.desc.enabled == on) continue;
      w.SetColliderEnabled(rb->body_.id, i, on);
      // Recorded along with the change in the world, so the next sync finds no difference.
      s.desc.enabled = on;
    }
    return;
  }
  if (sys->IsCurrent(own_) && ownShape_.enabled != on) {
    w.SetColliderEnabled(own_.id, 0, on);
    ownShape_.enabled = on;
  }
}

namespace {

// Callers pass the result of a comparison with zero, so NaN is refused as well.
void RequirePositive(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(std::string(what) + " must be positive");
}

}  // namespace

void BoxCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  Field(v, "Size", Size);
}

ShapeDesc BoxCollider::LocalShape(Vector3 scale) const {
  // A mirrored scale must not give a negative extent: Size.x 2 with scale x of -3 gives a half
  // width of 3. The centre below keeps the sign.
  Vector3 half{std::fabs(Size.x * scale.x) * 0.5f, std::fabs(Size.y * scale.y) * 0.5f,
               std::fabs(Size.z * scale.z) * 0.5f};
  RequirePositive(half.x > 0 && half.y > 0 && half.z > 0, "box size (scaled)");
  return ShapeDesc::Box(half, Vector3::Scale(Center, scale));
}

void SphereCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  Field(v, "Radius", Radius);
}

ShapeDesc SphereCollider::LocalShape(Vector3 scale) const {
  // A sphere cannot be stretched, so the largest axis decides: scale (1, 2, 0.5) turns a radius of
  // 0.5 into 1.
  float s = std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
  float r = Radius * s;
  RequirePositive(r > 0, "sphere radius (scaled)");
  return ShapeDesc::Sphere(r, Vector3::Scale(Center, scale));
}

void CapsuleCollider::Reflect(FieldVisitor& v) {
  Collider::Reflect(v);
  Field(v, "Radius", Radius);
  Field(v, "Height", Height);
}

ShapeDesc CapsuleCollider::LocalShape(Vector3 scale) const {
  float r = Radius * std::max(std::fabs(scale.x), std::fabs(scale.z));
  RequirePositive(r > 0, "capsule radius (scaled)");
  // The height includes both round ends and cannot be less than two radii. Radius 0.5 and Height 1
  // under scale (2, 1, 1) give r = 1 and h = 2.
  float h = std::max(Height * std::fabs(scale.y), 2.0f * r);
  return ShapeDesc::Capsule(r, h, Vector3::Scale(Center, scale));
}

// ---------------------------------------------------------------- rigid body

void Rigidbody::Reflect(FieldVisitor& v) {
  Field(v, "Mass", Mass);
  Field(v, "IsKinematic", IsKinematic);
  Field(v, "UseGravity", UseGravity);
  Field(v, "Drag", Drag);
  Field(v, "AngularDrag", AngularDrag);
  Field(v, "ContinuousCollision", ContinuousCollision);
}

// Gives the system only while this component's body lives in the current world. The accessors
// below use that body, or the pending values when this returns none.
PhysicsSystem* Rigidbody::System() const {
  PhysicsSystem* sys = gameObject() ? PhysicsSystem::Find(gameObject()->engine()) : nullptr;
  if (sys && sys->IsCurrent(body_) && sys->world_->Exists(body_.id)) return sys;
  return nullptr;
}

bool Rigidbody::IsRagdollLimb() const { return GetComponent<RagdollLimb>() != nullptr; }

void Rigidbody::Gather(std::vector<Shape>& out) const {
  out.clear();
  // The colliders whose nearest enabled Rigidbody is this one: those on its object, and below it
  // down to the next object with an enabled Rigidbody of its own (inactive objects included).
  const Rigidbody* first = gameObject()->GetComponent<Rigidbody>();
  // With several Rigidbody components on one object, only the first takes the colliders; the
  // others get an empty list.
  if (first != this || !enabled()) return;
  const Transform& rt = *transform();
  Vector3 origin = rt.position();
  Quaternion inverse = rt.rotation().Inverse();
  GatherFrom(*gameObject(), origin, inverse, out);
}

void Rigidbody::GatherFrom(const GameObject& go, Vector3 origin, Quaternion inverse,
                           std::vector<Shape>& out) const {
  for (const auto& comp : go.components()) {
    auto* c = dynamic_cast<Collider*>(comp.get());
    if (!c || c->IsDestroyed()) continue;
    const Transform& ct = *c->transform();
    ShapeDesc s;
    try {
      s = c->LocalShape(ct.lossyScale());
    } catch (const std::exception& e) {
      // Thrown again with the collider's name, since the caller's report names just the rigid
      // body.
      throw std::invalid_argument(Named(*c) + ": " + e.what());
    }
    // The centre goes to world space and back into the body's frame. For an unturned body at (1,
    // 0, 0) and a centre at (3, 0, 0), the local position is (2, 0, 0).
    Vector3 worldCenter = ct.position() + ct.rotation() * s.localPosition;
    s.localPosition = inverse * (worldCenter - origin);
    s.localRotation = (inverse * ct.rotation() * s.localRotation).Normalized();
    // Colliders that are off are gathered too, so switching one does not change the list and
    // rebuild the body.
    s.enabled = c->isActiveAndEnabled();
    out.push_back({c, s, c->ReportContacts});
  }
  const Transform& t = *go.transform();
  for (int i = 0; i < t.childCount(); ++i) {
    const GameObject& child = *t.GetChild(i)->gameObject();
    const Rigidbody* own = child.GetComponent<Rigidbody>();
    if (own && own->enabled()) continue;
    GatherFrom(child, origin, inverse, out);
  }
}

void Rigidbody::OnEnable() {
  if (IsRagdollLimb()) return;  // the puppet makes and owns the limb's body
  failed_ = false;
  PhysicsSystem::Of(gameObject()->engine()).Register(this);
}

void Rigidbody::OnDisable() {
  if (IsRagdollLimb()) return;
  if (PhysicsSystem* sys = PhysicsSystem::Find(gameObject()->engine())) {
    // A disabled rigid body gives up its body at once. Its colliders are no longer claimed, and
    // the next sync handles them on their own.
    sys->Release(body_);
    sys->Unregister(this);
  }
  body_ = {};
  shapes_.clear();
}

Vector3 Rigidbody::velocity() const {
  if (PhysicsSystem* sys = System()) return sys->world_->GetLinearVelocity(body_.id);
  return hasPendingVelocity_ ? pendingVelocity_ : Vector3{};
}

void Rigidbody::SetVelocity(Vector3 v) {
  if (PhysicsSystem* sys = System()) return sys->world_->SetLinearVelocity(body_.id, v);
  pendingVelocity_ = v;
  hasPendingVelocity_ = true;
}

Vector3 Rigidbody::angularVelocity() const {
  if (PhysicsSystem* sys = System()) return sys->world_->GetAngularVelocity(body_.id);
  return hasPendingAngular_ ? pendingAngular_ : Vector3{};
}

void Rigidbody::SetAngularVelocity(Vector3 w) {
  if (PhysicsSystem* sys = System()) return sys->world_->SetAngularVelocity(body_.id, w);
  pendingAngular_ = w;
  hasPendingAngular_ = true;
}

void Rigidbody::AddForce(Vector3 force) {
  if (PhysicsSystem* sys = System()) return sys->world_->AddForce(body_.id, force);
  // Forces add up while there is no body, whereas a velocity set twice keeps the last value.
  pendingForce_ += force;
}

void Rigidbody::AddTorque(Vector3 torque) {
  if (PhysicsSystem* sys = System()) return sys->world_->AddTorque(body_.id, torque);
  pendingTorque_ += torque;
}

void Rigidbody::AddImpulse(Vector3 impulse) {
  if (PhysicsSystem* sys = System()) return sys->world_->AddImpulse(body_.id, impulse);
  // Without a body the impulse becomes a velocity through the mass: 10 at mass 2 adds 5. The
  // negated test refuses NaN as well as zero.
  if (!(Mass > 0)) throw std::invalid_argument(Named(*this) + ": mass must be positive");
  pendingVelocity_ += impulse / Mass;
  hasPendingVelocity_ = true;
}

bool Rigidbody::isKinematic() const {
  // The living body answers first; a change to the field reaches it at the next sync.
  if (PhysicsSystem* sys = System()) return sys->world_->Kind(body_.id) == BodyKind::Kinematic;
  return IsKinematic;
}

BodyId Rigidbody::body() const { return System() ? body_.id : BodyId{}; }

std::vector<Collider*> Rigidbody::colliders() const {
  std::vector<Collider*> out;
  // Lists the shapes of the last sync, so a collider added since then is not in it; destroyed ones
  // read as none and are left out.
  for (const auto& s : shapes_)
    if (Collider* c = s.collider.get()) out.push_back(c);
  return out;
}

// ---------------------------------------------------------------- settings

void PhysicsSettings::OnEnable() {
  PhysicsSystem& sys = PhysicsSystem::Of(gameObject()->engine());
  // All pairs collide again first, so pairs ignored by earlier settings do not linger.
  sys.ResetLayerMatrix();
  for (const PhysicsLayerPair& p : IgnoredLayerPairs) {
    // A pair with a layer out of range is logged, and the other pairs and the gravity still apply.
    try {
      sys.SetLayersCollide(p.A, p.B, false);
    } catch (const std::exception& e) {
      ReportFailure(*this, e);
    }
  }
  sys.SetGravity(Gravity);
}

}  // namespace Runtime
