#pragma once
// Scene objects, their transforms and components, and the lifecycle moments the runtime calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/reflect.h"
#include "platform/math/math.h"

namespace Runtime {

class Engine;
class GameObject;
class Transform;
struct Collision;

// Hands a transform its local placement when it is first needed (Transform::DeferChildren):
// ragdoll limbs are written back this way, so a limb nobody looks at between two physics steps
// costs nothing. The source must outlive its deferral or settle it first
// (Transform::SettleDeferred).
class PlacementSource {
 public:
  // The local position and rotation `child` would have been given when it was deferred.
  virtual void PlaceDeferred(const Transform& child, Vector3& localPosition,
                             Quaternion& localRotation) = 0;

 protected:
  ~PlacementSource() = default;
};
struct PointerEventData;

// Base of everything that sits on a scene object. Lifecycle moments (all optional):
//   Awake       once, when the object is first active in the hierarchy
//   OnEnable    each time the component becomes enabled and its object active
//   Start       once, before the component's first frame update
//   FixedUpdate every physics step; Update every frame; LateUpdate after all frame updates
//   OnDisable   when it stops being enabled-and-active; OnDestroy when destroyed (if awoken)
//   OnApplicationPause(bool), OnApplicationQuit, OnCollisionEnter/Exit, OnDrawGizmos
// Pointer and drag events arrive through the handler interfaces in input.h.
class Component : public Object {
 public:
  GameObject* gameObject() const { return gameObject_; }
  Transform* transform() const;

  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;

  // Names of handlers that UI bindings can call (buttons); see InvokeHandler.
  virtual bool InvokeHandler(std::string_view /*name*/) { return false; }
  virtual bool HasHandler(std::string_view /*name*/) const { return false; }

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void FixedUpdate() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationQuit() {}
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnCollisionExit(const Collision&) {}
  virtual void OnDrawGizmos() {}

  // Whether the runtime should call the per-frame moments at all (a cheap opt-out).
  virtual bool WantsUpdates() const { return true; }

  std::string ToString() const override;

 private:
  friend class Engine;
  friend class GameObject;
  friend class SceneBuilder;
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startQueued_ = false;
  bool live_ = false;  // enabled-and-active state last reported through OnEnable/OnDisable
  int updateIndex_ = -1;
  std::uint8_t frameMoments_ = 0;  // those of the type, when it is in the update list
};

class Transform final : public Component {
  RUNTIME_TYPE(Transform, "Runtime.Transform")
 public:
  Vector3 localPosition() const {
    Settle();
    return localPosition_;
  }
  void SetLocalPosition(Vector3 p) {
    Settle();
    localPosition_ = p;
    Moved();
  }
  Quaternion localRotation() const {
    Settle();
    return localRotation_;
  }
  void SetLocalRotation(Quaternion q) {
    Settle();
    localRotation_ = q.Normalized();
    Moved();
  }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) {
    Settle();
    localScale_ = s;
    Moved();
  }
  Vector3 localEulerAngles() const { return localRotation().EulerAngles(); }
  void SetLocalEulerAngles(Vector3 e) {
    Settle();
    localRotation_ = Quaternion::Euler(e);
    Moved();
  }

  Vector3 position() const;
  void SetPosition(Vector3 world);
  Quaternion rotation() const;
  void SetRotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().EulerAngles(); }
  void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
  void SetPositionAndRotation(Vector3 p, Quaternion q) {
    SetPosition(p);
    SetRotation(q);
  }
  Vector3 lossyScale() const;
  // SetPositionAndRotation of count children of this transform (the same values), with the
  // chain above them walked once: for placing many children every step (ragdoll limbs).
  void PlaceChildren(Transform* const* children, const Vector3* positions,
                     const Quaternion* rotations, std::size_t count);

  // What turns world placements into local ones under a transform, captured at one moment: the
  // local values of its chain and its inverse world rotation. Local() gives what PlaceChildren
  // would have set then, to the bit, however the chain moves afterwards.
  class ChildFrame {
   public:
    // False (and nothing captured) when the chain is deeper than a frame holds.
    bool Capture(const Transform& parent);
    void Local(Vector3 worldPosition, Quaternion worldRotation, Vector3& localPosition,
               Quaternion& localRotation) const;

   private:
    struct Level {
      Vector3 position;
      Quaternion inverse;
      Vector3 inverseScale;
    };
    static constexpr std::size_t kMaxLevels = 32;
    std::array<Level, kMaxLevels> levels_;
    std::size_t depth_ = 0;
    Quaternion inverse_;
  };
  // Marks count children of this transform as moved now and leaves their local position and
  // rotation to `source`, asked the first time anyone reads or changes them (or anything
  // below them): the same values as placing them now, paid for only when looked at. A child
  // deferred again before it settled takes the newer placement. False, with nothing deferred,
  // when one of them is not a child of this transform.
  bool DeferChildren(Transform* const* children, std::size_t count, PlacementSource& source);
  // Takes a deferred placement now (nothing when none is waiting).
  void SettleDeferred() { Settle(); }
  bool HasDeferredPlacement() const { return deferred_ != nullptr; }

  Vector3 forward() const { return rotation() * Vector3::Forward(); }
  Vector3 right() const { return rotation() * Vector3::Right(); }
  Vector3 up() const { return rotation() * Vector3::Up(); }

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;
  Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
  Matrix4x4 localToWorldMatrix() const;

  // Turns +z toward the world point, keeping `up` as close to world up as possible.
  void LookAt(Vector3 worldPoint, Vector3 up = Vector3::Up());
  enum class Space { Self, World };
  void Rotate(Vector3 eulerDegrees, Space space = Space::Self);

  Transform* parent() const { return parent_; }
  // Reparents; with worldPositionStays the world placement is kept.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const { return static_cast<int>(children_.size()); }
  Transform* GetChild(int index) const;  // std::out_of_range when outside [0, childCount)
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  bool IsChildOf(const Transform* other) const;
  // First direct child with that name, or none.
  Transform* Find(std::string_view name) const;
  Transform* root();

  // Changes whenever the world placement (position, rotation or scale) may have changed: this
  // transform's local values, an ancestor's, or its parent. Equal stamps mean the same placement.
  std::uint64_t placementStamp() const { return placementStamp_; }

  bool WantsUpdates() const override { return false; }

 private:
  friend class GameObject;
  friend class Engine;
  static std::uint64_t NextPlacementStamp();
  // After any change of the local values or of the parent: the world pose of this transform and
  // of everything below it is worked out again when next asked for.
  void Moved() { MarkMoved(NextPlacementStamp()); }
  void MarkMoved(std::uint64_t stamp);
  // Every read and change of the local position or rotation goes through here first.
  void Settle() const {
    if (deferred_) SettleNow();
  }
  void SettleNow() const;

  Vector3 localPosition_{};
  Quaternion localRotation_{};
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  // The world pose as last worked out (the same arithmetic as without the cache, so the same
  // values to the bit), and whether it still holds.
  mutable Vector3 worldPosition_{};
  mutable Quaternion worldRotation_{};
  mutable Vector3 worldScale_{};
  mutable bool positionKnown_ = false;
  mutable bool rotationKnown_ = false;
  mutable bool scaleKnown_ = false;
  std::uint64_t placementStamp_ = NextPlacementStamp();
  mutable PlacementSource* deferred_ = nullptr;  // the local position and rotation wait for it
};

class GameObject final : public Object {
  RUNTIME_TYPE(GameObject, "Runtime.GameObject")
 public:
  // A new active object at the origin of the active scene.
  static GameObject* Create(std::string name = "GameObject");

  Transform* transform() const { return transform_; }
  Engine& engine() const { return *engine_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);

  const std::string& tag() const { return tag_; }
  void SetTag(std::string tag) { tag_ = std::move(tag); }
  int layer() const { return layer_; }
  void SetLayer(int layer);

  template <class T>
  T* AddComponent() {
    auto c = std::make_shared<T>();
    T* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }
  Component* AddComponent(const TypeInfo& type);
  template <class T>
  T* GetComponent() const {
    if constexpr (std::is_final_v<T>) {
      // Nothing derives from a final type: its exact type is the test, with no cast search.
      for (const auto& c : components_) {
        const Component& component = *c;
        if (typeid(component) == typeid(T) && !c->IsDestroyed()) return static_cast<T*>(c.get());
      }
    } else {
      for (const auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroyed()) out.push_back(t);
    return out;
  }
  // This object, then its descendants depth first (a node before its children).
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    VisitTree(includeInactive, [&](const GameObject& go) {
      found = go.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    VisitTree(includeInactive, [&](const GameObject& go) {
      for (T* t : go.GetComponents<T>()) out.push_back(t);
      return true;
    });
    return out;
  }
  const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

  std::string ToString() const override { return GetName(); }

 private:
  friend class Engine;
  friend class Transform;
  friend class Component;
  friend class SceneBuilder;
  void AttachComponent(std::shared_ptr<Component> c);
  // Visits this object and its descendants, pre-order; stops when fn returns false.
  // Without includeInactive, inactive objects and their subtrees are skipped.
  bool VisitTree(bool includeInactive, const std::function<bool(const GameObject&)>& fn) const;

  Engine* engine_ = nullptr;
  Transform* transform_ = nullptr;
  std::vector<std::shared_ptr<Component>> components_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  int sceneSlot_ = 0;  // 0 = the loaded scene, 1 = survives scene loads
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_ ? gameObject_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponentsInChildren(bool includeInactive) const {
  return gameObject_ ? gameObject_->GetComponentsInChildren<T>(includeInactive) : std::vector<T*>{};
}

}  // namespace Runtime
