#pragma once
// Switches its own object off LifeTime seconds of real time after each enabling.
#include <functional>

#include "platform/core/game_object.h"

namespace Zentrik::Behaviour {

class EntityLifeTime : public Runtime::Component {
  RUNTIME_TYPE(EntityLifeTime, "Zentrik.Behaviour.EntityLifeTime")
 public:
  float LifeTime = 2;
  // Called just before the object is switched off; set by code, not serialised.
  std::function<void()> OnTimeOut;

  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "LifeTime", LifeTime); }
  // Each enabling starts a fresh countdown; switching the object off stops the running one.
  void OnEnable() override;
  bool WantsUpdates() const override { return false; }

 private:
  void Expire();
};

}  // namespace Zentrik::Behaviour
