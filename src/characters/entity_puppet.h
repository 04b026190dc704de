#pragma once
// The waiter: a ragdoll puppet walked by a navigation agent, carrying a tray. Its first
// collision outside the ignore window makes it fall and throws the tray and the items on it.

#include <cstdint>

#include "characters/path_follower.h"
#include "characters/rigidbody_agent.h"
#include "platform/core/game_object.h"

namespace Runtime {
class NavMeshAgent;
class RagdollPuppet;
struct Collision;
}  // namespace Runtime

namespace Brovana::Entities {

class EntityPuppet : public Runtime::Component {
  RUNTIME_TYPE(EntityPuppet, "Brovana.Entities.EntityPuppet")
 public:
  Runtime::Ref<Runtime::RagdollPuppet> Ragdoll;
  Runtime::Ref<Runtime::NavMeshAgent> Agent;
  Runtime::Ref<::Brovana::PathFollower> PathFollower;
  bool IgnoreCollisions = false;
  // Seconds after creation during which collisions are ignored; 0 or less: no window.
  float IgnorCollisionsTime = -1.0f;
  // The carried tray; the carried items are its children.
  Runtime::Ref<Runtime::Transform> HandObject;
  // The layer thrown objects are put on (0-31). The scene keeps it apart from the waiters'
  // layer, so that a thrown tray never fells a waiter: only a waiter's own collision does.
  std::int32_t ThrownLayer = 0;
  // The layer a fallen waiter's limbs go on (0-31; below 0: they keep theirs). The scene lets
  // it meet what falls throw, so that a tray lands on a waiter lying in its way; against
  // everything else it stands where the waiters' layer does. Taken into play again, the limbs
  // go back to the layer they were built on.
  std::int32_t FallenLayer = -1;

  void Reflect(Runtime::FieldVisitor& v) override;

  bool IsDead() const;
  void DropHandObject();
  // Once thrown, an object keeps the one rigid body it flies with, even if thrown again.
  void ThrowObject(Runtime::Transform* obj);
  void OnEventCollisionEnter(const Runtime::Collision& collision);
  // Hides the waiter, moves it onto `position`, shows it again half a second later.
  void SetPosition(Runtime::Transform* position);

  void Awake() override;
  void OnEnable() override;
  void Update() override;

 private:
  void Fall();
  int standingLayer_ = -1;
};

}  // namespace Brovana::Entities
