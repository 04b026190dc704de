#pragma once
// Collision forwarding for a group of rigid bodies (a ragdoll's limbs): one pair of begin/end
// events for the whole group, ignoring contacts between bodies that hang under one parent.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/game_object.h"

namespace Runtime {
struct Collision;
}

namespace ZentrikCore::Components {

// A list of subscribers called in subscription order. A subscriber may name an owner object;
// it is then skipped (and dropped) once that owner is destroyed, so a handler never runs on a
// dead component. Subscribing or unsubscribing while the event is raised takes effect at the
// next raise.
template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = std::uint64_t;

  Token Subscribe(Handler handler, const Runtime::Object* owner = nullptr) {
    Entry e;
    e.token = ++lastToken_;
    e.handler = std::make_shared<Handler>(std::move(handler));
    if (owner) {
      e.owner = owner->weak_from_this();
      e.hasOwner = true;
    }
    entries_.push_back(std::move(e));
    return lastToken_;
  }
  // False when the token is unknown (already removed).
  bool Unsubscribe(Token token) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->token == token) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }
  void Clear() { entries_.clear(); }
  std::size_t Count() const { return entries_.size(); }

  void Invoke(Args... args) {
    const std::vector<Entry> snapshot = entries_;
    bool pruned = false;
    for (const Entry& e : snapshot) {
      if (e.hasOwner && !OwnerAlive(e)) {
        pruned = true;
        continue;
      }
      (*e.handler)(args...);
    }
    if (pruned)
      std::erase_if(entries_, [](const Entry& e) { return e.hasOwner && !OwnerAlive(e); });
  }

 private:
  struct Entry {
    Token token = 0;
    std::shared_ptr<Handler> handler;
    std::weak_ptr<const Runtime::Object> owner;
    bool hasOwner = false;
  };
  static bool OwnerAlive(const Entry& e) {
    auto o = e.owner.lock();
    return o && !o->IsDestroyed();
  }
  std::vector<Entry> entries_;
  Token lastToken_ = 0;
};

using CollisionEvent = Event<const Runtime::Collision&>;

// On an object with its own rigid body: a body agent reporting that body's contacts. Without
// one: a group agent that puts a body agent on every rigid body below it and reports the first
// beginning and the last ending of the group's contacts. The role is decided on each enable.
class RigidbodyAgent : public Runtime::Component {
  RUNTIME_TYPE(RigidbodyAgent, "ZentrikCore.Components.RigidbodyAgent")
 public:
  CollisionEvent OnEventCollisionEnter;
  CollisionEvent OnEventCollisionExit;

  void OnEnable() override;
  void OnCollisionEnter(const Runtime::Collision& collision) override;
  void OnCollisionExit(const Runtime::Collision& collision) override;

  void OnChildEnterCollision(const Runtime::Collision& collision);
  void OnChildExitCollision(const Runtime::Collision& collision);

  bool WantsUpdates() const override { return false; }

  // Read-only views for diagnostics and tests.
  const std::vector<Runtime::Ref<RigidbodyAgent>>& Children() const { return children; }
  std::int32_t ChildrenInCollision() const { return childrenInCollision; }

 private:
  // Contacts with objects under this object's own parent are the group's own.
  bool SharesParent(const Runtime::Collision& collision) const;

  std::vector<Runtime::Ref<RigidbodyAgent>> children;
  std::int32_t childrenInCollision = 0;
};

}  // namespace ZentrikCore::Components
