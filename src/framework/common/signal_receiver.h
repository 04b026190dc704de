#pragma once
// Component bases that connect scene objects to the signal buses: SignalReceiver and Entity sit on
// the global bus while enabled; Behaviour sits on the local bus of the Entity beside it.
#include "framework/common/tool_signals.h"
#include "platform/core/game_object.h"

namespace Zentrik::Controllers {

class SignalReceiver : public Runtime::Component {
  RUNTIME_TYPE(SignalReceiver, "Zentrik.Controllers.SignalReceiver")
 public:
  bool IsReceiver = true;

  void Reflect(Runtime::FieldVisitor& v) override { Runtime::Field(v, "IsReceiver", IsReceiver); }
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace Zentrik::Controllers

namespace Zentrik::Behaviour {

class Entity : public Runtime::Component {
  RUNTIME_TYPE(Entity, "Zentrik.Behaviour.Entity")
 public:
  int PoolId = 0;  // kept for authored data; no code reads it
  bool ReceiveSignals = false;

  void Reflect(Runtime::FieldVisitor& v) override {
    Runtime::Field(v, "PoolId", PoolId);
    Runtime::Field(v, "ReceiveSignals", ReceiveSignals);
  }
  // The local bus of this scene object.
  Common::ToolSignals& Signals() { return signals_; }

  void OnEnable() override;
  void OnDisable() override;

 private:
  Common::ToolSignals signals_;
};

class Behaviour : public Runtime::Component {
  RUNTIME_TYPE(Behaviour, "Zentrik.Behaviour.Behaviour")
 public:
  virtual void Setup() {}

  void Awake() override { Setup(); }
  // std::logic_error when the object has no Entity.
  void OnEnable() override;
  void OnDisable() override;

 private:
  Runtime::Ref<Entity> entity_;
};

}  // namespace Zentrik::Behaviour
