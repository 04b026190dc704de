/*
 * Pairs each bus registration made on enable with a removal on disable, which matters because a
 * bus stores plain pointers it does not own. Behaviour first needs its Entity, and throws before
 * registering anything when there is none.
 */
#include "framework/common/signal_receiver.h"

#include <stdexcept>

#include "framework/common/tool_box.h"

namespace Zentrik::Controllers {

void SignalReceiver::OnEnable() {
  if (IsReceiver) Common::ToolBox::Signals().Add(this);
}

void SignalReceiver::OnDisable() {
  if (IsReceiver) Common::ToolBox::Signals().Remove(this);
}

}  // namespace Zentrik::Controllers

namespace Zentrik::Behaviour {

void Entity::OnEnable() {
  if (ReceiveSignals) Common::ToolBox::Signals().Add(this);
}

void Entity::OnDisable() {
  if (ReceiveSignals) Common::ToolBox::Signals().Remove(this);
}

void Behaviour::OnEnable() {
  Entity* entity = GetComponent<Entity>();
  if (!entity)
    throw std::logic_error("Behaviour on '" + gameObject()->GetName() +
                           "' needs an Entity component on the same object");
  entity_ = entity;
  entity->Signals().Add(this);
}

void Behaviour::OnDisable() {
  // An empty reference means there is no bus to leave, as when OnEnable threw before setting it.
  if (Entity* entity = entity_.get()) entity->Signals().Remove(this);
  entity_ = nullptr;
}

}  // namespace Zentrik::Behaviour
