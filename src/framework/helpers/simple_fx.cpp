#include "framework/helpers/simple_fx.h"

#include "framework/common/tools_timers.h"

namespace ZentrikCore::Components {

void SimpleFX::Reflect(Runtime::FieldVisitor& v) { Runtime::Field(v, "LifeTime", LifeTime); }

void SimpleFX::Show(Runtime::Vector3 pos, Zentrik::Helpers::PoolHelper<SimpleFX>& pool) {
  transform()->SetPosition(pos);
  if (LifeTime <= 0) return;
  // The routine runs on this component, so `this` is alive whenever the action runs.
  Zentrik::Common::Tools::StartTimer(this, LifeTime,
                                     [this, alive = pool.AliveToken(), poolPtr = &pool] {
                                       if (!alive.expired()) poolPtr->Return(this);
                                     });
}

}  // namespace ZentrikCore::Components
