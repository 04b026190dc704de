#pragma once
// Where a weapon is held in each pose of its carrier; no behaviour.

#include "platform/core/game_object.h"

namespace Zentrik::Data {

class DataWeaponPositions : public Runtime::Component {
  RUNTIME_TYPE(DataWeaponPositions, "Zentrik.Data.DataWeaponPositions")
 public:
  Runtime::Ref<Runtime::Transform> Idle;
  Runtime::Ref<Runtime::Transform> Moving;
  Runtime::Ref<Runtime::Transform> Shooting;
  Runtime::Ref<Runtime::Transform> ShootingProne;
  Runtime::Ref<Runtime::Transform> ShootingStanding;
  Runtime::Ref<Runtime::Transform> Death;

  void Reflect(Runtime::FieldVisitor& v) override;
  bool WantsUpdates() const override { return false; }
};

}  // namespace Zentrik::Data
