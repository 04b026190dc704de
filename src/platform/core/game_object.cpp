/*
 * Keeps the scene tree: local placements stored per transform, world poses worked out from them on
 * demand and cached, and the links between objects and their components. A change to a local value
 * or parent clears the cached pose of the whole subtree and gives it a new stamp; the next read
 * rebuilds it from the chain above. Local position and rotation may also be waiting at a
 * PlacementSource, so code that reads them settles first. Changes to activity, enabling or
 * components end in a call to the engine, made once the tree or flag already holds its new state.
 */
#include "platform/core/game_object.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "platform/core/engine.h"

namespace Runtime {

// ---------------------------------------------------------------- Component

Transform* Component::transform() const { return gameObject_ ? gameObject_->transform() : nullptr; }

// The flag is stored even with no object attached; the engine hears of it only when there is a
// live one to act on.
void Component::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (gameObject_ && !IsDestroyed()) gameObject_->engine().OnEnabledChanged(this);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_ && !IsDestroyed() && gameObject_->activeInHierarchy();
}

std::string Component::ToString() const {
  return (gameObject_ ? gameObject_->GetName() : std::string()) + " (" + GetType().fullName + ")";
}

// ---------------------------------------------------------------- Transform

std::uint64_t Transform::NextPlacementStamp() {
  static std::atomic<std::uint64_t> counter{0};
  // Relaxed order is enough, since only the uniqueness of the number matters. The first stamp is
  // 1.
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The whole subtree shares one stamp. A waiting deferral below is left in place: it supplies local
// values, which a moving ancestor does not change.
void Transform::MarkMoved(std::uint64_t stamp) {
  positionKnown_ = rotationKnown_ = scaleKnown_ = false;
  placementStamp_ = stamp;
  for (Transform* c : children_) c->MarkMoved(stamp);
}

void Transform::SettleNow() const {
  PlacementSource* source = deferred_;
  // Cleared before the call, so a source that reads this child through its accessors does not come
  // back here. No new stamp is needed: DeferChildren gave one and dropped the cached pose when it
  // deferred.
  deferred_ = nullptr;
  // Transforms are never const objects; the placement was only waiting to be written.
  auto* self = const_cast<Transform*>(this);
  source->PlaceDeferred(*self, self->localPosition_, self->localRotation_);
}

Vector3 Transform::position() const {
  if (!positionKnown_) {
    Settle();
    worldPosition_ = parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
    positionKnown_ = true;
  }
  return worldPosition_;
}

// Only the local value is written; position() works the world value out again, so it can differ
// from the argument by rounding, or on an axis where an ancestor's scale is 0.
void Transform::SetPosition(Vector3 world) {
  Settle();
  localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
  Moved();
}

Quaternion Transform::rotation() const {
  if (!rotationKnown_) {
    Settle();
    worldRotation_ = parent_ ? parent_->rotation() * localRotation_ : localRotation_;
    rotationKnown_ = true;
  }
  return worldRotation_;
}

// Normalizing keeps rounding errors from building up in the stored rotation over repeated sets.
void Transform::SetRotation(Quaternion world) {
  Settle();
  localRotation_ =
      parent_ ? (parent_->rotation().Inverse() * world).Normalized() : world.Normalized();
  Moved();
}

// Multiplies scales per axis and ignores rotations between levels: a parent of (2,1,1) and a local
// (3,1,1) give (6,1,1). No settling here, because deferral covers only position and rotation.
Vector3 Transform::lossyScale() const {
  if (!scaleKnown_) {
    worldScale_ = parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
    scaleKnown_ = true;
  }
  return worldScale_;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
  // Up the chain in one loop: a call per ancestor passed the point through the stack and
  // stalled on every reload. Each step is the same arithmetic, in the same order.
  Vector3 p = local;
  for (const Transform* t = this; t; t = t->parent_) {
    t->Settle();
    // Scale, then rotate, then translate: x = 1 under scale 2 at position 5, unrotated, becomes 5
    // + 2 = 7.
    p = t->localPosition_ + t->localRotation_ * Vector3::Scale(t->localScale_, p);
  }
  return p;
}

// Undoes TransformPoint from the root down, so the parent's part comes first: 7 with position 5
// and scale 2 gives (7 - 5) / 2 = 1. An axis scaled by 0 has no inverse and yields 0 instead of
// infinity.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  Settle();
  Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
  Vector3 q = localRotation_.Inverse() * (p - localPosition_);
  auto inv = [](float s) { return s != 0.0f ? 1.0f / s : 0.0f; };
  return Vector3::Scale({inv(localScale_.x), inv(localScale_.y), inv(localScale_.z)}, q);
}

bool Transform::ChildFrame::Capture(const Transform& parent) {
  // Each level's part of InverseTransformPoint, root first, worked out once for all children.
  std::size_t levels = 0;
  // Counted before anything is written, so a chain of 33 levels fails with the frame untouched,
  // while 32 still fit.
  for (const Transform* t = &parent; t; t = t->parent_)
    if (++levels > kMaxLevels) return false;
  std::size_t depth = 0;
  for (const Transform* t = &parent; t; t = t->parent_) {
    t->Settle();
    auto inv = [](float s) { return s != 0.0f ? 1.0f / s : 0.0f; };
    levels_[depth++] = {t->localPosition_,
                        t->localRotation_.Inverse(),
                        {inv(t->localScale_.x), inv(t->localScale_.y), inv(t->localScale_.z)}};
  }
  depth_ = depth;
  inverse_ = parent.rotation().Inverse();
  return true;
}

void Transform::ChildFrame::Local(Vector3 worldPosition, Quaternion worldRotation,
                                  Vector3& localPosition, Quaternion& localRotation) const {
  Vector3 p = worldPosition;
  // Level 0 is the parent itself and the last is the root, so running backwards applies them root
  // first, as the recursion in InverseTransformPoint does.
  for (std::size_t l = depth_; l-- > 0;)
    p = Vector3::Scale(levels_[l].inverseScale, levels_[l].inverse * (p - levels_[l].position));
  localPosition = p;
  localRotation = (inverse_ * worldRotation).Normalized();
}

void Transform::PlaceChildren(Transform* const* children, const Vector3* positions,
                              const Quaternion* rotations, std::size_t count) {
  ChildFrame frame;
  // A chain too deep for the frame falls back to placing each child on its own, with the same
  // values.
  if (!frame.Capture(*this)) {
    for (std::size_t i = 0; i < count; ++i)
      children[i]->SetPositionAndRotation(positions[i], rotations[i]);
    return;
  }
  const std::uint64_t stamp = NextPlacementStamp();
  for (std::size_t i = 0; i < count; ++i) {
    Transform* child = children[i];
    // The frame holds only for direct children of this transform; others take the ordinary path
    // through their own parent.
    if (child->parent_ != this) {
      child->SetPositionAndRotation(positions[i], rotations[i]);
      continue;
    }
    child->deferred_ = nullptr;  // overwritten in full
    frame.Local(positions[i], rotations[i], child->localPosition_, child->localRotation_);
    child->MarkMoved(stamp);
  }
}

bool Transform::DeferChildren(Transform* const* children, std::size_t count,
                              PlacementSource& source) {
  // All parents are checked before the first deferral, so a refusal leaves every child as it was.
  for (std::size_t i = 0; i < count; ++i)
    if (children[i]->parent_ != this) return false;
  const std::uint64_t stamp = NextPlacementStamp();
  for (std::size_t i = 0; i < count; ++i) {
    children[i]->deferred_ = &source;
    // Drops cached poses now, so the next read has to settle. Without this a known position would
    // be returned and the source never asked.
    children[i]->MarkMoved(stamp);
  }
  return true;
}

Matrix4x4 Transform::localToWorldMatrix() const {
  Settle();
  Matrix4x4 local = Matrix4x4::TRS(localPosition_, localRotation_, localScale_);
  return parent_ ? parent_->localToWorldMatrix() * local : local;
}

void Transform::LookAt(Vector3 worldPoint, Vector3 up) {
  Vector3 dir = worldPoint - position();
  // Closer than about 1e-6 units there is no usable direction, so the rotation stays.
  if (dir.SqrMagnitude() < 1e-12f) return;
  SetRotation(Quaternion::LookRotation(dir, up));
}

void Transform::Rotate(Vector3 eulerDegrees, Space space) {
  Quaternion q = Quaternion::Euler(eulerDegrees);
  if (space == Space::Self) {
    Settle();
    // Multiplying on the right turns about the object's own axes; the world case multiplies on the
    // left of the world rotation.
    localRotation_ = (localRotation_ * q).Normalized();
    Moved();
  } else {
    SetRotation(q * rotation());
  }
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_) return;
  // IsChildOf walks up from the new parent; a cycle let through would make every walk up the chain
  // endless.
  if (parent && (parent == this || parent->IsChildOf(this)))
    throw std::invalid_argument("SetParent: cannot parent " + gameObject()->GetName() +
                                " under itself or its own descendant");
  Settle();
  // World pose and activity are read while the old parent is still linked; after the relinking
  // below they could no longer be worked out.
  Vector3 wp = position();
  Quaternion wr = rotation();
  Vector3 ws = lossyScale();
  GameObject* go = gameObject();
  bool wasActive = go->activeInHierarchy();
  Engine& engine = go->engine();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  } else {
    auto& roots = engine.roots_;
    roots.erase(std::remove(roots.begin(), roots.end(), go), roots.end());
  }
  parent_ = parent;
  if (parent_) {
    parent_->children_.push_back(this);
    go->sceneSlot_ = parent_->gameObject()->sceneSlot_;
  } else {
    engine.roots_.push_back(go);
  }
  Moved();
  if (worldPositionStays) {
    SetPosition(wp);
    SetRotation(wr);
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::One();
    // Divides the old world scale by the new parent's: 6 under a parent of 3 gives a local 2.
    // Where the parent's scale is 0, the world value is kept as the local one.
    auto div = [](float a, float b) { return b != 0.0f ? a / b : a; };
    localScale_ = {div(ws.x, ps.x), div(ws.y, ps.y), div(ws.z, ps.z)};
    Moved();
  }
  // Reported last, when links and placement are final, and only if the move changed the effective
  // state, as when going under an inactive parent.
  if (go->activeInHierarchy() != wasActive) engine.OnActiveChanged(go, wasActive);
}

Transform* Transform::GetChild(int index) const {
  if (index < 0 || index >= childCount())
    throw std::out_of_range("Transform child index " + std::to_string(index) + " out of range (" +
                            std::to_string(childCount()) + " children)");
  return children_[static_cast<std::size_t>(index)];
}

int Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& sib = parent_->children_;
  return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::SetSiblingIndex(int index) {
  if (!parent_) return;
  auto& sib = parent_->children_;
  sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  // The range is that of the list without this child, so the index is its final place: moving A to
  // 1 in A, B, C gives B, A, C, and 99 puts it at the end. Roots are not reordered.
  index = std::clamp(index, 0, static_cast<int>(sib.size()));
  sib.insert(sib.begin() + index, this);
}

// A transform counts as a child of itself; a null argument gives false.
bool Transform::IsChildOf(const Transform* other) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == other) return true;
  return false;
}

Transform* Transform::Find(std::string_view name) const {
  for (Transform* c : children_)
    if (c->gameObject()->GetName() == name) return c;
  return nullptr;
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// ---------------------------------------------------------------- GameObject

GameObject* GameObject::Create(std::string name) {
  return Engine::Current().CreateGameObject(std::move(name));
}

// Walks the chain on each call, starting with the object's own flag, so the cost grows with depth.
bool GameObject::activeInHierarchy() const {
  if (IsDestroyed()) return false;
  for (const Transform* t = transform_; t; t = t->parent_)
    if (!t->gameObject()->activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active || IsDestroyed()) return;
  bool was = activeInHierarchy();
  activeSelf_ = active;
  // Under an inactive parent the effective state stays false, so the flag is just remembered until
  // an ancestor is switched on.
  if (activeInHierarchy() != was) engine_->OnActiveChanged(this, was);
}

void GameObject::SetLayer(int layer) {
  if (layer < 0 || layer > 31)
    throw std::out_of_range("layer " + std::to_string(layer) + " outside 0..31");
  layer_ = layer;
}

// Every throw for an unsuitable type comes before attaching, so the object is then unchanged. The
// returned pointer does not own; the component list does.
Component* GameObject::AddComponent(const TypeInfo& type) {
  if (!type.factory) throw std::invalid_argument("type " + type.fullName + " cannot be created");
  auto obj = type.factory();
  auto comp = std::dynamic_pointer_cast<Component>(obj);
  if (!comp) throw std::invalid_argument("type " + type.fullName + " is not a component");
  Component* raw = comp.get();
  AttachComponent(std::move(comp));
  return raw;
}

void GameObject::AttachComponent(std::shared_ptr<Component> c) {
  if (IsDestroyed()) throw std::logic_error("AddComponent on a destroyed object");
  c->gameObject_ = this;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  // Told last, so that the engine finds the component already linked to its object and in the
  // list.
  engine_->OnComponentAdded(raw);
}

bool GameObject::VisitTree(bool includeInactive,
                           const std::function<bool(const GameObject&)>& fn) const {
  // An inactive start counts as a completed visit: fn is never called and the result is true.
  // Checking the ancestors once here lets the loop test only each child's own flag.
  if (!includeInactive && !activeInHierarchy()) return true;
  std::vector<const GameObject*> stack{this};
  while (!stack.empty()) {
    const GameObject* go = stack.back();
    stack.pop_back();
    if (!fn(*go)) return false;
    const auto& ch = go->transform_->children_;
    // Pushed in reverse so the first child is popped first: with children A and B, A and its whole
    // subtree are visited before B.
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) {
      const GameObject* c = (*it)->gameObject();
      if (includeInactive || c->activeSelf_) stack.push_back(c);
    }
  }
  return true;
}

}  // namespace Runtime
