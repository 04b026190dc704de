#include "characters/rigidbody_agent.h"

#include "platform/components/collision.h"
#include "platform/components/physics_components.h"

namespace ZentrikCore::Components {

void RigidbodyAgent::OnEnable() {
  children.clear();
  childrenInCollision = 0;
  if (GetComponent<Runtime::Rigidbody>()) return;  // a body agent: reports its own contacts

  for (Runtime::Rigidbody* body : GetComponentsInChildren<Runtime::Rigidbody>()) {
    // On an object with a rigid body the new agent decides, when it wakes, to be a body agent.
    auto* child = body->gameObject()->AddComponent<RigidbodyAgent>();
    child->OnEventCollisionEnter.Subscribe(
        [this](const Runtime::Collision& c) { OnChildEnterCollision(c); }, this);
    child->OnEventCollisionExit.Subscribe(
        [this](const Runtime::Collision& c) { OnChildExitCollision(c); }, this);
    children.emplace_back(child);
  }
}

void RigidbodyAgent::OnChildEnterCollision(const Runtime::Collision& collision) {
  if (childrenInCollision == 0) OnEventCollisionEnter.Invoke(collision);
  ++childrenInCollision;
}

void RigidbodyAgent::OnChildExitCollision(const Runtime::Collision& collision) {
  --childrenInCollision;
  if (childrenInCollision == 0) OnEventCollisionExit.Invoke(collision);
}

bool RigidbodyAgent::SharesParent(const Runtime::Collision& collision) const {
  // Two objects without a parent count as siblings too.
  return collision.transform && collision.transform->parent() == transform()->parent();
}

void RigidbodyAgent::OnCollisionEnter(const Runtime::Collision& collision) {
  if (!SharesParent(collision)) OnEventCollisionEnter.Invoke(collision);
}

void RigidbodyAgent::OnCollisionExit(const Runtime::Collision& collision) {
  if (!SharesParent(collision)) OnEventCollisionExit.Invoke(collision);
}

}  // namespace ZentrikCore::Components
